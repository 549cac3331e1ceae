/*
 * Splits a source text at its first question mark into a path and an ordered list of decoded key
 * and value pairs, and writes it back encoded or plain. Lookups scan the list with case-sensitive
 * keys, and param() takes the first match.
 */
#include "KaDataSourceUri.h"

#include <QUrl>

KaDataSourceUri::KaDataSourceUri(const QString& uri)
{
    const int q = uri.indexOf(QLatin1Char('?'));
    if (q < 0) {
        m_path = uri;
        return;
    }
    m_path = uri.left(q);
    const QString query = uri.mid(q + 1);
    // Empty items are skipped, so a=1&&b=2 gives two pairs. Only the first equals sign divides an
    // item: a=b=c has the value b=c, and a bare key has an empty value.
    for (const QString& item : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const int eq = item.indexOf(QLatin1Char('='));
        const QString key = eq < 0 ? item : item.left(eq);
        const QString value = eq < 0 ? QString() : item.mid(eq + 1);
        // Decoding comes after splitting, so an encoded separator stays in its value: x=1%262
        // gives 1&2.
        m_params << qMakePair(QUrl::fromPercentEncoding(key.toUtf8()), QUrl::fromPercentEncoding(value.toUtf8()));
    }
}

void KaDataSourceUri::setParam(const QString& key, const QString& value)
{
    m_params << qMakePair(key, value);
}

void KaDataSourceUri::setParam(const QString& key, const QStringList& values)
{
    for (const QString& v : values)
        setParam(key, v);
}

QString KaDataSourceUri::param(const QString& key) const
{
    for (const auto& p : m_params) {
        if (p.first == key)
            return p.second;
    }
    // An absent key looks like one with an empty value; hasParam() tells them apart.
    return QString();
}

QStringList KaDataSourceUri::params(const QString& key) const
{
    QStringList values;
    for (const auto& p : m_params) {
        if (p.first == key)
            values << p.second;
    }
    return values;
}

bool KaDataSourceUri::hasParam(const QString& key) const
{
    for (const auto& p : m_params) {
        if (p.first == key)
            return true;
    }
    return false;
}

void KaDataSourceUri::removeParam(const QString& key)
{
    // Runs backwards so that a removal does not shift the entries still to be checked.
    for (int i = m_params.size() - 1; i >= 0; --i) {
        if (m_params.at(i).first == key)
            m_params.removeAt(i);
    }
}

QByteArray KaDataSourceUri::encodedUri() const
{
    // The path is written as it is, and the question mark follows even without parameters.
    QByteArray out = m_path.toUtf8();
    out += '?';
    bool first = true;
    for (const auto& p : m_params) {
        if (!first)
            out += '&';
        first = false;
        out += QUrl::toPercentEncoding(p.first);
        out += '=';
        out += QUrl::toPercentEncoding(p.second);
    }
    return out;
}

QString KaDataSourceUri::uri() const
{
    QString out = m_path + QLatin1Char('?');
    bool first = true;
    for (const auto& p : m_params) {
        if (!first)
            out += QLatin1Char('&');
        first = false;
        out += p.first + QLatin1Char('=') + p.second;
    }
    return out;
}
