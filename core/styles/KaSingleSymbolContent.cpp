#include "KaSingleSymbolContent.h"

#include "KaFillSymbol.h"
#include "KaFillSymbolLayerContent.h"
#include "KaLineSymbol.h"
#include "KaLineSymbolLayerContent.h"
#include "KaMarkerSymbol.h"
#include "KaMarkerSymbolLayer.h"
#include "KaMarkerSymbolLayerContent.h"
#include "KaRasterMarkerSymbolLayer.h"
#include "KaRasterSymbolLayerContent.h"
#include "KaSimpleFillSymbolLayer.h"
#include "KaSimpleLineSymbolLayer.h"
#include "KaSimpleMarkerSymbolLayer.h"
#include "KaStyleSize.h"
#include "KaSvgMarkerSymbolLayer.h"
#include "KaSvgSymbolLayerContent.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

namespace
{
const QString kSymbolId = QStringLiteral("SymbolId");

KaSymbolLayerContent* createLayerContent(KaMapping::SymbolLayerType layerType)
{
    switch (layerType) {
    case KaMapping::SimpleMarker:
        return new KaMarkerSymbolLayerContent;
    case KaMapping::SvgMarker:
        return new KaSvgSymbolLayerContent;
    case KaMapping::RasterMarker:
        return new KaRasterSymbolLayerContent;
    case KaMapping::SimpleLine:
        return new KaLineSymbolLayerContent;
    case KaMapping::SimpleFill:
        return new KaFillSymbolLayerContent;
    default:
        return nullptr;
    }
}

KaSymbolLayerContent* createLayerContent(const QString& typeName)
{
    static const QStringList names = {QStringLiteral("SimpleMarker"),
                                      QStringLiteral("SvgMarker"),
                                      QStringLiteral("RasterMarker"),
                                      QStringLiteral("SimpleLine"),
                                      QString(),
                                      QStringLiteral("SimpleFill")};
    // The list holds the names in the order of their numbers, from 1.
    const int index = names.indexOf(typeName);
    return index < 0 || typeName.isEmpty() ? nullptr
                                           : createLayerContent(static_cast<KaMapping::SymbolLayerType>(index + 1));
}

// A new KaCore layer of the kind with the values new layers start from.
KaSymbolLayer* createSymbolLayer(KaMapping::SymbolLayerType layerType)
{
    const double pointSize = KaMapping::DEFAULT_SYMBOL_POINT_SIZE;
    switch (layerType) {
    case KaMapping::SimpleMarker:
        return new KaSimpleMarkerSymbolLayer(KaSimpleMarkerSymbolLayerBase::Circle, pointSize, 0,
                                             KaMapping::DEFAULT_SCALE_METHOD, QColor(255, 0, 0, 255),
                                             QColor(0, 38, 97, 255), Qt::BevelJoin);
    case KaMapping::SvgMarker:
        return new KaSvgMarkerSymbolLayer(QString(), 2 * pointSize, 0, KaMapping::DEFAULT_SCALE_METHOD);
    case KaMapping::RasterMarker:
        return new KaRasterMarkerSymbolLayer(QString(), 2 * pointSize, 0, KaMapping::DEFAULT_SCALE_METHOD);
    case KaMapping::SimpleLine:
        return new KaSimpleLineSymbolLayer(QColor(33, 150, 243, 255), KaMapping::DEFAULT_SYMBOL_LINE_WIDTH,
                                           Qt::SolidLine);
    case KaMapping::SimpleFill:
        return new KaSimpleFillSymbolLayer(QColor(77, 76, 125, 255), Qt::SolidPattern, QColor(33, 150, 243, 255),
                                           KaMapping::DEFAULT_SYMBOL_LINE_WIDTH, Qt::SolidLine, Qt::MiterJoin,
                                           Qt::FlatCap);
    default:
        return nullptr;
    }
}

// Alpha as a fraction with two decimals, as the icon templates take it.
QString opacityText(const QColor& color)
{
    return QString::number(color.alphaF(), 'f', 2);
}

QString strokeName(const QColor& color)
{
    return color == QColor(Qt::white) ? QStringLiteral("#8b8b8b") : color.name();
}

QIcon iconFromSvgText(const QString& text, const QSize& size)
{
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(text.toUtf8());
    QPainter painter(&pixmap);
    renderer.render(&painter);
    painter.end();
    QIcon icon;
    icon.addPixmap(pixmap, QIcon::Normal, QIcon::Off);
    icon.addPixmap(pixmap, QIcon::Selected, QIcon::Off);
    return icon;
}

bool readSvgText(const QString& path, QString* text)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    *text = QString::fromUtf8(file.readAll());
    return true;
}
}

struct KaSingleSymbolContent::Private
{
    int symbolTypeId = 0;
    int symbolId = 0;
    KaMapping::SymbolType symbolType = KaMapping::Marker;
    QList<KaSymbolLayerContent*> layers;
};

KaSingleSymbolContent::KaSingleSymbolContent()
    : d(new Private)
{
}

KaSingleSymbolContent::KaSingleSymbolContent(KaMapping::SymbolType symbolType)
    : d(new Private)
{
    d->symbolType = symbolType;
}

KaSingleSymbolContent::KaSingleSymbolContent(const QString& text)
    : d(new Private)
{
    KaSymbolContent::fromJson(text);
}

KaSingleSymbolContent::KaSingleSymbolContent(const QJsonObject& object)
    : d(new Private)
{
    fromJson(object);
}

KaSingleSymbolContent::KaSingleSymbolContent(const KaSymbol* symbol)
    : d(new Private)
{
    fromKaSymbol(symbol);
}

KaSingleSymbolContent::KaSingleSymbolContent(const KaSingleSymbolContent& other)
    : KaSymbolContent(other)
    , d(new Private)
{
    *this = other;
}

KaSingleSymbolContent& KaSingleSymbolContent::operator=(const KaSingleSymbolContent& other)
{
    if (this == &other)
        return *this;
    clearLayers();
    d->symbolTypeId = other.d->symbolTypeId;
    d->symbolId = other.d->symbolId;
    d->symbolType = other.d->symbolType;
    for (const KaSymbolLayerContent* layer : other.d->layers)
        d->layers.append(layer->clone());
    return *this;
}

KaSingleSymbolContent::~KaSingleSymbolContent()
{
    clearLayers();
}

void KaSingleSymbolContent::clearLayers()
{
    qDeleteAll(d->layers);
    d->layers.clear();
}

KaSymbolContent* KaSingleSymbolContent::clone() const
{
    return new KaSingleSymbolContent(*this);
}

bool KaSingleSymbolContent::IsValid() const
{
    return !d->layers.isEmpty();
}

int KaSingleSymbolContent::symbolTypeId() const
{
    return d->symbolTypeId;
}
void KaSingleSymbolContent::setSymbolTypeId(int id)
{
    d->symbolTypeId = id;
}
int KaSingleSymbolContent::symbolId() const
{
    return d->symbolId;
}
void KaSingleSymbolContent::setSymbolId(int id)
{
    d->symbolId = id;
}
KaMapping::SymbolType KaSingleSymbolContent::symbolType() const
{
    return d->symbolType;
}
QList<KaSymbolLayerContent*> KaSingleSymbolContent::symbolLayers() const
{
    return d->layers;
}

KaSymbolLayerContent* KaSingleSymbolContent::symbolLayer(int index)
{
    return index >= 0 && index < d->layers.count() ? d->layers.at(index) : nullptr;
}

const KaSymbolLayerContent* KaSingleSymbolContent::symbolLayer(int index) const
{
    return index >= 0 && index < d->layers.count() ? d->layers.at(index) : nullptr;
}

bool KaSingleSymbolContent::appendSymbolLayer(KaSymbolLayerContent* layer)
{
    if (!layer || d->layers.contains(layer))
        return false;
    d->layers.append(layer);
    return true;
}

bool KaSingleSymbolContent::deleteSymbolLayer(int index)
{
    if (index < 0 || index >= d->layers.count())
        return false;
    delete d->layers.takeAt(index);
    return true;
}

QJsonObject KaSingleSymbolContent::toJson() const
{
    QJsonObject json;
    if (d->layers.isEmpty())
        return json;
    QJsonArray paint;
    for (const KaSymbolLayerContent* layer : d->layers)
        paint.append(layer->toJson());
    json.insert(QLatin1String("render-type"), rendererType());
    json.insert(QLatin1String("symbol-type-id"), d->symbolTypeId);
    json.insert(QLatin1String("symbol-id"), d->symbolId);
    json.insert(QLatin1String("symbol-type"), KaSymbol::symbolTypeToString(d->symbolType));
    json.insert(QLatin1String("paint"), paint);
    return json;
}

bool KaSingleSymbolContent::fromJson(QJsonObject object)
{
    if (object.isEmpty() || !object.contains(QLatin1String("render-type"))
        || !object.contains(QLatin1String("symbol-type")) || !object.value(QLatin1String("paint")).isArray())
        return false;
    if (object.value(QLatin1String("render-type")).toString() != rendererType())
        return false;
    d->symbolTypeId = object.value(QLatin1String("symbol-type-id")).toInt();
    d->symbolId = object.value(QLatin1String("symbol-id")).toInt();
    symbolTypeFromJson(object.value(QLatin1String("symbol-type")).toString(), &d->symbolType);
    clearLayers();
    const QJsonArray paint = object.value(QLatin1String("paint")).toArray();
    if (paint.isEmpty())
        return false;
    for (const QJsonValue& element : paint) {
        if (!element.isObject() || element.toObject().isEmpty())
            break;
        const QJsonObject layerObject = element.toObject();
        KaSymbolLayerContent* layer = createLayerContent(layerObject.value(QLatin1String("type")).toString());
        if (!layer)
            continue;
        if (layer->fromJson(layerObject))
            d->layers.append(layer);
        else
            delete layer;
    }
    return true;
}

bool KaSingleSymbolContent::fromKaSymbol(const KaSymbol* symbol)
{
    if (!symbol)
        return false;
    clearLayers();
    d->symbolType = symbol->symbolType();
    for (int i = 0; i < symbol->symbolLayerCount(); ++i) {
        const KaSymbolLayer* layer = symbol->symbolLayer(i);
        d->symbolId = layer->userData(kSymbolId, QVariant(0)).toInt();
        KaSymbolLayerContent* content = createLayerContent(layer->layerType());
        if (!content)
            continue;
        if (content->fromKaSymbolLayer(layer))
            d->layers.append(content);
        else
            delete content;
    }
    return true;
}

bool KaSingleSymbolContent::toKaSymbol(KaSymbol* symbol) const
{
    if (!symbol || symbol->symbolType() != d->symbolType)
        return false;
    bool sameLayout = symbol->symbolLayerCount() == d->layers.count();
    for (int i = 0; sameLayout && i < d->layers.count(); ++i)
        sameLayout = symbol->symbolLayer(i)->layerType() == d->layers.at(i)->layerType();
    if (sameLayout) {
        for (int i = 0; i < d->layers.count(); ++i) {
            KaSymbolLayer* layer = symbol->symbolLayer(i);
            layer->setUserData(kSymbolId, QVariant(d->symbolId));
            d->layers.at(i)->toKaSymbolLayer(layer);
        }
        return true;
    }
    while (symbol->symbolLayerCount() > 0)
        symbol->deleteSymbolLayer(0);
    for (const KaSymbolLayerContent* content : d->layers) {
        KaSymbolLayer* layer = createSymbolLayer(content->layerType());
        if (!layer)
            continue;
        if (content->toKaSymbolLayer(layer)) {
            layer->setUserData(kSymbolId, QVariant(d->symbolId));
            symbol->appendSymbolLayer(layer);
        } else {
            delete layer;
        }
    }
    return true;
}

KaSymbol* KaSingleSymbolContent::toKaSymbol() const
{
    KaSymbol* symbol = nullptr;
    switch (d->symbolType) {
    case KaMapping::Marker:
        symbol = new KaMarkerSymbol;
        break;
    case KaMapping::Line:
        symbol = new KaLineSymbol;
        break;
    case KaMapping::Fill:
        symbol = new KaFillSymbol;
        break;
    default:
        return nullptr;
    }
    toKaSymbol(symbol);
    return symbol;
}

QIcon KaSingleSymbolContent::asIcon(const QSize& size) const
{
    switch (d->symbolType) {
    case KaMapping::Marker: {
        if (d->layers.isEmpty())
            return QIcon();
        KaMarkerSymbol symbol;
        if (!toKaSymbol(&symbol))
            return QIcon();
        // The preview is centred whatever anchor the style uses.
        if (auto* marker = dynamic_cast<KaMarkerSymbolLayer*>(symbol.symbolLayer(0))) {
            marker->setVerticalAnchorPoint(KaMapping::AnchorVCentre);
            marker->setHorizontalAnchorPoint(KaMapping::AnchorHCentre);
            marker->setOffset(QPointF(0, 0));
        }
        // Drawn at a bounded side, the symbol shrunk to fit, so a huge size
        // cannot allocate a huge image only to scale it to an icon.
        const double fullSide = symbol.size();
        if (!(fullSide <= KaStyleSize::kPreviewSideMaximum)) {
            const double factor =
                std::isfinite(fullSide) && fullSide > 0 ? KaStyleSize::kPreviewSideMaximum / fullSide : 0;
            for (int i = 0; i < symbol.symbolLayerCount(); ++i) {
                if (auto* marker = dynamic_cast<KaMarkerSymbolLayer*>(symbol.symbolLayer(i)))
                    marker->setSize(std::isfinite(marker->size()) ? marker->size() * factor
                                                                  : KaStyleSize::kPreviewSideMaximum);
            }
        }
        const int side = static_cast<int>(std::clamp(symbol.size(), 0.0, double(KaStyleSize::kPreviewSideMaximum)));
        const QImage image = symbol.asImage(QSize(side, side));
        if (image.isNull())
            return QIcon();
        const QPixmap pixmap = QPixmap::fromImage(image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        QIcon icon;
        icon.addPixmap(pixmap, QIcon::Normal, QIcon::Off);
        icon.addPixmap(pixmap, QIcon::Selected, QIcon::Off);
        return icon;
    }
    case KaMapping::Line: {
        auto* line = d->layers.isEmpty() ? nullptr : dynamic_cast<const KaLineSymbolLayerContent*>(d->layers.first());
        if (!line)
            return QIcon();
        return loadSvgIconWithColor(QStringLiteral(":/Resource/FeatureIcon/default_line_icon.svg"),
                                    QStringLiteral("stroke-opacity=\"1\" stroke=\"#888888\""),
                                    QStringLiteral("stroke-opacity=\"%1\" stroke=\"%2\"")
                                        .arg(opacityText(line->color()), strokeName(line->color())),
                                    size);
    }
    case KaMapping::Fill: {
        auto* fill = d->layers.isEmpty() ? nullptr : dynamic_cast<const KaFillSymbolLayerContent*>(d->layers.first());
        if (!fill)
            return QIcon();
        QMap<QString, QString> replacements;
        replacements.insert(QStringLiteral("stroke-opacity=\"1\" stroke=\"#888888\""),
                            QStringLiteral("stroke-opacity=\"%1\" stroke=\"%2\"")
                                .arg(opacityText(fill->strokeColor()), strokeName(fill->strokeColor())));
        replacements.insert(
            QStringLiteral("fill=\"#FFC873\" fill-opacity=\"1\""),
            QStringLiteral("fill=\"%1\" fill-opacity=\"%2\"").arg(fill->color().name(), opacityText(fill->color())));
        return loadSvgIconWithColor(QStringLiteral(":/Resource/FeatureIcon/default_polygon_icon.svg"), replacements,
                                    size);
    }
    default:
        return QIcon();
    }
}

bool KaSingleSymbolContent::isSingleSymbolContent(const QString& text)
{
    QJsonObject object;
    if (!parseObject(text, &object) || object.isEmpty())
        return false;
    return object.contains(QLatin1String("render-type")) && object.contains(QLatin1String("symbol-type"))
           && object.value(QLatin1String("paint")).isArray()
           && object.value(QLatin1String("render-type")).toString() == QLatin1String("single_symbol");
}

bool KaSingleSymbolContent::symbolTypeFromJson(const QString& word, KaMapping::SymbolType* type)
{
    for (KaMapping::SymbolType candidate : {KaMapping::Marker, KaMapping::Line, KaMapping::Fill}) {
        if (word == KaSymbol::symbolTypeToString(candidate)) {
            *type = candidate;
            return true;
        }
    }
    return false;
}

QIcon loadSvgIconWithColor(const QString& path, const QString& before, const QString& after, const QSize& size)
{
    QString text;
    if (path.isEmpty() || !readSvgText(path, &text))
        return QIcon();
    text.replace(before, after, Qt::CaseInsensitive);
    return iconFromSvgText(text, size);
}

QIcon loadSvgIconWithColor(const QString& path, const QMap<QString, QString>& replacements, const QSize& size)
{
    if (path.isEmpty())
        return QIcon();
    if (replacements.isEmpty()) {
        QIcon icon;
        icon.addFile(path, size, QIcon::Normal, QIcon::Off);
        icon.addFile(path, size, QIcon::Selected, QIcon::Off);
        return icon;
    }
    QString text;
    if (!readSvgText(path, &text))
        return QIcon();
    for (auto it = replacements.constBegin(); it != replacements.constEnd(); ++it)
        text.replace(it.key(), it.value(), Qt::CaseInsensitive);
    return iconFromSvgText(text, size);
}
