#pragma once

#include <QByteArrayList>
#include <QString>
#include <QVariant>

#include <functional>

struct sqlite3;
struct sqlite3_stmt;

// The children of a mixed layer's folder whose names may start with one of
// some characters, visited in the folder's order with their rows. Two reads
// go on in turn, one walking the folder's children from a row on and one
// the layer's names that start so (through the index of names,
// kKaNameIndex); the first to end gives the answer. A letter few names start
// with costs what those names do, one the next rows start with what those
// rows do, neither the whole folder. Lives for one walk, under the caller's
// operation mutex.
class KaChildNameWalk
{
public:
    // column: the attribute column of the name field, a text field;
    // starts: the characters a name may start with (no surrogates).
    KaChildNameWalk(sqlite3* db, const QString& column, const QString& starts);
    ~KaChildNameWalk();
    KaChildNameWalk(const KaChildNameWalk&) = delete;
    KaChildNameWalk& operator=(const KaChildNameWalk&) = delete;

    // Whether the file's index of names is on column, as this program makes
    // it: the names read can then be found through it.
    static bool isIndexed(sqlite3* db, const QString& column);
    // Visits the children of parentId from row from (order key fromKey) to
    // the last and then, with wrap, from the first up to row from: those
    // whose value is a number, a blob or a text starting with one of the
    // characters, each with its row; the others (nulls too) are passed over.
    // visit returns false to stop. False when a read fails.
    bool run(qint64 parentId, qint64 from, qint64 fromKey, bool wrap,
             const std::function<bool(qint64 row, const QVariant& value)>& visit);
    // The children of parentId with keys from low up to below key, counted
    // by count (parent, low, key as its parameters); -1 when that fails.
    static qint64 childrenBetween(sqlite3_stmt* count, qint64 parentId, qint64 low, qint64 key);

private:
    bool prepare();
    // Whether the walk's current value may start with one of the characters.
    bool mayStart(int column) const;

    sqlite3* const m_db;
    const QString m_column;
    QByteArrayList m_starts; // UTF-8
    sqlite3_stmt* m_walk = nullptr;
    sqlite3_stmt* m_names = nullptr;
    sqlite3_stmt* m_count = nullptr;
};
