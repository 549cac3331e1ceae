#pragma once

#include "KaFeatureDefn.h"
#include "KaFeatureRenderer.h"
#include "KaUniqueValue.h"

#include <QHash>

class KaColorRamp;
class KaVectorLayer;

// Draws each feature with the symbol of the class its attribute value falls
// in, others with the default symbol (or not at all without one). Owns its
// classes' symbols, the default and source symbols and the source ramp.
//
// Features without a value (NULL) fall in the class whose value is null; that
// class holds a null but valid QVariant (an invalid one given is stored so).
// An invalid QVariant stands for the default symbol ("other values") and
// never names a class. Empty text is a value like any other.
class KACORE_EXPORT KaUniqueValueRenderer : public KaFeatureRenderer
{
public:
    explicit KaUniqueValueRenderer(const QString& classAttribute,
                                   const QList<KaUniqueValue>& classes = QList<KaUniqueValue>());
    // Takes the ramp and the default symbol.
    KaUniqueValueRenderer(const QString& classAttribute, const QList<KaUniqueValue>& classes, KaColorRamp* sourceRamp,
                          KaSymbol* defaultSymbol);
    KaUniqueValueRenderer(const KaUniqueValueRenderer& other);
    ~KaUniqueValueRenderer() override;

    QString classAttribute() const { return m_attribute; }
    void setClassAttribute(const QString& attribute) { m_attribute = attribute; }

    const QList<KaUniqueValue>& uniqueValues() const { return m_classes; }
    // Borrowed; null for an index out of range.
    KaSymbol* uniqueSymbolRef(int index) const;
    // The first class holding the value; -1 when none does and for an invalid
    // value (the default symbol). Numbers compare numerically, also with texts
    // that read as numbers; other values compare by their text, exactly.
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

    // True for a value of a number type (not bool): such values are matched
    // numerically.
    static bool isNumber(const QVariant& value);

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
    // The first class for each kind of key; rebuilt whenever the classes change.
    struct ClassIndex
    {
        QHash<QString, int> byText;       // classes that are not numbers, by their text
        QHash<double, int> byNumber;      // number classes
        QHash<double, int> byNumericText; // text classes that read as numbers
        int nullClass = -1;
    };
    void rebuildIndex();
    void indexClass(int index);
    int classOfValue(const QVariant& value) const;
    int classOfText(const QString& text) const;

    QString m_attribute;
    QList<KaUniqueValue> m_classes;
    ClassIndex m_index;
    // Between startRender and stopRender: the definition drawn and the
    // class field's index in it, so features need no lookup by name.
    KaFeatureDefn m_renderDefn;
    int m_attributeIndex = -1;
    // The definition of the last feature drawn and the class field's index
    // in it: features of one read share their definition, so most features
    // are matched by the shared data alone.
    KaFeatureDefn m_lastDefn;
    int m_lastIndex = -1;
    std::unique_ptr<KaSymbol> m_defaultSymbol;
    std::unique_ptr<KaSymbol> m_sourceSymbol;
    std::unique_ptr<KaColorRamp> m_sourceRamp;
};
