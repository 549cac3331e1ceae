#include "KaOGRFeatureSource.h"

#include "KaCore.h"
#include "KaOGRFeatureIterator.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

KaOGRFeatureSource::KaOGRFeatureSource(const KaOGRProvider::OpenSpec& spec, const KaFeatureDefn& defn, KaWkbTypes::Type wkbType)
    : m_spec(spec)
    , m_defn(defn)
    , m_wkbType(wkbType)
{
    m_codec = KaOGRProvider::codecFor(spec.textEncoding);
}

KaOGRFeatureSource::~KaOGRFeatureSource()
{
    // Iterators still open are closed by the base class; they only touch the
    // layer in fetchFeature, which they stop doing once closed.
    if (m_ds)
        GDALClose(m_ds);
}

OGRLayer* KaOGRFeatureSource::layer()
{
    if (m_layer || m_openFailed)
        return m_layer;
    QString error;
    m_ds = KaOGRProvider::openDataset(m_spec, false, &m_layer, &error);
    if (!m_ds)
    {
        m_openFailed = true;
        KaCore::log(KaLogWarn, QStringLiteral("[Read OGR layer]:%1").arg(error));
        return nullptr;
    }
    // Fields are matched by name: the file may have changed since the
    // provider read its definition.
    OGRFeatureDefn* ogrDefn = m_layer->GetLayerDefn();
    m_fieldMap.resize(m_defn.count());
    for (int i = 0; i < m_defn.count(); ++i)
    {
        const QByteArray name = m_codec ? m_codec->fromUnicode(m_defn.at(i).name()) : m_defn.at(i).name().toUtf8();
        const int direct = i < ogrDefn->GetFieldCount() && name == ogrDefn->GetFieldDefn(i)->GetNameRef() ? i : -1;
        m_fieldMap[i] = direct >= 0 ? direct : ogrDefn->GetFieldIndex(name.constData());
    }
    m_fieldTypes.resize(m_fieldMap.size());
    for (int i = 0; i < m_fieldMap.size(); ++i)
        m_fieldTypes[i] = m_fieldMap.at(i) >= 0 ? int(ogrDefn->GetFieldDefn(m_fieldMap.at(i))->GetType()) : -1;
    return m_layer;
}

qint64 KaOGRFeatureSource::featureCount() const
{
    OGRLayer* l = const_cast<KaOGRFeatureSource*>(this)->layer();
    return l ? l->GetFeatureCount(TRUE) : -1;
}

KaFeatureIterator KaOGRFeatureSource::features(const KaFeatureRequest& request)
{
    return KaFeatureIterator(new KaOGRFeatureIterator(this, false, request));
}
