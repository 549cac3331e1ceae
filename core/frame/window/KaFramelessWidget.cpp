/*
 * Forwards full-screen requests and, through sender(), the destroyed title bar to the shared
 * frameless base.
 */
#include "KaFramelessWidget.h"

KaFramelessWidget::KaFramelessWidget(QWidget* parent)
    : KaFramelessBase<QWidget>(parent)
{
}

KaFramelessWidget::~KaFramelessWidget() = default;

void KaFramelessWidget::showFullScreen()
{
    KaFramelessBase<QWidget>::showFullScreen();
}

void KaFramelessWidget::onTitleBarDestroyed()
{
    forgetTitleBar(sender());
}
