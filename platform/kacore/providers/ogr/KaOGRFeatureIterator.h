#pragma once

#include "KaAbsFeatureIteratorFromSource.h"
#include "KaExpression.h"
#include "KaExpressionContext.h"
#include "KaOGRFeatureSource.h"

#include <QList>

#include <memory>

class OGRFeature;

// Streams the features of an OGR layer, one OGR feature at a time.
class KaOGRFeatureIterator : public KaAbsFeatureIteratorFromSource<KaOGRFeatureSource>
{
public:
    KaOGRFeatureIterator(KaOGRFeatureSource* source, bool ownSource, const KaFeatureRequest& request);
    ~KaOGRFeatureIterator() override;

    bool fetchFeature(KaFeature& feature) override;
    bool rewind() override;
    bool close() override;

    // Fills a feature of the definition from an OGR feature.
    static void convertFeature(OGRFeature* in, const KaFeatureDefn& defn, const QVector<int>& fieldMap, const QVector<int>& fieldTypes,
                               QTextCodec* codec, KaFeature& out);

private:
    bool accept(const KaFeature& feature);

    OGRLayer* m_layer = nullptr;
    QList<qint64> m_ids;
    bool m_useIds = false;
    int m_idPos = 0;
    std::unique_ptr<KaExpression> m_expression;
    KaExpressionContext m_context;
};
