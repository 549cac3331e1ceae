#pragma once

#include "KaWidgetModuleGlobal.h"
#include "KaCommand.h"
#include "KaHeldItems.h"
#include "KaTreeItemRef.h"

#include <QList>
#include <QMap>
#include <QVector>

class KaMapFeatureFolderItem;
class KaMapLayerItem;
class KaMapTreeDataItem;

// Features the tools added to a layer and the layer committed: undo soft
// deletes them (taking their items out of the tree), redo brings them back.
// Made once the file holds the features where the tree shows them, so the
// first redo writes nothing: the new items are the command's until the tree
// takes them then. Taken out by an undo, the items are the command's again
// until a redo gives them back. The layer item and the folder are named by
// KaTreeItemRef: one gone, or whose file another program replaced since,
// refuses the step (told). Features no longer where the step put them
// (steps that left History took them away) leave nothing to undo: the step
// leaves History, told.
class KAWIDGETMODULE_EXPORT KaMapAddFeatureCommand2 : public KaCommand
{
    Q_DECLARE_TR_FUNCTIONS(KaMapAddFeatureCommand2)
public:
    // With a folder, the new feature items stand in it from the row on
    // (mixed layers), where the file holds them; without one only the ids
    // are kept.
    KaMapAddFeatureCommand2(KaMapLayerItem* layerItem, const QList<qint64>& ids, KaMapFeatureFolderItem* folder,
                            int row, const QVector<KaMapTreeDataItem*>& items, QUndoCommand* parentCommand = nullptr);
    ~KaMapAddFeatureCommand2() override;

    void redoStep() override;
    void undoStep() override;

private:
    // Finds the layer item and the folder for the step running: false when
    // one cannot be found, refused and told (undoing or not). The pointers
    // are valid while the step runs.
    bool findItems(bool undoing);
    // False when the file holds the features deleted, or the folder (once
    // found) shows other rows at the row they were put at.
    bool featuresInPlace();

    KaTreeItemRef m_layerRef;
    KaMapLayerItem* m_layerItem = nullptr;
    QList<qint64> m_ids;
    KaTreeItemRef m_folderRef;
    qint64 m_folderNode = -1;
    KaMapFeatureFolderItem* m_folder = nullptr;
    int m_row = -1;
    QVector<KaMapTreeDataItem*> m_items;
    KaHeldItems m_held;
    bool m_undone = false;
    bool m_pushed = false;
};

// One deletion of features (one or many) that the layer committed. Built
// after the rows were taken and the deletion committed, so the first redo
// does nothing; undo restores every feature where it stood, in one
// transaction. An undo or redo the file refuses changes nothing and leaves
// the step where it stood, to be tried again. The layer item and the folders
// are named by KaTreeItemRef: one gone, or whose file another program
// replaced since, refuses the step (told).
class KAWIDGETMODULE_EXPORT KaMapDelFeatureCommand2 : public KaCommand
{
    Q_DECLARE_TR_FUNCTIONS(KaMapDelFeatureCommand2)
public:
    struct Taken
    {
        KaMapFeatureFolderItem* folder = nullptr;
        int row = -1;
        QVector<KaMapTreeDataItem*> items;
        // Their ids, by which a redo finds them at their row again.
        QVector<qint64> ids;
    };

    // Takes the given rows out of their folders, each folder's rows last
    // first and neighbouring rows as one run, and returns the runs in the
    // order they were taken.
    static QVector<Taken> takeRuns(const QMap<KaMapFeatureFolderItem*, QList<int>>& rows);
    // Whether each run's rows hold its own items again (by id), for a redo
    // about to take them (folders found): steps that left History may have
    // put other rows there. Else where and reason say why.
    static bool runsInPlace(const QVector<Taken>& runs, QString& where, QString& reason);

    // Runs of rows in the order they were taken; ids without a row in the tree
    // (single-geometry layers, features the tree could not place).
    KaMapDelFeatureCommand2(KaMapLayerItem* layerItem, const QVector<Taken>& taken, const QList<qint64>& ids,
                            QUndoCommand* parentCommand = nullptr);
    ~KaMapDelFeatureCommand2() override;

    void redoStep() override;
    void undoStep() override;

private:
    // As KaMapAddFeatureCommand2's: the folders of the runs too.
    bool findItems(bool undoing);

    KaTreeItemRef m_layerRef;
    KaMapLayerItem* m_layerItem = nullptr;
    // Their folders found by findItems() while the step runs.
    QVector<Taken> m_taken;
    QVector<KaTreeItemRef> m_folders;
    QList<qint64> m_ids;
    KaHeldItems m_held;
    bool m_undone = false;
};
