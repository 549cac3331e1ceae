#include "KaLayerDataFeatureIterator.h"

#include "KaFeature.h"
#include "KaLayerDataProvider.h"
#include "KaLayerSpatialiteDB.h"

#include <QtDebug>

KaLayerDataFeatureIterator::KaLayerDataFeatureIterator(KaLayerDataFeatureSource* source, const KaFeatureRequest& request)
    : KaAbsFeatureIteratorFromSource<KaLayerDataFeatureSource>(source, false, request)
{
}

KaLayerDataFeatureIterator::~KaLayerDataFeatureIterator()
{
    if (!mClosed)
        qDebug() << "关闭迭代器";
}

bool KaLayerDataFeatureIterator::fetchFeature(KaFeature& feature)
{
    if (mClosed || !mSource || isSourceGone())
        return false;
    KaLayerSpatialiteDB* store = mSource->provider() ? mSource->provider()->GetSpatialiteDb() : nullptr;
    if (!store)
        return false;
    const QList<qint64>& ids = mSource->idList();
    while (m_position < ids.size())
    {
        const qint64 id = ids.at(m_position++);
        feature.setFeatureDefn(mSource->featureDefn(), true);
        if (store->getFeature(feature, id))
            return true;
    }
    return false;
}

bool KaLayerDataFeatureIterator::rewind()
{
    m_position = 0;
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
