#include "KaOGRFeatureIterator.h"

#include "KaExpressionNode.h"
#include "KaGeometry.h"
#include "KaGeometryFactory.h"
#include "KaPoint.h"
#include "KaShapePointReader.h"

#include <ogrsf_frmts.h>

#include <algorithm>
#include <cmath>
#include <cstring>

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
    // Fields nobody reads are not even parsed (the source's layer handle is
    // this iterator's alone). A filter or an order may read any field.
    m_hasSubset = request.hasSubsetOfAttributes() && !m_expression && request.orderBy().isEmpty();
    const QVector<int>& fieldMap = source->fieldMap();
    const QVector<int>& fieldTypes = source->fieldTypes();
    for (int i = 0; i < source->defnRef().count(); ++i)
    {
        const int ogrIndex = i < fieldMap.size() ? fieldMap.at(i) : -1;
        if (ogrIndex >= 0 && (!m_hasSubset || request.wantsAttribute(source->defnRef().at(i).name())))
            m_reads.append({i, ogrIndex, fieldTypes.at(i)});
        else
            m_nullFields.append(i);
    }
    // Points of a point shapefile, in file order, come straight from the
    // files: alone, or beside the fields GDAL reads without their geometry
    // (GDAL's spatial filter needs the geometry, so not with a rectangle).
    if (m_layer && !m_expression && !m_useIds && source->isPointShapefile() && request.orderBy().isEmpty()
        && (m_reads.isEmpty() || request.filterRect().isNull()))
    {
        m_layer->SetSpatialFilter(nullptr);
        auto points = std::make_unique<KaShapePointReader>();
        if (points->open(source->files(), QString::fromUtf8(m_layer->GetName()), m_layer->GetFeatureCount(FALSE)))
        {
            m_points = std::move(points);
            m_pointsBesideFields = !m_reads.isEmpty();
        }
    }
    applyIgnoredFields();
    rewind();
}

KaOGRFeatureIterator::~KaOGRFeatureIterator()
{
    close();
}

void KaOGRFeatureIterator::applyIgnoredFields()
{
    if (!m_layer)
        return;
    std::vector<const char*> ignored;
    if (m_pointsBesideFields && !m_geometryWanted)
        ignored.push_back("OGR_GEOMETRY");
    if (m_hasSubset)
    {
        OGRFeatureDefn* ogrDefn = m_layer->GetLayerDefn();
        const QVector<int>& fieldMap = mSource->fieldMap();
        for (int i : m_nullFields)
        {
            if (i < fieldMap.size() && fieldMap.at(i) >= 0)
                ignored.push_back(ogrDefn->GetFieldDefn(fieldMap.at(i))->GetNameRef());
        }
    }
    if (ignored.empty())
    {
        m_layer->SetIgnoredFields(nullptr);
        return;
    }
    ignored.push_back(nullptr);
    m_layer->SetIgnoredFields(ignored.data());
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
    m_nextRecord = 0;
    return true;
}

bool KaOGRFeatureIterator::close()
{
    m_layer = nullptr;
    return KaAbsFeatureIterator::close();
}

namespace
{
QString readText(const char* text, QTextCodec* codec)
{
    return codec ? codec->toUnicode(text) : QString::fromUtf8(text);
}

// Writes UTF-8 text into the value, reusing its string's buffer when the
// value already holds an unshared string and the text is ASCII.
void setText(QVariant& value, const char* text, QTextCodec* codec)
{
    if (!codec && value.userType() == QMetaType::QString && value.isDetached())
    {
        const size_t length = std::strlen(text);
        QString* held = static_cast<QString*>(value.data());
        if (length < size_t(1) << 30 && held->isDetached())
        {
            // Widened while checked in one pass; text that is not ASCII is
            // decoded again below.
            held->resize(int(length));
            ushort* out = reinterpret_cast<ushort*>(held->data());
            unsigned char seen = 0;
            for (size_t k = 0; k < length; ++k)
            {
                const unsigned char c = static_cast<unsigned char>(text[k]);
                out[k] = c;
                seen |= c;
            }
            if (seen < 0x80)
                return;
        }
    }
    value = QVariant(readText(text, codec));
}
}

QVariant* KaOGRFeatureIterator::prepareFeature(KaFeature& out) const
{
    // The caller's object is filled in place (it may be a subclass); its
    // value slots are overwritten rather than reallocated per feature.
    const KaFeatureDefn& defn = mSource->defnRef();
    if (!out.hasFeatureDefn() || *out.defnRef() != defn)
        out.setFeatureDefn(defn);
    QVariant* values = out.attributesForWriting();
    for (int i : m_nullFields)
    {
        if (values[i].isValid())
            values[i] = QVariant();
    }
    return values;
}

void KaOGRFeatureIterator::setPoint(KaFeature& out, double x, double y)
{
    KaGeometry* heldGeometry = out.hasGeometry() ? out.geometryRef() : nullptr;
    KaPoint* held = heldGeometry && heldGeometry->wkbType() == KaWkbTypes::Point ? static_cast<KaPoint*>(heldGeometry) : nullptr;
    if (held && !held->spatialReference())
    {
        held->setX(x);
        held->setY(y);
    }
    else
        out.setGeometryDirectly(new KaPoint(x, y));
}

void KaOGRFeatureIterator::convertFeature(OGRFeature* in, KaFeature& out)
{
    QVariant* values = prepareFeature(out);
    QTextCodec* codec = mSource->textCodec();
    for (const FieldRead& read : m_reads)
    {
        QVariant& value = values[read.index];
        const int f = read.ogrIndex;
        // The index and type come from the layer's own definition, so GDAL's
        // unchecked accessors are safe here.
        if (!in->IsFieldSetAndNotNullUnsafe(f))
        {
            if (value.isValid())
                value = QVariant();
            continue;
        }
        switch (read.ogrType)
        {
        case OFTInteger:
            value.setValue(in->GetFieldAsIntegerUnsafe(f));
            break;
        case OFTInteger64:
            value.setValue(qint64(in->GetFieldAsInteger64Unsafe(f)));
            break;
        case OFTReal:
            value.setValue(in->GetFieldAsDoubleUnsafe(f));
            break;
        case OFTString:
            setText(value, in->GetFieldAsStringUnsafe(f), codec);
            break;
        case OFTDate:
        case OFTTime:
        case OFTDateTime:
        {
            int y = 0, m = 0, d = 0, h = 0, mi = 0, tz = 0;
            float s = 0;
            in->GetFieldAsDateTime(f, &y, &m, &d, &h, &mi, &s, &tz);
            const QTime time(h, mi, int(s), int((s - int(s)) * 1000 + 0.5f) % 1000);
            if (read.ogrType == OFTDate)
                value = QVariant(QDate(y, m, d));
            else if (read.ogrType == OFTTime)
                value = QVariant(time);
            else
                value = QVariant(QDateTime(QDate(y, m, d), time));
            break;
        }
        case OFTIntegerList:
        {
            int n = 0;
            const int* list = in->GetFieldAsIntegerList(f, &n);
            QVariantList l;
            for (int k = 0; k < n; ++k)
                l << list[k];
            value = l;
            break;
        }
        case OFTInteger64List:
        {
            int n = 0;
            const GIntBig* list = in->GetFieldAsInteger64List(f, &n);
            QVariantList l;
            for (int k = 0; k < n; ++k)
                l << qint64(list[k]);
            value = l;
            break;
        }
        case OFTRealList:
        {
            int n = 0;
            const double* list = in->GetFieldAsDoubleList(f, &n);
            QVariantList l;
            for (int k = 0; k < n; ++k)
                l << list[k];
            value = l;
            break;
        }
        case OFTStringList:
        {
            QStringList l;
            for (char** s = in->GetFieldAsStringList(f); s && *s; ++s)
                l << readText(*s, codec);
            value = l;
            break;
        }
        case OFTBinary:
        {
            int n = 0;
            const GByte* bytes = in->GetFieldAsBinary(f, &n);
            value = QByteArray(reinterpret_cast<const char*>(bytes), n);
            break;
        }
        default:
            value = QVariant(readText(in->GetFieldAsString(f), codec));
            break;
        }
    }
    out.setFID(in->GetFID());
    if (m_pointsBesideFields)
    {
        double x = 0, y = 0;
        switch (m_points->read(in->GetFID(), &x, &y))
        {
        case KaShapePointReader::Point:
            setPoint(out, x, y);
            return;
        case KaShapePointReader::Null:
        case KaShapePointReader::Deleted:
            out.clearGeometry();
            return;
        case KaShapePointReader::Other:
            break;
        }
        // GDAL reads the shape this reader does not know.
        m_geometryWanted = true;
        applyIgnoredFields();
        OGRFeature* whole = m_layer->GetFeature(in->GetFID());
        m_geometryWanted = false;
        applyIgnoredFields();
        const OGRGeometry* g = whole ? whole->GetGeometryRef() : nullptr;
        out.setGeometryDirectly(g ? KaGeometryFactory::fromOGR(g) : nullptr);
        OGRFeature::DestroyFeature(whole);
        return;
    }
    const OGRGeometry* g = in->GetGeometryRef();
    if (!g)
        out.clearGeometry();
    else if (wkbFlatten(g->getGeometryType()) == wkbPoint && !g->IsEmpty() && !g->Is3D() && !g->IsMeasured())
    {
        // The common case without a detour through the factory; a plain
        // point already held by the feature is reused rather than reallocated.
        const OGRPoint* p = g->toPoint();
        const double xy[2] = {p->getX(), p->getY()};
        if (!std::isfinite(xy[0]) || !std::isfinite(xy[1]))
        {
            out.setGeometryDirectly(KaGeometryFactory::fromOGR(g)); // refused with its log line
            return;
        }
        setPoint(out, xy[0], xy[1]);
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

bool KaOGRFeatureIterator::fetchPoint(KaFeature& feature)
{
    const KaRectangle& rect = mRequest.filterRect();
    const bool filtered = !rect.isNull();
    while (m_nextRecord < m_points->count())
    {
        const qint64 fid = m_nextRecord++;
        double x = 0, y = 0;
        switch (m_points->read(fid, &x, &y))
        {
        case KaShapePointReader::Deleted:
            continue;
        case KaShapePointReader::Null:
            // GDAL's spatial filter drops features without geometry.
            if (filtered)
                continue;
            prepareFeature(feature);
            feature.setFID(fid);
            feature.clearGeometry();
            return true;
        case KaShapePointReader::Point:
            if (filtered && (x < rect.xMin() || x > rect.xMax() || y < rect.yMin() || y > rect.yMax()))
                continue;
            prepareFeature(feature);
            feature.setFID(fid);
            setPoint(feature, x, y);
            return true;
        case KaShapePointReader::Other:
        {
            // GDAL reads what this reader does not know, by id.
            OGRFeature* in = m_layer->GetFeature(fid);
            if (!in)
                continue;
            OGREnvelope env;
            const OGRGeometry* g = in->GetGeometryRef();
            if (g)
                g->getEnvelope(&env);
            if (filtered && (!g || env.MaxX < rect.xMin() || env.MinX > rect.xMax() || env.MaxY < rect.yMin() || env.MinY > rect.yMax()))
            {
                OGRFeature::DestroyFeature(in);
                continue;
            }
            convertFeature(in, feature);
            OGRFeature::DestroyFeature(in);
            return true;
        }
        }
    }
    return false;
}

bool KaOGRFeatureIterator::fetchFeature(KaFeature& feature)
{
    if (mClosed || isSourceGone() || !m_layer)
        return false;
    if (m_points && !m_pointsBesideFields)
        return fetchPoint(feature);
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
        convertFeature(in, feature);
        OGRFeature::DestroyFeature(in);
        if (accept(feature))
            return true;
    }
}
