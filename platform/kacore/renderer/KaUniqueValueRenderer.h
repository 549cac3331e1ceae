#pragma once

#include "KaFeatureRenderer.h"
#include "KaUniqueValue.h"

class KaColorRamp;
class KaVectorLayer;

// Draws each feature with the symbol of the class its attribute value falls
// in, others with the default symbol (or not at all without one). Owns its
// classes' symbols, the default and source symbols and the source ramp.
class KACORE_EXPORT KaUniqueValueRenderer : public KaFeatureRenderer
{
public:
    explicit KaUniqueValueRenderer(const QString& classAttribute,
                                   const QList<KaUniqueValue>& classes = QList<KaUniqueValue>());
    // Takes the ramp and the default symbol.
    KaUniqueValueRenderer(const QString& classAttribute, const QList<KaUniqueValue>& classes,
                          KaColorRamp* sourceRamp, KaSymbol* defaultSymbol);
    KaUniqueValueRenderer(const KaUniqueValueRenderer& other);
    ~KaUniqueValueRenderer() override;

    QString classAttribute() const { return m_attribute; }
    void setClassAttribute(const QString& attribute) { m_attribute = attribute; }

    const QList<KaUniqueValue>& uniqueValues() const { return m_classes; }
    // Borrowed; null for an index out of range.
    KaSymbol* uniqueSymbolRef(int index) const;
    // -1 when no class has the value; numbers compare numerically, texts exactly.
    int indexByValue(const QVariant& value) const;
    // Takes the symbol; false (symbol deleted) for an index out of range.
    bool updateSymbol(int index, KaSymbol* symbol);
    void addValue(const KaUniqueValue& value);
    bool deleteValue(int index);

    // Borrowed; may be null.
    KaSymbol* defaultSymbol() const { return m_defaultSymbol.get(); }
    KaSymbol* defaultSymbolRef() const { return m_defaultSymbol.get(); }
    void setDefaultSymbol(KaSymbol* symbol);
    KaSymbol* sourceSymbol() const { return m_sourceSymbol.get(); }
    void setSourceSymbol(KaSymbol* symbol);
    KaColorRamp* sourceColorRamp() const { return m_sourceRamp.get(); }
    void setSourceColorRamp(KaColorRamp* ramp);
    // Takes the ramp as source ramp and recolours class i of n with
    // ramp->color(n == 1 ? 0 : i / (n - 1)).
    void updateColorRamp(KaColorRamp* ramp);

    // One class per non-null value in order: a clone of base, the value's
    // text as label, drawn.
    static QList<KaUniqueValue> createUniqueValues(const QList<QVariant>& values, const KaSymbol* base,
                                                   KaVectorLayer* layer, const QString& field);

    KaSymbol* symbolForFeature(const KaFeature& feature, KaRenderContext& context) override;
    void startRender(KaRenderContext& context, const KaFeatureDefn& definition) override;
    void stopRender(KaRenderContext& context) override;
    QSet<QString> usedFieldNames(const KaRenderContext& context) const override;
    KaSymbolList symbols(KaRenderContext& context) const override;
    KaFeatureRenderer* clone() const override;

private:
    QString m_attribute;
    QList<KaUniqueValue> m_classes;
    std::unique_ptr<KaSymbol> m_defaultSymbol;
    std::unique_ptr<KaSymbol> m_sourceSymbol;
    std::unique_ptr<KaColorRamp> m_sourceRamp;
};
