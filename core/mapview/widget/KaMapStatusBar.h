#pragma once

#include "KaCoreModuleGlobal.h"

#include <QList>
#include <QPointF>
#include <QStatusBar>

class QLabel;

// The read-outs along the bottom of a map view: basemap name, tiling level,
// scale, ground resolution, height and pointer position, and, while the
// basemap's tiles cannot be fetched, why in words. It only formats what
// it is given; each read-out stays hidden until its first value arrives.
// Given a width to fit in, it shows only the read-outs that fit there, most
// wanted first, so that in a narrow map none runs over another. GUI thread
// only.
class KACOREMODULE_EXPORT KaMapStatusBar : public QStatusBar
{
    Q_OBJECT
public:
    explicit KaMapStatusBar(QWidget* parent);
    ~KaMapStatusBar() override;

    // As displayed, so elided.
    QString mapName() const;
    // The stored level as a whole number.
    double level() const;
    int scale() const;
    double dem() const;
    QPointF pos() const;

    // Shows, of the read-outs that have a value, the tile problem first, then
    // the scale, position, level, name, resolution and height, each as long as the bar
    // stays within width; the others stay hidden until there is room again.
    // Without a call every read-out with a value is shown.
    void fitToWidth(int width);

    // The whole reason, which the bar says in a short line with the reason
    // in its tool tip; empty while tiles arrive.
    QString tileProblem() const;

public slots:
    void setMapName(QString strName);
    void setLevel(double nLevel);
    void setScale(int nScale);
    void setDem(double dDem);
    void setPos(QPointF pos);
    void setSpatialResolution(double dSpatialResolution);
    // The basemap's tile service could not be reached (a
    // QNetworkReply::NetworkError): said once, until clearTileProblem().
    void setTileProblem(int networkError);
    // Tiles arrive again, or another basemap is shown.
    void clearTileProblem();

private:
    enum Index
    {
        Name,
        Level,
        Scale,
        Resolution,
        Dem,
        Position,
        TileProblem
    };
    QLabel* label(Index index) const;
    // A fixed-width read-out made as wide as its text when that is wider.
    void widenToText(Index index);
    // The read-out has (or, false, no longer has) a value to show.
    void setHasValue(Index index, bool has);
    void fit();
    int neededWidth() const;

    QList<QLabel*>* m_labels;
    int m_hasValue = 0; // bit per read-out
    int m_width = -1;   // the width to fit in; -1: none given
    int m_fitted = -1;  // m_hasValue at the last fit to m_width
    int m_fittedWidth = -1;
    QString m_fittedName;
};
