#pragma once

#include "KaVectorTreeItem.h"

class KaMultiGeometryFeature;
class KaSymbol;

// One feature of a mixed-geometry native layer under its feature folder: the
// feature's name (the layer's name field), the icon of its own symbol and a
// check box that is its visibility flag. Renaming writes the name field,
// checking writes the show flag.
class KAWIDGETMODULE_EXPORT KaMapFeatureItem : public KaVectorTreeItem
{
public:
    // A feature read from the store (not taken over).
    explicit KaMapFeatureItem(KaMultiGeometryFeature* feature);
    // A feature known by id only: loaded from the store once parented.
    explicit KaMapFeatureItem(qint64 fid);
    ~KaMapFeatureItem() override;

    void setName(const QString& name) override;
    bool writeName(const QString& name) override;
    void setCheckState(Qt::CheckState state) override;
    KaMapTreeDataItem* clone() const override;
    QString mimeType() override;
    void load() override;
    KaVectorLayer* layer() const override;
    KaVectorTreeItem* layerItem() override;

    // Name, kind, icon and check state from the feature, or from the store's
    // node for the item's id when none is given.
    void load(KaMultiGeometryFeature* feature);
    // The same with the layer's name field already known (a folder building
    // a page of items asks the store once).
    void load(KaMultiGeometryFeature* feature, const QString& nameField);

    // The item kind of a stored feature type; types other than point, line
    // and polygon keep the unloaded feature kind, never the placeholder's.
    static TreeItemType kindOfFeatureType(int featureType);

    // Feature items alive in the process, wherever they are held: an item
    // that leaves every holder without being freed stays counted.
    static int aliveCount();

protected:
    KaMapFeatureItem(const KaMapFeatureItem& other);

private:
    static int s_alive;
};

// The symbol of a temporary layer: a leaf showing the symbol's preview.
class KAWIDGETMODULE_EXPORT KaSymbolItem : public KaVectorTreeItem
{
public:
    KaSymbolItem(qint64 id, const QString& name, const KaSymbol* symbol, KaMapTreeDataItem* parent,
                 KaMapTreeModel* model);
    ~KaSymbolItem() override;

    void setSymbol(const KaSymbol* symbol);
    KaVectorLayer* layer() const override;
    KaVectorTreeItem* layerItem() override;
};
