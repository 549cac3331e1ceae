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
class QVBoxLayout;
class QWidget;

// The basemap switcher's buttons and the view state it edits. Owned by its
// KaMapSwitchWidget; GUI thread only.
class KaMapSwitchWidgetPrivate : public QObject
{
    Q_OBJECT
public:
    explicit KaMapSwitchWidgetPrivate(KaMapSwitchWidget* switcher);
    ~KaMapSwitchWidgetPrivate() override;

    void pickStartingStatus();
    // The switcher's column, top to bottom: title bar, basemap grid,
    // separator and map types, labels check.
    void buildLayout();
    void addHeader(QVBoxLayout* layout);
    void addMapGrid(QVBoxLayout* layout);
    void addMapTypes(QVBoxLayout* layout);
    void addLabelCheck(QVBoxLayout* layout);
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
