#include "KaLayerDataFeatureIterator.h"

#include "KaFeature.h"
#include "KaLayerDataProvider.h"
#include "KaLayerSpatialiteDB.h"

#include <QtDebug>

#include <algorithm>
#include <limits>

KaLayerDataFeatureIterator::KaLayerDataFeatureIterator(KaLayerDataFeatureSource* source,
                                                       const KaFeatureRequest& request)
    : KaAbsFeatureIteratorFromSource<KaLayerDataFeatureSource>(source, false, request)
{
    // A filter or an order may read any field.
    m_attributes = !request.hasSubsetOfAttributes() || !request.subsetOfAttributes().isEmpty()
                   || request.filter() == KaFeatureRequest::FilterExpression || !request.orderBy().isEmpty();
}

KaLayerDataFeatureIterator::~KaLayerDataFeatureIterator()
{
    if (!mClosed)
        qDebug() << "关闭迭代器";
}

namespace
{
// Pages grow from small (a single feature or a few ids answer at once) to a
// size where one statement serves many features.
const int kFirstPage = 256;
const int kLargestPage = 4096;
}

bool KaLayerDataFeatureIterator::fetchFeature(KaFeature& feature)
{
    if (mClosed || !mSource || isSourceGone())
        return false;
    KaLayerSpatialiteDB* store = mSource->provider() ? mSource->provider()->GetSpatialiteDb() : nullptr;
    if (!store)
        return false;
    const QList<qint64>& ids = mSource->idList();
    while (m_pagePos >= m_read.size()) {
        // Read as points, the layer meets a feature of another kind: pages
        // grow from one feature while no plain point comes between them.
        int size = std::min(kLargestPage, std::max(kFirstPage, m_position));
        if (m_pointsPage > 0) {
            size = m_pointsPage;
            m_pointsPage = std::min(kLargestPage, 2 * m_pointsPage);
        }
        if (mSource->readsAllInIdOrder()) {
            // The next page after the last row looked at; none left when
            // the store looked at no row.
            qint64 last = m_lastId;
            qint64 version = -1;
            const int n = store->readFeaturesAfter(m_lastId, size, m_page, last, m_attributes, &version);
            pageReadAt(version);
            if (last == m_lastId)
                return false;
            m_lastId = last;
            m_read.resize(n);
            for (int i = 0; i < n; ++i)
                m_read[i] = i;
        } else {
            if (m_position >= ids.size())
                return false;
            store->readFeatures(ids, m_position, size, m_page, m_read, m_attributes);
            pageReadAt(-1);
        }
        m_position += size;
        m_pagePos = 0;
    }
    const KaMultiGeometryFeature& read = m_page.at(m_read.at(m_pagePos++));
    // The feature part is shared, not copied; the stored keys go along when
    // the caller reads into a mixed-geometry feature.
    feature.KaFeature::operator=(read);
    if (auto* node = dynamic_cast<KaMultiGeometryFeature*>(&feature)) {
        // Pages share one definition: the tree fields are found once.
        if (!(m_treeFieldsOf == *read.defnRef())) {
            m_treeFieldsOf = *read.defnRef();
            m_symbolAt = m_treeFieldsOf.indexOf(QStringLiteral("ka_symbol"));
            m_labelAt = m_treeFieldsOf.indexOf(QStringLiteral("ka_label"));
            m_visibleAt = m_treeFieldsOf.indexOf(QStringLiteral("ka_visible"));
        }
        const QVariant style = read.attribute(m_symbolAt);
        const QVariant label = read.attribute(m_labelAt);
        node->SetFeatureType(read.GetFeatureType());
        node->setShowFlags(read.attribute(m_visibleAt).toInt());
        // A layer has few styles: their key texts are made once and shared.
        QString key;
        if (!style.isNull()) {
            const qint64 styleId = style.toLongLong();
            auto known = m_styleKeys.constFind(styleId);
            if (known == m_styleKeys.constEnd() && m_styleKeys.size() < 1024)
                known = m_styleKeys.insert(styleId, QString::number(styleId));
            key = known != m_styleKeys.constEnd() ? *known : QString::number(styleId);
        }
        node->SetStyleKey(key);
        node->setLabelStyleKey(label.isNull() ? -1 : label.toLongLong());
    }
    return true;
}

int KaLayerDataFeatureIterator::fetchPoints(qint64* ids, double* xy, int most)
{
    if (mClosed || !mSource || isSourceGone() || !mSource->readsAllInIdOrder())
        return -1;
    KaLayerSpatialiteDB* store = mSource->provider() ? mSource->provider()->GetSpatialiteDb() : nullptr;
    if (!store)
        return -1;
    if (m_pagePos < m_read.size())
        return 0;
    qint64 last = m_lastId;
    qint64 version = -1;
    const int n = store->readPointsAfter(m_lastId, most, ids, xy, last, &version);
    pageReadAt(version);
    m_lastId = last;
    if (n > 0 || m_pointsPage == 0)
        m_pointsPage = 1;
    return n;
}

void KaLayerDataFeatureIterator::pageReadAt(qint64 version)
{
    if (m_readVersion == kUnread)
        m_readVersion = version;
    else if (m_readVersion != version)
        m_readVersion = -1;
}

qint64 KaLayerDataFeatureIterator::dataVersion()
{
    if (mClosed || !mSource || isSourceGone() || m_readVersion == -1)
        return -1;
    KaLayerSpatialiteDB* store = mSource->provider() ? mSource->provider()->GetSpatialiteDb() : nullptr;
    const qint64 now = store ? store->drawingDataVersion() : -1;
    return m_readVersion == kUnread || m_readVersion == now ? now : -1;
}

bool KaLayerDataFeatureIterator::rewind()
{
    m_readVersion = kUnread;
    m_position = 0;
    m_pagePos = 0;
    m_read.clear();
    m_lastId = std::numeric_limits<qint64>::min();
    m_pointsPage = 0;
    qDebug() << "重置迭代器游标";
    return true;
}

bool KaLayerDataFeatureIterator::close()
{
    if (mClosed)
        return true;
    if (mSource && !isSourceGone())
        mSource->removeIteartor(this);
    qDebug() << "关闭迭代器";
    return KaAbsFeatureIterator::close();
}
