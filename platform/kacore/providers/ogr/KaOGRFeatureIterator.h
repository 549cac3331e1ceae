#pragma once

#include "KaAbsFeatureIteratorFromSource.h"
#include "KaExpression.h"
#include "KaExpressionContext.h"
#include "KaOGRFeatureSource.h"

#include <QList>
#include <QVector>

#include <memory>

class KaShapePointReader;
class OGRFeature;

// Streams the features of an OGR layer, one OGR feature at a time. Fields
// outside the request's attribute subset are neither read by GDAL (ignored
// fields) nor converted, and stay NULL.
class KaOGRFeatureIterator : public KaAbsFeatureIteratorFromSource<KaOGRFeatureSource>
{
public:
    KaOGRFeatureIterator(KaOGRFeatureSource* source, bool ownSource, const KaFeatureRequest& request);
    ~KaOGRFeatureIterator() override;

    bool fetchFeature(KaFeature& feature) override;
    bool rewind() override;
    bool close() override;

private:
    // One field to convert: its index in our definition, in the OGR layer
    // and its OGR type.
    struct FieldRead
    {
        int index;
        int ogrIndex;
        int ogrType;
    };

    bool accept(const KaFeature& feature);
    // Tells GDAL which fields it need not read.
    void applyIgnoredFields();
    // Fills the caller's feature in place: values, id and geometry.
    void convertFeature(OGRFeature* in, KaFeature& out);
    // The definition and the NULL values of a feature filled in place.
    QVariant* prepareFeature(KaFeature& out) const;
    // Sets a plain point, reusing the one the feature holds.
    static void setPoint(KaFeature& out, double x, double y);
    // The next feature through the point reader.
    bool fetchPoint(KaFeature& feature);

    OGRLayer* m_layer = nullptr;
    QList<qint64> m_ids;
    bool m_useIds = false;
    int m_idPos = 0;
    QVector<FieldRead> m_reads;
    QVector<int> m_nullFields; // fields left NULL: not wanted or not in the file
    bool m_hasSubset = false;
    std::unique_ptr<KaExpression> m_expression;
    // Points of a point shapefile straight from its files.
    std::unique_ptr<KaShapePointReader> m_points;
    // The points come from the reader, the fields from GDAL.
    bool m_pointsBesideFields = false;
    // GDAL reads the geometry too (a shape the reader does not know).
    bool m_geometryWanted = false;
    qint64 m_nextRecord = 0;
    KaExpressionContext m_context;
};
