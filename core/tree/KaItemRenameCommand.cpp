#include "KaItemRenameCommand.h"

#include "KaFileReplacements.h"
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
    m_parent = KaTreeItemRef(item->parent());
    m_row = item->row();
    m_id = item->id();
    m_index = item->index();
}

KaMapTreeDataItem* KaItemRenameCommand::target(QString& where, QString& reason) const
{
    KaMapTreeDataItem* parent = m_parent.itemForStep(where, reason);
    if (!parent)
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
    KaMapTreeDataItem* atRow = parent->child(m_row);
    if (atRow && atRow->id() == m_id)
        return atRow;
    KaMapTreeDataItem* item = m_id != -1 ? parent->childViaId(m_id) : nullptr;
    if (item)
        return item;
    // Reading the rows may have found that another program replaced the
    // file since the step was made: the item went with the file before.
    KaTreeItemRef::whyGone(parent, parent->name(), where, reason);
    return nullptr;
}

void KaItemRenameCommand::redoStep()
{
    // Called again to put the stack back after a refused undo.
    if (m_applied)
        return;
    const bool first = !m_pushed;
    m_pushed = true;
    if (m_parent.isNull())
        return;
    QString where;
    QString reason;
    KaMapTreeDataItem* item = target(where, reason);
    if (!item) {
        if (first)
            setObsolete(true);
        else
            KaTreeItemRef::refuse(*this, false, where, reason);
        return;
    }
    // Judged by the file's answer: the item may show the name already (read
    // anew from a file that holds it) while its file refused the write (it
    // tells why).
    if (item->writeName(m_newName))
        m_applied = true;
    else if (first)
        setObsolete(true);
    else
        refused(item, false);
}

void KaItemRenameCommand::undoStep()
{
    // Called again to put the stack back after a refused redo.
    if (!m_applied)
        return;
    QString where;
    QString reason;
    KaMapTreeDataItem* item = target(where, reason);
    if (!item) {
        KaTreeItemRef::refuse(*this, true, where, reason);
        return;
    }
    if (item->writeName(m_oldName))
        m_applied = false;
    else
        refused(item, true);
}

void KaItemRenameCommand::refused(const KaMapTreeDataItem* item, bool undoing)
{
    // Its rows read anew from a file another program put in place since the
    // step was made: the step leaves History with the replacement's line.
    const quint64 madeAt = KaFileReplacements::runningStepMadeAt();
    for (; item; item = item->parent()) {
        const QString where = item->idsReplacedSince(madeAt);
        if (!where.isEmpty()) {
            dropForReplacedFile(where);
            return;
        }
    }
    if (undoing)
        undoRefused();
    else
        redoRefused();
}

QIcon KaItemRenameCommand::icon() const
{
    return m_icon;
}
