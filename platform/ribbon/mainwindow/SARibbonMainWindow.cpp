#include "SARibbonMainWindow.h"

SARibbonMainWindow::SARibbonMainWindow(QWidget* parent, bool useRibbon, Qt::WindowFlags flags)
    : QMainWindow(parent, flags), m_useRibbon(useRibbon)
{
}

SARibbonMainWindow::~SARibbonMainWindow() = default;

bool SARibbonMainWindow::isUseRibbon() const
{
    return m_useRibbon;
}
