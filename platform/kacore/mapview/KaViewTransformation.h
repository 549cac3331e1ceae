#pragma once

#include "KaCoreGlobal.h"

#include <QPoint>
#include <QVariant>

class KaMapGraphicsView;

// One way the user moves the map (pan, wheel zoom, keyboard). Owned by its
// view; switched on and off by the view's owner.
class KACORE_EXPORT KaViewTransformation
{
public:
    enum Kind
    {
        Pan = 1,
        WheelZoom = 2,
        Keyboard = 4
    };

    KaViewTransformation(KaMapGraphicsView* view, Kind kind);
    virtual ~KaViewTransformation();

    Kind kind() const { return m_kind; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);

    // A gesture in viewport pixels. Pan: move() takes the pointer position
    // (QPoint) and shifts the map image live; end() moves the map and redraws.
    virtual void begin(const QPoint& position);
    virtual void move(const QVariant& value);
    virtual void end(const QPoint& position);
    bool isActive() const { return m_active; }

protected:
    KaMapGraphicsView* view() const { return m_view; }
    bool m_active = false;

private:
    KaMapGraphicsView* const m_view;
    const Kind m_kind;
    bool m_enabled = true;
};
