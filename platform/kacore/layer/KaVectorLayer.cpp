/*
 * Puts an edit buffer between callers and a vector data provider: reads lay the buffer over the
 * provider's data, edits change the buffer alone, and commitChanges() writes them out in phases.
 * m_bufferLock guards the buffer, the selection, the last error and m_providerWrites, a counter
 * raised before each provider write so that readers notice a commit and start over. Edits need
 * startEditing() first. Signals go out with the lock released, so slots may call back into the
 * layer. A field's key is its provider index, or negative until the field is committed.
 */
#include "KaVectorLayer.h"

#include "KaAbsVectorLayerLabeling.h"
#include "KaCore.h"
#include "KaExpressionNode.h"
#include "KaFeatureRenderer.h"
#include "KaGeometry.h"
#include "KaPoint.h"
#include "KaProviderRegister.h"
#include "KaRefinedFeatureIterator.h"
#include "KaSpatialReference.h"
#include "KaVectorDataProvider.h"
#include "KaVectorLayerEditBuffer.h"
#include "KaVectorLayerFeatureIterator.h"
#include "KaVertexId.h"

#include <algorithm>

// The buffer exists before the provider is opened, so a layer whose open failed can still answer
// featureDefn() and lastError(); isValid() is then false.
KaVectorLayer::KaVectorLayer(const QString& path, const QString& baseName, const QString& providerKey,
                             const LayerOptions& options)
    : KaLayer(VectorLayer, baseName)
    , m_providerKey(providerKey)
    , m_buffer(new KaVectorLayerEditBuffer)
{
    KaDataProvider* provider =
        KaProviderRegister::instance()->createProvider(providerKey, path, KaDataProvider::NoReadFlags);
    // The cast gives null for a provider of another kind. m_provider does not own it then, so the
    // branch below has to delete the raw pointer.
    m_provider.reset(qobject_cast<KaVectorDataProvider*>(provider));
    if (provider && !m_provider) {
        delete provider;
        m_lastError = QStringLiteral("Provider '%1' does not give vector data").arg(providerKey);
    } else if (!provider)
        m_lastError = QStringLiteral("No provider '%1' could open '%2'").arg(providerKey, path);
    else if (!m_provider->isValid())
        m_lastError = m_provider->lastError().isEmpty() ? QStringLiteral("Data source '%1' is not valid").arg(path)
                                                        : m_provider->lastError();
    if (!m_lastError.isEmpty()) {
        KaCore::log(KaLogWarn, QStringLiteral("[Open layer]:%1").arg(m_lastError));
        return;
    }
    // Reached only with a valid provider: a failed open gets no fields, no reference system and no
    // default renderer.
    resetBufferFromProvider();
    applyProviderSRSToLayer();
    if (options.loadDefaultStyle)
        setRenderer(KaFeatureRenderer::defaultRenderer(geometryType()));
}

KaVectorLayer::~KaVectorLayer()
{
    // willBeDeleted must go out while the layer is still whole.
    announceDeletion();
    // From here on members disappear, so no slot may be called any more. The base destructor
    // announces the deletion again, which does nothing because the flag is already set.
    blockSignals(true);
    delete m_renderer;
    delete m_labeling;
}

// Drops all uncommitted edits and starts a buffer whose field keys equal the provider's indexes:
// three fields get the keys 0, 1 and 2. The new buffer is filled before the lock is taken, so
// readers wait only for the swap. Without a provider the field list is empty.
void KaVectorLayer::resetBufferFromProvider()
{
    auto buffer = std::make_unique<KaVectorLayerEditBuffer>();
    if (m_provider) {
        const KaFeatureDefn defn = m_provider->featureDefn();
        for (int i = 0; i < defn.count(); ++i)
            buffer->fields.push_back({i, defn.at(i)});
    }
    std::unique_lock<std::shared_mutex> lock(m_bufferLock);
    m_buffer = std::move(buffer);
}

bool KaVectorLayer::reloadFieldsFromProvider()
{
    // The reset below would throw pending edits away, so the caller has to commit or roll back
    // first.
    if (isModified()) {
        setError(QStringLiteral("Layer '%1' has uncommitted edits: its fields cannot be reloaded").arg(name()));
        return false;
    }
    resetBufferFromProvider();
    return true;
}

bool KaVectorLayer::isValid() const
{
    return m_provider && m_provider->isValid();
}

// While the buffer holds only additions and value changes, the extent is the provider's rectangle
// combined with the envelopes of the added features. A deletion or changed geometry leaves the
// loop for the slow way, which reads each feature with the edits applied. An invalid layer gives a
// default rectangle.
KaRectangle KaVectorLayer::extent() const
{
    if (!isValid())
        return KaRectangle();
    KaRectangle rect;
    for (;;) {
        KaRectangle added;
        quint64 writes = 0;
        {
            std::shared_lock<std::shared_mutex> lock(m_bufferLock);
            if (!m_buffer->deleted.isEmpty() || !m_buffer->changedGeometries.isEmpty())
                break;
            for (const auto& a : m_buffer->added) {
                if (a.geometry && !a.geometry->isEmpty())
                    added.combine(a.geometry->envelope());
            }
            writes = m_providerWrites;
        }
        // Without the lock: the provider may wait for its store.
        rect = m_provider->extent();
        std::shared_lock<std::shared_mutex> lock(m_bufferLock);
        // A commit came in between, so the added features may by now be counted in the provider's
        // rectangle or missing from it. For example, 7 was noted and commitAddedFeatures() made it
        // 8: both parts are taken again.
        if (writes != m_providerWrites)
            continue;
        rect.combine(added);
        return rect;
    }
    // Deleted or moved features may shrink the extent: read it from the data.
    rect = KaRectangle();
    // The cast is needed because features() is not const. It takes m_bufferLock itself, so the
    // lock must not be held here; leaving the loop has released it.
    KaFeatureIterator it = const_cast<KaVectorLayer*>(this)->features();
    KaFeature f;
    while (it.next(f)) {
        if (f.hasGeometry())
            rect.combine(f.geometry()->envelope());
    }
    return rect;
}

void KaVectorLayer::updateExtents(bool)
{
    if (m_provider)
        m_provider->updateExtents();
}

void KaVectorLayer::applyProviderSRSToLayer()
{
    if (m_provider)
        setSpatialReference(m_provider->spatialReference());
}

KaSpatialReference* KaVectorLayer::sourceSRS() const
{
    // This is the provider's own system, not the layer's copy, which setSpatialReference() can
    // replace without touching this one.
    return m_provider ? m_provider->spatialReference() : nullptr;
}

KaWkbTypes::Type KaVectorLayer::wkbType() const
{
    return m_provider ? m_provider->wkbType() : KaWkbTypes::Unknown;
}

KaWkbTypes::GeometryType KaVectorLayer::geometryType() const
{
    return KaWkbTypes::geometryType(wkbType());
}

bool KaVectorLayer::isSpatial() const
{
    return geometryType() != KaWkbTypes::NullGeometry;
}

KaFeatureDefn KaVectorLayer::featureDefn() const
{
    std::shared_lock<std::shared_mutex> lock(m_bufferLock);
    // name() takes the base class's lock while m_bufferLock is held. Code that needs both must
    // take them in this order, or two threads can block each other.
    return m_buffer->layerDefn(name());
}

int KaVectorLayer::fieldIndex(const QString& name) const
{
    return featureDefn().indexOf(name);
}

// Works on a private copy of the buffer, so later buffer edits do not reach an iterator already
// handed out. The provider gets a request derived from the caller's and that copy, and the layer
// iterator brings the provider's rows and the copied edits together. An invalid layer gives a
// default iterator.
KaFeatureIterator KaVectorLayer::features(const KaFeatureRequest& request)
{
    if (!isValid())
        return KaFeatureIterator();
    std::shared_ptr<const KaVectorLayerEditBuffer> snapshot;
    KaFeatureDefn defn;
    KaFeatureIterator providerIt;
    for (;;) {
        quint64 writes = 0;
        {
            std::shared_lock<std::shared_mutex> lock(m_bufferLock);
            auto copy = std::make_shared<KaVectorLayerEditBuffer>(*m_buffer);
            copy->detachAll();
            snapshot = copy;
            // Noted under the same lock as the copy, so the two belong together. If the number has
            // changed once the provider has answered, the copy, the definition and the listing are
            // all made anew.
            writes = m_providerWrites;
        }
        defn = snapshot->layerDefn(name());
        // Without the lock: the provider may wait for its store, which a
        // write may hold while its commit waits for the lock.
        providerIt = m_provider->features(KaVectorLayerFeatureIterator::providerRequest(request, *snapshot));
        std::shared_lock<std::shared_mutex> lock(m_bufferLock);
        // A commit between the copy and the provider's listing: the copy
        // may still hold what the provider now holds too.
        if (writes == m_providerWrites)
            break;
    }
    KaFeatureIterator layerIt(new KaVectorLayerFeatureIterator(snapshot, defn, providerIt, request));
    return KaRefinedFeatureIterator::refine(layerIt, request, defn, true);
}

KaFeature KaVectorLayer::feature(qint64 fid) const
{
    // Goes through features(), so the result shows uncommitted edits. An id that is not found
    // gives a default feature.
    KaFeatureIterator it = const_cast<KaVectorLayer*>(this)->features(KaFeatureRequest(fid));
    KaFeature f;
    if (it.next(f))
        return f;
    return KaFeature();
}

// Asks the provider past the buffer, so a feature deleted but not yet committed still counts as
// present; callers check the deleted set themselves. Negative ids belong to features waiting in
// the buffer and are refused at once.
bool KaVectorLayer::isProviderFeature(qint64 fid) const
{
    if (fid < 0 || !m_provider)
        return false;
    {
        std::shared_lock<std::shared_mutex> lock(m_bufferLock);
        // Already edited: it was checked when first edited.
        if (m_buffer->changedGeometries.contains(fid) || m_buffer->changedValues.contains(fid))
            return true;
    }
    // Attributes are left out because only the id matters here.
    KaFeatureRequest request(fid);
    request.setNoAttributes();
    KaFeatureIterator it = m_provider->features(request);
    KaFeature f;
    return it.next(f) && f.FID() == fid;
}

KaGeometry* KaVectorLayer::geometry(qint64 fid) const
{
    const KaFeature f = feature(fid);
    if (!f.hasGeometry())
        return nullptr;
    // The caller owns the clone and must delete it; null means there is no such feature or it has
    // no geometry.
    return f.geometry()->clone();
}

// Corrects the provider's count by the buffer: 10 stored features with 2 added and 3 deleted give
// 9. A negative provider count means the number is not known and comes back as -1, without the
// correction. As in extent(), a commit between the two readings makes the loop start over.
qint64 KaVectorLayer::featureCount() const
{
    if (!isValid())
        return 0;
    for (;;) {
        qint64 change = 0;
        quint64 writes = 0;
        {
            std::shared_lock<std::shared_mutex> lock(m_bufferLock);
            change = m_buffer->added.size() - m_buffer->deleted.size();
            writes = m_providerWrites;
        }
        // Without the lock: the provider may wait for its store.
        const qint64 providerCount = m_provider->featureCount();
        std::shared_lock<std::shared_mutex> lock(m_bufferLock);
        if (writes != m_providerWrites)
            continue;
        return providerCount < 0 ? -1 : providerCount + change;
    }
}

KaFeature* KaVectorLayer::makeFeature(const qint64& fid) const
{
    // The caller owns the feature. It has the layer's current fields, uncommitted ones included,
    // but is not part of the layer until it is given to addFeature().
    return new KaFeature(featureDefn(), fid);
}

void KaVectorLayer::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
}

bool KaVectorLayer::isSupportsEditing() const
{
    if (m_readOnly || !isValid())
        return false;
    // One of the four abilities is enough, so a layer that can be edited may still have a provider
    // that refuses some kinds of change.
    const int caps = m_provider->capabilities();
    return caps
           & (KaVectorDataProvider::AddFeatures | KaVectorDataProvider::DeleteFeatures
              | KaVectorDataProvider::ChangeAttributeValues | KaVectorDataProvider::ChangeGeometries);
}

bool KaVectorLayer::isModified() const
{
    std::shared_lock<std::shared_mutex> lock(m_bufferLock);
    return !m_buffer->isEmpty();
}

bool KaVectorLayer::startEditing()
{
    if (!isSupportsEditing()) {
        setError(QStringLiteral("Layer '%1' cannot be edited").arg(name()));
        return false;
    }
    // A repeated call succeeds without a second editingStarted(), so listeners see one start for
    // each session.
    if (m_editing)
        return true;
    m_editing = true;
    emit editingStarted();
    return true;
}

// Takes m_bufferLock for writing, and that lock is not recursive. Callers must let go of it first,
// which is why the edit methods unlock before they report an error.
void KaVectorLayer::setError(const QString& error)
{
    {
        std::unique_lock<std::shared_mutex> lock(m_bufferLock);
        m_lastError = error;
    }
    KaCore::log(KaLogWarn, QStringLiteral("[Edit layer]:%1").arg(error));
}

QString KaVectorLayer::lastError() const
{
    std::shared_lock<std::shared_mutex> lock(m_bufferLock);
    return m_lastError;
}

bool KaVectorLayer::checkEditing(const QString& operation)
{
    if (m_editing)
        return true;
    setError(QStringLiteral("%1: layer '%2' is not in editing mode").arg(operation, name()));
    return false;
}

// Macros nest by counting, and only the outermost one takes a snapshot. After two calls the depth
// is 2, but the snapshot is still the state before the first. The text argument is not used.
void KaVectorLayer::beginEditMacro(const QString&)
{
    if (m_macroDepth++ == 0) {
        std::shared_lock<std::shared_mutex> lock(m_bufferLock);
        m_macroSnapshot.reset(new KaVectorLayerEditBuffer(*m_buffer));
    }
}

void KaVectorLayer::endEditMacro()
{
    if (m_macroDepth == 0) {
        KaCore::log(KaLogDebug, QStringLiteral("[Edit macro]:end without begin ignored"));
        return;
    }
    // The edits stay in the buffer; closing the outermost macro only gives up the means to undo
    // them. An inner end just lowers the depth.
    if (--m_macroDepth == 0)
        m_macroSnapshot.reset();
}

// Goes back to the state before the outermost beginEditMacro(), whatever the depth. The depth
// becomes 0 at once, so endEditMacro() calls still due from outer levels are ignored with a debug
// message.
void KaVectorLayer::destroyEditMacro()
{
    if (m_macroDepth == 0 || !m_macroSnapshot) {
        KaCore::log(KaLogDebug, QStringLiteral("[Edit macro]:destroy without begin ignored"));
        return;
    }
    m_macroDepth = 0;
    QSet<qint64> gone;
    {
        std::unique_lock<std::shared_mutex> lock(m_bufferLock);
        // Features added inside the macro disappear again: drop them from the selection.
        for (qint64 id : m_buffer->addedOrder) {
            if (!m_macroSnapshot->added.contains(id))
                gone.insert(id);
        }
        // The move also empties m_macroSnapshot, so the next outermost macro starts afresh. Ids to
        // drop are collected before this line because it replaces the buffer that lists them.
        m_buffer = std::move(m_macroSnapshot);
    }
    removeFromSelection(gone);
}

bool KaVectorLayer::addFeature(KaFeature& feature, Flags flags)
{
    // The list holds a copy of the feature, so the temporary id has to be carried back to the
    // caller's object.
    QList<KaFeature> list{feature};
    if (!addFeatures(list, flags))
        return false;
    feature.setFID(list.first().FID());
    return true;
}

// Puts each feature into the buffer under a new temporary id and writes that id into the caller's
// feature. Geometries are cloned, so the caller keeps its own. Attributes whose name matches no
// layer field, with letter case counting, are dropped without an error.
bool KaVectorLayer::addFeatures(QList<KaFeature>& features, Flags)
{
    if (!checkEditing(QStringLiteral("Add features")))
        return false;
    QList<qint64> ids;
    {
        std::unique_lock<std::shared_mutex> lock(m_bufferLock);
        for (KaFeature& f : features) {
            KaVectorLayerEditBuffer::AddedFeature added;
            if (f.hasGeometry())
                added.geometry.reset(f.geometry()->clone());
            // Values are taken by field name, so a feature made with an older
            // definition of the layer still lands in the right fields.
            const KaFeatureDefn defn = f.featureDefn();
            for (int i = 0; i < defn.count(); ++i) {
                for (const auto& slot : m_buffer->fields) {
                    if (slot.defn.name() == defn.at(i).name()) {
                        const QVariant v = f.field(i).value();
                        // A null is stored as a missing entry, so only values that say something
                        // take up room in the buffer.
                        if (!KaExpressionNode::isNullValue(v))
                            added.values.insert(slot.key, v);
                        break;
                    }
                }
            }
            // Temporary ids count down and so stay apart from the provider's, which are zero or
            // more. addedOrder keeps the order of insertion, in which the commit hands the
            // features over.
            const qint64 id = m_nextTempId--;
            m_buffer->added.insert(id, added);
            m_buffer->addedOrder.push_back(id);
            f.setFID(id);
            ids << id;
        }
    }
    for (qint64 id : ids)
        emit featureAdded(id);
    return true;
}

void KaVectorLayer::removeFromSelection(const QSet<qint64>& ids)
{
    bool changed = false;
    {
        std::unique_lock<std::shared_mutex> lock(m_bufferLock);
        // remove() stands first in the expression so that it runs for each id, even after changed
        // has become true.
        for (qint64 id : ids)
            changed = m_selection.remove(id) || changed;
    }
    if (changed)
        emit selectionChanged();
}

bool KaVectorLayer::deleteFeature(qint64 fid, DeleteContext* context)
{
    return deleteFeatures(QSet<qint64>{fid}, context);
}

// Deletes what it can and reports the rest: of five ids with two unknown, three are deleted and
// the call returns false. An id already deleted counts as not found. An empty set succeeds without
// doing anything.
bool KaVectorLayer::deleteFeatures(const QSet<qint64>& fids, DeleteContext*)
{
    if (!checkEditing(QStringLiteral("Delete features")))
        return false;
    QList<qint64> done;
    QList<qint64> sorted = fids.values();
    // Sorted so that featureDeleted() goes out in ascending order of ids, not in the arbitrary
    // order of the set.
    std::sort(sorted.begin(), sorted.end());
    // An id the data source does not hold would fail the whole commit. Ids
    // edited before were checked then; the others are looked up together.
    QSet<qint64> edited;
    QSet<qint64> wanted;
    {
        std::shared_lock<std::shared_mutex> lock(m_bufferLock);
        for (qint64 fid : sorted) {
            if (fid < 0)
                continue;
            if (m_buffer->changedGeometries.contains(fid) || m_buffer->changedValues.contains(fid))
                edited.insert(fid);
            else
                wanted.insert(fid);
        }
    }
    // One question for all ids instead of one for each, asked without the lock. Negative ids were
    // left out above, since they can only be found among the added features.
    const QSet<qint64> held = wanted.isEmpty() || !m_provider ? QSet<qint64>() : m_provider->existingFeatureIds(wanted);
    for (qint64 fid : sorted) {
        const bool inProvider = m_provider && (edited.contains(fid) || held.contains(fid));
        {
            // Locked anew for each id so that the signal below goes out unlocked. The buffer may
            // have changed since the lookup, hence the tests for added and deleted at this point.
            std::unique_lock<std::shared_mutex> lock(m_bufferLock);
            // An added feature simply vanishes from the buffer; the provider has not heard of it
            // and needs no deletion.
            if (m_buffer->added.contains(fid)) {
                m_buffer->added.remove(fid);
                m_buffer->addedOrder.removeAll(fid);
            } else if (!inProvider || m_buffer->deleted.contains(fid))
                continue;
            else {
                m_buffer->deleted.insert(fid);
                // Pending changes to a deleted feature are dropped, or later phases of the commit
                // would try to write to a feature that is gone.
                m_buffer->changedGeometries.remove(fid);
                m_buffer->changedValues.remove(fid);
            }
        }
        done << fid;
        // Once per id, with the feature still in the provider.
        emit featureDeleted(fid);
    }
    removeFromSelection(QSet<qint64>(done.begin(), done.end()));
    if (done.size() != fids.size()) {
        setError(QStringLiteral("Delete features: %1 of %2 ids were not found")
                     .arg(fids.size() - done.size())
                     .arg(fids.size()));
        return false;
    }
    return true;
}

bool KaVectorLayer::deleteSelectedFeatures(int* deletedCount, DeleteContext* context)
{
    // Taken as a copy, because deleteFeatures() removes the ids from the selection as it goes.
    const QSet<qint64> ids = selectedFeatureIDs();
    if (deletedCount)
        *deletedCount = 0;
    if (ids.isEmpty())
        return true;
    const qint64 before = featureCount();
    const bool ok = deleteFeatures(ids, context);
    if (deletedCount)
        *deletedCount = int(before - featureCount());
    return ok;
}

KaGeometry* KaVectorLayer::currentGeometry(qint64 fid) const
{
    return geometry(fid);
}

// Clones the geometry, so the caller keeps its own; null takes the geometry away. An added feature
// is changed in place, while a provider feature gets an entry in changedGeometries, where a later
// change replaces an earlier one.
bool KaVectorLayer::changeGeometry(qint64 fid, KaGeometry* geometry, bool)
{
    if (!checkEditing(QStringLiteral("Change geometry")))
        return false;
    std::shared_ptr<const KaGeometry> copy(geometry ? geometry->clone() : nullptr);
    // Looked up before the lock is taken, since isProviderFeature() locks for itself and may have
    // to wait for the provider.
    const bool inProvider = fid >= 0 && isProviderFeature(fid);
    {
        std::unique_lock<std::shared_mutex> lock(m_bufferLock);
        if (m_buffer->added.contains(fid))
            m_buffer->added[fid].geometry = copy;
        else if (!inProvider || m_buffer->deleted.contains(fid)) {
            lock.unlock();
            setError(QStringLiteral("Change geometry: feature %1 does not exist").arg(fid));
            return false;
        } else
            m_buffer->changedGeometries.insert(fid, copy);
    }
    // The local copy keeps the geometry alive while slots run, even if one of them replaces the
    // entry in the buffer.
    emit geometryChanged(fid, copy.get());
    return true;
}

// Changes a clone and hands it to changeGeometry(), so a vertex that does not exist leaves the
// buffer as it was. The editing mode is checked there too, after the vertex has been found.
bool KaVectorLayer::moveVertex(const KaPoint& point, qint64 fid, int vertex)
{
    std::unique_ptr<KaGeometry> g(currentGeometry(fid));
    KaVertexId id;
    if (!g || !g->vertexIdFromIndex(vertex, id) || !g->moveVertex(id, point)) {
        setError(QStringLiteral("Move vertex: feature %1 has no vertex %2").arg(fid).arg(vertex));
        return false;
    }
    return changeGeometry(fid, g.get());
}

bool KaVectorLayer::moveVertex(double x, double y, qint64 fid, int vertex)
{
    // This clone only serves to read the old vertex; the overload called at the end fetches the
    // geometry again and makes the change.
    std::unique_ptr<KaGeometry> g(currentGeometry(fid));
    KaVertexId id;
    if (!g || !g->vertexIdFromIndex(vertex, id)) {
        setError(QStringLiteral("Move vertex: feature %1 has no vertex %2").arg(fid).arg(vertex));
        return false;
    }
    // Keep z and m of the vertex; only x and y move.
    KaPoint p = g->vertexAt(id);
    p.setX(x);
    p.setY(y);
    return moveVertex(p, fid, vertex);
}

// The checks run from the layer down to the vertex, so the result names the first thing that is
// missing. A refused deletion is reported as too few vertices, and the buffer stays untouched
// because only a clone was changed.
KaMapping::VectorEditResult KaVectorLayer::removeVertex(qint64 fid, int vertex)
{
    if (!isValid())
        return KaMapping::InvalidLayer;
    if (!m_editing)
        return KaMapping::EditFailed;
    const KaFeature f = feature(fid);
    if (!f.isValid())
        return KaMapping::FeatureNotFound;
    if (!f.hasGeometry())
        return KaMapping::NoGeometry;
    std::unique_ptr<KaGeometry> g(f.geometry()->clone());
    KaVertexId id;
    if (!g->vertexIdFromIndex(vertex, id))
        return KaMapping::VertexNotFound;
    if (!g->deleteVertex(id))
        return KaMapping::TooFewVertices;
    return changeGeometry(fid, g.get()) ? KaMapping::Success : KaMapping::EditFailed;
}

bool KaVectorLayer::insertVertex(const KaPoint& point, qint64 fid, int beforeVertex)
{
    std::unique_ptr<KaGeometry> g(currentGeometry(fid));
    KaVertexId id;
    // The three tests depend on one another and must keep this order: the id is filled in by the
    // second and used by the third.
    if (!g || !g->vertexIdFromIndex(beforeVertex, id) || !g->insertVertex(id, point)) {
        setError(QStringLiteral("Insert vertex: feature %1 has no vertex %2").arg(fid).arg(beforeVertex));
        return false;
    }
    return changeGeometry(fid, g.get());
}

// Takes a position in the current field list, not a key. All checks are made under the same lock
// as the write, so no other edit can slip in between. The old value and the last flag are not
// used.
bool KaVectorLayer::changeFieldValue(qint64 fid, int field, const QVariant& newValue, const QVariant&, bool)
{
    if (!checkEditing(QStringLiteral("Change value")))
        return false;
    const bool inProvider = fid >= 0 && isProviderFeature(fid);
    {
        std::unique_lock<std::shared_mutex> lock(m_bufferLock);
        QString error;
        if (field < 0 || field >= m_buffer->fields.size())
            error = QStringLiteral("Change value: field %1 does not exist").arg(field);
        else if (!inProvider && !m_buffer->added.contains(fid))
            error = QStringLiteral("Change value: feature %1 does not exist").arg(fid);
        else if (m_buffer->deleted.contains(fid))
            error = QStringLiteral("Change value: feature %1 was deleted").arg(fid);
        if (!error.isEmpty()) {
            lock.unlock();
            setError(error);
            return false;
        }
        // Values are filed under the key because positions shift. With keys 0, 1 and 2, deleting
        // the field at position 1 makes position 1 mean key 2, and the stored values still belong
        // to the right field.
        const int key = m_buffer->fields.at(field).key;
        if (m_buffer->added.contains(fid))
            m_buffer->added[fid].values.insert(key, newValue);
        else
            m_buffer->changedValues[fid].insert(key, newValue);
    }
    emit attributeValueChanged(fid, field, newValue);
    return true;
}

// Sets one field for many features, all or nothing: a single unknown or deleted id makes the call
// fail before any value is written. An empty map succeeds.
bool KaVectorLayer::changeFieldValues(int field, const QMap<qint64, QVariant>& values)
{
    if (!checkEditing(QStringLiteral("Change values")))
        return false;
    if (values.isEmpty())
        return true;
    // Ids neither added nor edited before are looked up in the data source together.
    QSet<qint64> unchecked;
    {
        std::shared_lock<std::shared_mutex> lock(m_bufferLock);
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            const qint64 fid = it.key();
            if (!m_buffer->added.contains(fid) && !m_buffer->changedGeometries.contains(fid)
                && !m_buffer->changedValues.contains(fid))
                unchecked.insert(fid);
        }
    }
    QSet<qint64> inProvider;
    QSet<qint64> wanted;
    // A negative id still unchecked here belongs to no added feature. It is not asked for and so
    // fails the existence test below.
    for (qint64 fid : unchecked) {
        if (fid >= 0)
            wanted.insert(fid);
    }
    if (!wanted.isEmpty() && m_provider)
        inProvider = m_provider->existingFeatureIds(wanted);
    {
        std::unique_lock<std::shared_mutex> lock(m_bufferLock);
        QString error;
        if (field < 0 || field >= m_buffer->fields.size())
            error = QStringLiteral("Change values: field %1 does not exist").arg(field);
        // Runs to the end, or to the first error, before the writing loop starts, which is what
        // keeps a failed call from leaving some values changed.
        for (auto it = values.cbegin(); error.isEmpty() && it != values.cend(); ++it) {
            const qint64 fid = it.key();
            if (unchecked.contains(fid) && !inProvider.contains(fid) && !m_buffer->added.contains(fid))
                error = QStringLiteral("Change values: feature %1 does not exist").arg(fid);
            else if (m_buffer->deleted.contains(fid))
                error = QStringLiteral("Change values: feature %1 was deleted").arg(fid);
        }
        if (!error.isEmpty()) {
            lock.unlock();
            setError(error);
            return false;
        }
        const int key = m_buffer->fields.at(field).key;
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            if (m_buffer->added.contains(it.key()))
                m_buffer->added[it.key()].values.insert(key, it.value());
            else
                m_buffer->changedValues[it.key()].insert(key, it.value());
        }
    }
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        emit attributeValueChanged(it.key(), field, it.value());
    return true;
}

// Adds the field to the buffer only, after checking that the data source can hold its type. Names
// must not be blank and must differ in more than letter case, so "Name" is refused beside "name".
bool KaVectorLayer::addField(const KaFieldDefn& field)
{
    if (!checkEditing(QStringLiteral("Add field")))
        return false;
    if (!m_provider->isSupportedFiledType(field)) {
        setError(QStringLiteral("Add field: type %1 of field '%2' is not supported by the data source")
                     .arg(int(field.type()))
                     .arg(field.name()));
        return false;
    }
    int index = -1;
    {
        std::unique_lock<std::shared_mutex> lock(m_bufferLock);
        QString error;
        if (field.name().trimmed().isEmpty())
            error = QStringLiteral("Add field: the name is empty");
        for (const auto& slot : m_buffer->fields) {
            if (slot.defn.name().compare(field.name(), Qt::CaseInsensitive) == 0)
                error = QStringLiteral("Add field: a field named '%1' exists").arg(field.name());
        }
        if (!error.isEmpty()) {
            lock.unlock();
            setError(error);
            return false;
        }
        int key = -1;
        // One below the lowest key in use and never above -1: keys 0, 1 and 2 give -1, and a
        // further field then gets -2. New fields therefore cannot be mistaken for provider
        // indexes.
        for (const auto& slot : m_buffer->fields)
            key = qMin(key, slot.key - 1);
        KaFieldDefn defn = field;
        defn.setOrigin(KaFieldOriginEdit);
        m_buffer->fields.push_back({key, defn});
        index = m_buffer->fields.size() - 1;
    }
    emit fieldAdded(index);
    return true;
}

// Later fields move down one position, but their keys stay as they are, so only the values under
// the deleted key have to be removed. An index out of range returns false without setting an
// error.
bool KaVectorLayer::deleteField(const int& index)
{
    if (!checkEditing(QStringLiteral("Delete field")))
        return false;
    {
        std::unique_lock<std::shared_mutex> lock(m_bufferLock);
        if (index < 0 || index >= m_buffer->fields.size())
            return false;
        const int key = m_buffer->fields.at(index).key;
        m_buffer->fields.removeAt(index);
        // A negative key is a field the provider has not seen, so dropping its slot is enough.
        if (key >= 0)
            m_buffer->deletedProviderFields.insert(key);
        for (auto it = m_buffer->changedValues.begin(); it != m_buffer->changedValues.end();) {
            it->remove(key);
            // Rows left without values are erased, so the value phase of the commit does not get
            // features with nothing to write.
            if (it->isEmpty())
                it = m_buffer->changedValues.erase(it);
            else
                ++it;
        }
        for (auto& a : m_buffer->added)
            a.values.remove(key);
    }
    emit fieldDeleted(index);
    return true;
}

bool KaVectorLayer::deleteFields(const QList<int>& indexes)
{
    QList<int> sorted = indexes;
    // From the highest index down, because each deletion shifts the fields above it: 1, 3, 3
    // becomes 3, 1. Repeats are removed, or the second 3 would hit the field that moved into its
    // place.
    std::sort(sorted.begin(), sorted.end(), std::greater<int>());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    const int count = featureDefn().count();
    bool ok = true;
    for (int index : sorted) {
        if (index < 0 || index >= count)
            continue; // outside the definition: ignored
        // The call stands first, so the remaining fields are deleted even after one has failed.
        ok = deleteField(index) && ok;
    }
    return ok;
}

// Runs the six phases in order and stops at the first failure. What earlier phases wrote stays
// written and has left their part of the buffer, so another call goes on with what remains. After
// a failure the layer stays in editing mode, and neither afterCommitChanges() nor dataChanged() is
// emitted.
bool KaVectorLayer::commitChanges(bool stopEditing)
{
    m_commitErrors.clear();
    if (!isValid()) {
        m_commitErrors << QStringLiteral("ERROR: the layer is not valid");
        setError(m_commitErrors.last());
        return false;
    }
    if (isModified()) {
        emit beforeCommitChanges();
        const QString layerId = id();
        // Fields before features, so that after the two field phases layer
        // and provider indexes agree for the added features and changed values.
        if (!commitDeletedFields(layerId) || !commitAddedFields(layerId) || !commitDeletedFeatures(layerId)
            || !commitAddedFeatures(layerId) || !commitChangedGeometries(layerId) || !commitChangedValues(layerId))
            return false;
        {
            std::unique_lock<std::shared_mutex> lock(m_bufferLock);
            // An open macro must now go back to the committed state. Its old snapshot still holds
            // edits that have been written, and restoring it would write them a second time.
            if (m_macroSnapshot)
                m_macroSnapshot.reset(new KaVectorLayerEditBuffer(*m_buffer));
        }
        m_provider->updateExtents();
        emit afterCommitChanges();
        emit dataChanged();
    }
    // Also reached when there was nothing to write, so a commit can be used simply to end the
    // session.
    if (stopEditing && m_editing) {
        m_editing = false;
        emit editingStopped();
    }
    return true;
}

bool KaVectorLayer::refuseCommit(const QString& error)
{
    m_commitErrors = QStringList{QStringLiteral("ERROR: %1").arg(error)};
    setError(m_commitErrors.last());
    return false;
}

// Adds the failed phase and the provider's reason to the list, then makes the whole list the last
// error. It returns false so that a phase can return it directly. m_bufferLock must be free, as
// setError() takes it.
bool KaVectorLayer::failCommit(const QString& phase)
{
    const QString reason =
        m_provider->lastError().isEmpty() ? QStringLiteral("the data source refused") : m_provider->lastError();
    m_commitErrors << QStringLiteral("ERROR: %1: %2").arg(phase, reason);
    setError(m_commitErrors.join(QLatin1Char('\n')));
    return false;
}

// Deletes the fields in the provider, then renumbers the keys in the field list, the changed
// values and the added features. All three have to follow, or values would end up in a
// neighbouring field.
bool KaVectorLayer::commitDeletedFields(const QString& layerId)
{
    KaFieldIndexes deletedFields;
    {
        std::unique_lock<std::shared_mutex> lock(m_bufferLock);
        if (!m_buffer->deletedProviderFields.isEmpty()) {
            // Raised before the write, with the lock held until the buffer fits the new state. A
            // reader that noted the old number then knows that its two halves may not match.
            ++m_providerWrites;
            if (!m_provider->deleteFields(m_buffer->deletedProviderFields)) {
                const int count = m_buffer->deletedProviderFields.size();
                lock.unlock();
                return failCommit(QStringLiteral("%1 field(s) not deleted").arg(count));
            }
            // Provider indexes above a deleted field move down.
            QList<int> gone = m_buffer->deletedProviderFields.values();
            std::sort(gone.begin(), gone.end());
            auto remap = [&gone](int key) {
                if (key < 0)
                    return key;
                // Subtracts the number of deleted indexes below the key. With 1 and 3 deleted, 0
                // stays 0, 2 becomes 1 and 4 becomes 2. gone must be sorted for this search, and
                // negative keys are left alone.
                return key - int(std::lower_bound(gone.begin(), gone.end(), key) - gone.begin());
            };
            for (auto& slot : m_buffer->fields)
                slot.key = remap(slot.key);
            for (auto& values : m_buffer->changedValues) {
                QHash<int, QVariant> moved;
                for (auto v = values.constBegin(); v != values.constEnd(); ++v)
                    moved.insert(remap(v.key()), v.value());
                values = moved;
            }
            for (auto& a : m_buffer->added) {
                QHash<int, QVariant> moved;
                for (auto v = a.values.constBegin(); v != a.values.constEnd(); ++v)
                    moved.insert(remap(v.key()), v.value());
                a.values = moved;
            }
            deletedFields = gone;
            m_buffer->deletedProviderFields.clear();
        }
    }
    if (!deletedFields.isEmpty())
        emit committedFieldDeleted(layerId, deletedFields);
    return true;
}

// Needs the deleted fields to be out of the provider already, because the new keys are counted
// from its present number of fields.
bool KaVectorLayer::commitAddedFields(const QString& layerId)
{
    KaFieldDefnList addedFields;
    {
        std::unique_lock<std::shared_mutex> lock(m_bufferLock);
        KaFeatureDefn newFields;
        QList<int> addedKeys;
        for (const auto& slot : m_buffer->fields) {
            if (slot.key < 0) {
                newFields.addFieldDefn(slot.defn);
                addedKeys << slot.key;
            }
        }
        if (!addedKeys.isEmpty()) {
            ++m_providerWrites;
            const int before = m_provider->featureDefn().count();
            if (!m_provider->addFeatureDefn(newFields)) {
                lock.unlock();
                return failCommit(QStringLiteral("%1 field(s) not added").arg(addedKeys.size()));
            }
            // The provider may store a field under another name (shortened, made unique).
            const KaFeatureDefn stored = m_provider->featureDefn();
            QHash<int, int> keyMap;
            // New fields go after the existing ones in the order they were handed over: with 3
            // fields before, the keys -1 and -2 become 3 and 4.
            for (int i = 0; i < addedKeys.size(); ++i)
                keyMap.insert(addedKeys.at(i), before + i);
            for (auto& slot : m_buffer->fields) {
                if (keyMap.contains(slot.key)) {
                    slot.key = keyMap.value(slot.key);
                    // The bound guards against a provider that lists fewer fields than expected;
                    // the layer's own definition is then kept.
                    if (slot.key < stored.count())
                        slot.defn = stored.at(slot.key);
                    addedFields << slot.defn;
                }
            }
            auto remapValues = [&keyMap](QHash<int, QVariant>& values) {
                QHash<int, QVariant> moved;
                for (auto v = values.constBegin(); v != values.constEnd(); ++v)
                    moved.insert(keyMap.value(v.key(), v.key()), v.value());
                values = moved;
            };
            for (auto& values : m_buffer->changedValues)
                remapValues(values);
            for (auto& a : m_buffer->added)
                remapValues(a.values);
        }
    }
    if (!addedFields.isEmpty())
        emit committedFieldAdded(layerId, addedFields);
    return true;
}

// The ids leave the buffer only once the provider has accepted them all, so after a refusal the
// deletions are still pending and can be tried again.
bool KaVectorLayer::commitDeletedFeatures(const QString& layerId)
{
    KaFeatureIDs removed;
    {
        std::unique_lock<std::shared_mutex> lock(m_bufferLock);
        if (!m_buffer->deleted.isEmpty()) {
            ++m_providerWrites;
            if (!m_provider->deleteFeatures(m_buffer->deleted)) {
                const int count = m_buffer->deleted.size();
                lock.unlock();
                return failCommit(QStringLiteral("%1 feature(s) not deleted").arg(count));
            }
            removed = m_buffer->deleted;
            m_buffer->deleted.clear();
        }
    }
    if (!removed.isEmpty())
        emit committedFeaturesRemoved(layerId, removed);
    return true;
}

// In one batch; the provider writes the new ids back. Features it wrote stay
// written (and leave the buffer) even when others failed.
bool KaVectorLayer::commitAddedFeatures(const QString& layerId)
{
    KaFeatureList written;
    bool addFailed = false;
    int notAdded = 0;
    QHash<qint64, qint64> newIds;
    {
        std::unique_lock<std::shared_mutex> lock(m_bufferLock);
        if (!m_buffer->added.isEmpty()) {
            ++m_providerWrites;
            const KaFeatureDefn defn = m_buffer->layerDefn(name());
            KaFeatureList batch;
            // Built in insertion order with the current field definition, which matches the
            // provider's now that both field phases are done.
            for (qint64 tempId : m_buffer->addedOrder)
                batch << m_buffer->addedToFeature(tempId, m_buffer->added.value(tempId), defn);
            const bool ok = m_provider->addFeatures(batch);
            for (int i = 0; i < batch.size(); ++i) {
                // The batch and addedOrder run in step, so addedOrder must not change before this
                // loop ends. An id that is still the temporary one, or the null id, marks a
                // feature that was not written.
                const qint64 tempId = m_buffer->addedOrder.at(i);
                if (batch.at(i).FID() == tempId || batch.at(i).FID() == KA_NULL_FID)
                    continue;
                newIds.insert(tempId, batch.at(i).FID());
                written << batch.at(i);
            }
            for (auto it = newIds.constBegin(); it != newIds.constEnd(); ++it) {
                m_buffer->added.remove(it.key());
                m_buffer->addedOrder.removeAll(it.key());
                // A selected feature stays selected under its new id; the exchange happens under
                // the same lock as its removal from the buffer.
                if (m_selection.remove(it.key()))
                    m_selection.insert(it.value());
            }
            // Features left over count as a failure even when the provider reported success, so
            // none is lost without notice.
            addFailed = !ok || !m_buffer->added.isEmpty();
            notAdded = m_buffer->added.size();
        }
    }
    // Sent before the failure is reported, so listeners learn of the features that were written
    // even if the rest were not.
    if (!written.isEmpty())
        emit committedFeaturesAdded(layerId, written);
    if (!newIds.isEmpty())
        emit selectionChanged();
    if (addFailed)
        return failCommit(QStringLiteral("%1 feature(s) not added").arg(notAdded));
    return true;
}

bool KaVectorLayer::commitChangedGeometries(const QString& layerId)
{
    KaFeatureIDs geometryIds;
    {
        std::unique_lock<std::shared_mutex> lock(m_bufferLock);
        if (!m_buffer->changedGeometries.isEmpty()) {
            ++m_providerWrites;
            QMap<qint64, KaGeometry*> geometries;
            // The provider gets borrowed pointers while the buffer keeps ownership. Copies of the
            // buffer share these geometries, so an edit replaces an entry and does not change the
            // geometry in place.
            for (auto it = m_buffer->changedGeometries.constBegin(); it != m_buffer->changedGeometries.constEnd(); ++it)
                geometries.insert(it.key(), const_cast<KaGeometry*>(it.value().get()));
            if (!m_provider->changeGeometryValues(geometries)) {
                lock.unlock();
                return failCommit(QStringLiteral("%1 geometry change(s) not written").arg(geometries.size()));
            }
            // Only ids are taken along for the signal, since clearing the buffer may free the
            // geometries.
            for (auto it = geometries.constBegin(); it != geometries.constEnd(); ++it)
                geometryIds.insert(it.key());
            m_buffer->changedGeometries.clear();
        }
    }
    if (!geometryIds.isEmpty())
        emit committedGeometriesChanges(layerId, geometryIds);
    return true;
}

// Comes after the field phases because the row keys are passed on as provider field indexes, which
// they only are once deleted fields are renumbered and added ones have their final keys.
bool KaVectorLayer::commitChangedValues(const QString& layerId)
{
    KaFeatureChangedFieldsMap values;
    {
        std::unique_lock<std::shared_mutex> lock(m_bufferLock);
        if (!m_buffer->changedValues.isEmpty()) {
            ++m_providerWrites;
            for (auto it = m_buffer->changedValues.constBegin(); it != m_buffer->changedValues.constEnd(); ++it) {
                QMap<int, QVariant> row;
                for (auto v = it->constBegin(); v != it->constEnd(); ++v)
                    row.insert(v.key(), v.value());
                values.insert(it.key(), row);
            }
            if (!m_provider->changeFieldValues(values)) {
                lock.unlock();
                return failCommit(QStringLiteral("%1 feature(s) with changed values not written").arg(values.size()));
            }
            m_buffer->changedValues.clear();
        }
    }
    if (!values.isEmpty())
        emit committedFieldsValuesChanges(layerId, values);
    return true;
}

// Puts the provider's fields back and drops all pending edits and any open macro. Phases already
// written by a failed commit stay in the data source. Selected provider features stay selected;
// only those that existed in the buffer alone are taken out.
bool KaVectorLayer::rollback(bool stopEditing)
{
    QSet<qint64> tempIds;
    {
        // The temporary ids must be collected before the reset, which discards the list that holds
        // them.
        std::shared_lock<std::shared_mutex> lock(m_bufferLock);
        for (qint64 id : m_buffer->addedOrder)
            tempIds.insert(id);
    }
    resetBufferFromProvider();
    m_macroSnapshot.reset();
    m_macroDepth = 0;
    m_commitErrors.clear();
    removeFromSelection(tempIds);
    emit afterRollBack();
    if (stopEditing && m_editing) {
        m_editing = false;
        emit editingStopped();
    }
    return true;
}

QSet<qint64> KaVectorLayer::selectedFeatureIDs() const
{
    std::shared_lock<std::shared_mutex> lock(m_bufferLock);
    return m_selection;
}

int KaVectorLayer::selectedFeatureCount() const
{
    std::shared_lock<std::shared_mutex> lock(m_bufferLock);
    return m_selection.size();
}

// Works out the new selection on a copy and compares it with the old one, so selectionChanged()
// goes out only for a real difference: adding ids already selected is silent. The ids are not
// checked against the layer's features.
void KaVectorLayer::selectByIDs(const QSet<qint64>& ids, KaMapping::SelectBehavior behavior)
{
    bool changed = false;
    {
        std::unique_lock<std::shared_mutex> lock(m_bufferLock);
        QSet<qint64> next = m_selection;
        switch (behavior) {
        case KaMapping::SetSelection:
            next = ids;
            break;
        case KaMapping::AddToSelection:
            next.unite(ids);
            break;
        case KaMapping::RemoveFromSelection:
            next.subtract(ids);
            break;
        case KaMapping::IntersectSelection:
            next.intersect(ids);
            break;
        }
        changed = next != m_selection;
        m_selection = next;
    }
    if (changed)
        emit selectionChanged();
}

void KaVectorLayer::selectAll()
{
    QSet<qint64> ids;
    // Reads through the edit buffer, so added features are selected under their temporary ids and
    // deleted ones are left out.
    KaFeatureIterator it = features();
    KaFeature f;
    while (it.next(f))
        ids.insert(f.FID());
    selectByIDs(ids, KaMapping::SetSelection);
}

void KaVectorLayer::deselectAll()
{
    selectByIDs(QSet<qint64>(), KaMapping::SetSelection);
}

// Takes ownership of the renderer and deletes the former one, so callers must not keep using a
// pointer they got earlier. Passing the present renderer has to return early, or it would be
// deleted and then kept.
void KaVectorLayer::setRenderer(KaFeatureRenderer* renderer)
{
    if (renderer == m_renderer)
        return;
    delete m_renderer;
    m_renderer = renderer;
    emit rendererChanged();
}

// Owns the labeling in the same way as the renderer: the old one is deleted before the signal, so
// slots already see the new one.
void KaVectorLayer::setLabeling(KaAbsVectorLayerLabeling* labeling)
{
    if (labeling == m_labeling)
        return;
    delete m_labeling;
    m_labeling = labeling;
    emit labelingChanged();
}

void KaVectorLayer::setLabelsEnabled(bool enabled)
{
    if (enabled == m_labelsEnabled)
        return;
    m_labelsEnabled = enabled;
    // Uses the same signal as setLabeling(), so one connection covers both a new labeling and
    // labels being switched on or off.
    emit labelingChanged();
}
