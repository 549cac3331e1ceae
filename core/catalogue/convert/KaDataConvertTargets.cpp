#include "KaDataConvertController.h"

#include "KaProviderRegister.h"
#include "KaVectorDataProvider.h"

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
    switch (type)
    {
    case KaFieldInteger: return OFTInteger;
    case KaFieldIntegerList: return OFTIntegerList;
    case KaFieldReal: return OFTReal;
    case KaFieldRealList: return OFTRealList;
    case KaFieldString: return OFTString;
    case KaFieldStringList: return OFTStringList;
    case KaFieldBinary: return OFTBinary;
    case KaFieldDate: return OFTDate;
    case KaFieldTime: return OFTTime;
    case KaFieldDateTime: return OFTDateTime;
    case KaFieldInteger64: return OFTInteger64;
    default: return OFTInteger64List;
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

KaVectorDataProvider* openOgr(const QString& path)
{
    std::unique_ptr<KaDataProvider> provider(KaProviderRegister::instance()->createProvider(QStringLiteral("OGR"), path));
    auto* vector = qobject_cast<KaVectorDataProvider*>(provider.get());
    if (!vector || !vector->isValid())
        return nullptr;
    provider.release();
    return vector;
}

QByteArray recodeName(const QString& name, const QString& encoding)
{
    const QByteArray utf8 = name.toUtf8();
    if (encoding == QLatin1String("UTF-8"))
        return utf8;
    QTextCodec* from = QTextCodec::codecForName("UTF-8");
    QTextCodec* to = QTextCodec::codecForName(encoding.toUtf8());
    if (!from || !to)
    {
        qDebug().noquote() << QStringLiteral("编码名称无效：%1 -> %2").arg(QStringLiteral("UTF-8"), encoding);
        return utf8;
    }
    return to->fromUnicode(from->toUnicode(utf8));
}
}

KaVectorDataProvider* createKaDataProviderShp(const QString& path, KaWkbTypes::Type geometryType, QMap<QString, QString>& renames,
                                             const KaFeatureDefn& fields, int epsg, QString encoding)
{
    if (path.isEmpty())
        return nullptr;
    GDALDriver* driver = driverNamed("ESRI Shapefile");
    if (!driver)
        return nullptr;
    GDALDataset* dataset = driver->Create(path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr);
    if (!dataset)
    {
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
    if (!layer)
    {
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
    for (int i = 0; i < fields.count(); ++i)
    {
        KaFeatureDefn one;
        one.addFieldDefn(fields.at(i));
        const int before = provider->featureDefn().count();
        if (!provider->addFeatureDefn(one) || provider->featureDefn().count() != before + 1)
        {
            qDebug().noquote() << QStringLiteral("Shapefile 添加字段失败") + provider->lastError();
            continue;
        }
        const QString stored = provider->featureDefn().at(before).name();
        if (stored != fields.at(i).name())
            renames.insert(fields.at(i).name(), stored);
    }
    return provider;
}

KaVectorDataProvider* createKaDataProviderCsv(const QString& path, const KaFeatureDefn& fields, bool addGeometryColumn, QString encoding)
{
    if (path.isEmpty())
        return nullptr;
    GDALDriver* driver = driverNamed("CSV");
    if (!driver)
        return nullptr;
    GDALDataset* dataset = driver->Create(path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr);
    if (!dataset)
    {
        qDebug() << "创建CSV文件失败。";
        return nullptr;
    }
    OGRLayer* layer = dataset->CreateLayer("layer", nullptr, wkbNone, nullptr);
    if (!layer)
    {
        qDebug() << "CSV 图层创建失败！";
        GDALClose(dataset);
        return nullptr;
    }
    for (int i = 0; i < fields.count(); ++i)
    {
        OGRFieldDefn field(recodeName(fields.at(i).name(), encoding).constData(), ogrTypeOf(fields.at(i).type()));
        layer->CreateField(&field, TRUE);
    }
    if (addGeometryColumn)
    {
        OGRFieldDefn wkt("WKT", OFTString);
        layer->CreateField(&wkt, TRUE);
    }
    GDALClose(dataset);
    qDebug() << "CsvFile 创建成功。";
    return openOgr(path);
}
}
