/*
 * Works out the values a new feature gets for its system fields, and the names that keep imported
 * columns apart from the tree fields. Filling runs on the feature in place: the layer's field list
 * decides which fields count, the geometry supplies the values, and the calculator does the
 * measuring. The renaming is a pure function of the source's column names and touches no layer.
 */
#include "KaSystemFields.h"

#include "KaFeature.h"
#include "KaFeatureDefn.h"
#include "KaGeometry.h"
#include "KaGeometryCalculator.h"
#include "KaPoint.h"

namespace
{
// not shown: stored as the new feature's name, whatever the language
QString defaultNameOf(KaWkbTypes::GeometryType kind)
{
    switch (kind) {
    case KaWkbTypes::PointGeometry:
    case KaWkbTypes::UnknownGeometry:
        return QStringLiteral("未命名点");
    case KaWkbTypes::LineGeometry:
        return QStringLiteral("未命名线");
    case KaWkbTypes::PolygonGeometry:
        return QStringLiteral("未命名面");
    // The caller takes the empty string as "no default name" and leaves the field alone.
    default:
        return QString();
    }
}
}

void kaFillSystemFields(KaFeature& feature, const KaFeatureDefn& layerFields, const KaGeometryCalculator& calculator)
{
    // Without a geometry nothing is filled, not even the name, because each default is derived
    // from it.
    if (layerFields.isEmpty() || !feature.isValid() || !feature.hasGeometry())
        return;
    const KaGeometry* geometry = feature.geometry();
    const KaWkbTypes::GeometryType kind = geometry->geometryType();
    auto has = [&](const char* name) { return layerFields.indexOf(QLatin1String(name)) != -1; };
    auto isNull = [&](const char* name) { return feature.attribute(QLatin1String(name)).isNull(); };

    // An empty string counts as missing here, while the numeric fields below are filled only when
    // null, so a stored 0 stays.
    if (has("ka_name") && feature.attribute(QStringLiteral("ka_name")).toString().isEmpty()) {
        const QString name = defaultNameOf(kind);
        if (!name.isEmpty())
            feature.setField(QStringLiteral("ka_name"), name);
    }
    if (kind == KaWkbTypes::PointGeometry) {
        const KaPoint point = geometry->toPoint();
        if (has("ka_x") && isNull("ka_x"))
            feature.setField(QStringLiteral("ka_x"), point.x());
        if (has("ka_y") && isNull("ka_y"))
            feature.setField(QStringLiteral("ka_y"), point.y());
    }
    if (has("ka_length") && isNull("ka_length")) {
        double length = 0.0;
        if (kind == KaWkbTypes::LineGeometry)
            length = calculator.measureLength(geometry);
        else if (kind == KaWkbTypes::PolygonGeometry)
            length = calculator.measurePerimeter(geometry);
        feature.setField(QStringLiteral("ka_length"), length);
    }
    if (has("ka_area") && isNull("ka_area"))
        feature.setField(QStringLiteral("ka_area"), calculator.measureArea(geometry));
}

bool kaIsTreeField(const QString& name)
{
    return name == QLatin1String("ka_label") || name == QLatin1String("ka_symbol")
           || name == QLatin1String("ka_visible");
}

QMap<QString, QString> kaImportFieldRenames(const QStringList& sourceNames)
{
    QMap<QString, QString> renames;
    QStringList taken = sourceNames;
    for (const QString& name : sourceNames) {
        if (!kaIsTreeField(name))
            continue;
        QString free;
        int n = 0;
        // Counts up until no column has the name in any letter case: with "ka_label" and
        // "KA_LABEL_1" in the source, "ka_label" becomes "ka_label_2".
        do
            free = name + QLatin1Char('_') + QString::number(++n);
        while (taken.contains(free, Qt::CaseInsensitive));
        // A name given out counts as taken for the columns that follow.
        taken << free;
        renames.insert(name, free);
    }
    return renames;
}
