#pragma once

#include "KaRibbonGlobal.h"

#include <QMainWindow>

class SARibbonBar;

// The ribbon main window of the application: a main window whose menu area is
// taken by the ribbon when the ribbon is enabled. Later parts of the ribbon
// layer hang their bar, categories and panels on it. The application makes
// one as its top-level window and owns it.
class KARIBBON_EXPORT SARibbonMainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit SARibbonMainWindow(QWidget* parent = nullptr, bool useRibbon = true,
                                Qt::WindowFlags flags = Qt::WindowFlags());
    ~SARibbonMainWindow() override;

    bool isUseRibbon() const;
    // The window's ribbon (its menu widget); null without a ribbon.
    SARibbonBar* ribbonBar() const;

private:
    bool m_useRibbon = true;
    SARibbonBar* m_ribbonBar = nullptr;
};
