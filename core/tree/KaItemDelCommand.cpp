/*
 * Removes rows of one parent as a step that can be undone and redone. redoStep and undoStep run
 * the step alone: they find the parent, let it take or restore the runs, and only after it agreed
 * move the items into or out of m_held. takeInWrite and putBackInWrite do this run by run inside a
 * write held open elsewhere, and the two Unwritten methods reverse them. These four use m_found as
 * it stands, so findParent must have succeeded earlier in the same step. m_undone tells on which
 * side the rows are.
 */
#include "KaItemDelCommand.h"

#include "KaMapTreeDataItem.h"
#include "KaMapViewRefreshHook.h"
#include "KaTreeCommandIcon.h"

KaItemDelCommand::KaItemDelCommand(KaMapTreeDataItem* parent, int row, int count, QUndoCommand* parentCommand)
    : KaItemDelCommand(parent, QVector<QPair<int, int>>{qMakePair(row, count)}, parentCommand)
{
}

KaItemDelCommand::KaItemDelCommand(KaMapTreeDataItem* parent, const QVector<QPair<int, int>>& runs,
                                   QUndoCommand* parentCommand)
    : KaCommand(parentCommand)
    , m_runs(runs)
    , m_parent(parent)
    , m_icon(KaTreeCommandIcon::icon())
{
    setText(tr("removed Items"));
}

KaItemDelCommand::KaItemDelCommand(KaMapTreeDataItem* item, QUndoCommand* parentCommand)
    : KaCommand(parentCommand)
    , m_icon(KaTreeCommandIcon::icon())
{
    // A null item leaves no run and ends in the default text below.
    if (item) {
        m_parent = KaTreeItemRef(item->parent());
        m_runs = {qMakePair(item->row(), 1)};
    }
    switch (item ? item->type() : E_KA_TREE_ITEM_NONE) {
    case E_KA_TREE_ITEM_POINT_LAYER:
        setText(tr("removed point layer"));
        break;
    case E_KA_TREE_ITEM_LINE_LAYER:
        setText(tr("removed line layer"));
        break;
    case E_KA_TREE_ITEM_POLYGON_LAYER:
        setText(tr("removed polygon layer"));
        break;
    case E_KA_TREE_ITEM_MIXED_LAYER:
        setText(tr("removed mixed layer"));
        break;
    case E_KA_TREE_ITEM_LAYER_FOLDER:
        setText(tr("removed layer folder"));
        break;
    case E_KA_TREE_ITEM_POINT_FEATURE:
        setText(tr("removed point feature"));
        break;
    case E_KA_TREE_ITEM_LINE_FEATURE:
        setText(tr("removed Line feature"));
        break;
    case E_KA_TREE_ITEM_POLYGON_FEATURE:
        setText(tr("removed polygon feature"));
        break;
    case E_KA_TREE_ITEM_FEATURE_FOLDER:
        setText(tr("removed feature folder"));
        break;
    case E_KA_TREE_ITEM_TEMP_LAYER:
        setText(tr("removed temp layer"));
        break;
    default:
        setText(tr("removed Item"));
        break;
    }
}

KaItemDelCommand::~KaItemDelCommand() = default;

bool KaItemDelCommand::findParent(QString& where, QString& reason)
{
    m_found = m_parent.itemForStep(where, reason);
    // Taking its rows again: rows of others where they stood (put there by
    // steps that left History, say) are not taken for them.
    for (int i = 0; m_found && m_undone && i < m_runs.size() && i < m_putBackIds.size(); ++i) {
        // Only a redo after an undo has ids to compare. Before the first redo m_putBackIds is
        // empty, and the row numbers given at construction are used unchecked.
        if (!KaTreeItemRef::rowsInPlace(m_found, m_runs.at(i).first, m_putBackIds.at(i), where, reason))
            m_found = nullptr;
    }
    return m_found;
}

// Must run once all runs stand in the tree again and while m_found is valid. The row numbers then
// count as they did before the removal: runs (2,2) and (7,1) note the ids of rows 2 and 3, then of
// row 7.
void KaItemDelCommand::notePutBack()
{
    m_putBackIds.clear();
    for (int i = 0; i < m_runs.size() && i < m_taken.size(); ++i)
        m_putBackIds << KaTreeItemRef::idsOfRows(m_found, m_runs.at(i).first, m_taken.at(i).size());
}

void KaItemDelCommand::redoStep()
{
    if (m_parent.isNull() || !m_undone)
        return;
    // Read before m_pushed changes: a refusal on the first redo makes the command obsolete, so
    // that QUndoStack drops it, while a later one keeps the step.
    const bool first = !m_pushed;
    m_pushed = true;
    QString where;
    QString reason;
    if (!findParent(where, reason)) {
        if (first)
            setObsolete(true);
        else
            KaTreeItemRef::refuse(*this, false, where, reason);
        return;
    }
    const QVector<QVector<KaMapTreeDataItem*>> taken = m_found->takeRuns(m_runs);
    int asked = 0;
    int took = 0;
    for (const auto& run : m_runs)
        asked += run.second;
    for (const QVector<KaMapTreeDataItem*>& run : taken)
        took += run.size();
    // Runs (2,3) and (8,1) ask for 4 rows; none taken is a refusal. Runs that ask for 0 rows pass
    // and count as done.
    if (took == 0 && asked > 0) {
        // The rows stand (their item told why): a first deletion is no
        // step at all, a later one stays undone.
        if (first)
            setObsolete(true);
        else
            redoRefused();
        return;
    }
    // Set only after the refusal check, so a refused redo leaves m_taken and m_held as they were.
    m_taken = taken;
    for (const QVector<KaMapTreeDataItem*>& run : taken)
        m_held.hold(run);
    m_undone = false;
    KaMapViewRefreshHook::refreshMapViews();
}

void KaItemDelCommand::undoStep()
{
    if (m_parent.isNull() || m_undone)
        return;
    QString where;
    QString reason;
    if (!findParent(where, reason)) {
        KaTreeItemRef::refuse(*this, true, where, reason);
        return;
    }
    // When the removal took no items there is nothing to restore, and the step is undone without
    // asking the parent.
    bool any = false;
    for (const QVector<KaMapTreeDataItem*>& run : m_taken)
        any = any || !run.isEmpty();
    if (any && !m_found->undoTakeRuns(m_runs, m_taken)) {
        undoRefused();
        return;
    }
    // Ownership goes back only now that the tree has the items. Until here a refused undo leaves
    // them with the command.
    for (const QVector<KaMapTreeDataItem*>& run : qAsConst(m_taken))
        m_held.handOver(run);
    notePutBack();
    m_undone = true;
    KaMapViewRefreshHook::refreshMapViews();
}

bool KaItemDelCommand::takeInWrite()
{
    // A later redoStep() then counts as a repeat, and its refusal does not make the command
    // obsolete.
    m_pushed = true;
    QVector<QVector<KaMapTreeDataItem*>> taken(m_runs.size());
    // The last run first, so that the rows of the others stay where they are.
    for (int i = m_runs.size() - 1; i >= 0; --i) {
        const QPair<int, int>& run = m_runs.at(i);
        KaTakenItems items = run.second > 0 ? m_found->take(run.first, run.second) : KaTakenItems();
        // The pointers are copied out first, because items is moved into m_held below.
        taken[i] = items.items();
        // Held from the take on; a put-back in the tree alone hands them back.
        m_held.hold(std::move(items));
        // A run must come out whole, so fewer rows than asked is a refusal too. A run of 0 rows
        // passes as an empty one.
        if (taken.at(i).size() == run.second)
            continue;
        if (!taken.at(i).isEmpty()) {
            m_found->undoTakeUnwritten(run.first, taken.at(i));
            m_held.handOver(taken.at(i));
        }
        // Ascending, so that each row number fits again. With runs (2,2), (5,1) and (9,3), a
        // refusal at row 5 finds only the run at 9 taken, and rows 2 to 5 still stand below it.
        for (int j = i + 1; j < m_runs.size(); ++j) {
            if (!taken.at(j).isEmpty()) {
                m_found->undoTakeUnwritten(m_runs.at(j).first, taken.at(j));
                m_held.handOver(taken.at(j));
            }
        }
        return false;
    }
    m_taken = taken;
    m_undone = false;
    return true;
}

// Goes up from the first run, because the row numbers count the tree with all lower runs in place:
// for (2,2) and (5,1), rows 2 and 3 must be back before 5 is the right row.
void KaItemDelCommand::untakeUnwritten()
{
    for (int i = 0; i < m_runs.size() && i < m_taken.size(); ++i) {
        if (!m_taken.at(i).isEmpty()) {
            m_found->undoTakeUnwritten(m_runs.at(i).first, m_taken.at(i));
            m_held.handOver(m_taken.at(i));
        }
    }
    m_undone = true;
}

// m_held keeps the items on success too. The write can still be refused as a whole, and
// unputUnwritten() then takes them out without holding them anew.
bool KaItemDelCommand::putBackInWrite()
{
    // Run by run from the first, each item as a row of its own: the items
    // stay whole, whatever the write as a whole comes to.
    for (int i = 0; i < m_runs.size() && i < m_taken.size(); ++i) {
        if (m_taken.at(i).isEmpty() || m_found->undoTakeItem(m_runs.at(i).first, m_taken.at(i)))
            continue;
        // Only the runs before the refused one are back. They leave last first, so the rows of the
        // lower ones do not shift.
        for (int j = i - 1; j >= 0; --j) {
            if (!m_taken.at(j).isEmpty())
                m_taken[j] = m_found->takeUnwritten(m_runs.at(j).first, m_taken.at(j));
        }
        return false;
    }
    m_undone = true;
    return true;
}

void KaItemDelCommand::unputUnwritten()
{
    // The same bound as in putBackInWrite(), walked backwards, so that taking a run never moves
    // one still to be taken.
    for (int i = qMin(m_runs.size(), m_taken.size()) - 1; i >= 0; --i) {
        if (!m_taken.at(i).isEmpty())
            m_taken[i] = m_found->takeUnwritten(m_runs.at(i).first, m_taken.at(i));
    }
    m_undone = false;
}

QIcon KaItemDelCommand::icon() const
{
    return m_icon;
}
