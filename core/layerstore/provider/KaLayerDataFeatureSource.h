#pragma once

#include "KaCoreModuleGlobal.h"
#include "KaFeatureDefn.h"
#include "KaIteratorFeatureSource.h"
#include "KaRectangle.h"

#include <QList>
#include <QSet>
#include <QString>

class KaLayerDataProvider;
class KaLayerSpatialiteDB;

// Serves one request at a time on a native layer: lists the ids of the
// request once through the store (every feature needs no list), and its iterators read them one by one
// through the store's feature cache. Made per request by the provider and
// freed with the iterator it hands out; the provider must outlive it. Used
// by one thread at a time.
class KACOREMODULE_EXPORT KaLayerDataFeatureSource : public KaIteratorFeatureSource
{
public:
    explicit KaLayerDataFeatureSource(KaLayerDataProvider* provider);
    ~KaLayerDataFeatureSource() override;

    KaFeatureIterator features(const KaFeatureRequest& request = KaFeatureRequest()) override;
    KaWkbTypes::Type wkbType() const override;
    qint64 featureCount() const override;
    KaFeatureDefn featureDefn() const override { return m_featureDefn; }

    KaLayerDataProvider* provider() const { return m_provider; }
    // The ids of the latest request, in delivery order; a rectangle's are
    // listed at the first ask.
    const QList<qint64>& idList();
    // True when the latest request is every live feature in id order: then
    // no ids are listed and the iterator reads the table page after page.
    bool readsAllInIdOrder() const { return m_allInIdOrder; }

private:
    bool listIds(const KaFeatureRequest& request, bool& narrow);
    // The kinds of request listIds answers, each within rect unless it is
    // null: every live feature; one id; the wanted ids (sorted); those a
    // condition selects (narrow when it is to be checked per feature).
    void listAll(KaLayerSpatialiteDB* store, const KaRectangle& rect);
    void listOne(KaLayerSpatialiteDB* store, qint64 id, const KaRectangle& rect);
    bool listWanted(KaLayerSpatialiteDB* store, const QSet<qint64>& wanted, const KaRectangle& rect);
    bool listMatching(KaLayerSpatialiteDB* store, const QString& condition, const KaRectangle& rect, bool& narrow);
    // A feature row that is neither removed nor a folder.
    bool isLive(qint64 id);

    KaLayerDataProvider* m_provider;
    QList<qint64> m_ids;
    bool m_allInIdOrder = false;
    // A rectangle whose ids are listed when first asked for: a renderer is
    // made on the GUI thread and reads on its own, and one that draws the
    // points kept from an earlier draw never reads.
    KaRectangle m_unlistedRect;
    bool m_listPending = false;
    KaFeatureDefn m_featureDefn;
};
