#pragma once
#include "KaCoreModuleGlobal.h"
#include "KaKMLReader.h"
#include "KaMultiGeometryDataProvider.h"
#include "KaUnitTypes.h"
#include <QHash>
#include <QList>
#include <QMap>
#include <memory>
#include <shared_mutex>

class KaFolder;
class KaRenderContext;
class KaSpatialReference;

// A KML 2.2 file read once into memory as a tree of folders and placemark
// features, with an id index and an R-tree over the features' boxes. Nothing
// is written back. Owns the tree, the R-tree, the style sheet and every node
// taken out of the tree (freed with the provider, so a caller or an iterator
// never holds a freed node). Render threads read through feature sources
// while the GUI thread edits the tree: one read-write lock guards the tree,
// the index and the R-tree.
class KACOREMODULE_EXPORT KaKMLDataProvider : public KaMultiGeometryDataProvider
{
    Q_OBJECT
public:
    explicit KaKMLDataProvider(const QString& uri = QString(), ReadFlags flags = NoReadFlags);
    ~KaKMLDataProvider() override;

    QString name() const override;
    QString description() const override;
    // False when the file could not be read; errorString() says why.
    bool isValid() const override;
    QString errorString() const { return m_errorString; }
    // Byte offset of a parse error, else -1.
    qint64 errorOffset() const { return m_errorOffset; }
    KaSpatialReference* spatialReference() const override;
    KaRectangle extent() const override;
    int capabilities() const override;
    KaVectorDataProvider* clone() const override;
    KaIteratorFeatureSource* iteratorFeatureSource() override;
    KaFeatureIterator features(const KaFeatureRequest& request = KaFeatureRequest()) override;
    KaWkbTypes::Type wkbType() const override;
    // Placemarks in the tree (removed ones no longer count).
    qint64 featureCount() const override;
    KaFeatureDefn featureDefn() const override;

    // A mixed-geometry feature whose parent is a folder of this tree; the
    // tree keeps a copy (same object id) and the feature gets the copy's id.
    bool addFeature(KaFeature& feature, Flags flags = NoFlags) override;
    bool addFeatures(QList<KaFeature>& features, Flags flags = NoFlags) override;
    using KaFeatureSink::addFeatures;
    // Removed features leave the index and the R-tree: never delivered again.
    bool deleteFeatures(const QSet<qint64>& ids) override;

    // Null when the read left no tree.
    KaNode* rootNode() override;
    qint64 folderCount() override;
    // Takes the node into its parent folder (which must be in this tree),
    // after its previous or before its next sibling hint.
    bool addNode(KaNode* node) override;
    using KaMultiGeometryDataProvider::removeNode;
    // The node leaves the tree but stays owned by the provider until it is
    // added again or the provider goes.
    bool removeNode(KaNode* node) override;
    bool changeSameFolderNodePos(KaNode* node, KaNode* other) override;

    // Borrowed; null without one. Not to be searched while the tree is edited.
    KaKML::KaKMLSpatialIndex* spatialIndex() const { return m_index.get(); }
    QHash<qint64, KaNode*> idIndexMap() const;
    KaStyleContext::KaStyleSheetContent* styleSheet() const { return m_styleSheet.get(); }
    // The farthest the line style of any placemark the tree has held
    // paints beyond its line, in the context's painter pixels: a view
    // showing part of the layer reads what reaches into it.
    double widestLineReach(const KaRenderContext& context) const;
    QString nameField() const { return const_cast<KaKMLDataProvider*>(this)->Options().nameField; }

    // For the feature sources: the live features a request asks for, as
    // (id, node) pairs in id order. Holds the read lock while listing.
    QList<QPair<qint64, KaMultiGeometryFeature*>> requestedNodes(const KaFeatureRequest& request) const;
    // Copies the node into the output when it is still in the tree; false
    // when it was removed meanwhile.
    bool copyIfLive(qint64 id, const KaMultiGeometryFeature* node, KaFeature& output) const;

private:
    bool isInTree(const KaNode* node) const;
    void indexSubtree(KaNode* node);
    void unindexSubtree(KaNode* node);
    bool addNodeLocked(KaNode* node);
    bool removeNodeLocked(KaNode* node);

    bool m_valid = false;
    QString m_errorString;
    qint64 m_errorOffset = -1;
    qint64 m_folderCount = 0;
    std::unique_ptr<KaNode> m_root;
    std::unique_ptr<KaKML::KaKMLSpatialIndex> m_index;
    std::unique_ptr<KaStyleContext::KaStyleSheetContent> m_styleSheet;
    QHash<qint64, KaNode*> m_idIndex;
    // The widest line style, by width unit, of any placemark ever indexed;
    // never narrowed, a bound is enough. Guarded by the tree lock.
    QMap<KaUnitTypes::RenderUnit, double> m_widestLines;
    // Nodes taken out of the tree, kept so no pointer handed out dangles.
    QList<KaNode*> m_removed;
    KaSpatialReference* m_srs = nullptr;
    mutable std::shared_mutex m_treeMutex;
};
