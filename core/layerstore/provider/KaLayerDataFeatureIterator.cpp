#include "KaLayerDataFeatureIterator.h"

#include "KaFeature.h"
#include "KaLayerDataProvider.h"
#include "KaLayerSpatialiteDB.h"

#include <QtDebug>

#include <algorithm>

KaLayerDataFeatureIterator::KaLayerDataFeatureIterator(KaLayerDataFeatureSource* source, const KaFeatureRequest& request)
    : KaAbsFeatureIteratorFromSource<KaLayerDataFeatureSource>(source, false, request)
{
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
    while (m_pagePos >= m_read.size())
    {
        if (m_position >= ids.size())
            return false;
        const int size = std::min(kLargestPage, std::max(kFirstPage, m_position));
        store->readFeatures(ids, m_position, size, m_page, m_read);
        m_position += size;
        m_pagePos = 0;
    }
    const KaMultiGeometryFeature& read = m_page.at(m_read.at(m_pagePos++));
    // The feature part is shared, not copied; the stored keys go along when
    // the caller reads into a mixed-geometry feature.
    feature.KaFeature::operator=(read);
    if (auto* node = dynamic_cast<KaMultiGeometryFeature*>(&feature))
    {
        const QVariant style = read.attribute(QStringLiteral("ka_symbol"));
        const QVariant label = read.attribute(QStringLiteral("ka_label"));
        node->SetFeatureType(read.GetFeatureType());
        node->setShowFlags(read.attribute(QStringLiteral("ka_visible")).toInt());
        node->SetStyleKey(style.isNull() ? QString() : QString::number(style.toLongLong()));
        node->setLabelStyleKey(label.isNull() ? -1 : label.toLongLong());
    }
    return true;
}

bool KaLayerDataFeatureIterator::rewind()
{
    m_position = 0;
    m_pagePos = 0;
    m_read.clear();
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
