#pragma once

#include "KaMapViewStatus.h"

#include <QMap>
#include <QObject>

class KaMapInfo;
class KaMapSwitchWidget;
class KaScrollArea;
class KaToolButton;
class QButtonGroup;
class QCheckBox;
class QGridLayout;
class QToolButton;
class QWidget;

class KaMapSwitchWidgetPrivate : public QObject
{
    Q_OBJECT
public:
    explicit KaMapSwitchWidgetPrivate(KaMapSwitchWidget* switcher);
    ~KaMapSwitchWidgetPrivate() override;

    void pickStartingStatus();
    void buildLayout();
    void rebuildUserMaps();
    void updateTypeIcons(bool satellite, bool map, bool terrain);
    // Adds one basemap button at the next place of the grid; false when the
    // grid is full.
    bool addMapButton(const KaMapInfo& info, bool user);
    void holdStatus(int id);
    void releaseStatus();

    KaMapSwitchWidget* switcher;
    KaMapViewStatus status;
    // The state was made for this switcher (not the shared default).
    bool ownStatus = false;
    int heldStatusId = -1;
    QButtonGroup* typeGroup = nullptr;
    QButtonGroup* mapGroup = nullptr;
    QGridLayout* mapGrid = nullptr;
    QWidget* gridWidget = nullptr;
    KaScrollArea* scrollArea = nullptr;
    KaToolButton* satelliteButton = nullptr;
    KaToolButton* mapButton = nullptr;
    KaToolButton* terrainButton = nullptr;
    QCheckBox* labelCheck = nullptr;
    QToolButton* managerButton = nullptr;
    QMap<int, QWidget*> userMapButtons;
    // Grid places used by the built-in maps.
    int builtInCount = 0;

public slots:
    void slotCreateMap();
    void slotLayersManagerWidget();
};
