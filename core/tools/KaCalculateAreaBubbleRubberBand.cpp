/*
 * Measures the area of the points collected by the base class, keeps it as text and paints it in
 * one box at the last point; rebuildTexts has to run before boxes and paint have anything to show.
 */
#include "KaCalculateAreaBubbleRubberBand.h"

#include "KaGeometryCalculator.h"

#include <QPainter>

KaCalculateAreaBubbleRubberBand::KaCalculateAreaBubbleRubberBand(KaMapGraphicsView* view)
    : KaMeasureBubble(view)
{
}

KaCalculateAreaBubbleRubberBand::~KaCalculateAreaBubbleRubberBand() = default;

void KaCalculateAreaBubbleRubberBand::rebuildTexts()
{
    m_text.clear();
    if (pointCount() == 0)
        return;
    // The last argument is true below 1,000,000 square metres: 999,999 passes true, 1,000,000
    // passes false.
    const double area = calculator()->measureArea(points());
    m_text = KaGeometryCalculator::formatArea(area, 2, KaUnitTypes::AreaSquareMeters, area < 1000000.0);
}

QVector<QRectF> KaCalculateAreaBubbleRubberBand::boxes() const
{
    // A single point gets no box even though it has a text.
    if (pointCount() < 2 || m_text.isEmpty())
        return QVector<QRectF>();
    return placeBoxes({{toScreen(pointAt(pointCount() - 1)), m_text, isFinished(), false}});
}

void KaCalculateAreaBubbleRubberBand::paint(QPainter* painter)
{
    KaMeasureBubble::paint(painter);
    const QVector<QRectF> boxList = boxes();
    if (boxList.isEmpty())
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    const QRectF box = boxList.first();
    // The box is in screen coordinates and the painter in item coordinates, hence the subtraction.
    const QRectF textRect(box.topLeft() - itemOrigin(),
                          QSizeF(box.width() - kBorderWidth, box.height() - kBorderWidth));
    drawFrame(painter, textRect, isFinished());
    drawPlainText(painter, textRect, m_text,
                  QColor(isFinished() ? QStringLiteral("#333333") : QStringLiteral("#767676")));
    if (isFinished())
        drawDeleteButton(painter, textRect);
    painter->restore();
}
