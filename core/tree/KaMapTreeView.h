#pragma once

#include "KaCoreModuleGlobal.h"

#include <QEvent>
#include <QPersistentModelIndex>
#include <QTreeView>
#include <QVector>

#include <memory>

class QMimeData;
class KaMapTreeDataItem;
class KaMapTreeItemGuiProvider;
class KaMapTreeModel;
class KaMapTreeViewPrivate;

// View of a KaMapTreeModel with the layer tree's behaviour: drag and drop,
// copy, cut and paste through the clipboard, undoable deletion of the
// selection, context menus and click handling by GUI providers, and following
// newly inserted rows. Owns the first-part and last-part menu providers.
class KACOREMODULE_EXPORT KaMapTreeView : public QTreeView
{
    Q_OBJECT

public:
    explicit KaMapTreeView(QWidget* parent = nullptr);
    ~KaMapTreeView() override;

    void setModel(QAbstractItemModel* model) override;
    void setMapTreeModel(KaMapTreeModel* model);
    KaMapTreeModel* mapTreeModel() const;

    bool copy(const QList<QModelIndex>& indexes = QList<QModelIndex>());
    bool cut(const QList<QModelIndex>& indexes = QList<QModelIndex>());
    bool pasteEnable(const QList<QModelIndex>& indexes = QList<QModelIndex>()) const;
    bool paste(const QList<QModelIndex>& indexes = QList<QModelIndex>());

    void keyboardSearch(const QString& search) override;

    // Event type of a KaDragEvent that carries a drag or drop event for this
    // view. Registered for the purpose, so no other custom event is taken for
    // a wrapper.
    static QEvent::Type dragEventType();

signals:
    void sigInsertItems(const QModelIndex& parent, int first, int last);

public slots:
    void slotDeleteSelectItems();

protected:
    QVector<KaMapTreeItemGuiProvider*> menuFirstPartProvider() const;
    QVector<KaMapTreeItemGuiProvider*> menuLastPartProvider() const;
    void setMenuFirstPartProvider(QVector<KaMapTreeItemGuiProvider*>& providers);
    void setMenuLastPartProvider(QVector<KaMapTreeItemGuiProvider*>& providers);

    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void customEvent(QEvent* event) override;

    virtual bool isCustomPaste(const QMimeData* data);
    virtual bool customPaste(const QMimeData* data, Qt::DropAction action, int row, const QModelIndex& parent);

    // After a move, removes the placeholders the moved items left at the given
    // source rows; rows holding anything else stay.
    void removeMovedPlaceholders(const QList<QPersistentModelIndex>& sources);

private slots:
    void slotShowContextMenu(const QPoint& point);
    void slotItemClicked(const QModelIndex& index);
    void slotItemDoubleClicked(const QModelIndex& index);
    void slotInsertItems(const QModelIndex& parent, int first, int last);

private:
    bool putOnClipboard(const QList<QModelIndex>& indexes, bool isCut);
    void showTargetInsideSourceMessage();

    std::unique_ptr<KaMapTreeViewPrivate> d;
};
