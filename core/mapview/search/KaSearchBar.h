#pragma once

#include "KaCoreModuleGlobal.h"

#include <QList>
#include <QPair>
#include <QPointF>
#include <QString>
#include <QWidget>
#include <memory>

class KaMapGraphicsView;
class KaSearchBarPrivate;

// The search bar floating over a map view: the user types a place name or a
// coordinate; typing lists matching history entries and the place service's
// input tips, the search button or Return locates a coordinate at once or
// runs a place search whose results are listed and sent out together. The
// bar draws nothing on the map; it only emits the signals below, which
// connectToMapViewManager() turns into pins and zooms of every view.
//
// Place searches wait for the service in nested event loops; the bar may be
// deleted meanwhile (with its view), and a newer search supersedes an older
// one still waiting. Owned by its parent (the map widget); GUI thread only.
class KACOREMODULE_EXPORT KaSearchBar : public QWidget
{
    Q_OBJECT
public:
    // The place search looks around the centre of view (or, after
    // setMapWidgetId, of the view registered under that id); null means no
    // centre, and so no place search.
    explicit KaSearchBar(QWidget* parent = nullptr, KaMapGraphicsView* view = nullptr);
    ~KaSearchBar() override;

    // The registered view whose centre the place search uses; -1 uses the
    // view given at construction.
    void setMapWidgetId(int id);
    int mapWidgetId() const;

    // A typed coordinate as (longitude, latitude) in degrees, or the null
    // point (0, 0) when the text is not one.
    static QPointF parseCoordinate(const QString& text);

    // The reactions of a map widget, through the map view manager: a located
    // coordinate or clicked entry becomes the one pin at 1:5000, a place
    // search's results all pins with the views at most 1:5000, a clicked
    // result centres the views, the clear action removes the pins.
    void connectToMapViewManager();

signals:
    void sigSearchLocate(QString strName, double dLat, double dLng);
    // Pairs of name and (longitude, latitude), in list order; also empty.
    void sigSearchLocates(QList<QPair<QString, QPointF>> list);
    void sigLocate(double dLat, double dLng);
    void sigOnClearClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::unique_ptr<KaSearchBarPrivate> d;
    friend class KaSearchBarPrivate;
};
