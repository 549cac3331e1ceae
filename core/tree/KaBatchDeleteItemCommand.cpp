/*
 * Runs the child removals of one step file by file. fileGroups() sorts the children by the file
 * their parents write to, and runGroup() brings one group to the removed or the put-back state in
 * a single write. Both steps call findParents() before anything is grouped, so a parent that
 * cannot be reached stops the step before any row moves. When a group is refused, the groups
 * already done are run the other way, except in the first redo, where the refused removals just
 * drop out.
 */
#include "KaBatchDeleteItemCommand.h"

#include "KaItemDelCommand.h"
#include "KaMapTreeDataItem.h"
#include "KaMapViewRefreshHook.h"
#include "KaTreeCommandIcon.h"

#include <algorithm>

KaBatchDeleteItemCommand::KaBatchDeleteItemCommand(QUndoCommand* parentCommand)
    : KaCommand(parentCommand)
    , m_icon(KaTreeCommandIcon::icon())
{
    setText(tr("batch removed"));
}

QIcon KaBatchDeleteItemCommand::icon() const
{
    return m_icon;
}

bool KaBatchDeleteItemCommand::findParents(QString& where, QString& reason) const
{
    // The first failure ends the search, so where and reason describe one removal only. Obsolete
    // children and those with a null parent do not hold up the step.
    for (int i = 0; i < childCount(); ++i) {
        auto* removal = dynamic_cast<KaItemDelCommand*>(const_cast<QUndoCommand*>(child(i)));
        if (removal && !removal->isObsolete() && !removal->m_parent.isNull() && !removal->findParent(where, reason))
            return false;
    }
    return true;
}

QVector<QVector<KaItemDelCommand*>> KaBatchDeleteItemCommand::fileGroups() const
{
    QVector<QVector<KaItemDelCommand*>> groups;
    for (int i = 0; i < childCount(); ++i) {
        auto* removal = dynamic_cast<KaItemDelCommand*>(const_cast<QUndoCommand*>(child(i)));
        if (!removal || removal->isObsolete() || !removal->m_found)
            continue;
        // Removals from files A, B, A give two groups, the first and third together and the second
        // alone. Only the group's first member is compared.
        auto same = std::find_if(groups.begin(), groups.end(), [&](const QVector<KaItemDelCommand*>& group) {
            return group.first()->m_found->writesWith(removal->m_found);
        });
        if (same != groups.end())
            same->append(removal);
        else
            groups.append({removal});
    }
    return groups;
}

bool KaBatchDeleteItemCommand::runGroup(const QVector<KaItemDelCommand*>& group, bool undoing)
{
    QVector<KaItemDelCommand*> due;
    for (KaItemDelCommand* removal : group) {
        // A removal already on the wanted side is left out, so a group can be run back without
        // doing a row twice; a group with nothing due counts as done.
        if (!removal->isObsolete() && removal->m_undone != undoing)
            due.append(removal);
    }
    if (due.isEmpty())
        return true;
    if (due.size() == 1) {
        // A removal on its own writes once and tells its refusal itself.
        KaItemDelCommand* removal = due.first();
        if (undoing)
            removal->undo();
        else
            removal->redo();
        // undo() and redo() return nothing, so the outcome is read from the removal's own flags.
        return removal->m_undone == undoing && !removal->isObsolete();
    }
    QVector<KaItemDelCommand*> ran;
    const bool stored = due.first()->m_found->inOneWrite([&]() {
        // With three due, an undo visits index 2, then 1, then 0.
        for (auto it = due.cbegin(); it != due.cend(); ++it) {
            // Put back the last removal first, as the tree lost them.
            KaItemDelCommand* removal = undoing ? due.at(due.size() - 1 - int(it - due.cbegin())) : *it;
            // The removal that fails is not added to ran, so the rollback below covers only those
            // completed before it.
            if (!(undoing ? removal->putBackInWrite() : removal->takeInWrite()))
                return false;
            ran.append(removal);
        }
        return true;
    });
    if (!stored) {
        // The file took none of it: what the tree did goes back in the tree alone.
        for (auto it = ran.crbegin(); it != ran.crend(); ++it) {
            if (undoing)
                (*it)->unputUnwritten();
            else
                (*it)->untakeUnwritten();
        }
        // Only during the first redo: obsolete removals are passed over by fileGroups() from then
        // on, so no later undo puts back rows that never left the file.
        if (!m_pushed) {
            for (KaItemDelCommand* removal : due)
                removal->setObsolete(true);
        }
        return false;
    }
    // Ownership changes hands only once the write is stored: an undo gives the items to the tree,
    // a redo makes the removal keep them.
    for (KaItemDelCommand* removal : due) {
        for (const QVector<KaMapTreeDataItem*>& run : qAsConst(removal->m_taken)) {
            if (undoing)
                removal->m_held.handOver(run);
            else
                removal->m_held.hold(run);
        }
        // Once all are back: the rows of one put back first moved with
        // the others.
        if (undoing)
            removal->notePutBack();
    }
    return true;
}

void KaBatchDeleteItemCommand::redoStep()
{
    const bool first = !m_pushed;
    QString where;
    QString reason;
    if (!findParents(where, reason)) {
        if (first)
            setObsolete(true);
        else
            KaTreeItemRef::refuse(*this, false, where, reason);
        m_pushed = true;
        return;
    }
    const QVector<QVector<KaItemDelCommand*>> groups = fileGroups();
    QVector<int> done;
    for (int g = 0; g < groups.size(); ++g) {
        if (runGroup(groups.at(g), false)) {
            done.append(g);
            continue;
        }
        // A first removal refused stays nothing, the others stand; a later
        // redo refused puts back what it removed, once.
        if (first)
            continue;
        // If groups 0 and 1 went through and group 2 was refused, 1 is put back first and then 0.
        for (auto it = done.crbegin(); it != done.crend(); ++it)
            runGroup(groups.at(*it), true);
        m_pushed = true;
        redoRefused();
        return;
    }
    m_pushed = true;
    // One child that still stands is enough to keep the step on the stack; with none it is made
    // obsolete.
    bool any = false;
    for (int i = 0; i < childCount() && !any; ++i)
        any = !child(i)->isObsolete();
    if (!any)
        setObsolete(true);
    KaMapViewRefreshHook::refreshMapViews();
}

void KaBatchDeleteItemCommand::undoStep()
{
    QString where;
    QString reason;
    if (!findParents(where, reason)) {
        KaTreeItemRef::refuse(*this, true, where, reason);
        return;
    }
    const QVector<QVector<KaItemDelCommand*>> groups = fileGroups();
    QVector<int> done;
    // Groups are undone in the opposite order to the redo. If 2 and 1 are back and 0 is refused, 1
    // and then 2 are removed again.
    for (int g = groups.size() - 1; g >= 0; --g) {
        if (runGroup(groups.at(g), true)) {
            done.append(g);
            continue;
        }
        for (auto it = done.crbegin(); it != done.crend(); ++it)
            runGroup(groups.at(*it), false);
        undoRefused();
        return;
    }
    KaMapViewRefreshHook::refreshMapViews();
}
