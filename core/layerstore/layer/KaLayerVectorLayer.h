#pragma once

#include "KaCoreModuleGlobal.h"
#include "KaLayer_Spatialite.h"
#include "KaMultiGeometryVectorLayer.h"

#include <QList>
#include <QPair>
#include <QSet>

class KaLabelSettings;
class KaLabelSettingsContent;
class KaMultiGeometryFeature;
class KaSymbol;

// The map layer of a native "KA_LAYER" layer file: draws with the styles the
// file stores (one symbol or unique values for single-geometry layers, a
// symbol per feature for mixed layers), labels with the stored labels, and
// takes its scale range from the stored levels. Owned by the layer tree's
// layer item; a GUI-thread object.
class KACOREMODULE_EXPORT KaLayerVectorLayer : public KaMultiGeometryVectorLayer
{
    Q_OBJECT

public:
    explicit KaLayerVectorLayer(const QString& path = QString(), const QString& baseName = QString(),
                                const QString& providerKey = QStringLiteral("KA_LAYER"),
                                const KaVectorLayer::LayerOptions& options = KaVectorLayer::LayerOptions());
    ~KaLayerVectorLayer() override;

    // Creates the file when it does not exist yet, then opens it; null for
    // an empty path or a file that could not be created. Caller owns.
    static KaLayerVectorLayer* CreateKaLayerVectorLayer(const KaLayer_Spatialite::ST_KA_LAYER_CREATE_OPTIONS& options);

    bool isSpatial() const override { return true; }
    bool isSupportsEditing() const override { return true; }
    KaLayerRenderer* createRenderer(KaRenderContext& context) override;
    // Also stored as the layer's label visibility.
    void setLabelsEnabled(bool enabled) override;
    bool deleteFeature(qint64 fid, KaVectorLayer::DeleteContext* context = nullptr) override;
    bool deleteFeatures(const QSet<qint64>& fids, KaVectorLayer::DeleteContext* context = nullptr) override;
    // A mixed-geometry feature with the layer's definition; caller owns.
    KaFeature* makeFeature(const qint64& fid) const override;
    std::vector<KaNode*> childrenList(const KaFolder* folder, int count) override;
    KaNode* getNode(qint64 id) override;
    bool addFeature(KaFeature& feature, Flags flags = NoFlags) override;
    bool addFeatures(QList<KaFeature>& features, Flags flags = NoFlags) override;
    // Refused once edits of a replaced file were dropped (see below); else
    // the buffer is written as any layer writes it.
    bool commitChanges(bool stopEditing = true) override;
    // Another program replaced the layer's file, which is now shown as it
    // stands: the layer takes the file's fields, and the edits it holds
    // unwritten, which name rows and fields of the old file (the new one may
    // give them to other features), are dropped; the next commit (their
    // maker's) is refused whole then, writing nothing, and the store's
    // failureReason() says why.
    void dropEditsOfReplacedFile();
    // Follows its provider when another program replaced the file: whoever
    // shows its rows reads them anew (fileReplaced), then the layer drops
    // its edits and its selection, which name rows of the old file, and
    // tells its watchers that its data changed.
    void followReplacedFile();

    void initSymbolRenderer();
    void initLabelSettings();
    // Adds a rule for every stored label that has none yet (mixed layers).
    void refreshLabelSettings();
    // What became of a label change.
    enum class LabelChange
    {
        // The file holds it; the map draws it where it applies.
        Stored,
        // The file holds it, but the layer's labeling has no rules to draw
        // it by until the labels are read again.
        Unruled,
        // No content or no layer file of ours: nothing was written.
        NotStored,
        // The file refused it (the user is told); the map keeps what the
        // file holds.
        Refused,
    };
    // Stores the label for the features fids of a mixed layer (none: only
    // the row), or as the label of a single-geometry layer.
    LabelChange ChangeLabelSettings(KaLabelSettingsContent* content, QSet<qint64> fids);
    // Stores each label for its features in one write of the file: all of
    // them or none (Refused). The labeling gains rules only for what the file
    // took. A single-geometry layer takes the last label as its own.
    LabelChange ChangeLabelSettings(const QList<QPair<KaLabelSettingsContent*, QSet<qint64>>>& labels);
    void setLabelField(const QString& field);

    void setDefaultSymbol(KaWkbTypes::GeometryType kind, KaSymbol* symbol);
    void setDefaultLabel(KaWkbTypes::GeometryType kind, KaLabelSettings* settings);

    QMap<QString, int> filedMapping(const QStringList& names);
    bool undoDeleteFields(const QMap<QString, int>& fields);
    // Hides the fields of hide, brings back those of show (name → mapping)
    // and adds those of add, all in one write of the file; the layer then
    // takes the file's field list. Refused while the layer holds unstored
    // edits.
    bool changeFields(const QMap<QString, int>& hide, const QMap<QString, int>& show, const KaFeatureDefn& add);
    // Adds the fields of add (none: only values) and writes values (feature
    // id → value) into the field name, all in one write of the file: the
    // file takes everything or nothing. The layer then takes the file's field
    // list. Refused while the layer holds unstored edits.
    bool writeFieldValues(const KaFeatureDefn& add, const QString& name, const QMap<qint64, QVariant>& values);

    bool addFolder(KaNode* node);
    QList<qint64> childrenList(qint64 parentId, int count);
    bool deleteFolder(qint64 id);

signals:
    // Another program replaced the layer's file: whoever shows its rows
    // reads them anew and tells the user what of them the file now lacks.
    // Emitted before the layer drops anything: the rows shown still show
    // the old file.
    void fileReplaced();

private:
    bool insertFeature(KaMultiGeometryFeature& feature);
    // The next commit is refused for edits dropped with a replaced file;
    // cleared by that commit or by a rollback of their maker.
    bool m_owesReplacedRefusal = false;
    // Draws the stored label labelId by content; false when the labeling has no rules.
    bool ruleFor(const KaLabelSettingsContent& content, qint64 labelId);
};
