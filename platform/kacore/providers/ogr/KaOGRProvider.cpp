#include "KaOGRProvider.h"

#include "KaCore.h"
#include "KaExpressionNode.h"
#include "KaGeometry.h"
#include "KaGeometryFactory.h"
#include "KaOGRFeatureSource.h"
#include "KaSpatialReference.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QSysInfo>
#include <QTextCodec>

#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include <errno.h>
#include <iconv.h>

const char* const KaOGRProvider::providerKey = "OGR";

namespace
{
// Our geometry as an OGR object for writing; GDAL's messages stay off stderr.
OGRGeometry* ogrGeometryFromWkb(const QByteArray& wkb)
{
    OGRGeometry* g = nullptr;
    CPLPushErrorHandler(CPLQuietErrorHandler);
    if (OGRGeometryFactory::createFromWkb(wkb.constData(), nullptr, &g, wkb.size()) != OGRERR_NONE) {
        delete g;
        g = nullptr;
    }
    CPLPopErrorHandler();
    return g;
}

// A day's midnight for writing by its parts, in a form with no time zone: a
// local one would not exist where a daylight-saving change skips midnight.
QDateTime dayAtMidnight(const QDate& date)
{
    return QDateTime(date, QTime(0, 0), Qt::UTC);
}

KaFieldType fieldTypeFromOGR(OGRFieldType type)
{
    switch (type) {
    case OFTInteger:
        return KaFieldInteger;
    case OFTIntegerList:
        return KaFieldIntegerList;
    case OFTReal:
        return KaFieldReal;
    case OFTRealList:
        return KaFieldRealList;
    case OFTStringList:
        return KaFieldStringList;
    case OFTBinary:
        return KaFieldBinary;
    case OFTDate:
        return KaFieldDate;
    case OFTTime:
        return KaFieldTime;
    case OFTDateTime:
        return KaFieldDateTime;
    case OFTInteger64:
        return KaFieldInteger64;
    case OFTInteger64List:
        return KaFieldInteger64List;
    default:
        return KaFieldString;
    }
}

OGRFieldType fieldTypeToOGR(KaFieldType type)
{
    switch (type) {
    case KaFieldInteger:
        return OFTInteger;
    case KaFieldIntegerList:
        return OFTIntegerList;
    case KaFieldReal:
        return OFTReal;
    case KaFieldRealList:
        return OFTRealList;
    case KaFieldStringList:
        return OFTStringList;
    case KaFieldBinary:
        return OFTBinary;
    case KaFieldDate:
        return OFTDate;
    case KaFieldTime:
        return OFTTime;
    case KaFieldDateTime:
        return OFTDateTime;
    case KaFieldInteger64:
        return OFTInteger64;
    case KaFieldInteger64List:
        return OFTInteger64List;
    default:
        return OFTString;
    }
}

QString lastGdalError(const QString& fallback)
{
    const char* msg = CPLGetLastErrorMsg();
    return msg && *msg ? QString::fromUtf8(msg) : fallback;
}

bool isGb2312(QString encoding)
{
    encoding = encoding.trimmed().toUpper().remove(QLatin1Char('-')).remove(QLatin1Char('_'));
    return encoding == QLatin1String("GB2312") || encoding == QLatin1String("GB231280")
           || encoding == QLatin1String("EUCCN");
}

// Files said to be GB2312 often hold characters only GBK has (their writers use GBK
// under that name); GBK decodes GB2312 bytes the same, so reading through it loses nothing.
QString readEncoding(const QString& encoding)
{
    return isGb2312(encoding) ? QStringLiteral("CP936") : encoding;
}

// The checks of storedAsAsked for a value that is not NULL, one per kind of
// field; stored: the field holds a value that is not NULL.
bool integerStoredAsAsked(OGRFeature* back, int f, const QVariant& value, bool stored)
{
    qint64 n = 0;
    double d = 0;
    bool isInt = false;
    if (KaExpressionNode::isIntegerValue(value))
        n = value.toLongLong();
    else if (KaExpressionNode::isNumericValue(value)
             || KaExpressionNode::textToNumber(value.toString(), &d, &n, &isInt)) {
        if (KaExpressionNode::isNumericValue(value))
            d = value.toDouble();
        if (KaExpressionNode::isNumericValue(value) || !isInt) {
            // The driver keeps the whole part of a real.
            if (!std::isfinite(d) || std::fabs(d) >= 9.2e18)
                return false;
            n = qint64(d);
        }
    } else
        return false;
    return stored && back->GetFieldAsInteger64(f) == n;
}

bool realStoredAsAsked(OGRFeature* back, int f, const QVariant& value, bool stored)
{
    OGRFieldDefn* field = back->GetFieldDefnRef(f);
    double d = 0;
    if (KaExpressionNode::isNumericValue(value))
        d = value.toDouble();
    else if (!KaExpressionNode::textToNumber(value.toString(), &d))
        return false;
    if (!stored || !std::isfinite(d))
        return !std::isfinite(d);
    double tolerance = std::fabs(d) * 1e-12;
    if (field->GetWidth() > 0)
        tolerance = std::max(tolerance, 0.5 * std::pow(10.0, -field->GetPrecision()));
    return std::fabs(back->GetFieldAsDouble(f) - d) <= tolerance;
}

// Dates, date-times and times: the parts the field's type keeps.
bool dateTimeStoredAsAsked(OGRFeature* back, int f, const QVariant& value, bool stored)
{
    OGRFieldDefn* field = back->GetFieldDefnRef(f);
    QDateTime dt;
    if (value.userType() == QMetaType::QDate)
        dt = dayAtMidnight(value.toDate());
    else if (value.userType() == QMetaType::QDateTime)
        dt = value.toDateTime();
    else if (value.userType() == QMetaType::QTime)
        return true;
    else
        dt = KaExpressionNode::textToDateTime(value.toString());
    if (!dt.isValid() || !stored)
        return false;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, zone = 0;
    float second = 0;
    if (!back->GetFieldAsDateTime(f, &year, &month, &day, &hour, &minute, &second, &zone))
        return false;
    const bool dateKept = field->GetType() == OFTTime || QDate(year, month, day) == dt.date();
    const QTime t = dt.time();
    const bool timeKept =
        field->GetType() == OFTDate
        || (hour == t.hour() && minute == t.minute() && std::fabs(second - (t.second() + t.msec() / 1000.0)) < 0.002);
    return dateKept && timeKept;
}

bool textStoredAsAsked(OGRFeature* back, int f, const QVariant& value, bool stored, QTextCodec* codec)
{
    auto trimmedEnd = [](QString text) {
        int end = text.size();
        while (end > 0 && text.at(end - 1) == QLatin1Char(' '))
            --end;
        text.truncate(end);
        return text;
    };
    const QString asked = trimmedEnd(KaExpressionNode::valueToText(value));
    if (!stored)
        return asked.isEmpty();
    const char* bytes = back->GetFieldAsString(f);
    return trimmedEnd(codec ? codec->toUnicode(bytes) : QString::fromUtf8(bytes)) == asked;
}

// Whether field f of a feature read back after a write holds value as the file can keep
// it: drivers clamp integers to 32 bits, cut texts (254 bytes in a .dbf), turn characters
// outside the file's encoding into others, store NULL for an unreadable date or write a
// real beyond the field's width wrongly, and report success all the same. Reals may lose
// what the field's own decimals cannot show; texts the blanks a .dbf pads with.
bool storedAsAsked(OGRFeature* back, int f, const QVariant& value, QTextCodec* codec)
{
    OGRFieldDefn* field = back->GetFieldDefnRef(f);
    const bool stored = back->IsFieldSetAndNotNull(f);
    const bool dateValue = value.userType() == QMetaType::QDate || value.userType() == QMetaType::QDateTime;
    if (KaExpressionNode::isNullValue(value))
        return !stored || (field->GetType() == OFTString && *back->GetFieldAsString(f) == '\0');
    switch (field->GetType()) {
    case OFTInteger:
    case OFTInteger64:
        return dateValue || integerStoredAsAsked(back, f, value, stored);
    case OFTReal:
        return dateValue || realStoredAsAsked(back, f, value, stored);
    case OFTDate:
    case OFTDateTime:
    case OFTTime:
        return dateTimeStoredAsAsked(back, f, value, stored);
    case OFTString:
        // Numbers and dates are written as the driver formats them.
        return dateValue || KaExpressionNode::isNumericValue(value) || textStoredAsAsked(back, f, value, stored, codec);
    default:
        return true;
    }
}

// raw: an empty ENCODING option, under which GDAL neither recodes nor drops
// the bytes it could not.
GDALDataset* openWithEncoding(const QString& path, bool update, const QString& encoding, bool raw = false)
{
    char** options = nullptr;
    if (!encoding.isEmpty() || raw)
        options = CSLSetNameValue(options, "ENCODING", raw ? "" : encoding.toUtf8().constData());
    CPLErrorReset();
    auto* ds = static_cast<GDALDataset*>(GDALOpenEx(path.toUtf8().constData(),
                                                    GDAL_OF_VECTOR | (update ? GDAL_OF_UPDATE : GDAL_OF_READONLY),
                                                    nullptr, options, nullptr));
    CSLDestroy(options);
    return ds;
}

// A .dbf value holds at most 254 bytes. GDAL cuts a longer text at that
// byte, which in a multi-byte encoding other than UTF-8 (GBK, for one) splits
// a character into bytes no reader decodes: the text is cut here instead, at
// the last whole character of the file's encoding (null codec: UTF-8).
QString dbfText(const QString& text, QTextCodec* codec)
{
    const int limit = 254;
    // No UTF-16 unit takes more than four bytes in any encoding.
    if (text.size() * 4 <= limit)
        return text;
    auto bytes = [codec](const QString& part) {
        return codec ? codec->fromUnicode(part).size() : part.toUtf8().size();
    };
    if (bytes(text) <= limit)
        return text;
    int end = 0;
    int size = 0;
    while (end < text.size()) {
        const int step = text.at(end).isHighSurrogate() && end + 1 < text.size() ? 2 : 1;
        const int more = bytes(text.mid(end, step));
        if (size + more > limit)
            break;
        size += more;
        end += step;
    }
    return text.left(end);
}

// The proj.4 terms of a system, in no order, without the ones that only say
// how it was written.
QStringList projTerms(const OGRSpatialReference& srs)
{
    char* text = nullptr;
    QStringList terms;
    if (srs.exportToProj4(&text) == OGRERR_NONE && text)
        terms = QString::fromUtf8(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    CPLFree(text);
    for (const char* noise : {"+no_defs", "+wktext", "+type=crs"})
        terms.removeAll(QLatin1String(noise));
    terms.sort();
    return terms;
}

// True for Web Mercator (spherical Mercator on WGS 84 degrees, the tiles'
// system) by its definition, whatever the file calls it. A Mercator of
// another central meridian or on the ellipsoid is not.
bool isWebMercator(const OGRSpatialReference& srs)
{
    if (!srs.IsProjected())
        return false;
    static const QStringList web = [] {
        OGRSpatialReference epsg;
        return epsg.importFromEPSG(3857) == OGRERR_NONE ? projTerms(epsg) : QStringList();
    }();
    return !web.isEmpty() && projTerms(srs) == web;
}

// The EPSG code of a system that has one: its own authority, a match GDAL
// is sure of, or Web Mercator by its definition; 0 for none.
int epsgCodeOf(OGRSpatialReference& srs)
{
    if (srs.AutoIdentifyEPSG() == OGRERR_NONE && srs.GetAuthorityCode(nullptr))
        return atoi(srs.GetAuthorityCode(nullptr));
    int code = 0;
    int count = 0;
    int* confidence = nullptr;
    OGRSpatialReferenceH* matches = srs.FindMatches(nullptr, &count, &confidence);
    if (matches && count > 0 && confidence[0] >= 90) {
        const char* c = OSRGetAuthorityCode(matches[0], nullptr);
        const char* auth = OSRGetAuthorityName(matches[0], nullptr);
        if (c && auth && QByteArray(auth) == "EPSG")
            code = atoi(c);
    }
    OSRFreeSRSArray(matches);
    CPLFree(confidence);
    if (!code && isWebMercator(srs))
        code = 3857;
    return code;
}

// Whether a point of the layer (the middle of the extent its header gives)
// comes to WGS 84 from srs; the reason in problem when it does not.
bool reachesWgs84(OGRLayer* layer, const OGRSpatialReference& srs, QString* problem)
{
    OGRSpatialReference wgs84;
    wgs84.importFromEPSG(4326);
    wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    CPLErrorReset();
    std::unique_ptr<OGRCoordinateTransformation> to(OGRCreateCoordinateTransformation(&srs, &wgs84));
    OGREnvelope box;
    double x = 0, y = 0;
    if (layer->GetExtent(&box, FALSE) == OGRERR_NONE) {
        x = (box.MinX + box.MaxX) / 2;
        y = (box.MinY + box.MaxY) / 2;
    }
    if (to && to->Transform(1, &x, &y) && std::isfinite(x) && std::isfinite(y))
        return true;
    *problem = lastGdalError(QStringLiteral("no conversion to WGS 84"));
    return false;
}

// The system a layer's data is in, as its .prj defines it, with its EPSG code
// where it has one. A shapefile (path given) whose .prj cannot be read, or
// whose coordinates its system cannot bring to WGS 84, has none, and problem
// says why: such data is never placed on a guess. Null without a problem: the
// layer names no system.
KaSpatialReference* layerSrs(OGRLayer* layer, const QString& path, QString* problem)
{
    CPLPushErrorHandler(CPLQuietErrorHandler);
    CPLErrorReset();
    const OGRSpatialReference* own = layer->GetSpatialRef();
    const QString readError = lastGdalError(QStringLiteral("not a projection GDAL knows"));
    if (!own) {
        CPLPopErrorHandler();
        const QFileInfo shp(path);
        for (const char* suffix : {".prj", ".PRJ"}) {
            const QString prj = shp.path() + QLatin1Char('/') + shp.completeBaseName() + QLatin1String(suffix);
            if (!path.isEmpty() && QFileInfo(prj).isFile()) {
                *problem = QStringLiteral("Projection file '%1' cannot be understood: %2").arg(prj, readError);
                break;
            }
        }
        return nullptr;
    }
    OGRSpatialReference srs(*own);
    srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    const int code = epsgCodeOf(srs);
    QString unreachable;
    const bool usable = code || reachesWgs84(layer, srs, &unreachable);
    CPLPopErrorHandler();
    if (!usable) {
        *problem = QStringLiteral("Projection file of '%1' cannot be understood: %2").arg(path, unreachable);
        return nullptr;
    }
    // The code's own definition stands in for the file's only where it is the
    // same system (equal for PROJ, or by its terms where the file words it
    // otherwise); else the system is handed over as GDAL read it, never
    // through a text form (a name can make a text read as another system).
    auto* ka = new KaSpatialReference();
    if (code && ka->importFromEPSG(code)) {
        const char* options[] = {"IGNORE_DATA_AXIS_TO_SRS_AXIS_MAPPING=YES", nullptr};
        if (ka->ogr()->IsSame(&srs, options) || projTerms(*ka->ogr()) == projTerms(srs))
            return ka;
    }
    if (ka->importFromOgr(srs))
        return ka;
    delete ka;
    return nullptr;
}

// Puts each cell's text, right-aligned as the driver writes numbers, into
// its record and field of the .dbf beside the shapefile; false with the
// reason when the file cannot be written or has no such record or field.
bool writeCellsIntoDbf(const QString& shapefile, const std::vector<KaOGRProvider::DbfCell>& cells, QString* error)
{
    const QFileInfo shp(shapefile);
    QString path = shp.dir().filePath(shp.completeBaseName() + QStringLiteral(".dbf"));
    if (!QFileInfo::exists(path))
        path = shp.dir().filePath(shp.completeBaseName() + QStringLiteral(".DBF"));
    QFile dbf(path);
    const QString cannot = QStringLiteral("The values in exponent form cannot be written into '%1'").arg(path);
    if (!dbf.open(QIODevice::ReadWrite)) {
        *error = cannot + QStringLiteral(": ") + dbf.errorString();
        return false;
    }
    const QByteArray head = dbf.read(32);
    if (head.size() < 32) {
        *error = cannot;
        return false;
    }
    auto number = [&head](int at, int bytes) {
        qint64 n = 0;
        for (int i = bytes - 1; i >= 0; --i)
            n = n * 256 + quint8(head.at(at + i));
        return n;
    };
    const qint64 records = number(4, 4);
    const qint64 headerSize = number(8, 2);
    const qint64 recordSize = number(10, 2);
    // Each field's place in a record, after the deletion flag.
    QVector<QPair<int, int>> fields;
    const QByteArray descriptors = dbf.read(headerSize - 32);
    for (int at = 0, offset = 1; at + 32 <= descriptors.size() && descriptors.at(at) != '\x0d'; at += 32) {
        const int width = quint8(descriptors.at(at + 16));
        fields.append(qMakePair(offset, width));
        offset += width;
    }
    for (const KaOGRProvider::DbfCell& cell : cells) {
        if (cell.field < 0 || cell.field >= fields.size() || cell.record < 0 || cell.record >= records
            || cell.text.size() > fields.at(cell.field).second) {
            *error = cannot;
            return false;
        }
        const QByteArray text = cell.text.rightJustified(fields.at(cell.field).second, ' ');
        if (!dbf.seek(headerSize + cell.record * recordSize + fields.at(cell.field).first)
            || dbf.write(text) != text.size()) {
            *error = cannot + QStringLiteral(": ") + dbf.errorString();
            return false;
        }
    }
    if (!dbf.flush()) {
        *error = cannot + QStringLiteral(": ") + dbf.errorString();
        return false;
    }
    return true;
}

// What the provider answers of a layer without reading its features.
KaOGRReadHandles::LayerFacts factsOfLayer(OGRLayer* layer)
{
    KaOGRReadHandles::LayerFacts facts;
    OGREnvelope env;
    if (layer->GetExtent(&env, TRUE) == OGRERR_NONE)
        facts.extent = KaRectangle(env.MinX, env.MinY, env.MaxX, env.MaxY);
    facts.featureCount = qint64(layer->GetFeatureCount(TRUE));
    return facts;
}

OGRLayer* findLayer(GDALDataset* ds, const KaOGRProvider::OpenSpec& spec)
{
    return spec.layerName.isEmpty() ? ds->GetLayer(spec.layerIndex)
                                    : ds->GetLayerByName(spec.layerName.toUtf8().constData());
}
}

KaOGRProvider::KaOGRProvider(const QString& uri, ReadFlags flags)
    : KaVectorDataProvider(uri, flags)
    , m_readHandles(std::make_shared<KaOGRReadHandles>())
{
    // "path|layername=name" or "path|layerid=n", and "|new=yes" for a file
    // its maker has just created.
    const QStringList parts = uri.split(QLatin1Char('|'));
    m_spec.path = parts.value(0);
    for (int i = 1; i < parts.size(); ++i) {
        const QString p = parts.at(i);
        if (p.startsWith(QLatin1String("layername="), Qt::CaseInsensitive))
            m_spec.layerName = p.mid(10);
        else if (p.startsWith(QLatin1String("layerid="), Qt::CaseInsensitive))
            m_spec.layerIndex = p.mid(8).toInt();
        else if (p.compare(QLatin1String("new=yes"), Qt::CaseInsensitive) == 0)
            m_spec.newFile = true;
    }
    if (m_spec.path.isEmpty()) {
        pushError(QStringLiteral("No file given"));
        return;
    }
    if (!open(false))
        return;
    m_valid = checkReadable();
}

KaOGRProvider::~KaOGRProvider()
{
    m_readHandles->clear();
    closeDataset();
    if (m_srs)
        m_srs->release();
}

namespace
{
// A new CSV file without features, made again in place with the same columns
// and kept open for writing: GDAL quotes every value it writes into a CSV
// file it opened, and texts alone, where CSV needs it, in one it created.
// Null (and nothing changed) for any other file.
GDALDataset* createdCsvAgain(const QString& path)
{
    struct Close
    {
        void operator()(GDALDataset* ds) const { GDALClose(ds); }
    };
    const char* const csv[] = {"CSV", nullptr};
    std::unique_ptr<GDALDataset, Close> old(static_cast<GDALDataset*>(
        GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, csv, nullptr, nullptr)));
    OGRLayer* oldLayer = old && old->GetLayerCount() == 1 ? old->GetLayer(0) : nullptr;
    if (!oldLayer || oldLayer->GetFeatureCount(TRUE) != 0)
        return nullptr;
    // The geometry text stays a plain column, as it was made.
    std::vector<std::unique_ptr<OGRFieldDefn>> fields;
    OGRFeatureDefn* defn = oldLayer->GetLayerDefn();
    for (int i = 0; i < defn->GetFieldCount(); ++i)
        fields.emplace_back(new OGRFieldDefn(defn->GetFieldDefn(i)));
    const QByteArray name = oldLayer->GetName();
    const QFileInfo info(path);
    const bool types =
        QFileInfo::exists(info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".csvt"));
    old.reset();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("CSV");
    if (!driver)
        return nullptr;
    std::unique_ptr<GDALDataset, Close> ds(driver->Create(path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr));
    char** options = CSLSetNameValue(nullptr, "STRING_QUOTING", "IF_NEEDED");
    if (types)
        options = CSLSetNameValue(options, "CREATE_CSVT", "YES");
    OGRLayer* layer = ds ? ds->CreateLayer(name.constData(), nullptr, wkbNone, options) : nullptr;
    CSLDestroy(options);
    for (size_t i = 0; layer && i < fields.size(); ++i) {
        if (layer->CreateField(fields[i].get(), FALSE) != OGRERR_NONE)
            layer = nullptr;
    }
    return layer ? ds.release() : nullptr;
}
}

GDALDataset* KaOGRProvider::openDataset(const OpenSpec& spec, bool update, OGRLayer** layer, QString* error,
                                        QString* sourceEncoding, QString* declaredEncoding)
{
    *layer = nullptr;
    if (!QFileInfo::exists(spec.path)) {
        *error = QStringLiteral("File '%1' does not exist").arg(spec.path);
        return nullptr;
    }
    if (update && spec.newFile) {
        if (GDALDataset* ds = createdCsvAgain(spec.path)) {
            *layer = ds->GetLayer(0);
            return ds;
        }
    }
    GDALDataset* ds = openWithEncoding(spec.path, update, readEncoding(spec.openEncoding), spec.rawText);
    if (!ds) {
        *error = QStringLiteral("File '%1' cannot be opened: %2")
                     .arg(spec.path, lastGdalError(QStringLiteral("not a readable vector file")));
        return nullptr;
    }
    OGRLayer* l = findLayer(ds, spec);
    const bool shapefile = QByteArray(ds->GetDriverName()) == "ESRI Shapefile";
    if (l && shapefile && sourceEncoding) {
        const char* own = l->GetMetadataItem("SOURCE_ENCODING", "SHAPEFILE");
        *sourceEncoding = own ? QString::fromUtf8(own) : QString();
    }
    if (l && shapefile && declaredEncoding) {
        // What the file says, whatever it was opened with: the .cpg first,
        // then the code page byte, as GDAL itself takes them.
        const char* cpg = l->GetMetadataItem("ENCODING_FROM_CPG", "SHAPEFILE");
        const char* ldid = l->GetMetadataItem("ENCODING_FROM_LDID", "SHAPEFILE");
        *declaredEncoding = cpg && *cpg ? QString::fromUtf8(cpg) : ldid && *ldid ? QString::fromUtf8(ldid) : QString();
    }
    if (l && shapefile && spec.openEncoding.isEmpty() && !spec.rawText) {
        // The file's own encoding is only known once open: a GB2312 one is opened again
        // through GBK. Writing then also goes through GBK, which gives GB2312 text the
        // same bytes, and the .cpg is left as it is.
        // A copy: the text belongs to the layer, which closing the dataset frees.
        const char* ownText = l->GetMetadataItem("SOURCE_ENCODING", "SHAPEFILE");
        const QString own = ownText ? QString::fromUtf8(ownText) : QString();
        if (isGb2312(own)) {
            GDALClose(ds);
            l = nullptr;
            ds = openWithEncoding(spec.path, update, readEncoding(own));
            if (!ds) {
                *error = QStringLiteral("File '%1' cannot be opened: %2")
                             .arg(spec.path, lastGdalError(QStringLiteral("not a readable vector file")));
                return nullptr;
            }
            l = findLayer(ds, spec);
        }
    }
    if (!l) {
        *error = QStringLiteral("File '%1' has no layer %2")
                     .arg(spec.path, spec.layerName.isEmpty() ? QString::number(spec.layerIndex) : spec.layerName);
        GDALClose(ds);
        return nullptr;
    }
    *layer = l;
    return ds;
}

namespace
{
// An encoding Qt has no codec for but the system's converter knows (EUC-TW,
// JOHAB), which GDAL's reading would recode by dropping what it cannot
// convert. Decoding marks each such byte with U+FFFD and counts it, as Qt's
// own codecs do; encoding writes '?' for a character the encoding lacks.
class KaIconvCodec : public QTextCodec
{
public:
    explicit KaIconvCodec(const QByteArray& encoding)
        : m_name(encoding)
    {
    }

    QByteArray name() const override { return m_name; }
    // No registered number: none other than its own name finds it.
    int mibEnum() const override { return -3000; }

    static QByteArray utf16()
    {
        return QSysInfo::ByteOrder == QSysInfo::LittleEndian ? QByteArrayLiteral("UTF-16LE")
                                                             : QByteArrayLiteral("UTF-16BE");
    }

protected:
    QString convertToUnicode(const char* in, int length, ConverterState* state) const override
    {
        QString out;
        iconv_t cd = iconv_open(utf16().constData(), m_name.constData());
        if (cd == iconv_t(-1))
            return out;
        out.resize(length);
        char* from = const_cast<char*>(in);
        size_t left = size_t(qMax(length, 0));
        size_t written = 0;
        int invalid = 0;
        while (left > 0) {
            char* to = reinterpret_cast<char*>(out.data()) + written;
            size_t room = size_t(out.size()) * 2 - written;
            const size_t done = iconv(cd, &from, &left, &to, &room);
            written = size_t(to - reinterpret_cast<char*>(out.data()));
            if (done != size_t(-1))
                break;
            if (errno == E2BIG) {
                out.resize(out.size() * 2 + 4);
                continue;
            }
            // A byte that starts no character, or a character cut at the end:
            // marked, and the next byte is tried.
            if (size_t(out.size()) * 2 - written < 2)
                out.resize(out.size() * 2 + 4);
            out[int(written / 2)] = QChar(QChar::ReplacementCharacter);
            written += 2;
            ++from;
            --left;
            ++invalid;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
        iconv_close(cd);
        out.truncate(int(written / 2));
        if (state)
            state->invalidChars += invalid;
        return out;
    }

    QByteArray convertFromUnicode(const QChar* in, int length, ConverterState* state) const override
    {
        QByteArray out;
        iconv_t cd = iconv_open(m_name.constData(), utf16().constData());
        if (cd == iconv_t(-1))
            return out;
        out.resize(qMax(length, 0) * 4 + 4);
        char* from = reinterpret_cast<char*>(const_cast<QChar*>(in));
        size_t left = size_t(qMax(length, 0)) * 2;
        size_t written = 0;
        int invalid = 0;
        while (left > 0) {
            char* to = out.data() + written;
            size_t room = size_t(out.size()) - written;
            const size_t done = iconv(cd, &from, &left, &to, &room);
            written = size_t(to - out.data());
            if (done != size_t(-1))
                break;
            if (errno == E2BIG) {
                out.resize(out.size() * 2);
                continue;
            }
            if (size_t(out.size()) - written < 1)
                out.resize(out.size() * 2);
            out[int(written++)] = '?';
            // A whole surrogate pair is one character.
            const size_t step = left >= 4 && QChar(*reinterpret_cast<const QChar*>(from)).isHighSurrogate() ? 4 : 2;
            from += qMin(step, left);
            left -= qMin(step, left);
            ++invalid;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
        iconv_close(cd);
        out.truncate(int(written));
        if (state)
            state->invalidChars += invalid;
        return out;
    }

private:
    const QByteArray m_name;
};

// A code page of one byte a character, decoded by its own table, as the
// system's converter gives each byte alone: Qt's tables for these differ
// from the code pages' (CP1252 0x81 as U+0081, CP437 0xE6 as U+03BC, CP874
// as TIS-620 with private characters). A byte the code page does not define
// is marked with U+FFFD and counted, as every decoder here marks what it
// cannot read; encoding writes '?' for a character the code page lacks.
class KaByteTableCodec : public QTextCodec
{
public:
    KaByteTableCodec(const QByteArray& name, const std::array<ushort, 256>& table)
        : m_name(name)
        , m_table(table)
    {
        for (int b = 255; b >= 0; --b) {
            if (m_table[b] != QChar::ReplacementCharacter)
                m_bytes.insert(m_table[b], uchar(b));
        }
    }

    QByteArray name() const override { return m_name; }
    // No registered number: none other than its own name finds it.
    int mibEnum() const override { return -3001; }
    const ushort* table() const { return m_table.data(); }

protected:
    QString convertToUnicode(const char* in, int length, ConverterState* state) const override
    {
        QString out(qMax(length, 0), Qt::Uninitialized);
        ushort* to = reinterpret_cast<ushort*>(out.data());
        int invalid = 0;
        for (int k = 0; k < length; ++k) {
            to[k] = m_table[uchar(in[k])];
            if (to[k] == QChar::ReplacementCharacter)
                ++invalid;
        }
        if (state)
            state->invalidChars += invalid;
        return out;
    }

    QByteArray convertFromUnicode(const QChar* in, int length, ConverterState* state) const override
    {
        QByteArray out;
        out.reserve(qMax(length, 0));
        int invalid = 0;
        for (int k = 0; k < length; ++k) {
            const auto found = m_bytes.constFind(in[k].unicode());
            if (found != m_bytes.cend()) {
                out += char(found.value());
                continue;
            }
            out += '?';
            ++invalid;
            // A whole surrogate pair is one character.
            if (in[k].isHighSurrogate() && k + 1 < length && in[k + 1].isLowSurrogate())
                ++k;
        }
        if (state)
            state->invalidChars += invalid;
        return out;
    }

private:
    const QByteArray m_name;
    const std::array<ushort, 256> m_table;
    QHash<ushort, uchar> m_bytes;
};

// Qt's codec of an encoding of several bytes a character whose table gives
// a byte no character of the encoding has (0xFF of GBK, Big5 and UHC) a
// private character of its own: such a character is marked with U+FFFD and
// counted, as every decoder here marks a byte it cannot read. Encoding is
// Qt's codec's.
class KaMarkingCodec : public QTextCodec
{
public:
    KaMarkingCodec(QTextCodec* codec, const QSet<ushort>& undefined)
        : m_codec(codec)
        , m_undefined(undefined)
    {
    }

    QByteArray name() const override { return m_codec->name(); }
    // No registered number: none other than its own name finds it.
    int mibEnum() const override { return -3002; }

protected:
    QString convertToUnicode(const char* in, int length, ConverterState* state) const override
    {
        QString out = m_codec->toUnicode(in, length, state);
        int invalid = 0;
        for (QChar& c : out) {
            if (m_undefined.contains(c.unicode())) {
                c = QChar(QChar::ReplacementCharacter);
                ++invalid;
            }
        }
        if (state)
            state->invalidChars += invalid;
        return out;
    }

    QByteArray convertFromUnicode(const QChar* in, int length, ConverterState* state) const override
    {
        return m_codec->fromUnicode(in, length, state);
    }

private:
    QTextCodec* const m_codec;
    const QSet<ushort> m_undefined;
};

// Whether the name can name an encoding: printable ASCII with a letter or
// digit. The system's converter takes a name it cannot read ("Кириллица",
// the bytes of a BOM, "!!!") for the locale's own charset, which would
// decode a file under a name it never had.
bool plainEncodingName(const QString& name)
{
    bool alnum = false;
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
        alnum = alnum || (c.unicode() < 0x80 && c.isLetterOrNumber());
    }
    return alnum;
}

// The codec make gives for an encoding's name, made once per name and
// kept (none too), as Qt keeps its codecs.
template <QTextCodec* (*make)(const QByteArray&)>
QTextCodec* keptCodec(const QByteArray& encoding)
{
    static std::mutex mutex;
    static QHash<QByteArray, QTextCodec*> made;
    std::lock_guard<std::mutex> lock(mutex);
    const QByteArray key = encoding.toUpper();
    const auto found = made.constFind(key);
    if (found != made.cend())
        return found.value();
    QTextCodec* codec = make(encoding);
    made.insert(key, codec);
    return codec;
}

// What the system's converter gives for one byte alone.
struct ByteRead
{
    int error = 0; // the converter's errno, 0 for none
    ushort out[4] = {0, 0, 0, 0};
    size_t units = 0; // UTF-16 units in out
};

// The byte through the converter, its state cleared before and flushed
// after (a letter held back for a mark comes out then).
ByteRead readByte(iconv_t cd, int b)
{
    ByteRead read;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char in[1] = {char(b)};
    char* from = in;
    size_t left = 1;
    char* to = reinterpret_cast<char*>(read.out);
    size_t room = sizeof(read.out);
    const size_t done = iconv(cd, &from, &left, &to, &room);
    read.error = done == size_t(-1) ? errno : 0;
    if (read.error == 0)
        iconv(cd, nullptr, nullptr, &to, &room);
    read.units = (sizeof(read.out) - room) / 2;
    return read;
}

// The codec of a code page of one byte a character, built from the
// system's converter; null when the encoding is none such (a byte that
// begins a longer character, or gives none or more than one alone), or
// the converter does not know it.
QTextCodec* makeByteTableCodec(const QByteArray& encoding)
{
    iconv_t cd = iconv_open(KaIconvCodec::utf16().constData(), encoding.constData());
    if (cd == iconv_t(-1))
        return nullptr;
    std::array<ushort, 256> table{};
    bool single = true;
    for (int b = 1; b < 256 && single; ++b) {
        const ByteRead read = readByte(cd, b);
        if (read.error == EILSEQ) {
            table[b] = QChar::ReplacementCharacter;
            continue;
        }
        single = read.error == 0 && read.units == 1 && !QChar::isSurrogate(read.out[0]);
        table[b] = read.out[0];
    }
    iconv_close(cd);
    return single ? new KaByteTableCodec(encoding, table) : nullptr;
}

// The codec of an encoding only the system's converter knows; null when it
// knows it neither.
QTextCodec* makeIconvCodec(const QByteArray& encoding)
{
    iconv_t cd = iconv_open(KaIconvCodec::utf16().constData(), encoding.constData());
    if (cd == iconv_t(-1))
        return nullptr;
    iconv_close(cd);
    return new KaIconvCodec(encoding);
}

// Qt's codec of an encoding, read as the system's converter reads it, as
// GDAL does. Where Qt's reads a byte below 0x80 as another character (its
// Shift_JIS, IBM's table, trades 0x1A, 0x1C and 0x7F among themselves: a
// file read through it and written again would come back changed) the
// system's converter reads the encoding; where it gives a byte the
// converter finds in no character one of its own, that one is marked. One
// the converter does not know is read by Qt's codec alone.
QTextCodec* makeAgreeingCodec(const QByteArray& encoding)
{
    // GDAL's name for the Big5 code page, which Qt knows by others.
    QTextCodec* codec = QTextCodec::codecForName(encoding == "CP950" ? QByteArray("Big5") : encoding);
    if (!codec)
        return makeIconvCodec(encoding);
    iconv_t cd = iconv_open(KaIconvCodec::utf16().constData(), encoding.constData());
    if (cd == iconv_t(-1))
        return codec;
    bool agree = true;
    QSet<ushort> undefined;
    for (int b = 0; b < 0x100 && agree; ++b) {
        const ByteRead read = readByte(cd, b);
        const char in[1] = {char(b)};
        const QString ours = codec->toUnicode(in, 1);
        // Only a byte read as one character alone is compared (UTF-7's "+"
        // and UTF-16's bytes are none, nor is a byte that begins a longer
        // character).
        if (ours.size() != 1 || ours.at(0) == QChar(QChar::ReplacementCharacter))
            continue;
        if (b < 0x80 && read.error == 0 && read.units == 1)
            agree = ours.at(0).unicode() == read.out[0];
        else if (b >= 0x80 && read.error == EILSEQ)
            undefined.insert(ours.at(0).unicode());
    }
    iconv_close(cd);
    if (!agree)
        return new KaIconvCodec(encoding);
    return undefined.isEmpty() ? codec : new KaMarkingCodec(codec, undefined);
}

QTextCodec* agreeingCodec(const QByteArray& encoding)
{
    return keptCodec<makeAgreeingCodec>(encoding);
}

QTextCodec* byteTableCodec(const QByteArray& encoding)
{
    return keptCodec<makeByteTableCodec>(encoding);
}

// The encoding a shapefile GDAL would recode from is read in by our own
// decoders instead: its own when one knows it, UTF-8 (the bytes as they
// stand, as GDAL gives a name its converter does not know) for a name that
// is not plain ASCII; empty where GDAL's reading is already exact (UTF-8,
// ISO-8859-1: every byte its own character) or no decoder here knows it.
QString ownTextEncoding(const QString& source)
{
    const QString name = source.trimmed();
    if (name.isEmpty())
        return QString();
    if (!plainEncodingName(name))
        return QStringLiteral("UTF-8");
    for (const char* exact : {"UTF-8", "UTF8", "ISO-8859-1", "ISO8859-1", "LATIN1"}) {
        if (name.compare(QLatin1String(exact), Qt::CaseInsensitive) == 0)
            return QString();
    }
    const QString read = readEncoding(name);
    return KaOGRProvider::codecFor(read) ? read : QString();
}
}

QTextCodec* KaOGRProvider::codecFor(const QString& encoding)
{
    if (encoding.isEmpty() || encoding.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) == 0
        || encoding.compare(QLatin1String("UTF8"), Qt::CaseInsensitive) == 0
        || encoding.compare(QLatin1String("System"), Qt::CaseInsensitive) == 0)
        return nullptr;
    if (!plainEncodingName(encoding.trimmed()))
        return nullptr;
    // GB2312 is read as GBK under any of its names, as GDAL is asked to.
    QByteArray name = readEncoding(encoding.trimmed()).toLatin1();
    if (name.compare("CP950", Qt::CaseInsensitive) == 0)
        name = "CP950";
    if (QTextCodec* table = byteTableCodec(name))
        return table;
    return agreeingCodec(name);
}

const ushort* KaOGRProvider::byteTable(const QTextCodec* codec)
{
    const auto* table = dynamic_cast<const KaByteTableCodec*>(codec);
    return table ? table->table() : nullptr;
}

QString KaOGRProvider::decodeText(const char* text, QTextCodec* codec)
{
    if (!codec)
        return QString::fromUtf8(text);
    const int size = int(qMin<size_t>(std::strlen(text), size_t(1) << 30));
    // The codec judges the bytes itself: re-encoding what it decoded is no
    // test, as characters with two codes come back under the other one.
    QTextCodec::ConverterState state;
    QString decoded = codec->toUnicode(text, size, &state);
    // A text cut inside a character (a lead byte at the end, an open UTF-7
    // run) is held back by the codec for more bytes, and then lost: a line
    // feed after it makes the codec decide on it and mark what it could
    // not decode. Not every codec counts what it marked; all mark it.
    const QString end = codec->toUnicode("\n", 1, &state);
    decoded += end.left(end.size() - 1);
    if ((state.invalidChars > 0 || state.remainingChars > 0) && !decoded.contains(QChar(QChar::ReplacementCharacter)))
        decoded += QChar(QChar::ReplacementCharacter);
    return decoded;
}

bool KaOGRProvider::recodesWithState(const QString& encoding)
{
    const QByteArray name = encoding.trimmed().toUpper().toUtf8();
    if (name.isEmpty() || name == "UTF-8" || name == "UTF8")
        return false;
    static std::mutex mutex;
    static QHash<QByteArray, bool> known;
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = known.constFind(name);
    if (found != known.cend())
        return found.value();
    // A byte held back gives nothing alone and a character once another
    // byte follows it.
    bool holdsBack = false;
    CPLPushErrorHandler(CPLQuietErrorHandler);
    for (int b = 0x20; b < 256 && !holdsBack; ++b) {
        const char alone[2] = {char(b), 0};
        const char followed[3] = {char(b), ' ', 0};
        char* one = CPLRecode(alone, name.constData(), CPL_ENC_UTF8);
        char* two = CPLRecode(followed, name.constData(), CPL_ENC_UTF8);
        holdsBack = !*one && std::strlen(two) > 1;
        CPLFree(one);
        CPLFree(two);
    }
    CPLPopErrorHandler();
    known.insert(name, holdsBack);
    return holdsBack;
}

KaFeatureDefn KaOGRProvider::defnFromLayer(OGRLayer* layer, QTextCodec* codec)
{
    KaFeatureDefn defn(QString::fromUtf8(layer->GetName()));
    OGRFeatureDefn* ogr = layer->GetLayerDefn();
    QSet<QString> taken;
    for (int i = 0; i < ogr->GetFieldCount(); ++i) {
        OGRFieldDefn* f = ogr->GetFieldDefn(i);
        QString name = decodeText(f->GetNameRef(), codec);
        if (taken.contains(name)) {
            const QString stem = name;
            for (int n = 2; taken.contains(name); ++n)
                name = stem + QLatin1Char('_') + QString::number(n);
        }
        taken.insert(name);
        KaFieldDefn field(name, fieldTypeFromOGR(f->GetType()),
                          f->GetSubType() == OFSTBoolean ? KaFieldSubTypeBoolean : KaFieldSubTypeNone,
                          KaFieldOriginProvider);
        field.setOriginIndex(i);
        field.setLength(f->GetWidth());
        field.setPrecision(f->GetPrecision());
        defn.addFieldDefn(field);
    }
    return defn;
}

bool KaOGRProvider::readLayerLocked(const std::function<void(OGRLayer*)>& read) const
{
    if (m_layer) {
        read(m_layer);
        return true;
    }
    if (!m_lent)
        return false;
    QString error;
    if (m_readHandles->withLayer(m_spec, read, &error))
        return true;
    qWarning("%s", qPrintable(error));
    return false;
}

bool KaOGRProvider::layerFactsLocked(KaRectangle* extent, qint64* featureCount) const
{
    KaOGRReadHandles::LayerFacts facts;
    if (m_layer && m_update) {
        facts = factsOfLayer(m_layer);
    } else if (m_layer) {
        // Read from the provider's own dataset, the facts serve the reads
        // through the pool once it is lent.
        if (!m_readHandles->keptFacts(&facts)) {
            facts = factsOfLayer(m_layer);
            m_readHandles->noteOwnFacts(facts);
        }
    } else if (!m_lent) {
        return false;
    } else {
        QString error;
        if (!m_readHandles->facts(m_spec, &facts, &error)) {
            qWarning("%s", qPrintable(error));
            return false;
        }
    }
    if (extent)
        *extent = facts.extent;
    if (featureCount)
        *featureCount = facts.featureCount;
    return true;
}

bool KaOGRProvider::open(bool update)
{
    // Reopened with other options, or for writing: no read handle stays.
    m_readHandles->clear();
    std::unique_lock<std::mutex> lock(m_mutex);
    closeLocked();
    QString error;
    m_lent = false;
    // Opened again as its bytes stand, the file names no encoding: its own stays.
    m_ds = openDataset(m_spec, update, &m_layer, &error, m_ownTexts ? nullptr : &m_sourceEncoding, &m_declaredEncoding);
    if (!m_ds) {
        lock.unlock();
        pushError(error);
        return false;
    }
    m_update = update;
    m_driver = QString::fromUtf8(m_ds->GetDriverName());
    if (!m_ownTexts && isShapefile() && m_sourceEncoding.isEmpty() && m_spec.openEncoding.isEmpty()
        && !m_spec.rawText) {
        // GDAL recodes nothing of a file one of whose field names holds a
        // byte its code page does not define; the declaration still holds
        // for every other byte, and only that one is marked.
        const QString declared = ownTextEncoding(m_declaredEncoding);
        if (!declared.isEmpty() && declared != QLatin1String("UTF-8"))
            m_sourceEncoding = m_declaredEncoding;
    }
    const QString ownTexts = isShapefile() && m_spec.openEncoding.isEmpty() && !m_spec.rawText
                                 ? ownTextEncoding(m_sourceEncoding)
                                 : QString();
    if (!ownTexts.isEmpty()) {
        // GDAL's recoding drops without a trace a byte the code page does not
        // define and a letter the field's width cut, loses the last letter of
        // every text where its converter holds one back for a mark, and takes
        // a name it cannot read for the locale's charset: the file is read
        // again as its bytes stand, each text decoded whole by the decoder an
        // import of it uses, so that both show one file alike.
        GDALClose(m_ds);
        m_layer = nullptr;
        m_spec.rawText = true;
        m_spec.textEncoding = ownTexts;
        m_ownTexts = true;
        m_ds = openDataset(m_spec, update, &m_layer, &error, nullptr, &m_declaredEncoding);
        if (!m_ds) {
            lock.unlock();
            pushError(error);
            return false;
        }
    }
    if (!update)
        m_readHandles->stampOwn(m_ds, m_layer);
    lock.unlock();
    readLayerState();
    return true;
}

bool KaOGRProvider::isShapefile() const
{
    return m_driver == QLatin1String("ESRI Shapefile");
}

bool KaOGRProvider::isCsv() const
{
    return m_driver == QLatin1String("CSV");
}

void KaOGRProvider::readLayerState()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    KaFeatureDefn defn;
    OGRwkbGeometryType geometryType = wkbUnknown;
    QString srsProblem;
    const bool read = readLayerLocked([&](OGRLayer* layer) {
        // A shapefile's names are GDAL's UTF-8 unless it hands over the bytes.
        defn = defnFromLayer(layer, isShapefile() && !m_spec.rawText ? nullptr : codecFor(m_spec.textEncoding));
        geometryType = layer->GetGeomType();
        if (!m_srs)
            m_srs = layerSrs(layer, isShapefile() ? m_spec.path : QString(), &srsProblem);
    });
    if (!read)
        return;
    m_writeFields.clear();
    m_wkbType = KaGeometryFactory::typeFromOGR(geometryType);
    if (geometryType == wkbNone)
        m_wkbType = KaWkbTypes::NoGeometry;
    m_wktField = -1;
    if (isCsv()) {
        for (int i = 0; i < defn.count(); ++i) {
            if (defn.at(i).name().compare(QLatin1String("WKT"), Qt::CaseInsensitive) == 0)
                m_wktField = i;
        }
    }
    lock.unlock();
    if (!srsProblem.isEmpty())
        pushError(srsProblem);
    setFeatureDefn(defn);
    if (isShapefile()) {
        // Texts we decode for GDAL go under the file's own name (GB2312 is
        // read through GBK), but for one that is not plain ASCII.
        if (m_spec.rawText && m_ownTexts && m_spec.textEncoding != QLatin1String("UTF-8"))
            KaVectorDataProvider::setEncoding(m_sourceEncoding);
        else if (m_spec.rawText)
            KaVectorDataProvider::setEncoding(m_spec.textEncoding);
        else if (!m_spec.openEncoding.isEmpty())
            KaVectorDataProvider::setEncoding(m_spec.openEncoding);
        else
            KaVectorDataProvider::setEncoding(!m_sourceEncoding.isEmpty() ? m_sourceEncoding : QStringLiteral("UTF-8"));
    } else if (m_spec.textEncoding.isEmpty())
        KaVectorDataProvider::setEncoding(QStringLiteral("UTF-8"));
}

bool KaOGRProvider::checkReadable()
{
    // A damaged file (a .dbf cut short, for one) opens but fails on reading:
    // read the last record now so the layer is reported invalid at once.
    std::unique_lock<std::mutex> lock(m_mutex);
    CPLErrorReset();
    const GIntBig count = m_layer->GetFeatureCount(TRUE);
    if (count < 0 || CPLGetLastErrorType() >= CE_Failure) {
        const QString error = QStringLiteral("File '%1' is damaged: %2")
                                  .arg(m_spec.path, lastGdalError(QStringLiteral("the features cannot be counted")));
        lock.unlock();
        pushError(error);
        return false;
    }
    if (count > 0) {
        OGRFeature* last = nullptr;
        if (m_layer->TestCapability(OLCRandomRead))
            last = m_layer->GetFeature(isShapefile() ? count - 1 : count);
        if (!last && isShapefile()) {
            // A last record marked deleted fails to read by id, but a
            // sequential read skips it as it skips every deleted record;
            // a damaged one still fails.
            CPLErrorReset();
            m_layer->ResetReading();
            if (m_layer->SetNextByIndex(count - 1) == OGRERR_NONE)
                last = m_layer->GetNextFeature();
        } else if (!last) {
            // Outside shapefiles ids need not run from 0 or 1 to the count
            // (FlatGeobuf's start at 0): a missing id there is no damage.
            CPLErrorReset();
            m_layer->ResetReading();
            last = m_layer->GetNextFeature();
        }
        const bool failed = CPLGetLastErrorType() >= CE_Failure;
        const QString msg = lastGdalError(QStringLiteral("a feature cannot be read"));
        OGRFeature::DestroyFeature(last);
        m_layer->ResetReading();
        if (failed) {
            lock.unlock();
            pushError(QStringLiteral("File '%1' is damaged: %2").arg(m_spec.path, msg));
            return false;
        }
    }
    return true;
}

void KaOGRProvider::closeDataset()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    closeLocked();
}

bool KaOGRProvider::closeLocked(QString* error)
{
    if (m_ds)
        GDALClose(m_ds);
    m_ds = nullptr;
    m_layer = nullptr;
    if (m_dbfCells.empty())
        return true;
    QString why;
    const bool ok = writeCellsIntoDbf(m_spec.path, m_dbfCells, &why);
    m_dbfCells.clear();
    if (!ok && error)
        *error = why;
    else if (!ok)
        qWarning("%s", qPrintable(why));
    return ok;
}

bool KaOGRProvider::writeDbfCells()
{
    if (m_dbfCells.empty())
        return true;
    // GDAL keeps records of the file in hand until it closes it: the cells
    // go in after, and the file is opened again for what comes next.
    m_readHandles->clear();
    QString error;
    bool ok = true;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        ok = closeLocked(&error);
    }
    if (!ok)
        pushError(error);
    return open(true) && ok;
}

bool KaOGRProvider::ensureWritable()
{
    if (!m_valid) {
        pushError(QStringLiteral("The data source is not valid"));
        return false;
    }
    if (readFlags() & ForceReadOnly) {
        pushError(QStringLiteral("'%1' is opened read-only").arg(m_spec.path));
        return false;
    }
    if (m_update)
        return true;
    if (!open(true)) {
        // Back to reading so the provider stays usable.
        open(false);
        return false;
    }
    return true;
}

QString KaOGRProvider::name() const
{
    return QString::fromLatin1(providerKey);
}

QString KaOGRProvider::description() const
{
    return QStringLiteral("OGR data provider");
}

bool KaOGRProvider::isValid() const
{
    return m_valid;
}

KaSpatialReference* KaOGRProvider::spatialReference() const
{
    return m_srs;
}

KaRectangle KaOGRProvider::extent() const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    KaRectangle extent;
    return layerFactsLocked(&extent, nullptr) ? extent : KaRectangle();
}

void KaOGRProvider::updateExtents()
{
}

int KaOGRProvider::capabilities() const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_capabilities >= 0)
        return m_capabilities;
    int caps = 0;
    bool randomRead = false;
    readLayerLocked([&randomRead](OGRLayer* layer) { randomRead = layer->TestCapability(OLCRandomRead); });
    if (randomRead)
        caps |= SelectAtId;
    if (m_valid && !(readFlags() & ForceReadOnly) && QFileInfo(m_spec.path).isWritable()) {
        // Ask an update handle what the driver can write here.
        OGRLayer* l = nullptr;
        QString error;
        GDALDataset* ds = m_update ? m_ds : openDataset(m_spec, true, &l, &error);
        if (m_update)
            l = m_layer;
        if (ds && l) {
            if (l->TestCapability(OLCSequentialWrite))
                caps |= AddFeatures;
            if (l->TestCapability(OLCDeleteFeature))
                caps |= DeleteFeatures;
            if (l->TestCapability(OLCRandomWrite))
                caps |= ChangeAttributeValues | ChangeGeometries;
            if (l->TestCapability(OLCCreateField))
                caps |= AddAttributes;
            if (l->TestCapability(OLCDeleteField))
                caps |= DeleteAttributes;
            if (isShapefile())
                caps |= CreateSpatialIndex; // a .qix through "CREATE SPATIAL INDEX ON"
        }
        if (ds && !m_update)
            GDALClose(ds);
    }
    m_capabilities = caps;
    return caps;
}

QString KaOGRProvider::storageType() const
{
    return m_driver;
}

KaVectorDataProvider* KaOGRProvider::clone() const
{
    auto* copy = new KaOGRProvider(dataSourceUri(), readFlags());
    // A copy comes to the texts we decode for GDAL by itself.
    if (!m_ownTexts && (!m_spec.openEncoding.isEmpty() || !m_spec.textEncoding.isEmpty()))
        copy->setEncoding(encoding());
    return copy;
}

KaIteratorFeatureSource* KaOGRProvider::iteratorFeatureSource()
{
    if (!m_valid)
        return nullptr;
    // Pending writes must be on disk before another handle reads the file.
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_update && m_layer) {
            m_layer->SyncToDisk();
            // What was read before the writes is stale.
            m_readHandles->clear();
        } else if (!m_update && m_ds) {
            m_readHandles->lendOwn(m_ds);
            m_ds = nullptr;
            m_layer = nullptr;
            m_lent = true;
        }
    }
    return new KaOGRFeatureSource(m_spec, featureDefn(), m_wkbType, m_readHandles);
}

KaWkbTypes::Type KaOGRProvider::wkbType() const
{
    return m_wkbType;
}

qint64 KaOGRProvider::featureCount() const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    qint64 count = 0;
    return layerFactsLocked(nullptr, &count) ? count : 0;
}

void KaOGRProvider::setEncoding(const QString& encoding)
{
    if (isShapefile()) {
        // An encoding no converter here knows is left to GDAL's.
        const bool ours = codecFor(encoding)
                          || encoding.trimmed().compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) == 0
                          || encoding.trimmed().compare(QLatin1String("UTF8"), Qt::CaseInsensitive) == 0;
        if (ours ? m_spec.rawText && encoding == m_spec.textEncoding
                 : !m_spec.rawText && encoding == m_spec.openEncoding)
            return;
        m_spec.rawText = ours;
        m_ownTexts = false;
        m_spec.openEncoding = ours ? QString() : encoding;
        m_spec.textEncoding = ours ? encoding : QString();
        m_capabilities = -1;
        open(m_update);
        return;
    }
    m_spec.textEncoding = encoding;
    KaVectorDataProvider::setEncoding(encoding);
    if (m_layer || m_lent)
        readLayerState(); // field names are read with the new encoding
}

QString KaOGRProvider::declaredEncoding() const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_declaredEncoding;
}

QStringList KaOGRProvider::dataFieldNames() const
{
    const KaFeatureDefn defn = featureDefn();
    QStringList names = defn.names();
    std::unique_lock<std::mutex> lock(m_mutex);
    QTextCodec* codec = isShapefile() && !m_spec.rawText ? nullptr : codecFor(m_spec.textEncoding);
    readLayerLocked([&](OGRLayer* layer) {
        OGRFeatureDefn* ogr = layer->GetLayerDefn();
        for (int i = 0; i < defn.count(); ++i) {
            const int f = defn.at(i).originIndex();
            if (f >= 0 && f < ogr->GetFieldCount())
                names[i] = decodeText(ogr->GetFieldDefn(f)->GetNameRef(), codec);
        }
    });
    return names;
}

namespace
{
// Each setter writes one value into an OGR field of its kind; false when the
// value does not fit it.
bool setIntegerField(OGRFeature* out, int f, const QVariant& v)
{
    double d = 0;
    qint64 n = 0;
    bool isInt = false;
    bool ok = KaExpressionNode::isIntegerValue(v);
    if (ok)
        n = v.toLongLong();
    else if (KaExpressionNode::isNumericValue(v) || v.userType() == QMetaType::QString) {
        ok = KaExpressionNode::isNumericValue(v) ? (d = v.toDouble(), true)
                                                 : KaExpressionNode::textToNumber(v.toString(), &d, &n, &isInt);
        if (ok && !isInt) {
            ok = d == double(qint64(d));
            n = qint64(d);
        }
    }
    if (!ok)
        return false;
    out->SetField(f, GIntBig(n));
    return true;
}

// Whether GDAL's fixed-point text of d with the field's decimals fits its
// width and reads back as d: the shortest such text has no more decimals.
bool fitsFixedPoint(double d, int width, int precision)
{
    // The longest, of the smallest subnormal, takes 2 + 324 characters.
    char text[400];
    const std::to_chars_result written = std::to_chars(text, text + sizeof(text), d, std::chars_format::fixed);
    if (written.ec != std::errc())
        return false;
    const char* point = std::find(text, written.ptr, '.');
    const int decimals = point == written.ptr ? 0 : int(written.ptr - point - 1);
    return decimals <= precision && int(point - text) + (precision > 0 ? 1 + precision : 0) <= width;
}

// dbf: the field is a .dbf number, which the driver writes as fixed-point
// text of the field's width and decimals. A finite value that text cannot
// hold exactly (1e300, 5e-324) goes into the record in its shortest form
// ("1e+300"), which GDAL reads back as the same double: shortForm receives
// it and the field is left empty for it. It does not fit when even that is
// wider than the field.
bool setRealField(OGRFeature* out, int f, const QVariant& v, bool dbf, QByteArray* shortForm)
{
    double d = 0;
    if (KaExpressionNode::isNumericValue(v))
        d = v.toDouble();
    else if (!KaExpressionNode::textToNumber(v.toString(), &d))
        return false;
    const OGRFieldDefn* field = out->GetFieldDefnRef(f);
    if (dbf && field->GetWidth() > 0 && std::isfinite(d)
        && !fitsFixedPoint(d, field->GetWidth(), field->GetPrecision())) {
        char text[32];
        const std::to_chars_result written = std::to_chars(text, text + sizeof(text), d);
        if (written.ec != std::errc() || written.ptr - text > field->GetWidth())
            return false;
        *shortForm = QByteArray(text, int(written.ptr - text));
        out->SetFieldNull(f);
        return true;
    }
    out->SetField(f, d);
    return true;
}

// Dates, date-times and times alike; a time alone goes with the date 0-01-01.
bool setDateTimeField(OGRFeature* out, int f, const QVariant& v)
{
    QDateTime dt;
    if (v.userType() == QMetaType::QDate)
        dt = dayAtMidnight(v.toDate());
    else if (v.userType() == QMetaType::QDateTime)
        dt = v.toDateTime();
    else if (v.userType() == QMetaType::QTime)
        dt = QDateTime(QDate(0, 1, 1), v.toTime());
    else
        dt = KaExpressionNode::textToDateTime(v.toString());
    if (!dt.isValid() && v.userType() != QMetaType::QTime)
        return false;
    const QTime t = v.userType() == QMetaType::QTime ? v.toTime() : dt.time();
    const QDate d = v.userType() == QMetaType::QTime ? QDate(0, 1, 1) : dt.date();
    out->SetField(f, d.year(), d.month(), d.day(), t.hour(), t.minute(), float(t.second() + t.msec() / 1000.0), 0);
    return true;
}
} // namespace

bool KaOGRProvider::writeFeature(KaFeature& feature, OGRFeature* out)
{
    out->Reset();
    m_featureCells.clear();
    if (!writeAttributes(feature, out) || !writeGeometry(feature, out) || !createWrittenFeature(feature, out))
        return false;
    // A shapefile's feature id is its record's number.
    for (auto& cell : m_featureCells)
        m_dbfCells.push_back(DbfCell{out->GetFID(), cell.first, std::move(cell.second)});
    return true;
}

void KaOGRProvider::mapWriteFields(const KaFeatureDefn& defn, OGRFeatureDefn* ogrDefn, QTextCodec* codec)
{
    if (m_writeFields.size() == defn.count() && m_writeDefn == defn)
        return;
    m_writeDefn = defn;
    m_writeFields.resize(defn.count());
    for (int i = 0; i < defn.count(); ++i) {
        const QString& name = defn.at(i).name();
        const int f = ogrDefn->GetFieldIndex((codec ? codec->fromUnicode(name) : name.toUtf8()).constData());
        m_writeFields[i] = f == m_wktField ? -1 : f;
    }
}

bool KaOGRProvider::writeAttributes(KaFeature& feature, OGRFeature* out)
{
    OGRFeatureDefn* ogrDefn = m_layer->GetLayerDefn();
    QTextCodec* codec = codecFor(m_spec.textEncoding);
    auto textBytes = [codec](const QString& text) { return codec ? codec->fromUnicode(text) : text.toUtf8(); };
    // Shapefile texts go to GDAL as UTF-8 and are recoded there into the
    // file's encoding, unless GDAL takes the bytes as they are (codec set).
    const bool dbf = isShapefile();
    QTextCodec* dbfCodec = dbf ? codecFor(readEncoding(encoding())) : nullptr;

    const KaFeatureDefn defn = feature.featureDefn();
    mapWriteFields(defn, ogrDefn, codec);
    for (int i = 0; i < defn.count(); ++i) {
        const int f = m_writeFields.at(i);
        if (f < 0)
            continue; // fields the layer lacks are dropped
        const QVariant& v = feature.attributeAt(i);
        if (KaExpressionNode::isNullValue(v)) {
            out->SetFieldNull(f);
            continue;
        }
        // One case per kind of OGR field; refusal says which one the value
        // does not fit.
        const char* refusal = nullptr;
        switch (ogrDefn->GetFieldDefn(f)->GetType()) {
        case OFTInteger:
        case OFTInteger64:
            if (!setIntegerField(out, f, v))
                refusal = QT_TRANSLATE_NOOP("KaOGRProvider", "Value '%1' does not fit the integer field '%2'");
            break;
        case OFTReal: {
            QByteArray shortForm;
            if (!setRealField(out, f, v, dbf, &shortForm))
                refusal = QT_TRANSLATE_NOOP("KaOGRProvider", "Value '%1' does not fit the real field '%2'");
            else if (!shortForm.isEmpty())
                m_featureCells.emplace_back(f, std::move(shortForm));
            break;
        }
        case OFTDate:
        case OFTDateTime:
        case OFTTime:
            if (!setDateTimeField(out, f, v))
                refusal = QT_TRANSLATE_NOOP("KaOGRProvider", "Value '%1' does not fit the date field '%2'");
            break;
        default: {
            const QString text = KaExpressionNode::valueToText(v);
            out->SetField(f, textBytes(dbf ? dbfText(text, dbfCodec) : text).constData());
            break;
        }
        }
        if (refusal) {
            pushError(QCoreApplication::translate("KaOGRProvider", refusal)
                          .arg(KaExpressionNode::valueToText(v), defn.at(i).name()));
            return false;
        }
    }
    return true;
}

bool KaOGRProvider::writeGeometry(const KaFeature& feature, OGRFeature* out)
{
    if (!feature.hasGeometry() || feature.geometry()->isEmpty())
        return true;
    OGRFeatureDefn* ogrDefn = m_layer->GetLayerDefn();
    // GDAL reads a CSV column named WKT as the geometry and writes it
    // from the geometry; a plain text column gets the text itself.
    if (m_wktField >= 0 && ogrDefn->GetGeomFieldCount() == 0) {
        // In GDAL's own form, as it writes a geometry column.
        std::unique_ptr<OGRGeometry> g(feature.geometry()->toOGR());
        char* wkt = nullptr;
        if (!g || g->exportToWkt(&wkt, wkbVariantIso) != OGRERR_NONE) {
            CPLFree(wkt);
            pushError(QCoreApplication::translate("KaOGRProvider", "A geometry cannot be converted for writing"));
            return false;
        }
        out->SetField(m_wktField, wkt);
        CPLFree(wkt);
    } else if (ogrDefn->GetGeomFieldCount() > 0) {
        OGRGeometry* g = feature.geometry()->toOGR();
        if (!g) {
            pushError(QCoreApplication::translate("KaOGRProvider", "A geometry cannot be converted for writing"));
            return false;
        }
        out->SetGeometryDirectly(g);
    }
    return true;
}

bool KaOGRProvider::createWrittenFeature(KaFeature& feature, OGRFeature* out)
{
    CPLErrorReset();
    const OGRErr err = m_layer->CreateFeature(out);
    const GIntBig fid = out->GetFID();
    if (err != OGRERR_NONE) {
        pushError(QCoreApplication::translate("KaOGRProvider", "Feature not written: %1")
                      .arg(lastGdalError(QStringLiteral("OGR error %1").arg(err))));
        return false;
    }
    if (fid != OGRNullFID)
        feature.setFID(fid);
    else {
        // Drivers that append without telling the id (CSV) number their
        // rows from 1 on reading: the new row is the last one.
        if (m_guessedNextFid < 0)
            m_guessedNextFid = m_layer->GetFeatureCount(TRUE);
        else
            ++m_guessedNextFid;
        feature.setFID(m_guessedNextFid);
    }
    return true;
}

bool KaOGRProvider::addFeature(KaFeature& feature, Flags)
{
    if (!ensureWritable())
        return false;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_guessedNextFid = -1;
    std::unique_ptr<OGRFeature, decltype(&OGRFeature::DestroyFeature)> out(
        OGRFeature::CreateFeature(m_layer->GetLayerDefn()), &OGRFeature::DestroyFeature);
    const bool ok = writeFeature(feature, out.get());
    m_layer->SyncToDisk();
    lock.unlock();
    return writeDbfCells() && ok;
}

bool KaOGRProvider::addFeatures(QList<KaFeature>& features, Flags flags)
{
    if (!ensureWritable())
        return false;
    std::unique_lock<std::mutex> lock(m_mutex);
    bool ok = true;
    m_guessedNextFid = -1;
    // One OGR feature, reset for each, spares an allocation per feature.
    std::unique_ptr<OGRFeature, decltype(&OGRFeature::DestroyFeature)> out(
        OGRFeature::CreateFeature(m_layer->GetLayerDefn()), &OGRFeature::DestroyFeature);
    for (KaFeature& f : features) {
        if (!writeFeature(f, out.get())) {
            ok = false;
            break;
        }
    }
    // A shapefile's sync rewrites its whole index: writers of many pieces
    // sync after the last.
    if (flags & FastInsert)
        return ok;
    m_layer->SyncToDisk();
    lock.unlock();
    return writeDbfCells() && ok;
}

bool KaOGRProvider::addFeatureDefn(const KaFeatureDefn& newFields)
{
    if (!ensureWritable())
        return false;
    std::unique_lock<std::mutex> lock(m_mutex);
    bool ok = true;
    for (int i = 0; i < newFields.count(); ++i) {
        const KaFieldDefn& field = newFields.at(i);
        // A shapefile GDAL does not recode takes the name in its own encoding.
        QTextCodec* codec = isShapefile() && m_spec.rawText ? codecFor(m_spec.textEncoding) : nullptr;
        OGRFieldDefn f((codec ? codec->fromUnicode(field.name()) : field.name().toUtf8()).constData(),
                       fieldTypeToOGR(field.type()));
        if (field.length() > 0)
            f.SetWidth(field.length());
        if (field.precision() > 0)
            f.SetPrecision(field.precision());
        if (field.subType() == KaFieldSubTypeBoolean)
            f.SetSubType(OFSTBoolean);
        CPLErrorReset();
        // Approximation allowed: the shapefile driver shortens long names and makes them unique.
        if (m_layer->CreateField(&f, TRUE) != OGRERR_NONE) {
            ok = false;
            const QString error = QStringLiteral("Field '%1' not added: %2")
                                      .arg(field.name(), lastGdalError(QStringLiteral("refused by the driver")));
            lock.unlock();
            pushError(error);
            lock.lock();
        }
    }
    m_layer->SyncToDisk();
    lock.unlock();
    readLayerState();
    return ok;
}

bool KaOGRProvider::deleteFields(const QSet<int>& indexes)
{
    if (!ensureWritable())
        return false;
    QList<int> sorted = indexes.values();
    std::sort(sorted.begin(), sorted.end(), std::greater<int>());
    std::unique_lock<std::mutex> lock(m_mutex);
    bool ok = true;
    for (int index : sorted) {
        CPLErrorReset();
        if (m_layer->DeleteField(index) != OGRERR_NONE) {
            ok = false;
            const QString error = QStringLiteral("Field %1 not deleted: %2")
                                      .arg(index)
                                      .arg(lastGdalError(QStringLiteral("refused by the driver")));
            lock.unlock();
            pushError(error);
            lock.lock();
            break;
        }
    }
    m_layer->SyncToDisk();
    lock.unlock();
    readLayerState();
    return ok;
}

namespace
{
using OGRFeaturePtr = std::unique_ptr<OGRFeature, decltype(&OGRFeature::DestroyFeature)>;

// Puts the features of a failed change back as they were, the last first.
void restoreFeatures(OGRLayer* layer, const std::vector<OGRFeaturePtr>& originals)
{
    for (auto it = originals.rbegin(); it != originals.rend(); ++it) {
        // Nothing more can be done here than saying so: the change's own error follows.
        if (layer->SetFeature(it->get()) != OGRERR_NONE)
            qWarning("Feature " CPL_FRMT_GIB " of %s could not be put back", (*it)->GetFID(), layer->GetName());
    }
    layer->SyncToDisk();
}

// Sets one changed value into field f; a text goes into intended as the file
// is to keep it (what the .dbf can hold of a long text), for the check after.
void setChangedValue(OGRFeature* in, int f, const QVariant& value, QTextCodec* codec, bool dbf, QTextCodec* dbfCodec,
                     QHash<int, QVariant>& intended)
{
    if (KaExpressionNode::isNullValue(value))
        in->SetFieldNull(f);
    else if (value.userType() == QMetaType::QDate || value.userType() == QMetaType::QDateTime) {
        const QDateTime dt = value.userType() == QMetaType::QDate ? dayAtMidnight(value.toDate()) : value.toDateTime();
        in->SetField(f, dt.date().year(), dt.date().month(), dt.date().day(), dt.time().hour(), dt.time().minute(),
                     float(dt.time().second()), 0);
    } else if (KaExpressionNode::isIntegerValue(value))
        in->SetField(f, GIntBig(value.toLongLong()));
    else if (KaExpressionNode::isNumericValue(value))
        in->SetField(f, value.toDouble());
    else {
        QString text = KaExpressionNode::valueToText(value);
        if (dbf)
            text = dbfText(text, dbfCodec);
        intended.insert(f, text);
        in->SetField(f, (codec ? codec->fromUnicode(text) : text.toUtf8()).constData());
    }
}

// Writes the changed values of one feature and reads them back; the feature
// as it was goes to originals first. False with the error when the feature or
// a field does not exist, the driver refuses, or a value is not kept as asked.
bool changeFeatureValues(OGRLayer* layer, qint64 fid, const KaFeatureChangedFieldsMap::mapped_type& row,
                         QTextCodec* codec, bool dbf, QTextCodec* dbfCodec, std::vector<OGRFeaturePtr>& originals,
                         QString* error)
{
    OGRFeature* in = layer->GetFeature(fid);
    if (!in) {
        *error = QStringLiteral("Feature %1 does not exist").arg(fid);
        return false;
    }
    OGRFeatureDefn* ogrDefn = layer->GetLayerDefn();
    originals.emplace_back(in->Clone(), &OGRFeature::DestroyFeature);
    QHash<int, QVariant> intended;
    for (auto v = row.constBegin(); v != row.constEnd(); ++v) {
        const int f = v.key();
        if (f < 0 || f >= ogrDefn->GetFieldCount()) {
            OGRFeature::DestroyFeature(in);
            *error = QStringLiteral("Field index %1 does not exist").arg(f);
            return false;
        }
        setChangedValue(in, f, v.value(), codec, dbf, dbfCodec, intended);
    }
    CPLErrorReset();
    const OGRErr err = layer->SetFeature(in);
    OGRFeature::DestroyFeature(in);
    if (err != OGRERR_NONE) {
        *error = QStringLiteral("Feature %1 not changed: %2")
                     .arg(fid)
                     .arg(lastGdalError(QStringLiteral("refused by the driver")));
        return false;
    }
    OGRFeaturePtr back(layer->GetFeature(fid), &OGRFeature::DestroyFeature);
    for (auto v = row.constBegin(); v != row.constEnd(); ++v) {
        if (back && storedAsAsked(back.get(), v.key(), intended.value(v.key(), v.value()), codec))
            continue;
        const QString name = QString::fromUtf8(ogrDefn->GetFieldDefn(v.key())->GetNameRef());
        *error = QStringLiteral("Value '%1' cannot be stored in the field '%2' of this file")
                     .arg(KaExpressionNode::valueToText(v.value()), name);
        return false;
    }
    return true;
}
}

bool KaOGRProvider::changeFieldValues(const KaFeatureChangedFieldsMap& values)
{
    if (!ensureWritable())
        return false;
    std::unique_lock<std::mutex> lock(m_mutex);
    QTextCodec* codec = codecFor(m_spec.textEncoding);
    const bool dbf = isShapefile();
    QTextCodec* dbfCodec = dbf ? codecFor(readEncoding(encoding())) : nullptr;
    // The features as they were, so a value the file cannot hold leaves every feature of
    // the change as it was.
    std::vector<OGRFeaturePtr> originals;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        QString error;
        if (!changeFeatureValues(m_layer, it.key(), it.value(), codec, dbf, dbfCodec, originals, &error)) {
            restoreFeatures(m_layer, originals);
            lock.unlock();
            pushError(error);
            return false;
        }
    }
    m_layer->SyncToDisk();
    return true;
}

bool KaOGRProvider::changeGeometryValues(const QMap<qint64, KaGeometry*>& geometries)
{
    if (!ensureWritable())
        return false;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (auto it = geometries.constBegin(); it != geometries.constEnd(); ++it) {
        OGRFeature* in = m_layer->GetFeature(it.key());
        if (!in) {
            lock.unlock();
            pushError(QStringLiteral("Feature %1 does not exist").arg(it.key()));
            return false;
        }
        OGRGeometry* g = nullptr;
        if (it.value() && !it.value()->isEmpty()) {
            g = ogrGeometryFromWkb(it.value()->asWKB());
        }
        if (m_wktField >= 0 && m_layer->GetLayerDefn()->GetGeomFieldCount() == 0) {
            in->SetField(m_wktField, g ? it.value()->asWkt().toUtf8().constData() : "");
            delete g;
        } else
            in->SetGeometryDirectly(g);
        CPLErrorReset();
        const OGRErr err = m_layer->SetFeature(in);
        OGRFeature::DestroyFeature(in);
        if (err != OGRERR_NONE) {
            lock.unlock();
            pushError(QStringLiteral("Geometry of feature %1 not changed: %2")
                          .arg(it.key())
                          .arg(lastGdalError(QStringLiteral("refused by the driver"))));
            return false;
        }
    }
    m_layer->SyncToDisk();
    return true;
}

bool KaOGRProvider::deleteFeatures(const QSet<qint64>& ids)
{
    if (!ensureWritable())
        return false;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (qint64 id : ids) {
        CPLErrorReset();
        if (m_layer->DeleteFeature(id) != OGRERR_NONE) {
            lock.unlock();
            pushError(QStringLiteral("Feature %1 not deleted: %2")
                          .arg(id)
                          .arg(lastGdalError(QStringLiteral("no such feature"))));
            return false;
        }
    }
    m_layer->SyncToDisk();
    return true;
}
