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
    if (item) {
        m_parent = item->parent();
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

KaItemDelCommand::~KaItemDelCommand()
{
    if (!m_undone) {
        for (const QVector<KaMapTreeDataItem*>& run : m_taken)
            qDeleteAll(run);
    }
}

void KaItemDelCommand::redo()
{
    if (!m_parent || !m_undone)
        return;
    const bool first = !m_pushed;
    m_pushed = true;
    const QVector<QVector<KaMapTreeDataItem*>> taken = m_parent->takeRuns(m_runs);
    int asked = 0;
    int took = 0;
    for (const auto& run : m_runs)
        asked += run.second;
    for (const QVector<KaMapTreeDataItem*>& run : taken)
        took += run.size();
    if (took == 0 && asked > 0) {
        // The rows stand (their item told why): a first deletion is no
        // step at all, a later one stays undone.
        if (first)
            setObsolete(true);
        else
            redoRefused();
        return;
    }
    m_taken = taken;
    m_undone = false;
    KaMapViewRefreshHook::refreshMapViews();
}

void KaItemDelCommand::undo()
{
    if (!m_parent || m_undone)
        return;
    bool any = false;
    for (const QVector<KaMapTreeDataItem*>& run : m_taken)
        any = any || !run.isEmpty();
    if (any && !m_parent->undoTakeRuns(m_runs, m_taken)) {
        undoRefused();
        return;
    }
    m_undone = true;
    KaMapViewRefreshHook::refreshMapViews();
}

QIcon KaItemDelCommand::icon() const
{
    return m_icon;
}
