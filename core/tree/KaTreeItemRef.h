#pragma once

#include "KaCoreModuleGlobal.h"

#include <QCoreApplication>
#include <QPointer>
#include <QString>
#include <QVector>

class KaCommand;
class KaMapTreeDataItem;
class KaMapTreeModel;

// Names a tree item by the ids of its path from its root, for an undo step
// that must find it again each time it runs: the tree may free an item and
// build its row anew (a layer file another program replaced is read anew),
// so a step keeps no pointer to an item the tree holds. A value; GUI thread
// only.
class KACOREMODULE_EXPORT KaTreeItemRef
{
    Q_DECLARE_TR_FUNCTIONS(KaTreeItemRef)
public:
    KaTreeItemRef() = default;
    // Null for an item outside a model.
    explicit KaTreeItemRef(const KaMapTreeDataItem* item);

    bool isNull() const { return m_path.isEmpty(); }
    // The item now at the path; null when the tree has none there.
    KaMapTreeDataItem* item() const;

    // For the step running (KaFileReplacements::runningStepMadeAt): the item,
    // when the step may change the rows below it: the tree still has it, and
    // the file naming those rows by their ids was not replaced since the
    // step was made. Else null, and where and reason say why, for the user.
    KaMapTreeDataItem* itemForStep(QString& where, QString& reason) const;
    // The same for an item of a kind (null for another kind).
    template <typename Item>
    Item* itemForStep(QString& where, QString& reason) const
    {
        return dynamic_cast<Item*>(itemForStep(where, reason));
    }

    // Why an item a step looks for is not there (where, reason from
    // itemForStep), below deepest (the last item found on its way, if any):
    // the one answer of every step that finds its item gone. A step made
    // before another program replaced a file is told as that replacement's;
    // else the item, named name, is no longer in the layer tree.
    static void whyGone(const KaMapTreeDataItem* deepest, const QString& name, QString& where, QString& reason);
    // Whether the rows of parent from row on hold the items of ids, in
    // order: a step that takes rows by their place finds its own rows there
    // (an empty ids checks nothing). Else where and reason say why, as
    // whyGone's: steps that left History may have moved other rows there.
    static bool rowsInPlace(KaMapTreeDataItem* parent, int row, const QVector<qint64>& ids, QString& where,
                            QString& reason);
    // The ids of the rows of parent from row on, count of them.
    static QVector<qint64> idsOfRows(KaMapTreeDataItem* parent, int row, int count);

    // The same for step, undoing or not: null when it cannot run, its
    // refusal told (refuse).
    KaMapTreeDataItem* itemForStep(KaCommand& step, bool undoing) const;

    // Tells that step cannot be undone (undoing) or redone because one of
    // its items is gone or its file was replaced (where, reason from
    // itemForStep): nothing was written. A step of a replaced file leaves
    // History (KaCommand::dropForReplacedFile); otherwise the step stands
    // where it stood.
    static void refuse(KaCommand& step, bool undoing, const QString& where, const QString& reason);

private:
    QPointer<KaMapTreeModel> m_model;
    QVector<qint64> m_path;
    // The item's name when named, for a step that finds no file to name.
    QString m_name;
};

// A tree item held across a wait in which the event loop runs: a dialog, a
// menu, a message box, a progress loop. Meanwhile the tree may read a layer
// file another program replaced anew and free the item, so whoever waits
// takes one of these before the wait and the item from it after, never the
// pointer of before. A value; GUI thread only.
class KACOREMODULE_EXPORT KaHeldTreeItem
{
    Q_DECLARE_TR_FUNCTIONS(KaTreeItemRef)
public:
    explicit KaHeldTreeItem(KaMapTreeDataItem* item = nullptr);

    // The item after the wait, found again by its ids. Null when the tree
    // no longer holds it as it was (its file was read anew since, or it is
    // gone): then, unless action is empty, the user is told once that
    // action could not be written, in the replacement's own words.
    KaMapTreeDataItem* again(const QString& action) const;
    template <typename Item>
    Item* again(const QString& action) const
    {
        return dynamic_cast<Item*>(again(action));
    }

    // For code that goes on with the pointers of before once the wait is
    // over (a question asked in the middle of a drop or a paste): whether
    // the tree still holds each of held as it was. Else false, and the user
    // is told once that action could not be written.
    static bool allAgain(const QVector<KaHeldTreeItem>& held, const QString& action);

private:
    KaMapTreeDataItem* m_item = nullptr;
    KaTreeItemRef m_ref;
    quint64 m_heldAt = 0;
    // An item outside any model: no tree frees it.
    KaMapTreeDataItem* m_outside = nullptr;
};
