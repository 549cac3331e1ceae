#include "KaTreeItemRef.h"

#include "KaCommand.h"
#include "KaFailureNotice.h"
#include "KaFileReplacements.h"
#include "KaMapTreeDataItem.h"
#include "KaMapTreeModel.h"

KaTreeItemRef::KaTreeItemRef(const KaMapTreeDataItem* item)
{
    if (!item || !item->model())
        return;
    m_model = item->model();
    m_path = item->path();
    m_name = item->name();
}

KaMapTreeDataItem* KaTreeItemRef::item() const
{
    return m_model && !m_path.isEmpty() ? m_model->item(m_path) : nullptr;
}

KaMapTreeDataItem* KaTreeItemRef::itemForStep(QString& where, QString& reason) const
{
    const quint64 madeAt = KaFileReplacements::runningStepMadeAt();
    const KaMapTreeDataItem* deepest = nullptr;
    KaMapTreeDataItem* found = nullptr;
    if (m_model && !m_path.isEmpty()) {
        for (KaMapTreeDataItem* root : m_model->rootItems()) {
            if (root->id() == m_path.first())
                found = root;
        }
        for (int i = 1; found && i < m_path.size(); ++i) {
            deepest = found;
            found = found->childViaId(m_path.at(i));
        }
    }
    if (found) {
        // The rows below the item are named by ids of its file: read anew
        // from another file since, they may be other entries now.
        where = found->idsReplacedSince(madeAt);
        if (where.isEmpty())
            return found;
        reason = KaFailureNotice::replacedReason();
        return nullptr;
    }
    whyGone(deepest, m_name, where, reason);
    return nullptr;
}

void KaTreeItemRef::whyGone(const KaMapTreeDataItem* deepest, const QString& name, QString& where, QString& reason)
{
    const quint64 madeAt = KaFileReplacements::runningStepMadeAt();
    reason = KaFailureNotice::replacedReason();
    // Gone with a file read anew on the way, most likely.
    for (const KaMapTreeDataItem* item = deepest; item; item = item->parent()) {
        where = item->idsReplacedSince(madeAt);
        if (!where.isEmpty())
            return;
    }
    // Made before another program replaced a file: the steps that left
    // History for it kept what they had moved where they had put it, and
    // took away what the step looks for.
    where = KaFileReplacements::replacedSince(madeAt);
    if (!where.isEmpty())
        return;
    where = name;
    reason = tr("it is no longer in the layer tree");
}

bool KaTreeItemRef::rowsInPlace(KaMapTreeDataItem* parent, int row, const QVector<qint64>& ids, QString& where,
                                QString& reason)
{
    if (!parent || ids.isEmpty() || idsOfRows(parent, row, ids.size()) == ids)
        return true;
    whyGone(parent, parent->name(), where, reason);
    return false;
}

QVector<qint64> KaTreeItemRef::idsOfRows(KaMapTreeDataItem* parent, int row, int count)
{
    QVector<qint64> ids;
    for (int i = 0; parent && i < count; ++i) {
        const KaMapTreeDataItem* item = parent->child(row + i);
        ids << (item ? item->id() : -1);
    }
    return ids;
}

KaMapTreeDataItem* KaTreeItemRef::itemForStep(KaCommand& step, bool undoing) const
{
    QString where;
    QString reason;
    KaMapTreeDataItem* found = itemForStep(where, reason);
    if (!found)
        refuse(step, undoing, where, reason);
    return found;
}

void KaTreeItemRef::refuse(KaCommand& step, bool undoing, const QString& where, const QString& reason)
{
    // A step whose rows name a file another program replaced since leaves
    // History; one whose item is merely gone stays, refused.
    if (reason == KaFailureNotice::replacedReason()) {
        step.dropForReplacedFile(where);
        return;
    }
    if (undoing)
        step.undoRefused(where, reason);
    else
        step.redoRefused(where, reason);
}

KaHeldTreeItem::KaHeldTreeItem(KaMapTreeDataItem* item)
    : m_item(item)
    , m_ref(item)
    , m_heldAt(KaFileReplacements::current())
    , m_outside(item && !item->model() ? item : nullptr)
{
}

KaMapTreeDataItem* KaHeldTreeItem::again(const QString& action) const
{
    if (m_ref.isNull())
        return m_outside;
    // Found as a step made when the wait began would find it: rows read
    // anew since are named by ids of another file.
    const KaFileReplacements::Step step(m_heldAt);
    QString where;
    QString reason;
    KaMapTreeDataItem* found = m_ref.itemForStep(where, reason);
    if (!found && !action.isEmpty())
        KaFailureNotice::post(action, where, reason);
    return found;
}

bool KaHeldTreeItem::allAgain(const QVector<KaHeldTreeItem>& held, const QString& action)
{
    bool all = true;
    for (const KaHeldTreeItem& one : held) {
        // Compared only: a pointer of before that is not found again may
        // have been freed. Found again, it was not, since no file was read
        // anew under it.
        KaMapTreeDataItem* found = one.again(QString());
        if (found == one.m_item)
            continue;
        // Built anew at its place (a row the tree let go of and read again):
        // the one of before is no longer the tree's.
        if (all && !action.isEmpty() && found)
            KaFailureNotice::post(action, found->name(), tr("it is no longer in the layer tree"));
        else if (all && !action.isEmpty())
            one.again(action);
        all = false;
    }
    return all;
}
