// The members of KaAbsGeometry that copy, own or use its reference system.
// They live with the reference systems, which come after the geometry types
// in the build order: geometry code itself never needs a reference system.
#include "KaAbsGeometry.h"

#include "KaCoordinateTransformation.h"
#include "KaSpatialReference.h"

#include <QVector>

#include <cmath>
#include <memory>

KaAbsGeometry::KaAbsGeometry(const KaAbsGeometry& other)
    : m_is3D(other.m_is3D)
    , m_isMeasure(other.m_isMeasure)
    , m_srs(other.m_srs ? other.m_srs->clone() : nullptr)
{
}

KaAbsGeometry::~KaAbsGeometry()
{
    delete m_srs;
}

void KaAbsGeometry::assignSpatialReference(const KaSpatialReference* srs)
{
    KaSpatialReference* copy = srs ? srs->clone() : nullptr;
    delete m_srs;
    m_srs = copy;
}

bool KaAbsGeometry::transform(KaCoordinateTransformation* ct)
{
    if (!ct)
        return false;
    QVector<double> xs, ys, zs;
    visitVertices([&](double& x, double& y, double& z, double&) {
        xs.append(x);
        ys.append(y);
        zs.append(std::isnan(z) ? 0.0 : z);
    });
    if (!ct->transformInPlace(xs.data(), ys.data(), m_is3D ? zs.data() : nullptr, xs.size()))
        return false;
    int i = 0;
    visitVertices([&](double& x, double& y, double& z, double&) {
        x = xs[i];
        y = ys[i];
        if (!std::isnan(z))
            z = zs[i];
        ++i;
    });
    assignSpatialReference(ct->destinationSRS());
    return true;
}

bool KaAbsGeometry::transformTo(const KaSpatialReference* dest)
{
    if (!dest)
        return false;
    if (!m_srs || m_srs->isNull() || m_srs->isSame(dest)) {
        assignSpatialReference(dest);
        return true;
    }
    std::unique_ptr<KaCoordinateTransformation> ct(KaCoordinateTransformation::create(m_srs, dest));
    return ct && transform(ct.get());
}
