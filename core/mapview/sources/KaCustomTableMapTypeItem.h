#pragma once

#include "KaCoreModuleGlobal.h"

#include <QList>
#include <QStringList>
#include <QWidget>

class QHBoxLayout;
class QLabel;

// Cell widget of the "Map Type" column: one label per type name. Transparent
// for the mouse, so clicks reach the table.
class KACOREMODULE_EXPORT KaCustomTableMapTypeItem : public QWidget
{
    Q_OBJECT
public:
    explicit KaCustomTableMapTypeItem(const QStringList& types, QWidget* parent = nullptr);

    QStringList mapTypes() const { return m_types; }
    void setMapTypes(const QStringList& types);

    // The type names of a map: "Satellite", "Digital", "Terrain" for each of
    // the types 1, 2 and 4 it has an entry for.
    static QStringList typeNames(const class KaMapInfo& info);

private:
    QLabel* makeLabel(const QString& text);

    QStringList m_types;
    QList<QLabel*> m_labels;
    QHBoxLayout* m_layout;
};
