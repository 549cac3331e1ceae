#include "KaCutItemCommand.h"

#include "KaMapTreeDataItem.h"
#include "KaTreeCommandIcon.h"

#include <algorithm>

KaCutItemCommand::KaCutItemCommand(KaMapTreeDataItem* target, int row, const QVector<KaMapTreeDataItem*>& items,
                                   QUndoCommand* parentCommand)
    : KaCommand(parentCommand)
    , m_row(row)
    , m_target(target)
    , m_items(items)
    , m_icon(KaTreeCommandIcon::icon())
{
    setText(tr("cut"));
    const int count = target ? target->childCount() : 0;
    if (m_row < 0 || m_row > count)
        m_row = count;

    for (KaMapTreeDataItem* item : m_items) {
        KaMapTreeDataItem* parent = item ? item->parent() : nullptr;
        if (!parent)
            continue;
        const int itemRow = parent->childRow(item);
        auto source =
            std::find_if(m_sources.begin(), m_sources.end(), [parent](const Source& s) { return s.parent == parent; });
        if (source == m_sources.end()) {
            m_sources.append(Source{parent, {}});
            source = m_sources.end() - 1;
        }
        auto run = std::find_if(source->runs.begin(), source->runs.end(),
                                [itemRow](const Run& r) { return itemRow == r.first + r.items.size(); });
        if (run != source->runs.end())
            run->items.append(item);
        else
            source->runs.append(Run{itemRow, {item}});
    }
    for (Source& source : m_sources) {
        std::sort(source.runs.begin(), source.runs.end(), [](const Run& a, const Run& b) { return a.first < b.first; });
    }
}

KaCutItemCommand::~KaCutItemCommand() = default;

void KaCutItemCommand::redoStep()
{
    // The move itself did the first redo.
    if (!redoDue() || !m_target || !m_undone) {
        stepRedone(true);
        return;
    }
    // The sources leave and the items arrive in one write of their file: a
    // kill or a refusal leaves them where they were or where they went.
    if (m_target->inOneWrite([&]() { return moveInWrite(false); })) {
        written(false);
        return;
    }
    unwritten(false);
    stepRedone(false);
}

void KaCutItemCommand::undoStep()
{
    if (!undoDue() || !m_target)
        return;
    if (m_target->inOneWrite([&]() { return moveInWrite(true); })) {
        written(true);
        return;
    }
    unwritten(true);
    stepUndone(false);
}

bool KaCutItemCommand::due(bool undoing) const
{
    return m_target && (undoing ? undoDue() : redoDue() && m_undone);
}

bool KaCutItemCommand::moveInWrite(bool undoing)
{
    m_pass.clear();
    m_passTarget = false;
    if (!undoing) {
        for (Source& source : m_sources) {
            for (auto run = source.runs.rbegin(); run != source.runs.rend(); ++run) {
                const QVector<KaMapTreeDataItem*> items = source.parent->take(run->first, run->items.size()).release();
                if (items.size() != run->items.size())
                    return false;
                follow(run->items, items);
                m_pass.append({&source, &*run});
            }
        }
        m_passTarget = m_target->undoTakeItem(m_row, m_items);
        return m_passTarget;
    }
    const QVector<KaMapTreeDataItem*> items = m_target->take(m_row, m_items.size()).release();
    m_passTarget = items.size() == m_items.size();
    if (!m_passTarget)
        return false;
    follow(m_items, items);
    for (const Source& source : m_sources) {
        for (auto run = source.runs.cbegin(); run != source.runs.cend(); ++run) {
            if (!source.parent->undoTakeItem(run->first, run->items))
                return false;
            m_pass.append({&source, &*run});
        }
    }
    return true;
}

void KaCutItemCommand::written(bool undoing)
{
    m_pass.clear();
    m_passTarget = false;
    m_undone = undoing;
    if (undoing)
        stepUndone(true);
    else
        stepRedone(true);
}

void KaCutItemCommand::unwritten(bool undoing)
{
    // The file took it all back: the tree shows what it still holds.
    if (!undoing) {
        if (m_passTarget)
            m_target->takeUnwritten(m_row, m_items);
        for (auto it = m_pass.crbegin(); it != m_pass.crend(); ++it)
            it->first->parent->undoTakeUnwritten(it->second->first, it->second->items);
    } else {
        for (auto it = m_pass.crbegin(); it != m_pass.crend(); ++it)
            it->first->parent->takeUnwritten(it->second->first, it->second->items);
        if (m_passTarget)
            m_target->undoTakeUnwritten(m_row, m_items);
    }
    m_pass.clear();
    m_passTarget = false;
}

QIcon KaCutItemCommand::icon() const
{
    return m_icon;
}

void KaCutItemCommand::follow(const QVector<KaMapTreeDataItem*> was, const QVector<KaMapTreeDataItem*>& now)
{
    for (int i = 0; i < was.size() && i < now.size(); ++i) {
        if (was.at(i) == now.at(i))
            continue;
        std::replace(m_items.begin(), m_items.end(), was.at(i), now.at(i));
        for (Source& source : m_sources) {
            for (Run& run : source.runs)
                std::replace(run.items.begin(), run.items.end(), was.at(i), now.at(i));
        }
    }
}
