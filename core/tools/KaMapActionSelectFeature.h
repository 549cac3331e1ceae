#pragma once

#include "KaCoreModuleGlobal.h"
#include "KaFeatureActionController.h"
#include "KaMapActionAdvancedDigitizing.h"
#include "KaSnappingConfig.h"

#include <QPoint>
#include <QPointer>

#include <memory>
#include <vector>

class KaGeometry;
class KaMapActionSelector;
class KaRubberBand;

// Selects features and moves the selected ones. A click on a feature of an
// editable layer hands it to the editor (sigSelectEditFeature); a box drawn
// from elsewhere selects on every editable layer of the map, leftwards
// boxes what they touch, rightwards what they hold; dragging a selected
// feature moves the whole selection as one undoable batch. Owned by the
// feature tool controller.
class KACOREMODULE_EXPORT KaMapActionSelectFeature : public KaMapActionAdvancedDigitizing
{
    Q_OBJECT
public:
    explicit KaMapActionSelectFeature(KaMapGraphicsView* view);
    ~KaMapActionSelectFeature() override;

    void viewMouseMoveEvent(KaMapMouseEvent* event) override;
    void viewMousePressEvent(KaMapMouseEvent* event) override;
    void viewMouseReleaseEvent(KaMapMouseEvent* event) override;
    void viewMouseDoubleClickEvent(KaMapMouseEvent* event) override;
    void viewMouseWheelEvent(QWheelEvent* event) override;
    void viewKeyPressEvent(QKeyEvent* event) override;
    void activate() override;
    void deactivate() override;
    void CADViewPressEvent(KaMapMouseEvent* event) override;
    void CADViewMoveEvent(KaMapMouseEvent* event) override;
    void CADViewReleaseEvent(KaMapMouseEvent* event) override;

    // The result of the last box or click selection (deleted layers left out).
    KaSelectionMap lastSelection() const;
    int previewCount() const { return int(m_previews.size()); }

signals:
    void sigSelectEditFeature(KaVectorLayer* pLayer, KaFeatureID featureId);
    void sigSelectFeatures(const KaSelectionMap& map);

private:
    struct Preview
    {
        QPointer<KaVectorLayer> layer;
        qint64 fid;
        std::unique_ptr<KaGeometry> geometry;
        std::unique_ptr<KaRubberBand> band;
    };
    void selectByGeometry();
    void buildPreviews();
    void commitMove(KaMapMouseEvent* event);

    bool m_leftDown = false;
    bool m_boxDrag = false;
    bool m_onSelected = false;
    bool m_moving = false;
    bool m_rightwards = true;
    qint64 m_pressedId;
    QPointer<KaVectorLayer> m_pressedLayer;
    std::unique_ptr<KaMapActionSelector> m_selector;
    KaSnappingConfig m_savedSnapping;
    QPoint m_pressPos;
    // Layers held weakly: a layer deleted since is skipped.
    QList<QPair<QPointer<KaVectorLayer>, QList<int64_t>>> m_lastSelection;
    std::vector<std::unique_ptr<Preview>> m_previews;
};
