#pragma once

#include "KaMapActionAdvancedDigitizing.h"
#include "KaSnappingConfig.h"

#include <QPoint>
#include <QPointer>

#include <memory>

class KaGeometry;
class KaRubberBand;
class KaVectorLayer;

// A bare editing tool for the view's current layer. Mode 1 drags the vertex
// under the pointer, mode 0 the whole feature under it. Each finished drag
// is one change in the layer's edit buffer (editing is started when needed);
// nothing goes onto an undo stack and nothing is committed. A drag that ends
// where it began, or on a point the layer's system cannot hold, changes
// nothing.
class KACORE_EXPORT KaMapActionVertexEditor : public KaMapActionAdvancedDigitizing
{
    Q_OBJECT
public:
    enum Mode
    {
        MoveFeatures = 0,
        MoveVertices = 1
    };

    KaMapActionVertexEditor(KaMapGraphicsView* view, int mode);
    ~KaMapActionVertexEditor() override;

    int mode() const { return m_mode; }

    void activate() override;
    void deactivate() override;
    void CADViewPressEvent(KaMapMouseEvent* event) override;
    void CADViewMoveEvent(KaMapMouseEvent* event) override;
    void CADViewReleaseEvent(KaMapMouseEvent* event) override;

private:
    void reset();
    bool editableLayer(KaVectorLayer* layer) const;

    int m_mode;
    KaSnappingConfig m_savedSnapping;
    QPointer<KaVectorLayer> m_layer;
    qint64 m_fid;
    int m_vertex = -1;
    QPoint m_pressPos;
    std::unique_ptr<KaGeometry> m_geometry; // the dragged feature, layer system
    std::unique_ptr<KaRubberBand> m_band;
};
