/*
 * Ties a tray icon to a window it does not own: the window is held through a guarded pointer, so
 * showing and closing do nothing once it is gone. A double click and the menu's first entry end in
 * the same SlotDisplay. setMainWindow and buildMenu have to be called from outside, as the
 * constructor sets up only the icon and the click handler.
 */
#include "KaMapTrayIcon.h"

#include "KaCoreModule.h"

#include <QDesktopServices>
#include <QIcon>
#include <QMenu>
#include <QUrl>
#include <QWidget>

KaMapTrayIcon::KaMapTrayIcon(QObject* parent)
    : QSystemTrayIcon(parent)
{
    setIcon(QIcon(QStringLiteral(":/style/icon/KaMap.svg")));
    connect(this, &QSystemTrayIcon::activated, this, &KaMapTrayIcon::SlotActivated);
}

KaMapTrayIcon::~KaMapTrayIcon()
{
    // Members are destroyed before the QSystemTrayIcon base, which does not own its menu, so the
    // base lets go of it first.
    setContextMenu(nullptr);
}

void KaMapTrayIcon::setMainWindow(QWidget* window)
{
    m_window = window;
}

QWidget* KaMapTrayIcon::mainWindow() const
{
    return m_window.data();
}

void KaMapTrayIcon::buildMenu()
{
    if (!m_menu) {
        m_menu.reset(new QMenu);
        m_menu->addAction(tr("Display(&S)"), this, &KaMapTrayIcon::SlotDisplay);
        m_menu->addAction(tr("Website(&W)"), this, &KaMapTrayIcon::SlotOfficialWebSites);
        m_menu->addSeparator();
        QAction* exit = m_menu->addAction(tr("Exit(&X))"));
        connect(exit, &QAction::triggered, this, [this]() {
            if (m_window)
                m_window->close();
        });
    }
    setContextMenu(m_menu.get());
}

QMenu* KaMapTrayIcon::menu() const
{
    return m_menu.get();
}

void KaMapTrayIcon::SlotOfficialWebSites()
{
    QDesktopServices::openUrl(QUrl(KaCoreModule::GetKaMapWebUrl(), QUrl::TolerantMode));
}

void KaMapTrayIcon::SlotActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::DoubleClick)
        SlotDisplay();
}

void KaMapTrayIcon::SlotDisplay()
{
    if (!m_window)
        return;
    // Clears only the minimized bit, so a window that was maximized comes back maximized.
    if (m_window->isMinimized())
        m_window->setWindowState((m_window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    if (!m_window->isActiveWindow())
        m_window->activateWindow();
}
