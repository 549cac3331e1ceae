#pragma once

#include "KaIteratorFeatureSource.h"
#include "KaOGRProvider.h"

#include <QTextCodec>

class GDALDataset;
class OGRLayer;

// Reads one OGR layer through a read-only dataset handle of its own, opened
// on first use. Used by one thread at a time.
class KaOGRFeatureSource : public KaIteratorFeatureSource
{
public:
    KaOGRFeatureSource(const KaOGRProvider::OpenSpec& spec, const KaFeatureDefn& defn, KaWkbTypes::Type wkbType);
    ~KaOGRFeatureSource() override;

    KaFeatureIterator features(const KaFeatureRequest& request = KaFeatureRequest()) override;
    KaWkbTypes::Type wkbType() const override { return m_wkbType; }
    qint64 featureCount() const override;
    KaFeatureDefn featureDefn() const override { return m_defn; }

    // Null when the file cannot be opened any more.
    OGRLayer* layer();
    QTextCodec* textCodec() const { return m_codec; }
    // The field of the OGR layer behind each field of the definition.
    const QVector<int>& fieldMap() const { return m_fieldMap; }
    // The OGR type of each mapped field, read once instead of per feature.
    const QVector<int>& fieldTypes() const { return m_fieldTypes; }
    const KaFeatureDefn& defnRef() const { return m_defn; }

private:
    KaOGRProvider::OpenSpec m_spec;
    KaFeatureDefn m_defn;
    KaWkbTypes::Type m_wkbType;
    GDALDataset* m_ds = nullptr;
    OGRLayer* m_layer = nullptr;
    bool m_openFailed = false;
    QTextCodec* m_codec = nullptr;
    QVector<int> m_fieldMap;
    QVector<int> m_fieldTypes;
};
