#pragma once

#include "KaMapActionMeasure.h"

// Measures the ellipsoidal length of a polyline clicked on the map. A double
// click stores the line in the temporary line layer (borrowed) and leaves it
// on the map, with its total and a delete button, until that is clicked.
class KACOREMODULE_EXPORT KaMapActionMeasureDistance : public KaMapActionMeasure
{
    Q_OBJECT
public:
    KaMapActionMeasureDistance(KaMapGraphicsView* view, KaVectorLayer* layer);
    ~KaMapActionMeasureDistance() override;

protected:
    KaRubberBand* createMeasureBand() override;
    KaRubberBand* createEditBand() override;
    KaMeasureBubble* createBubble() override;
    int keptVertexCount() const override { return 3; }
    bool buildFeature(KaFeature& feature) override;
    int startDragPreview(const Items& items, int index, const KaPointXY& point) override;
    void moveDragPreview(const KaPointXY& point) override;
    bool filtersRelease() const override { return false; }
    QString addMacroName() const override;
    QString deleteMacroName() const override;
    QString storeFailedText() const override;
    QString deleteFailedText() const override;
    QString moveFailedText() const override;
    bool tracesEvents() const override { return true; }

private:
    int m_previewIndex = 0;
};
