#pragma once

#include "KaMeasureBubble.h"

// The label box of an area measurement: one box at the last vertex with the
// ellipsoidal area of all vertices (the one following the pointer included)
// and, once the measurement is stored, an orange frame with a delete button.
// Owned by the area tool; GUI thread.
class KACOREMODULE_EXPORT KaCalculateAreaBubbleRubberBand : public KaMeasureBubble
{
    Q_OBJECT
public:
    explicit KaCalculateAreaBubbleRubberBand(KaMapGraphicsView* view);
    ~KaCalculateAreaBubbleRubberBand() override;

    QString text() const { return m_text; }

    void paint(QPainter* painter) override;
    QVector<QRectF> boxes() const override;

protected:
    void rebuildTexts() override;

private:
    QString m_text;
};
