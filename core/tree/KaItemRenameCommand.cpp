#include "KaItemRenameCommand.h"

#include "KaMapTreeDataItem.h"
#include "KaMapTreeModel.h"
#include "KaTreeCommandIcon.h"

KaItemRenameCommand::KaItemRenameCommand(KaMapTreeDataItem* item, const QString& newName, const QString& oldName,
                                         QUndoCommand* parentCommand)
    : KaCommand(parentCommand)
    , m_newName(newName)
    , m_oldName(oldName)
    , m_icon(KaTreeCommandIcon::icon())
{
    setText(tr("renamed"));
    if (!item)
        return;
    m_parent = item->parent();
    m_row = item->row();
    m_id = item->id();
    m_index = item->index();
}

KaMapTreeDataItem* KaItemRenameCommand::target() const
{
    if (!m_parent)
        return nullptr;
    // The persistent index follows row shifts while the row stays in the
    // tree, and the row to another parent when the model moves it there.
    if (m_index.isValid()) {
        auto* model = qobject_cast<const KaMapTreeModel*>(m_index.model());
        KaMapTreeDataItem* item = model ? model->itemFromIndex(m_index) : nullptr;
        if (item && item->id() == m_id)
            return item;
    }
    // A row removed and restored by other commands loses its persistent index:
    // accept the recorded row only when it still holds an item with our id.
    KaMapTreeDataItem* atRow = m_parent->child(m_row);
    if (atRow && atRow->id() == m_id)
        return atRow;
    return m_id != -1 ? m_parent->childViaId(m_id) : nullptr;
}

void KaItemRenameCommand::redoStep()
{
    // Called again to put the stack back after a refused undo.
    if (m_applied)
        return;
    const bool first = !m_pushed;
    m_pushed = true;
    KaMapTreeDataItem* item = target();
    if (!item)
        return;
    item->setName(m_newName);
    // The item keeps its name when its file refused the new one (it tells why).
    if (item->name() == m_newName)
        m_applied = true;
    else if (first)
        setObsolete(true);
    else
        redoRefused();
}

void KaItemRenameCommand::undoStep()
{
    // Called again to put the stack back after a refused redo.
    if (!m_applied)
        return;
    KaMapTreeDataItem* item = target();
    if (!item)
        return;
    item->setName(m_oldName);
    if (item->name() == m_oldName)
        m_applied = false;
    else
        undoRefused();
}

QIcon KaItemRenameCommand::icon() const
{
    return m_icon;
}
