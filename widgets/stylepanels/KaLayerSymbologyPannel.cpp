/*
 * Lets the user draw a layer with one symbol or by the unique values of a field, and pick that
 * field and its colour ramp. Each choice builds a complete new renderer and hands it to a
 * KaLayerRendererChangedCommand on the undo stack; the layer's current renderer is not edited in
 * place. The command calls reloadLayer() after a step, and readLayer() then sets the controls from
 * the layer with signals blocked where a change would count as a choice. The field and ramp boxes
 * are also the input for building a unique-value renderer, so they must be filled and set before
 * one is built.
 */
#include "KaLayerSymbologyPannel.h"

#include "KaApplication.h"
#include "KaColorRamp.h"
#include "KaColorRampComboBox.h"
#include "KaComboBoxItemDelegate.h"
#include "KaCoreModule.h"
#include "KaFeature.h"
#include "KaFeatureIterator.h"
#include "KaFeatureRequest.h"
#include "KaLayerDataProvider.h"
#include "KaLayerSpatialiteDB.h"
#include "KaLayerRendererChangedCommand.h"
#include "KaMessageBox.h"
#include "KaMultiGeometryDataProvider.h"
#include "KaRibbonGalleryGroupItemDelegate.h"
#include "KaSingleSymbolContent.h"
#include "KaSingleSymbolRenderer.h"
#include "KaStyleCommandSupport.h"
#include "KaStyleConfig.h"
#include "KaSymbol.h"
#include "KaUniqueSymbolContent.h"
#include "KaUniqueValueRenderer.h"
#include "KaVectorLayer.h"
#include "SARibbonComboBox.h"
#include "SARibbonGalleryGroup.h"
#include "SARibbonGalleryViewport.h"

#include <QAction>
#include <QFrame>
#include <QGridLayout>
#include <QHash>
#include <QLabel>
#include <QMenu>
#include <QMultiMap>
#include <QPointer>
#include <QSignalBlocker>
#include <QToolButton>
#include <QUndoStack>
#include <QWidgetAction>

#include <cmath>
#include <memory>

using namespace KaStyleCommandSupport;

namespace
{
// The number of classes made without a question: 500 distinct values pass, 501 bring up the box in
// collectUniqueValues().
const int kValueLimit = 500;

// The distinct values met so far, in first-met order, found through hashes
// rather than a walk over the list. Values compare as QVariant's operator==
// does; NULL (invalid or null) equals only NULL, since QVariant calls a null
// text equal to the empty one. The hashes hold while every value is text, or
// every value a number; once kinds mix (a number may equal a text) or for
// other kinds, the list is searched as a whole.
class DistinctValues
{
public:
    // True when no equal value is held yet.
    bool isNew(const QVariant& value) const
    {
        if (value.isNull())
            return !m_hasNull;
        const int kind = kindOf(value);
        // Before the first value that is not NULL, m_kind is kNoKind, so this branch is taken and
        // the scan finds nothing equal.
        if (m_isMixed || kind != m_kind)
            return !containsByScan(value);
        if (kind == QMetaType::QString)
            return !m_texts.contains(value.toString());
        const double number = value.toDouble();
        // The window is only a first sieve, and the comparison of the values below decides. For
        // 1000 the reach is 1e-8, so keys from 999.99999999 to 1000.00000001 are looked at. fabs()
        // keeps the reach positive for negative numbers; for 0 only the key 0 is looked at.
        const double reach = std::fabs(number) * 1e-11;
        // QVariant compares reals fuzzily: look at the neighbours.
        for (auto it = m_numbers.lowerBound(number - reach); it != m_numbers.cend() && it.key() <= number + reach; ++it)
            if (m_values.at(it.value()) == value)
                return false;
        return true;
    }
    // Does not look for duplicates: the caller has to ask isNew() first.
    void append(const QVariant& value)
    {
        if (value.isNull()) {
            // Every kind of NULL is stored as an invalid QVariant, which is how
            // newUniqueRenderer() recognises it. It leaves m_kind alone, so NULLs among texts do
            // not make the list mixed.
            m_hasNull = true;
            m_values.append(QVariant());
            return;
        }
        const int kind = kindOf(value);
        // The first value that is not NULL sets the kind. A later one of another kind makes the
        // list mixed for good.
        if (m_kind == kNoKind)
            m_kind = kind;
        else if (kind != m_kind)
            m_isMixed = true;
        m_values.append(value);
        // isNew() no longer reads the hashes of a mixed list, so they need no further entries.
        if (m_isMixed)
            return;
        // A number is filed with its index in m_values, so that isNew() can compare the value
        // itself and not its double. The index is count() - 1 because the value has just been
        // appended.
        if (kind == QMetaType::QString)
            m_texts.insert(value.toString());
        else if (kind == kNumberKind)
            m_numbers.insert(value.toDouble(), m_values.count() - 1);
    }
    int count() const { return m_values.count(); }
    const QList<QVariant>& values() const { return m_values; }

private:
    // Negative, so that they cannot meet QMetaType::QString, which kindOf() returns for text.
    static constexpr int kNoKind = -1;
    static constexpr int kNumberKind = -2;
    static constexpr int kOtherKind = -3;

    // Text, number (a NaN counts as another kind: it has no place in an
    // ordered map), or other.
    static int kindOf(const QVariant& value)
    {
        const int type = int(value.type());
        if (type == QMetaType::QString)
            return type;
        if (KaUniqueValueRenderer::isNumber(value))
            return std::isnan(value.toDouble()) ? kOtherKind : kNumberKind;
        return kOtherKind;
    }
    bool containsByScan(const QVariant& value) const
    {
        // Held NULLs are passed over, as a null text would compare equal to an empty one.
        for (const QVariant& held : m_values)
            if (!held.isNull() && held == value)
                return true;
        return false;
    }

    QList<QVariant> m_values;
    QSet<QString> m_texts;
    // From the value as a double to its index in m_values. Several indexes may share a key: the
    // integers 9007199254740992 and 9007199254740993 differ but become the same double.
    QMultiMap<double, int> m_numbers;
    int m_kind = kNoKind;
    bool m_isMixed = false;
    bool m_hasNull = false;
};

// One entry of the ramp box. The suffix is added only to a translated name: "Random" is translated
// first and "#1" appended, so both random ramps share one text to translate.
struct RampEntry
{
    const char* name;
    bool isTranslated;
    const char* suffix;
    KaUniqueSymbolContent::KaColorRampType type;
    const char* preview;
};

// The box lists the ramps in this order. The context in QT_TRANSLATE_NOOP must stay the class
// whose tr() looks the names up in buildOptionWidget().
const RampEntry kRamps[] = {
    {QT_TRANSLATE_NOOP("KaLayerSymbologyPannel", "Random"), true, "#1", KaUniqueSymbolContent::RampRandom,
     ":/Resource/color_ramp_random.svg"},
    {QT_TRANSLATE_NOOP("KaLayerSymbologyPannel", "Random"), true, "#2", KaUniqueSymbolContent::RampRandom2,
     ":/Resource/color_ramp_random_2.svg"},
    {"Slope", false, "", KaUniqueSymbolContent::RampSlope, ":/Resource/color_ramp_slope.svg"},
    {"Precipitation", false, "", KaUniqueSymbolContent::RampPrecipitation, ":/Resource/color_ramp_precipitation.svg"},
    {"Elevation#1", false, "", KaUniqueSymbolContent::RampElevation1, ":/Resource/color_ramp_elevation_1.svg"},
};

// Icons of the single and unique items for a layer's geometry: points, lines,
// polygons (single and multi); none for other kinds.
QString rendererIcon(KaWkbTypes::Type type, bool isUnique)
{
    switch (KaWkbTypes::flatType(type)) {
    case KaWkbTypes::Point:
    case KaWkbTypes::MultiPoint:
        return isUnique ? QStringLiteral(":/Resource/unique_values.svg")
                        : QStringLiteral(":/Resource/single_symbol.svg");
    case KaWkbTypes::LineString:
    case KaWkbTypes::MultiLineString:
        return isUnique ? QStringLiteral(":/Resource/unique_values_line.svg")
                        : QStringLiteral(":/Resource/single_symbol_line.svg");
    case KaWkbTypes::Polygon:
    case KaWkbTypes::MultiPolygon:
        return isUnique ? QStringLiteral(":/Resource/unique_values_polygon.svg")
                        : QStringLiteral(":/Resource/single_symbol_polygon.svg");
    default:
        return QString();
    }
}

// A renderer without a source ramp counts as RampRandom, and a ramp whose info lacks the type
// counts as the type with the value 0. The number is cast without a range check, so it has to be
// one of the enum's values.
KaUniqueSymbolContent::KaColorRampType rampTypeOf(const KaUniqueValueRenderer* renderer)
{
    const KaColorRamp* ramp = renderer->sourceColorRamp();
    if (!ramp)
        return KaUniqueSymbolContent::RampRandom;
    const KaKVP info = ramp->info();
    return static_cast<KaUniqueSymbolContent::KaColorRampType>(info.value(QStringLiteral("ColorRampType"), 0).toInt());
}

// The symbol a unique-value renderer's classes start from: its default,
// else its source symbol, else its first class's; borrowed, may be null.
KaSymbol* baseSymbolOf(const KaUniqueValueRenderer* renderer)
{
    if (renderer->defaultSymbolRef())
        return renderer->defaultSymbolRef();
    if (renderer->sourceSymbol())
        return renderer->sourceSymbol();
    return renderer->uniqueSymbolRef(0);
}
}

class KaLayerSymbologyPannelPrivate
{
public:
    explicit KaLayerSymbologyPannelPrivate(KaLayerSymbologyPannel* owner)
        : q(owner)
    {
    }

    void buildOptionWidget();
    void buildRendererMenu();
    SARibbonGalleryGroup* newRendererGroup(QAction* action, const QString& description);
    void readLayer();
    QStringList fieldNames() const;
    void setFieldNames(const QStringList& names);
    void showOptions(bool isShown);

    void switchToSingleSymbol();
    void switchToUniqueValues();
    void changeGroupField();
    void changeColorRamp();
    // A new symbol of the layer's geometry class in the program's default
    // style; caller owns; null for a layer without such a class.
    KaSymbol* newDefaultSymbol() const;
    // A unique-value renderer of the combo's field and ramp; takes
    // defaultSymbol and sourceSymbol (the single symbol it was made from,
    // may be null).
    KaUniqueValueRenderer* newUniqueRenderer(const KaSymbol* base, KaSymbol* defaultSymbol,
                                             KaSymbol* sourceSymbol) const;
    // Hands the renderer over to the command; the caller must not use or delete it afterwards.
    void push(KaFeatureRenderer* renderer);

    KaLayerSymbologyPannel* q;
    QAction* symbologyAction = nullptr;
    SARibbonComboBox* fieldCombo = nullptr;
    KaColorRampComboBox* rampCombo = nullptr;
    // Reads as null once the layer is deleted, so methods test it before use.
    QPointer<KaVectorLayer> layer;
    QWidget* optionWidget = nullptr;
    QToolButton* randomButton = nullptr;
    SARibbonGalleryGroup* singleGroup = nullptr;
    SARibbonGalleryGroup* uniqueGroup = nullptr;
    // Both actions are made without a parent and are deleted by the pannel's destructor.
    QAction* singleAction = nullptr;
    QAction* uniqueAction = nullptr;
    QMenu* rendererMenu = nullptr;
};

void KaLayerSymbologyPannelPrivate::buildOptionWidget()
{
    optionWidget = new QWidget(q);
    auto* grid = new QGridLayout(optionWidget);
    grid->setContentsMargins(10, 0, 0, 0);

    auto* fieldLabel = new QLabel(KaLayerSymbologyPannel::tr("Group Field:"), optionWidget);
    fieldLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    fieldCombo = new SARibbonComboBox(optionWidget);
    fieldCombo->setObjectName(QStringLiteral("GroupFieldComboBox"));
    fieldCombo->setItemDelegate(new KaComboBoxItemDelegate(fieldCombo));
    // Wide enough for a field name and for the ramp previews below it.
    fieldCombo->setMinimumWidth(140);
    grid->addWidget(fieldLabel, 0, 0);
    grid->addWidget(fieldCombo, 0, 1, 1, 2);

    auto* rampLabel = new QLabel(KaLayerSymbologyPannel::tr("Color Palette:"), optionWidget);
    rampLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    rampCombo = new KaColorRampComboBox(optionWidget);
    rampCombo->setObjectName(QStringLiteral("ColorRampComboBox"));
    rampCombo->setMinimumWidth(140);
    rampCombo->setMaximumWidth(140);
    for (const RampEntry& ramp : kRamps) {
        const QString name = ramp.isTranslated ? KaLayerSymbologyPannel::tr(ramp.name) + QLatin1String(ramp.suffix)
                                               : QLatin1String(ramp.name);
        rampCombo->addColorRamp(name, ramp.type, QPixmap(QLatin1String(ramp.preview)));
    }
    randomButton = new QToolButton(optionWidget);
    randomButton->setObjectName(QStringLiteral("UniqueSymbolColorRandom"));
    randomButton->setCursor(Qt::PointingHandCursor);
    randomButton->setToolTip(KaLayerSymbologyPannel::tr("Random"));
    randomButton->setIcon(QIcon(QStringLiteral(":/Resource/Random.svg")));
    randomButton->setIconSize(QSize(16, 16));
    grid->addWidget(rampLabel, 1, 0);
    grid->addWidget(rampCombo, 1, 1);
    grid->addWidget(randomButton, 1, 2);
    grid->setColumnStretch(1, 1);

    // Connected after the ramps are added and the button is made: adding the first entry to an
    // empty box can select it, and the ramp handler below uses randomButton.
    QObject::connect(fieldCombo, &QComboBox::currentTextChanged, q, [this]() { changeGroupField(); });
    // The ramp entries carry no text (they show a preview), so a change of
    // entry is what counts.
    QObject::connect(rampCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), q, [this]() {
        changeColorRamp();
        // The button is of use only for a ramp that is drawn at random, so it follows the kind of
        // the chosen ramp.
        randomButton->setVisible(KaUniqueSymbolContent::isRandomRamp(rampCombo->currentColorRamp()));
    });
    // Applies the same ramp once more, as an undo step of its own.
    QObject::connect(randomButton, &QToolButton::clicked, q, [this]() { changeColorRamp(); });
}

SARibbonGalleryGroup* KaLayerSymbologyPannelPrivate::newRendererGroup(QAction* action, const QString& description)
{
    auto* group = new SARibbonGalleryGroup();
    // List mode first: the delegate then leaves the group's sizes alone.
    group->setListMode(true);
    group->setGalleryGroupStyle(SARibbonGalleryGroup::IconWithText);
    // Each group holds just this one action, so selectByIndex(0) marks the group's renderer as the
    // current one and selectByIndex(-1) clears the mark.
    group->addActionItem(action, description);
    group->setItemDelegate(new KaRibbonGalleryGroupItemDelegate(group, group));
    group->setMaximumHeight(50);
    return group;
}

void KaLayerSymbologyPannelPrivate::buildRendererMenu()
{
    auto makeAction = [](const QString& text, const QString& tip, const QString& icon) {
        auto* action = new QAction(QIcon(icon), text);
        action->setObjectName(text);
        action->setToolTip(tip);
        return action;
    };
    const QString singleTip = KaLayerSymbologyPannel::tr("Draw using single symbol.");
    const QString uniqueTip =
        KaLayerSymbologyPannel::tr("Draw categories using unique values of one or multiple fields.");
    singleAction = makeAction(KaLayerSymbologyPannel::tr("Single Symbol"), singleTip,
                              QStringLiteral(":/Resource/single_symbol.svg"));
    uniqueAction = makeAction(KaLayerSymbologyPannel::tr("Unique Values"), uniqueTip,
                              QStringLiteral(":/Resource/unique_values.svg"));

    rendererMenu = new QMenu(q);
    auto* viewport = new SARibbonGalleryViewport();
    viewport->setWindowFlags(viewport->windowFlags() | Qt::FramelessWindowHint);
    viewport->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    singleGroup = newRendererGroup(singleAction, singleTip);
    uniqueGroup = newRendererGroup(uniqueAction, uniqueTip);
    viewport->addWidget(singleGroup, KaLayerSymbologyPannel::tr("Symbolize your layer using one symbol"));
    auto* line = new QFrame();
    line->setObjectName(QStringLiteral("line"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    viewport->addWidget(line);
    viewport->addWidget(uniqueGroup, KaLayerSymbologyPannel::tr("Symbolize your layer by category"));
    auto* widgetAction = new QWidgetAction(rendererMenu);
    // The widget action takes ownership of the viewport and, as a child of the menu, goes with it.
    widgetAction->setDefaultWidget(viewport);
    rendererMenu->addAction(widgetAction);
    // As wide as the longest row in the font the menu is shown in (its style
    // sheet's): the rows' second lines are long sentences.
    QObject::connect(rendererMenu, &QMenu::aboutToShow, q, [viewport, this]() {
        int width = 0;
        for (SARibbonGalleryGroup* group : {singleGroup, uniqueGroup}) {
            // Polishing applies the style sheet, so font() and frameWidth() below are those the
            // rows are drawn with.
            group->ensurePolished();
            // The group's frame on both sides and the viewport's 1 px margins.
            const int frame = 2 * group->frameWidth() + 2;
            // The widest row of both groups counts. A frame 1 px wide adds 2 * 1 + 2 = 4 px to
            // each row's text width.
            for (int row = 0; row < group->model()->rowCount(); ++row) {
                const QModelIndex index = group->model()->index(row, 0);
                width = qMax(width, frame
                                        + KaRibbonGalleryGroupItemDelegate::listRowWidth(
                                            group->font(), index.data().toString(),
                                            index.data(KaRibbonGalleryGroupItemDelegate::DescriptionRole).toString()));
            }
        }
        viewport->setMinimumWidth(width);
    });

    // The other group's mark is cleared first, so that only one renderer looks chosen. Picking the
    // kind already in use changes nothing on the layer but still closes the menu.
    QObject::connect(singleGroup, &SARibbonGalleryGroup::triggered, q, [this]() {
        uniqueGroup->selectByIndex(-1);
        switchToSingleSymbol();
        rendererMenu->hide();
    });
    QObject::connect(uniqueGroup, &SARibbonGalleryGroup::triggered, q, [this]() {
        singleGroup->selectByIndex(-1);
        switchToUniqueValues();
        rendererMenu->hide();
    });
}

QStringList KaLayerSymbologyPannelPrivate::fieldNames() const
{
    if (!layer)
        return QStringList();
    // The cast gives null for a layer without a provider too, which then uses the layer's own
    // definition.
    if (auto* provider = dynamic_cast<KaMultiGeometryDataProvider*>(layer->dataProvider()))
        return provider->attributeDefn().names();
    return layer->featureDefn().names();
}

void KaLayerSymbologyPannelPrivate::setFieldNames(const QStringList& names)
{
    // Clearing and filling change the current text, which would run changeGroupField() and push a
    // renderer nobody asked for. Afterwards the first field is current until the caller selects
    // another; for a single-symbol layer it stays so, and switchToUniqueValues() groups by it.
    const QSignalBlocker blocker(fieldCombo);
    fieldCombo->clear();
    for (const QString& name : names)
        fieldCombo->addItem(QIcon(), name);
}

void KaLayerSymbologyPannelPrivate::showOptions(bool isShown)
{
    optionWidget->setVisible(isShown);
}

// Shows what the bound layer is drawn with now.
void KaLayerSymbologyPannelPrivate::readLayer()
{
    if (!layer)
        return;
    // Cut before the mixed case returns, so such a layer is left without field signals; for others
    // they are connected again at the end.
    QObject::disconnect(layer, &KaVectorLayer::committedFieldAdded, q, &KaLayerSymbologyPannel::slotFieldAdded);
    QObject::disconnect(layer, &KaVectorLayer::committedFieldDeleted, q, &KaLayerSymbologyPannel::slotFieldDeleted);
    // A mixed layer cannot be given a renderer here: the button is disabled and the options are
    // hidden, but listeners are still told which layer is shown.
    if (isMixedLayer(layer)) {
        symbologyAction->setEnabled(false);
        showOptions(false);
        q->update();
        emit q->sigLayerRendererTypeChanged(layer);
        return;
    }
    symbologyAction->setEnabled(true);
    singleAction->setIcon(QIcon(rendererIcon(layer->wkbType(), false)));
    uniqueAction->setIcon(QIcon(rendererIcon(layer->wkbType(), true)));
    // The list has to be filled before the class field is looked up in it below.
    setFieldNames(fieldNames());

    KaFeatureRenderer* renderer = layer->renderer();
    if (dynamic_cast<KaSingleSymbolRenderer*>(renderer)) {
        showOptions(false);
        uniqueGroup->selectByIndex(-1);
        // Marking the group only shows the layer's state and must not pass for a pick from the
        // menu.
        const QSignalBlocker blocker(singleGroup);
        singleGroup->selectByIndex(0);
        symbologyAction->setIcon(singleAction->icon());
    } else if (auto* unique = dynamic_cast<KaUniqueValueRenderer*>(renderer)) {
        showOptions(true);
        singleGroup->selectByIndex(-1);
        {
            const QSignalBlocker blocker(uniqueGroup);
            uniqueGroup->selectByIndex(0);
        }
        {
            const QSignalBlocker blocker(fieldCombo);
            // A class attribute that is not among the fields gives -1, and the box then shows no
            // selection.
            fieldCombo->setCurrentIndex(fieldCombo->findText(unique->classAttribute(), Qt::MatchExactly));
        }
        {
            const QSignalBlocker blocker(rampCombo);
            rampCombo->setCurrentColorRamp(rampTypeOf(unique));
        }
        // Set by hand, since the blocked ramp box does not run the handler that normally does it.
        randomButton->setVisible(KaUniqueSymbolContent::isRandomRamp(rampTypeOf(unique)));
        symbologyAction->setIcon(uniqueAction->icon());
    }
    // Connected anew at each read; UniqueConnection keeps a slot from being called twice for one
    // change.
    QObject::connect(layer, &KaVectorLayer::committedFieldAdded, q, &KaLayerSymbologyPannel::slotFieldAdded,
                     Qt::UniqueConnection);
    QObject::connect(layer, &KaVectorLayer::committedFieldDeleted, q, &KaLayerSymbologyPannel::slotFieldDeleted,
                     Qt::UniqueConnection);
    emit q->sigLayerRendererTypeChanged(layer);
}

KaSymbol* KaLayerSymbologyPannelPrivate::newDefaultSymbol() const
{
    // The layer must be bound: both callers test it first.
    const KaWkbTypes::GeometryType type = layer->geometryType();
    KaSymbol* symbol = KaSymbol::defaultSymbol(type);
    if (!symbol)
        return nullptr;
    // Without a configured style for this geometry the symbol stays as KaSymbol made it.
    if (const KaSingleSymbolContent* style = KaStyleConfig::instance()->defaultFeatureSymbolContent(type))
        style->toKaSymbol(symbol);
    return symbol;
}

// Reads the field's distinct values, makes a class for them from base, then colours the classes.
// base is borrowed and must stay valid throughout; it may be the same object as defaultSymbol, as
// in switchToUniqueValues(). Beyond kValueLimit values the user is asked, so this call can wait on
// a message box.
KaUniqueValueRenderer* KaLayerSymbologyPannelPrivate::newUniqueRenderer(const KaSymbol* base, KaSymbol* defaultSymbol,
                                                                        KaSymbol* sourceSymbol) const
{
    const QString field = fieldCombo->currentText();
    const KaUniqueSymbolContent::KaColorRampType ramp = rampCombo->currentColorRamp();
    const QList<QVariant> values = KaLayerSymbologyPannel::collectUniqueValues(layer, field, kValueLimit, true);
    QList<KaUniqueValue> classes = KaUniqueValueRenderer::createUniqueValues(values, base, layer, field);
    // NULL gets a class of its own after the others, with the text "Null". One is enough, as
    // DistinctValues holds at most one NULL, hence the break.
    for (const QVariant& value : values) {
        if (!value.isValid()) {
            classes.append(KaUniqueValue(QVariant(), base->clone(), QStringLiteral("Null"), true));
            break;
        }
    }
    auto* renderer = new KaUniqueValueRenderer(field, classes, nullptr, defaultSymbol);
    // Kept apart from the classes so that switchToSingleSymbol() can later bring the same symbol
    // back.
    renderer->setSourceSymbol(sourceSymbol);
    // Comes last, because the ramp colours the classes the renderer already has.
    KaUniqueSymbolContent::updateColor(renderer, ramp);
    return renderer;
}

void KaLayerSymbologyPannelPrivate::push(KaFeatureRenderer* renderer)
{
    // The undo stack runs redo at once, so the layer's renderer has been replaced when this
    // returns. Anything borrowed from the old renderer must be cloned before and not used after.
    KaCoreModule::undoStackInstance()->push(new KaLayerRendererChangedCommand(layer, renderer, q));
}

void KaLayerSymbologyPannelPrivate::switchToSingleSymbol()
{
    showOptions(false);
    if (!layer)
        return;
    KaFeatureRenderer* renderer = layer->renderer();
    // Already a single symbol: no undo entry is made.
    if (dynamic_cast<KaSingleSymbolRenderer*>(renderer))
        return;
    // The single symbol the classes were made from; never the default
    // symbol, which the palette tinted with its last colour while the
    // symbol's preset still names the untinted one.
    KaSymbol* symbol = nullptr;
    if (auto* unique = dynamic_cast<KaUniqueValueRenderer*>(renderer)) {
        // Cloned, because the source symbol belongs to a renderer that push() is about to replace.
        if (const KaSymbol* source = unique->sourceSymbol())
            symbol = source->clone();
    }
    if (!symbol)
        symbol = newDefaultSymbol();
    if (!symbol)
        return;
    push(new KaSingleSymbolRenderer(symbol));
    // Sent here as well because the command reloads only a pannel that is enabled, visible and
    // still bound to the layer. Listeners may therefore hear of one switch twice.
    emit q->sigLayerRendererTypeChanged(layer);
}

void KaLayerSymbologyPannelPrivate::switchToUniqueValues()
{
    // isHidden() and not !isVisible(): the latter is also true while a parent is hidden, and would
    // reset the ramp then.
    if (optionWidget->isHidden()) {
        showOptions(true);
        // Unblocked, the new ramp would run changeColorRamp() before the switch itself. The random
        // button is therefore shown by hand.
        const QSignalBlocker blocker(rampCombo);
        rampCombo->setCurrentColorRamp(KaUniqueSymbolContent::RampRandom);
        randomButton->setVisible(true);
    }
    if (!layer)
        return;
    KaFeatureRenderer* renderer = layer->renderer();
    if (dynamic_cast<KaUniqueValueRenderer*>(renderer))
        return;
    std::unique_ptr<KaSymbol> base;
    // Works on a copy, as the layer's own symbol goes away with its renderer. Without a symbol to
    // copy, the default one is used.
    if (auto* single = dynamic_cast<KaSingleSymbolRenderer*>(renderer))
        base.reset(single->symbolRef() ? single->symbolRef()->clone() : nullptr);
    if (!base)
        base.reset(newDefaultSymbol());
    if (!base)
        return;
    // Taken before the call, since arguments may be evaluated in any order and base.get() is null
    // after release(). The same symbol is the pattern for the classes and the renderer's default;
    // source is a separate copy that stays as the user left it.
    const KaSymbol* borrowed = base.get();
    KaSymbol* source = borrowed->clone();
    push(newUniqueRenderer(borrowed, base.release(), source));
    emit q->sigLayerRendererTypeChanged(layer);
}

void KaLayerSymbologyPannelPrivate::changeGroupField()
{
    if (!layer)
        return;
    // Only a layer drawn by unique values is regrouped; for others the field waits in the box
    // until the switch.
    auto* unique = dynamic_cast<KaUniqueValueRenderer*>(layer->renderer());
    if (!unique)
        return;
    const KaSymbol* base = baseSymbolOf(unique);
    if (!base)
        return;
    // The old renderer owns base and its source symbol, so the new one gets clones. The new
    // renderer is complete before push() replaces the old one, so base is still valid while it is
    // read.
    push(newUniqueRenderer(base, base->clone(), unique->sourceSymbol() ? unique->sourceSymbol()->clone() : nullptr));
}

void KaLayerSymbologyPannelPrivate::changeColorRamp()
{
    if (!layer)
        return;
    auto* unique = dynamic_cast<KaUniqueValueRenderer*>(layer->renderer());
    if (!unique)
        return;
    // The ramp is applied to a clone, and the classes stay as they are. The command saves the
    // layer's renderer for undo only when it installs the new one, so colouring the layer's own
    // renderer here would make undo restore the new colours.
    std::unique_ptr<KaUniqueValueRenderer> copy(static_cast<KaUniqueValueRenderer*>(unique->clone()));
    KaUniqueSymbolContent::updateColor(copy.get(), rampCombo->currentColorRamp());
    push(copy.release());
}

KaLayerSymbologyPannel::KaLayerSymbologyPannel(QWidget* parent)
    : SARibbonPannel(parent)
    , d(new KaLayerSymbologyPannelPrivate(this))
{
    d->buildOptionWidget();
    d->symbologyAction = new QAction(QIcon(QStringLiteral(":/Resource/single_symbol.svg")), tr("Symbology"), this);
    d->symbologyAction->setObjectName(tr("Symbology"));
    d->symbologyAction->setToolTip(tr("Symbology"));
    // The menu has to exist before it is attached to the button below.
    d->buildRendererMenu();
    // Nothing runs on the button itself: any press opens the renderer menu.
    addLargeActionMenu(d->symbologyAction, d->rendererMenu, QToolButton::InstantPopup);
    d->symbologyAction->setMenu(d->rendererMenu);
    addLargeWidget(d->optionWidget);
    pannelLayout()->setContentsMargins(6, 8, 8, 8);
}

KaLayerSymbologyPannel::~KaLayerSymbologyPannel()
{
    // The menu's items have no parent.
    delete d->singleAction;
    delete d->uniqueAction;
}

KaVectorLayer* KaLayerSymbologyPannel::layer() const
{
    return d->layer;
}

void KaLayerSymbologyPannel::setLayer(KaVectorLayer* layer)
{
    // A layer deleted since it was bound reads as null here, so a new one
    // made at its address still binds.
    if (d->layer.data() == layer)
        return;
    // readLayer() handles only the layer bound by then, so the old one's signals are cut here.
    if (d->layer) {
        disconnect(d->layer, &KaVectorLayer::committedFieldAdded, this, &KaLayerSymbologyPannel::slotFieldAdded);
        disconnect(d->layer, &KaVectorLayer::committedFieldDeleted, this, &KaLayerSymbologyPannel::slotFieldDeleted);
    }
    d->layer = layer;
    d->readLayer();
}

void KaLayerSymbologyPannel::reloadLayer()
{
    // Reads the same layer again, which setLayer() would skip. KaLayerRendererChangedCommand calls
    // this after a step, so that an undo or redo shows in the controls.
    d->readLayer();
}

void KaLayerSymbologyPannel::slotFieldAdded(const QString& layerId, const KaFieldDefnList& fields)
{
    if (!d->layer || layerId != d->layer->id())
        return;
    // In an empty box the first added item becomes current; that must not regroup the layer.
    const QSignalBlocker blocker(d->fieldCombo);
    for (const KaFieldDefn& field : fields)
        d->fieldCombo->addItem(QIcon(), field.name());
}

void KaLayerSymbologyPannel::slotFieldDeleted(const QString& layerId, const KaFieldIndexes& indexes)
{
    Q_UNUSED(indexes)
    if (!d->layer || layerId != d->layer->id())
        return;
    // The selection is restored by name: with fields A, B, C and B shown, deleting A leaves B
    // selected at index 0, while deleting B gives no match and selects A. The signals stay
    // blocked, so the layer's renderer is not rebuilt.
    const QString previous = d->fieldCombo->currentText();
    d->setFieldNames(d->fieldNames());
    const QSignalBlocker blocker(d->fieldCombo);
    const int index = d->fieldCombo->findText(previous, Qt::MatchExactly);
    d->fieldCombo->setCurrentIndex(index >= 0 ? index : 0);
}

QList<QVariant> KaLayerSymbologyPannel::collectUniqueValues(KaVectorLayer* layer, const QString& field, int limit,
                                                            bool ask)
{
    if (!layer || field.isEmpty())
        return QList<QVariant>();
    const KaFeatureDefn definition = layer->featureDefn();
    const int fieldIndex = definition.indexOf(field);
    // An unknown field gives an empty list, as does a missing layer or an empty name.
    if (fieldIndex < 0)
        return QList<QVariant>();

    // Every distinct value is read first and the question asked afterwards:
    // no read of the layer is held open while the box waits. Without asking
    // the read stops at the first value past the limit.
    DistinctValues values;
    // A limit of 0 or less means no limit, and then no question either.
    const bool isLimited = limit > 0;
    // Returns whether reading should go on. With limit 500 and ask false, values already held
    // still pass, and the 501st distinct one ends the read without being stored. With ask true it
    // does not stop, so the whole set is at hand when the question comes.
    auto take = [&](const QVariant& value) {
        if (!values.isNew(value))
            return true;
        if (isLimited && !ask && values.count() >= limit)
            return false;
        values.append(value);
        return true;
    };

    // A native single-geometry layer without pending edits hands out its
    // features in id order: each distinct value of the column is read
    // straight from the file, in the order met, without making the features.
    KaLayerDataProvider* provider = nativeProvider(layer);
    const KaWkbTypes::Type type = provider ? provider->wkbType() : KaWkbTypes::Unknown;
    // The tests run from left to right, so the provider is used only when there is one. Pending
    // edits are not in the file yet, which is why a modified layer is walked instead. The last
    // term is the read itself; if it returns false, the features are walked.
    const bool isReadFromFile = provider && type != KaWkbTypes::Unknown && !KaWkbTypes::isMixed(type)
                                && !layer->isModified() && provider->GetSpatialiteDb()
                                && provider->GetSpatialiteDb()->forEachDistinctFieldValue(field, take);
    if (!isReadFromFile) {
        KaFeatureRequest request;
        // Asks for this one field only, which is all the walk needs.
        request.setSubsetOfAttributes(QSet<QString>{field});
        KaFeatureIterator it = layer->features(request);
        KaFeature feature;
        while (it.next(feature)) {
            // fieldIndex belongs to the layer's definition. A feature with another definition may
            // hold a different field at that index, so it is searched by name.
            const KaFeatureDefn* featureDefn = feature.defnRef();
            const QVariant& value = featureDefn && *featureDefn == definition ? feature.attributeAt(fieldIndex)
                                                                              : feature.field(field).value();
            if (!take(value))
                break;
        }
    }
    QList<QVariant> found = values.values();
    // Reached only when ask is true, since otherwise the read stopped at the limit. Of 730 values,
    // Yes returns all 730 and No the first 500 in the order met.
    if (isLimited && found.size() > limit) {
        // The box answers 1 for Yes, its accepting button.
        const bool isWhole = ask
                             && KaMessageBox::question(KaApplication::mainWindowWidget(),
                                                       tr("More than %1 unique values were found. Do you want to "
                                                          "generate the full list of unique values?")
                                                           .arg(limit),
                                                       KaMessageBox::Yes | KaMessageBox::No)
                                    == 1;
        if (!isWhole)
            found = found.mid(0, limit);
    }
    return found;
}
