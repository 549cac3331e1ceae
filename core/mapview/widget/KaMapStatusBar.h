#pragma once

#include "KaCoreModuleGlobal.h"

#include <QList>
#include <QPointF>
#include <QStatusBar>

class QLabel;

// The read-outs along the bottom of a map view: basemap name, tiling level,
// scale, ground resolution, height and pointer position. It only formats what
// it is given; each read-out stays hidden until its first value arrives.
// GUI thread only.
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

public slots:
    void setMapName(QString strName);
    void setLevel(double nLevel);
    void setScale(int nScale);
    void setDem(double dDem);
    void setPos(QPointF pos);
    void setSpatialResolution(double dSpatialResolution);

private:
    enum Index
    {
        Name,
        Level,
        Scale,
        Resolution,
        Dem,
        Position
    };
    QLabel* label(Index index) const;

    QList<QLabel*>* m_labels;
};
