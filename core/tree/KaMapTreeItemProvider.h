#pragma once

#include "KaCoreModuleGlobal.h"

#include <QString>

class KaMapTreeDataItem;
class KaMapTreeModel;

// Creates one root item of the layer tree. Registered in (and owned by) the
// item provider registry; the model asks every provider for its root.
class KACOREMODULE_EXPORT KaMapTreeItemProvider
{
public:
    KaMapTreeItemProvider() = default;
    virtual ~KaMapTreeItemProvider();

    virtual QString name() = 0;
    virtual QString dataProviderKey();
    virtual KaMapTreeDataItem* createRootItem(qint64 id, const QString& path, KaMapTreeDataItem* parent,
                                              KaMapTreeModel* model) = 0;
    virtual bool handlesDirectoryPath(const QString& path);
    virtual bool AcceptDefaultDrop() const;
};
