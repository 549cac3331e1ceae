/*
 * Makes the root item of the native-layer tree. The path and parent handed in go unused: the root
 * always gets the translated name "KaLayer" and no parent.
 */
#include "KaMapVectorItemProvider.h"

#include "KaMapVectorRootItem.h"

KaMapVectorItemProvider::~KaMapVectorItemProvider() = default;

QString KaMapVectorItemProvider::name()
{
    return providerName();
}

QString KaMapVectorItemProvider::providerName()
{
    return QStringLiteral("ka_vector_layer");
}

KaMapTreeDataItem* KaMapVectorItemProvider::createRootItem(qint64 id, const QString&, KaMapTreeDataItem*,
                                                           KaMapTreeModel* model)
{
    return new KaMapVectorRootItem(id, tr("KaLayer"), model);
}
