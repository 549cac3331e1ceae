/*
 * Stores the URI and read flags and gives neutral answers for the rest. A subclass that does not
 * override isValid() reports itself invalid, and one without its own spatialReference() returns
 * null, so callers must check.
 */
#include "KaDataProvider.h"

KaDataProvider::KaDataProvider(const QString& uri, ReadFlags flags)
    : m_uri(uri)
    , m_readFlags(flags)
{
}

KaDataProvider::~KaDataProvider() = default;

QString KaDataProvider::dataSourceUri(bool) const
{
    return m_uri;
}

void KaDataProvider::setDataSourceUri(const QString& uri)
{
    m_uri = uri;
}

QString KaDataProvider::name() const
{
    return QString();
}

QString KaDataProvider::description() const
{
    return QString();
}

bool KaDataProvider::isValid() const
{
    return false;
}

KaSpatialReference* KaDataProvider::spatialReference() const
{
    return nullptr;
}

KaRectangle KaDataProvider::extent() const
{
    return KaRectangle();
}

void KaDataProvider::updateExtents()
{
}
