#pragma once

#include <QString>
#include <QtGlobal>

#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// Adds many boxes at once to a two-dimensional SQLite R-tree (the virtual
// table SpatiaLite uses as a spatial index), writing the tree's node, rowid
// and parent tables directly instead of one insert per box, each of which
// rewrites a leaf and its ancestors. The new boxes are packed into full
// leaves (sort-tile-recursive); when the tree is at least as big as the
// batch its leaves stay where they are and only the levels above them are
// packed anew, so a batch costs about its own size, not the tree's. The
// nodes are those SQLite's R-tree writes itself (big-endian, bounds as
// floats rounded outwards), so SQLite, SpatiaLite and GDAL read and extend
// the tree as usual. Used by the layer store inside its own write
// transaction; not thread-safe.
class KaRtreeBulkLoader
{
public:
    // Opens the loader on the R-tree table of that name; isUsable() says
    // whether the table is an R-tree of the one layout written here.
    KaRtreeBulkLoader(sqlite3* db, const QString& table);
    ~KaRtreeBulkLoader();

    bool isUsable() const { return m_maxCells > 0; }
    // Boxes in the tree now, -1 when unknown.
    qint64 entryCount();
    // Queues a box; lower bounds are rounded down, upper bounds up, as the
    // R-tree rounds them.
    void add(qint64 id, double xMin, double xMax, double yMin, double yMax);
    qint64 queuedCount() const { return qint64(m_cells.size()); }
    // Writes the queued boxes into the tree. Runs under a savepoint: on
    // false the tree is as it was and error says why.
    bool write(QString& error);

    static float roundedDown(double value);
    static float roundedUp(double value);

private:
    struct Cell
    {
        qint64 id;    // row id in a leaf, child node number above
        float box[4]; // xmin, xmax, ymin, ymax
    };

    bool writeTree(QString& error);
    // Phases of writeTree, each false with SQLite's message in error: a
    // tree no bigger than the batch emptied, its boxes queued with the new
    // ones; the new boxes packed into leaves of their own, each new leaf's
    // box added to leaves for the levels above; the row id rows, in row id
    // order.
    bool takeWholeTree(QString& error);
    bool writeNewLeaves(std::vector<Cell>& leaves, QString& error);
    bool writeRowids(QString& error);
    bool readNode(qint64 number, int& depth, std::vector<Cell>& cells, QString& error);
    bool takeUpperLevels(std::vector<Cell>& leaves, QString& error);
    bool packLevels(std::vector<Cell>& cells, bool leaves, QString& error);
    bool writeNode(qint64 number, int depth, const Cell* cells, size_t count, QString& error);
    bool exec(const QString& sql, QString& error);
    bool prepare(const QString& sql, sqlite3_stmt** stmt, QString& error);
    bool step(sqlite3_stmt* stmt, QString& error);
    QString shadow(const char* suffix) const;

    sqlite3* m_db;
    QString m_table;
    int m_nodeBytes = 0;
    int m_maxCells = 0;
    qint64 m_nextNode = 2;
    std::vector<Cell> m_cells;
    std::vector<std::pair<qint64, qint64>> m_rowids; // row id, leaf node
    sqlite3_stmt* m_insertNode = nullptr;
    sqlite3_stmt* m_insertParent = nullptr;
    sqlite3_stmt* m_readNode = nullptr;
};
