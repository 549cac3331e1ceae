#pragma once

#include "KaTreeItemRef.h"

#include <QPersistentModelIndex>
#include <QQueue>
#include <QSet>
#include <QStringList>

class QAction;
class KaMapTreeModel;

// The tree widget's model, its window actions and the state of its drops,
// imports and expanded rows. Owned by the tree widget; GUI thread only.
class KaMapTreeWidgetPrivate
{
public:
    // An import asked for while another runs; it starts when that one ends,
    // its target found again then.
    struct PendingImport
    {
        KaHeldTreeItem target;
        int row = -1;
        QStringList files;
    };

    // Set by every drop to whether it came from outside the application.
    bool externalDrop = false;
    KaMapTreeModel* model = nullptr;
    QAction* openLayerAction = nullptr;
    QAction* createLayerAction = nullptr;
    QAction* exportLayerAction = nullptr;
    bool importing = false;
    QQueue<PendingImport> pendingImports;
    // Every index the view expanded; some may have gone or been collapsed
    // since (a collapse of all tells nobody).
    QSet<QPersistentModelIndex> expanded;
};
