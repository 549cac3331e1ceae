/*
 * Puts a native layer file on the map and keeps drawing, labels, edits and fields in step with it.
 * The constructor reads the file's styles, labels and scale levels through the layer's data
 * provider; later changes to labels and fields go to the provider first, and the layer's own state
 * and signals follow only when the file took them. Feature edits go through the inherited edit
 * buffer instead, which is why the field operations refuse to run while it holds changes. When the
 * file is replaced from outside, the provider's signal starts a fixed sequence that drops the old
 * edits and makes the next commit fail once.
 */
#include "KaLayerVectorLayer.h"

#include "KaCoreModule.h"
#include "KaFailureNotice.h"
#include "KaFillSymbol.h"
#include "KaLabelSettings.h"
#include "KaLabelSettingsContent.h"
#include "KaLayerDataProvider.h"
#include "KaLayerSpatialiteDB.h"
#include "KaLineSymbol.h"
#include "KaMarkerSymbol.h"
#include "KaMultiGeometryFeature.h"
#include "KaMultiGeometryFeatureRenderer.h"
#include "KaMultiGeometryRenderer.h"
#include "KaRuleBasedLabeling.h"
#include "KaSingleSymbolContent.h"
#include "KaSingleSymbolRenderer.h"
#include "KaStyleConfig.h"
#include "KaUniqueSymbolContent.h"
#include "KaUniqueValueRenderer.h"
#include "KaVectorLayerSimpleLabeling.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaMethod>
#include <QtDebug>

#include <functional>
#include <iterator>
#include <memory>

namespace
{
// A label rule matches the features whose "ka_label" holds the label id.
const char* const kLabelFilter = "\"ka_label\"='%1'";

// Null when the layer has no provider or one of another class, so callers check the result before
// each use.
KaLayerDataProvider* nativeProviderOf(const KaVectorLayer* layer)
{
    return qobject_cast<KaLayerDataProvider*>(layer->dataProvider());
}

// Filter and key both carry the label id: label 7 gives the filter "ka_label"='7' and the key "7".
// The key is how later calls find out that a label already has its rule.
KaRuleLabel* labelRule(const KaLabelSettingsContent& content, qint64 labelId, const QString& field)
{
    KaLabelSettings* settings = content.toKaLabelSettings();
    settings->setUseExpression(false);
    // The field comes from the layer, not from the stored style, so all rules show the same one.
    settings->setFieldNameOrExpr(field);
    auto* rule = new KaRuleLabel(settings, 0, 0, QString::fromLatin1(kLabelFilter).arg(labelId), QString(), false);
    rule->setKey(QString::number(labelId));
    return rule;
}
}

KaLayerVectorLayer::KaLayerVectorLayer(const QString& path, const QString& baseName, const QString& providerKey,
                                       const KaVectorLayer::LayerOptions& options)
    : KaMultiGeometryVectorLayer(path, baseName, providerKey, options)
{
    applyProviderSRSToLayer();
    initSymbolRenderer();
    initLabelSettings();
    if (KaLayerDataProvider* provider = nativeProviderOf(this)) {
        connect(provider, &KaLayerDataProvider::fileReplaced, this, &KaLayerVectorLayer::followReplacedFile);
        // A step made before another program replaced the file names the
        // layer, whichever store of the file it reaches.
        auto showName = [this, provider] {
            // The store is asked for on each call instead of being captured once, so a rename
            // reaches the one the provider uses at that moment.
            if (KaLayerSpatialiteDB* db = provider->GetSpatialiteDb())
                db->setShownName(name());
        };
        showName();
        connect(this, &KaLayer::nameChanged, provider, showName);
        // An always visible layer keeps its scales set below but does not limit drawing by them.
        setVisibilityOfScaleRange(!provider->isAlwaysVisible());
        // Levels outside the tiling take the nearest level's scale.
        setMinScale(KaCoreModule::Instance()->convertKaMapScale(provider->maxLevel()));
        setMaxScale(KaCoreModule::Instance()->convertKaMapScale(provider->minLevel()));
    }
    // A rollback by the maker of the edits settles the matter, so no later commit has to be
    // refused. dropEditsOfReplacedFile() relies on this handler having run before it sets the
    // flag.
    QObject::connect(this, &KaVectorLayer::afterRollBack, this, [this]() { m_owesReplacedRefusal = false; });
}

KaLayerVectorLayer::~KaLayerVectorLayer() = default;

KaLayerVectorLayer*
KaLayerVectorLayer::CreateKaLayerVectorLayer(const KaLayer_Spatialite::ST_KA_LAYER_CREATE_OPTIONS& options)
{
    if (options.path.isEmpty())
        return nullptr;
    // An empty file is what an interrupted creation of earlier versions left.
    const QFileInfo file(options.path);
    // A file of zero length is treated like a missing one and gets its tables now; a file with
    // content is opened as it is, and the given properties are not written to it.
    if (!file.exists() || (file.isFile() && file.size() == 0)) {
        // The provider lives only in this block, so it is gone before the layer is made on the
        // same path.
        KaLayerDataProvider provider(options.path, KaDataProvider::NoReadFlags, true);
        if (!provider.InitKaLayerDbOnCreate(options.properties))
            return nullptr;
    }
    return new KaLayerVectorLayer(options.path, options.properties.name, QStringLiteral("KA_LAYER"),
                                  options.layerOptions);
}

KaLayerRenderer* KaLayerVectorLayer::createRenderer(KaRenderContext& context)
{
    if (KaLayerDataProvider* provider = nativeProviderOf(this)) {
        if (provider->isMixedLayer())
            return new KaMultiGeometryRenderer(this, context);
    }
    return KaVectorLayer::createRenderer(context);
}

void KaLayerVectorLayer::setLabelsEnabled(bool enabled)
{
    // initLabelSettings() comes through here as well, so loading a layer hands the visibility it
    // just read back to the provider.
    KaVectorLayer::setLabelsEnabled(enabled);
    if (KaLayerDataProvider* provider = nativeProviderOf(this))
        provider->setIsLabelVisible(enabled);
}

bool KaLayerVectorLayer::deleteFeature(qint64 fid, KaVectorLayer::DeleteContext* context)
{
    return KaVectorLayer::deleteFeature(fid, context);
}

bool KaLayerVectorLayer::deleteFeatures(const QSet<qint64>& fids, KaVectorLayer::DeleteContext* context)
{
    return KaVectorLayer::deleteFeatures(fids, context);
}

KaFeature* KaLayerVectorLayer::makeFeature(const qint64& fid) const
{
    auto* feature = new KaMultiGeometryFeature(fid);
    feature->setFeatureDefn(featureDefn(), false);
    return feature;
}

std::vector<KaNode*> KaLayerVectorLayer::childrenList(const KaFolder* folder, int count)
{
    KaLayerDataProvider* provider = nativeProviderOf(this);
    return provider ? provider->childrenList(folder, count) : std::vector<KaNode*>();
}

KaNode* KaLayerVectorLayer::getNode(qint64 id)
{
    KaLayerDataProvider* provider = nativeProviderOf(this);
    return provider ? provider->getNode(id) : nullptr;
}

bool KaLayerVectorLayer::addFeature(KaFeature& feature, Flags flags)
{
    // The edit buffer is given a mixed-geometry copy, so the caller's feature would not learn its
    // new id without the line that copies it back.
    KaMultiGeometryFeature node(feature);
    const bool ok = KaVectorLayer::addFeature(node, flags);
    // The buffer's temporary id goes back to the caller.
    feature.setFID(node.FID());
    return ok;
}

bool KaLayerVectorLayer::addFeatures(QList<KaFeature>& features, Flags flags)
{
    QList<KaFeature> taken;
    taken.reserve(features.size());
    for (const KaFeature& feature : features) {
        // Each feature passes through the mixed-geometry type as in addFeature(), then goes into
        // the list as a plain KaFeature, the element type the base class takes.
        KaMultiGeometryFeature node(feature);
        taken.append(static_cast<const KaFeature&>(node));
    }
    const bool ok = KaVectorLayer::addFeatures(taken, flags);
    // Ids are matched by position, so the two lists must keep the same order; the second bound
    // covers a list that comes back shorter.
    for (int i = 0; i < features.size() && i < taken.size(); ++i)
        features[i].setFID(taken.at(i).FID());
    return ok;
}

bool KaLayerVectorLayer::commitChanges(bool stopEditing)
{
    if (!m_owesReplacedRefusal)
        return KaMultiGeometryVectorLayer::commitChanges(stopEditing);
    // Cleared before anything else, so exactly one commit is refused and the next one writes
    // normally.
    m_owesReplacedRefusal = false;
    KaLayerDataProvider* provider = nativeProviderOf(this);
    if (KaLayerSpatialiteDB* db = provider ? provider->GetSpatialiteDb() : nullptr) {
        // The store is told why before its transaction is refused, so the reason can be read from
        // it once this commit has failed.
        db->noteWriteBeforeReplacement();
        // A caller writing more in the same transaction loses that too.
        db->refuseTransaction();
    }
    return refuseCommit(
        QCoreApplication::translate("KaFailureNotice", "another program replaced the file under the edits"));
}

void KaLayerVectorLayer::dropEditsOfReplacedFile()
{
    // The field list goes with the file: a value of the old file's field is
    // never written into the new file's field at its place.
    if (!isModified()) {
        // With no edits pending nothing is lost, so no refusal is owed and the new field list is
        // enough.
        reloadFieldsFromProvider();
        return;
    }
    // The order matters: the rollback emits afterRollBack, whose handler in the constructor clears
    // the flag. Setting the flag first would lose the refusal, and the maker of the edits would
    // see a commit succeed that wrote nothing of theirs.
    rollback(false);
    m_owesReplacedRefusal = true;
}

void KaLayerVectorLayer::followReplacedFile()
{
    KaLayerDataProvider* provider = nativeProviderOf(this);
    if (!provider)
        return;
    // Whoever shows the rows tells the user; without one, the first write
    // after the replacement is refused and tells.
    const bool told = isSignalConnected(QMetaMethod::fromSignal(&KaLayerVectorLayer::fileReplaced));
    emit fileReplaced();
    // Fields and edits are settled before the provider hears that the new rows are shown, so no
    // edit of the old file is left when writes are let in again.
    dropEditsOfReplacedFile();
    deselectAll();
    // The rows are read from here on: writes by them may go in. Before the
    // repaint: whoever lists the features reads them anew when it moved.
    provider->replacementShown(told);
    emit dataChanged();
    // Drawn anew at once while its rows are shown; otherwise at the map's
    // next refresh (a draw under way already reads the file now there).
    triggerRepaint(!told);
}

void KaLayerVectorLayer::initSymbolRenderer()
{
    KaLayerDataProvider* provider = nativeProviderOf(this);
    if (!provider)
        return;
    const KaWkbTypes::Type type = provider->wkbType();
    // Layers that can hold several kinds get a renderer that is handed the provider itself,
    // because one symbol for the whole layer would not fit them.
    if (!KaWkbTypes::isSingleKind(type)) {
        setRenderer(new KaMultiGeometryFeatureRenderer(QStringLiteral("Ka_Layer"), provider));
        return;
    }
    KaSymbolContent* content = provider->defaultSymbolStyle();
    if (!content) {
        content = KaStyleConfig::instance()->defaultFeatureSymbolContent(type);
        if (!content)
            return;
        // The default is written to the file, so the next opening finds a stored style and a later
        // change of the configured default does not alter this layer.
        provider->updateSymbolStyle(content);
    }
    // The type string decides which content class the pointer is cast to. The casts are unchecked,
    // so a content must report the string that belongs to its class. With any other string the
    // renderer is left as it was.
    if (content->rendererType() == QLatin1String("single_symbol")) {
        KaSymbol* symbol = nullptr;
        // The symbol is created first and filled from the content afterwards, so its class has to
        // match the geometry here. Whatever is neither Point nor LineString gets a fill symbol.
        switch (type) {
        case KaWkbTypes::Point:
            symbol = new KaMarkerSymbol;
            break;
        case KaWkbTypes::LineString:
            symbol = new KaLineSymbol;
            break;
        default:
            symbol = new KaFillSymbol;
            break;
        }
        static_cast<KaSingleSymbolContent*>(content)->toKaSymbol(symbol);
        setRenderer(new KaSingleSymbolRenderer(symbol));
    } else if (content->rendererType() == QLatin1String("UniqueValueSymbol")) {
        auto* unique = static_cast<KaUniqueSymbolContent*>(content);
        setRenderer(new KaUniqueValueRenderer(unique->filerFiledName(), unique->toUniqueValueList(),
                                              KaUniqueSymbolContent::createColorRamp(unique->colorRamp()),
                                              unique->defaultSymbol()));
    }
}

void KaLayerVectorLayer::initLabelSettings()
{
    KaLayerDataProvider* provider = nativeProviderOf(this);
    if (!provider)
        return;
    const QString field = provider->labelNameField();
    const bool visible = provider->isLabelVisible();
    const KaWkbTypes::Type type = provider->wkbType();
    // A single-geometry layer has one label setting for all its features; the mixed case further
    // down builds one rule per stored label.
    if (KaWkbTypes::isSingleKind(type)) {
        KaLabelSettingsContent content;
        const QString stored = provider->labelStyleJson();
        if (!stored.isEmpty())
            content.fromJson(stored);
        else if (KaLabelSettingsContent* fallback = KaStyleConfig::instance()->defaultFeatureLabelContent(type)) {
            // Taken as a copy, so the shared default stays untouched, and stored in the file like
            // the default symbol. With neither a stored nor a default label, the freshly
            // constructed content is used.
            content = *fallback;
            provider->updateLabelStyle(content);
        }
        KaLabelSettings* settings = content.toKaLabelSettings();
        // The layer's label field replaces whatever field the style names.
        settings->setFieldNameOrExpr(field);
        setLabeling(new KaVectorLayerSimpleLabeling(settings));
        setLabelsEnabled(visible);
        return;
    }
    setLabelsEnabled(visible);
    // The root has neither settings nor a filter: it draws nothing itself and only holds the label
    // rules. ruleFor() and refreshLabelSettings() add to it later, so it is set even when no label
    // is stored yet.
    auto* root = new KaRuleLabel(nullptr, 0, 0, QString(), QString(), false);
    const QMap<qint64, KaLabelSettingsContent> labels = provider->allLabelStyle();
    for (auto it = labels.cbegin(); it != labels.cend(); ++it)
        root->appendChild(labelRule(it.value(), it.key(), field));
    setLabeling(new KaRuleBasedLabeling(root));
}

void KaLayerVectorLayer::refreshLabelSettings()
{
    KaLayerDataProvider* provider = nativeProviderOf(this);
    if (!provider || !provider->isMixedLayer())
        return;
    const QMap<qint64, KaLabelSettingsContent> labels = provider->allLabelStyle();
    auto* labeling = dynamic_cast<KaRuleBasedLabeling*>(this->labeling());
    if (labels.isEmpty() || !labeling || !labeling->rootRule())
        return;
    const QString field = provider->labelNameField();
    // Only missing rules are added. A rule whose key is already there keeps its settings, and
    // rules of labels no longer stored are not removed.
    for (auto it = labels.cbegin(); it != labels.cend(); ++it) {
        if (!labeling->rootRule()->findRuleByKey(QString::number(it.key())))
            labeling->rootRule()->appendChild(labelRule(it.value(), it.key(), field));
    }
}

KaLayerVectorLayer::LabelChange KaLayerVectorLayer::ChangeLabelSettings(KaLabelSettingsContent* content,
                                                                        QSet<qint64> fids)
{
    KaLayerDataProvider* provider = nativeProviderOf(this);
    if (!content || !provider)
        return LabelChange::NotStored;
    // A single-geometry layer ignores fids, because its one label applies to every feature.
    if (!provider->isMixedLayer()) {
        // Drawn only once stored: a refused label must not show as taken.
        if (!provider->updateLabelStyle(*content))
            return LabelChange::Refused;
        KaLabelSettings* settings = content->toKaLabelSettings();
        settings->setFieldNameOrExpr(provider->labelNameField());
        setLabeling(new KaVectorLayerSimpleLabeling(settings));
        return LabelChange::Stored;
    }
    // The file comes first: the id it returns is needed for the rule's filter and key, and -1
    // means that nothing was stored.
    const qint64 labelId = provider->addLabelStyle(*content, fids);
    if (labelId == -1)
        return LabelChange::Refused;
    // No feature carries this label yet, so a rule for it would match nothing.
    if (fids.isEmpty())
        return LabelChange::Stored;
    return ruleFor(*content, labelId) ? LabelChange::Stored : LabelChange::Unruled;
}

KaLayerVectorLayer::LabelChange
KaLayerVectorLayer::ChangeLabelSettings(const QList<QPair<KaLabelSettingsContent*, QSet<qint64>>>& labels)
{
    KaLayerDataProvider* provider = nativeProviderOf(this);
    if (!provider || labels.isEmpty())
        return LabelChange::NotStored;
    // One label needs no shared transaction, and a single-geometry layer can keep just one, so the
    // last entry goes to the overload above.
    if (labels.size() == 1 || !provider->isMixedLayer())
        return ChangeLabelSettings(labels.last().first, labels.last().second);
    // Collects what needs a rule while the transaction runs; the rules themselves are made only
    // after it has succeeded.
    QList<QPair<const KaLabelSettingsContent*, qint64>> stored;
    const bool taken = provider->GetSpatialiteDb()->inOneTransaction([&]() {
        for (const auto& label : labels) {
            // An entry without content is skipped and does not make the others fail.
            if (!label.first)
                continue;
            const qint64 labelId = provider->addLabelStyle(*label.first, label.second);
            // Returning false undoes the labels stored earlier in this loop too: if the third of
            // five is refused, the first two go with it.
            if (labelId == -1)
                return false;
            if (!label.second.isEmpty())
                stored.append({label.first, labelId});
        }
        return true;
    });
    // Rows rolled back are not drawn by: their ids may come again for other
    // labels. A refusal before any row is told as one of a row would be.
    if (!taken) {
        KaLayerSpatialiteDB* store = provider->GetSpatialiteDb();
        KaFailureNotice::post(QCoreApplication::translate("KaLayerDataProvider", "The label change"),
                              store->layerName(), store->failureReason());
        return LabelChange::Refused;
    }
    bool ruled = true;
    // ruleFor() stands on the left of the && so that it runs for each label. The other way round,
    // the first failure would keep the remaining labels from getting their rules.
    for (const auto& label : stored)
        ruled = ruleFor(*label.first, label.second) && ruled;
    return ruled ? LabelChange::Stored : LabelChange::Unruled;
}

bool KaLayerVectorLayer::ruleFor(const KaLabelSettingsContent& content, qint64 labelId)
{
    KaLayerDataProvider* provider = nativeProviderOf(this);
    auto* labeling = dynamic_cast<KaRuleBasedLabeling*>(this->labeling());
    if (!provider || !labeling || !labeling->rootRule())
        return false;
    // A rule already present under this id counts as success and is left unchanged.
    if (!labeling->rootRule()->findRuleByKey(QString::number(labelId)))
        labeling->rootRule()->appendChild(labelRule(content, labelId, provider->labelNameField()));
    return true;
}

void KaLayerVectorLayer::setLabelField(const QString& field)
{
    KaLayerDataProvider* provider = nativeProviderOf(this);
    // An unknown field is ignored, so the labels keep the one they have.
    if (field.isEmpty() || !provider || provider->fieldIndex(field) == -1)
        return;
    if (provider->isMixedLayer()) {
        auto* labeling = dynamic_cast<KaRuleBasedLabeling*>(this->labeling());
        if (!labeling || !labeling->rootRule())
            return;
        // In a mixed layer the rules take the field the provider currently holds, not the
        // argument, so the provider has to know the new field before this call. A single-geometry
        // layer, below, uses the argument directly.
        const QString current = provider->labelNameField();
        for (KaRuleLabel* rule : labeling->rootRule()->children()) {
            if (rule->settings())
                rule->settings()->setFieldNameOrExpr(current);
        }
        emit labelingChanged();
        return;
    }
    if (!labeling()) {
        initLabelSettings();
        return;
    }
    // The settings are changed in a copy that is then handed over as a new object. If the field is
    // already the right one, nothing is set and no signal goes out.
    KaLabelSettings settings = labeling()->settings(QString());
    if (settings.fieldNameOrExpr() == field)
        return;
    settings.setFieldNameOrExpr(field);
    labeling()->setSettings(new KaLabelSettings(settings), QString());
    // The labeling stays the same object: those showing its field learn it here.
    emit labelingChanged();
}

void KaLayerVectorLayer::setDefaultSymbol(KaWkbTypes::GeometryType kind, KaSymbol* symbol)
{
    if (KaLayerDataProvider* provider = nativeProviderOf(this))
        provider->setDefaultSymbol(kind, symbol);
}

void KaLayerVectorLayer::setDefaultLabel(KaWkbTypes::GeometryType kind, KaLabelSettings* settings)
{
    if (KaLayerDataProvider* provider = nativeProviderOf(this))
        provider->setDefaultLabel(kind, settings);
}

QMap<QString, int> KaLayerVectorLayer::filedMapping(const QStringList& names)
{
    KaLayerDataProvider* provider = nativeProviderOf(this);
    if (!provider || names.isEmpty())
        return QMap<QString, int>();
    return provider->filedMapping(names);
}

bool KaLayerVectorLayer::undoDeleteFields(const QMap<QString, int>& fields)
{
    KaLayerDataProvider* provider = nativeProviderOf(this);
    if (!provider)
        return false;
    if (fields.isEmpty())
        return true;
    // The fields come back in the file behind the edit buffer: pending edits would address
    // the wrong fields afterwards, and the buffer must take the new field list.
    if (isModified()) {
        qWarning() << "[undoDeleteFields]: the layer has uncommitted edits";
        return false;
    }
    if (!provider->undoDeleteFields(fields))
        return false;
    // Read before the signal goes out, so a listener that asks the layer for its fields already
    // finds the restored ones.
    reloadFieldsFromProvider();
    const KaFeatureDefn defn = provider->featureDefn();
    KaFieldDefnList list;
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        list.append(defn.at(it.key()));
    emit committedFieldAdded(id(), list);
    return true;
}

bool KaLayerVectorLayer::changeFields(const QMap<QString, int>& hide, const QMap<QString, int>& show,
                                      const KaFeatureDefn& add)
{
    KaLayerDataProvider* provider = nativeProviderOf(this);
    if (!provider)
        return false;
    if (isModified()) {
        qWarning() << "[changeFields]: the layer has uncommitted edits";
        return false;
    }
    // The list is read before the change, because hidden fields are reported by their old
    // positions: hiding "b" of "a", "b", "c" reports index 1, which can no longer be looked up by
    // name afterwards. Names not in the list are skipped.
    const KaFeatureDefn before = provider->featureDefn();
    KaFieldIndexes hidden;
    for (auto it = hide.cbegin(); it != hide.cend(); ++it) {
        const int index = before.indexOf(it.key());
        if (index >= 0)
            hidden.append(index);
    }
    if (!provider->changeFields(hide, show, add))
        return false;
    reloadFieldsFromProvider();
    // Removals are announced before additions: their indexes refer to the old list, while the
    // added fields are taken from the new one.
    if (!hidden.isEmpty())
        emit committedFieldDeleted(id(), hidden);
    const KaFeatureDefn after = provider->featureDefn();
    KaFieldDefnList shown;
    // Walking the new list reports the fields in the file's order and only those that are really
    // there now.
    for (int i = 0; i < after.count(); ++i) {
        const QString name = after.at(i).name();
        if (show.contains(name) || add.contains(name))
            shown.append(after.at(i));
    }
    if (!shown.isEmpty())
        emit committedFieldAdded(id(), shown);
    return true;
}

bool KaLayerVectorLayer::writeFieldValues(const KaFeatureDefn& add, const QString& name,
                                          const QMap<qint64, QVariant>& values)
{
    KaLayerDataProvider* provider = nativeProviderOf(this);
    KaLayerSpatialiteDB* store = provider ? provider->GetSpatialiteDb() : nullptr;
    if (!store)
        return false;
    if (isModified()) {
        qWarning() << "[writeFieldValues]: the layer has uncommitted edits";
        return false;
    }
    // The values go in runs of a bounded size, all inside the one
    // transaction: a million of them at once would double what they take.
    constexpr int kRun = 10000;
    // Splits the values into runs and hands each to take, stopping at the first false: 25000
    // values arrive as 10000, 10000 and 5000. The check for the last element sends the incomplete
    // final run. With no values take is not called and the result is true, so a call that only
    // adds fields still succeeds.
    const auto runs = [&values](int index, const std::function<bool(const KaFeatureChangedFieldsMap&)>& take) {
        KaFeatureChangedFieldsMap run;
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            run[it.key()].insert(index, it.value());
            if (run.size() == kRun || std::next(it) == values.cend()) {
                if (!take(run))
                    return false;
                run.clear();
            }
        }
        return true;
    };
    // Kept outside the transaction's function because the signals after it need the same index.
    int index = -1;
    const bool stored = store->inOneTransaction([&]() {
        if (!add.isEmpty() && !provider->addFeatureDefn(add))
            return false;
        // Looked up after the fields were added, since name may be one of them. An unknown name
        // gives -1, and the transaction fails along with the fields just added.
        index = provider->fieldIndex(name);
        return index >= 0 && runs(index, [provider](const KaFeatureChangedFieldsMap& run) {
                   return provider->changeFieldValues(run);
               });
    });
    // A rollback leaves the file's field list as it was: the layer reads it again either way.
    reloadFieldsFromProvider();
    if (!stored)
        return false;
    // The new fields are announced before their values, so a listener knows the field by the time
    // values for its index arrive. Their definitions are taken from the file's list, not from add.
    if (!add.isEmpty()) {
        const KaFeatureDefn defn = provider->featureDefn();
        KaFieldDefnList added;
        for (int i = 0; i < add.count(); ++i) {
            const int index = defn.indexOf(add.at(i).name());
            if (index >= 0)
                added.append(defn.at(index));
        }
        emit committedFieldAdded(id(), added);
    }
    // The same split is used again to announce the values, so no signal carries more than one run.
    // This happens only after the transaction succeeded, so listeners never see values that were
    // rolled back.
    runs(index, [this](const KaFeatureChangedFieldsMap& run) {
        emit committedFieldsValuesChanges(id(), run);
        return true;
    });
    emit dataChanged();
    return true;
}

bool KaLayerVectorLayer::addFolder(KaNode* node)
{
    KaLayerDataProvider* provider = nativeProviderOf(this);
    // The checks run from left to right, so the provider is asked only for a node that really is a
    // folder.
    return node && node->AsFolder() && provider && provider->AddFolder(node);
}

QList<qint64> KaLayerVectorLayer::childrenList(qint64, int)
{
    return QList<qint64>();
}

bool KaLayerVectorLayer::deleteFolder(qint64)
{
    return false;
}

bool KaLayerVectorLayer::insertFeature(KaMultiGeometryFeature& feature)
{
    if (!feature.isValid() || !feature.GetParent())
        return false;
    // The address of the feature is kept, not a copy, so the feature has to outlive its entry. One
    // without a parent was turned away above.
    m_pendingNodes.insert(feature.ObjectId(), &feature);
    return true;
}
