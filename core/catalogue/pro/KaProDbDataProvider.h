#pragma once

#include "KaCoreModuleGlobal.h"
#include "KaLabelSettingsContent.h"
#include "KaLayer_Spatialite.h"
#include "KaProviderMetadata.h"
#include "KaVectorDataProvider.h"

#include <QDateTime>

#include <memory>

class KaProDbDataProviderPrivate;
class KaSymbolContent;

// Makes providers of the key "KA_PRO_LAYER"; registered with the provider
// registry at start.
class KACOREMODULE_EXPORT KaProDbMetadata : public KaProviderMetadata
{
public:
    KaProDbMetadata();
    // Null when the file is missing or is not a pro layer file.
    KaDataProvider* createProvider(const QString& uri, KaDataProvider::ReadFlags flags) override;
};

// Provider of a single-geometry ("pro") layer file. Lives on the GUI thread;
// render threads read through feature sources that each open the file
// read-only on a connection of their own. A file another program put at the
// path is found by the next read or write, opened in its place and told
// (fileReplaced); the write that found it is refused, and so are the writes
// of steps made before it and, while the layer shows the old file, every
// write (writeRefusal names the reason).
class KACOREMODULE_EXPORT KaProDbDataProvider : public KaVectorDataProvider
{
    Q_OBJECT

public:
    static constexpr const char* providerKey = "KA_PRO_LAYER";

    explicit KaProDbDataProvider(const QString& uri = QString(), ReadFlags flags = NoReadFlags);
    ~KaProDbDataProvider() override;

    QString name() const override;
    QString description() const override;
    bool isValid() const override;
    KaSpatialReference* spatialReference() const override;
    KaRectangle extent() const override;
    void updateExtents() override;
    int capabilities() const override;
    KaVectorDataProvider* clone() const override;
    QString storageType() const override;
    KaFieldIndexes fieldIndexes() const override;
    bool deleteFeatures(const QSet<qint64>& ids) override;
    bool addFeatureDefn(const KaFeatureDefn& newFields) override;
    bool deleteFields(const QSet<int>& indexes) override;
    bool changeFieldValues(const KaFeatureChangedFieldsMap& values) override;
    bool changeGeometryValues(const QMap<qint64, KaGeometry*>& geometries) override;

    KaIteratorFeatureSource* iteratorFeatureSource() override;
    KaWkbTypes::Type wkbType() const override;
    qint64 featureCount() const override;
    KaFeatureDefn featureDefn() const override;

    // Fills the system fields ("ka_name", "ka_x", "ka_y", "ka_length",
    // "ka_area") that are empty, then writes the feature.
    bool addFeature(KaFeature& feature, Flags flags = NoFlags) override;
    // Every feature is tried; true only when all were written.
    bool addFeatures(QList<KaFeature>& features, Flags flags = NoFlags) override;
    // Stops at the first failure.
    bool addFeatures(KaFeatureIterator& iterator, Flags flags = NoFlags) override;

    bool open();
    bool open(const KaLayer_Spatialite::ST_KA_LAYER_PROPERTIES& properties);
    bool initKaLayerDbOnCreate(const KaLayer_Spatialite::ST_KA_LAYER_PROPERTIES& properties);
    KaFeatureDefn attributeDefn() const;
    QString version() const;
    QDateTime createTime() const;
    QString layerName() const;
    bool setLayerName(const QString& name);
    QString nameField() const;
    bool setNameField(const QString& name);
    QString labelingField() const;
    bool setLabelingField(const QString& name);
    bool isAlwaysVisible() const;
    bool setIsAlwaysVisible(bool visible);
    bool isLabelVisible() const;
    bool setIsLabelVisible(bool visible);
    int minLevel() const;
    bool setMinLevel(int level);
    int maxLevel() const;
    bool setMaxLevel(int level);

    bool exist(qint64 fid, bool& deleted);
    bool undoDeleteFeatures(const QSet<qint64>& ids);
    bool deleteFields(const QList<KaFieldDefn>& fields);
    bool undoDeleteFields(const QList<KaFieldDefn>& fields);
    bool changeFields(const QList<KaFieldDefn>& hide, const QList<KaFieldDefn>& show, const KaFeatureDefn& add);

    // Owned by the provider; null when none is stored or it cannot be read.
    KaSymbolContent* symbolStyle();
    // Stores the style (compact JSON); the caller keeps its argument.
    bool updateSymbolStyle(const KaSymbolContent* content);
    KaLabelSettingsContent labelStyle() const;
    bool updateLabelStyle(const KaLabelSettingsContent& content);
    // True when the file holds a label style.
    bool hasLabelStyle() const;

    // Why the last write was refused when the file was replaced, or the
    // step running was made before a replacement (empty: neither).
    QString writeRefusal() const;
    // Before a step changes the layer (its edits checked against the
    // features read): false, the reason kept (writeRefusal), when the step
    // was made before another program replaced the file, found now or
    // before. The features it names are the old file's, which the file now
    // there may lack or give to others.
    bool stepMayChange();
    // Whoever shows the layer read the file anew after fileReplaced: writes
    // by what it shows go in again.
    void replacementShown();
    // The layer's name, by which a step made before another program
    // replaced the file names it when it leaves History (the file's own
    // name is that of every layer file).
    void setShownName(const QString& name);

    // Show flags of every live feature.
    bool setFeatureShowFlags(int flags);
    bool clearFeatureShowFlags(int flags);
    bool toggleFeatureShowFlags(int flags);
    bool updateFeatureShowFlags(int flags);
    Qt::CheckState visibleCheckState() const;

signals:
    // Another program replaced the file, which is now read as it stands;
    // missing: how many features of the file read before it lacks.
    void fileReplaced(int missing);

private:
    // Before each read and write: a file another program put at the path is
    // opened in place of the one read and told. False when this provider
    // found the replacement first of the file's providers, or another one
    // did and nobody told of it yet.
    bool followFile() const;
    // Before each write: false (the reason kept) when the file was found
    // replaced now, is not yet shown anew, or the step running was made
    // before the replacement.
    bool mayWrite();
    // After each write: false, told as a replacement, when its commit found
    // the file replaced since the look before it; else ok.
    bool written(bool ok);
    // Keeps and pushes the replacement as the reason a write is refused,
    // told once; false.
    bool refuseAsReplaced();
    std::unique_ptr<KaProDbDataProviderPrivate> d;
};

Q_DECLARE_METATYPE(KaProDbDataProvider*)
