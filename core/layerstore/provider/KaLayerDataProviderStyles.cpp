/*
 * Reads and writes a layer's symbol styles, labels and show flags through its store, and keeps
 * parsed symbols and the largest symbol reach in memory. Style and label calls split on
 * isMixedLayer: a mixed layer ties style rows to sets of feature ids, a single-geometry layer
 * works with one default symbol and one default label. Symbol reads look in the cache, parse the
 * stored text on a miss and hand out raw pointers that the provider owns. Contents dropped from
 * the cache move to a retired list, so pointers handed out earlier stay valid. A refused style or
 * label write posts a notice to the user.
 */
#include "KaLayerDataProvider.h"

#include "KaFailureNotice.h"
#include "KaLabelSettings.h"
#include "KaLayerSpatialiteDB.h"
#include "KaSingleSymbolContent.h"
#include "KaSymbol.h"
#include "KaUniqueSymbolContent.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QtDebug>

namespace
{
const char* const kStyleFailed = "[AddStyle]添加样式到数据失败"; // not shown: log text
// Bit 30 of the show flags, which visibleCheckState tests for a single feature.
const int kVisibleFlag = 0x40000000;

// Equal contents give equal texts, and so one stored row per style.
QString styleText(const QJsonObject& object)
{
    // QJsonObject keeps its keys sorted, so the order in which a content fills the object does not
    // show in the text. Changing Indented to Compact would make new texts differ from the rows
    // already stored.
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

QList<qint64> listOf(const QSet<qint64>& ids)
{
    // QSet has no defined order, so the list must not be taken as sorted or as being in layer
    // order.
    return QList<qint64>(ids.cbegin(), ids.cend());
}

// A style (label false) or label write the layer file refused: the user is
// told which layer and why.
void tellRefused(KaLayerSpatialiteDB* store, bool label)
{
    qDebug() << kStyleFailed;
    // The macro marks the two literals for the translation tools and leaves them unchanged. The
    // lookup happens in translate below, which gets a variable that the tools could not collect by
    // themselves.
    const char* action = label ? QT_TRANSLATE_NOOP("KaLayerDataProvider", "The label change")
                               : QT_TRANSLATE_NOOP("KaLayerDataProvider", "The style change");
    // The reason is read from the store now, so tellRefused has to follow the refused write
    // directly, before another store call.
    KaFailureNotice::post(QCoreApplication::translate("KaLayerDataProvider", action), store->layerName(),
                          store->failureReason());
}
}

namespace
{
// Whether a symbol of the type draws features of the kind; for other kinds
// every symbol counts.
bool drawsKind(KaMapping::SymbolType type, KaWkbTypes::GeometryType kind)
{
    switch (kind) {
    case KaWkbTypes::PointGeometry:
        return type == KaMapping::Marker;
    case KaWkbTypes::LineGeometry:
        return type == KaMapping::Line;
    case KaWkbTypes::PolygonGeometry:
        return type == KaMapping::Fill;
    default:
        return true;
    }
}
}

// Turns a geometry kind into the index used for m_defaultSymbols and m_defaultLabels. Other kinds
// give -1, which a caller must check before indexing.
int KaLayerDataProvider::styleSlotOf(KaWkbTypes::GeometryType kind)
{
    switch (kind) {
    case KaWkbTypes::PointGeometry:
        return 0;
    case KaWkbTypes::LineGeometry:
        return 1;
    case KaWkbTypes::PolygonGeometry:
        return 2;
    default:
        return -1;
    }
}

// ---------------------------------------------------------------------------
// Symbol cache

std::shared_ptr<KaSymbolContent> KaLayerDataProvider::cachedSymbol(qint64 styleId)
{
    // The count is fetched before the lock is taken, so the store is not called while
    // m_symbolMutex is held.
    const quint64 replacements = m_store ? m_store->replacementsKnown() : 0;
    std::lock_guard<std::mutex> locker(m_symbolMutex);
    // A file another program put at the path numbers its style rows anew.
    if (replacements != m_symbolCacheReplacements) {
        // Callers hold raw pointers to these contents. Clearing the map alone could release the
        // last shared_ptr and delete an object still in use, so each content is first put on the
        // retired list.
        for (const auto& content : m_symbolCache)
            m_retiredSymbols.append(content);
        m_symbolCache.clear();
        m_symbolCacheReplacements = replacements;
    }
    // An unknown id gives a null shared_ptr, which callers take as the sign to read and parse the
    // row.
    return m_symbolCache.value(styleId);
}

// Caches a freshly parsed content unless another thread cached one for the
// id meanwhile; answers the content that stays in the cache.
KaSymbolContent* KaLayerDataProvider::keepSymbol(qint64 styleId, std::shared_ptr<KaSymbolContent> content)
{
    // Compared with the count that cachedSymbol recorded, so cachedSymbol has to be called before
    // the text is read and brought here.
    const quint64 replacements = m_store ? m_store->replacementsKnown() : 0;
    std::lock_guard<std::mutex> locker(m_symbolMutex);
    // Read across a replacement found meanwhile: answered, not kept.
    if (replacements != m_symbolCacheReplacements) {
        // The caller gets a raw pointer, so something must still own the content after the local
        // shared_ptr ends; the retired list does.
        m_retiredSymbols.append(content);
        return content.get();
    }
    auto found = m_symbolCache.constFind(styleId);
    // Two threads can miss on the same id and both parse it. The second gets the first one's
    // pointer and its own content is freed on return, so one id keeps one pointer, which
    // allSymbolFeatures uses as a map key.
    if (found != m_symbolCache.cend())
        return found.value().get();
    m_symbolCache.insert(styleId, content);
    return content.get();
}

// Retires the contents instead of deleting them, for the same raw pointers that cachedSymbol
// protects. The next read of a style parses its stored text again.
void KaLayerDataProvider::clearSymbolCache()
{
    std::lock_guard<std::mutex> locker(m_symbolMutex);
    for (const auto& content : m_symbolCache)
        m_retiredSymbols.append(content);
    m_symbolCache.clear();
}

// ---------------------------------------------------------------------------
// Styles and labels

qint64 KaLayerDataProvider::addSymbolStyle(const KaSymbolContent* content, const QSet<qint64>& ids)
{
    // A null content is turned away without a notice. copySubtree relies on this when the source
    // style cannot be read and symbolStyle answers null.
    if (!m_store || !content || !isMixedLayer())
        return -1;
    qint64 styleId = -1;
    if (!m_store->addSymbolStyle(styleText(content->toJson()), ids, styleId)) {
        tellRefused(m_store, false);
        return -1;
    }
    // Sent after the store has accepted the write, so a receiver that reads the style back finds
    // the new one.
    emit sigFeatureSymbolChanged(listOf(ids));
    return styleId;
}

// Stores a label for features of a mixed layer and answers its row id, or -1. Unlike
// addSymbolStyle it emits no signal.
qint64 KaLayerDataProvider::addLabelStyle(const KaLabelSettingsContent& content, const QSet<qint64>& ids)
{
    if (!m_store || !isMixedLayer())
        return -1;
    const qint64 labelId = m_store->addLabelStyle(styleText(content.toJson()), ids);
    if (labelId == -1)
        tellRefused(m_store, true);
    return labelId;
}

// Answers the parsed symbol of a style row. The pointer belongs to the provider and must not be
// deleted by the caller. A single-geometry layer ignores styleId and answers its default symbol.
KaSymbolContent* KaLayerDataProvider::symbolStyle(qint64 styleId)
{
    if (!m_store)
        return nullptr;
    if (!isMixedLayer())
        return defaultSymbolStyle();
    if (std::shared_ptr<KaSymbolContent> cached = cachedSymbol(styleId))
        return cached.get();
    const QString text = m_store->symbolStyle(QString::number(styleId));
    auto content = std::make_shared<KaSingleSymbolContent>();
    // A text that cannot be parsed is not cached, so the next call reads the row again.
    if (!content->fromJson(text))
        return nullptr;
    return keepSymbol(styleId, content);
}

// The counterpart of symbolStyle for single-geometry layers; a mixed layer has no default and gets
// null.
KaSymbolContent* KaLayerDataProvider::defaultSymbolStyle()
{
    if (!m_store || isMixedLayer())
        return nullptr;
    const qint64 styleId = m_store->defaultSymbolStyleKeyId();
    if (std::shared_ptr<KaSymbolContent> cached = cachedSymbol(styleId))
        return cached.get();
    const QString text = m_store->symbolStyle(QString::number(styleId));
    std::shared_ptr<KaSymbolContent> content;
    // The stored text decides which content class is built. Where neither test recognises it,
    // content stays null and so does the answer.
    if (KaSingleSymbolContent::isSingleSymbolContent(text))
        content = std::make_shared<KaSingleSymbolContent>();
    else if (KaUniqueSymbolContent::isUniqueSymbolContent(text))
        content = std::make_shared<KaUniqueSymbolContent>();
    if (!content || !content->fromJson(text))
        return nullptr;
    return keepSymbol(styleId, content);
}

bool KaLayerDataProvider::updateSymbolStyle(KaSymbolContent* content)
{
    if (!m_store || !content || isMixedLayer())
        return true;
    const QString text = styleText(content->toJson());
    const qint64 styleId = m_store->defaultSymbolStyleKeyId();
    bool ok = false;
    // The key -1 means that the layer has no default row yet, so one is added; otherwise the
    // existing row is overwritten and keeps its id. The id set {-1} takes the place of the feature
    // ids that a mixed layer passes.
    if (styleId == -1) {
        qint64 newId = -1;
        ok = m_store->addSymbolStyle(text, {-1}, newId);
    } else
        ok = m_store->updateSymbolStyle(styleId, text, {-1});
    if (!ok)
        tellRefused(m_store, false);
    // Cleared after the write: done earlier, another thread could cache the old text again under
    // the same id. The content passed in may itself come from the cache, and retiring keeps it
    // alive.
    clearSymbolCache();
    return ok;
}

bool KaLayerDataProvider::updateLabelStyle(const KaLabelSettingsContent& content)
{
    if (!m_store || isMixedLayer())
        return false;
    return writeLayerLabel(styleText(content.toJson()));
}

// Labels are not cached: the text is parsed on each call and the result returned by value, so
// changing it does not touch the layer until updateLabelStyle is called. Without a store, or on a
// mixed layer, the settings are the default-constructed ones.
KaLabelSettingsContent KaLayerDataProvider::labelStyle()
{
    KaLabelSettingsContent content;
    if (m_store && !isMixedLayer())
        content.fromJson(m_store->labelStyleJson(m_store->defaultLabelStyleKeyId()));
    return content;
}

KaLabelSettingsContent KaLayerDataProvider::labelStyle(qint64 labelId)
{
    if (!m_store)
        return KaLabelSettingsContent();
    // A single-geometry layer has one label for its features, so labelId is ignored here.
    if (!isMixedLayer())
        return labelStyle();
    KaLabelSettingsContent content;
    content.fromJson(m_store->labelStyleJson(labelId));
    return content;
}

// Gives the stored text unparsed, in the form that restoreLabelStyleText writes back.
QString KaLayerDataProvider::labelStyleJson()
{
    if (!m_store || isMixedLayer())
        return QString();
    return m_store->labelStyleJson(m_store->defaultLabelStyleKeyId());
}

// Points features at a style row by its key and writes no new style text. The first argument of
// setStyleKeys chooses between symbol keys (false) and label keys (true).
bool KaLayerDataProvider::setSymbolKey(const QVariant& styleId, const QSet<qint64>& ids)
{
    if (!m_store || !isMixedLayer())
        return false;
    if (!m_store->setStyleKeys(false, styleId, ids)) {
        tellRefused(m_store, false);
        return false;
    }
    emit sigFeatureSymbolChanged(listOf(ids));
    return true;
}

bool KaLayerDataProvider::setLabelKey(const QVariant& labelId, const QSet<qint64>& ids)
{
    if (!m_store || !isMixedLayer())
        return false;
    if (!m_store->setStyleKeys(true, labelId, ids)) {
        tellRefused(m_store, true);
        return false;
    }
    return true;
}

// Gives the default symbol's text as stored, so that restoreSymbolStyleText can put it back
// unchanged, without a round trip through a content object.
QString KaLayerDataProvider::symbolStyleText()
{
    if (!m_store || isMixedLayer())
        return QString();
    return m_store->symbolStyle(QString::number(m_store->defaultSymbolStyleKeyId()));
}

bool KaLayerDataProvider::restoreSymbolStyleText(const QString& text)
{
    // symbolStyleText answers an empty text where it has nothing to give; refusing it here keeps
    // such an answer from overwriting a real style.
    if (!m_store || isMixedLayer() || text.isEmpty())
        return false;
    const qint64 styleId = m_store->defaultSymbolStyleKeyId();
    qint64 newId = -1;
    const bool ok =
        styleId == -1 ? m_store->addSymbolStyle(text, {-1}, newId) : m_store->updateSymbolStyle(styleId, text, {-1});
    if (!ok)
        tellRefused(m_store, false);
    clearSymbolCache();
    return ok;
}

bool KaLayerDataProvider::restoreLabelStyleText(const QString& text)
{
    if (!m_store || isMixedLayer() || text.isEmpty())
        return false;
    return writeLayerLabel(text);
}

// Adds or overwrites the layer's single label row. It does not check m_store or the layer kind;
// both callers do that first.
bool KaLayerDataProvider::writeLayerLabel(const QString& text)
{
    const qint64 labelId = m_store->defaultLabelStyleKeyId();
    const bool ok =
        labelId == -1 ? m_store->addLabelStyle(text, {-1}) != -1 : m_store->updateLabelStyle(labelId, text, {-1});
    if (!ok)
        tellRefused(m_store, true);
    return ok;
}

// Maps label row ids to parsed settings. There is no isMixedLayer check, so both kinds of layer
// are answered from the stored rows.
QMap<qint64, KaLabelSettingsContent> KaLayerDataProvider::allLabelStyle()
{
    QMap<qint64, KaLabelSettingsContent> labels;
    if (!m_store)
        return labels;
    const QMap<qint64, QString> texts = m_store->allLabelStyle();
    for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
        KaLabelSettingsContent content;
        content.fromJson(it.value());
        labels.insert(it.key(), content);
    }
    return labels;
}

// Groups feature ids by the symbol that draws them. The keys are pointers owned by the provider,
// not by the map.
QMap<KaSymbolContent*, QList<qint64>> KaLayerDataProvider::allSymbolFeatures(KaWkbTypes::GeometryType kind)
{
    QMap<KaSymbolContent*, QList<qint64>> result;
    if (!m_store)
        return result;
    if (!isMixedLayer()) {
        // The empty list stands for the whole layer: a single-geometry layer has one symbol, so
        // its features are not listed.
        result.insert(defaultSymbolStyle(), QList<qint64>());
        return result;
    }
    const QMap<qint64, QString> styles = m_store->allSymbolStyle();
    for (auto it = styles.cbegin(); it != styles.cend(); ++it) {
        KaSymbolContent* content = nullptr;
        if (std::shared_ptr<KaSymbolContent> cached = cachedSymbol(it.key()))
            content = cached.get();
        else
            content = keepSymbol(it.key(), std::make_shared<KaSingleSymbolContent>(it.value()));
        // The cache holds the base type, so a content that is not a single symbol is skipped here.
        auto* single = dynamic_cast<KaSingleSymbolContent*>(content);
        if (!single)
            continue;
        if (!drawsKind(single->symbolType(), kind))
            continue;
        // The kind filters styles by their symbol type, not the ids. A style without features is
        // left out of the result.
        const QList<qint64> ids = symbolFeatures(it.key());
        if (!ids.isEmpty())
            result.insert(content, ids);
    }
    return result;
}

QList<qint64> KaLayerDataProvider::symbolFeatures(qint64 styleId)
{
    return m_store ? m_store->symbolFeatures(styleId) : QList<qint64>();
}

QList<qint64> KaLayerDataProvider::labelFeatures(qint64 labelId, KaWkbTypes::GeometryType kind)
{
    return m_store ? m_store->labelFeatures(labelId, kind) : QList<qint64>();
}

// Takes ownership of the symbol and deletes the one held before for that kind. For a kind without
// a slot nothing is taken, and the symbol stays the caller's.
void KaLayerDataProvider::setDefaultSymbol(KaWkbTypes::GeometryType kind, KaSymbol* symbol)
{
    const int slot = styleSlotOf(kind);
    if (slot == -1)
        return;
    std::lock_guard<std::mutex> locker(m_defaultsMutex);
    m_defaultSymbols[slot].reset(symbol);
}

void KaLayerDataProvider::setDefaultLabel(KaWkbTypes::GeometryType kind, KaLabelSettings* settings)
{
    const int slot = styleSlotOf(kind);
    if (slot == -1)
        return;
    std::lock_guard<std::mutex> locker(m_defaultsMutex);
    m_defaultLabels[slot].reset(settings);
}

// ---------------------------------------------------------------------------
// Show flags

namespace
{
// The folder is appended because allChildrenId lists just what lies below it: folder 5 holding 6
// and 7 gives 6, 7, 5.
QList<qint64> subtreeOf(KaLayerSpatialiteDB* store, qint64 folderId)
{
    QList<qint64> ids = store->allChildrenId(folderId);
    ids.append(folderId);
    return ids;
}
}

bool KaLayerDataProvider::setFeatureShowFlags(qint64 id, int flags)
{
    if (!m_store)
        return false;
    // A folder's flags are written to its whole subtree in one store call. toggleFeatureShowFlags
    // and updateFeatureShowFlags do not expand folders and pass the id on as it is.
    if (m_store->isFolder(id))
        return m_store->setFeatureShowFlags(subtreeOf(m_store, id), flags);
    return m_store->setFeatureShowFlags(id, flags);
}

bool KaLayerDataProvider::clearFeatureShowFlags(qint64 id, int flags)
{
    if (!m_store)
        return false;
    if (m_store->isFolder(id))
        return m_store->clearFeatureShowFlags(subtreeOf(m_store, id), flags);
    return m_store->clearFeatureShowFlags(id, flags);
}

bool KaLayerDataProvider::toggleFeatureShowFlags(qint64 id, int flags)
{
    return m_store && m_store->toggleFeatureShowFlags(id, flags);
}

bool KaLayerDataProvider::updateFeatureShowFlags(qint64 id, int flags)
{
    return m_store && m_store->updateFeatureShowFlags(id, flags);
}

// Without a store the answer is -1, an int with every bit set, so compare it with -1 before
// testing single bits.
int KaLayerDataProvider::featureShowFlags(qint64 id)
{
    return m_store ? m_store->featureShowFlags(id) : -1;
}

bool KaLayerDataProvider::featureShowFlags(qint64 id, int flags)
{
    return m_store && m_store->featureShowFlags(id, flags);
}

Qt::CheckState KaLayerDataProvider::visibleCheckState(qint64 id)
{
    if (!m_store)
        return Qt::Unchecked;
    // A feature is either Checked or Unchecked, and an id that is neither folder nor feature
    // counts as Unchecked. Folders and the whole layer (-1) are left to the store.
    if (id != -1 && !m_store->isFolder(id))
        return m_store->isFeature(id) && (m_store->featureShowFlags(id) & kVisibleFlag) ? Qt::Checked : Qt::Unchecked;
    return m_store->visibleCheckState(id);
}

KaSymbolReach::Bound KaLayerDataProvider::largestSymbolReach()
{
    if (!m_store)
        return KaSymbolReach::Bound();
    // Read before the styles: a commit in between leaves an older version
    // beside newer styles, read again next time.
    const qint64 version = m_store->drawingDataVersion();
    // A negative version cannot be compared, so the result is then worked out anew and not kept.
    if (version >= 0) {
        std::lock_guard<std::mutex> locker(m_reachMutex);
        if (version == m_reachVersion)
            return m_reach;
    }
    KaSymbolReach::Bound reach;
    // The scan runs without the lock, so two threads may both do it; each still stores a reach
    // together with the version it read beforehand.
    const QMap<qint64, QString> styles = m_store->allSymbolStyle();
    for (auto it = styles.cbegin(); it != styles.cend(); ++it) {
        const KaSingleSymbolContent content(it.value());
        const std::unique_ptr<KaSymbol> symbol(content.toKaSymbol());
        // A style that yields no symbol adds nothing to the bound.
        if (symbol)
            reach.unite(KaSymbolReach::boundOf(symbol.get()));
    }
    if (version >= 0) {
        std::lock_guard<std::mutex> locker(m_reachMutex);
        // Version and reach change under one lock, so a reader cannot pair a new version with an
        // old reach.
        m_reachVersion = version;
        m_reach = reach;
    }
    return reach;
}
