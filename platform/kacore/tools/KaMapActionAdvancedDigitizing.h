#pragma once

#include "KaMapActionEdit.h"

// Computes each mouse event's snap before the tool sees it: press, move and
// release snap once and go on to the CAD handlers, which subclasses
// override.
class KACORE_EXPORT KaMapActionAdvancedDigitizing : public KaMapActionEdit
{
    Q_OBJECT
public:
    explicit KaMapActionAdvancedDigitizing(KaMapGraphicsView* view);
    ~KaMapActionAdvancedDigitizing() override;

    void viewMouseMoveEvent(KaMapMouseEvent* event) override;
    void viewMousePressEvent(KaMapMouseEvent* event) override;
    void viewMouseReleaseEvent(KaMapMouseEvent* event) override;
    void activate() override;
    void deactivate() override;

    virtual void CADViewPressEvent(KaMapMouseEvent* event);
    virtual void CADViewMoveEvent(KaMapMouseEvent* event);
    virtual void CADViewReleaseEvent(KaMapMouseEvent* event);
};
