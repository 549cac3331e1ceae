#include "KaDataConvertController.h"

#include "KaProviderRegister.h"
#include "KaVectorDataProvider.h"

#include <QFile>
#include <QFileInfo>
#include <QTextCodec>
#include <QtDebug>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <memory>

namespace KaDataConvertController
{
namespace
{
OGRFieldType ogrTypeOf(KaFieldType type)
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
    case KaFieldString:
        return OFTString;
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
    default:
        return OFTInteger64List;
    }
}

GDALDriver* driverNamed(const char* name)
{
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(name);
    if (!driver)
        qDebug().noquote() << QStringLiteral("%1 驱动不可用。").arg(QLatin1String(name));
    return driver;
}

KaVectorDataProvider* openOgr(const QString& uri)
{
    std::unique_ptr<KaDataProvider> provider(
        KaProviderRegister::instance()->createProvider(QStringLiteral("OGR"), uri));
    auto* vector = qobject_cast<KaVectorDataProvider*>(provider.get());
    if (!vector || !vector->isValid())
        return nullptr;
    provider.release();
    return vector;
}

// The codec the shapefile's texts are written in (null: UTF-8). Files said
// to be GB2312 are written through GBK, as the provider opens them.
QTextCodec* dbfCodec(const QString& encoding)
{
    const QString plain = encoding.trimmed().toUpper().remove(QLatin1Char('-')).remove(QLatin1Char('_'));
    if (plain.isEmpty() || plain == QLatin1String("UTF8"))
        return nullptr;
    if (plain == QLatin1String("GB2312") || plain == QLatin1String("GB231280") || plain == QLatin1String("EUCCN"))
        return QTextCodec::codecForName("GBK");
    return QTextCodec::codecForName(encoding.toUtf8());
}

// The longest start of the name, whole characters only, that takes at most
// limit bytes in the codec.
QString cutName(const QString& name, int limit, QTextCodec* codec)
{
    QString out;
    for (int i = 0; i < name.size();) {
        const int step = name.at(i).isHighSurrogate() && i + 1 < name.size() ? 2 : 1;
        const QString longer = out + name.mid(i, step);
        if ((codec ? codec->fromUnicode(longer).size() : longer.toUtf8().size()) > limit)
            break;
        out = longer;
        i += step;
    }
    return out;
}

// A column name a .dbf holds: at most 10 bytes in the file's encoding and
// unique regardless of case, made unique as the shapefile driver does
// (name_1, name_2, ...). Left to the driver, a name of several-byte
// characters is cut inside a character, and the values for it are lost.
QString dbfFieldName(const QString& name, QTextCodec* codec, const QStringList& taken)
{
    const int limit = 10;
    auto clashes = [&taken](const QString& candidate) { return taken.contains(candidate, Qt::CaseInsensitive); };
    QString result = cutName(name, limit, codec);
    for (int n = 1; clashes(result) && n < 1000; ++n) {
        const QString suffix = QLatin1Char('_') + QString::number(n);
        result = cutName(name, limit - suffix.size(), codec) + suffix;
    }
    return result;
}

// GDAL's CSV reader takes a column named "WKT", or one starting with "_WKT",
// in any case, for geometry text: whatever is written there is the
// feature's geometry, never the column's own value.
bool isCsvGeometryName(const QString& name)
{
    return name.compare(QLatin1String("WKT"), Qt::CaseInsensitive) == 0
           || name.startsWith(QLatin1String("_WKT"), Qt::CaseInsensitive);
}

// The name a field's column gets in a CSV file, which the reader takes back
// as that field's: one the reader neither takes for geometry text nor finds
// twice (it matches names in any case) nor changes (it trims blanks, drops
// double quotes and calls a blank name field_<column>). Such a name becomes
// the trimmed name without quotes, with leading underscores dropped from a
// geometry one, or field_<column> for a blank one; then name_1, name_2, ...
// until no name in taken is it in any case.
QString csvFieldName(const QString& name, int column, const QStringList& taken)
{
    QString base = name.trimmed().remove(QLatin1Char('"'));
    if (isCsvGeometryName(base)) {
        while (base.startsWith(QLatin1Char('_')))
            base.remove(0, 1);
    }
    if (base.isEmpty())
        base = QStringLiteral("field_%1").arg(column);
    QString result = base;
    for (int n = 1; isCsvGeometryName(result) || taken.contains(result, Qt::CaseInsensitive); ++n)
        result = base + QLatin1Char('_') + QString::number(n);
    return result;
}

QByteArray recodeName(const QString& name, const QString& encoding)
{
    const QByteArray utf8 = name.toUtf8();
    if (encoding == QLatin1String("UTF-8"))
        return utf8;
    QTextCodec* from = QTextCodec::codecForName("UTF-8");
    QTextCodec* to = QTextCodec::codecForName(encoding.toUtf8());
    if (!from || !to) {
        qDebug().noquote() << QStringLiteral("编码名称无效：%1 -> %2").arg(QStringLiteral("UTF-8"), encoding);
        return utf8;
    }
    return to->fromUnicode(from->toUnicode(utf8));
}
}

KaVectorDataProvider* createKaDataProviderShp(const QString& path, KaWkbTypes::Type geometryType,
                                              QMap<QString, QString>& renames, const KaFeatureDefn& fields, int epsg,
                                              QString encoding)
{
    if (path.isEmpty())
        return nullptr;
    GDALDriver* driver = driverNamed("ESRI Shapefile");
    if (!driver)
        return nullptr;
    GDALDataset* dataset = driver->Create(path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr);
    if (!dataset) {
        qDebug() << "创建文件失败。";
        return nullptr;
    }
    OGRSpatialReference srs;
    srs.importFromEPSG(epsg);
    srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    char** options = CSLSetNameValue(nullptr, "ENCODING", encoding.toUtf8().constData());
    OGRLayer* layer = dataset->CreateLayer(QFileInfo(path).completeBaseName().toUtf8().constData(), &srs,
                                           static_cast<OGRwkbGeometryType>(geometryType), options);
    CSLDestroy(options);
    if (!layer) {
        qDebug() << "图层创建失败。";
        GDALClose(dataset);
        return nullptr;
    }
    GDALClose(dataset);
    qDebug() << "Shapefile 创建成功。";

    KaVectorDataProvider* provider = openOgr(path);
    if (!provider)
        return nullptr;
    // One field at a time, so each created field is paired with the column
    // the file gave it even when another field is refused.
    QTextCodec* codec = dbfCodec(encoding);
    for (int i = 0; i < fields.count(); ++i) {
        KaFieldDefn field = fields.at(i);
        field.setName(dbfFieldName(field.name(), codec, provider->featureDefn().names()));
        KaFeatureDefn one;
        one.addFieldDefn(field);
        const int before = provider->featureDefn().count();
        if (!provider->addFeatureDefn(one) || provider->featureDefn().count() != before + 1) {
            qDebug().noquote() << QStringLiteral("Shapefile 添加字段失败") + provider->lastError();
            continue;
        }
        const QString stored = provider->featureDefn().at(before).name();
        if (stored != fields.at(i).name())
            renames.insert(fields.at(i).name(), stored);
    }
    return provider;
}

KaVectorDataProvider* createKaDataProviderCsv(const QString& path, const KaFeatureDefn& fields, bool addGeometryColumn,
                                              QString encoding, QMap<QString, QString>* renames)
{
    if (path.isEmpty())
        return nullptr;
    GDALDriver* driver = driverNamed("CSV");
    if (!driver)
        return nullptr;
    GDALDataset* dataset = driver->Create(path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr);
    if (!dataset) {
        qDebug() << "创建CSV文件失败。";
        return nullptr;
    }
    // The file is opened again to take the features, and a CSV file alone
    // gives every column as text. The .csvt beside it keeps the types, for
    // that reader and for every later one. Numbers are written bare and texts
    // quoted only where CSV needs it (the .csvt keeps a text that looks like
    // a number text), and every text byte for byte.
    char** options = CSLSetNameValue(nullptr, "CREATE_CSVT", "YES");
    options = CSLSetNameValue(options, "STRING_QUOTING", "IF_NEEDED");
    OGRLayer* layer = dataset->CreateLayer("layer", nullptr, wkbNone, options);
    CSLDestroy(options);
    if (!layer) {
        qDebug() << "CSV 图层创建失败！";
        GDALClose(dataset);
        return nullptr;
    }
    // A name is checked against the columns made before it and the names
    // the fields after it keep, so no field gives up its own name to one
    // renamed before it.
    QStringList taken;
    if (addGeometryColumn)
        taken << QStringLiteral("WKT");
    QStringList created;
    for (int i = 0; i < fields.count(); ++i) {
        const QString given = fields.at(i).name();
        QString name = given;
        if (isCsvGeometryName(name) || name.trimmed() != name || name.isEmpty() || name.contains(QLatin1Char('"'))
            || taken.contains(name, Qt::CaseInsensitive)) {
            QStringList others = taken;
            for (int j = i + 1; j < fields.count(); ++j)
                others << fields.at(j).name();
            name = csvFieldName(given, i + 1, others);
        }
        taken << name;
        created << name;
        const KaFieldType type = fields.at(i).type() == KaFieldReal ? KaFieldString : fields.at(i).type();
        OGRFieldDefn field(recodeName(name, encoding).constData(), ogrTypeOf(type));
        layer->CreateField(&field, TRUE);
    }
    if (addGeometryColumn) {
        OGRFieldDefn wkt("WKT", OFTString);
        layer->CreateField(&wkt, TRUE);
    }
    GDALClose(dataset);
    qDebug() << "CsvFile 创建成功。";
    // Written in one pass, through the layer made as above.
    KaVectorDataProvider* provider = openOgr(path + QStringLiteral("|new=yes"));
    if (!provider)
        return nullptr;
    if (!encoding.isEmpty())
        provider->setEncoding(encoding);
    // The values go to the column of the name the reader gives it; each
    // field whose column has another name than the field is said. When
    // the file did not take every column, the names it was asked for.
    const KaFeatureDefn stored = provider->featureDefn();
    const bool whole = stored.count() == created.size() + (addGeometryColumn ? 1 : 0);
    for (int i = 0; renames && i < fields.count(); ++i) {
        const QString name = whole ? stored.at(i).name() : created.at(i);
        if (name != fields.at(i).name())
            renames->insert(fields.at(i).name(), name);
    }
    return provider;
}

namespace
{
// The .csvt's one line of column types with the columns given marked Real.
bool markRealColumns(const QString& types, const QList<int>& realColumns)
{
    if (realColumns.isEmpty())
        return true;
    QFile file(types);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QList<QByteArray> columns = file.readAll().trimmed().split(',');
    file.close();
    for (int column : realColumns) {
        if (column < 0 || column >= columns.size())
            return false;
        columns[column] = "Real";
    }
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray line = columns.join(',') + '\n';
    return file.write(line) == line.size() && file.flush();
}
}

bool markKaCsvRealColumns(const QString& path, const QList<int>& realColumns)
{
    const QFileInfo info(path);
    if (markRealColumns(info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".csvt"),
                        realColumns))
        return true;
    qDebug() << "CSV 列类型写入失败。";
    return false;
}
}
