/*
 * Wraps a pointer to another event. Copying and moving both duplicate the pointer and leave the
 * source unchanged, so the carried event must outlive every wrapper that is still read.
 */
#include "KaDragEvent.h"

KaDragEvent::KaDragEvent(QEvent::Type type, QEvent* event)
    : QEvent(type)
    , m_pEvent(event)
{
}

KaDragEvent::KaDragEvent(const KaDragEvent& other) = default;

KaDragEvent::KaDragEvent(KaDragEvent&& other) noexcept
    : QEvent(other)
    , m_pEvent(other.m_pEvent)
{
}

KaDragEvent& KaDragEvent::operator=(const KaDragEvent& other) = default;

KaDragEvent& KaDragEvent::operator=(KaDragEvent&& other) noexcept
{
    QEvent::operator=(other);
    m_pEvent = other.m_pEvent;
    return *this;
}

KaDragEvent::~KaDragEvent() = default;
