/*
 * Keeps the text also as UTF-8, so what() can return a lasting pointer.
 */
#include "KaException.h"

KaException::KaException(const QString& message)
    : m_message(message)
    , m_utf8(message.toUtf8())
{
}

const char* KaException::what() const noexcept
{
    return m_utf8.constData();
}

QString KaException::message() const
{
    return m_message;
}
