#pragma once

#include "KaFeature.h"
#include "KaFeatureDefn.h"
#include "KaFeatureSink.h"
#include "KaFeatureSource.h"
#include "KaLayer.h"
#include "KaMapping.h"

#include <QStringList>

#include <memory>

class KaAbsVectorLayerLabeling;
class KaFeatureRenderer;
class KaGeometry;
class KaKeptShapesSlot;
class KaPoint;
class KaVectorDataProvider;
struct KaVectorLayerEditBuffer;

// A layer of features from a data provider (owned, created by key through
// KaProviderRegister) plus an edit buffer. Edits go to the buffer and reach
// the provider in one commit. Reading (features, feature, geometry,
// featureDefn, featureCount, extent, selectedFeatureIDs) is safe from any
// thread; everything else belongs to the GUI thread.
class KACORE_EXPORT KaVectorLayer : public KaLayer, public KaFeatureSink, public KaFeatureSource
{
    Q_OBJECT
public:
    struct KACORE_EXPORT LayerOptions
    {
        explicit LayerOptions(bool loadDefaultStyle = true)
            : loadDefaultStyle(loadDefaultStyle)
        {
        }
        bool loadDefaultStyle;
    };
    // Accepted and ignored.
    struct DeleteContext
    {
    };

    explicit KaVectorLayer(const QString& path = QString(), const QString& baseName = QString(),
                           const QString& providerKey = QStringLiteral("memory"),
                           const LayerOptions& options = LayerOptions());
    ~KaVectorLayer() override;

    bool isValid() const override;
    KaRectangle extent() const override;
    void updateExtents(bool force = false);

    // Borrowed; null for an invalid layer.
    KaVectorDataProvider* dataProvider() const { return m_provider.get(); }
    // For layers whose provider changed its fields outside the edit buffer (a store that brings
    // deleted fields back, names read in another encoding): the buffer takes the provider's field
    // list again. Only while the buffer holds no edits, which would still carry the old field
    // indexes; false otherwise.
    bool reloadFieldsFromProvider();
    QString providerDriverName() const { return m_providerKey; }
    void applyProviderSRSToLayer();
    KaSpatialReference* sourceSRS() const;

    KaWkbTypes::Type wkbType() const override;
    KaWkbTypes::GeometryType geometryType() const;
    virtual bool isSpatial() const;

    // Provider fields plus fields added in the buffer minus deleted ones.
    KaFeatureDefn featureDefn() const override;
    int fieldIndex(const QString& name) const;

    // Buffer-aware; any thread. Applies the request's expression in memory
    // on what the provider delivers, then its order and limit.
    KaFeatureIterator features(const KaFeatureRequest& request = KaFeatureRequest()) override;
    // An invalid feature when absent.
    KaFeature feature(qint64 fid) const;
    // New geometry, caller deletes; null when absent or without geometry.
    KaGeometry* geometry(qint64 fid) const;
    qint64 featureCount() const override;
    virtual KaFeature* makeFeature(const qint64& fid) const;

    // Editing state.
    void setReadOnly(bool readOnly);
    bool isReadOnly() const { return m_readOnly; }
    virtual bool isSupportsEditing() const;
    bool isEditable() const { return m_editing; }
    bool isModified() const;
    bool startEditing();
    // Writes the buffer to the provider in six phases: deleted fields, added
    // fields, deleted features, added features, changed geometries, changed
    // values. A failed call stops at the failing phase and stays in editing:
    // the phases before it are written and gone from the buffer (their
    // committed... signals sent), the failing phase and those after it stay
    // in the buffer, except added features the provider wrote before it
    // failed; commitErrors() names the phase and the provider's reason.
    virtual bool commitChanges(bool stopEditing = true);
    bool rollback(bool stopEditing = true);
    QStringList commitErrors() const { return m_commitErrors; }
    QString lastError() const override;

    void beginEditMacro(const QString& text);
    void endEditMacro();
    void destroyEditMacro();

    // Feature edits; the new features get temporary ids -1, -2, ... written
    // back into the arguments.
    bool addFeature(KaFeature& feature, Flags flags = NoFlags) override;
    bool addFeatures(QList<KaFeature>& features, Flags flags = NoFlags) override;
    virtual bool deleteFeature(qint64 fid, DeleteContext* context = nullptr);
    virtual bool deleteFeatures(const QSet<qint64>& fids, DeleteContext* context = nullptr);
    bool deleteSelectedFeatures(int* deletedCount = nullptr, DeleteContext* context = nullptr);

    // Copies the geometry; the caller keeps its own.
    bool changeGeometry(qint64 fid, KaGeometry* geometry, bool skipDefaultValues = false);
    bool moveVertex(const KaPoint& point, qint64 fid, int vertex);
    bool moveVertex(double x, double y, qint64 fid, int vertex);
    KaMapping::VectorEditResult removeVertex(qint64 fid, int vertex);
    bool insertVertex(const KaPoint& point, qint64 fid, int beforeVertex);

    // Field indexes are indexes in featureDefn().
    bool changeFieldValue(qint64 fid, int field, const QVariant& newValue, const QVariant& oldValue = QVariant(),
                          bool skipDefaultValues = false);
    // One field of many features: the ids are checked with one request to the data
    // source; all or nothing (false and no change when one id does not exist).
    bool changeFieldValues(int field, const QMap<qint64, QVariant>& values);
    bool addField(const KaFieldDefn& field);
    bool deleteField(const int& index);
    bool deleteFields(const QList<int>& indexes);

    // Selection.
    QSet<qint64> selectedFeatureIDs() const;
    int selectedFeatureCount() const;
    void selectByIDs(const QSet<qint64>& ids, KaMapping::SelectBehavior behavior = KaMapping::SetSelection);
    void selectAll();
    void deselectAll();

    // Styling; the layer owns both.
    KaFeatureRenderer* renderer() const { return m_renderer; }
    virtual void setRenderer(KaFeatureRenderer* renderer);
    KaAbsVectorLayerLabeling* labeling() const { return m_labeling; }
    void setLabeling(KaAbsVectorLayerLabeling* labeling);
    bool labelsIsEnabled() const { return m_labelsEnabled; }
    virtual void setLabelsEnabled(bool enabled);

    KaLayerRenderer* createRenderer(KaRenderContext& context) override;
    // Where the map keeps this layer's lines and polygons between draws;
    // made on first use (GUI thread), shared with the renderers drawing.
    std::shared_ptr<KaKeptShapesSlot> keptShapes();

signals:
    void featureAdded(qint64 fid);
    void featureDeleted(qint64 fid);
    void geometryChanged(qint64 fid, const KaGeometry* geometry);
    void attributeValueChanged(qint64 fid, int index, const QVariant& value);
    void fieldAdded(int index);
    void fieldDeleted(int index);
    void selectionChanged();
    // The labeling or its switch changed: cached drawings of the layer's labels are stale.
    void labelingChanged();

    void beforeCommitChanges();
    void committedFieldDeleted(const QString& layerId, const KaFieldIndexes& indexes);
    void committedFieldAdded(const QString& layerId, const KaFieldDefnList& fields);
    void committedFeaturesRemoved(const QString& layerId, const KaFeatureIDs& ids);
    void committedFeaturesAdded(const QString& layerId, const KaFeatureList& features);
    void committedGeometriesChanges(const QString& layerId, const KaFeatureIDs& ids);
    void committedFieldsValuesChanges(const QString& layerId, const KaFeatureChangedFieldsMap& values);
    void afterCommitChanges();
    void afterRollBack();
    void editingStarted();
    void editingStopped();

protected:
    // A commit refused before its first phase, writing nothing: commitErrors()
    // and lastError() give error. Always false.
    bool refuseCommit(const QString& error);

private:
    bool checkEditing(const QString& operation);
    void setError(const QString& error);
    // The phases of commitChanges, in its order; each returns false through
    // failCommit with its own message.
    bool commitDeletedFields(const QString& layerId);
    bool commitAddedFields(const QString& layerId);
    bool commitDeletedFeatures(const QString& layerId);
    bool commitAddedFeatures(const QString& layerId);
    bool commitChangedGeometries(const QString& layerId);
    bool commitChangedValues(const QString& layerId);
    bool failCommit(const QString& phase);
    KaGeometry* currentGeometry(qint64 fid) const;
    // True when the data source holds a feature with this id (deleted in the buffer or not).
    bool isProviderFeature(qint64 fid) const;
    void removeFromSelection(const QSet<qint64>& ids);
    void resetBufferFromProvider();

    QString m_providerKey;
    std::unique_ptr<KaVectorDataProvider> m_provider;
    // Guards the buffer, the selection and the last error; held only while
    // copying or changing them, never while emitting.
    mutable std::shared_mutex m_bufferLock;
    std::unique_ptr<KaVectorLayerEditBuffer> m_buffer;
    // Moved by every commit phase that writes the provider, under the lock
    // held unique. A reader asks the provider without the lock (a commit
    // holding the store may be waiting for it) and reads again when this
    // moved meanwhile: its copy of the buffer and the provider's answer
    // would disagree (a committed feature counted twice).
    quint64 m_providerWrites = 0;
    QSet<qint64> m_selection;
    QString m_lastError;

    bool m_readOnly = false;
    bool m_editing = false;
    QStringList m_commitErrors;
    qint64 m_nextTempId = -1;
    int m_macroDepth = 0;
    std::unique_ptr<KaVectorLayerEditBuffer> m_macroSnapshot;

    KaFeatureRenderer* m_renderer = nullptr;
    KaAbsVectorLayerLabeling* m_labeling = nullptr;
    bool m_labelsEnabled = false;
    std::shared_ptr<KaKeptShapesSlot> m_keptShapes;
};
