#pragma once

#include "KaMapActionMeasure.h"

// Measures the ellipsoidal area of a polygon clicked on the map. A double
// click stores the polygon in the temporary polygon layer (borrowed) and
// leaves it on the map, with its area and a delete button, until that is
// clicked. A polygon of fewer than three distinct vertices is not stored.
class KACOREMODULE_EXPORT KaMapActionMeasureArea : public KaMapActionMeasure
{
    Q_OBJECT
public:
    KaMapActionMeasureArea(KaMapGraphicsView* view, KaVectorLayer* layer);
    ~KaMapActionMeasureArea() override;

protected:
    KaRubberBand* createMeasureBand() override;
    KaRubberBand* createEditBand() override;
    KaMeasureBubble* createBubble() override;
    int keptVertexCount() const override { return 4; }
    bool buildFeature(KaFeature& feature) override;
    int startDragPreview(const Items& items, int index, const KaPointXY& point) override;
    void moveDragPreview(const KaPointXY& point) override;
    bool filtersRelease() const override { return true; }
    QString addMacroName() const override;
    QString deleteMacroName() const override;
    QString storeFailedText() const override;
    QString deleteFailedText() const override;
    QString moveFailedText() const override;
    bool tracesEvents() const override { return false; }
};
