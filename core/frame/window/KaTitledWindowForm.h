#pragma once

#include <QString>

class KaTitleBar;
class QVBoxLayout;
class QWidget;

// The form KaDialog and KaWidget put into their frameless windows: the
// system's title bar over a central widget, with the window's title and icon
// shown in the title bar. The two differ only in spacing, margins and names.
// Held by the window's private record; the widgets are Qt children of the
// window.
class KaTitledWindowForm
{
public:
    KaTitledWindowForm(QWidget* window, int spacing, int margin, const QString& titleBarName,
                       const QString& windowTitle);

    // Replaces the central widget; the previous one is deleted later. A null
    // widget leaves the window without one.
    void setCentralWidget(QWidget* widget);
    QWidget* centralWidget() const;
    KaTitleBar* titleBar() const;

private:
    QVBoxLayout* m_layout = nullptr;
    KaTitleBar* m_titleBar = nullptr;
    QWidget* m_centralWidget = nullptr;
};
