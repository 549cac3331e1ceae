#pragma once

#include "KaCoreGlobal.h"

#include <QHash>
#include <QMetaType>
#include <QString>

// Address of one tile: row 0 is the top (north) row and column 0 the left
// (west) column, counted from the tiling's top-left origin.
class KACORE_EXPORT KaTileKey
{
public:
    KaTileKey() = default;
    KaTileKey(int level, int row, int column)
        : m_level(level)
        , m_row(row)
        , m_column(column)
    {
    }

    int level() const { return m_level; }
    int row() const { return m_row; }
    int column() const { return m_column; }
    bool isValid() const { return m_level >= 0 && m_row >= 0 && m_column >= 0; }
    // "level/row/column"
    QString toString() const;

    bool operator==(const KaTileKey& other) const
    {
        return m_level == other.m_level && m_row == other.m_row && m_column == other.m_column;
    }
    bool operator!=(const KaTileKey& other) const { return !(*this == other); }

private:
    int m_level = -1;
    int m_row = -1;
    int m_column = -1;
};

inline uint qHash(const KaTileKey& key, uint seed = 0)
{
    return qHash(QString::number(key.level()), seed) ^ qHash(key.row(), seed) ^ (qHash(key.column(), seed) << 1);
}

Q_DECLARE_METATYPE(KaTileKey)
