/*
 * Labels each point of a measured line with the length up to it and paints the labels as boxes.
 * rebuildTexts derives the texts from the points, boxes pairs the two by index for placement, and
 * paint draws the result, using finalLabelHtml for the last box of a finished measurement. Texts
 * and points must match in number; while they do not, nothing is drawn.
 */
#include "KaCustomBubbleRubberBand.h"

#include "KaGeometryCalculator.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QRegularExpression>
#include <QTextDocument>

KaCustomBubbleRubberBand::KaCustomBubbleRubberBand(KaMapGraphicsView* view)
    : KaMeasureBubble(view)
{
}

KaCustomBubbleRubberBand::~KaCustomBubbleRubberBand() = default;

void KaCustomBubbleRubberBand::rebuildTexts()
{
    m_labels.clear();
    const QVector<KaPointXY> all = points();
    if (all.isEmpty())
        return;
    m_labels << tr("Starting Point");
    // The running length grows segment by segment, in the order a length of
    // the whole prefix would add them up.
    double length = 0;
    for (int i = 1; i < all.size(); ++i) {
        // With segments of 30 and 12 metres the second point is labelled with 30 and the third
        // with 42.
        length += calculator()->measureLength(QVector<KaPointXY>{all.at(i - 1), all.at(i)});
        const QString text = KaGeometryCalculator::formatDistance(length, 2, KaUnitTypes::DistanceMeters, false);
        if (isFinished() && i == all.size() - 1)
            m_labels << tr("Total Length:") + text;
        else
            m_labels << text;
    }
}

QVector<QRectF> KaCustomBubbleRubberBand::boxes() const
{
    const QVector<KaPointXY> all = points();
    if (m_labels.size() != all.size())
        return QVector<QRectF>();
    // In the order of the vertices, so that the box at the point being
    // placed moves around the ones before it, which stay put.
    QVector<BoxRequest> requests;
    for (int i = 0; i < all.size(); ++i) {
        const bool last = i == all.size() - 1;
        // The third field marks the finished box, the fourth the points strictly between the first
        // and the last.
        requests.append({toScreen(all.at(i)), m_labels.at(i), isFinished() && last, i > 0 && !last});
    }
    return placeBoxes(requests);
}

QString KaCustomBubbleRubberBand::finalLabelHtml(const QString& label)
{
    // "Total Length:123.45 m" splits into "Total Length:", "123", ".45" and " m". The third group
    // needs a digit of its own, so "12 m" splits its number into "1" and "2", and a number of one
    // digit does not match at all.
    static const QRegularExpression split(QStringLiteral("(\\D*)(\\d+)(\\.*\\d+)(\\D*)"));
    const QRegularExpressionMatch match = split.match(label);
    if (!match.hasMatch() || match.lastCapturedIndex() != 4)
        return QString();
    static const QString tabs = QStringLiteral("\n\t\t\t\t\t");
    const QString html = tabs
                         + QStringLiteral("<div style=\" font-family: 'WenQuanYi Micro Hei', sans-serif; position: "
                                          "absolute; top: 50%; left: 50%; transform: translate(-50%, -50%);\">")
                         + tabs + QStringLiteral("<p style=\"font-size: 12px; color: #333333;\">%1 ") + tabs
                         + QStringLiteral("<span style=\"color: #FA7E06;\">%2%3</span>") + tabs
                         + QStringLiteral(" %4</p></div>") + tabs;
    // The arg overload with several texts fills all places in one pass, so a percent sign inside a
    // captured text is not taken for a place marker.
    return html.arg(match.captured(1), match.captured(2), match.captured(3), match.captured(4));
}

void KaCustomBubbleRubberBand::paint(QPainter* painter)
{
    KaMeasureBubble::paint(painter);
    const QVector<KaPointXY> all = points();
    if (all.isEmpty() || m_labels.size() != all.size())
        return;
    const QVector<QRectF> boxList = boxes();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    const QPointF origin = itemOrigin();
    for (int i = 0; i < all.size(); ++i) {
        const bool finishedBox = isFinished() && i == all.size() - 1;
        // Relies on placeBoxes returning one rectangle per request, in the same order.
        const QRectF box = boxList.at(i);
        if (box.isNull())
            continue;
        const QRectF textRect(box.topLeft() - origin, QSizeF(box.width() - kBorderWidth, box.height() - kBorderWidth));
        drawFrame(painter, textRect, finishedBox);
        if (!finishedBox) {
            drawPlainText(painter, textRect, m_labels.at(i), QColor(QStringLiteral("#767676")));
            continue;
        }
        // Without a match only the text is left out; the frame and the delete button are still
        // drawn.
        const QString html = finalLabelHtml(m_labels.at(i));
        if (!html.isEmpty()) {
            QTextDocument document;
            document.setDefaultFont(QFont());
            document.setTextWidth(textRect.width());
            document.setHtml(html);
            painter->save();
            // drawContents paints from the document's own origin, so the painter is moved to the
            // box, and the inner save and restore undo that before the button is drawn.
            painter->translate(textRect.topLeft());
            document.drawContents(painter);
            painter->restore();
        }
        drawDeleteButton(painter, textRect);
    }
    painter->restore();
}
