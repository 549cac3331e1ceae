#pragma once

#include "KaMapping.h"
#include "KaSymbolContent.h"

#include <QIcon>
#include <QList>
#include <QMap>
#include <QSize>
#include <memory>

class KaSymbol;
class KaSymbolLayerContent;

// Stored form of one symbol: its kind, the preset it came from and its
// drawing layers (owned, first drawn first). Copies share nothing.
class KACOREMODULE_EXPORT KaSingleSymbolContent : public KaSymbolContent
{
public:
    KaSingleSymbolContent();
    explicit KaSingleSymbolContent(KaMapping::SymbolType symbolType);
    explicit KaSingleSymbolContent(const QString& text);
    explicit KaSingleSymbolContent(const QJsonObject& object);
    explicit KaSingleSymbolContent(const KaSymbol* symbol);
    KaSingleSymbolContent(const KaSingleSymbolContent& other);
    KaSingleSymbolContent& operator=(const KaSingleSymbolContent& other);
    ~KaSingleSymbolContent() override;

    QString rendererType() const override { return QStringLiteral("single_symbol"); }
    using KaSymbolContent::fromJson;
    bool fromJson(QJsonObject object) override;
    QJsonObject toJson() const override;
    KaSymbolContent* clone() const override;
    // True when the content holds at least one layer content.
    bool IsValid() const override;

    int symbolTypeId() const;
    void setSymbolTypeId(int id);
    int symbolId() const;
    void setSymbolId(int id);
    KaMapping::SymbolType symbolType() const;

    // The layer contents stay owned by this content.
    QList<KaSymbolLayerContent*> symbolLayers() const;
    KaSymbolLayerContent* symbolLayer(int index);
    const KaSymbolLayerContent* symbolLayer(int index) const;
    // Takes the layer content; false for null.
    bool appendSymbolLayer(KaSymbolLayerContent* layer);
    bool deleteSymbolLayer(int index);

    bool fromKaSymbol(const KaSymbol* symbol);
    // Updates the symbol's layers in place when they match kind by kind,
    // otherwise rebuilds them; false for null or another symbol type.
    bool toKaSymbol(KaSymbol* symbol) const;
    // A new symbol owned by the caller; null for an unknown symbol type.
    KaSymbol* toKaSymbol() const;
    QIcon asIcon(const QSize& size) const;

    // True for text holding a single-symbol style object.
    static bool isSingleSymbolContent(const QString& text);
    // The symbol type a stored "symbol-type" word names ("marker", "line",
    // "fill"); false, and type untouched, for any other word.
    static bool symbolTypeFromJson(const QString& word, KaMapping::SymbolType* type);

private:
    void clearLayers();

    struct Private;
    std::unique_ptr<Private> d;
};

// An icon rendered from an SVG file after replacing every occurrence of
// before by after (letter case ignored); null when the file cannot be read.
KACOREMODULE_EXPORT QIcon loadSvgIconWithColor(const QString& path, const QString& before, const QString& after,
                                               const QSize& size);
// As above with several replacements, keys in ascending order; an empty map
// gives the file's own icon.
KACOREMODULE_EXPORT QIcon loadSvgIconWithColor(const QString& path, const QMap<QString, QString>& replacements,
                                               const QSize& size);
