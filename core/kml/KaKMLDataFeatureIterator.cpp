/*
 * Walks the node list its source made for a request and copies out one feature per fetch, asking
 * the provider each time whether the node is still in the tree.
 */
#include "KaKMLDataFeatureIterator.h"
#include "KaKMLDataProvider.h"
#include <QtDebug>

KaKMLDataFeatureIterator::KaKMLDataFeatureIterator(KaKMLDataFeatureSource* source, bool ownSource,
                                                   const KaFeatureRequest& request)
    : KaAbsFeatureIteratorFromSource<KaKMLDataFeatureSource>(source, ownSource, request)
{
}

KaKMLDataFeatureIterator::~KaKMLDataFeatureIterator() = default;

bool KaKMLDataFeatureIterator::fetchFeature(KaFeature& feature)
{
    if (mClosed || !mSource || isSourceGone() || !mSource->provider())
        return false;
    const auto& nodes = mSource->nodes();
    while (m_position < nodes.size()) {
        // The cursor moves on before the check, so a removed node is passed over once.
        const auto& entry = nodes.at(m_position++);
        if (mSource->provider()->copyIfLive(entry.first, entry.second, feature))
            return true;
    }
    return false;
}

bool KaKMLDataFeatureIterator::rewind()
{
    m_position = 0;
    qDebug() << "重置迭代器游标";
    return true;
}

bool KaKMLDataFeatureIterator::close()
{
    if (mClosed)
        return true;
    // A source that is already gone must not be called; a living one is told before the base class
    // closes.
    if (mSource && !isSourceGone())
        mSource->removeIteartor(this);
    qDebug() << "关闭迭代器";
    return KaAbsFeatureIterator::close();
}
