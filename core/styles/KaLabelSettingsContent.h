/*
 * Declares the label style value that sits between stored JSON and the KaCore label settings.
 * Callers fill it from either side or through the setters, then write it out to the other side.
 * The font accessors and the line placement accessors are shortcuts into the contained font and
 * line settings, so mixing them with the whole-object setters is fine, but the last call wins.
 */
#pragma once

#include "KaLabelLineSettingsContent.h"

#include <QColor>
#include <QFont>
#include <QVector>

// Used only through pointers here, so a forward declaration is enough.
class KaLabelSettings;

// Stored label style of a feature or layer: font, colours, halo, distance
// and placement, as label style JSON and converted to KaCore label settings.
// A plain value; copies are independent.
class KACOREMODULE_EXPORT KaLabelSettingsContent
{
public:
    KaLabelSettingsContent();
    KaLabelSettingsContent(const KaLabelSettingsContent& other);
    KaLabelSettingsContent& operator=(const KaLabelSettingsContent& other);
    ~KaLabelSettingsContent();

    KaLabelSettingsContent* clone() const;

    int symbolTypeId() const;
    void setSymbolTypeId(int id);
    int symbolId() const;
    void setSymbolId(int id);
    double distance() const;
    void setDistance(double distance);
    QColor color() const;
    void setColor(const QColor& color);
    QColor bufferColor() const;
    void setBufferColor(const QColor& color);
    double bufferSize() const;
    void setBufferSize(double size);
    KaLabeling::Placement placement() const;
    void setPlacement(KaLabeling::Placement placement);
    const QVector<KaLabeling::PredefinedPointPosition>& predefinedPositionOrder() const;
    void setPredefinedPositionOrder(const QVector<KaLabeling::PredefinedPointPosition>& order);
    KaLabeling::QuadrantPosition quadrantPosition() const;
    void setQuadrantPosition(KaLabeling::QuadrantPosition quadrant);
    // The non-const overload allows editing in place; the reference is valid only while this
    // object lives.
    KaLabelLineSettingsContent& lineSettings();
    const KaLabelLineSettingsContent& lineSettings() const;
    void setLineSettings(const KaLabelLineSettingsContent& settings);
    KaLabeling::LinePlacementFlags linePlacementFlags() const;
    void setLinePlacementFlags(KaLabeling::LinePlacementFlags flags);

    QFont font() const;
    void setFont(const QFont& font);
    QString family() const;
    void setFamily(const QString& family);
    bool bold() const;
    void setBold(bool bold);
    bool italic() const;
    void setItalic(bool italic);
    bool underline() const;
    void setUnderline(bool underline);
    bool strikeOut() const;
    void setStrikeOut(bool strikeOut);
    // The font's point size.
    double pixelSize() const;
    // Takes points, matching the getter.
    void setPixelSize(double size);

    // "label".
    QString layerType() const { return QStringLiteral("label"); }
    bool fromJson(const QString& text);
    // Values whose keys are absent mostly keep their current state, so reading into a used object
    // merges rather than resets.
    bool fromJson(QJsonObject object);
    QJsonObject toJson() const;

    bool fromKaLabelSettings(const KaLabelSettings* settings);
    // Overwrites existing settings owned by the caller and returns false for null.
    bool toKaLabelSettings(KaLabelSettings* settings) const;
    // New settings owned by the caller.
    KaLabelSettings* toKaLabelSettings() const;

    bool operator==(const KaLabelSettingsContent& other) const;
    bool operator!=(const KaLabelSettingsContent& other) const { return !(*this == other); }

private:
    struct Private;
    // Private is incomplete in this header, so the destructor has to be defined where the struct
    // is known.
    std::unique_ptr<Private> d;
};
