#pragma once

#include "KaDockManager.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <array>

class QMenu;

namespace kadock
{
class DockAreaWidget;
}

// The state shared by the docking wrappers.
class KaDockManagerPrivate
{
public:
    explicit KaDockManagerPrivate(QWidget* host);
    virtual ~KaDockManagerPrivate();

    enum Slot
    {
        CentreSlot = 0,
        LeftSlot,
        RightSlot,
        TopSlot,
        BottomSlot,
        SlotCount
    };

    int model = -1;
    QPointer<kadock::DockManager> dockManager;
    QMap<QWidget*, QString> widgetMap;
    std::array<QPointer<kadock::DockAreaWidget>, SlotCount> areas;
    // Context of every connection into this private part, so none outlives it.
    QObject guard;
    QPointer<QMenu> centralSubMenu;
};
