#pragma once

#include "DockWidget.h"
#include "KaCoreModuleGlobal.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

class QAction;
class QSettings;
class QWidget;
class KaDockManagerPrivate;

namespace kadock
{
class DockManager;
}

// Lets ordinary widgets be docked, tabbed and restored by identity: wraps one
// dock manager, creates a dock widget around each hosted widget, names it and
// accepts the hosted widget in every later call. The dock manager belongs to
// the host widget; the private part to this wrapper.
class KACOREMODULE_EXPORT KaDockManager
{
public:
    enum DockAreaModel
    {
        CentralAreaModel = 0, // a centre for the central widget; nothing else docks there
        FreeAreaModel = 1     // no central widget; widgets may dock anywhere
    };

    enum DockWidgetArea
    {
        NoDockWidgetArea = 0,
        LeftDockWidgetArea = 1,
        RightDockWidgetArea = 2,
        TopDockWidgetArea = 4,
        BottomDockWidgetArea = 8,
        CenterDockWidgetArea = 16,
        OuterDockAreas = 15,
        AllDockAreas = 31
    };

    KaDockManager(DockAreaModel model, QWidget* host);
    virtual ~KaDockManager();

    QAction* addDockWidget(DockWidgetArea area, QWidget* widget, const QString& name = QString(), bool docked = true);
    void removeDockWidget(QWidget* widget);
    void setCentralWidget(QWidget* widget);
    QWidget* centralWidget() const;
    bool setModel(DockAreaModel model);
    DockAreaModel model() const;
    void setFeature(QWidget* widget, kadock::DockWidget::DockWidgetFeature feature, bool on);
    bool setDockWidgetProperty(QWidget* widget, const char* name, const QVariant& value);
    void setDockWidgetFocused(QWidget* widget);
    QAction* toggleViewAction(QWidget* widget) const;
    QList<QAction*> AllToggleViewAction() const;
    QString widgetUuid(QWidget* widget) const;

    QByteArray saveDockState(int version = 0) const;
    bool restoreDockState(const QByteArray& state, int version = 0);
    void saveStateSettings(QSettings& settings, int version = 0) const;
    bool restoreStateSettings(const QSettings& settings, int version = 0);

    void addPerspective(const QString& name);
    void openPerspective(const QString& name);
    void removePerspective(const QString& name);
    void removePerspectives(const QStringList& names);
    QStringList perspectiveNames() const;
    void savePerspectives(QSettings& settings) const;
    void loadPerspectives(QSettings& settings);
    // Through the settings file of KaConfigIni; false when no path is set.
    bool savePerspectives() const;
    bool loadPerspectives();

    void setADSStyleSheet(const QString& styleSheet);
    kadock::DockManager* dockManager() const;
    // The dock widget that hosts a widget added here, or null.
    kadock::DockWidget* dockWidgetOf(QWidget* widget) const;

protected:
    KaDockManager(KaDockManagerPrivate* d, DockAreaModel model);
    std::unique_ptr<KaDockManagerPrivate> d_ptr;

private:
    Q_DISABLE_COPY(KaDockManager)
};
