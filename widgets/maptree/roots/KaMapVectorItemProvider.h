#pragma once

#include "KaWidgetModuleGlobal.h"
#include "KaMapTreeItemProvider.h"

#include <QObject>

// Builds the native-layer root of the layer tree. Registered once per process
// in the tree's item provider registry, which owns it.
class KAWIDGETMODULE_EXPORT KaMapVectorItemProvider : public QObject, public KaMapTreeItemProvider
{
    Q_OBJECT

public:
    ~KaMapVectorItemProvider() override;

    QString name() override;
    KaMapTreeDataItem* createRootItem(qint64 id, const QString& path, KaMapTreeDataItem* parent,
                                      KaMapTreeModel* model) override;

    static QString providerName();
};
