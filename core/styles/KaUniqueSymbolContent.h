#pragma once

#include "KaSingleSymbolContent.h"
#include "KaSymbolContent.h"

#include <QList>
#include <QMap>
#include <QSharedPointer>
#include <QVariant>
#include <memory>

class KaColorRamp;
class KaSymbol;
class KaUniqueValue;
class KaUniqueValueRenderer;

// Stored form of a unique-value style: the classifying field, one symbol
// content per attribute value, a default symbol for other values and the
// colour ramp preset the class colours come from. Copies share no symbol
// content with their source.
class KACOREMODULE_EXPORT KaUniqueSymbolContent : public KaSymbolContent
{
public:
    enum KaColorRampType
    {
        RampRandom = 0,
        RampRandom2 = 1,
        RampSlope = 0x10000,
        RampPrecipitation = 0x20000,
        RampElevation1 = 0x30000,
    };

    typedef QMap<QVariant, QSharedPointer<KaSingleSymbolContent>> UniqueSymbolMap;

    KaUniqueSymbolContent();
    KaUniqueSymbolContent(const KaUniqueSymbolContent& other);
    KaUniqueSymbolContent& operator=(const KaUniqueSymbolContent& other);
    ~KaUniqueSymbolContent() override;

    QString rendererType() const override { return QStringLiteral("UniqueValueSymbol"); }
    using KaSymbolContent::fromJson;
    bool fromJson(QJsonObject object) override;
    QJsonObject toJson() const override;
    KaSymbolContent* clone() const override;
    // True when there is at least one class.
    bool IsValid() const override;

    KaColorRampType colorRamp() const;
    void setColorRamp(KaColorRampType type);
    QString filerFiledName() const;
    void setFilerFiledName(const QString& name);

    // Stays owned by this content; null when there is none.
    KaSingleSymbolContent* defaultSymbolContent() const;
    // Takes the content; null removes the default.
    void setDefaultSymbolContent(KaSingleSymbolContent* content);
    void setDefaultSymbolContent(KaSymbol* symbol);
    // A new symbol owned by the caller; null without a default content.
    KaSymbol* defaultSymbol() const;

    UniqueSymbolMap uniqueSymbol() const;
    void setUniqueSymbol(const UniqueSymbolMap& symbols);

    QList<KaUniqueValue> toUniqueValueList() const;
    bool fromUniqueValueList(const QList<KaUniqueValue>& values, const QString& field);
    bool fromUniqueValueRenderer(KaUniqueValueRenderer* renderer);

    static QString colorRampName(KaColorRampType type);
    // A new ramp owned by the caller, carrying "name" and "ColorRampType" in
    // its information; null for a value outside the presets.
    static KaColorRamp* createColorRamp(KaColorRampType type);
    static bool isRandomRamp(KaColorRampType type);
    // Recolours the renderer's classes and default symbol from the preset
    // and rebuilds the tint of their SVG and picture marker layers. False,
    // renderer unchanged, for null, a renderer without default symbol or an
    // unknown preset.
    static bool updateColor(KaUniqueValueRenderer* renderer, KaColorRampType type);
    // Rebuilds the tint of the symbol's SVG and picture marker layers from
    // their colours: they show a colour only through it, so one recoloured
    // keeps the tint it had until then.
    static void retintPictures(KaSymbol* symbol);
    static bool isUniqueSymbolContent(const QString& text);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
