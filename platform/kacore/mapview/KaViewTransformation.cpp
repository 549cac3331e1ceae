/*
 * Keeps the state of a gesture: begin() activates it only while enabled, and disabling it midway
 * goes through the virtual end(), so a subclass override runs too.
 */
#include "KaViewTransformation.h"

#include "KaMapGraphicsView.h"

KaViewTransformation::KaViewTransformation(KaMapGraphicsView* view, Kind kind)
    : m_view(view)
    , m_kind(kind)
{
}

KaViewTransformation::~KaViewTransformation() = default;

void KaViewTransformation::setEnabled(bool enabled)
{
    m_enabled = enabled;
    if (!enabled && m_active)
        end(QPoint());
}

void KaViewTransformation::begin(const QPoint&)
{
    m_active = m_enabled;
}

void KaViewTransformation::move(const QVariant&)
{
}

void KaViewTransformation::end(const QPoint&)
{
    m_active = false;
}
