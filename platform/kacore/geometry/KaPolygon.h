#pragma once

#include "KaGeometry.h"
#include "KaLinearRing.h"

#include <QVector>

#include <memory>

// A polygon: one exterior ring and any number of holes. Owns its rings.
class KACORE_EXPORT KaPolygon : public KaGeometry
{
public:
    KaPolygon() = default;
    KaPolygon(const KaPolygon& other);
    KaPolygon& operator=(const KaPolygon& other);
    ~KaPolygon() override;

    KaGeometry* clone() const override;
    KaWkbTypes::Type wkbType() const override;
    bool isEmpty() const override;
    KaRectangle envelope() const override;

    // Take the ring; the polygon's dimensions follow the exterior ring.
    void setExteriorRing(KaLinearRing* ring);
    void addInteriorRing(KaLinearRing* ring);
    bool removeInteriorRing(int index);
    // Borrowed; null when there is none.
    KaLinearRing* exteriorRing() const { return m_exterior.get(); }
    int numInteriorRing() const { return m_interiors.size(); }
    KaLinearRing* interiorRing(int index) const;
    void clear();

protected:
    void vertexSequences(QVector<VertexSequence>& out, int firstPart) const override;
    OGRGeometry* createOGR() const override;
    void writeWktBody(QString& out, int precision, bool withZ, bool withM) const override;
    bool assignContent(const KaGeometry& other) override;
    void setDimensions(bool is3D, bool isMeasure) override;

private:
    std::unique_ptr<KaLinearRing> m_exterior;
    QVector<KaLinearRing*> m_interiors;
};
