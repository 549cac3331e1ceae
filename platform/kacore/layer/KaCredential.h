#pragma once

#include "KaCoreGlobal.h"

#include <QByteArray>
#include <QList>
#include <QPair>

// What a remote layer adds to each of its requests: extra request headers.
// Empty by default. A value.
class KACORE_EXPORT KaCredential
{
public:
    KaCredential() = default;

    QList<QPair<QByteArray, QByteArray>> headers() const { return m_headers; }
    void setHeader(const QByteArray& name, const QByteArray& value);
    bool isEmpty() const { return m_headers.isEmpty(); }

private:
    QList<QPair<QByteArray, QByteArray>> m_headers;
};
