/*
 * Pan tool whose three mouse handlers share one flag, so moves without an accepted press do
 * nothing.
 */
#pragma once

#include "KaMapAction.h"

// Left drag pans, the wheel zooms.
class KACORE_EXPORT KaMapActionPan : public KaMapAction
{
    Q_OBJECT
public:
    explicit KaMapActionPan(KaMapGraphicsView* view);
    ~KaMapActionPan() override;

    void viewMousePressEvent(KaMapMouseEvent* event) override;
    void viewMouseMoveEvent(KaMapMouseEvent* event) override;
    void viewMouseReleaseEvent(KaMapMouseEvent* event) override;

private:
    // True from an accepted left press until the left release.
    bool m_panning = false;
};
