#pragma once

#include "KaLabelLineSettings.h"
#include "KaLabeling.h"
#include "KaTextFormat.h"

#include <QPixmap>
#include <QSharedDataPointer>
#include <QVector>

class KaLabelSettingsPrivate;

// Everything that decides what a layer's labels say and where they go.
// Implicitly shared: copies are cheap and may live on different threads.
class KACORE_EXPORT KaLabelSettings
{
public:
    KaLabelSettings();
    KaLabelSettings(const KaLabelSettings& other);
    KaLabelSettings& operator=(const KaLabelSettings& other);
    ~KaLabelSettings();

    // A field name, or an expression when useExpression() is true.
    QString fieldNameOrExpr() const;
    void setFieldNameOrExpr(const QString& text);
    bool useExpression() const;
    void setUseExpression(bool use);

    KaLabeling::Placement placement() const;
    void setPlacement(KaLabeling::Placement placement);
    QVector<KaLabeling::PredefinedPointPosition> predefinedPositionOrder() const;
    void setPredefinedPositionOrder(const QVector<KaLabeling::PredefinedPointPosition>& order);
    KaLabeling::QuadrantPosition quadOffset() const;
    void setQuadOffset(KaLabeling::QuadrantPosition quadrant);
    KaLabeling::OffsetType offsetType() const;
    void setOffsetType(KaLabeling::OffsetType type);
    double distance() const;
    void setDistance(double distance);
    KaUnitTypes::RenderUnit distanceUnit() const;
    void setDistanceUnit(KaUnitTypes::RenderUnit unit);
    KaUnitTypes::RenderUnit offsetUnit() const;
    void setOffsetUnit(KaUnitTypes::RenderUnit unit);

    KaLabelLineSettings& lineSettings();
    const KaLabelLineSettings& lineSettings() const;
    void setLineSettings(const KaLabelLineSettings& settings);

    // format() and textFormat() are the same object.
    KaTextFormat& format();
    const KaTextFormat& format() const;
    KaTextFormat& textFormat() { return format(); }
    const KaTextFormat& textFormat() const { return format(); }
    void setFormat(const KaTextFormat& format);

    bool operator==(const KaLabelSettings& other) const;
    bool operator!=(const KaLabelSettings& other) const { return !(*this == other); }

    // The text drawn in the settings' font, colour and halo, centred on the
    // format's preview background; a null pixmap for an empty size.
    static QPixmap labelSettingsPreviewPixmap(const KaLabelSettings& settings, QSize size, const QString& text,
                                              int padding = 0);

private:
    QSharedDataPointer<KaLabelSettingsPrivate> d;
};
