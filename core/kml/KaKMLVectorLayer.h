#pragma once
#include "KaCoreModuleGlobal.h"
#include "KaMultiGeometryVectorLayer.h"

class KaFeatureDefn;
class KaMultiGeometryFeature;

// The map layer over a KML provider ("KML"): the provider's tree of folders
// and placemarks, drawn by a KaKMLFeatureRenderer it gets at construction.
// Keeps copies of the mixed-geometry features added through it until the
// next commit or rollback, so tree views see them before the provider does.
// A GUI-thread object like every layer.
class KACOREMODULE_EXPORT KaKMLVectorLayer : public KaMultiGeometryVectorLayer
{
    Q_OBJECT
public:
    // Told the provider's definition and name field whenever the root node
    // is asked for. Not owned.
    class KACOREMODULE_EXPORT RootNodeListener
    {
    public:
        virtual ~RootNodeListener() = default;
        virtual void onRootNode(const KaFeatureDefn& definition, const QString& nameField) = 0;
    };

    explicit KaKMLVectorLayer(const QString& path = QString(), const QString& baseName = QString(),
                              const QString& providerKey = QStringLiteral("KML"),
                              const KaVectorLayer::LayerOptions& options = KaVectorLayer::LayerOptions(true));
    ~KaKMLVectorLayer() override;

    void setRootNodeListener(RootNodeListener* listener) { m_listener = listener; }

    bool isSpatial() const override { return true; }
    KaLayerRenderer* createRenderer(KaRenderContext& context) override;
    bool deleteFeature(qint64 fid, KaVectorLayer::DeleteContext* context = nullptr) override;
    bool deleteFeatures(const QSet<qint64>& fids, KaVectorLayer::DeleteContext* context = nullptr) override;
    KaNode* rootNode() override;
    // Nodes of the provider's tree and pending copies, borrowed: valid until
    // the tree or the pending features change.
    std::vector<KaNode*> childrenList(const KaFolder* folder, int count) override;
    KaNode* getNode(qint64 id) override;
    // Only mixed-geometry features that already name their folder.
    bool addFeature(KaFeature& feature, Flags flags = NoFlags) override;
    bool addFeatures(QList<KaFeature>& features, Flags flags = NoFlags) override;

private:
    static bool isPlaceable(const KaFeature& feature);
    void keepPending(const KaMultiGeometryFeature& feature);
    void dropPending(qint64 id);
    void clearPending();

    RootNodeListener* m_listener = nullptr;
};
