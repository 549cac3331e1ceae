#pragma once

#include "KalmoraApplicationGlobal.h"

#include <QPointer>
#include <QSystemTrayIcon>

#include <memory>

class QMenu;
class QWidget;

// The window's entry in the system tray, with a menu to bring the window
// back, open the product's web map and close the program. The menu works
// whether or not a tray is there to show it.
class KALMORAAPPLICATION_EXPORT KaMapTrayIcon : public QSystemTrayIcon
{
    Q_OBJECT

public:
    explicit KaMapTrayIcon(QObject* parent = nullptr);
    ~KaMapTrayIcon() override;

    void setMainWindow(QWidget* window);
    QWidget* mainWindow() const;
    // Builds the menu once and makes it the context menu.
    void buildMenu();
    QMenu* menu() const;

public slots:
    void SlotOfficialWebSites();
    void SlotActivated(QSystemTrayIcon::ActivationReason reason);
    void SlotDisplay();

private:
    QPointer<QWidget> m_window;
    std::unique_ptr<QMenu> m_menu;
};
