/*
 * Keeps one header per name, ignoring letter case: setting "accept" after "Accept" replaces the
 * value and keeps the first spelling.
 */
#include "KaCredential.h"

void KaCredential::setHeader(const QByteArray& name, const QByteArray& value)
{
    for (auto& header : m_headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            header.second = value;
            return;
        }
    }
    m_headers.append({name, value});
}
