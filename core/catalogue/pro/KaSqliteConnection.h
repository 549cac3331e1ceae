#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <QVector>

#include <functional>

struct sqlite3;
struct sqlite3_stmt;
struct splite_internal_cache;

// One typed parameter for KaSqliteConnection::bind.
struct SqlParam
{
    // SQLite's own codes of its storage classes.
    enum Type
    {
        Integer = 1, // 64-bit
        Real = 2,
        Text = 3,
        Blob = 4,
        Null = 5
    };
    Type type = Null;
    QVariant value;
};

// One SQLite connection of a pro layer file with SpatiaLite loaded into it.
// Owned by one KaLayerDb; used by one thread at a time (SQLite's multi-thread
// mode, no lock of its own).
class KaSqliteConnection
{
public:
    explicit KaSqliteConnection(const QString& path);
    ~KaSqliteConnection();

    KaSqliteConnection(const KaSqliteConnection&) = delete;
    KaSqliteConnection& operator=(const KaSqliteConnection&) = delete;

    // Opens the path with sqlite3_open_v2 flags and loads SpatiaLite. Only
    // with initialise may a file without SpatiaLite metadata get it: opening
    // is never allowed to write into a file that is not a layer file.
    bool open(int flags, bool initialise = false);
    void close();
    bool isOpen() const { return m_db && m_spatialite; }
    sqlite3* handle() const { return m_db; }
    QString lastError() const { return m_lastError; }

    // Asked at each commit of a write, where no statement may run: false
    // refuses the commit and SQLite rolls the transaction back. A commit
    // into a file gone from disk is refused whatever it answers.
    void setCommitCheck(std::function<bool()> check) { m_commitCheck = std::move(check); }

    bool exec(const QString& sql);
    bool begin();
    bool commit();
    bool rollback();
    // The caller finalises the statement; null (and a warning) on failure.
    sqlite3_stmt* prepare(const QString& sql);
    bool bind(sqlite3_stmt* statement, const QVector<SqlParam>& params);
    // Every row of a statement as values: integers as 64-bit, reals, texts,
    // blobs as byte arrays and NULL as a null QVariant.
    QList<QVariantList> query(const QString& sql);

    static QVariant columnValue(sqlite3_stmt* statement, int column);

private:
    static int checkCommit(void* connection);

    QString m_path;
    QString m_lastError;
    sqlite3* m_db = nullptr;
    void* m_spatialite = nullptr;
    std::function<bool()> m_commitCheck;
};
