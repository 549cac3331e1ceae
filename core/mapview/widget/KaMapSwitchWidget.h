#pragma once

#include "KaCoreModuleGlobal.h"
#include "KaMapInfo.h"
#include "KaMapViewStatus.h"

#include <QFrame>
#include <memory>

class KaMapSwitchWidgetPrivate;

// The popup panel in which the user picks the basemap of one map view: one
// button per basemap (built-in, then the user's sources), the three type
// buttons, the labels switch and the map-source management dialog. It keeps
// the view's basemap state and writes every change of it into the catalogue.
// A new switcher starts from the state named by "MapWidget"/"DefaultStatusId";
// when a live switcher already holds that state, it gets a stored copy of its
// own, so two views never share one state id. GUI thread only.
class KACOREMODULE_EXPORT KaMapSwitchWidget : public QFrame
{
    Q_OBJECT
public:
    explicit KaMapSwitchWidget(QWidget* parent);
    // Adopts a valid status in place of the one it started from; a state the
    // switcher had made for itself is removed, the shared default never.
    KaMapSwitchWidget(KaMapViewStatus status, QWidget* parent);
    ~KaMapSwitchWidget() override;

    // The basemap whose button is checked (user sources included).
    KaMapInfo currentMap() const;
    // Checked ids of the map and type groups, -1 when none is checked.
    int currentMapIndex() const;
    int currentMapType() const;
    KaMapViewStatus status() const;

signals:
    void sigMapChanged(int nIndex = -1, int nType = -1);
    void sigLabelChanged(bool bEnable);

public slots:
    // -1 keeps the current map or type; a map or type that is not offered
    // falls back to a usable one (with a message), or changes nothing when
    // there is none.
    void setCurrentMap(int nIndex = -1, int nType = -1);
    void setLabelVisible(bool bVisible);

private:
    friend class KaMapSwitchWidgetPrivate;
    std::unique_ptr<KaMapSwitchWidgetPrivate> d;
};
