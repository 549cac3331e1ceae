/*
 * Declares a map item that pairs a map point with a pixel offset and a symbol style. The style
 * fields have working defaults, a red X of 10 pixels, so a caller need only set the center.
 */
#pragma once

#include "KaMapViewItem.h"
#include "KaPointXY.h"

#include <QColor>

// A small symbol at one map point (snap indicator, selected vertex).
class KACORE_EXPORT KaVertexMarker : public KaMapViewItem
{
    Q_OBJECT
public:
    enum IconType
    {
        ICON_NONE = 0,
        ICON_CROSS = 1,
        ICON_X = 2,
        ICON_BOX = 3,
        ICON_CIRCLE = 4,
        ICON_DOUBLE_TRIANGLE = 5,
        ICON_TRIANGLE = 6,
        ICON_RHOMBUS = 7,
        ICON_INVERTED_TRIANGLE = 8
    };

    explicit KaVertexMarker(KaMapGraphicsView* view);
    ~KaVertexMarker() override;

    // Also drops a translation.
    void setCenter(const KaPointXY& point);
    KaPointXY center() const { return m_center; }
    void setIconType(int type);
    int iconType() const { return m_iconType; }
    // Pixels.
    void setIconSize(int size);
    void setColor(const QColor& color);
    void setSecondaryStrokeColor(const QColor& color);
    void setSecondaryStrokeWidthOffset(int offset);
    void setSecondaryJoinStyle(Qt::PenJoinStyle style);
    // Moves the marker by pixels until the next setCenter().
    void translate(double dx, double dy);

    void updatePosition() override;
    void paint(QPainter* painter) override;
    QRectF boundingRect() const override;

private:
    KaPointXY m_center;
    QPointF m_offset;
    int m_iconType = ICON_X;
    int m_iconSize = 10;
    // Shared by paint() and boundingRect(); constant, so it never calls for a geometry change.
    const int m_penWidth = 1;
    QColor m_color = QColor(Qt::red);
    // Invalid until set, and an invalid color means no secondary stroke is drawn.
    QColor m_secondaryColor;
    // Added to m_penWidth, not a width of its own.
    int m_secondaryWidthOffset = 2;
    Qt::PenJoinStyle m_secondaryJoin = Qt::RoundJoin;
};
