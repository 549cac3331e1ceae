#pragma once

#include "KaWidgetModuleGlobal.h"
#include "KaMapTreeItemProvider.h"

#include <QObject>

// Builds the root of the temporary layers: shapefiles shown read-only
// without being imported. It is the tree's default drop target, so files
// dropped on empty space open there. Registered once per process in the
// tree's item provider registry, which owns it.
class KAWIDGETMODULE_EXPORT KaMapTempItemProvider : public QObject, public KaMapTreeItemProvider
{
    Q_OBJECT

public:
    KaMapTempItemProvider();
    ~KaMapTempItemProvider() override;

    QString name() override;
    KaMapTreeDataItem* createRootItem(qint64 id, const QString& path, KaMapTreeDataItem* parent,
                                      KaMapTreeModel* model) override;
    bool AcceptDefaultDrop() const override;

    static QString providerName();
};
