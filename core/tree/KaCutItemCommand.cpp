/*
 * Undoes and redoes a move between source folders and a target within one file. The constructor
 * notes where the items stand while they are still in their sources; afterwards they are found by
 * row and id, not by kept pointers. Each pass checks the folders, then the rows, and runs
 * moveInWrite() inside one write. Either written() or unwritten() must follow it, because they
 * settle the tree and clear the m_pass fields it filled.
 */
#include "KaCutItemCommand.h"

#include "KaMapTreeDataItem.h"
#include "KaTreeCommandIcon.h"

#include <algorithm>

KaCutItemCommand::KaCutItemCommand(KaMapTreeDataItem* target, int row, const QVector<KaMapTreeDataItem*>& items,
                                   QUndoCommand* parentCommand)
    : KaCommand(parentCommand)
    , m_row(row)
    , m_count(items.size())
    , m_target(target)
    , m_icon(KaTreeCommandIcon::icon())
{
    setText(tr("cut"));
    const int count = target ? target->childCount() : 0;
    // A row outside the target means the end: with 3 children, both -1 and 5 become 3.
    if (m_row < 0 || m_row > count)
        m_row = count;

    QVector<KaMapTreeDataItem*> parents;
    for (int place = 0; place < items.size(); ++place) {
        KaMapTreeDataItem* item = items.at(place);
        KaMapTreeDataItem* parent = item ? item->parent() : nullptr;
        if (!parent)
            continue;
        const int itemRow = parent->childRow(item);
        int at = parents.indexOf(parent);
        if (at < 0) {
            parents.append(parent);
            m_sources.append(Source{KaTreeItemRef(parent), {}});
            at = m_sources.size() - 1;
        }
        Source& source = m_sources[at];
        // A move within a file keeps the items' ids: the undo finds them so
        // at the target, in the order given.
        m_targetIds.append(item->id());
        // Items from rows 4, 5 and 7 of one folder, given in that order, become a run at 4 with
        // places 0 and 1 and a run at 7 with place 2. A run grows only at its end, so rows 5 and 4
        // given that way round stay two runs.
        auto run = std::find_if(source.runs.begin(), source.runs.end(),
                                [itemRow](const Run& r) { return itemRow == r.first + r.places.size(); });
        if (run != source.runs.end())
            run->places.append(place);
        else
            source.runs.append(Run{itemRow, {place}});
    }
    // moveInWrite() depends on this order: it takes runs from the highest row down and puts them
    // back from the lowest up.
    for (Source& source : m_sources) {
        std::sort(source.runs.begin(), source.runs.end(), [](const Run& a, const Run& b) { return a.first < b.first; });
    }
    // Items that are null or have no parent were skipped above, so the ids no longer match m_count
    // rows one to one and are dropped as a whole.
    if (m_targetIds.size() != m_count)
        m_targetIds.clear();
}

KaCutItemCommand::~KaCutItemCommand() = default;

void KaCutItemCommand::redoStep()
{
    // The move itself did the first redo.
    if (!redoDue() || m_target.isNull() || !m_undone) {
        stepRedone(true);
        return;
    }
    if (!foldersFoundForStep(false) || !rowsInPlaceForStep(false))
        return;
    // The sources leave and the items arrive in one write of their file: a
    // kill or a refusal leaves them where they were or where they went.
    if (m_target.item()->inOneWrite([&]() { return moveInWrite(false); })) {
        written(false);
        return;
    }
    unwritten(false);
    stepRedone(false);
}

void KaCutItemCommand::undoStep()
{
    if (!undoDue() || m_target.isNull())
        return;
    if (!foldersFoundForStep(true) || !rowsInPlaceForStep(true))
        return;
    if (m_target.item()->inOneWrite([&]() { return moveInWrite(true); })) {
        written(true);
        return;
    }
    unwritten(true);
    stepUndone(false);
}

bool KaCutItemCommand::due(bool undoing) const
{
    // A redo is due only after a stored undo, since m_undone is set nowhere but in written().
    return !m_target.isNull() && (undoing ? undoDue() : redoDue() && m_undone);
}

bool KaCutItemCommand::foldersFound(QString& where, QString& reason) const
{
    if (!m_target.itemForStep(where, reason))
        return false;
    for (const Source& source : m_sources) {
        if (!source.parent.itemForStep(where, reason))
            return false;
    }
    return true;
}

bool KaCutItemCommand::foldersFoundForStep(bool undoing)
{
    QString where;
    QString reason;
    if (foldersFound(where, reason))
        return true;
    KaTreeItemRef::refuse(*this, undoing, where, reason);
    return false;
}

bool KaCutItemCommand::rowsInPlace(bool undoing, QString& where, QString& reason) const
{
    // Rows of others where this step's items stood are not moved for them.
    if (undoing)
        return KaTreeItemRef::rowsInPlace(m_target.item(), m_row, m_targetIds, where, reason);
    // m_sourceIds is filled by a stored undo, so the bounds on s and r keep a run without noted
    // ids from being looked up.
    for (int s = 0; s < m_sources.size() && s < m_sourceIds.size(); ++s) {
        const Source& source = m_sources.at(s);
        for (int r = 0; r < source.runs.size() && r < m_sourceIds.at(s).size(); ++r) {
            if (!KaTreeItemRef::rowsInPlace(source.parent.item(), source.runs.at(r).first, m_sourceIds.at(s).at(r),
                                            where, reason))
                return false;
        }
    }
    return true;
}

bool KaCutItemCommand::rowsInPlaceForStep(bool undoing)
{
    QString where;
    QString reason;
    if (rowsInPlace(undoing, where, reason))
        return true;
    KaTreeItemRef::refuse(*this, undoing, where, reason);
    return false;
}

QVector<KaMapTreeDataItem*> KaCutItemCommand::runItems(const Run& run, const QVector<KaMapTreeDataItem*>& atTarget)
{
    QVector<KaMapTreeDataItem*> items;
    // With a, b, c at the target, a run with places 0 and 2 gets a and c; a place beyond the end
    // gives null.
    for (int place : run.places)
        items.append(atTarget.value(place));
    return items;
}

bool KaCutItemCommand::moveInWrite(bool undoing)
{
    // Reset first because unwritten() reads these fields even after an early return. A false
    // return can leave the tree partly moved, and only what is recorded here can be reversed.
    m_pass.clear();
    m_passTarget = false;
    m_passItems.clear();
    m_passTargetItem = m_target.item();
    if (!m_passTargetItem)
        return false;
    // The items are those the tree hands over now: a row's item may have
    // been built anew since the step last ran.
    if (!undoing) {
        QVector<KaMapTreeDataItem*> atTarget(m_count, nullptr);
        for (const Source& source : m_sources) {
            KaMapTreeDataItem* parent = source.parent.item();
            if (!parent)
                return false;
            // Taking the highest run first keeps the lower rows valid. With runs at 4 (two rows)
            // and 7, taking 4 first would shift row 7 to 5.
            for (auto run = source.runs.rbegin(); run != source.runs.rend(); ++run) {
                const QVector<KaMapTreeDataItem*> items = parent->take(run->first, run->places.size()).release();
                if (items.size() != run->places.size())
                    return false;
                // Each item goes to the slot it had in the move, so the order at the target does
                // not depend on the order in which the sources are emptied.
                for (int i = 0; i < items.size(); ++i)
                    atTarget[run->places.at(i)] = items.at(i);
                m_pass.append(Pass{parent, run->first, items});
            }
        }
        // Slots of items the constructor skipped are still null and must not reach the target.
        atTarget.removeAll(nullptr);
        m_passItems = atTarget;
        // m_row counts with the source runs already out, which matters when the target is also a
        // source.
        m_passTarget = m_passTargetItem->undoTakeItem(m_row, m_passItems);
        return m_passTarget;
    }
    m_passItems = m_passTargetItem->take(m_row, m_count).release();
    m_passTarget = m_passItems.size() == m_count;
    if (!m_passTarget)
        return false;
    for (const Source& source : m_sources) {
        KaMapTreeDataItem* parent = source.parent.item();
        if (!parent)
            return false;
        // Lowest run first: the row noted for a later run is right again only when the earlier
        // rows are back.
        for (const Run& run : source.runs) {
            const QVector<KaMapTreeDataItem*> items = runItems(run, m_passItems);
            if (!parent->undoTakeItem(run.first, items))
                return false;
            m_pass.append(Pass{parent, run.first, items});
        }
    }
    return true;
}

void KaCutItemCommand::written(bool undoing)
{
    m_pass.clear();
    m_passTarget = false;
    m_passItems.clear();
    m_undone = undoing;
    // Only the ids the next pass will check are noted anew: the source rows after an undo, the
    // target rows after a redo.
    if (undoing) {
        m_sourceIds.clear();
        for (const Source& source : m_sources) {
            QVector<QVector<qint64>> runs;
            for (const Run& run : source.runs)
                runs << KaTreeItemRef::idsOfRows(source.parent.item(), run.first, run.places.size());
            m_sourceIds << runs;
        }
    } else {
        m_targetIds = KaTreeItemRef::idsOfRows(m_passTargetItem, m_row, m_count);
    }
    m_passTargetItem = nullptr;
    if (undoing)
        stepUndone(true);
    else
        stepRedone(true);
}

void KaCutItemCommand::unwritten(bool undoing)
{
    // The file took it all back: the tree shows what it still holds.
    if (!undoing) {
        // Steps are reversed in the opposite order to moveInWrite(). After a redo the items leave
        // the target before the sources refill, lowest run first because m_pass was filled from
        // the highest. m_undone is not touched, so the same step can be tried again.
        if (m_passTarget)
            m_passTargetItem->takeUnwritten(m_row, m_passItems);
        for (auto it = m_pass.crbegin(); it != m_pass.crend(); ++it)
            it->parent->undoTakeUnwritten(it->first, it->items);
    } else {
        for (auto it = m_pass.crbegin(); it != m_pass.crend(); ++it)
            it->parent->takeUnwritten(it->first, it->items);
        if (m_passTarget)
            m_passTargetItem->undoTakeUnwritten(m_row, m_passItems);
    }
    m_pass.clear();
    m_passTarget = false;
    m_passItems.clear();
    m_passTargetItem = nullptr;
}

QIcon KaCutItemCommand::icon() const
{
    return m_icon;
}
