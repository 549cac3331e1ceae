#include "KaUniqueValueRenderer.h"

#include "KaColorRamp.h"
#include "KaFeature.h"
#include "KaSymbol.h"

namespace
{
bool isNumber(const QVariant& value)
{
    switch (static_cast<int>(value.type())) {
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

// QList shares its elements between copies; each class must own its symbol.
QList<KaUniqueValue> ownCopy(const QList<KaUniqueValue>& classes)
{
    QList<KaUniqueValue> copy;
    copy.reserve(classes.size());
    for (const KaUniqueValue& value : classes)
        copy.append(KaUniqueValue(value));
    return copy;
}

bool sameClassValue(const QVariant& a, const QVariant& b)
{
    if (!a.isValid() || a.isNull() || !b.isValid() || b.isNull())
        return (!a.isValid() || a.isNull()) && (!b.isValid() || b.isNull());
    if (isNumber(a) && isNumber(b))
        return a.toDouble() == b.toDouble();
    if (isNumber(a) != isNumber(b)) {
        // A number stored as text still matches its number.
        bool okA = false, okB = false;
        const double da = a.toString().toDouble(&okA);
        const double db = b.toString().toDouble(&okB);
        return okA && okB && da == db;
    }
    return a.toString() == b.toString();
}
}

KaUniqueValueRenderer::KaUniqueValueRenderer(const QString& classAttribute, const QList<KaUniqueValue>& classes)
    : KaFeatureRenderer(QStringLiteral("categorizedSymbol")), m_attribute(classAttribute), m_classes(ownCopy(classes))
{
}

KaUniqueValueRenderer::KaUniqueValueRenderer(const QString& classAttribute, const QList<KaUniqueValue>& classes,
                                             KaColorRamp* sourceRamp, KaSymbol* defaultSymbol)
    : KaFeatureRenderer(QStringLiteral("categorizedSymbol")), m_attribute(classAttribute), m_classes(ownCopy(classes)),
      m_defaultSymbol(defaultSymbol), m_sourceRamp(sourceRamp)
{
}

KaUniqueValueRenderer::KaUniqueValueRenderer(const KaUniqueValueRenderer& other)
    : KaFeatureRenderer(other), m_attribute(other.m_attribute), m_classes(ownCopy(other.m_classes)),
      m_defaultSymbol(other.m_defaultSymbol ? other.m_defaultSymbol->clone() : nullptr),
      m_sourceSymbol(other.m_sourceSymbol ? other.m_sourceSymbol->clone() : nullptr),
      m_sourceRamp(other.m_sourceRamp ? other.m_sourceRamp->clone() : nullptr)
{
}

KaUniqueValueRenderer::~KaUniqueValueRenderer() = default;

KaSymbol* KaUniqueValueRenderer::uniqueSymbolRef(int index) const
{
    return index >= 0 && index < m_classes.count() ? m_classes.at(index).symbolRef() : nullptr;
}

int KaUniqueValueRenderer::indexByValue(const QVariant& value) const
{
    for (int i = 0; i < m_classes.count(); ++i) {
        if (sameClassValue(m_classes.at(i).value(), value))
            return i;
    }
    return -1;
}

bool KaUniqueValueRenderer::updateSymbol(int index, KaSymbol* symbol)
{
    if (index < 0 || index >= m_classes.count()) {
        delete symbol;
        return false;
    }
    m_classes[index].setSymbol(symbol);
    return true;
}

void KaUniqueValueRenderer::addValue(const KaUniqueValue& value)
{
    m_classes.append(KaUniqueValue(value));
}

bool KaUniqueValueRenderer::deleteValue(int index)
{
    if (index < 0 || index >= m_classes.count())
        return false;
    m_classes.removeAt(index);
    return true;
}

void KaUniqueValueRenderer::setDefaultSymbol(KaSymbol* symbol)
{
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
    if (!ramp)
        return;
    const int n = m_classes.count();
    for (int i = 0; i < n; ++i) {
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
        if (!value.isValid() || value.isNull())
            continue;
        classes.append(KaUniqueValue(value, base->clone(), value.toString(), true));
    }
    return classes;
}

KaSymbol* KaUniqueValueRenderer::symbolForFeature(const KaFeature& feature, KaRenderContext& context)
{
    const int index = indexByValue(feature.field(m_attribute).value());
    if (index >= 0)
        return m_classes.at(index).renderState() ? m_classes.at(index).symbolRef() : nullptr;
    return m_defaultSymbol.get();
}

void KaUniqueValueRenderer::startRender(KaRenderContext& context, const KaFeatureDefn& definition)
{
    KaFeatureRenderer::startRender(context, definition);
    for (KaSymbol* symbol : symbols(context))
        symbol->startRender(context, definition);
}

void KaUniqueValueRenderer::stopRender(KaRenderContext& context)
{
    for (KaSymbol* symbol : symbols(context))
        symbol->stopRender(context);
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
