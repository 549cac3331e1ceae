#pragma once

#include "KaGeometry.h"

#include <QVector>

// A collection of geometries; owns its parts. The multi classes restrict the
// kind of their parts.
class KACORE_EXPORT KaGeometryCollection : public KaGeometry
{
public:
    KaGeometryCollection() = default;
    KaGeometryCollection(const KaGeometryCollection& other);
    KaGeometryCollection& operator=(const KaGeometryCollection& other);
    ~KaGeometryCollection() override;

    // Any collection or multi geometry, else null.
    static KaGeometryCollection* cast(KaAbsGeometry* geometry);
    static const KaGeometryCollection* cast(const KaAbsGeometry* geometry);

    KaGeometry* clone() const override;
    KaWkbTypes::Type wkbType() const override;
    bool isEmpty() const override;
    KaRectangle envelope() const override;

    int numGeometries() const { return m_parts.size(); }
    // Borrowed; null when out of range.
    KaGeometry* geometryN(int index) const;
    // Takes the part. A part of the wrong kind is refused and deleted. The
    // first part of an empty collection decides its dimensions.
    bool addGeometry(KaGeometry* geometry);
    bool removeGeometry(int index);
    void clear();

protected:
    virtual bool acceptsPart(const KaGeometry* geometry) const;
    void vertexSequences(QVector<VertexSequence>& out, int firstPart) const override;
    OGRGeometry* createOGR() const override;
    virtual OGRGeometry* createEmptyOGR() const;
    void writeWktBody(QString& out, int precision, bool withZ, bool withM) const override;
    bool assignContent(const KaGeometry& other) override;
    void setDimensions(bool is3D, bool isMeasure) override;
    // Multi types write their parts without type words.
    virtual bool writesPartTypes() const { return true; }

    QVector<KaGeometry*> m_parts;
};
