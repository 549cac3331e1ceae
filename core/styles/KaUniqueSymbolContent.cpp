/*
 * Turns a unique-value renderer into a storable style and hands its classes back, and recolours
 * such a renderer from ramp presets. A renderer enters through fromUniqueValueRenderer, which sets
 * the default symbol and passes the values on to fromUniqueValueList; toJson and fromJson carry
 * the classes to and from JSON, and toUniqueValueList returns them as renderer values. The ordered
 * class list in Private is the state they share. fromJson and fromUniqueValueList look values up
 * through StoredValueIndex before they append a class. The ramp and tint functions are static and
 * work on the renderer itself, not on stored classes.
 */
#include "KaUniqueSymbolContent.h"

#include "KaEffectStack.h"
#include "KaGradientColorRamp.h"
#include "KaLimitedRandomColorRamp.h"
#include "KaRandomColorRamp.h"
#include "KaRasterMarkerSymbolLayer.h"
#include "KaSvgMarkerSymbolLayer.h"
#include "KaSvgSymbolLayerContent.h"
#include "KaSymbol.h"
#include "KaUniqueValueRenderer.h"

#include <QDebug>
#include <QHash>
#include <QPair>
#include <QVector>
#include <QJsonArray>
#include <QSet>

// Classes are kept in the order they were first met, with their labels, so a
// stored style draws after reopening exactly as the renderer it came from.
struct KaUniqueSymbolContent::Private
{
    // One attribute value with the symbol, label and visibility it is drawn with.
    struct Class
    {
        QVariant value;
        QString label;
        bool render = true;
        // Must not be null: toJson and toUniqueValueList use it unchecked. setUniqueSymbol drops
        // null entries, and the other ways in create a new content for each class.
        QSharedPointer<KaSingleSymbolContent> content;
    };
    KaColorRampType rampType = RampRandom;
    QString fieldName;
    // Null when the style has no default; toJson then leaves out its key.
    QSharedPointer<KaSingleSymbolContent> defaultSymbol;
    QList<Class> classes;
};

namespace
{
bool isNullValue(const QVariant& value)
{
    // Both an invalid QVariant and a typed but null one, such as QVariant(QString()), count as no
    // value.
    return !value.isValid() || value.isNull();
}

// Equal values of one type: the same stored class. Values that only compare
// equal (1 and "1") stay apart; the renderer picks the first of them.
bool isSameStoredValue(const QVariant& a, const QVariant& b)
{
    // Two NULLs match whatever their types; a NULL and a real value never do. This has to come
    // before the type check, which would keep a null text and an invalid value apart.
    if (isNullValue(a) || isNullValue(b))
        return isNullValue(a) && isNullValue(b);
    // The type is compared first because QVariant's own comparison may convert: an int 1 and a
    // double 1.0 are different stored values here.
    return a.userType() == b.userType() && a == b;
}

// The first class of each stored value, as a walk comparing with
// isSameStoredValue finds it: texts through a hash, NULL apart, values of
// other kinds (reals compare fuzzily) one by one.
class StoredValueIndex
{
public:
    // Gives the position in the class list that was passed to add, or -1 when the value is not
    // known.
    int find(const QVariant& value) const
    {
        if (isNullValue(value))
            return m_null;
        if (value.userType() == QMetaType::QString)
            return m_texts.value(value.toString(), -1);
        // Scanned in the order of adding, so the earliest match wins. The cost grows with the
        // number of values that are neither text nor NULL.
        for (const auto& other : m_others) {
            if (isSameStoredValue(other.second, value))
                return other.first;
        }
        return -1;
    }
    // For a value find does not know yet.
    void add(const QVariant& value, int at)
    {
        // Adding a known text or NULL again would replace its position with the later one, and
        // find would no longer give the first class. Callers therefore ask find first.
        if (isNullValue(value))
            m_null = at;
        else if (value.userType() == QMetaType::QString)
            m_texts.insert(value.toString(), at);
        else
            m_others.append({at, value});
    }

private:
    QHash<QString, int> m_texts;
    QVector<QPair<int, QVariant>> m_others;
    int m_null = -1;
};

QString defaultLabel(const QVariant& value)
{
    return isNullValue(value) ? QStringLiteral("Null") : value.toString();
}

// A null pointer stays null, so a style without a default symbol copies as one without.
QSharedPointer<KaSingleSymbolContent> deepCopy(const QSharedPointer<KaSingleSymbolContent>& content)
{
    return content ? QSharedPointer<KaSingleSymbolContent>(new KaSingleSymbolContent(*content))
                   : QSharedPointer<KaSingleSymbolContent>();
}

// A stored ramp code outside the enumeration reads as the default ramp.
KaUniqueSymbolContent::KaColorRampType rampTypeFromJson(const QJsonValue& value)
{
    using Content = KaUniqueSymbolContent;
    // The code must be a JSON number and match exactly: 65536 is 0x10000 and gives RampSlope,
    // while 65536.5 or the text "65536" matches nothing and ends in the warning below.
    for (const Content::KaColorRampType type : {Content::RampRandom, Content::RampRandom2, Content::RampSlope,
                                                Content::RampPrecipitation, Content::RampElevation1}) {
        if (value.isDouble() && value.toDouble() == double(type))
            return type;
    }
    qWarning().noquote() << QStringLiteral("[UniqueSymbolFromJson]:unknown color-ramp-id %1, default ramp used")
                                .arg(value.toVariant().toString());
    return Content::RampRandom;
}

}

KaUniqueSymbolContent::KaUniqueSymbolContent()
    : d(new Private)
{
}

// Private must exist before the assignment in the body, which writes through d.
KaUniqueSymbolContent::KaUniqueSymbolContent(const KaUniqueSymbolContent& other)
    : KaSymbolContent(other)
    , d(new Private)
{
    *this = other;
}

KaUniqueSymbolContent& KaUniqueSymbolContent::operator=(const KaUniqueSymbolContent& other)
{
    if (this == &other)
        return *this;
    d->rampType = other.d->rampType;
    d->fieldName = other.d->fieldName;
    // Class contents are copied, not shared: editing a copy's class symbol
    // must not change the source style.
    d->defaultSymbol = deepCopy(other.d->defaultSymbol);
    d->classes = other.d->classes;
    // The copied list still points at the contents of the source, so each pointer is replaced by a
    // deep copy. Iterating the non-const list detaches it first, which keeps these writes out of
    // the source's list.
    for (Private::Class& c : d->classes)
        c.content = deepCopy(c.content);
    return *this;
}

KaUniqueSymbolContent::~KaUniqueSymbolContent() = default;

KaSymbolContent* KaUniqueSymbolContent::clone() const
{
    return new KaUniqueSymbolContent(*this);
}

bool KaUniqueSymbolContent::IsValid() const
{
    return !d->classes.isEmpty();
}

KaUniqueSymbolContent::KaColorRampType KaUniqueSymbolContent::colorRamp() const
{
    return d->rampType;
}
void KaUniqueSymbolContent::setColorRamp(KaColorRampType type)
{
    d->rampType = type;
}
QString KaUniqueSymbolContent::filerFiledName() const
{
    return d->fieldName;
}
void KaUniqueSymbolContent::setFilerFiledName(const QString& name)
{
    d->fieldName = name;
}
KaSingleSymbolContent* KaUniqueSymbolContent::defaultSymbolContent() const
{
    return d->defaultSymbol.data();
}

void KaUniqueSymbolContent::setDefaultSymbolContent(KaSingleSymbolContent* content)
{
    // Resetting to the pointer already held would delete the content and then keep the dangling
    // pointer, so passing back the result of defaultSymbolContent has to do nothing.
    if (content != d->defaultSymbol.data())
        d->defaultSymbol.reset(content);
}

void KaUniqueSymbolContent::setDefaultSymbolContent(KaSymbol* symbol)
{
    // The cast selects the content constructor that takes a const symbol; the style keeps the new
    // content, not the symbol pointer.
    setDefaultSymbolContent(new KaSingleSymbolContent(static_cast<const KaSymbol*>(symbol)));
}

KaSymbol* KaUniqueSymbolContent::defaultSymbol() const
{
    return d->defaultSymbol ? d->defaultSymbol->toKaSymbol() : nullptr;
}

// The map shares its contents with this style, so editing a symbol in it edits the class here.
// Class order, labels and the render flags are not part of the map.
KaUniqueSymbolContent::UniqueSymbolMap KaUniqueSymbolContent::uniqueSymbol() const
{
    UniqueSymbolMap map;
    for (const Private::Class& c : d->classes) {
        // All kinds of NULL become the one invalid key, so they cannot end up as separate entries.
        const QVariant key = isNullValue(c.value) ? QVariant() : c.value;
        // QMap::insert would overwrite an entry with an equal key; the check keeps the class that
        // was met first.
        if (!map.contains(key))
            map.insert(key, c.content);
    }
    return map;
}

void KaUniqueSymbolContent::setUniqueSymbol(const UniqueSymbolMap& symbols)
{
    // Replaces all classes. The new ones follow the key order of the map, get default labels and
    // are all rendered, and they share their contents with the caller's map.
    d->classes.clear();
    for (auto it = symbols.constBegin(); it != symbols.constEnd(); ++it) {
        if (it.value())
            d->classes.append({it.key(), defaultLabel(it.key()), true, it.value()});
    }
}

QJsonObject KaUniqueSymbolContent::toJson() const
{
    QJsonObject json;
    // A style without classes is written as an empty object, which fromJson refuses.
    if (d->classes.isEmpty())
        return json;
    json.insert(QLatin1String("render-type"), rendererType());
    json.insert(QLatin1String("color-ramp-id"), static_cast<int>(d->rampType));
    json.insert(QLatin1String("filter-expr"), d->fieldName);
    if (d->defaultSymbol)
        json.insert(QLatin1String("default-symbols"), d->defaultSymbol->toJson());
    QJsonArray classes;
    for (const Private::Class& c : d->classes) {
        QJsonObject entry;
        // A null text would otherwise be written as empty text.
        entry.insert(QLatin1String("unique-value"),
                     isNullValue(c.value) ? QJsonValue() : QJsonValue::fromVariant(c.value));
        entry.insert(QLatin1String("unique-label"), c.label);
        // Written only for hidden classes; fromJson reads a missing key as true.
        if (!c.render)
            entry.insert(QLatin1String("unique-render"), false);
        entry.insert(QLatin1String("unique-symbol"), c.content->toJson());
        classes.append(entry);
    }
    json.insert(QLatin1String("unique-symbols"), classes);
    return json;
}

bool KaUniqueSymbolContent::fromJson(QJsonObject object)
{
    // Nothing has been changed yet when these two checks fail. The default symbol is optional and
    // so is not asked for.
    if (object.isEmpty() || !object.contains(QLatin1String("render-type"))
        || !object.contains(QLatin1String("filter-expr")) || !object.contains(QLatin1String("color-ramp-id"))
        || !object.value(QLatin1String("unique-symbols")).isArray())
        return false;
    if (object.value(QLatin1String("render-type")).toString() != rendererType())
        return false;
    d->rampType = rampTypeFromJson(object.value(QLatin1String("color-ramp-id")));
    d->fieldName = object.value(QLatin1String("filter-expr")).toString();
    const QJsonValue defaultValue = object.value(QLatin1String("default-symbols"));
    if (defaultValue.isObject())
        d->defaultSymbol.reset(new KaSingleSymbolContent(defaultValue.toObject()));
    const QJsonArray classes = object.value(QLatin1String("unique-symbols")).toArray();
    if (classes.isEmpty())
        return false;
    d->classes.clear();
    StoredValueIndex index;
    for (const QJsonValue& element : classes) {
        // toObject gives an empty object for an element of another kind. Unusable entries are
        // skipped one by one, and the rest of the style is still read.
        const QJsonObject entry = element.toObject();
        if (!element.isObject() || entry.isEmpty() || !entry.contains(QLatin1String("unique-value"))
            || !entry.contains(QLatin1String("unique-symbol")))
            continue;
        // JSON null is the class of features without a value.
        const QJsonValue jsonValue = entry.value(QLatin1String("unique-value"));
        // toVariant may wrap JSON null in a variant that is not plainly invalid, and may choose an
        // integer type for whole numbers. The branches below settle on one form for each, because
        // StoredValueIndex treats different types as different values.
        QVariant value = jsonValue.toVariant();
        if (jsonValue.isNull())
            value = QVariant();
        else if (jsonValue.isDouble())
            value = jsonValue.toDouble();
        // A later equal value could never be reached when drawing: keep the first.
        if (index.find(value) >= 0)
            continue;
        // Has to run before the append: the size at this moment is the position the new class will
        // get.
        index.add(value, d->classes.size());
        QSharedPointer<KaSingleSymbolContent> content(new KaSingleSymbolContent);
        content->fromJson(entry.value(QLatin1String("unique-symbol")).toObject());
        const QJsonValue label = entry.value(QLatin1String("unique-label"));
        // Only a label that is no text, or is missing, is replaced by the default; a stored empty
        // label stays empty.
        d->classes.append({value, label.isString() ? label.toString() : defaultLabel(value),
                           entry.value(QLatin1String("unique-render")).toBool(true), content});
    }
    return true;
}

// Each call builds new symbols from the contents, so changes to the returned values do not reach
// this style.
QList<KaUniqueValue> KaUniqueSymbolContent::toUniqueValueList() const
{
    QList<KaUniqueValue> values;
    for (const Private::Class& c : d->classes)
        values.append(KaUniqueValue(c.value, c.content->toKaSymbol(), c.label, c.render));
    return values;
}

// Merges the list into the held classes. With A and B held, the list B1, C1, B2, C2 (the same
// letter meaning the same value) puts B1 at position 1 and appends C1 at position 2. B2 is dropped
// because position 1 is already replaced, and C2 because position 2 is not below held, which is 2.
// The result is A, B1, C1.
bool KaUniqueSymbolContent::fromUniqueValueList(const QList<KaUniqueValue>& values, const QString& field)
{
    d->fieldName = field;
    // A class already held takes the new symbol in place; a value repeated in
    // the list keeps its first class, as the renderer draws only that one.
    const int held = d->classes.size();
    StoredValueIndex index;
    // Only the first of equal held classes is indexed, so that one takes the replacement.
    for (int i = 0; i < held; ++i) {
        if (index.find(d->classes.at(i).value) < 0)
            index.add(d->classes.at(i).value, i);
    }
    QSet<int> replaced;
    for (const KaUniqueValue& value : values) {
        Private::Class c{value.value(), value.label(), value.renderState(),
                         QSharedPointer<KaSingleSymbolContent>(
                             new KaSingleSymbolContent(static_cast<const KaSymbol*>(value.symbolRef())))};
        const int found = index.find(c.value);
        if (found < 0) {
            // The position is taken before the append, so a later repeat finds it at or above held
            // and is ignored.
            index.add(c.value, d->classes.size());
            d->classes.append(c);
        } else if (found < held && !replaced.contains(found)) {
            d->classes[found] = c;
            replaced.insert(found);
        }
    }
    return true;
}

bool KaUniqueSymbolContent::fromUniqueValueRenderer(KaUniqueValueRenderer* renderer)
{
    if (!renderer)
        return false;
    // The default symbol is replaced, but the classes are merged: a held class whose value the
    // renderer lacks stays in the list.
    setDefaultSymbolContent(new KaSingleSymbolContent(static_cast<const KaSymbol*>(renderer->defaultSymbolRef())));
    return fromUniqueValueList(renderer->uniqueValues(), renderer->classAttribute());
}

QString KaUniqueSymbolContent::colorRampName(KaColorRampType type)
{
    switch (type) {
    case RampRandom:
        return QStringLiteral("Random");
    case RampRandom2:
        return QStringLiteral("Random#2");
    case RampSlope:
        return QStringLiteral("Slope");
    case RampPrecipitation:
        return QStringLiteral("Precipitation");
    case RampElevation1:
        return QStringLiteral("Elevation#1");
    }
    // Reached when the argument was cast from a number outside the enumeration.
    return QString();
}

KaColorRamp* KaUniqueSymbolContent::createColorRamp(KaColorRampType type)
{
    KaColorRamp* ramp = nullptr;
    switch (type) {
    case RampRandom:
        ramp = new KaLimitedRandomColorRamp(10, 0, 359, 38, 76, 252, 255);
        break;
    case RampRandom2:
        ramp = new KaRandomColorRamp;
        break;
    case RampSlope:
        ramp = new KaGradientColorRamp(QColor(20, 114, 24), QColor(254, 60, 25), false,
                                       {KaGradientStop(0.5, QColor(242, 254, 42))});
        break;
    case RampPrecipitation:
        // The four stops at 0.2 to 0.8 and the two end colours divide the ramp into five equal
        // parts.
        ramp = new KaGradientColorRamp(
            QColor(194, 82, 60), QColor(11, 44, 122), false,
            {KaGradientStop(0.2, QColor(237, 161, 19)), KaGradientStop(0.4, QColor(255, 255, 0)),
             KaGradientStop(0.6, QColor(0, 219, 0)), KaGradientStop(0.8, QColor(32, 153, 143))});
        break;
    case RampElevation1:
        // The six stops are sevenths rounded to two places (1/7 is 0.14, 2/7 is 0.29, up to 6/7 at
        // 0.86), so with the two end colours the ramp has seven nearly equal parts.
        ramp = new KaGradientColorRamp(
            QColor(175, 240, 233), QColor(253, 253, 254), false,
            {KaGradientStop(0.14, QColor(255, 255, 178)), KaGradientStop(0.29, QColor(0, 128, 64)),
             KaGradientStop(0.43, QColor(247, 200, 35)), KaGradientStop(0.57, QColor(128, 0, 0)),
             KaGradientStop(0.71, QColor(122, 63, 18)), KaGradientStop(0.86, QColor(185, 185, 185))});
        break;
    }
    // No case matched, so nothing was allocated that would need freeing.
    if (!ramp)
        return nullptr;
    KaKVP info;
    info.insert(QStringLiteral("name"), colorRampName(type));
    // The same number that toJson writes as "color-ramp-id" for this preset.
    info.insert(QStringLiteral("ColorRampType"), QVariant(static_cast<int>(type)));
    ramp->setInfo(info);
    return ramp;
}

bool KaUniqueSymbolContent::isRandomRamp(KaColorRampType type)
{
    return type == RampRandom || type == RampRandom2;
}

bool KaUniqueSymbolContent::updateColor(KaUniqueValueRenderer* renderer, KaColorRampType type)
{
    // Checked before the ramp is created, so an early return neither leaks a ramp nor touches the
    // renderer.
    if (!renderer || !renderer->defaultSymbolRef())
        return false;
    KaColorRamp* ramp = createColorRamp(type);
    if (!ramp)
        return false;
    // The renderer is given the ramp here, yet the ramp is read once more below, so it has to
    // outlive this call.
    renderer->updateColorRamp(ramp);
    KaSymbol* defaultSymbol = renderer->defaultSymbolRef();
    // The default symbol takes the colour at position 1.0 of the ramp. It must be set before
    // retintPictures, which builds the tint from the current layer colours.
    defaultSymbol->setColor(ramp->color(1.0));
    // Every symbol's own markers, whatever the default's first layer is: a
    // class may be drawn by a marker of another kind than the default.
    retintPictures(defaultSymbol);
    for (int i = 0; i < renderer->uniqueValues().count(); ++i)
        retintPictures(renderer->uniqueSymbolRef(i));
    return true;
}

void KaUniqueSymbolContent::retintPictures(KaSymbol* symbol)
{
    if (!symbol)
        return;
    for (int i = 0; i < symbol->symbolLayerCount(); ++i) {
        KaSymbolLayer* layer = symbol->symbolLayer(i);
        // A dynamic_cast of a null layer gives null, so missing layers are passed over like those
        // of other kinds.
        if (dynamic_cast<KaSvgMarkerSymbolLayer*>(layer) || dynamic_cast<KaRasterMarkerSymbolLayer*>(layer))
            layer->setPaintEffect(KaSvgSymbolLayerContent::createTintEffect(layer->color()));
    }
}

// Makes the same checks as fromJson without building anything, but accepts an empty class array,
// which fromJson refuses. Being static it cannot call rendererType, so the type name is repeated
// here and must change together with it.
bool KaUniqueSymbolContent::isUniqueSymbolContent(const QString& text)
{
    QJsonObject object;
    if (!parseObject(text, &object) || object.isEmpty())
        return false;
    return object.contains(QLatin1String("render-type")) && object.contains(QLatin1String("filter-expr"))
           && object.contains(QLatin1String("color-ramp-id")) && object.value(QLatin1String("unique-symbols")).isArray()
           && object.value(QLatin1String("render-type")).toString() == QLatin1String("UniqueValueSymbol");
}
