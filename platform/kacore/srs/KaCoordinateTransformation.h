#pragma once

#include "KaCoordinateTransformOptions.h"
#include "KaCoreGlobal.h"
#include "KaPointXY.h"
#include "KaRectangle.h"

#include <cstdint>
#include <memory>

class KaSpatialReference;
class OGRCoordinateTransformation;

// Transforms coordinates between two reference systems. The point and box
// transforms throw KaException when PROJ cannot transform; transformInPlace
// never throws. One object per thread; clone() for another.
class KACORE_EXPORT KaCoordinateTransformation
{
public:
    ~KaCoordinateTransformation();
    KaCoordinateTransformation(const KaCoordinateTransformation&) = delete;
    KaCoordinateTransformation& operator=(const KaCoordinateTransformation&) = delete;

    // New object (the caller deletes it), or null when either system is null
    // or there is no operation between them.
    static KaCoordinateTransformation*
    create(const KaSpatialReference* from, const KaSpatialReference* to,
           const KaCoordinateTransformOptions& options = KaCoordinateTransformOptions());

    // True when a test point inside the source's area of use transforms.
    bool isValid() const { return m_isValid; }

    KaPointXY transform(const KaPointXY& point, bool inverse = false) const;
    KaPointXY transform(double x, double y, bool inverse = false) const;
    // Edges densified with 21 points each; a null box gives a null box.
    KaRectangle transformBoundingBox(const KaRectangle& box, bool inverse = false) const;
    // z may be null. False when any point failed (failed points are left
    // as they were by PROJ, usually infinite).
    bool transformInPlace(double* x, double* y, double* z, int count, bool inverse = false) const;

    // Borrowed, valid while this object lives.
    KaSpatialReference* sourceSRS() const { return m_source; }
    KaSpatialReference* destinationSRS() const { return m_destination; }
    // A copy of PROJ's set-up, far cheaper than create() (which it falls
    // back to). Not while another thread uses this object.
    KaCoordinateTransformation* clone() const;

    // The same for transformations between the same two definitions under
    // the same options (clones, those KaKeptTransformations hands out), and
    // never the same for any other pair in the whole run. Never 0.
    std::uint64_t pairId() const { return m_pairId; }

    // How many transformations PROJ has set up from the systems (create())
    // and copied (clone()) so far in this process; for tests.
    static int createdCount();
    static int clonedCount();

private:
    friend class KaKeptTransformations;
    KaCoordinateTransformation() = default;
    // Sets up what transformBoundingBox needs in both directions (the
    // inverse, the areas of use), so that clones start with it.
    void prepareBoxes() const;
    OGRCoordinateTransformation* direction(bool inverse) const;
    // The source's area of use (of the direction given) in its own units;
    // null when unknown. Worked out on first need.
    KaRectangle sourceDomain(bool inverse) const;

    KaSpatialReference* m_source = nullptr;
    KaSpatialReference* m_destination = nullptr;
    KaCoordinateTransformOptions m_options;
    std::unique_ptr<OGRCoordinateTransformation> m_forward;
    mutable std::unique_ptr<OGRCoordinateTransformation> m_inverse;
    mutable KaRectangle m_domains[2];
    mutable bool m_domainKnown[2] = {false, false};
    std::uint64_t m_pairId = 0;
    bool m_isValid = false;
    // EPSG:4326 to EPSG:3857: transformInPlace works the forward direction
    // out itself (see there).
    bool m_degreesToWebMercator = false;
};
