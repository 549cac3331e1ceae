#include "KaUndoModel.h"

#include "KaCommand.h"

#include <QBrush>
#include <QItemSelectionModel>
#include <QUndoStack>

namespace
{
const QSize kIconSize(16, 16);
}

KaUndoModel::KaUndoModel(QObject* parent)
    : QAbstractItemModel(parent)
    , m_selectionModel(new QItemSelectionModel(this, this))
    , m_emptyLabel(tr("<empty>"))
{
    m_cleanIcon = KaCommand::commandIcon(QStringLiteral(":/Resource/Command/empty.svg"), QIcon::Off);
    connect(m_selectionModel, &QItemSelectionModel::currentChanged, this, &KaUndoModel::setStackCurrentIndex);
    connect(m_selectionModel, &QItemSelectionModel::selectionChanged, this, &KaUndoModel::keepStackRowSelected);
}

QUndoStack* KaUndoModel::stack() const
{
    return m_stack;
}

QItemSelectionModel* KaUndoModel::selectionModel() const
{
    return m_selectionModel;
}

QModelIndex KaUndoModel::selectedIndex() const
{
    return m_stack ? createIndex(m_stack->index(), 0) : QModelIndex();
}

QString KaUndoModel::emptyLabel() const
{
    return m_emptyLabel;
}

void KaUndoModel::setEmptyLabel(const QString& label)
{
    m_emptyLabel = label;
    stackChanged();
}

QIcon KaUndoModel::cleanIcon() const
{
    return m_cleanIcon;
}

void KaUndoModel::setCleanIcon(const QIcon& icon)
{
    m_cleanIcon = icon;
    stackChanged();
}

QModelIndex KaUndoModel::index(int row, int column, const QModelIndex& parent) const
{
    if (!m_stack || parent.isValid() || column != 0 || row < 0 || row > m_stack->count())
        return QModelIndex();
    return createIndex(row, column);
}

QModelIndex KaUndoModel::parent(const QModelIndex&) const
{
    return QModelIndex();
}

int KaUndoModel::rowCount(const QModelIndex& parent) const
{
    if (!m_stack || parent.isValid())
        return 0;
    return m_stack->count() + 1;
}

int KaUndoModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant KaUndoModel::data(const QModelIndex& index, int role) const
{
    if (!m_stack || index.column() != 0 || index.row() < 0 || index.row() > m_stack->count())
        return QVariant();
    const int row = index.row();
    const bool undone = row > m_stack->index();
    if (role == Qt::DisplayRole)
        return row == 0 ? m_emptyLabel : m_stack->text(row - 1);
    if (role == Qt::DecorationRole) {
        if (row == m_stack->cleanIndex() && !m_cleanIcon.isNull())
            return m_cleanIcon;
        if (row == 0)
            return QVariant();
        auto* command = dynamic_cast<const KaCommand*>(m_stack->command(row - 1));
        if (!command)
            return QVariant();
        // Done and undone rows show the icon at one size: a row that grew or
        // shrank as the stack moved would put another row under a click.
        return command->icon().pixmap(kIconSize, undone ? QIcon::Disabled : QIcon::Normal, QIcon::Off);
    }
    if (role == Qt::ForegroundRole && row > 0 && undone)
        return QBrush(Qt::gray);
    return QVariant();
}

void KaUndoModel::setStack(QUndoStack* stack)
{
    if (stack == m_stack)
        return;
    if (m_stack) {
        disconnect(m_stack, &QUndoStack::cleanChanged, this, &KaUndoModel::stackChanged);
        disconnect(m_stack, &QUndoStack::indexChanged, this, &KaUndoModel::stackChanged);
        disconnect(m_stack, &QObject::destroyed, this, &KaUndoModel::stackDestroyed);
    }
    m_stack = stack;
    if (m_stack) {
        connect(m_stack, &QUndoStack::cleanChanged, this, &KaUndoModel::stackChanged);
        connect(m_stack, &QUndoStack::indexChanged, this, &KaUndoModel::stackChanged);
        connect(m_stack, &QObject::destroyed, this, &KaUndoModel::stackDestroyed);
    }
    stackChanged();
}

void KaUndoModel::stackChanged()
{
    beginResetModel();
    endResetModel();
    m_selectionModel->setCurrentIndex(selectedIndex(), QItemSelectionModel::ClearAndSelect);
}

void KaUndoModel::keepStackRowSelected()
{
    // A view selects the row under the pointer after its press moved the
    // stack, where another row may lie by then. A current row apart from the
    // stack's is a move on its way: the stack follows it, then the selection.
    const QModelIndex stackRow = selectedIndex();
    if (!m_stack || m_reselecting || m_selectionModel->currentIndex() != stackRow)
        return;
    const QModelIndexList selected = m_selectionModel->selectedIndexes();
    if (selected.size() == 1 && selected.first() == stackRow)
        return;
    m_reselecting = true;
    m_selectionModel->select(stackRow, QItemSelectionModel::ClearAndSelect);
    m_reselecting = false;
}

void KaUndoModel::stackDestroyed(QObject* object)
{
    if (object != m_stack)
        return;
    m_stack = nullptr;
    stackChanged();
}

void KaUndoModel::setStackCurrentIndex(const QModelIndex& index)
{
    if (!m_stack || index == selectedIndex() || index.column() != 0)
        return;
    // One step at a time: a step the file refuses stays, and the steps
    // before it are not undone (or redone) past it. A step that leaves
    // History on the way (its file replaced) is passed: the row clicked is
    // then one lower when it lay above.
    int target = index.row();
    bool left = false;
    while (m_stack && m_stack->index() != target) {
        const int before = m_stack->index();
        const int count = m_stack->count();
        if (before > target)
            m_stack->undo();
        else
            m_stack->redo();
        if (m_stack->count() < count) {
            left = true;
            if (before < target)
                --target;
            continue;
        }
        if (m_stack->index() == before)
            break;
    }
    // A redo that left History moved no index: the rows are read anew.
    if (left && m_stack)
        stackChanged();
    // A refused step leaves the stack short of the row asked for.
    if (m_selectionModel->currentIndex() != selectedIndex())
        m_selectionModel->setCurrentIndex(selectedIndex(), QItemSelectionModel::ClearAndSelect);
}
