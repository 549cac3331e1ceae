/*
 * Keeps the Copy, Cut and Paste actions in step with what can be done and passes their triggers on
 * to the layer tree widget. The stored map selection enables Copy and Cut and is handed over when
 * either fires. Paste is judged by the widget itself, asked again whenever the clipboard or the
 * tree's current item changes.
 */
#include "KaMapClipboardManager.h"

#include "KaMapTreeDataItem.h"
#include "KaMapTreeWidget.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QPointer>

class KaMapClipboardManagerPrivate
{
public:
    QAction* pasteAction = nullptr;
    QAction* cutAction = nullptr;
    QAction* copyAction = nullptr;
    // Not owned; a widget destroyed before the manager is simply gone.
    QPointer<KaMapTreeWidget> widget;
    // A copy of the last selection reported; the layers are not owned.
    QMap<KaVectorLayer*, QList<qint64>> selection;
    QMetaObject::Connection currentItemConnection;
};

KaMapClipboardManager::KaMapClipboardManager(KaMapTreeWidget* widget, QObject* parent)
    : QObject(parent)
    , d(new KaMapClipboardManagerPrivate)
{
    // The actions have no parent, so the destructor deletes them.
    d->pasteAction = new QAction;
    d->cutAction = new QAction;
    d->copyAction = new QAction;
    d->pasteAction->setEnabled(false);
    d->cutAction->setEnabled(false);
    d->copyAction->setEnabled(false);
    d->widget = widget;

    if (QClipboard* clipboard = QApplication::clipboard())
        connect(clipboard, &QClipboard::dataChanged, this, &KaMapClipboardManager::updatePasteEnable);
    connect(d->pasteAction, &QAction::triggered, this, [this] {
        if (d->widget)
            d->widget->paste();
    });
    connect(d->copyAction, &QAction::triggered, this, [this] {
        if (d->widget)
            d->widget->copyOrCutFeatures(d->selection, false);
    });
    connect(d->cutAction, &QAction::triggered, this, [this] {
        if (d->widget)
            d->widget->copyOrCutFeatures(d->selection, true);
    });
}

KaMapClipboardManager::~KaMapClipboardManager()
{
    delete d->pasteAction;
    delete d->cutAction;
    delete d->copyAction;
}

// The constructor only stores its widget; following the current item starts here. The old
// connection is cut first, so a widget attached earlier no longer triggers updates. Null detaches.
void KaMapClipboardManager::attachLayerTreeWidget(KaMapTreeWidget* widget)
{
    if (d->currentItemConnection)
        disconnect(d->currentItemConnection);
    d->widget = widget;
    if (widget)
        d->currentItemConnection =
            connect(widget, &KaMapTreeWidget::sigCurrentItemChange, this,
                    &KaMapClipboardManager::slotLayerTreeCurrentItemChange, Qt::QueuedConnection);
}

QAction* KaMapClipboardManager::copyAction() const
{
    return d->copyAction;
}

QAction* KaMapClipboardManager::cutAction() const
{
    return d->cutAction;
}

QAction* KaMapClipboardManager::pasteAction() const
{
    return d->pasteAction;
}

void KaMapClipboardManager::setMapCurrentSelect(const QMap<KaVectorLayer*, QList<qint64>>& selection)
{
    d->selection = selection;
    d->copyAction->setEnabled(!selection.isEmpty());
    d->cutAction->setEnabled(!selection.isEmpty());
}

void KaMapClipboardManager::slotLayerTreeCurrentItemChange(KaMapTreeDataItem*)
{
    updatePasteEnable();
}

void KaMapClipboardManager::updatePasteEnable()
{
    // Without a widget, or once it is destroyed, Paste is disabled.
    d->pasteAction->setEnabled(d->widget && d->widget->pasteEnable());
}
