/*
 * Finds the symbol of a feature by looking up its attribute value in hash tables instead of
 * walking the classes. The constructors, addValue and deleteValue keep m_index in step with
 * m_classes; the tables hold positions, so a new method that moves, removes or changes class
 * values has to rebuild them. During a render, symbolForFeature gets the field's position from the
 * feature's definition, reads the value and goes through classOfValue. startRender and stopRender
 * bracket the drawing and set and clear the cached definitions.
 */
#include "KaUniqueValueRenderer.h"

#include "KaColorRamp.h"
#include "KaFeature.h"
#include "KaSymbol.h"

namespace
{
bool isNullValue(const QVariant& value)
{
    return !value.isValid() || value.isNull();
}

// The class value for features without a value: null, yet valid, so that it
// differs from the invalid QVariant that stands for the default symbol.
KaUniqueValue asClass(const KaUniqueValue& value)
{
    KaUniqueValue copy(value);
    if (isNullValue(value.value()))
        copy.setValue(QVariant(QVariant::String));
    return copy;
}

// QList shares its elements between copies; each class must own its symbol.
QList<KaUniqueValue> ownCopy(const QList<KaUniqueValue>& classes)
{
    QList<KaUniqueValue> copy;
    copy.reserve(classes.size());
    for (const KaUniqueValue& value : classes)
        copy.append(asClass(value));
    return copy;
}

// The smaller of two class positions where -1 means not found: (-1, 3) gives 3, (2, 5) gives 2 and
// (-1, -1) gives -1.
int firstOf(int a, int b)
{
    return a < 0 ? b : (b < 0 ? a : qMin(a, b));
}
}

// A bool or a date ends in the default branch and is matched by its toString() text, so true falls
// in a text class "true".
bool KaUniqueValueRenderer::isNumber(const QVariant& value)
{
    switch (value.userType()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}

KaUniqueValueRenderer::KaUniqueValueRenderer(const QString& classAttribute, const QList<KaUniqueValue>& classes)
    : KaFeatureRenderer(QStringLiteral("categorizedSymbol"))
    , m_attribute(classAttribute)
    , m_classes(ownCopy(classes))
{
    rebuildIndex();
}

KaUniqueValueRenderer::KaUniqueValueRenderer(const QString& classAttribute, const QList<KaUniqueValue>& classes,
                                             KaColorRamp* sourceRamp, KaSymbol* defaultSymbol)
    : KaFeatureRenderer(QStringLiteral("categorizedSymbol"))
    , m_attribute(classAttribute)
    , m_classes(ownCopy(classes))
    , m_defaultSymbol(defaultSymbol)
    , m_sourceRamp(sourceRamp)
{
    rebuildIndex();
}

// The state of a running render is not copied: a clone has to be started itself before it draws.
KaUniqueValueRenderer::KaUniqueValueRenderer(const KaUniqueValueRenderer& other)
    : KaFeatureRenderer(other)
    , m_attribute(other.m_attribute)
    , m_classes(ownCopy(other.m_classes))
    , m_defaultSymbol(other.m_defaultSymbol ? other.m_defaultSymbol->clone() : nullptr)
    , m_sourceSymbol(other.m_sourceSymbol ? other.m_sourceSymbol->clone() : nullptr)
    , m_sourceRamp(other.m_sourceRamp ? other.m_sourceRamp->clone() : nullptr)
{
    rebuildIndex();
}

KaUniqueValueRenderer::~KaUniqueValueRenderer() = default;

KaSymbol* KaUniqueValueRenderer::uniqueSymbolRef(int index) const
{
    return index >= 0 && index < m_classes.count() ? m_classes.at(index).symbolRef() : nullptr;
}

void KaUniqueValueRenderer::rebuildIndex()
{
    m_index = ClassIndex();
    for (int i = 0; i < m_classes.count(); ++i)
        indexClass(i);
}

// Keeps the first class for every key, so lookups answer what a walk over
// the classes in order would.
void KaUniqueValueRenderer::indexClass(int index)
{
    const QVariant value = m_classes.at(index).value();
    if (isNullValue(value)) {
        if (m_index.nullClass < 0)
            m_index.nullClass = index;
        return;
    }
    if (isNumber(value)) {
        if (!m_index.byNumber.contains(value.toDouble()))
            m_index.byNumber.insert(value.toDouble(), index);
        return;
    }
    // Text goes in by its exact spelling and, if it reads as a number, by that number too. With
    // the text "5" as class 0 and the number 5 as class 1, byText and byNumericText lead to 0 and
    // byNumber to 1.
    const QString text = value.toString();
    if (!m_index.byText.contains(text))
        m_index.byText.insert(text, index);
    bool isNumeric = false;
    const double number = text.toDouble(&isNumeric);
    if (isNumeric && !m_index.byNumericText.contains(number))
        m_index.byNumericText.insert(number, index);
}

int KaUniqueValueRenderer::classOfValue(const QVariant& value) const
{
    if (isNullValue(value))
        return m_index.nullClass;
    if (isNumber(value)) {
        // A number matches number classes and texts that read as that number.
        const double number = value.toDouble();
        // Both tables may hold the number; the earlier class wins. For the text "5" as class 0 and
        // the number 5 as class 1, the value 5 gives firstOf(1, 0) = 0.
        return firstOf(m_index.byNumber.value(number, -1), m_index.byNumericText.value(number, -1));
    }
    // Text, the common case, is read in place rather than copied out.
    if (value.userType() == QMetaType::QString)
        return classOfText(*static_cast<const QString*>(value.constData()));
    return classOfText(value.toString());
}

int KaUniqueValueRenderer::classOfText(const QString& text) const
{
    int index = m_index.byText.value(text, -1);
    // Parsing is skipped when there are no number classes to find. Two texts are never compared as
    // numbers: "5.0" misses a text class "5" but finds a number class 5.
    if (!m_index.byNumber.isEmpty()) {
        // A number stored as text still matches its number.
        bool isNumeric = false;
        const double number = text.toDouble(&isNumeric);
        if (isNumeric)
            index = firstOf(index, m_index.byNumber.value(number, -1));
    }
    return index;
}

int KaUniqueValueRenderer::indexByValue(const QVariant& value) const
{
    // classOfValue would send an invalid value to the null class. That is right for a feature's
    // missing value, but here invalid means the default symbol.
    if (!value.isValid())
        return -1;
    return classOfValue(value);
}

bool KaUniqueValueRenderer::updateSymbol(int index, KaSymbol* symbol)
{
    if (index < 0 || index >= m_classes.count()) {
        // The symbol was handed over, so it is deleted here and the caller has nothing to free on
        // failure.
        delete symbol;
        return false;
    }
    // The index depends on the values alone, so a new symbol needs no rebuild.
    m_classes[index].setSymbol(symbol);
    return true;
}

void KaUniqueValueRenderer::addValue(const KaUniqueValue& value)
{
    m_classes.append(asClass(value));
    // Appending moves no other class, so indexing the new one is enough; if its key is already
    // there, the earlier class keeps it.
    indexClass(m_classes.count() - 1);
}

bool KaUniqueValueRenderer::deleteValue(int index)
{
    if (index < 0 || index >= m_classes.count())
        return false;
    m_classes.removeAt(index);
    // Later classes have moved down by one, and a duplicate hidden behind the removed class may
    // now be the first for its key.
    rebuildIndex();
    return true;
}

void KaUniqueValueRenderer::setDefaultSymbol(KaSymbol* symbol)
{
    // The same pointer is left alone, since reset would delete the symbol still in use; the two
    // setters below do likewise.
    if (symbol != m_defaultSymbol.get())
        m_defaultSymbol.reset(symbol);
}

void KaUniqueValueRenderer::setSourceSymbol(KaSymbol* symbol)
{
    if (symbol != m_sourceSymbol.get())
        m_sourceSymbol.reset(symbol);
}

void KaUniqueValueRenderer::setSourceColorRamp(KaColorRamp* ramp)
{
    if (ramp != m_sourceRamp.get())
        m_sourceRamp.reset(ramp);
}

void KaUniqueValueRenderer::updateColorRamp(KaColorRamp* ramp)
{
    setSourceColorRamp(ramp);
    // A null ramp clears the source ramp and leaves the class colours as they are.
    if (!ramp)
        return;
    const int n = m_classes.count();
    for (int i = 0; i < n; ++i) {
        // Five classes get 0, 0.25, 0.5, 0.75 and 1; a single one gets 0, which avoids dividing by
        // zero. A class without a symbol still uses up its place on the ramp.
        if (KaSymbol* symbol = m_classes.at(i).symbolRef())
            symbol->setColor(ramp->color(n == 1 ? 0.0 : double(i) / (n - 1)));
    }
}

QList<KaUniqueValue> KaUniqueValueRenderer::createUniqueValues(const QList<QVariant>& values, const KaSymbol* base,
                                                               KaVectorLayer* layer, const QString& field)
{
    QList<KaUniqueValue> classes;
    if (!base)
        return classes;
    for (const QVariant& value : values) {
        // No class is made for NULL; one that should draw such features is added with addValue.
        if (!value.isValid() || value.isNull())
            continue;
        classes.append(KaUniqueValue(value, base->clone(), value.toString(), true));
    }
    return classes;
}

KaSymbol* KaUniqueValueRenderer::symbolForFeature(const KaFeature& feature, KaRenderContext& context)
{
    // A feature's missing value is NULL, never the default.
    const KaFeatureDefn* defn = feature.defnRef();
    // The name is resolved only when the definition differs from that of the previous feature.
    if (defn && !(*defn == m_lastDefn)) {
        m_lastDefn = *defn;
        // The position found by startRender serves when the definition is the one being rendered;
        // otherwise, and outside a render, the field is looked up by name.
        m_lastIndex = *defn == m_renderDefn && m_attributeIndex >= 0 ? m_attributeIndex : defn->indexOf(m_attribute);
    }
    // A feature without the field reads as NULL, as field() gives it.
    const int index = defn && m_lastIndex >= 0 ? classOfValue(feature.attributeAt(m_lastIndex))
                                               : classOfValue(feature.field(m_attribute).value());
    // A class that is switched off hides its features: they do not fall back to the default
    // symbol.
    if (index >= 0)
        return m_classes.at(index).renderState() ? m_classes.at(index).symbolRef() : nullptr;
    return m_defaultSymbol.get();
}

void KaUniqueValueRenderer::startRender(KaRenderContext& context, const KaFeatureDefn& definition)
{
    KaFeatureRenderer::startRender(context, definition);
    m_renderDefn = definition;
    m_attributeIndex = definition.indexOf(m_attribute);
    m_lastDefn = KaFeatureDefn();
    m_lastIndex = -1;
    // stopRender asks for this list again, so the classes and their symbols must stay the same in
    // between for each start to get its stop.
    for (KaSymbol* symbol : symbols(context))
        symbol->startRender(context, definition);
}

void KaUniqueValueRenderer::stopRender(KaRenderContext& context)
{
    for (KaSymbol* symbol : symbols(context))
        symbol->stopRender(context);
    m_attributeIndex = -1;
    m_renderDefn = KaFeatureDefn();
    m_lastDefn = KaFeatureDefn();
    m_lastIndex = -1;
    KaFeatureRenderer::stopRender(context);
}

QSet<QString> KaUniqueValueRenderer::usedFieldNames(const KaRenderContext& context) const
{
    QSet<QString> names;
    if (!m_attribute.isEmpty())
        names.insert(m_attribute);
    return names;
}

KaSymbolList KaUniqueValueRenderer::symbols(KaRenderContext& context) const
{
    // Classes that are switched off are listed too. The source symbol is not, since
    // symbolForFeature never returns it.
    KaSymbolList list;
    for (const KaUniqueValue& value : m_classes) {
        if (value.symbolRef())
            list.append(value.symbolRef());
    }
    if (m_defaultSymbol)
        list.append(m_defaultSymbol.get());
    return list;
}

KaFeatureRenderer* KaUniqueValueRenderer::clone() const
{
    return new KaUniqueValueRenderer(*this);
}
