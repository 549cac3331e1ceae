/*
 * Holds label settings behind the d pointer, compares them and draws a sample of them. Setters
 * store what they are given without checks or conversion, so the caller must keep related values,
 * such as a distance and its unit, in step. The preview uses only the text format and ignores
 * placement, offsets and field name.
 */
#include "KaLabelSettings.h"

#include "KaRenderContext.h"
#include "KaTextRenderer.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QSharedData>

// The defaults here are what a new KaLabelSettings starts with. A field added here must also be
// compared in operator==, or settings that differ only in it count as equal.
class KaLabelSettingsPrivate : public QSharedData
{
public:
    QString fieldNameOrExpr;
    bool useExpression = false;
    KaLabeling::Placement placement = KaLabeling::OverPoint;
    QVector<KaLabeling::PredefinedPointPosition> positionOrder;
    KaLabeling::QuadrantPosition quadrant = KaLabeling::QuadrantOver;
    KaLabeling::OffsetType offsetType = KaLabeling::FromPoint;
    double distance = 0;
    KaUnitTypes::RenderUnit distanceUnit = KaUnitTypes::RenderPixels;
    KaUnitTypes::RenderUnit offsetUnit = KaUnitTypes::RenderPixels;
    KaLabelLineSettings lineSettings;
    KaTextFormat format;
};

KaLabelSettings::KaLabelSettings()
    : d(new KaLabelSettingsPrivate)
{
}

// Defaulted here because KaLabelSettingsPrivate is complete only in this file, and releasing d
// needs the full type.
KaLabelSettings::KaLabelSettings(const KaLabelSettings& other) = default;
KaLabelSettings& KaLabelSettings::operator=(const KaLabelSettings& other) = default;
KaLabelSettings::~KaLabelSettings() = default;

QString KaLabelSettings::fieldNameOrExpr() const
{
    return d->fieldNameOrExpr;
}
void KaLabelSettings::setFieldNameOrExpr(const QString& text)
{
    d->fieldNameOrExpr = text;
}
bool KaLabelSettings::useExpression() const
{
    return d->useExpression;
}
void KaLabelSettings::setUseExpression(bool use)
{
    d->useExpression = use;
}
KaLabeling::Placement KaLabelSettings::placement() const
{
    return d->placement;
}
void KaLabelSettings::setPlacement(KaLabeling::Placement placement)
{
    d->placement = placement;
}
QVector<KaLabeling::PredefinedPointPosition> KaLabelSettings::predefinedPositionOrder() const
{
    return d->positionOrder;
}
void KaLabelSettings::setPredefinedPositionOrder(const QVector<KaLabeling::PredefinedPointPosition>& order)
{
    d->positionOrder = order;
}
KaLabeling::QuadrantPosition KaLabelSettings::quadOffset() const
{
    return d->quadrant;
}
void KaLabelSettings::setQuadOffset(KaLabeling::QuadrantPosition quadrant)
{
    d->quadrant = quadrant;
}
KaLabeling::OffsetType KaLabelSettings::offsetType() const
{
    return d->offsetType;
}
void KaLabelSettings::setOffsetType(KaLabeling::OffsetType type)
{
    d->offsetType = type;
}
double KaLabelSettings::distance() const
{
    return d->distance;
}
void KaLabelSettings::setDistance(double distance)
{
    d->distance = distance;
}
KaUnitTypes::RenderUnit KaLabelSettings::distanceUnit() const
{
    return d->distanceUnit;
}
// Does not rescale the stored distance: 5 set in pixels becomes 5 of the new unit.
void KaLabelSettings::setDistanceUnit(KaUnitTypes::RenderUnit unit)
{
    d->distanceUnit = unit;
}
KaUnitTypes::RenderUnit KaLabelSettings::offsetUnit() const
{
    return d->offsetUnit;
}
void KaLabelSettings::setOffsetUnit(KaUnitTypes::RenderUnit unit)
{
    d->offsetUnit = unit;
}
// Gives a reference into d, so changes made through it take effect without a setter.
KaLabelLineSettings& KaLabelSettings::lineSettings()
{
    return d->lineSettings;
}
const KaLabelLineSettings& KaLabelSettings::lineSettings() const
{
    return d->lineSettings;
}
void KaLabelSettings::setLineSettings(const KaLabelLineSettings& settings)
{
    d->lineSettings = settings;
}
KaTextFormat& KaLabelSettings::format()
{
    return d->format;
}
const KaTextFormat& KaLabelSettings::format() const
{
    return d->format;
}
void KaLabelSettings::setFormat(const KaTextFormat& format)
{
    d->format = format;
}

bool KaLabelSettings::operator==(const KaLabelSettings& other) const
{
    // Settings that share one data block are equal without comparing fields.
    if (d == other.d)
        return true;
    // qFuzzyCompare is relative and finds nothing but 0 equal to 0, so 1 is added to both
    // distances: 0 and 1e-13 then count as equal. The position order is compared in sequence.
    return d->fieldNameOrExpr == other.d->fieldNameOrExpr && d->useExpression == other.d->useExpression
           && d->placement == other.d->placement && d->positionOrder == other.d->positionOrder
           && d->quadrant == other.d->quadrant && d->offsetType == other.d->offsetType
           && qFuzzyCompare(d->distance + 1, other.d->distance + 1) && d->distanceUnit == other.d->distanceUnit
           && d->offsetUnit == other.d->offsetUnit && d->lineSettings == other.d->lineSettings
           && d->format == other.d->format;
}

QPixmap KaLabelSettings::labelSettingsPreviewPixmap(const KaLabelSettings& settings, QSize size, const QString& text,
                                                    int padding)
{
    // A painter cannot draw on a pixmap without area, so a null pixmap is returned.
    if (size.isEmpty())
        return QPixmap();
    const KaTextFormat& format = settings.format();
    QPixmap pixmap(size);
    // A new pixmap has undefined content, so it is filled even when there is no text to draw.
    pixmap.fill(format.previewBackgroundColor().isValid() ? format.previewBackgroundColor() : QColor(Qt::transparent));
    if (text.isEmpty())
        return pixmap;

    QPainter painter(&pixmap);
    KaRenderContext context;
    context.setPainter(&painter);
    const QFontMetricsF metrics = KaTextRenderer::fontMetrics(context, format);
    const QRectF area = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(padding, padding, -padding, -padding);
    // The origin is the left end of the baseline. In a 100 by 40 pixmap, text 60 wide with ascent
    // 12 and descent 4 starts at x = 50 - 30 = 20 and y = 20 + 4 = 24, so it spans y = 12 to 28
    // around the centre.
    const QPointF origin(area.center().x() - metrics.horizontalAdvance(text) / 2,
                         area.center().y() + (metrics.ascent() - metrics.descent()) / 2);
    KaTextRenderer::drawText(origin, 0, text, context, format);
    // Ends painting before the pixmap is handed back, as it should not be copied while a painter
    // is active on it.
    painter.end();
    return pixmap;
}
