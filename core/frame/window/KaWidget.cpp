/*
 * Wraps a frameless window around the shared titled form and passes the accessors on to it.
 */
#include "KaWidget.h"

#include "KaTitleBar.h"
#include "KaTitledWindowForm.h"

#include <QCoreApplication>
#include <QLabel>

struct KaWidgetPrivate : KaTitledWindowForm
{
    using KaTitledWindowForm::KaTitledWindowForm;
};

KaWidget::KaWidget(QWidget* parent)
    : KaFramelessWidget(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("KaWidgetClass"));
    d.reset(new KaWidgetPrivate(this, 6, 11, QStringLiteral("widget_Title"),
                                QCoreApplication::translate("KaWidgetClass", "KaWidget")));

    // The form must exist by now, since it creates the title bar and labels registered here.
    setTitleBar(d->titleBar());
    addIgnoreWidget(d->titleBar()->iconLabel());
    addIgnoreWidget(d->titleBar()->titleLabel());
}

// KaWidgetPrivate is complete here, as the smart pointer needs to delete it.
KaWidget::~KaWidget() = default;

void KaWidget::setCentralWidget(QWidget* widget)
{
    d->setCentralWidget(widget);
}

QWidget* KaWidget::centralWidget() const
{
    return d->centralWidget();
}

KaTitleBar* KaWidget::titleBar() const
{
    return d->titleBar();
}
