#include "KaChildNameWalk.h"

#include "KaLayerStoreConnection.h"

#include "KaFieldType.h"

#include <QVector>
#include <QtDebug>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace
{
const qint64 kLowestKey = std::numeric_limits<qint64>::min();
const qint64 kHighestKey = std::numeric_limits<qint64>::max();

// A child whose name starts so, found through the index of names.
struct Named
{
    qint64 key;
    QVariant value;
};

// One stretch of the walk: the children with keys low..high, the first at row.
struct Stretch
{
    qint64 row;
    qint64 low;
    qint64 high;
};

// The key after key, or key itself at the end of the keys.
qint64 keyAfter(qint64 key)
{
    return key < kHighestKey ? key + 1 : key;
}
}

KaChildNameWalk::KaChildNameWalk(sqlite3* db, const QString& column, const QString& starts)
    : m_db(db)
    , m_column(column)
{
    for (const QChar c : starts)
        m_starts.append(QString(c).toUtf8());
}

KaChildNameWalk::~KaChildNameWalk()
{
    sqlite3_finalize(m_walk);
    sqlite3_finalize(m_names);
    sqlite3_finalize(m_count);
}

bool KaChildNameWalk::isIndexed(sqlite3* db, const QString& column)
{
    sqlite3_stmt* stmt = nullptr;
    const char* sql = "SELECT sql FROM sqlite_master WHERE type = 'index' AND name = ? AND tbl_name = 'attribute';";
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return false;
    }
    sqlite3_bind_text(stmt, 1, kKaNameIndex, -1, SQLITE_STATIC);
    const QByteArray wanted = kaNameIndexSql(column).toUtf8();
    const bool indexed =
        sqlite3_step(stmt) == SQLITE_ROW
        && QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), sqlite3_column_bytes(stmt, 0))
               == wanted;
    sqlite3_finalize(stmt);
    return indexed;
}

bool KaChildNameWalk::prepare()
{
    const QString value = QStringLiteral("a.") + kaQuotedIdentifier(m_column);
    const QString walk =
        QStringLiteral("SELECT i.index_id, %1 FROM index_data i LEFT JOIN attribute a ON a.fid = i.fid "
                       "WHERE i.parent_fid = ? AND i.index_id BETWEEN ? AND ? ORDER BY i.index_id;")
            .arg(value);
    // Each part is one range of the index of names: numbers (below any
    // text), blobs (above it) and the texts in the byte range of each start.
    // The parent is judged here, not by SQLite, so that each step of this
    // read takes one entry of the index whatever the other folders hold.
    const QString part = QStringLiteral("SELECT i.parent_fid, i.index_id, %1 FROM attribute a LEFT JOIN index_data i "
                                        "ON i.fid = a.fid WHERE %2")
                             .arg(value);
    QStringList parts{part.arg(QStringLiteral("%1 < ''").arg(value)), part.arg(QStringLiteral("%1 >= x''").arg(value))};
    for (int i = 0; i < m_starts.size(); ++i)
        parts.append(part.arg(QStringLiteral("(%1 >= ? AND %1 < ?)").arg(value)));
    const QString names = parts.join(QStringLiteral(" UNION ALL ")) + QLatin1Char(';');
    const char* count = "SELECT COUNT(*) FROM index_data WHERE parent_fid = ? AND index_id >= ? AND index_id < ?;";
    const auto prepared = [this](const QString& sql, sqlite3_stmt** stmt) {
        const QByteArray text = sql.toUtf8();
        return sqlite3_prepare_v2(m_db, text.constData(), text.size(), stmt, nullptr) == SQLITE_OK;
    };
    if (!prepared(walk, &m_walk) || !prepared(names, &m_names) || !prepared(QLatin1String(count), &m_count))
        return false;
    // The texts starting with a character's bytes sort from those bytes up
    // to below the same with the last byte one higher.
    for (int i = 0; i < m_starts.size(); ++i) {
        QByteArray start = m_starts.at(i);
        sqlite3_bind_text(m_names, 1 + 2 * i, start.constData(), start.size(), SQLITE_TRANSIENT);
        start.back() = char(quint8(start.back()) + 1);
        sqlite3_bind_text(m_names, 2 + 2 * i, start.constData(), start.size(), SQLITE_TRANSIENT);
    }
    return true;
}

bool KaChildNameWalk::mayStart(int column) const
{
    switch (sqlite3_column_type(m_walk, column)) {
    case SQLITE_NULL:
        return false;
    case SQLITE_TEXT: {
        const char* text = reinterpret_cast<const char*>(sqlite3_column_text(m_walk, column));
        const int bytes = sqlite3_column_bytes(m_walk, column);
        return std::any_of(m_starts.cbegin(), m_starts.cend(), [&](const QByteArray& start) {
            return bytes >= start.size() && std::memcmp(text, start.constData(), size_t(start.size())) == 0;
        });
    }
    default:
        // Numbers and blobs are shown as texts of their own.
        return true;
    }
}

qint64 KaChildNameWalk::childrenBetween(sqlite3_stmt* count, qint64 parentId, qint64 low, qint64 key)
{
    sqlite3_reset(count);
    sqlite3_bind_int64(count, 1, parentId);
    sqlite3_bind_int64(count, 2, low);
    sqlite3_bind_int64(count, 3, key);
    const qint64 n = sqlite3_step(count) == SQLITE_ROW ? sqlite3_column_int64(count, 0) : -1;
    sqlite3_reset(count);
    return n;
}

bool KaChildNameWalk::run(qint64 parentId, qint64 from, qint64 fromKey, bool wrap,
                          const std::function<bool(qint64, const QVariant&)>& visit)
{
    if (!prepare()) {
        qWarning() << "[walkChildValues]:" << kaSqliteError(m_db);
        return false;
    }
    QVector<Stretch> stretches{{from, fromKey, kHighestKey}};
    if (wrap && from > 0)
        stretches.append({0, kLowestKey, fromKey - 1});
    int at = 0;
    qint64 row = from;
    qint64 low = fromKey;
    const auto startStretch = [&] {
        row = stretches.at(at).row;
        low = stretches.at(at).low;
        sqlite3_reset(m_walk);
        sqlite3_bind_int64(m_walk, 1, parentId);
        sqlite3_bind_int64(m_walk, 2, low);
        sqlite3_bind_int64(m_walk, 3, stretches.at(at).high);
    };
    const auto failed = [this] {
        qWarning() << "[walkChildValues]:" << kaSqliteError(m_db);
        return false;
    };
    startStretch();
    // One child walked, then one name read, in turn, until the walk is done
    // or every name starting so is known.
    QVector<Named> named;
    for (;;) {
        int rc = sqlite3_step(m_walk);
        if (rc == SQLITE_ROW) {
            const qint64 key = sqlite3_column_int64(m_walk, 0);
            low = keyAfter(key);
            if (mayStart(1) && !visit(row, kaColumnValue(m_walk, 1, KaFieldString)))
                return true;
            ++row;
        } else if (rc == SQLITE_DONE) {
            if (++at == stretches.size())
                return true;
            startStretch();
        } else {
            return failed();
        }
        rc = sqlite3_step(m_names);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW)
            return failed();
        if (sqlite3_column_type(m_names, 0) == SQLITE_INTEGER && sqlite3_column_int64(m_names, 0) == parentId)
            named.append({sqlite3_column_int64(m_names, 1), kaColumnValue(m_names, 2, KaFieldString)});
    }
    // The rest of the walk visits those alone, the rows between counted on
    // the parents' index.
    std::sort(named.begin(), named.end(), [](const Named& a, const Named& b) { return a.key < b.key; });
    for (; at < stretches.size(); ++at) {
        auto it =
            std::lower_bound(named.cbegin(), named.cend(), low, [](const Named& n, qint64 key) { return n.key < key; });
        for (; it != named.cend() && it->key <= stretches.at(at).high; ++it) {
            const qint64 passed = childrenBetween(m_count, parentId, low, it->key);
            if (passed < 0)
                return failed();
            row += passed;
            low = keyAfter(it->key);
            if (!visit(row++, it->value))
                return true;
        }
        if (at + 1 < stretches.size()) {
            row = stretches.at(at + 1).row;
            low = stretches.at(at + 1).low;
        }
    }
    return true;
}
