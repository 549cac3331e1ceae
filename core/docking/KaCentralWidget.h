#pragma once

#include "KaDockManager.h"

#include <QWidget>

// The area of the main window that holds the map views as dock widgets; any
// area, the centre included, takes them. Forwards dock events with the hosted
// widgets themselves.
class KACOREMODULE_EXPORT KaCentralWidget : public QWidget, public KaDockManager
{
    Q_OBJECT
public:
    explicit KaCentralWidget(QWidget* parent = nullptr);
    ~KaCentralWidget() override;

    QAction* addMapDockWidget(DockWidgetArea area, QWidget* widget, const QString& name = QString(),
                              bool docked = true);

signals:
    void sigFocusedDockWidgetChanged(QWidget* old, QWidget* now);
    void sigDockWidgetViewToggled(QWidget* pWidget, bool Open);
    void sigDockWidgetCloseRequested(QWidget* pWidget);
};
