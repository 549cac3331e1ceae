#pragma once

#include "KaMapAction.h"

#include <QPen>
#include <QPoint>

#include <memory>

class KaGeometry;
class KaRubberBand;

// Box and click selection helper. Its owner feeds it press, move and release
// events; it draws the box and on release emits geometryChanged() with the
// box (a polygon) or, for a release within the drag distance, the clicked
// point, both in the view's system. Never installed on a view itself.
class KACORE_EXPORT KaMapActionSelector : public KaMapAction
{
    Q_OBJECT
public:
    // selectionMode 0: rectangle or click.
    explicit KaMapActionSelector(KaMapGraphicsView* view, int selectionMode = 0);
    ~KaMapActionSelector() override;

    QPen& rubberBandPen() { return m_pen; }
    QPen& secondaryRubberBandPen() { return m_secondaryPen; }
    void setSecondaryPenWidthOffset(int offset) { m_secondaryOffset = offset; }

    void viewPressEvent(KaMapMouseEvent* event);
    void viewMoveEvent(KaMapMouseEvent* event);
    void viewReleaseEvent(KaMapMouseEvent* event);
    // Borrowed; null before the first selection.
    const KaGeometry* selectedGeometry() const { return m_geometry.get(); }
    void deactivate() override;

    // Selects in the view's current vector layer, replacing its selection.
    // A box selects with Qt::AltModifier the features within it, otherwise
    // those intersecting it; a point the one feature nearest to it within
    // 4 pixels, or none.
    static void selectMultiFeatures(KaMapGraphicsView* view, const KaGeometry* geometry,
                                    Qt::KeyboardModifiers modifiers);

signals:
    void geometryChanged(Qt::KeyboardModifiers modifiers);

private:
    void updateBox(const QPoint& to);

    int m_selectionMode;
    QPen m_pen;
    QPen m_secondaryPen;
    int m_secondaryOffset = 2;
    bool m_pressed = false;
    bool m_dragging = false;
    QPoint m_pressPos;
    KaRubberBand* m_box = nullptr;
    std::unique_ptr<KaGeometry> m_geometry;
};
