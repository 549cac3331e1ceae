#pragma once

#include "KaCoreModuleGlobal.h"
#include "KaFeatureID.h"
#include "KaMapActionCapture.h"
#include "KaPointXY.h"
#include "KaSnappingConfig.h"

#include <QPoint>
#include <QPointer>

#include <memory>

class KaGeometry;
class KaRubberBand;
class KaSingleSymbolContent;
class KaVectorLayer;
class QUndoCommand;

// Edits one feature in place: drag a vertex, drag a segment midpoint to
// insert a vertex, drag the feature, double-click a vertex to delete it,
// Delete to delete the feature, click another feature to switch to it (edit
// all), and extend a line or polygon after its end (continue drawing) or a
// line before its start (reverse drawing). Each change is an undo command
// on the shared stack, except Delete. Owned by the feature tool controller,
// which sets layer, feature and mode before installing it.
class KACOREMODULE_EXPORT KaMapActionEditorFeature : public KaMapActionCapture
{
    Q_OBJECT
public:
    explicit KaMapActionEditorFeature(KaMapGraphicsView* view);
    ~KaMapActionEditorFeature() override;

    void setLayer(KaVectorLayer* layer);
    KaVectorLayer* layer() const { return m_layer.data(); }
    void setFeature(qint64 fid) { m_fid = fid; }
    qint64 feature() const { return m_fid; }
    void setEnableEditAll(bool on) { m_editAll = on; }
    bool enableEditAll() const { return m_editAll; }
    void setEnableContinueDrawing(bool on) { m_continueDrawing = on; }
    bool enableContinueDrawing() const { return m_continueDrawing; }
    void setEnableReverseDrawing(bool on) { m_reverseDrawing = on; }
    bool enableReverseDrawing() const { return m_reverseDrawing; }
    void setEditFinishJumpToAction(KaMapAction* action) { m_jumpTo = action; }
    KaMapAction* editFinishJumpToAction() const { return m_jumpTo.data(); }
    // While on, a plain left click (no drag) is not the editor's: it ends
    // the edit with sigClickHandedOn, for the tool drawn with before. Off
    // again when the editor is deactivated.
    void setHandsOnClicks(bool on) { m_handsOnClicks = on; }
    bool handsOnClicks() const { return m_handsOnClicks; }
    // Stored, not copied: the caller keeps it alive.
    void setDrawingStyle(KaSingleSymbolContent* style) { m_drawingStyle = style; }

    // Reloads the feature and rebuilds the marks.
    void updateEditing();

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

    // The marks, for tests.
    KaRubberBand* vertexBand() const { return m_vertexBand.get(); }
    KaRubberBand* midpointBand() const { return m_midpointBand.get(); }
    KaRubberBand* outlineBand() const { return m_outlineBand.get(); }
    KaRubberBand* guideBand() const { return m_guideBand.get(); }

signals:
    void sigEditorFinish(KaMapAction* pJumpToAction);
    void sigEditorFeatureChange(KaVectorLayer* pLayer, KaFeatureID featureId);
    // A plain click at pixel (viewport coordinates) while handing on clicks.
    void sigClickHandedOn(const QPoint& pixel, Qt::KeyboardModifiers modifiers);

private:
    void setOutlineDefaultLook();
    void applyStyleAndFilter();
    void clearFilter();
    void showVertices();
    void showMidpoints(int skipSegment);
    void deleteVertex();
    void finishDrawing();
    void startPan(const QPoint& at);
    // Phases of a move: without the button, and with it over a vertex, a
    // midpoint or the feature's body.
    void hoverMove(KaMapGraphicsView* view, KaMapMouseEvent* event, bool drawing);
    void startVertexDrag(const KaPointXY& pointer);
    void startInsertDrag(const KaPointXY& pointer);
    void moveFeatureOutline(const KaPointXY& pointer);
    // Phases of a release: a double click, the end of a drag on the edited
    // feature, a click on another feature to edit.
    void releaseDoubleClick(KaMapMouseEvent* event);
    void dropVertex(KaMapMouseEvent* event);
    void dropInsertedVertex(KaMapMouseEvent* event);
    void dropMovedFeature(KaMapMouseEvent* event);
    // Whether shape (the edited feature changed as drawn) fits the layer,
    // folded into the world where it keeps its longitudes; if not, the user
    // is told why and shape is left as it was.
    bool fitsLayer(KaGeometry* shape) const;
    void switchEditedFeature(KaVectorLayer* layer, qint64 fid);
    bool pressedOnEditedFeature() const;
    KaPointXY vertexInMap(int index) const;
    bool layerIsEditable() const;
    // Whether another program replaced the layer's file since the feature
    // was read: the marks and the outline being drawn are the old file's
    // feature, whose id the new file may give to another. Then the user is
    // told that action was not written.
    bool heldFeatureReplaced(const QString& action);
    // Pushes an edit of the feature, or drops it when its file was replaced
    // since the feature was read, and reads the feature anew.
    void pushEdit(QUndoCommand* command);

    bool m_leftDown = false;
    bool m_panning = false;
    bool m_onVertex = false;
    bool m_vertexDrag = false;
    bool m_onMidpoint = false;
    bool m_insertDrag = false;
    bool m_featureMove = false;
    bool m_editAll = false;
    QPointer<KaVectorLayer> m_layer;
    qint64 m_fid;
    qint64 m_pressedId;
    QPointer<KaVectorLayer> m_pressedLayer;
    int m_vertexIndex = -1;
    std::unique_ptr<KaRubberBand> m_vertexBand;
    std::unique_ptr<KaRubberBand> m_midpointBand;
    std::unique_ptr<KaRubberBand> m_outlineBand;
    std::unique_ptr<KaRubberBand> m_guideBand;
    std::unique_ptr<KaRubberBand> m_dragPointBand;
    std::unique_ptr<KaRubberBand> m_drawnVerticesBand;
    std::unique_ptr<KaGeometry> m_geometry;
    // The replacements of the layer's file found when m_geometry was read.
    quint64 m_replacementsAtRead = 0;
    bool m_continueDrawing = false;
    bool m_reverseDrawing = false;
    bool m_doubleClick = false;
    bool m_handsOnClicks = false;
    KaSingleSymbolContent* m_drawingStyle = nullptr;
    QPointer<KaMapAction> m_jumpTo;
    QPoint m_pressPos;
    KaPointXY m_pressPoint;
    KaSnappingConfig m_savedSnapping;
};
