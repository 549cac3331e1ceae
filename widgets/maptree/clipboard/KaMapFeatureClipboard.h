#pragma once

#include "KaWidgetModuleGlobal.h"
#include "KaCommand.h"
#include "KaTreeItemRef.h"
#include "KaHeldItems.h"
#include "KaMapLayerItemCommands.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QMap>
#include <QModelIndex>
#include <QVector>

class QMimeData;
class KaMapFeatureFolderItem;
class KaMapLayerItem;
class KaMapTreeDataItem;
class KaMapTreeModel;
class KaVectorLayer;

// Copy, cut and paste of map features through the clipboard format
// "Ka_Layer_Features": records of (path of the layer's tree item, feature
// ids), big-endian, one after the other. Anything may write the clipboard,
// so data is only read when it carries this process's tree token, is at most
// 64 MB, and every count fits the bytes left and the depth of the tree. A
// paste writes all features in one batch or none, and is one undo step.
class KAWIDGETMODULE_EXPORT KaMapFeatureClipboard
{
    Q_DECLARE_TR_FUNCTIONS(KaMapFeatureClipboard)

public:
    static const int kMaxBytes = 64 * 1024 * 1024;

    struct Record
    {
        QVector<qint64> path;
        QList<qint64> ids;
    };

    static QByteArray encode(const QVector<Record>& records);
    // The records that could be read whole; reading stops at the first
    // record whose path is deeper than maxDepth or whose counts do not fit.
    static QVector<Record> decode(const QByteArray& bytes, int maxDepth);

    // Puts the features of exactly one layer on the clipboard (a cut also
    // carries the cut marker); false, clipboard untouched, otherwise.
    static bool write(const QMap<KaVectorLayer*, QList<qint64>>& features, bool cut);
    // Whether data is feature data this process may read.
    static bool isReadable(const QMimeData* data);
    // Pastes onto the item at parent before row: copies, or moves for
    // Qt::MoveAction. False with nothing written when the data does not
    // resolve, a source is not a native layer, or the target cannot hold a
    // feature's kind (the last two tell the user why).
    static bool paste(KaMapTreeModel* model, const QMimeData* data, Qt::DropAction action, int row,
                      const QModelIndex& parent);

    // How many ids of layer items a tree path may hold: the depth of the
    // deepest layer item of the model.
    static int layerDepth(KaMapTreeModel* model);
};

// One paste (copy or cut) of features: the copies written into the target,
// and for a cut the sources soft deleted. Built after the paste was done, so
// the first redo does nothing; undo soft deletes the copies and restores the
// sources where they stood; redo repeats both with the same ids. Within one
// file both happen in one transaction; an undo or redo the file refuses
// changes nothing and leaves the step where it stood. The items of rows out
// of the tree (the sources' while the cut stands, the copies' while it is
// undone) are the command's from the committed take to the committed
// put-back. The layer items and folders are named by KaTreeItemRef and found
// each time the step runs: one gone, or whose file another program replaced
// since, refuses the step whole (told).
class KAWIDGETMODULE_EXPORT KaMapPasteFeaturesCommand : public KaCommand
{
    Q_DECLARE_TR_FUNCTIONS(KaMapPasteFeaturesCommand)
public:
    using Taken = KaMapDelFeatureCommand2::Taken;
    struct Source
    {
        KaMapLayerItem* layerItem = nullptr;
        // Runs of rows in the order they were taken (mixed layers).
        QVector<Taken> taken;
        // Features deleted in the store alone (single-geometry layers, or
        // features the tree could not place).
        QList<qint64> ids;
        // While the paste stands: the source's file refused to take it, its
        // rows stand in the tree (twice, never nowhere) until a later try.
        bool inTree = false;

        QVector<KaMapTreeDataItem*> items() const;
    };

    // folder null for a point, line or polygon target; ids in row order.
    KaMapPasteFeaturesCommand(KaMapLayerItem* target, KaMapFeatureFolderItem* folder, int row, const QList<qint64>& ids,
                              const QVector<Source>& sources, QUndoCommand* parentCommand = nullptr);
    ~KaMapPasteFeaturesCommand() override;

    void redoStep() override;
    void undoStep() override;

    // The ids the store gave the copies.
    QList<qint64> pastedIds() const { return m_ids; }

private:
    // Finds the target, its folder and the sources' layers and folders for
    // the step running: false when one cannot be found, refused and told
    // (undoing or not). The pointers are valid while the step runs.
    bool findItems(bool undoing);

    bool isInTargetFile(const Source& source) const;
    // Takes a source out of its layer in one transaction of its file; false,
    // with the source as it was, when the file refused.
    bool takeSource(Source& source);
    // Forgets a source that stayed in its layer after the copies were made.
    static void keepInTheTree(Source& source);

    // The phases of undo. A refused phase names the layer and the file's reason.
    struct Refusal
    {
        QString where;
        QString reason;
    };
    // Sources in other files than the target's come back, the last first, each
    // in one transaction of its file; back receives the indexes of those that did.
    bool restoreOtherFiles(QVector<int>& back, Refusal& refusal);
    // The same for the sources of these indexes.
    bool restoreOtherFiles(QVector<int>& back, Refusal& refusal, const QVector<int>& which);
    // In one transaction of the target's file the copies go (their items into
    // copies) and the sources of that file come back; on a refusal the tree
    // is as the file holds it.
    bool takeCopies(QVector<KaMapTreeDataItem*>& copies, Refusal& refusal);
    // Sources an undo brought back before it was refused are taken out again.
    void takeAgain(const QVector<int>& back);
    // Redo: the copies' rows, back in the file, show again in the folder.
    void handBackCopies();

    // Found by findItems() while the step runs, as the sources' layers and
    // folders.
    KaMapLayerItem* m_target = nullptr;
    KaMapFeatureFolderItem* m_folder = nullptr;
    KaTreeItemRef m_targetRef;
    KaTreeItemRef m_folderRef;
    int m_row = 0;
    QList<qint64> m_ids;
    // The ids of the copies' rows in the folder, where the paste put them.
    QVector<qint64> m_copyIds;
    QVector<Source> m_sources;
    QVector<KaTreeItemRef> m_sourceLayers;
    QVector<QVector<KaTreeItemRef>> m_sourceFolders;
    // Copies' items taken out by the last undo, held until redo hands them
    // back to the tree. Empty while the paste stands.
    QVector<KaMapTreeDataItem*> m_spare;
    KaHeldItems m_held;
    bool m_undone = false;
};
