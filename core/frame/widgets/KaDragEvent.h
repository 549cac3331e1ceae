#pragma once

#include "KaCoreModuleGlobal.h"

#include <QEvent>

// Carries a received drag or drop event to another widget, so a widget outside
// the map can judge what is dragged over the map. The carried event is not owned.
class KACOREMODULE_EXPORT KaDragEvent : public QEvent
{
public:
    KaDragEvent(QEvent::Type type, QEvent* event);
    KaDragEvent(const KaDragEvent& other);
    KaDragEvent(KaDragEvent&& other) noexcept;
    KaDragEvent& operator=(const KaDragEvent& other);
    KaDragEvent& operator=(KaDragEvent&& other) noexcept;
    ~KaDragEvent() override;

    QEvent* m_pEvent = nullptr;
};
