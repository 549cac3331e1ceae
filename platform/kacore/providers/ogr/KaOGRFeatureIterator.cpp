#include "KaOGRFeatureIterator.h"

#include "KaExpressionNode.h"
#include "KaGeometry.h"
#include "KaGeometryFactory.h"
#include "KaPoint.h"

#include <ogrsf_frmts.h>

#include <algorithm>

KaOGRFeatureIterator::KaOGRFeatureIterator(KaOGRFeatureSource* source, bool ownSource, const KaFeatureRequest& request)
    : KaAbsFeatureIteratorFromSource<KaOGRFeatureSource>(source, ownSource, request)
{
    if (request.filter() == KaFeatureRequest::FilterFid || request.filter() == KaFeatureRequest::FilterFids)
    {
        m_useIds = true;
        m_ids = request.filterFIDs().values();
        std::sort(m_ids.begin(), m_ids.end());
    }
    else if (request.filter() == KaFeatureRequest::FilterExpression)
    {
        m_context.setFeatureDefn(source->featureDefn());
        m_expression.reset(new KaExpression(request.filterExpression()));
        m_expression->prepare(&m_context);
    }
    m_layer = source->layer();
    if (m_layer && request.hasSubsetOfAttributes() && !m_expression)
    {
        // Fields nobody reads are not even parsed: the source's layer handle
        // is this iterator's alone.
        const KaFeatureDefn& defn = source->defnRef();
        const QVector<int>& fieldMap = source->fieldMap();
        OGRFeatureDefn* ogrDefn = m_layer->GetLayerDefn();
        QList<QByteArray> names;
        for (int i = 0; i < defn.count(); ++i)
        {
            const int f = i < fieldMap.size() ? fieldMap.at(i) : i;
            if (f >= 0 && f < ogrDefn->GetFieldCount() && !request.subsetOfAttributes().contains(defn.at(i).name()))
                names << QByteArray(ogrDefn->GetFieldDefn(f)->GetNameRef());
        }
        QVector<const char*> list;
        for (const QByteArray& name : names)
            list << name.constData();
        list << nullptr;
        m_layer->SetIgnoredFields(list.data());
    }
    rewind();
}

KaOGRFeatureIterator::~KaOGRFeatureIterator()
{
    close();
}

bool KaOGRFeatureIterator::rewind()
{
    if (mClosed || !m_layer)
        return false;
    const KaRectangle& rect = mRequest.filterRect();
    if (rect.isNull())
        m_layer->SetSpatialFilter(nullptr);
    else
        m_layer->SetSpatialFilterRect(rect.xMin(), rect.yMin(), rect.xMax(), rect.yMax());
    m_layer->ResetReading();
    m_idPos = 0;
    return true;
}

bool KaOGRFeatureIterator::close()
{
    m_layer = nullptr;
    return KaAbsFeatureIterator::close();
}

static QString readText(const char* text, QTextCodec* codec)
{
    return codec ? codec->toUnicode(text) : QString::fromUtf8(text);
}

void KaOGRFeatureIterator::convertFeature(OGRFeature* in, const KaFeatureDefn& defn, const QVector<int>& fieldMap, const QVector<int>& fieldTypes,
                                          QTextCodec* codec, KaFeature& out)
{
    // The caller's object is filled in place (it may be a subclass); its
    // value slots are overwritten rather than reallocated per feature.
    if (!out.hasFeatureDefn() || *out.defnRef() != defn)
        out.setFeatureDefn(defn);
    const int count = defn.count();
    OGRFeatureDefn* ogrDefn = in->GetDefnRef();
    auto set = [&out](int i, const QVariant& v) { out.setField(i, v); };
    for (int i = 0; i < count; ++i)
    {
        const int f = i < fieldMap.size() ? fieldMap.at(i) : i;
        if (f < 0 || !in->IsFieldSetAndNotNull(f))
        {
            set(i, QVariant());
            continue;
        }
        const int type = i < fieldTypes.size() ? fieldTypes.at(i) : int(ogrDefn->GetFieldDefn(f)->GetType());
        switch (type)
        {
        case OFTInteger:
            set(i, QVariant(in->GetFieldAsInteger(f)));
            break;
        case OFTInteger64:
            set(i, QVariant(qint64(in->GetFieldAsInteger64(f))));
            break;
        case OFTReal:
            set(i, QVariant(in->GetFieldAsDouble(f)));
            break;
        case OFTDate:
        case OFTTime:
        case OFTDateTime:
        {
            int y = 0, m = 0, d = 0, h = 0, mi = 0, tz = 0;
            float s = 0;
            in->GetFieldAsDateTime(f, &y, &m, &d, &h, &mi, &s, &tz);
            const QTime time(h, mi, int(s), int((s - int(s)) * 1000 + 0.5f) % 1000);
            const int t = type;
            if (t == OFTDate)
                set(i, QVariant(QDate(y, m, d)));
            else if (t == OFTTime)
                set(i, QVariant(time));
            else
                set(i, QVariant(QDateTime(QDate(y, m, d), time)));
            break;
        }
        case OFTIntegerList:
        {
            int n = 0;
            const int* list = in->GetFieldAsIntegerList(f, &n);
            QVariantList l;
            for (int k = 0; k < n; ++k)
                l << list[k];
            set(i, l);
            break;
        }
        case OFTInteger64List:
        {
            int n = 0;
            const GIntBig* list = in->GetFieldAsInteger64List(f, &n);
            QVariantList l;
            for (int k = 0; k < n; ++k)
                l << qint64(list[k]);
            set(i, l);
            break;
        }
        case OFTRealList:
        {
            int n = 0;
            const double* list = in->GetFieldAsDoubleList(f, &n);
            QVariantList l;
            for (int k = 0; k < n; ++k)
                l << list[k];
            set(i, l);
            break;
        }
        case OFTStringList:
        {
            QStringList l;
            for (char** s = in->GetFieldAsStringList(f); s && *s; ++s)
                l << readText(*s, codec);
            set(i, l);
            break;
        }
        case OFTBinary:
        {
            int n = 0;
            const GByte* bytes = in->GetFieldAsBinary(f, &n);
            set(i, QByteArray(reinterpret_cast<const char*>(bytes), n));
            break;
        }
        default:
            set(i, QVariant(readText(in->GetFieldAsString(f), codec)));
            break;
        }
    }
    out.setFID(in->GetFID());
    const OGRGeometry* g = in->GetGeometryRef();
    if (!g)
        out.clearGeometry();
    else if (wkbFlatten(g->getGeometryType()) == wkbPoint && !g->IsEmpty() && !g->Is3D() && !g->IsMeasured())
    {
        // The common case without a detour through the factory; a plain
        // point already held by the feature is reused rather than reallocated.
        const OGRPoint* p = g->toPoint();
        KaPoint* held = out.hasGeometry() ? dynamic_cast<KaPoint*>(out.geometryRef()) : nullptr;
        if (held && !held->is3D() && !held->isMeasure() && !held->spatialReference())
        {
            held->setX(p->getX());
            held->setY(p->getY());
        }
        else
            out.setGeometryDirectly(new KaPoint(p->getX(), p->getY()));
    }
    else
        out.setGeometryDirectly(KaGeometryFactory::fromOGR(g));
}

bool KaOGRFeatureIterator::accept(const KaFeature& feature)
{
    if (!m_expression)
        return true;
    if (!m_expression->isValid())
        return false;
    m_context.setFeature(feature);
    return KaExpressionNode::isTrue(m_expression->evaluate(&m_context));
}

bool KaOGRFeatureIterator::fetchFeature(KaFeature& feature)
{
    if (mClosed || isSourceGone() || !m_layer)
        return false;
    const KaFeatureDefn& defn = mSource->defnRef();
    while (true)
    {
        OGRFeature* in = nullptr;
        if (m_useIds)
        {
            while (!in && m_idPos < m_ids.size())
            {
                in = m_layer->GetFeature(m_ids.at(m_idPos++));
                if (in && !mRequest.filterRect().isNull())
                {
                    const KaRectangle& r = mRequest.filterRect();
                    OGREnvelope env;
                    if (in->GetGeometryRef())
                        in->GetGeometryRef()->getEnvelope(&env);
                    if (!in->GetGeometryRef() || env.MaxX < r.xMin() || env.MinX > r.xMax() || env.MaxY < r.yMin() || env.MinY > r.yMax())
                    {
                        OGRFeature::DestroyFeature(in);
                        in = nullptr;
                    }
                }
            }
        }
        else
            in = m_layer->GetNextFeature();
        if (!in)
            return false;
        convertFeature(in, defn, mSource->fieldMap(), mSource->fieldTypes(), mSource->textCodec(), feature);
        OGRFeature::DestroyFeature(in);
        if (accept(feature))
            return true;
    }
}
