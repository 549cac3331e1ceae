/*
 * Holds the placement flags for labels along lines as a plain value that can be compared.
 */
#pragma once

#include "KaLabeling.h"

// Placement of labels along lines.
class KACORE_EXPORT KaLabelLineSettings
{
public:
    KaLabeling::LinePlacementFlags placementFlags() const { return m_flags; }
    // Replaces the whole set; to add one flag, combine it with placementFlags() first.
    void setPlacementFlags(KaLabeling::LinePlacementFlags flags) { m_flags = flags; }

    bool operator==(const KaLabelLineSettings& other) const { return m_flags == other.m_flags; }
    bool operator!=(const KaLabelLineSettings& other) const { return m_flags != other.m_flags; }

private:
    KaLabeling::LinePlacementFlags m_flags = KaLabeling::AboveLine | KaLabeling::MapOrientation;
};
