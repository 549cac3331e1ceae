#pragma once

#include "KaAbsFeatureIteratorFromSource.h"
#include "KaExpression.h"
#include "KaExpressionContext.h"
#include "KaIteratorFeatureSource.h"
#include "KaLayerDb.h"

#include <memory>

// A feature source of a pro layer: a store of its own on a read-only
// connection, opened on first use, so a render thread never shares the GUI
// thread's connection. Each iterator prepares a statement of its own.
class KaDbIteratorSource : public KaIteratorFeatureSource, public KaLayerDb
{
public:
    explicit KaDbIteratorSource(const QString& path);
    ~KaDbIteratorSource() override;

    KaFeatureIterator features(const KaFeatureRequest& request = KaFeatureRequest()) override;
    KaWkbTypes::Type wkbType() const override;
    qint64 featureCount() const override;
    KaFeatureDefn featureDefn() const override;
};

// Reads the rows of one query of a pro layer source. Conditions the SQL form
// cannot say exactly (a partial or failed translation) are checked on each
// feature.
class KaDbFeatureIterator : public KaAbsFeatureIteratorFromSource<KaDbIteratorSource>
{
public:
    KaDbFeatureIterator(KaDbIteratorSource* source, const KaFeatureRequest& request, sqlite3_stmt* statement,
                        bool evaluateExpression);
    ~KaDbFeatureIterator() override;

    bool fetchFeature(KaFeature& feature) override;
    bool rewind() override;
    bool close() override;

private:
    sqlite3_stmt* m_statement;
    std::unique_ptr<KaExpression> m_expression;
    KaExpressionContext m_context;
};
