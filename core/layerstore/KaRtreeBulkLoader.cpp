#include "KaRtreeBulkLoader.h"

#include "KaLayerStoreConnection.h"

#include <QByteArray>
#include <QStringList>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace
{
// A two-dimensional cell: a 64-bit id and four 32-bit bounds.
const int kCellBytes = 24;
// Fewer cells than this per node would mean a node size the R-tree never
// makes; such a tree is left to the R-tree's own inserts.
const int kFewestCells = 8;

// The R-tree's own rounding factors: one unit in the last place of a float.
const double kTowardsZero = 1.0 - 1.0 / 8388608.0;
const double kAwayFromZero = 1.0 + 1.0 / 8388608.0;

void putBigEndian(unsigned char* at, quint64 value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i) {
        at[i] = static_cast<unsigned char>(value & 0xFF);
        value >>= 8;
    }
}

void putFloat(unsigned char* at, float value)
{
    quint32 bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    putBigEndian(at, bits, 4);
}

// The text of a statement with spaces and quotes taken out, in lower case,
// so the layouts SpatiaLite versions write compare equal.
QString squeezed(const QString& sql)
{
    QString out;
    for (const QChar c : sql) {
        if (!c.isSpace() && c != QLatin1Char('"') && c != QLatin1Char('\'') && c != QLatin1Char('`'))
            out.append(c.toLower());
    }
    return out;
}

float centre(const float* box, int axis)
{
    return box[2 * axis] / 2 + box[2 * axis + 1] / 2;
}
}

float KaRtreeBulkLoader::roundedDown(double value)
{
    float f = static_cast<float>(value);
    if (f > value)
        f = static_cast<float>(value * (value < 0 ? kAwayFromZero : kTowardsZero));
    return f;
}

float KaRtreeBulkLoader::roundedUp(double value)
{
    float f = static_cast<float>(value);
    if (f < value)
        f = static_cast<float>(value * (value < 0 ? kTowardsZero : kAwayFromZero));
    return f;
}

KaRtreeBulkLoader::KaRtreeBulkLoader(sqlite3* db, const QString& table)
    : m_db(db)
    , m_table(table)
{
    if (!db)
        return;
    // A connection that keeps shadow tables read-only cannot be written
    // this way.
    int defensive = 0;
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, -1, &defensive);
    if (defensive)
        return;
    // Only the layout SpatiaLite makes: float bounds in two dimensions and
    // the three shadow tables without extra columns.
    const struct
    {
        QString name;
        QString sql;
    } expected[] = {
        {table,
         squeezed(QStringLiteral("CREATE VIRTUAL TABLE %1 USING rtree(pkid, xmin, xmax, ymin, ymax)").arg(table))},
        {table + QStringLiteral("_node"),
         squeezed(QStringLiteral("CREATE TABLE %1_node(nodeno INTEGER PRIMARY KEY, data)").arg(table))},
        {table + QStringLiteral("_rowid"),
         squeezed(QStringLiteral("CREATE TABLE %1_rowid(rowid INTEGER PRIMARY KEY, nodeno)").arg(table))},
        {table + QStringLiteral("_parent"),
         squeezed(QStringLiteral("CREATE TABLE %1_parent(nodeno INTEGER PRIMARY KEY, parentnode)").arg(table))},
    };
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE name = ?", -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return;
    }
    bool same = true;
    for (const auto& table : expected) {
        kaBindText(stmt, 1, table.name);
        same = sqlite3_step(stmt) == SQLITE_ROW
               && squeezed(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)))) == table.sql;
        sqlite3_reset(stmt);
        if (!same)
            break;
    }
    sqlite3_finalize(stmt);
    if (!same)
        return;
    // The node size was fixed when the tree was made; the root keeps it.
    const QByteArray rootSql = QStringLiteral("SELECT length(data) FROM %1 WHERE nodeno = 1")
                                   .arg(kaQuotedIdentifier(table + QStringLiteral("_node")))
                                   .toUtf8();
    if (sqlite3_prepare_v2(db, rootSql.constData(), -1, &stmt, nullptr) == SQLITE_OK
        && sqlite3_step(stmt) == SQLITE_ROW)
        m_nodeBytes = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    const int cells = (m_nodeBytes - 4) / kCellBytes;
    if (cells >= kFewestCells)
        m_maxCells = cells;
}

KaRtreeBulkLoader::~KaRtreeBulkLoader()
{
    sqlite3_finalize(m_insertNode);
    sqlite3_finalize(m_insertParent);
    sqlite3_finalize(m_readNode);
}

QString KaRtreeBulkLoader::shadow(const char* suffix) const
{
    return kaQuotedIdentifier(m_table + QLatin1String(suffix));
}

void KaRtreeBulkLoader::add(qint64 id, double xMin, double xMax, double yMin, double yMax)
{
    m_cells.push_back({id, {roundedDown(xMin), roundedUp(xMax), roundedDown(yMin), roundedUp(yMax)}});
}

bool KaRtreeBulkLoader::exec(const QString& sql, QString& error)
{
    char* message = nullptr;
    if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    error = message ? QString::fromUtf8(message) : kaSqliteError(m_db);
    sqlite3_free(message);
    return false;
}

bool KaRtreeBulkLoader::prepare(const QString& sql, sqlite3_stmt** stmt, QString& error)
{
    if (*stmt)
        return true;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(m_db, text.constData(), text.size(), stmt, nullptr) == SQLITE_OK)
        return true;
    error = kaSqliteError(m_db);
    return false;
}

bool KaRtreeBulkLoader::step(sqlite3_stmt* stmt, QString& error)
{
    const int rc = sqlite3_step(stmt);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW)
        error = kaSqliteError(m_db);
    sqlite3_reset(stmt);
    return rc == SQLITE_DONE || rc == SQLITE_ROW;
}

bool KaRtreeBulkLoader::readNode(qint64 number, int& depth, std::vector<Cell>& cells, QString& error)
{
    if (!prepare(QStringLiteral("SELECT data FROM %1 WHERE nodeno = ?").arg(shadow("_node")), &m_readNode, error))
        return false;
    sqlite3_bind_int64(m_readNode, 1, number);
    bool ok = false;
    if (sqlite3_step(m_readNode) == SQLITE_ROW) {
        const auto* data = static_cast<const unsigned char*>(sqlite3_column_blob(m_readNode, 0));
        const int bytes = sqlite3_column_bytes(m_readNode, 0);
        const int count = bytes >= 4 ? (data[2] << 8 | data[3]) : -1;
        ok = count >= 0 && count <= m_maxCells && 4 + count * kCellBytes <= bytes;
        if (ok) {
            depth = data[0] << 8 | data[1];
            for (int i = 0; i < count; ++i) {
                const unsigned char* at = data + 4 + i * kCellBytes;
                Cell cell{0, {}};
                quint64 id = 0;
                for (int b = 0; b < 8; ++b)
                    id = id << 8 | at[b];
                cell.id = qint64(id);
                for (int k = 0; k < 4; ++k) {
                    const unsigned char* f = at + 8 + 4 * k;
                    const quint32 bits = quint32(f[0]) << 24 | quint32(f[1]) << 16 | quint32(f[2]) << 8 | quint32(f[3]);
                    std::memcpy(&cell.box[k], &bits, sizeof(float));
                }
                cells.push_back(cell);
            }
        }
    }
    sqlite3_reset(m_readNode);
    if (!ok)
        error = QStringLiteral("unreadable node %1 of %2").arg(number).arg(m_table);
    return ok;
}

bool KaRtreeBulkLoader::takeUpperLevels(std::vector<Cell>& kept, int& keptHeight, QString& error)
{
    // Walks down from the root while the next level down has few nodes next
    // to the batch: the nodes of the level it stops at stay as they are
    // (kept receives their numbers and bounds); every node above them is
    // removed with its parent row, as are the kept nodes' parent rows, to be
    // written anew. Stopping while the nodes below number more than an
    // eighth of the batch bounds what the upper levels cost a batch however
    // big the tree is; walking down to the leaves where they are few keeps
    // the levels above them full.
    const size_t budget = std::max<size_t>(m_cells.size() / 8, size_t(m_maxCells));
    int depth = 0;
    std::vector<Cell> frontier;
    if (!readNode(1, depth, frontier, error))
        return false;
    sqlite3_stmt* drop = nullptr;
    sqlite3_stmt* orphan = nullptr;
    if (!prepare(QStringLiteral("DELETE FROM %1 WHERE nodeno = ?").arg(shadow("_node")), &drop, error)
        || !prepare(QStringLiteral("DELETE FROM %1 WHERE nodeno = ?").arg(shadow("_parent")), &orphan, error)) {
        sqlite3_finalize(drop);
        return false;
    }
    bool ok = true;
    auto forget = [&](sqlite3_stmt* stmt, qint64 number) {
        sqlite3_bind_int64(stmt, 1, number);
        ok = ok && step(stmt, error);
    };
    forget(drop, 1);
    keptHeight = depth - 1;
    if (depth == 0) {
        // The root is the only leaf: its boxes are packed with the new ones.
        sqlite3_stmt* unlisted = nullptr;
        ok = ok && prepare(QStringLiteral("DELETE FROM %1 WHERE rowid = ?").arg(shadow("_rowid")), &unlisted, error);
        for (const Cell& cell : frontier) {
            m_cells.push_back(cell);
            forget(unlisted, cell.id);
        }
        sqlite3_finalize(unlisted);
        frontier.clear();
        keptHeight = 0;
    }
    while (ok && keptHeight > 0 && frontier.size() * size_t(m_maxCells) <= budget) {
        std::vector<Cell> below;
        for (const Cell& cell : frontier) {
            int ignored = 0;
            ok = ok && readNode(cell.id, ignored, below, error);
            forget(drop, cell.id);
            forget(orphan, cell.id);
        }
        frontier.swap(below);
        --keptHeight;
    }
    for (const Cell& cell : frontier)
        forget(orphan, cell.id);
    sqlite3_finalize(drop);
    sqlite3_finalize(orphan);
    if (!ok)
        return false;
    kept.swap(frontier);
    const QByteArray sql = QStringLiteral("SELECT COALESCE(MAX(nodeno), 1) + 1 FROM %1").arg(shadow("_node")).toUtf8();
    sqlite3_stmt* stmt = nullptr;
    ok = sqlite3_prepare_v2(m_db, sql.constData(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW;
    if (ok)
        m_nextNode = std::max<qint64>(2, sqlite3_column_int64(stmt, 0));
    else
        error = kaSqliteError(m_db);
    sqlite3_finalize(stmt);
    return ok;
}

bool KaRtreeBulkLoader::writeNode(qint64 number, int depth, const Cell* cells, size_t count, QString& error)
{
    if (!prepare(QStringLiteral("INSERT INTO %1 (nodeno, data) VALUES (?, ?)").arg(shadow("_node")), &m_insertNode,
                 error))
        return false;
    QByteArray data(m_nodeBytes, '\0');
    auto* bytes = reinterpret_cast<unsigned char*>(data.data());
    putBigEndian(bytes, quint64(depth), 2);
    putBigEndian(bytes + 2, quint64(count), 2);
    for (size_t c = 0; c < count; ++c) {
        unsigned char* at = bytes + 4 + c * kCellBytes;
        putBigEndian(at, quint64(cells[c].id), 8);
        for (int k = 0; k < 4; ++k)
            putFloat(at + 8 + 4 * k, cells[c].box[k]);
    }
    sqlite3_bind_int64(m_insertNode, 1, number);
    sqlite3_bind_blob(m_insertNode, 2, data.constData(), data.size(), SQLITE_STATIC);
    return step(m_insertNode, error);
}

bool KaRtreeBulkLoader::packLevel(std::vector<Cell>& cells, int height, bool root, std::vector<Cell>& parents,
                                  QString& error)
{
    // Sort-tile-recursive: slices along x, each sorted along y and cut into
    // full nodes. At height 0 the cells are boxes of rows; above, they name
    // nodes written earlier, which get their parent rows here. Each node
    // written adds a cell to parents: its number and bounds.
    if (!prepare(QStringLiteral("INSERT INTO %1 (nodeno, parentnode) VALUES (?, ?)").arg(shadow("_parent")),
                 &m_insertParent, error))
        return false;
    const size_t m = size_t(m_maxCells);
    const size_t nodes = std::max<size_t>(1, (cells.size() + m - 1) / m);
    const size_t perSlice = size_t(std::ceil(std::sqrt(double(nodes)))) * m;
    std::sort(cells.begin(), cells.end(),
              [](const Cell& a, const Cell& b) { return centre(a.box, 0) < centre(b.box, 0); });
    parents.reserve(parents.size() + nodes);
    size_t start = 0;
    do {
        const size_t sliceEnd = std::min(start + perSlice, cells.size());
        std::sort(cells.begin() + start, cells.begin() + sliceEnd,
                  [](const Cell& a, const Cell& b) { return centre(a.box, 1) < centre(b.box, 1); });
        for (size_t first = start; first < sliceEnd || cells.empty(); first += m) {
            const size_t count = std::min(m, sliceEnd - first);
            const qint64 number = root ? 1 : m_nextNode++;
            Cell parent{number, {0, 0, 0, 0}};
            for (size_t c = first; c < first + count; ++c) {
                const Cell& cell = cells[c];
                for (int k = 0; k < 4; ++k) {
                    if (c == first || (k % 2 == 0 ? cell.box[k] < parent.box[k] : cell.box[k] > parent.box[k]))
                        parent.box[k] = cell.box[k];
                }
                if (height == 0)
                    m_rowids.emplace_back(cell.id, number);
                else {
                    sqlite3_bind_int64(m_insertParent, 1, cell.id);
                    sqlite3_bind_int64(m_insertParent, 2, number);
                    if (!step(m_insertParent, error))
                        return false;
                }
            }
            // Only the root's depth is read.
            if (!writeNode(number, root ? height : 0, cells.data() + first, count, error))
                return false;
            parents.push_back(parent);
            if (count == 0)
                break;
        }
        start = sliceEnd;
    } while (start < cells.size());
    return true;
}

bool KaRtreeBulkLoader::packLevels(std::vector<Cell>& cells, int height, QString& error)
{
    // Level by level until one node is left: the root, node 1.
    for (;; ++height) {
        const bool root = cells.size() <= size_t(m_maxCells);
        std::vector<Cell> parents;
        if (!packLevel(cells, height, root, parents, error))
            return false;
        if (root)
            return true;
        cells.swap(parents);
    }
}

bool KaRtreeBulkLoader::writeTree(QString& error)
{
    // The new boxes go into nodes of their own up to the height of the
    // nodes kept; the levels above those are packed anew over kept and new.
    std::vector<Cell> kept;
    int keptHeight = 0;
    if (!takeUpperLevels(kept, keptHeight, error))
        return false;
    std::vector<Cell> cells;
    cells.swap(m_cells);
    if (kept.empty())
        return packLevels(cells, 0, error) && writeRowids(error);
    for (int height = 0; height <= keptHeight; ++height) {
        std::vector<Cell> parents;
        if (!packLevel(cells, height, false, parents, error))
            return false;
        cells.swap(parents);
    }
    kept.insert(kept.end(), cells.begin(), cells.end());
    return packLevels(kept, keptHeight + 1, error) && writeRowids(error);
}

bool KaRtreeBulkLoader::writeRowids(QString& error)
{
    // In row id order the rows are appended to the table's b-tree.
    sqlite3_stmt* insertRowid = nullptr;
    if (!prepare(QStringLiteral("INSERT INTO %1 (rowid, nodeno) VALUES (?, ?)").arg(shadow("_rowid")), &insertRowid,
                 error))
        return false;
    std::sort(m_rowids.begin(), m_rowids.end());
    bool ok = true;
    for (size_t i = 0; ok && i < m_rowids.size(); ++i) {
        sqlite3_bind_int64(insertRowid, 1, m_rowids[i].first);
        sqlite3_bind_int64(insertRowid, 2, m_rowids[i].second);
        ok = step(insertRowid, error);
    }
    sqlite3_finalize(insertRowid);
    return ok;
}

bool KaRtreeBulkLoader::write(QString& error)
{
    if (!isUsable()) {
        error = QStringLiteral("not a two-dimensional R-tree: %1").arg(m_table);
        return false;
    }
    if (m_cells.empty())
        return true;
    if (!exec(QStringLiteral("SAVEPOINT ka_rtree_load;"), error))
        return false;
    const bool ok = writeTree(error);
    QString ignored;
    if (!ok)
        exec(QStringLiteral("ROLLBACK TO ka_rtree_load;"), ignored);
    exec(QStringLiteral("RELEASE ka_rtree_load;"), ignored);
    m_cells.clear();
    m_rowids.clear();
    return ok;
}
