/*
 * Forwards full-screen requests and, through sender(), the destroyed title bar to the shared
 * frameless base.
 */
#include "KaFramelessDialog.h"

KaFramelessDialog::KaFramelessDialog(QWidget* parent)
    : KaFramelessBase<QDialog>(parent)
{
}

KaFramelessDialog::~KaFramelessDialog() = default;

void KaFramelessDialog::showFullScreen()
{
    KaFramelessBase<QDialog>::showFullScreen();
}

void KaFramelessDialog::onTitleBarDestroyed()
{
    forgetTitleBar(sender());
}
