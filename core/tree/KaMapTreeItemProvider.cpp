/*
 * Defaults for item providers: an empty data provider key, which the registry does not record, and
 * refusals for the rest.
 */
#include "KaMapTreeItemProvider.h"

KaMapTreeItemProvider::~KaMapTreeItemProvider() = default;

QString KaMapTreeItemProvider::dataProviderKey()
{
    return QString();
}

bool KaMapTreeItemProvider::handlesDirectoryPath(const QString&)
{
    return false;
}

bool KaMapTreeItemProvider::AcceptDefaultDrop() const
{
    return false;
}
