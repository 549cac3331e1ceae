#pragma once

#include "KaCoreModuleGlobal.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>

// Writes one file of an update below a root folder that others may have
// planted links in: every folder below root is entered without following
// links (a link or a non-folder is refused, missing folders are made), an
// existing name that is a link or not a plain file is refused, the data goes
// to a temporary file in the target folder and commit() renames it over the
// name. The MD5 of the data is computed as it is written. Owned by its
// caller; not thread-safe. Destroying it uncommitted removes the temporary.
// The temporary is locked while its writer lives, so one a killed process
// left is told from one being written: opening a name removes the left ones
// of that name, removeStaleTemporaries() those of a whole folder.
class KACOREMODULE_EXPORT KaUpdateFileWriter
{
public:
    KaUpdateFileWriter();
    ~KaUpdateFileWriter();
    KaUpdateFileWriter(const KaUpdateFileWriter&) = delete;
    KaUpdateFileWriter& operator=(const KaUpdateFileWriter&) = delete;

    // root is taken as it is (links in it resolved); relativePath is "/"
    // separated and may not be empty, absolute or hold "." or "..".
    bool open(const QString& root, const QString& relativePath);
    bool write(const char* data, qint64 size);
    bool write(const QByteArray& data) { return write(data.constData(), data.size()); }
    // Flushes to disk and renames the temporary file over the name.
    bool commit();
    // Removes the temporary file; the name keeps what it had.
    void cancel();

    // Lower-case hex MD5 of everything written so far.
    QString md5() const;
    qint64 size() const { return m_size; }
    QString errorString() const { return m_error; }

    // Removes, in relativeFolder below root and the folders below it, the
    // temporaries no live writer holds. Links are never followed. Returns
    // how many were removed.
    static int removeStaleTemporaries(const QString& root, const QString& relativeFolder);

    // open(), write(data) and commit() in one call; on failure error says why.
    static bool writeFile(const QString& root, const QString& relativePath, const QByteArray& data,
                          QString* error = nullptr);

private:
    bool fail(const QString& reason);
    void closeAll();

    int m_folder = -1;
    int m_file = -1;
    QByteArray m_name;
    QByteArray m_temporary;
    QString m_path;
    QString m_error;
    qint64 m_size = 0;
    QCryptographicHash m_hash{QCryptographicHash::Md5};
};
