/*
 * Puts a title bar and a central widget, both built by KaTitledWindowForm, into a frameless dialog
 * and wires up the bar's signals. Closing rejects the dialog, and the maximise signal toggles the
 * window state. Each resize queues a slot that restyles the maximise button for the state the
 * window has by then.
 */
#include "KaDialog.h"

#include "KaTitleBar.h"
#include "KaTitledWindowForm.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVariant>

struct KaDialogPrivate : KaTitledWindowForm
{
    using KaTitledWindowForm::KaTitledWindowForm;
};

KaDialog::KaDialog(QWidget* parent)
    : KaFramelessDialog(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("KaDialogClass"));
    d.reset(new KaDialogPrivate(this, 0, 0, QStringLiteral("widgetTitle"),
                                QCoreApplication::translate("KaDialogClass", "KaDialog")));

    setTitleBar(d->titleBar());
    addIgnoreWidget(d->titleBar()->iconLabel());
    addIgnoreWidget(d->titleBar()->titleLabel());
    d->titleBar()->setMinEnable(false);
    d->titleBar()->setMaxEnable(false);

    connect(d->titleBar(), &KaTitleBar::SigClose, this, &QDialog::reject);
    connect(
        d->titleBar(), &KaTitleBar::SigMaxWindow, this,
        [this]() {
            if (isMaximized())
                showNormal();
            else
                showMaximized();
        },
        Qt::DirectConnection);
    // Queued so that the slot runs after the resize event has been handled, although the signal is
    // emitted before it.
    connect(this, &KaDialog::SigResizeEventDelayHandling, this, &KaDialog::SlotResizeEventDelayHandling,
            Qt::QueuedConnection);
}

KaDialog::~KaDialog() = default;

void KaDialog::setCentralWidget(QWidget* widget)
{
    d->setCentralWidget(widget);
}

QWidget* KaDialog::centralWidget() const
{
    return d->centralWidget();
}

KaTitleBar* KaDialog::titleBar() const
{
    return d->titleBar();
}

void KaDialog::resizeEvent(QResizeEvent* event)
{
    emit SigResizeEventDelayHandling();
    KaFramelessDialog::resizeEvent(event);
}

void KaDialog::SlotResizeEventDelayHandling()
{
    QPushButton* button = d->titleBar()->maxPushButton();
    button->setProperty("full", isMaximized());
    // A style sheet does not re-evaluate its property selectors when a dynamic property changes;
    // polishing anew makes the "full" rules take effect.
    button->style()->unpolish(button);
    button->style()->polish(button);
}
