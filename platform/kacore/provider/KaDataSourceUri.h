#pragma once

#include "KaCoreGlobal.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// A data source text of the form "[path]?key=value&key=value"; keys may
// repeat and keep their order. Values are percent-encoded in encodedUri().
class KACORE_EXPORT KaDataSourceUri
{
public:
    explicit KaDataSourceUri(const QString& uri = QString());

    QString path() const { return m_path; }
    void setPath(const QString& path) { m_path = path; }

    // Appends; an existing key is kept.
    void setParam(const QString& key, const QString& value);
    void setParam(const QString& key, const QStringList& values);
    // The first value of the key, empty when absent.
    QString param(const QString& key) const;
    QStringList params(const QString& key) const;
    bool hasParam(const QString& key) const;
    void removeParam(const QString& key);

    // "path?k=v&k=v" with keys and values percent-encoded.
    QByteArray encodedUri() const;
    // The same, decoded.
    QString uri() const;

private:
    QString m_path;
    QList<QPair<QString, QString>> m_params;
};
