#include "KaWidget.h"

#include "KaTitleBar.h"

#include <QCoreApplication>
#include <QLabel>
#include <QVBoxLayout>

struct KaWidgetPrivate
{
    QVBoxLayout* layout = nullptr;
    KaTitleBar* titleBar = nullptr;
    QWidget* centralWidget = nullptr;
};

KaWidget::KaWidget(QWidget* parent)
    : KaFramelessWidget(parent)
    , d(new KaWidgetPrivate)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("KaWidgetClass"));
    resize(600, 400);
    d->layout = new QVBoxLayout(this);
    d->layout->setObjectName(QStringLiteral("verticalLayout"));
    d->layout->setSpacing(6);
    d->layout->setContentsMargins(11, 11, 11, 11);
    d->titleBar = new KaTitleBar(this);
    d->titleBar->setObjectName(QStringLiteral("widget_Title"));
    d->layout->addWidget(d->titleBar);
    d->centralWidget = new QWidget(this);
    d->centralWidget->setObjectName(QStringLiteral("widget"));
    d->layout->addWidget(d->centralWidget, 1);
    setWindowTitle(QCoreApplication::translate("KaWidgetClass", "KaWidget"));

    setTitleBar(d->titleBar);
    addIgnoreWidget(d->titleBar->iconLabel());
    addIgnoreWidget(d->titleBar->titleLabel());
    d->titleBar->setWindowTitle(windowTitle());
    connect(this, &QWidget::windowTitleChanged, d->titleBar, &QWidget::setWindowTitle);
    connect(this, &QWidget::windowIconChanged, d->titleBar, &QWidget::setWindowIcon);
}

KaWidget::~KaWidget()
{
    delete d;
}

void KaWidget::setCentralWidget(QWidget* widget)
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

QWidget* KaWidget::centralWidget() const
{
    return d->centralWidget;
}

KaTitleBar* KaWidget::titleBar() const
{
    return d->titleBar;
}
