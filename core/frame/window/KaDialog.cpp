#include "KaDialog.h"

#include "KaTitleBar.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <QVariant>

struct KaDialogPrivate
{
    QVBoxLayout* layout = nullptr;
    KaTitleBar* titleBar = nullptr;
    QWidget* centralWidget = nullptr;
};

KaDialog::KaDialog(QWidget* parent)
    : KaFramelessDialog(parent)
    , d(new KaDialogPrivate)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("KaDialogClass"));
    resize(600, 400);
    d->layout = new QVBoxLayout(this);
    d->layout->setObjectName(QStringLiteral("verticalLayout"));
    d->layout->setSpacing(0);
    d->layout->setContentsMargins(0, 0, 0, 0);
    d->titleBar = new KaTitleBar(this);
    d->titleBar->setObjectName(QStringLiteral("widgetTitle"));
    d->layout->addWidget(d->titleBar);
    d->centralWidget = new QWidget(this);
    d->centralWidget->setObjectName(QStringLiteral("widget"));
    d->layout->addWidget(d->centralWidget, 1);
    setWindowTitle(QCoreApplication::translate("KaDialogClass", "KaDialog"));

    setTitleBar(d->titleBar);
    addIgnoreWidget(d->titleBar->iconLabel());
    addIgnoreWidget(d->titleBar->titleLabel());
    d->titleBar->setMinEnable(false);
    d->titleBar->setMaxEnable(false);

    d->titleBar->setWindowTitle(windowTitle());
    connect(this, &QWidget::windowTitleChanged, d->titleBar, &QWidget::setWindowTitle);
    connect(this, &QWidget::windowIconChanged, d->titleBar, &QWidget::setWindowIcon);
    connect(d->titleBar, &KaTitleBar::SigClose, this, &QDialog::reject);
    connect(d->titleBar, &KaTitleBar::SigMaxWindow, this, [this]() {
        if (isMaximized())
            showNormal();
        else
            showMaximized();
    }, Qt::DirectConnection);
    connect(this, &KaDialog::SigResizeEventDelayHandling, this,
            &KaDialog::SlotResizeEventDelayHandling, Qt::QueuedConnection);
}

KaDialog::~KaDialog()
{
    delete d;
}

void KaDialog::setCentralWidget(QWidget* widget)
{
    if (d->centralWidget) {
        d->layout->removeWidget(d->centralWidget);
        d->centralWidget->deleteLater();
        d->centralWidget = nullptr;
    }
    if (widget) {
        d->layout->addWidget(widget);
        d->layout->setStretch(1, 1);
        d->centralWidget = widget;
    }
}

QWidget* KaDialog::centralWidget() const
{
    return d->centralWidget;
}

KaTitleBar* KaDialog::titleBar() const
{
    return d->titleBar;
}

void KaDialog::resizeEvent(QResizeEvent* event)
{
    emit SigResizeEventDelayHandling();
    KaFramelessDialog::resizeEvent(event);
}

void KaDialog::SlotResizeEventDelayHandling()
{
    QPushButton* button = d->titleBar->maxPushButton();
    button->setProperty("full", isMaximized());
    button->style()->unpolish(button);
    button->style()->polish(button);
}
