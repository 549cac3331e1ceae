/*
 * Builds a ribbon pannel for the symbols of one geometry type and turns each pick in it into an
 * undoable change. setSelectFeature collects copies of the symbol contents behind the given layers
 * and features, computeCommonMask finds the properties they share, and updateUi shows those while
 * the rest stay blank. A pick in a control goes the other way, through applyChange, which pushes a
 * command onto the shared undo stack. Controls are filled with their signals blocked, so that
 * showing a value does not count as a pick. The colour buttons of all pannels are also linked
 * through one registry.
 */
#include "KaSymbolPannel.h"
#include "KaSymbolPannel_p.h"

#include "KaApplication.h"
#include "KaColorToolButton.h"
#include "KaNumberInputDialog.h"
#include "KaRibbonGalleryGroupItemDelegate.h"
#include "KaStylePresets.h"
#include "SARibbonGallery.h"
#include "SARibbonGalleryGroup.h"
#include "SARibbonGalleryViewport.h"
#include "SARibbonMenu.h"
#include "SARibbonToolButton.h"
#include "KaCoreModule.h"
#include "KaFeature.h"
#include "KaFeatureIterator.h"
#include "KaFeatureRequest.h"
#include "KaGeometry.h"
#include "KaLayerDataProvider.h"
#include "KaLogObject.h"
#include "KaSingleSymbolContent.h"
#include "KaSingleSymbolRenderer.h"
#include "KaStyleChangeModel.h"
#include "KaStyleCommandSupport.h"
#include "KaSymbolPannelChangedCommand.h"
#include "KaUniqueValueRenderer.h"
#include "KaVectorLayer.h"

#include <QAction>
#include <QActionGroup>
#include <QLayout>
#include <QLocale>
#include <QPainter>
#include <QToolButton>
#include <QUndoStack>

using namespace KaStyleCommandSupport;

namespace
{
// Layers with this many selected ids or more are not examined at all.
const int kMaxSelectedIds = 10000;

// Unique-value keys: an invalid value is "Other Value" (the default symbol),
// a null one the "Null" class; neither equals anything else (QVariant calls
// invalid and null text different but null text equal to empty text).
bool isSameUniqueValue(const QVariant& a, const QVariant& b)
{
    if (!a.isValid() || !b.isValid())
        return a.isValid() == b.isValid();
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull();
    return a == b;
}

// Buttons whose icons follow a new default colour together: the colour
// buttons of each geometry type, and every outline button.
struct ColourButtonRegistry
{
    // Indexed by int(geometryType), which buildControls limits to 0 to 2 before a button is added.
    // The pointers are not owned here; the pannel's destructor takes them out.
    QList<KaColorToolButton*> colour[3];
    QList<KaColorToolButton*> outline;
};

ColourButtonRegistry& colourButtonRegistry()
{
    // Built on first use and shared by every pannel, so a new default colour in one pannel can
    // recolour the buttons of the others.
    static ColourButtonRegistry registry;
    return registry;
}

QIcon lineIcon(const KaLineSymbolPreset& preset)
{
    QPixmap pixmap(69, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing, false);
    // White would vanish on the ribbon.
    const QColor colour = preset.color == QColor(Qt::white) ? QColor(QStringLiteral("#8b8b8b")) : preset.color;
    // The flat cap ends the stroke exactly at x 5 and x 64; a square or round cap would make wide
    // presets longer than thin ones.
    QPen pen(colour, preset.width, Qt::SolidLine, Qt::FlatCap);
    painter.setPen(pen);
    painter.drawLine(QPoint(5, 16), QPoint(64, 16));
    painter.end();
    return QIcon(pixmap);
}

QIcon fillIcon(const KaFillSymbolPreset& preset)
{
    QPixmap pixmap(52, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(preset.fillColor);
    // The fraction is cut off, so an outline of 0.5 becomes 0 and is drawn without a pen, while
    // 1.8 is drawn as 1. A width of 1 uses pen width 0, which Qt always draws one pixel wide.
    const int width = int(preset.strokeWidth);
    if (width <= 0)
        painter.setPen(Qt::NoPen);
    else
        painter.setPen(QPen(preset.strokeColor, width == 1 ? 0 : width));
    // Qt adds the pen width to the size of a drawn rectangle, so taking it off first keeps each
    // swatch at 24 pixels: an outline of 2 gives a 22 pixel rectangle plus 2 for the pen.
    painter.drawRect(QRect(14, 4, 24 - width, 24 - width));
    painter.end();
    return QIcon(pixmap);
}

// The order of the table is the order of the preset ids, 0 to 8. An id outside it gives an empty
// path, for which buildGallery uses an empty icon.
QString pointPreviewPath(int id)
{
    static const char* const files[] = {
        "point_default_show.svg",           "001_20_2_ylw-pushpin_show.svg",   "002_20_2_blue-pushpin_show.svg",
        "003_20_2_grn-pushpin_show.svg",    "004_20_2_ltblu-pushpin_show.svg", "005_20_2_pink-pushpin_show.svg",
        "006_20_2_purple-pushpin_show.svg", "007_20_2_red-pushpin_show.svg",   "008_20_2_wht-pushpin_show.svg",
    };
    if (id < 0 || id >= int(sizeof(files) / sizeof(files[0])))
        return QString();
    return QStringLiteral(":/symbol/Resource/point_style_symbol/") + QLatin1String(files[id]);
}

// Each call makes a new content owned by the returned pointer. Two classes drawn alike therefore
// still get separate entries in a selection, each with its own value list.
QSharedPointer<KaSingleSymbolContent> contentOfSymbol(const KaSymbol* symbol)
{
    return QSharedPointer<KaSingleSymbolContent>(new KaSingleSymbolContent(symbol));
}
}

KaSymbolPannelPrivate::KaSymbolPannelPrivate(KaSymbolPannel* pannel, KaWkbTypes::GeometryType type)
    : QObject(pannel)
    , q(pannel)
    , geometryType(type)
{
}

// The properties a symbol of this geometry type can have, and the starting point of
// computeCommonMask. For other types it is 0, so nothing counts as common and no contents are
// compared.
quint64 KaSymbolPannelPrivate::geometryMask() const
{
    switch (geometryType) {
    case KaWkbTypes::PointGeometry:
        return KaSymbolChangeFlags::PointProperties;
    case KaWkbTypes::LineGeometry:
        return KaSymbolChangeFlags::LineProperties;
    case KaWkbTypes::PolygonGeometry:
        return KaSymbolChangeFlags::PolygonProperties;
    default:
        return 0;
    }
}

// Maps each style used in the layer to the ids of the features drawn with it, limited to this
// pannel's geometry type. An empty id list stands for the whole layer. The keys are clones, so the
// provider's own styles are not shared with the selection. An empty result makes setSelectFeature
// leave the layer out.
KaSymbolContentIds KaSymbolPannelPrivate::collectMixed(KaVectorLayer* layer, const QList<qint64>& ids) const
{
    KaSymbolContentIds contents;
    KaLayerDataProvider* provider = nativeProvider(layer);
    if (!provider) {
        KaLogDebug() << QString::fromUtf8("图层数据提供者无效");
        return contents;
    }
    if (ids.isEmpty()) {
        const QMap<KaSymbolContent*, QList<qint64>> styles = provider->allSymbolFeatures(geometryType);
        for (auto it = styles.cbegin(); it != styles.cend(); ++it) {
            if (it.key() && !it.value().isEmpty())
                contents.insert(QSharedPointer<KaSymbolContent>(it.key()->clone()), it.value());
        }
        // A layer with no feature of this type yet shows the default for new ones. Its id list is
        // empty, as no feature uses it.
        if (contents.isEmpty()) {
            if (KaSingleSymbolContent* fallback = mixedSymbolDefault(geometryType))
                contents.insert(QSharedPointer<KaSymbolContent>(fallback->clone()), QList<qint64>());
        }
        return contents;
    }
    // One request for all ids; features sharing a style share one content.
    QMap<qint64, QSharedPointer<KaSymbolContent>> byStyle;
    KaFeatureRequest request;
    request.setFilterFIDs(QSet<qint64>(ids.cbegin(), ids.cend()));
    KaFeatureIterator it = layer->features(request);
    KaFeature feature;
    while (it.next(feature)) {
        const KaGeometry* geometry = feature.geometry();
        if (!geometry || geometry->geometryType() != geometryType)
            continue;
        const KaField field = feature.field(QStringLiteral("ka_symbol"));
        if (!field.isValid() || field.value().isNull())
            continue;
        const qint64 styleId = field.value().toLongLong();
        // The first feature of a style creates its content and later ones only add their id.
        // Features 5, 6 and 9 with styles 2, 2 and 7 give two contents, one for 5 and 6 and one
        // for 9.
        auto known = byStyle.find(styleId);
        if (known == byStyle.end()) {
            // A style id the provider does not know leaves the feature out of the selection; the
            // other features are still collected.
            KaSymbolContent* stored = provider->symbolStyle(styleId);
            if (!stored)
                continue;
            known = byStyle.insert(styleId, QSharedPointer<KaSymbolContent>(stored->clone()));
        }
        contents[known.value()].append(feature.id());
    }
    return contents;
}

// Finds the contents of a layer that is styled as a whole, by its renderer: the one symbol of a
// single-symbol renderer, or one content for each class concerned of a unique-value renderer. The
// list beside a content holds the class value, and is empty where no class is meant. Other
// renderers give an empty result. It is not const because showing the first class also sets
// currentUniqueValue.
KaSingleSymbolValues KaSymbolPannelPrivate::collectSingle(KaVectorLayer* layer, const QList<qint64>& ids)
{
    KaSingleSymbolValues contents;
    KaFeatureRenderer* renderer = layer->renderer();
    if (auto* single = dynamic_cast<KaSingleSymbolRenderer*>(renderer)) {
        // A native layer's stored style holds what the symbol cannot (an SVG
        // marker's separate fill colour): start from it so undo stores it back exactly.
        if (KaLayerDataProvider* provider = nativeProvider(layer)) {
            // The cast gives null when there is no stored style or it is of another kind; the
            // renderer's symbol is used then.
            if (auto* stored = dynamic_cast<KaSingleSymbolContent*>(provider->defaultSymbolStyle())) {
                contents.insert(
                    QSharedPointer<KaSingleSymbolContent>(static_cast<KaSingleSymbolContent*>(stored->clone())),
                    QList<QVariant>());
                return contents;
            }
        }
        if (single->symbolRef())
            contents.insert(contentOfSymbol(single->symbolRef()), QList<QVariant>());
        return contents;
    }
    auto* unique = dynamic_cast<KaUniqueValueRenderer*>(renderer);
    if (!unique)
        return contents;
    if (!ids.isEmpty()) {
        // The classes the features are drawn with, found as the renderer
        // finds them: a feature without a value falls in the "Null" class.
        QSet<int> classes;
        KaFeatureRequest request;
        request.setFilterFIDs(QSet<qint64>(ids.cbegin(), ids.cend()));
        KaFeatureIterator it = layer->features(request);
        KaFeature feature;
        while (it.next(feature)) {
            const KaField field = feature.field(unique->classAttribute());
            if (!field.isValid())
                continue;
            // An invalid value would stand for "Other Value", so it is turned into a null text
            // first, which is the key of the "Null" class.
            const QVariant value = field.value().isValid() ? field.value() : QVariant(QVariant::String);
            classes.insert(unique->indexByValue(value));
        }
        // Going through the classes rather than the features gives each class one entry: 500
        // features in classes 0 and 3 give two contents. An index from indexByValue that is
        // outside the list matches nothing here.
        for (int index = 0; index < unique->uniqueValues().count(); ++index) {
            const KaUniqueValue& value = unique->uniqueValues().at(index);
            if (classes.contains(index) && value.symbolRef())
                contents.insert(contentOfSymbol(value.symbolRef()), QList<QVariant>{value.value()});
        }
        return contents;
    }
    // Without classes there is no first value to show, so the default symbol stands for the layer.
    if (unique->uniqueValues().isEmpty()) {
        if (unique->defaultSymbolRef())
            contents.insert(contentOfSymbol(unique->defaultSymbolRef()), QList<QVariant>());
        return contents;
    }
    const KaUniqueValue& first = unique->uniqueValues().first();
    // Remembered so that slotSetSelectUniqueValue can tell a real switch from a request for the
    // class already shown.
    currentUniqueValue = first.value();
    if (first.symbolRef())
        contents.insert(contentOfSymbol(first.symbolRef()), QList<QVariant>{first.value()});
    return contents;
}

// Starts with all properties of the geometry type and clears the bit of each one that differs.
// Comparing with the first content is enough, since contents equal to it are equal to each other.
// Lines with widths 2, 2 and 4 in one colour lose the width bit at the third and keep the colour
// bit.
quint64 KaSymbolPannelPrivate::computeCommonMask() const
{
    // Only the bits listed here are compared. A flag left out would stay set however much the
    // contents differ, so a new property needs its bit added.
    static const quint64 bits[] = {1, 2, 4, 8, 16};
    quint64 mask = geometryMask();
    auto compareWith = [&](const KaSingleSymbolContent* reference, const KaSingleSymbolContent* other) {
        for (quint64 bit : bits) {
            if ((mask & bit)
                && symbolProperty(geometryType, reference, bit) != symbolProperty(geometryType, other, bit))
                mask &= ~bit;
        }
    };
    if (!mixedSelection.isEmpty() && !mixedSelection.first().isEmpty()) {
        const auto* reference = dynamic_cast<const KaSingleSymbolContent*>(mixedSelection.first().firstKey().data());
        // The loops end once the mask is 0, as nothing is left that a further content could clear.
        for (auto layer = mixedSelection.cbegin(); layer != mixedSelection.cend() && mask; ++layer) {
            for (auto it = layer->cbegin(); it != layer->cend() && mask; ++it) {
                const auto* content = dynamic_cast<const KaSingleSymbolContent*>(it.key().data());
                if (reference && content)
                    compareWith(reference, content);
            }
        }
    }
    if (!singleSelection.isEmpty() && !singleSelection.first().isEmpty()) {
        const KaSingleSymbolContent* reference = singleSelection.first().firstKey().data();
        for (auto layer = singleSelection.cbegin(); layer != singleSelection.cend() && mask; ++layer)
            for (auto it = layer->cbegin(); it != layer->cend() && mask; ++it)
                compareWith(reference, it.key().data());
    }
    return mask;
}

// The content whose values the controls display: the first of the mixed layers or, without one,
// the first of the single-type layers. It belongs to the selection, so the pointer must not be
// kept once the selection is refilled. Null means there is nothing to show.
const KaSingleSymbolContent* KaSymbolPannelPrivate::shownContent() const
{
    if (!mixedSelection.isEmpty() && !mixedSelection.first().isEmpty()) {
        if (const auto* content = dynamic_cast<const KaSingleSymbolContent*>(mixedSelection.first().firstKey().data()))
            return content;
    }
    if (!singleSelection.isEmpty() && !singleSelection.first().isEmpty())
        return singleSelection.first().firstKey().data();
    return nullptr;
}

// Blanks every control without raising a change. updateUi writes only the properties in its mask,
// so without this step a property that differs between the new features would go on showing the
// old selection's value. The null tests cover controls this geometry type does not have.
void KaSymbolPannelPrivate::resetControls()
{
    if (gallery) {
        const QSignalBlocker viewBlock(gallery->currentViewGroup());
        const QSignalBlocker groupBlock(galleryGroup);
        gallery->currentViewGroup()->selectByIndex(-1);
        galleryGroup->selectByIndex(-1);
    }
    for (KaColorToolButton* button : {colorButton, outlineButton}) {
        if (!button)
            continue;
        const QSignalBlocker block(button);
        button->setSelectColor(QColor());
    }
    if (stepGroup) {
        tickStep(nullptr);
        customizeAction->setData(QStringLiteral("c:%0").arg(0));
    }
}

// Copies the masked properties of the shown content into their controls; controls outside the mask
// keep what they show. Signals are blocked around each write, as the controls' change signals lead
// to applyChange and would push a command merely for displaying a value.
void KaSymbolPannelPrivate::updateUi(quint64 mask)
{
    if (mixedSelection.isEmpty() && singleSelection.isEmpty())
        return;
    const KaSingleSymbolContent* content = shownContent();
    if (!content) {
        KaLogDebug() << QStringLiteral("KaSymbolPannelPrivate::updateUi: invalid symbol content");
        return;
    }
    const KaWkbTypes::GeometryType type = geometryType;
    if ((mask & KaSymbolChangeFlags::PresetId) && gallery) {
        const int id = symbolProperty(type, content, KaSymbolChangeFlags::PresetId).toInt();
        const QSignalBlocker viewBlock(gallery->currentViewGroup());
        const QSignalBlocker groupBlock(galleryGroup);
        // The preset id serves directly as the index, which holds only while the ids run from 0
        // without gaps and each row has its entry in the gallery.
        gallery->currentViewGroup()->selectByIndex(id);
        galleryGroup->selectByIndex(id);
    }
    if ((mask & KaSymbolChangeFlags::FillColor) && colorButton) {
        const QSignalBlocker block(colorButton);
        colorButton->setSelectColor(symbolProperty(type, content, KaSymbolChangeFlags::FillColor).value<QColor>());
    }
    if ((mask & (KaSymbolChangeFlags::Size | KaSymbolChangeFlags::Width)) && stepGroup) {
        // Points have a size and the other types a width, but both use the same step menu, so the
        // bit belonging to this geometry decides which value is shown.
        const quint64 bit =
            geometryType == KaWkbTypes::PointGeometry ? KaSymbolChangeFlags::Size : KaSymbolChangeFlags::Width;
        if (mask & bit)
            showStep(symbolProperty(type, content, bit).toInt());
    }
    if ((mask & KaSymbolChangeFlags::OutlineColor) && outlineButton) {
        const QSignalBlocker block(outlineButton);
        outlineButton->setSelectColor(symbolProperty(type, content, KaSymbolChangeFlags::OutlineColor).value<QColor>());
    }
}

// Ticks the entry with exactly this value, or "Customize..." when no step has it. Among the widths
// 1, 2, 4, 8 and 16 a value of 4 ticks its own entry, while 5 ticks "Customize...". Either way the
// value is stored as "c:5" or the like, for the dialog to start from.
void KaSymbolPannelPrivate::showStep(int value)
{
    QAction* match = customizeAction;
    for (QAction* entry : stepGroup->actions()) {
        if (entry != customizeAction && entry->data().toInt() == value) {
            match = entry;
            break;
        }
    }
    tickStep(match);
    customizeAction->setData(QStringLiteral("c:%0").arg(value));
}

void KaSymbolPannelPrivate::tickStep(QAction* entry)
{
    // The group's signals are blocked, not the entries': an exclusive group learns from
    // its entries' own signals which one is ticked, and one ticked behind its back
    // stays ticked beside the next.
    const QSignalBlocker block(stepGroup);
    for (QAction* other : stepGroup->actions()) {
        if (other != entry)
            other->setChecked(false);
    }
    if (entry)
        entry->setChecked(true);
    // Kept so that onStepTriggered can put the tick back after a cancelled dialog. It is null when
    // no entry is ticked.
    tickedStep = entry;
}

// Removes deleted layers from both selections, which must happen before their keys are used as
// layers. False means that layers were removed and none remain. A pannel that had no layers to
// begin with still gets true.
bool KaSymbolPannelPrivate::dropRemovedLayers(const char* operation)
{
    shownLayers.dropRemoved(mixedSelection, operation);
    shownLayers.dropRemoved(singleSelection, operation);
    return !mixedSelection.isEmpty() || !singleSelection.isEmpty() || !shownLayers.anyRemoved();
}

// Every control's change ends here: it gathers the mixed-layer default before and after, clones
// both selections and pushes one command with the flag and value. Returns false when nothing was
// pushed. The mutex has to be released on each way out, or all later changes would be refused.
bool KaSymbolPannelPrivate::applyChange(quint64 flag, const QVariant& value)
{
    // A change arriving while this pannel's command applies (a control
    // signal raised from inside the push) would lock the mutex again.
    if (!mutex.tryLock()) {
        KaLogWarn() << QStringLiteral("[KaSymbolPannel]:change refused: a symbol change is being applied");
        return false;
    }
    // Every shown layer deleted: neither they nor the mixed-layer default change.
    if (!dropRemovedLayers("KaSymbolPannel::applyChange")) {
        mutex.unlock();
        return false;
    }
    // The mixed-layer default takes the change too, as part of the step: an
    // undo gives new features the default they had before.
    MixedDefaultsChange defaults;
    if (!mixedSelection.isEmpty()) {
        if (const KaSingleSymbolContent* current = mixedSymbolDefault(geometryType)) {
            // The edit is made on a copy, so the default itself is not altered here; the command
            // receives the states before and after.
            KaSingleSymbolContent edited(*current);
            setSymbolProperty(geometryType, &edited, flag, value);
            defaults.addSymbol(geometryType, *current, edited);
        }
    }
    // The keys are shared pointers, so copying the maps alone would leave the command and the
    // pannel working on the same contents. Cloning each key separates them, while the id lists are
    // carried over as they are.
    KaMixedSymbolSelection mixedCopy;
    for (auto layer = mixedSelection.cbegin(); layer != mixedSelection.cend(); ++layer) {
        KaSymbolContentIds contents;
        for (auto it = layer->cbegin(); it != layer->cend(); ++it)
            contents.insert(QSharedPointer<KaSymbolContent>(it.key()->clone()), it.value());
        mixedCopy.insert(layer.key(), contents);
    }
    KaSingleSymbolSelection singleCopy;
    for (auto layer = singleSelection.cbegin(); layer != singleSelection.cend(); ++layer) {
        KaSingleSymbolValues contents;
        for (auto it = layer->cbegin(); it != layer->cend(); ++it)
            contents.insert(
                QSharedPointer<KaSingleSymbolContent>(static_cast<KaSingleSymbolContent*>(it.key()->clone())),
                it.value());
        singleCopy.insert(layer.key(), contents);
    }
    auto* command = new KaSymbolPannelChangedCommand(mixedCopy, singleCopy, geometryType, flag, value, q, nullptr);
    command->setMixedDefaults(defaults);
    // push() takes ownership of the command and runs its redo before it returns. The mutex is
    // still locked during that time, which is what makes a nested applyChange fail instead of
    // pushing a second command.
    KaCoreModule::undoStackInstance()->push(command);
    mutex.unlock();
    return true;
}

void KaSymbolPannelPrivate::slotSymbolChanged(int nSymbolId)
{
    applyChange(KaSymbolChangeFlags::PresetId, nSymbolId);
    // A preset sets several properties at once, such as colour and width, so the other controls
    // are read again from the shown content.
    updateUi(KaSymbolChangeFlags::AllButPreset);
}

void KaSymbolPannelPrivate::slotFillColorChanged(QColor color)
{
    applyChange(KaSymbolChangeFlags::FillColor, color);
}

void KaSymbolPannelPrivate::slotWidthChanged(int width)
{
    applyChange(KaSymbolChangeFlags::Width, width);
}

void KaSymbolPannelPrivate::slotSizeChanged(int size)
{
    applyChange(KaSymbolChangeFlags::Size, size);
}

void KaSymbolPannelPrivate::slotOutlineColorChanged(QColor color)
{
    applyChange(KaSymbolChangeFlags::OutlineColor, color);
}

// Switches the shown class of the unique-value layers to the given value. Nothing happens when
// that class is already shown, when no single-type layer is selected or when all shown layers are
// gone. Layers with another renderer keep their contents.
void KaSymbolPannelPrivate::slotSetSelectUniqueValue(QVariant variant)
{
    if (!dropRemovedLayers("KaSymbolPannel::slotSetSelectUniqueValue") || singleSelection.isEmpty()
        || isSameUniqueValue(variant, currentUniqueValue))
        return;
    currentUniqueValue = variant;
    for (auto layer = singleSelection.begin(); layer != singleSelection.end(); ++layer) {
        auto* unique = dynamic_cast<KaUniqueValueRenderer*>(layer.key()->renderer());
        if (!unique)
            continue;
        KaSingleSymbolValues contents;
        for (const KaUniqueValue& value : unique->uniqueValues()) {
            if (isSameUniqueValue(value.value(), variant) && value.symbolRef())
                contents.insert(contentOfSymbol(value.symbolRef()), QList<QVariant>{value.value()});
        }
        // No class has this value, as with "Other Value", so the default symbol is shown. The list
        // holds one invalid value, which marks the default; an empty list would name no class.
        if (contents.isEmpty() && unique->defaultSymbolRef())
            contents.insert(contentOfSymbol(unique->defaultSymbolRef()), QList<QVariant>{QVariant()});
        // The layer stays in the selection even when its contents are empty, so code reading the
        // selection has to test for that before it takes a first key.
        layer.value() = contents;
    }
    // Blanked first, because the new class may share fewer properties with the other layers than
    // the old one did.
    resetControls();
    commonMask = computeCommonMask();
    updateUi(commonMask);
}

// Makes one action for each valid preset of the geometry type and puts them into a gallery. The
// preset id travels as the action's data, from which the triggered handler reads it back. The
// actions belong to the pannel.
void KaSymbolPannelPrivate::buildGallery()
{
    QList<QAction*> actions;
    auto addAction = [&](int id, const QString& name, const QString& displayName, const QIcon& icon) {
        const QString text = presetDisplayText(name, displayName);
        auto* action = new QAction(icon, text, q);
        action->setObjectName(text);
        action->setToolTip(text);
        action->setData(id);
        actions.append(action);
    };
    QString title;
    QSize iconSize, gridSize;
    int minimumWidth = 0;
    // Anything but points and lines gets the polygon presets.
    switch (geometryType) {
    case KaWkbTypes::PointGeometry:
        title = KaSymbolPannel::tr("Point Symbols");
        iconSize = QSize(32, 32);
        gridSize = QSize(70, 56);
        minimumWidth = 633;
        for (const KaPointSymbolPreset& row : pointSymbolPresets()) {
            if (!row.isValid())
                continue;
            const QString preview = pointPreviewPath(row.id);
            addAction(row.id, row.name, row.displayName, preview.isEmpty() ? QIcon() : QIcon(preview));
        }
        break;
    case KaWkbTypes::LineGeometry:
        title = KaSymbolPannel::tr("Line Symbols");
        iconSize = QSize(88, 32);
        gridSize = QSize(88, 56);
        minimumWidth = 460;
        for (const KaLineSymbolPreset& row : lineSymbolPresets())
            if (row.isValid())
                addAction(row.id, row.name, row.displayName, lineIcon(row));
        break;
    default:
        title = KaSymbolPannel::tr("Polygon Symbols");
        iconSize = QSize(64, 32);
        gridSize = QSize(64, 56);
        minimumWidth = 595;
        for (const KaFillSymbolPreset& row : fillSymbolPresets())
            if (row.isValid())
                addAction(row.id, row.name, row.displayName, fillIcon(row));
        break;
    }
    gallery = q->addGallery(false);
    galleryGroup = gallery->addCategoryActions(title, actions);
    galleryGroup->setGalleryGroupStyle(SARibbonGalleryGroup::IconWithText);
    galleryGroup->setRecalcGridSizeBlock(true);
    SARibbonGalleryGroup* view = gallery->currentViewGroup();
    // The popup's group and the strip visible in the ribbon are separate views, so both need the
    // same delegate and sizes to look alike.
    for (SARibbonGalleryGroup* group : {galleryGroup, view}) {
        group->setItemDelegate(new KaRibbonGalleryGroupItemDelegate(group, group));
        group->setRecalcGridSizeBlock(true);
        group->setIconSize(iconSize);
        group->setGridSize(gridSize);
    }
    gallery->getPopupViewPort()->setAttribute(Qt::WA_StyledBackground);
    gallery->setMinimumWidth(minimumWidth);
    if (geometryType == KaWkbTypes::PointGeometry) {
        for (const char* name : {"SARibbonGalleryButtonUp", "SARibbonGalleryButtonDown", "SARibbonGalleryButtonMore"})
            if (QWidget* button = gallery->findChild<QWidget*>(QLatin1String(name)))
                button->hide();
    }
    QObject::connect(gallery, &SARibbonGallery::triggered, this, [this](QAction* action) {
        const int id = action->data().toInt();
        applyChange(KaSymbolChangeFlags::PresetId, id);
        updateUi(KaSymbolChangeFlags::AllButPreset);
        // The pick is also marked in the popup's group, with its signals blocked so that this does
        // not look like another pick.
        const QSignalBlocker block(galleryGroup);
        galleryGroup->selectByIndex(id);
    });
}

// Creates the menu of fixed steps with "Customize..." below it and sets stepGroup and
// customizeAction, which the other step methods rely on. A pannel therefore gets one such menu,
// for size or for width.
QAction* KaSymbolPannelPrivate::buildStepAction(bool size)
{
    const QString text = size ? KaSymbolPannel::tr("Size") : KaSymbolPannel::tr("Width");
    auto* action = new QAction(QIcon(size ? QStringLiteral(":/style/toolbar_feature/Size.svg")
                                          : QStringLiteral(":/style/toolbar_feature/Line_Width.svg")),
                               text, q);
    action->setObjectName(text);
    action->setToolTip(size ? KaSymbolPannel::tr("Feature Size") : KaSymbolPannel::tr("Feature Width"));
    auto* menu = new SARibbonMenu(q);
    // The menu is the group's parent, so both are deleted together.
    stepGroup = new QActionGroup(menu);
    stepGroup->setExclusive(true);
    const QList<int> steps = size ? QList<int>{8, 16, 32, 64, 128} : QList<int>{1, 2, 4, 8, 16};
    for (int step : steps) {
        QAction* entry = menu->addAction(QString::number(step));
        entry->setCheckable(true);
        entry->setData(step);
        stepGroup->addAction(entry);
    }
    menu->addSeparator();
    customizeAction = menu->addAction(KaSymbolPannel::tr("Customize..."));
    customizeAction->setObjectName(QStringLiteral("Customize"));
    customizeAction->setCheckable(true);
    // The text after "c:" is the value in use, 0 until one is known. Fixed steps hold a plain
    // number instead.
    customizeAction->setData(QStringLiteral("c:%0").arg(0));
    stepGroup->addAction(customizeAction);
    // triggered is sent for a user's pick but not for setChecked, so the ticks set by tickStep do
    // not apply a change.
    QObject::connect(stepGroup, &QActionGroup::triggered, this, &KaSymbolPannelPrivate::onStepTriggered);
    SARibbonToolButton* button = q->addLargeActionMenu(action, menu);
    button->setPopupMode(QToolButton::InstantPopup);
    return action;
}

// Applies a fixed step at once, or asks for a number first. By the time this runs the exclusive
// group has already moved the tick to the picked entry, which is why a cancelled dialog has to
// move it back.
void KaSymbolPannelPrivate::onStepTriggered(QAction* entry)
{
    const bool size = geometryType == KaWkbTypes::PointGeometry;
    if (entry != customizeAction) {
        const int value = entry->data().toInt();
        tickedStep = entry;
        customizeAction->setData(QStringLiteral("c:%0").arg(value));
        size ? slotSizeChanged(value) : slotWidthChanged(value);
        return;
    }
    // Skips the two characters of the prefix: "c:12.5" gives 12.5.
    const double previous = customizeAction->data().toString().mid(2).toDouble();
    KaNumberInputDialog dialog(KaApplication::mainWindowWidget());
    dialog.setWindowTitle(size ? KaSymbolPannel::tr("Customize Size") : KaSymbolPannel::tr("Customize Width"));
    dialog.setLabelText(size ? KaSymbolPannel::tr("Size: ") : KaSymbolPannel::tr("Width: "));
    dialog.setValue(previous);
    if (dialog.exec() == QDialog::Accepted) {
        const double value = dialog.value();
        tickedStep = customizeAction;
        customizeAction->setData(QStringLiteral("c:%0").arg(value, 0, 'g', -1));
        // The slots take whole numbers, so an entered 12.7 is applied as 12.
        size ? slotSizeChanged(int(value)) : slotWidthChanged(int(value));
        return;
    }
    // Cancelled: the entry of the value in use is ticked again (none while the shown
    // features differ), nothing changes.
    tickStep(tickedStep);
}

// Redraws the icons after a default colour changed. A visible colour goes to all registered
// buttons of the same kind, in every pannel, but a fully transparent one changes only the given
// button, to its "None" drawing. A line's colour button uses the outline drawing, yet is
// registered under its geometry type and not among the outline buttons.
void KaSymbolPannelPrivate::recolourIcons(KaColorToolButton* button, bool outline, const QColor& color)
{
    const bool lineColour = !outline && geometryType == KaWkbTypes::LineGeometry;
    if (color.alpha() == 0) {
        const bool outlineIcon = outline || lineColour;
        button->setIcon(QIcon(outlineIcon ? QStringLiteral(":/style/toolbar_feature/Outline_Color_None.svg")
                                          : QStringLiteral(":/style/toolbar_feature/Fill_Color_None.svg")));
        return;
    }
    const QString path = (outline || lineColour) ? QStringLiteral(":/style/toolbar_feature/Outline_Color.svg")
                                                 : QStringLiteral(":/style/toolbar_feature/Fill_Color.svg");
    // The new fill carries the opacity with two decimals: red with alpha 128 becomes
    // fill="#ff0000" fill-opacity="0.50".
    const QIcon icon = loadSvgIconWithColor(
        path, QStringLiteral("fill=\"#FFCC00\" fill-opacity=\"1\""),
        QStringLiteral("fill=\"%1\" fill-opacity=\"%2\"").arg(color.name()).arg(color.alphaF(), 0, 'f', 2),
        QSize(32, 32));
    ColourButtonRegistry& registry = colourButtonRegistry();
    const QList<KaColorToolButton*>& buttons = outline ? registry.outline : registry.colour[int(geometryType)];
    for (KaColorToolButton* other : buttons)
        other->setIcon(icon);
}

// Creates the controls in the order they stand in the pannel: gallery, colour, outline colour for
// polygons, then size or width. Types outside 0 to 2 get none, which also keeps the registry index
// in range.
void KaSymbolPannelPrivate::buildControls()
{
    if (int(geometryType) < 0 || int(geometryType) > 2)
        return;
    KaSingleSymbolContent* defaults = mixedSymbolDefault(geometryType);
    buildGallery();

    colorButton = new KaColorToolButton(q);
    colorButton->setObjectName(QStringLiteral("FillColor"));
    colorButton->setButtonType(SARibbonToolButton::LargeButton);
    colorButton->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    colorButton->setText(geometryType == KaWkbTypes::PolygonGeometry ? KaSymbolPannel::tr("FillColor")
                                                                     : KaSymbolPannel::tr("Color"));
    colorButton->setIcon(QIcon(geometryType == KaWkbTypes::LineGeometry
                                   ? QStringLiteral(":/style/toolbar_feature/Outline_Color.svg")
                                   : QStringLiteral(":/style/toolbar_feature/Fill_Color.svg")));
    // Registered and connected before the default colour is set further down, because
    // recolourIcons reaches the buttons through the registry and a button missing there would keep
    // its plain icon.
    colourButtonRegistry().colour[int(geometryType)].append(colorButton);
    connect(colorButton, &KaColorToolButton::selectColorChanged, this, &KaSymbolPannelPrivate::slotFillColorChanged);
    connect(colorButton, &KaColorToolButton::defaultColorChanged, this,
            [this](const QColor& color) { recolourIcons(colorButton, false, color); });
    q->addLargeWidget(colorButton);
    if (defaults)
        colorButton->setDefaultColor(
            symbolProperty(geometryType, defaults, KaSymbolChangeFlags::FillColor).value<QColor>());

    if (geometryType == KaWkbTypes::PointGeometry) {
        sizeAction = buildStepAction(true);
    } else {
        if (geometryType == KaWkbTypes::PolygonGeometry) {
            outlineButton = new KaColorToolButton(q);
            outlineButton->setObjectName(QStringLiteral("OutlineColor"));
            outlineButton->setButtonType(SARibbonToolButton::LargeButton);
            outlineButton->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
            outlineButton->setText(KaSymbolPannel::tr("Outline Color"));
            outlineButton->setIcon(QIcon(QStringLiteral(":/style/toolbar_feature/Outline_Color.svg")));
            colourButtonRegistry().outline.append(outlineButton);
            connect(outlineButton, &KaColorToolButton::selectColorChanged, this,
                    &KaSymbolPannelPrivate::slotOutlineColorChanged);
            connect(outlineButton, &KaColorToolButton::defaultColorChanged, this,
                    [this](const QColor& color) { recolourIcons(outlineButton, true, color); });
            q->addLargeWidget(outlineButton);
            // Comes after the registration and the connections for the same reason as with the
            // colour button. Without a mixed-layer default the button keeps its initial icon.
            if (defaults)
                outlineButton->setDefaultColor(
                    symbolProperty(KaWkbTypes::PolygonGeometry, defaults, KaSymbolChangeFlags::OutlineColor)
                        .value<QColor>());
        }
        widthAction = buildStepAction(false);
    }
    q->pannelLayout()->setContentsMargins(6, 8, 8, 8);
}

// The private part is a QObject child of the pannel. The controls are built once here and stay
// blank until setSelectFeature supplies something to show.
KaSymbolPannel::KaSymbolPannel(KaWkbTypes::GeometryType type, QWidget* parent)
    : SARibbonPannel(parent)
    , d(new KaSymbolPannelPrivate(this, type))
{
    d->buildControls();
}

KaSymbolPannel::~KaSymbolPannel()
{
    // The registries must not keep buttons of a pannel that is gone.
    ColourButtonRegistry& registry = colourButtonRegistry();
    // All three lists are searched, so the geometry type is not needed as an index and a pannel
    // without buttons simply removes nothing.
    for (auto& list : registry.colour)
        list.removeAll(d->colorButton);
    registry.outline.removeAll(d->outlineButton);
}

KaWkbTypes::GeometryType KaSymbolPannel::geometryType() const
{
    return d->geometryType;
}

void KaSymbolPannel::setFeatureActionController(KaFeatureActionController* controller)
{
    d->controller = controller;
}

// Refers to the pannel's own map, which the next setSelectFeature clears and fills again; copy it
// to keep it longer.
const KaMixedSymbolSelection& KaSymbolPannel::mixedLayerSelection() const
{
    return d->mixedSelection;
}

const KaSingleSymbolSelection& KaSymbolPannel::singleTypeSelection() const
{
    return d->singleSelection;
}

// The mask as last worked out by setSelectFeature or slotSetSelectUniqueValue.
quint64 KaSymbolPannel::commonProperties() const
{
    return d->commonMask;
}

// Replaces the whole selection. An empty id list for a layer means the layer itself and not chosen
// features. The old watches and contents go first, then each layer is collected by its kind, and
// only then are guards, watches and controls set from what was found.
void KaSymbolPannel::setSelectFeature(QMap<KaVectorLayer*, QList<qint64>> map)
{
    // Without this, layers of earlier selections would go on refreshing the pannel, and each call
    // would add another connection for the same layer.
    for (const QMetaObject::Connection& watch : qAsConst(d->rendererWatches))
        disconnect(watch);
    d->rendererWatches.clear();
    d->requested.clear();
    // The request is kept as it was given, for the refresh after a renderer change. QPointer turns
    // null when a layer is deleted, so that refresh can leave it out.
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        d->requested.append({QPointer<KaVectorLayer>(it.key()), it.value()});
    d->mixedSelection.clear();
    d->singleSelection.clear();
    d->resetControls();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        KaVectorLayer* layer = it.key();
        // A layer with 9999 ids is still collected; one with 10000 is passed over and shows
        // nothing.
        if (!layer || it.value().size() >= kMaxSelectedIds)
            continue;
        if (isMixedLayer(layer)) {
            const KaSymbolContentIds contents = d->collectMixed(layer, it.value());
            if (!contents.isEmpty())
                d->mixedSelection.insert(layer, contents);
        } else {
            const KaSingleSymbolValues contents = d->collectSingle(layer, it.value());
            if (!contents.isEmpty())
                d->singleSelection.insert(layer, contents);
        }
    }
    // A new guard drops the layers of the previous selection. Only layers that gave contents are
    // added, so dropRemovedLayers judges just the ones shown.
    d->shownLayers = LayerGuard();
    for (auto it = d->mixedSelection.cbegin(); it != d->mixedSelection.cend(); ++it)
        d->shownLayers.add(it.key());
    for (auto it = d->singleSelection.cbegin(); it != d->singleSelection.cend(); ++it) {
        d->shownLayers.add(it.key());
        // A changed renderer makes the collected contents out of date, so the same request is run
        // again. The map is built as a separate copy because setSelectFeature clears d->requested
        // at its start.
        d->rendererWatches << connect(it.key(), &KaLayer::rendererChanged, this, [this]() {
            QMap<KaVectorLayer*, QList<qint64>> again;
            for (const auto& layer : qAsConst(d->requested))
                if (layer.first)
                    again.insert(layer.first, layer.second);
            setSelectFeature(again);
        });
    }
    // The controls were blanked above and stay that way.
    if (d->mixedSelection.isEmpty() && d->singleSelection.isEmpty())
        return;
    d->commonMask = d->computeCommonMask();
    d->updateUi(d->commonMask);
}

void KaSymbolPannel::slotSetSelectUniqueValue(const QVariant& variant)
{
    d->slotSetSelectUniqueValue(variant);
}

void KaSymbolPannel::slotLayerRendererTypeChanged(KaVectorLayer* pVectorLayer)
{
    Q_UNUSED(pVectorLayer);
}
