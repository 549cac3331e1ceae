#pragma once

#include "KaCoreModuleGlobal.h"
#include "KaMapViewItem.h"
#include "KaPointXY.h"
#include "KaTextFormat.h"

#include <QFontMetricsF>
#include <QPixmap>
#include <QRectF>
#include <QVector>

#include <memory>

class KaGeometryCalculator;
class QPainter;

// Common part of the label boxes of a measurement: the measured vertices in
// the view's map coordinates, the hover and finished states, the ellipsoidal
// calculator of the view's reference system, the box look and the delete
// button of a finished measurement. Owned by its measuring tool; GUI thread.
class KACOREMODULE_EXPORT KaMeasureBubble : public KaMapViewItem
{
    Q_OBJECT
public:
    explicit KaMeasureBubble(KaMapGraphicsView* view);
    ~KaMeasureBubble() override;

    void addPoint(const KaPointXY& point, bool update = true);
    void moveLastPoint(const KaPointXY& point);
    // An index out of range moves nothing.
    void movePoint(int index, const KaPointXY& point);
    void removeLastPoint(bool update = true);
    void removePoint(int index, bool update = true);
    // An empty point when out of range.
    KaPointXY pointAt(int index) const;
    int pointCount() const { return m_points.size(); }
    QVector<KaPointXY> points() const { return m_points; }

    // The measurement is stored; this never goes back.
    void setFinished();
    bool isFinished() const { return m_finished; }
    // Repaints only on a change.
    void setHovered(bool hovered);
    bool isHovered() const { return m_hovered; }

    // The delete button in viewport pixels; empty when the bubble has none.
    QRectF deleteButtonRect() const;
    bool deleteButtonContains(const KaPointXY& mapPoint) const;

    void updatePosition() override;

    // The text boxes in viewport pixels, in drawing order (the delete button
    // right of the last); a box left out for want of room is null.
    virtual QVector<QRectF> boxes() const = 0;

protected:
    virtual void rebuildTexts() = 0;

    KaGeometryCalculator* calculator() const { return m_calculator.get(); }
    QPointF toScreen(const KaPointXY& point) const;
    // A box to place: text at the vertex shown at screen. The finished box is
    // as high as the delete button, which stands right of it.
    struct BoxRequest
    {
        QPointF screen;
        QString text;
        bool finishedBox = false;
        // A running length that finds no room is left out rather than
        // covering another box.
        bool mayHide = false;
    };
    // Boxes in viewport pixels, in the order asked, none covering another
    // (delete button included): each takes the first place around its
    // vertex that stays in the part of the map the user sees (inside it, off
    // the widgets the view names as covering it: status bar, buttons, search
    // bar) and clear of the boxes placed before it. Right of and below the
    // vertex first, then left, then above, then further up or down. A box
    // left out is a null rectangle. Vertices off the map keep their boxes
    // beside them, off the map too.
    QVector<QRectF> placeBoxes(const QVector<BoxRequest>& requests) const;
    // Item origin: the top-left corner of the map rectangle on screen.
    QPointF itemOrigin() const;
    // Frame of a box; the finished frame is orange and takes the delete button in.
    void drawFrame(QPainter* painter, const QRectF& textRect, bool finishedBox) const;
    void drawPlainText(QPainter* painter, const QRectF& textRect, const QString& text, const QColor& color) const;
    void drawDeleteButton(QPainter* painter, const QRectF& textRect) const;

    static const int kDeleteButtonSize = 24;
    static const int kPaddingX = 7;
    static const int kPaddingY = 4;
    static const int kBorderWidth = 1;
    static const int kBoxOffsetX = 10;
    static const int kBoxOffsetY = 0;
    // Between boxes stacked above or below one another.
    static const int kBoxGap = 2;

private:
    void changed(bool update);
    void updateCalculator();

    QVector<KaPointXY> m_points;
    bool m_hovered = false;
    bool m_finished = false;
    bool m_placing = false;
    std::unique_ptr<KaGeometryCalculator> m_calculator;
    QPixmap m_deleteIcon;
    KaTextFormat m_format;
    QFontMetricsF m_metrics;
};
