#pragma once

#include "KaCoreModuleGlobal.h"
#include "KaLabelSettingsContent.h"
#include "KaLayer_Spatialite.h"
#include "KaMultiGeometryDataProvider.h"
#include "KaSymbolReach.h"

#include <QMap>
#include <QMetaType>
#include <QSet>
#include <QVector>

#include <memory>
#include <mutex>
#include <vector>

class KaFolder;
class KaGeometryCalculator;
class KaLabelSettings;
class KaLayerSpatialiteDB;
class KaSymbol;
class KaSymbolContent;
class KaVectorLayer;

// The provider of native "KA_LAYER" layers: the layer file's store behind the
// core library's provider contract, the mixed-layer tree operations and the
// per-feature styles, labels and show flags. Owned by its layer; owns the
// store. Feature sources may read on render threads while the GUI thread
// writes: the store locks itself, and the symbol cache has a lock of its own.
// Without a store (a path that is not a layer file) every operation gives its
// empty answer.
class KACOREMODULE_EXPORT KaLayerDataProvider : public KaMultiGeometryDataProvider
{
    Q_OBJECT
public:
    // startsCreation as for the store: false opens an existing layer only.
    explicit KaLayerDataProvider(const QString& uri = QString(), ReadFlags flags = NoReadFlags,
                                 bool startsCreation = true);
    ~KaLayerDataProvider() override;

    // Core library provider contract
    QString name() const override;
    QString description() const override;
    bool isValid() const override;
    KaSpatialReference* spatialReference() const override;
    KaRectangle extent() const override;
    void updateExtents() override;
    int capabilities() const override;
    QString storageType() const override;
    KaFieldIndexes fieldIndexes() const override;
    KaWkbTypes::Type wkbType() const override;
    qint64 featureCount() const override;
    qint64 featureCount(KaWkbTypes::Type type) const override;
    qint64 featureCount(KaWkbTypes::GeometryType type) const override;
    KaFeatureDefn featureDefn() const override;
    KaFeatureDefn attributeDefn() const override;
    KaIteratorFeatureSource* iteratorFeatureSource() override;
    // One new source per request, freed with the returned iterator.
    KaFeatureIterator features(const KaFeatureRequest& request = KaFeatureRequest()) override;
    KaVectorDataProvider* clone() const override;
    void setFeatureDefn(const KaFeatureDefn& defn) override;
    bool addFieldDefns(const QList<KaFieldDefn>& fields) override;

    // Editing. A committed feature carries its new id and its system fields;
    // a new feature of a mixed layer is written with its default style and
    // label or not at all.
    bool addFeature(KaFeature& feature, Flags flags = NoFlags) override;
    bool addFeatures(QList<KaFeature>& features, Flags flags = NoFlags) override;
    bool addFeatures(KaFeatureIterator& iterator, Flags flags = NoFlags) override;
    bool changeFieldValues(const KaFeatureChangedFieldsMap& values) override;
    bool changeGeometryValues(const QMap<qint64, KaGeometry*>& geometries) override;
    bool deleteFeatures(const QSet<qint64>& ids) override;
    // Live features only (not deleted, not folders), without reading them.
    QSet<qint64> existingFeatureIds(const QSet<qint64>& ids) override;
    // The file's data as the map's own read connection sees it (see
    // KaLayerSpatialiteDB::drawingDataVersion): writes through the tree,
    // the layer or another program all move it.
    qint64 dataVersion() override;
    bool undoDeleteFeatures(const QSet<qint64>& ids, int index, qint64 parentId);
    bool undoDeleteFeatureRun(const QList<qint64>& ids, int index, qint64 parentId);
    bool restoreFeatureRuns(qint64 parentId, const QVector<QPair<qint64, QList<qint64>>>& runs);
    bool addFeatureDefn(const KaFeatureDefn& newFields) override;
    bool deleteFields(const QSet<int>& indexes) override;
    bool undoDeleteFields(const QMap<QString, int>& nameToMapping);
    // Hides, brings back and adds fields in one transaction (see the store).
    bool changeFields(const QMap<QString, int>& hide, const QMap<QString, int>& show, const KaFeatureDefn& add);
    // An SQL condition over field names; ids of the live features matching it.
    // error as for the store's.
    QList<qint64> expressionFilterFeatures(const QString& where, QString* error = nullptr);
    QMap<QString, int> filedMapping(const QStringList& names);
    bool exist(qint64 id, bool& deleted);

    // Tree. Ids are feature or folder ids, -1 the root; positions are 0-based,
    // -1 after the last child. Nodes handed out are new, owned by the caller
    // and detached from the file.
    KaNode* rootNode() override;
    qint64 folderCount() override;
    KaNode* getNode(qint64 id);
    KaNode* findNode(qint64 id) override;
    KaNode* findNode(qint64 index, qint64 parentId) override;
    QList<KaNode*> findNodes(qint64 index, qint64 count, qint64 parentId) override;
    std::vector<KaNode*> childrenList(qint64 parentId, int count = -1);
    std::vector<KaNode*> childrenList(const KaFolder* folder, int count = -1);
    // Keyed by the folders' order keys.
    QMap<qint64, KaFolder*> childrenFolder(qint64 parentId);
    // The same keyed by the folders' rows among all children.
    QMap<qint64, KaFolder*> childrenFolderRows(qint64 parentId);
    qint64 childCount(qint64 id, bool recursive) const override;
    QVector<qint64> featurePath(qint64 id);
    bool findFidIndex(qint64& index, qint64& parentId, qint64 id) override;
    bool AddFolder(KaNode* node);
    bool addNode(KaNode* node) override;
    bool appendNode(KaNode* node, qint64 parentId) override;
    bool appendNodes(QList<KaNode*> nodes, qint64 parentId) override;
    bool insertNode(KaNode* node, qint64 parentId, qint64 index) override;
    bool insertNodes(QList<KaNode*> nodes, qint64 parentId, qint64 index) override;
    // Writes a copy of the feature; the caller's feature is left as it is.
    bool insertFeature(const KaFeature& feature, qint64 parentId, qint64 index) override;
    // The same, and the feature receives the new id, or the null id when
    // nothing was written, so a caller never keeps an id of another layer.
    bool insertFeature(KaFeature& feature, qint64 parentId, qint64 index);
    bool removeNode(KaNode* node) override;
    bool removeNode(qint64 id) override;
    bool removeNode(qint64 index, qint64 parentId) override;
    bool removesNode(qint64 index, qint64 count, qint64 parentId) override;
    bool deleteFolder(qint64 id);
    bool changeFolderName(qint64 id, const QString& name);
    bool changeSameFolderNodePos(KaNode* node, KaNode* other) override;
    // The ids move, in list order, under parentId in front of beforeId (-1:
    // after the last child).
    bool changeNodeIndex(const QList<qint64>& ids, qint64 parentId, qint64 beforeId);
    bool moveNode(qint64 id, qint64 index, qint64 parentId) override;
    bool moveNodes(QList<qint64> ids, qint64 index, qint64 parentId) override;
    bool moveNodes(qint64 fromParentId, qint64 fromIndex, qint64 count, qint64 toParentId, qint64 toIndex) override;
    // Copies a node (or, for -1, the whole layer as one folder) into the
    // target; the new feature or folder id, or -1. A folder is never copied
    // into itself or below itself.
    qint64 copy(qint64 id, KaLayerDataProvider* target, qint64 parentId, int index);
    // Owned by the provider.
    KaLayerSpatialiteDB* GetSpatialiteDb() const { return m_store; }
    // Why the layer refused a write, in words for the user: for a layer file
    // of ours its file's reason (gone, read-only, disk full), else the
    // layer's own last error.
    static QString refusalReason(KaVectorLayer* layer);
    // Asked by a step before it edits the layer: false (refusalReason tells
    // why) when the step was made before another program replaced the
    // layer's file.
    bool stepMayChange();

    // Styles and labels. Symbol contents handed out stay owned by the
    // provider and stay readable until it is destroyed, also after a restyle
    // has replaced them.
    qint64 addSymbolStyle(const KaSymbolContent* content, const QSet<qint64>& ids);
    qint64 addLabelStyle(const KaLabelSettingsContent& content, const QSet<qint64>& ids);
    KaSymbolContent* symbolStyle(qint64 styleId);
    KaSymbolContent* defaultSymbolStyle();
    // False when the layer file refused it (the user is told).
    bool updateSymbolStyle(KaSymbolContent* content);
    bool updateLabelStyle(const KaLabelSettingsContent& content);
    KaLabelSettingsContent labelStyle();
    KaLabelSettingsContent labelStyle(qint64 labelId);
    QString labelStyleJson();
    // Mixed layers: points the features back at the style or label ids they
    // had, as stored (a null key: none), so an undone restyle leaves exactly
    // the old keys.
    bool setSymbolKey(const QVariant& styleId, const QSet<qint64>& ids);
    bool setLabelKey(const QVariant& labelId, const QSet<qint64>& ids);
    // Single-geometry layers: the stored symbol text as it stands (empty
    // without one), and writing back such a text unchanged.
    QString symbolStyleText();
    bool restoreSymbolStyleText(const QString& text);
    bool restoreLabelStyleText(const QString& text);
    QMap<qint64, KaLabelSettingsContent> allLabelStyle();
    // Mixed layers: the farthest any stored symbol paints beyond its
    // feature, on whatever kind of geometry it is drawn, so that a view
    // showing part of the layer reads what reaches into it. Kept while the
    // file's drawing data version stands still (every restyle, here or by
    // another program, is a commit that moves it). Safe from render
    // threads.
    KaSymbolReach::Bound largestSymbolReach();
    QMap<KaSymbolContent*, QList<qint64>> allSymbolFeatures(KaWkbTypes::GeometryType kind);
    QList<qint64> symbolFeatures(qint64 styleId);
    QList<qint64> labelFeatures(qint64 labelId, KaWkbTypes::GeometryType kind);
    // Takes the object for point, line and polygon kinds; ignores the rest.
    void setDefaultSymbol(KaWkbTypes::GeometryType kind, KaSymbol* symbol);
    void setDefaultLabel(KaWkbTypes::GeometryType kind, KaLabelSettings* settings);

    // Show flags (0x40000000 visible, 2 label shown, 1 default). A folder's
    // flags are set and cleared on its whole subtree; -1 is the whole layer.
    bool setFeatureShowFlags(qint64 id, int flags);
    bool clearFeatureShowFlags(qint64 id, int flags);
    bool toggleFeatureShowFlags(qint64 id, int flags);
    bool updateFeatureShowFlags(qint64 id, int flags);
    int featureShowFlags(qint64 id);
    bool featureShowFlags(qint64 id, int flags);
    Qt::CheckState visibleCheckState(qint64 id);

    // Layer properties
    QString layerName() override;
    void setLayerName(const QString& name) override;
    QString featureNameField() override;
    bool setFeatureNameField(const QString& name) override;
    QString labelNameField() override;
    bool setLabelNameField(const QString& name) override;
    int maxLevel() const override;
    void setMaxLevel(int level) override;
    int minLevel() const override;
    void setMinLevel(int level) override;
    bool isAlwaysVisible() const override;
    void setIsAlwaysVisible(bool visible) override;
    bool isLabelVisible() const override;
    void setIsLabelVisible(bool visible) override;
    QDateTime createTime() const override;
    QString GetProviderVersion();
    bool InitKaLayerDbOnCreate(const KaLayer_Spatialite::ST_KA_LAYER_PROPERTIES& properties);
    void reloadDB();

    bool isMixedLayer() const { return KaWkbTypes::isMixed(wkbType()); }

    // Whoever listens to fileReplaced has shown the file as it now stands
    // (told: and told the user): writes go in again.
    void replacementShown(bool told);

signals:
    // Another program replaced the layer file, which the store now reads as
    // it stands; emitted once control is back in the provider's thread.
    // While someone listens, the store refuses writes from the finding
    // until replacementShown(): no row read from the old file is written by.
    void fileReplaced();

protected:
    void connectNotify(const QMetaMethod& signal) override;
    void disconnectNotify(const QMetaMethod& signal) override;

private:
    // The slot (0 point, 1 line, 2 polygon) of a mixed layer's three styles
    // for a geometry kind; -1 for any other kind.
    static int styleSlotOf(KaWkbTypes::GeometryType kind);
    void fillSystemFields(KaFeature& feature);
    bool defaultStyleTexts(const KaFeature& feature, QString& symbolText, QString& labelText);
    bool writeNewFeature(KaFeature& feature, qint64 parentId);
    bool nodeIsFolderOrBelow(qint64 folderId, qint64 id);
    qint64 copySubtree(qint64 id, KaLayerDataProvider* target, qint64 parentId, int index);
    std::shared_ptr<KaSymbolContent> cachedSymbol(qint64 styleId);
    KaSymbolContent* keepSymbol(qint64 styleId, std::shared_ptr<KaSymbolContent> content);
    // Writes the label text of a single-geometry layer; a refusal is told.
    bool writeLayerLabel(const QString& text);
    void clearSymbolCache();

    KaLayerSpatialiteDB* m_store = nullptr;
    // The store's watcher while fileReplaced has a listener (-1: none).
    int m_replacementWatcher = -1;

    // Parsed symbol styles by style id, read by render threads. A restyle
    // retires the contents instead of deleting them, because a render
    // thread may still be drawing with a pointer it was handed.
    mutable std::mutex m_symbolMutex;
    QMap<qint64, std::shared_ptr<KaSymbolContent>> m_symbolCache;
    // The store's replacements found when the cache was filled: the key
    // of the whole cache beside the style ids.
    quint64 m_symbolCacheReplacements = 0;
    QList<std::shared_ptr<KaSymbolContent>> m_retiredSymbols;

    // The reach largestSymbolReach() answers and the drawing data version
    // of the styles it was read from (-1: none kept); guarded by
    // m_reachMutex.
    std::mutex m_reachMutex;
    qint64 m_reachVersion = -1;
    KaSymbolReach::Bound m_reach;

    // Defaults of new mixed-layer features, by kind (point, line, polygon).
    std::mutex m_defaultsMutex;
    std::unique_ptr<KaSymbol> m_defaultSymbols[3];
    std::unique_ptr<KaLabelSettings> m_defaultLabels[3];

    // Used on the GUI thread only (commits), but one thread at a time.
    std::mutex m_calculatorMutex;
    std::unique_ptr<KaGeometryCalculator> m_calculator;
};

Q_DECLARE_METATYPE(KaLayerDataProvider*)
