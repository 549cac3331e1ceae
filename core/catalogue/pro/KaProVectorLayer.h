#pragma once

#include "KaCoreModuleGlobal.h"
#include "KaLayer_Spatialite.h"
#include "KaStyleNotify.h"
#include "KaVectorLayer.h"

class KaLabelSettings;
class KaLabelSettingsContent;
class KaProDbDataProvider;
class KaSymbol;

// The vector layer of a single-geometry ("pro") layer file. Its renderer,
// labels and visible levels come from what the file stores (the default
// style is written when none is); every change of renderer, symbol or labels
// made through it is written back at once. Owned by whoever made it (the
// layer tree's item); GUI thread only. With any provider but a pro one every
// operation does nothing and answers false.
class KACOREMODULE_EXPORT KaProVectorLayer : public KaVectorLayer, public KaStyleNotify, public KaLabelingNotify
{
    Q_OBJECT

public:
    explicit KaProVectorLayer(const QString& path = QString(), const QString& baseName = QString(),
                              const QString& providerKey = QStringLiteral("KA_PRO_LAYER"),
                              const KaVectorLayer::LayerOptions& options = KaVectorLayer::LayerOptions(true));
    ~KaProVectorLayer() override;

    // Creates the file when it does not exist; null for an empty path or a
    // failed creation. The caller owns the layer.
    static KaProVectorLayer* CreateKaProVectorLayer(const KaLayer_Spatialite::ST_KA_LAYER_CREATE_OPTIONS& options);

    bool isSpatial() const override;
    bool isSupportsEditing() const override;
    void setLabelsEnabled(bool enabled) override;
    // Installs the renderer and stores what it draws.
    void setRenderer(KaFeatureRenderer* renderer) override;
    bool commitChanges(bool stopEditing = true) override;

    void initSymbolRenderer();
    void initLabelSettings();
    void setSymbol(const KaSymbol* symbol);
    void setLabel(const KaLabelSettings* settings);
    void setLabelField(const QString& field);
    bool ChangeLabelSettings(const KaLabelSettingsContent* content, const QSet<qint64>& ids);

    bool updateSymbol(QSharedPointer<KaSymbolContent> content) override;
    bool updateSingleSymbol(const QSet<qint64>& ids, QSharedPointer<KaSymbolContent> content) override;
    bool updateUniqueSymbol(const QVariant& value, QSharedPointer<KaSymbolContent> content) override;

    bool delFields(const QList<KaFieldDefn>& fields);
    bool undoDelFields(const QList<KaFieldDefn>& fields);
    bool undoDeleteFields(const QList<KaFieldDefn>& fields);
    // Deletes the fields of hide, brings back those of show and adds those
    // of add in one write of the file; the layer then takes the file's field list.
    bool changeFields(const QList<KaFieldDefn>& hide, const QList<KaFieldDefn>& show, const KaFeatureDefn& add);
    bool canRestore() const;
    bool restoreFeatures(const QSet<qint64>& ids);
    // Why the layer's last write was refused, for the user.
    QString refusalReason();
    // Asked by a step before it edits the layer: false (refusalReason
    // tells why) when the step was made before another program replaced
    // the file.
    bool stepMayChange();

signals:
    void symbolChanged(QSharedPointer<KaSymbolContent> content);
    void singleSymbolChanged(const QSet<qint64>& ids, QSharedPointer<KaSymbolContent> content);
    void uniqueSymbolChanged(const QVariant& value, QSharedPointer<KaSymbolContent> content);

private:
    KaProDbDataProvider* proProvider() const;
    // Takes the visible levels, renderer and labels the file stores.
    void readStyleOfFile();
    // Another program replaced the file: the layer reads it anew (fields,
    // style, features), drops the edits and the selection made on the old
    // one, and tells the user once.
    void showReplacedFile(int missing);
    // Writes the style of the renderer that is drawn now.
    void storeRendererStyle();
};
