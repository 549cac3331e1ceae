#include "KaItemAddCommand.h"

#include "KaMapTreeDataItem.h"
#include "KaTreeCommandIcon.h"

KaItemAddCommand::KaItemAddCommand(KaMapTreeDataItem* parent, int row, const QVector<KaMapTreeDataItem*>& items,
                                   QUndoCommand* parentCommand)
    : KaCommand(parentCommand), m_row(row), m_parent(parent), m_items(items), m_icon(KaTreeCommandIcon::icon())
{
    const int count = parent ? parent->childCount() : 0;
    if (m_row < 0 || m_row > count)
        m_row = count;
    if (m_items.isEmpty() || !m_items.first())
        return;
    switch (m_items.first()->type())
    {
    case E_KA_TREE_ITEM_POINT_LAYER:
    case E_KA_TREE_ITEM_LINE_LAYER:
    case E_KA_TREE_ITEM_POLYGON_LAYER:
    case E_KA_TREE_ITEM_MIXED_LAYER:
        setText(tr("created layer"));
        break;
    case E_KA_TREE_ITEM_LAYER_FOLDER:
        setText(tr("created layer folder"));
        break;
    case E_KA_TREE_ITEM_FEATURE_FOLDER:
        setText(tr("created feature folder"));
        break;
    case E_KA_TREE_ITEM_TEMP_LAYER:
        setText(tr("created temp layer"));
        break;
    default:
        setText(tr("created item"));
        break;
    }
}

KaItemAddCommand::~KaItemAddCommand()
{
    if (m_ownsItems)
        qDeleteAll(m_items);
}

void KaItemAddCommand::redo()
{
    if (!m_parent)
        return;
    if (m_undoneOnce)
        m_parent->undoTakeItem(m_row, m_items);
    else
        m_parent->insertItems(m_row, m_items);
    m_ownsItems = false;
}

void KaItemAddCommand::undo()
{
    if (!m_parent)
        return;
    m_items = m_parent->take(m_row, m_items.size());
    m_ownsItems = true;
    m_undoneOnce = true;
}

QIcon KaItemAddCommand::icon() const
{
    return m_icon;
}
