#include "KaCutItemCommand.h"

#include "KaMapTreeDataItem.h"
#include "KaTreeCommandIcon.h"

#include <algorithm>

KaCutItemCommand::KaCutItemCommand(KaMapTreeDataItem* target, int row, const QVector<KaMapTreeDataItem*>& items,
                                   QUndoCommand* parentCommand)
    : KaCommand(parentCommand), m_row(row), m_target(target), m_items(items), m_icon(KaTreeCommandIcon::icon())
{
    setText(tr("cut"));
    const int count = target ? target->childCount() : 0;
    if (m_row < 0 || m_row > count)
        m_row = count;

    for (KaMapTreeDataItem* item : m_items)
    {
        KaMapTreeDataItem* parent = item ? item->parent() : nullptr;
        if (!parent)
            continue;
        const int itemRow = parent->childRow(item);
        auto source = std::find_if(m_sources.begin(), m_sources.end(),
                                   [parent](const Source& s) { return s.parent == parent; });
        if (source == m_sources.end())
        {
            m_sources.append(Source{parent, {}});
            source = m_sources.end() - 1;
        }
        auto run = std::find_if(source->runs.begin(), source->runs.end(), [itemRow](const Run& r) {
            return itemRow == r.first + r.items.size();
        });
        if (run != source->runs.end())
            run->items.append(item);
        else
            source->runs.append(Run{itemRow, {item}});
    }
    for (Source& source : m_sources)
    {
        std::sort(source.runs.begin(), source.runs.end(),
                  [](const Run& a, const Run& b) { return a.first < b.first; });
    }
}

KaCutItemCommand::~KaCutItemCommand() = default;

void KaCutItemCommand::redo()
{
    if (!m_undone || !m_target)
        return;
    for (const Source& source : m_sources)
    {
        for (auto run = source.runs.rbegin(); run != source.runs.rend(); ++run)
            source.parent->take(run->first, run->items.size());
    }
    m_target->undoTakeItem(m_row, m_items);
}

void KaCutItemCommand::undo()
{
    if (!m_target)
        return;
    m_target->take(m_row, m_items.size());
    for (const Source& source : m_sources)
    {
        for (const Run& run : source.runs)
            source.parent->undoTakeItem(run.first, run.items);
    }
    m_undone = true;
}

QIcon KaCutItemCommand::icon() const
{
    return m_icon;
}
