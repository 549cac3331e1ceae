/*
 * Draws a vector layer from a pro layer file and keeps its style in step with what the file
 * stores. On construction, and again after the file was replaced, symbols, labels and the visible
 * scale range are read through the provider, and a default style is written back where none is
 * stored. Later changes go the other way: the renderer or labelling is changed first, then turned
 * into a content object the provider stores. Base class setters are called by qualified name while
 * loading, because the overrides here also write to the file. Field and feature restores go
 * straight to the provider, past the edit buffer.
 */
#include "KaProVectorLayer.h"

#include "KaCoreModule.h"
#include "KaFailureNotice.h"
#include "KaLabelSettings.h"
#include "KaLabelSettingsContent.h"
#include "KaLayerDataProvider.h"
#include "KaProDbDataProvider.h"
#include "KaSingleSymbolContent.h"
#include "KaSingleSymbolRenderer.h"
#include "KaStyleConfig.h"
#include "KaSymbol.h"
#include "KaUniqueSymbolContent.h"
#include "KaUniqueValueRenderer.h"
#include "KaVectorLayerSimpleLabeling.h"

#include <QFile>

#include <memory>

namespace
{
KaWkbTypes::GeometryType geometryKind(const KaProDbDataProvider* provider)
{
    return KaWkbTypes::geometryType(provider->wkbType());
}
}

// The style is read before fileReplaced is connected. The slot calls readStyleOfFile again, so a
// replacement told later goes through the same loading path.
KaProVectorLayer::KaProVectorLayer(const QString& path, const QString& baseName, const QString& providerKey,
                                   const KaVectorLayer::LayerOptions& options)
    : KaVectorLayer(path, baseName, providerKey, options)
{
    applyProviderSRSToLayer();
    readStyleOfFile();
    // Queued: the write that finds the replacement is still under way.
    if (KaProDbDataProvider* provider = proProvider()) {
        connect(provider, &KaProDbDataProvider::fileReplaced, this, &KaProVectorLayer::showReplacedFile,
                Qt::QueuedConnection);
        // nameChanged reports only later renames, so the current name is handed over once here.
        provider->setShownName(name());
        // The provider is the context object: the connection ends when it is destroyed, so the
        // lambda cannot run with a dangling pointer.
        connect(this, &KaLayer::nameChanged, provider, [this, provider] { provider->setShownName(name()); });
    }
}

void KaProVectorLayer::readStyleOfFile()
{
    initSymbolRenderer();
    initLabelSettings();
    if (KaProDbDataProvider* provider = proProvider()) {
        // The file stores "always visible", the layer "limited to a scale range", hence the
        // negation.
        setVisibilityOfScaleRange(!provider->isAlwaysVisible());
        if (KaCoreModule* module = KaCoreModule::Instance()) {
            // Levels and scales are crossed on purpose: the maximum level gives the minimum scale
            // and the minimum level the maximum scale. With no module instance both limits stay as
            // they were.
            setMinScale(module->convertKaMapScale(provider->maxLevel()));
            setMaxScale(module->convertKaMapScale(provider->minLevel()));
        }
    }
}

// Runs from the event loop, after the write that found the replacement has returned. The order
// matters: old edits and selection go first, then the provider is told, then style and extent are
// read, and only then do listeners and the repaint see the layer.
void KaProVectorLayer::showReplacedFile(int missing)
{
    KaProDbDataProvider* provider = proProvider();
    if (!provider)
        return;
    // Held edits and the selection name rows of the old file; the fields
    // come from the new one.
    rollback(false);
    deselectAll();
    // Must come before readStyleOfFile, which may store a default symbol or label style; until
    // this call the provider refuses every write.
    provider->replacementShown();
    readStyleOfFile();
    updateExtents(true);
    emit dataChanged();
    triggerRepaint(false);
    KaShownLack lack;
    lack.features = missing;
    KaFailureNotice::tellReplaced(name(), lack);
}

KaProVectorLayer::~KaProVectorLayer() = default;

// Creates the file only when the path holds none. For an existing file the properties are not
// written, and only their name is used, as the layer's base name. Null means an empty path or a
// failed creation; otherwise the caller receives a new layer.
KaProVectorLayer*
KaProVectorLayer::CreateKaProVectorLayer(const KaLayer_Spatialite::ST_KA_LAYER_CREATE_OPTIONS& options)
{
    if (options.path.isEmpty())
        return nullptr;
    if (!QFile::exists(options.path)) {
        KaProDbDataProvider creator(options.path);
        if (!creator.initKaLayerDbOnCreate(options.properties))
            return nullptr;
    }
    return new KaProVectorLayer(options.path, options.properties.name,
                                QString::fromLatin1(KaProDbDataProvider::providerKey), options.layerOptions);
}

// Null when the layer has no provider or one of another class, which is why the callers test the
// result before using it.
KaProDbDataProvider* KaProVectorLayer::proProvider() const
{
    return qobject_cast<KaProDbDataProvider*>(dataProvider());
}

bool KaProVectorLayer::isSpatial() const
{
    return true;
}

bool KaProVectorLayer::isSupportsEditing() const
{
    return true;
}

bool KaProVectorLayer::commitChanges(bool stopEditing)
{
    return KaVectorLayer::commitChanges(stopEditing);
}

// Without a usable stored style the default for the geometry type is stored and then read back, so
// that content is the provider's own object and not the borrowed default. If that write or the
// second read fails, the renderer is left alone.
void KaProVectorLayer::initSymbolRenderer()
{
    KaProDbDataProvider* provider = proProvider();
    if (!provider)
        return;
    KaSymbolContent* content = provider->symbolStyle();
    if (!content) {
        // The default is borrowed from the style settings.
        const KaSingleSymbolContent* fallback =
            KaStyleConfig::instance()->defaultFeatureSymbolContent(provider->wkbType());
        if (!fallback)
            return;
        provider->updateSymbolStyle(fallback);
        content = provider->symbolStyle();
        if (!content)
            return;
    }
    // The renderer type string decides which static_cast is valid, so the two must stay matched.
    // Any other type leaves the current renderer in place.
    if (content->rendererType() == QLatin1String("single_symbol")) {
        KaSymbol* symbol = KaSymbol::defaultSymbol(geometryKind(provider));
        if (!symbol)
            return;
        static_cast<KaSingleSymbolContent*>(content)->toKaSymbol(symbol);
        // The base version is called because the override would write the style just read back to
        // the file.
        KaVectorLayer::setRenderer(new KaSingleSymbolRenderer(symbol));
    } else if (content->rendererType() == QLatin1String("UniqueValueSymbol")) {
        auto* unique = static_cast<KaUniqueSymbolContent*>(content);
        auto* renderer = new KaUniqueValueRenderer(unique->filerFiledName(), unique->toUniqueValueList());
        renderer->setSourceColorRamp(KaUniqueSymbolContent::createColorRamp(unique->colorRamp()));
        renderer->setDefaultSymbol(unique->defaultSymbol());
        KaVectorLayer::setRenderer(renderer);
    }
}

// labelStyle returns a value and cannot signal absence, so hasLabelStyle decides whether the
// default is taken and stored.
void KaProVectorLayer::initLabelSettings()
{
    KaProDbDataProvider* provider = proProvider();
    if (!provider)
        return;
    KaLabelSettingsContent style = provider->labelStyle();
    if (!provider->hasLabelStyle()) {
        const KaLabelSettingsContent* fallback =
            KaStyleConfig::instance()->defaultFeatureLabelContent(provider->wkbType());
        if (fallback) {
            style = *fallback;
            provider->updateLabelStyle(style);
        }
    }
    std::unique_ptr<KaLabelSettings> settings(style.toKaLabelSettings());
    if (!settings)
        return;
    // The label field is kept apart from the style: it comes from the provider's labelingField,
    // whichever style was chosen above.
    settings->setFieldNameOrExpr(provider->labelingField());
    setLabeling(new KaVectorLayerSimpleLabeling(*settings));
    KaVectorLayer::setLabelsEnabled(provider->isLabelVisible());
}

void KaProVectorLayer::setLabelsEnabled(bool enabled)
{
    KaVectorLayer::setLabelsEnabled(enabled);
    if (KaProDbDataProvider* provider = proProvider())
        provider->setIsLabelVisible(enabled);
}

// Converts the live renderer to its stored form. Nothing is written when the conversion fails or
// the renderer is of another kind, so the style in the file then stays. The contents can live on
// the stack because the provider does not take them over.
void KaProVectorLayer::storeRendererStyle()
{
    KaProDbDataProvider* provider = proProvider();
    if (!provider)
        return;
    if (auto* unique = dynamic_cast<KaUniqueValueRenderer*>(renderer())) {
        KaUniqueSymbolContent content;
        if (content.fromUniqueValueRenderer(unique))
            provider->updateSymbolStyle(&content);
    } else if (auto* single = dynamic_cast<KaSingleSymbolRenderer*>(renderer())) {
        KaSingleSymbolContent content;
        if (content.fromKaSymbol(single->symbol()))
            provider->updateSymbolStyle(&content);
    }
}

void KaProVectorLayer::setRenderer(KaFeatureRenderer* renderer)
{
    KaVectorLayer::setRenderer(renderer);
    storeRendererStyle();
}

// Only stores the symbol: the renderer in use is not changed and no repaint is asked for. The
// stored style becomes a single symbol even if the layer is drawn by unique values.
void KaProVectorLayer::setSymbol(const KaSymbol* symbol)
{
    KaProDbDataProvider* provider = proProvider();
    KaSingleSymbolContent content;
    if (provider && symbol && content.fromKaSymbol(symbol))
        provider->updateSymbolStyle(&content);
}

void KaProVectorLayer::setLabel(const KaLabelSettings* settings)
{
    KaProDbDataProvider* provider = proProvider();
    KaLabelSettingsContent content;
    if (provider && settings && content.fromKaLabelSettings(settings))
        provider->updateLabelStyle(content);
}

// Changes the labels drawn, not the field stored in the file. An empty or unknown field is
// ignored, and an unchanged one causes no repaint.
void KaProVectorLayer::setLabelField(const QString& field)
{
    KaProDbDataProvider* provider = proProvider();
    if (!provider || field.isEmpty() || provider->fieldIndex(field) < 0)
        return;
    auto* simple = dynamic_cast<KaVectorLayerSimpleLabeling*>(labeling());
    if (!simple) {
        // With no simple labelling to alter, one is built from the stored style, and its field is
        // then the provider's labelingField.
        initLabelSettings();
        return;
    }
    if (simple->settings().fieldNameOrExpr() == field)
        return;
    KaLabelSettings* settings = new KaLabelSettings(simple->settings());
    settings->setFieldNameOrExpr(field);
    simple->setSettings(settings);
    triggerRepaint();
}

// Applies to the whole layer, whatever ids holds. The field in the given content is overridden by
// the provider's labelingField for drawing.
bool KaProVectorLayer::ChangeLabelSettings(const KaLabelSettingsContent* content, const QSet<qint64>& ids)
{
    Q_UNUSED(ids)
    KaProDbDataProvider* provider = proProvider();
    if (!provider || !content)
        return false;
    std::unique_ptr<KaLabelSettings> settings(content->toKaLabelSettings());
    if (!settings)
        return false;
    settings->setFieldNameOrExpr(provider->labelingField());
    setLabeling(new KaVectorLayerSimpleLabeling(*settings));
    provider->updateLabelStyle(*content);
    return true;
}

// Takes single-symbol content only. The symbol is built completely before the renderer is touched,
// so a failed conversion leaves the drawing as it was. Each place that needs the symbol gets its
// own clone, since the prototype is freed on return.
bool KaProVectorLayer::updateSymbol(QSharedPointer<KaSymbolContent> content)
{
    KaProDbDataProvider* provider = proProvider();
    auto* single = dynamic_cast<KaSingleSymbolContent*>(content.data());
    if (!provider || !single)
        return false;
    std::unique_ptr<KaSymbol> symbol(KaSymbol::defaultSymbol(geometryKind(provider)));
    if (!symbol || !single->toKaSymbol(symbol.get()))
        return false;
    if (auto* singleRenderer = dynamic_cast<KaSingleSymbolRenderer*>(renderer())) {
        singleRenderer->setSymbol(symbol->clone());
    } else if (auto* unique = dynamic_cast<KaUniqueValueRenderer*>(renderer())) {
        // Every class takes the new symbol and keeps its own colour, which
        // its pictures show through their tint.
        for (int i = 0; i < unique->uniqueValues().size(); ++i) {
            KaSymbol* classSymbol = symbol->clone();
            if (KaSymbol* old = unique->uniqueSymbolRef(i)) {
                // The old colour has to be read before updateSymbol puts the new symbol in its
                // place. A red class given a blue square becomes a red square.
                classSymbol->setColor(old->color());
                KaUniqueSymbolContent::retintPictures(classSymbol);
            }
            unique->updateSymbol(i, classSymbol);
        }
        // A renderer without a default symbol gets one here, in the new symbol's own colour.
        KaSymbol* fallback = symbol->clone();
        if (unique->defaultSymbol()) {
            fallback->setColor(unique->defaultSymbol()->color());
            KaUniqueSymbolContent::retintPictures(fallback);
        }
        unique->setDefaultSymbol(fallback);
    }
    triggerRepaint();
    // What is drawn is stored: a unique-value layer keeps its classes.
    storeRendererStyle();
    emit symbolChanged(content);
    return true;
}

// Changes nothing and returns false for every call, so callers can tell that the symbol was not
// applied.
bool KaProVectorLayer::updateSingleSymbol(const QSet<qint64>& ids, QSharedPointer<KaSymbolContent> content)
{
    Q_UNUSED(ids)
    Q_UNUSED(content)
    return false;
}

// Changes the symbol of one class. With classes "A" and "B", the value "B" has index 1 and that
// class gets a new symbol; "C" has a negative index, so the default symbol is altered in place, or
// false is returned if there is none.
bool KaProVectorLayer::updateUniqueSymbol(const QVariant& value, QSharedPointer<KaSymbolContent> content)
{
    KaProDbDataProvider* provider = proProvider();
    auto* single = dynamic_cast<KaSingleSymbolContent*>(content.data());
    auto* unique = dynamic_cast<KaUniqueValueRenderer*>(renderer());
    if (!provider || !single || !unique)
        return false;
    const int index = unique->indexByValue(value);
    if (index < 0) {
        if (!unique->defaultSymbol())
            return false;
        single->toKaSymbol(unique->defaultSymbol());
    } else {
        KaSymbol* symbol = KaSymbol::defaultSymbol(geometryKind(provider));
        if (!symbol)
            return false;
        single->toKaSymbol(symbol);
        unique->updateSymbol(index, symbol);
    }
    triggerRepaint();
    storeRendererStyle();
    emit uniqueSymbolChanged(value, content);
    return true;
}

bool KaProVectorLayer::delFields(const QList<KaFieldDefn>& fields)
{
    KaProDbDataProvider* provider = proProvider();
    return provider && provider->deleteFields(fields);
}

bool KaProVectorLayer::undoDelFields(const QList<KaFieldDefn>& fields)
{
    KaProDbDataProvider* provider = proProvider();
    return provider && provider->undoDeleteFields(fields);
}

// Hiding, showing and adding go to the provider in one call. The layer's field list is reloaded
// only after success, so a refused change leaves it as it was.
bool KaProVectorLayer::changeFields(const QList<KaFieldDefn>& hide, const QList<KaFieldDefn>& show,
                                    const KaFeatureDefn& add)
{
    KaProDbDataProvider* provider = proProvider();
    if (!provider || !provider->changeFields(hide, show, add))
        return false;
    reloadFieldsFromProvider();
    return true;
}

// Unlike undoDelFields, announces each restored field, using the index the provider gives its name
// after the restore. An empty list succeeds without a write.
bool KaProVectorLayer::undoDeleteFields(const QList<KaFieldDefn>& fields)
{
    KaProDbDataProvider* provider = proProvider();
    if (!provider)
        return false;
    if (!fields.isEmpty() && !provider->undoDeleteFields(fields))
        return false;
    for (const KaFieldDefn& field : fields)
        emit fieldAdded(provider->fieldIndex(field.name()));
    return true;
}

bool KaProVectorLayer::canRestore() const
{
    return proProvider() != nullptr;
}

bool KaProVectorLayer::restoreFeatures(const QSet<qint64>& ids)
{
    KaProDbDataProvider* provider = proProvider();
    return provider && provider->undoDeleteFeatures(ids);
}

// The provider's reason comes first; the general one is used only when the provider holds none.
QString KaProVectorLayer::refusalReason()
{
    // Written past the edit buffer too: its errors may be of an older write.
    KaProDbDataProvider* provider = proProvider();
    if (provider && !provider->writeRefusal().isEmpty())
        return provider->writeRefusal();
    return KaLayerDataProvider::refusalReason(this);
}

// A layer without a pro provider has no replacement to check for, so the step may go on.
bool KaProVectorLayer::stepMayChange()
{
    KaProDbDataProvider* provider = proProvider();
    return !provider || provider->stepMayChange();
}
