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
// nodes of their own (sort-tile-recursive) up to a level of the tree whose
// nodes stay where they are; only the few levels above it are packed anew,
// so a batch costs about its own size however big the tree is. The nodes are
// those SQLite's R-tree writes itself (big-endian, bounds as floats rounded
// outwards), so SQLite, SpatiaLite and GDAL read and extend the tree as
// usual. Used by the layer store inside its own write transaction; not
// thread-safe.
class KaRtreeBulkLoader
{
public:
    // Opens the loader on the R-tree table of that name; isUsable() says
    // whether the table is an R-tree of the one layout written here.
    KaRtreeBulkLoader(sqlite3* db, const QString& table);
    ~KaRtreeBulkLoader();

    bool isUsable() const { return m_maxCells > 0; }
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
    // Phases of writeTree, each false with SQLite's message in error: the
    // nodes above the kept level taken out (kept receives the cells naming
    // the nodes kept, keptHeight their height; a root that is a leaf is
    // emptied, its boxes queued with the new ones); one level of cells
    // packed into nodes of that height, a cell for each node added to
    // parents; levels packed from that height up to the root; the row id
    // rows, in row id order.
    bool takeUpperLevels(std::vector<Cell>& kept, int& keptHeight, QString& error);
    bool packLevel(std::vector<Cell>& cells, int height, bool root, std::vector<Cell>& parents, QString& error);
    bool packLevels(std::vector<Cell>& cells, int height, QString& error);
    bool writeRowids(QString& error);
    bool readNode(qint64 number, int& depth, std::vector<Cell>& cells, QString& error);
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
