#pragma once

#include "KaAbsFeatureIteratorFromSource.h"
#include "KaCoreModuleGlobal.h"
#include "KaLayerDataFeatureSource.h"
#include "KaMultiGeometryFeature.h"

#include <QHash>
#include <QString>
#include <QVector>

#include <limits>

// Delivers the ids its source listed, in order, read from the store a page
// at a time with one statement per page (or, when the source asks for every
// feature, the table's rows in id order a page at a time). An id the store cannot read
// (removed meanwhile) is skipped, never delivered under the previous
// feature's contents. Does not own its source.
class KACOREMODULE_EXPORT KaLayerDataFeatureIterator : public KaAbsFeatureIteratorFromSource<KaLayerDataFeatureSource>
{
public:
    KaLayerDataFeatureIterator(KaLayerDataFeatureSource* source, const KaFeatureRequest& request);
    ~KaLayerDataFeatureIterator() override;

    bool fetchFeature(KaFeature& feature) override;
    // A whole layer's plain points straight from the store; a page read
    // by fetchFeature() is delivered first.
    int fetchPoints(qint64* ids, double* xy, int most) override;
    // The drawing connection's data token, while every page read so far
    // came through that connection at the token it has now.
    qint64 dataVersion() override;
    bool rewind() override;
    bool close() override;

private:
    // Index in the source's id list of the next page to read.
    int m_position = 0;
    // When the source reads every feature: the last id looked at.
    qint64 m_lastId = std::numeric_limits<qint64>::min();
    QVector<KaMultiGeometryFeature> m_page;
    QVector<int> m_read;
    int m_pagePos = 0;
    KaFeatureDefn m_treeFieldsOf; // the definition the three indexes below are of
    int m_symbolAt = -1;
    int m_labelAt = -1;
    int m_visibleAt = -1;
    QHash<qint64, QString> m_styleKeys; // style id to its key text
    // False when the request wants no field: the attribute columns are
    // not read.
    bool m_attributes = true;
    // Once points are read by fetchPoints(): the size of fetchFeature()'s
    // next page.
    int m_pointsPage = 0;
    // The data token every page so far was read at: kUnread before the
    // first, -1 once a page was read otherwise or at another token.
    static const qint64 kUnread = -2;
    qint64 m_readVersion = kUnread;
    void pageReadAt(qint64 version);
};
