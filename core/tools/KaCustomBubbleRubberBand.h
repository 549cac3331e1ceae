#pragma once

#include "KaMeasureBubble.h"

#include <QStringList>

// The label boxes of a distance measurement: "Starting Point" at the first
// vertex, the running ellipsoidal length at every later one and, once the
// measurement is stored, "Total Length:" with the total and a delete button
// at the last. Owned by the distance tool; GUI thread.
class KACOREMODULE_EXPORT KaCustomBubbleRubberBand : public KaMeasureBubble
{
    Q_OBJECT
public:
    explicit KaCustomBubbleRubberBand(KaMapGraphicsView* view);
    ~KaCustomBubbleRubberBand() override;

    // One text per point.
    QStringList labels() const { return m_labels; }
    // The rich text that draws a finished measurement's last label; empty
    // when the label does not split into words and number.
    static QString finalLabelHtml(const QString& label);

    void paint(QPainter* painter) override;
    QVector<QRectF> boxes() const override;

protected:
    void rebuildTexts() override;

private:
    QStringList m_labels;
};
