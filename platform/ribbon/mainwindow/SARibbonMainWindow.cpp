/*
 * Creates the ribbon bar once, at construction, and installs it as the menu widget; without a
 * ribbon, QMainWindow's usual menu area is left alone.
 */
#include "SARibbonMainWindow.h"

#include "SARibbonBar.h"

SARibbonMainWindow::SARibbonMainWindow(QWidget* parent, bool useRibbon, Qt::WindowFlags flags)
    : QMainWindow(parent, flags)
    , m_useRibbon(useRibbon)
{
    if (useRibbon) {
        m_ribbonBar = new SARibbonBar(this);
        setMenuWidget(m_ribbonBar);
    }
}

SARibbonMainWindow::~SARibbonMainWindow() = default;

bool SARibbonMainWindow::isUseRibbon() const
{
    return m_useRibbon;
}

SARibbonBar* SARibbonMainWindow::ribbonBar() const
{
    return m_ribbonBar;
}
