/*
 * Lets callers handle a layer as an ordered tree whose nodes are reached by id, by pointer, or by
 * index under a parent id. The pure virtual part, which covers reading, the folder count and a few
 * node operations, must be supplied by every concrete provider. The rest has fallbacks, so a
 * provider can take on tree editing, settings and counts step by step. Callers have to check the
 * bool results, since an operation may be absent.
 */
#pragma once

#include "KaCoreModuleGlobal.h"
#include "KaVectorDataProvider.h"
#include "KaWkbTypes.h"

#include <QDateTime>
#include <QList>
#include <QString>

// A declaration is enough while nodes appear only as pointers; code that looks inside one needs
// the full type.
class KaNode;

// Abstract provider of mixed-geometry layers: points, lines and polygons side
// by side in a tree of folders. Adds tree, ordering, naming and level
// operations to the vector provider; a default that answers false means "not
// supported" and a derived provider overrides what it supports.
class KACOREMODULE_EXPORT KaMultiGeometryDataProvider : public KaVectorDataProvider
{
    Q_OBJECT
public:
    // Which fields give a feature its name and its bubble text.
    struct KACOREMODULE_EXPORT PropertyOptions
    {
        PropertyOptions()
            : nameField(QLatin1String(""))
            , bubbleField(QLatin1String(""))
        {
        }
        QString nameField;
        QString bubbleField;
        int option = 0;
    };

    explicit KaMultiGeometryDataProvider(const QString& uri = QString(), ReadFlags flags = NoReadFlags);
    ~KaMultiGeometryDataProvider() override;

    // Hands out the stored struct itself, so callers change it in place and no signal tells of it.
    // The reference is valid only as long as the provider lives.
    PropertyOptions& Options() { return m_options; }

    // Declared pure again, so a concrete provider must implement these whatever the base classes
    // already offer.
    QString name() const override = 0;
    bool isValid() const override = 0;
    KaSpatialReference* spatialReference() const override = 0;
    KaRectangle extent() const override = 0;
    KaVectorDataProvider* clone() const override = 0;
    KaFeatureIterator features(const KaFeatureRequest& request = KaFeatureRequest()) override = 0;
    KaWkbTypes::Type wkbType() const override = 0;
    KaFeatureDefn featureDefn() const override = 0;

    bool addFeature(KaFeature& feature, Flags flags = NoFlags) override;
    // Declaring this name hides the inherited overloads; the using line below makes those of
    // KaFeatureSink callable again through this class.
    bool addFeatures(QList<KaFeature>& features, Flags flags = NoFlags) override;
    using KaFeatureSink::addFeatures;
    bool deleteFeatures(const QSet<qint64>& ids) override;
    qint64 featureCount() const override;

    virtual KaNode* rootNode();
    virtual qint64 folderCount() = 0;
    virtual bool addNode(KaNode* node) = 0;
    virtual bool removeNode(qint64 index, qint64 parentId);
    virtual bool removeNode(qint64 id);
    // A literal 0 converts equally well to an id and to a null pointer, so removeNode(0) is
    // ambiguous; pass a qint64 variable or a cast.
    virtual bool removeNode(KaNode* node) = 0;
    virtual bool changeSameFolderNodePos(KaNode* node, KaNode* other) = 0;
    virtual bool appendNode(KaNode* node, qint64 parentId);
    virtual bool appendNodes(QList<KaNode*> nodes, qint64 parentId);
    virtual bool insertNode(KaNode* node, qint64 index, qint64 parentId);
    virtual bool insertNodes(QList<KaNode*> nodes, qint64 index, qint64 parentId);
    virtual bool insertFeature(const KaFeature& feature, qint64 index, qint64 parentId);
    virtual bool removesNode(qint64 index, qint64 count, qint64 parentId);
    virtual KaNode* findNode(qint64 index, qint64 parentId);
    virtual KaNode* findNode(qint64 id);
    virtual QList<KaNode*> findNodes(qint64 index, qint64 count, qint64 parentId);
    // The target index comes before the target parent, as in the inserts. Ids and positions are
    // all qint64, so the compiler accepts swapped arguments without a word.
    virtual bool moveNode(qint64 id, qint64 index, qint64 parentId);
    virtual bool moveNodes(QList<qint64> ids, qint64 index, qint64 parentId);
    virtual bool moveNodes(qint64 from, qint64 count, qint64 fromParentId, qint64 index, qint64 parentId);
    virtual KaFeatureDefn attributeDefn() const;
    // Point, line and polygon ask the per-type count; any other kind the
    // total.
    virtual qint64 featureCount(KaWkbTypes::GeometryType type) const;
    // Overriding just one featureCount in a derived class hides the other two from callers using
    // that type, unless it adds a using declaration.
    virtual qint64 featureCount(KaWkbTypes::Type type) const;
    virtual qint64 childCount(qint64 id, bool recursive) const;
    virtual bool findFidIndex(qint64& index, qint64& parentId, qint64 id);
    virtual QString featureNameField();
    virtual bool setFeatureNameField(const QString& name);
    virtual QString labelNameField();
    virtual bool setLabelNameField(const QString& name);
    virtual void setLayerName(const QString& name);
    virtual QString layerName();
    virtual void setMaxLevel(int level);
    virtual int maxLevel() const;
    virtual void setMinLevel(int level);
    virtual int minLevel() const;
    virtual void setIsAlwaysVisible(bool visible);
    virtual bool isAlwaysVisible() const;
    virtual void setIsLabelVisible(bool visible);
    virtual bool isLabelVisible() const;
    virtual QDateTime createTime() const;

signals:
    // The default setters emit nothing, so an override that changes the name field has to emit
    // this itself for listeners to hear of it.
    void sigNameFieldChange();
    void sigFeatureSymbolChanged(QList<qint64> ids);

private:
    // Private, so derived providers also go through Options().
    PropertyOptions m_options;
};
