#pragma once

#include "KaCoreModuleGlobal.h"
#include "KaMapActionAddFeature.h"
#include "KaSnappingConfig.h"

#include <QAction>
#include <QList>
#include <QPoint>
#include <QPointer>

#include <memory>

class KaRubberBand;
class KaSingleSymbolContent;

// The tool with which the user draws a new point, line or polygon on the
// view's current layer, on top of the capture chain: snapping while drawing,
// panning by a left drag, vertex marks and a dashed guide, the drawing style
// of a symbol content, one step back by the right button or Ctrl+Z, Escape
// ignored, and the main window's undo action held off while Control is down
// with points captured. Owned by the feature tool controller.
class KACOREMODULE_EXPORT KaLayerActionAddFeature : public KaMapActionAddFeature
{
    Q_OBJECT
public:
    KaLayerActionAddFeature(KaMapGraphicsView* view, KaMapActionCapture::CaptureMode mode);
    ~KaLayerActionAddFeature() override;

    // Keeps a clone; null is ignored.
    void setSymbolStyle(KaSingleSymbolContent* style);

    void viewMouseMoveEvent(KaMapMouseEvent* event) override;
    void viewMousePressEvent(KaMapMouseEvent* event) override;
    void viewMouseReleaseEvent(KaMapMouseEvent* event) override;
    void viewMouseDoubleClickEvent(KaMapMouseEvent* event) override;
    void viewMouseWheelEvent(QWheelEvent* event) override;
    void viewKeyPressEvent(QKeyEvent* event) override;
    void viewKeyReleaseEvent(QKeyEvent* event) override;
    void activate() override;
    void deactivate() override;
    void CADViewPressEvent(KaMapMouseEvent* event) override;
    void CADViewMoveEvent(KaMapMouseEvent* event) override;
    void CADViewReleaseEvent(KaMapMouseEvent* event) override;
    bool isDrawing(KaMapMouseEvent* event) override;
    bool isDrawingFinished(KaMapMouseEvent* event) override;

    // For the application and tests.
    KaRubberBand* vertexBand() const { return m_vertexBand.get(); }
    KaRubberBand* guideBand() const { return m_guideBand.get(); }
    bool isStylePending() const { return m_stylePending; }

signals:
    void sigStartCreateFeature(KaWkbTypes::GeometryType eType);

private:
    void stepBack();
    // Drops the drawing and both bands; the next press begins a new feature.
    void abandonDrawing();
    // A drawing the new current layer cannot take is abandoned.
    void followCurrentLayer(KaLayer* layer);
    void applyStyle();
    void enableUndoActions();

    bool m_finishRequested = false;
    bool m_leftDown = false;
    bool m_panning = false;
    bool m_creationStarted = false;
    std::unique_ptr<KaRubberBand> m_vertexBand;
    std::unique_ptr<KaRubberBand> m_guideBand;
    bool m_stylePending = true;
    std::unique_ptr<KaSingleSymbolContent> m_style;
    KaSnappingConfig m_savedSnapping;
    QPoint m_pressPos;
    // Undo actions of the main window this tool disabled.
    QList<QPointer<QAction>> m_disabledUndo;
    // To the view's current layer, while active.
    QMetaObject::Connection m_layerWatch;
};
