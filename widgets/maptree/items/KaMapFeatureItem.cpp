/*
 * Tree rows for one feature and for one stored symbol, kept in step with a layer's data provider.
 * load() fills a feature row from a given feature or from the node read by id, and sets values
 * through KaMapTreeDataItem so that showing them writes nothing back. setCheckState() and
 * writeName() go the other way: the store first, the row after it has agreed, with the parent
 * folder's page dropped in between. Both row classes find their layer through the parent, so they
 * have none until they are parented.
 */
#include "KaMapFeatureItem.h"

#include "KaCommand.h"
#include "KaCoreModule.h"
#include "KaFailureNotice.h"
#include "KaLayerDataProvider.h"
#include "KaMapFeatureFolderItem.h"
#include "KaMapTreeItemKinds.h"
#include "KaMultiGeometryFeature.h"
#include "KaSingleSymbolContent.h"
#include "KaSvgSymbolLayerContent.h"
#include "KaVectorLayer.h"

#include <memory>

namespace
{
// Only this bit decides the check box: a feature whose other show flags are set but not this one
// is shown unchecked.
const int kVisibleFlag = 0x40000000;
const QSize kIconSize(16, 16);

// The icon of a stored symbol; small SVG markers are drawn at the icon's size
// so that they stay recognisable (the stored symbol is not changed).
QIcon symbolIcon(KaSymbolContent* content)
{
    auto* single = dynamic_cast<KaSingleSymbolContent*>(content);
    if (!single)
        return QIcon();
    // The first symbol layer alone decides: a small marker in a later layer does not cause
    // enlarging.
    auto* svg = dynamic_cast<const KaSvgSymbolLayerContent*>(single->symbolLayer(0));
    if (svg && svg->size() < kIconSize.width()) {
        // The clone is resized in place of the stored symbol and freed on return. A marker of size
        // 6 is drawn at 16; one of 16 or more skips this block.
        std::unique_ptr<KaSymbolContent> copy(single->clone());
        auto* bigger = dynamic_cast<KaSingleSymbolContent*>(copy.get());
        if (auto* layer = bigger ? dynamic_cast<KaSvgSymbolLayerContent*>(bigger->symbolLayer(0)) : nullptr) {
            layer->setSize(kIconSize.width());
            return bigger->asIcon(kIconSize);
        }
    }
    return single->asIcon(kIconSize);
}
}

// Every constructor adds one and the destructor takes one off. It is a plain int without a lock,
// so items have to be created and freed on one thread.
int KaMapFeatureItem::s_alive = 0;

int KaMapFeatureItem::aliveCount()
{
    return s_alive;
}

KaMapFeatureItem::KaMapFeatureItem(KaMultiGeometryFeature* feature)
    : KaVectorTreeItem(E_KA_TREE_ITEM_FEATURE, QString())
{
    ++s_alive;
    setCheckable(true);
    setDragEnabled(true);
    setDropEnabled(true);
    if (feature)
        setId(feature->FID());
    load(feature);
}

KaMapFeatureItem::KaMapFeatureItem(qint64 fid)
    : KaVectorTreeItem(E_KA_TREE_ITEM_FEATURE, QString())
{
    ++s_alive;
    setCheckable(true);
    setDragEnabled(true);
    setDropEnabled(false);
    // Tells Qt that the row is a leaf, so views need not ask it for children.
    setFlags(flags() | Qt::ItemNeverHasChildren);
    setId(fid);
    load(nullptr);
}

KaMapFeatureItem::KaMapFeatureItem(const KaMapFeatureItem& other)
    : KaVectorTreeItem(other)
{
    // The copy has to count itself, because its destructor subtracts like that of any other item.
    ++s_alive;
}

KaMapFeatureItem::~KaMapFeatureItem()
{
    --s_alive;
}

TreeItemType KaMapFeatureItem::kindOfFeatureType(int featureType)
{
    switch (featureType) {
    case KaLayer_Spatialite::KA_FEATURE_POINT:
        return E_KA_TREE_ITEM_POINT_FEATURE;
    case KaLayer_Spatialite::KA_FEATURE_LINE:
        return E_KA_TREE_ITEM_LINE_FEATURE;
    case KaLayer_Spatialite::KA_FEATURE_POLYGON:
        return E_KA_TREE_ITEM_POLYGON_FEATURE;
    default:
        // Kind 0 would make the folder treat the row as a placeholder.
        return E_KA_TREE_ITEM_FEATURE;
    }
}

// Asked of the parent on each call, so the answer follows the item to another folder. A parent of
// another class gives null, like no parent.
KaVectorLayer* KaMapFeatureItem::layer() const
{
    auto* folder = dynamic_cast<KaMapFeatureFolderItem*>(parent());
    return folder ? folder->layer() : nullptr;
}

KaVectorTreeItem* KaMapFeatureItem::layerItem()
{
    auto* folder = dynamic_cast<KaMapFeatureFolderItem*>(parent());
    return folder ? folder->layerItem() : nullptr;
}

QString KaMapFeatureItem::mimeType()
{
    const TreeItemType kind = type();
    // Compared as a range: the feature kinds must stay next to each other in the enum, between
    // these two ends.
    if (kind >= E_KA_TREE_ITEM_FEATURE && kind <= E_KA_TREE_ITEM_POLYGON_FEATURE)
        return KaMapTreeItemKinds::mimeTypeOf(kind);
    return KaMapTreeDataItem::mimeType();
}

KaMapTreeDataItem* KaMapFeatureItem::clone() const
{
    return new KaMapFeatureItem(*this);
}

void KaMapFeatureItem::load()
{
    load(nullptr);
}

void KaMapFeatureItem::load(KaMultiGeometryFeature* given)
{
    KaLayerDataProvider* provider = store();
    if (!provider)
        return;
    load(given, provider->featureNameField());
}

void KaMapFeatureItem::load(KaMultiGeometryFeature* given, const QString& nameField)
{
    KaLayerDataProvider* provider = store();
    if (!provider)
        return;
    // Owns the node that feature points into, so it must live until the end of the method. A
    // feature passed in stays the caller's.
    std::unique_ptr<KaNode> read;
    KaMultiGeometryFeature* feature = given;
    if (!feature) {
        read.reset(provider->getNode(id()));
        feature = read ? read->AsFeature() : nullptr;
    }
    if (!feature)
        return;

    // The state comes from the store: the parent must not hear of it.
    setAutoTristate(false);
    const QVariant flagsValue = feature->attribute(QString::fromLatin1(KA_FIELD_VISIBLE));
    // The visibility field wins; a missing or null value falls back to the feature's own show
    // flags.
    const int showFlags = flagsValue.isValid() && !flagsValue.isNull() ? flagsValue.toInt() : feature->showFlags();
    // Called on the base by name: this class's own setCheckState() would write the flag straight
    // back to the store.
    KaMapTreeDataItem::setCheckState((showFlags & kVisibleFlag) ? Qt::Checked : Qt::Unchecked);
    setAutoTristate(true);

    setType(kindOfFeatureType(feature->GetFeatureType()));
    KaMapTreeDataItem::setName(KaCoreModule::convertDisplayText(feature->attribute(nameField)));

    const QVariant style = feature->attribute(QString::fromLatin1(KA_FIELD_SYMBOL));
    if (style.isValid() && !style.isNull()) {
        // A symbol that is null or not a single symbol yields a null icon, and the row then keeps
        // the icon it has.
        const QIcon icon = symbolIcon(provider->symbolStyle(style.toLongLong()));
        if (!icon.isNull())
            KaMapTreeDataItem::setIcon(icon);
    }
}

void KaMapFeatureItem::setCheckState(Qt::CheckState state)
{
    KaLayerDataProvider* provider = store();
    if (!provider)
        return;
    // Anything but Unchecked sets the bit, PartiallyChecked included.
    const bool written = state == Qt::Unchecked ? provider->clearFeatureShowFlags(id(), kVisibleFlag)
                                                : provider->setFeatureShowFlags(id(), kVisibleFlag);
    // A box that did not reach the file would show a state the map does not.
    if (!written)
        return;
    if (auto* folder = dynamic_cast<KaMapFeatureFolderItem*>(parent()))
        folder->dropPage();
    KaMapTreeDataItem::setCheckState(state);
}

void KaMapFeatureItem::setName(const QString& name)
{
    // The result is dropped here; call writeName() where success matters. The shown name changes
    // only after the commit.
    writeName(name);
}

bool KaMapFeatureItem::writeName(const QString& name)
{
    KaLayerDataProvider* provider = store();
    KaVectorLayer* owner = layer();
    if (!provider || !owner)
        return false;
    const QString nameField = provider->featureNameField();
    const int index = owner->fieldIndex(nameField);
    if (index < 0) {
        // Not even read: the file refused it (another program replaced it, say).
        if (nameField.isEmpty())
            KaFailureNotice::post(KaCommand::tr("The new name"), owner->name(),
                                  KaLayerDataProvider::refusalReason(owner));
        return false;
    }
    if (!owner->isEditable())
        owner->startEditing();
    const bool changed = owner->changeFieldValue(id(), index, QVariant(name), QVariant(), false);
    // Dropped before the commit, so the page goes even when the commit is then refused.
    if (changed) {
        if (auto* folder = dynamic_cast<KaMapFeatureFolderItem*>(parent()))
            folder->dropPage();
    }
    if (changed && owner->commitChanges(false)) {
        KaMapTreeDataItem::setName(name);
        return true;
    }
    // Read before the rollback, so that the message tells why the change failed and not what the
    // rollback left behind.
    const QString reason = KaLayerDataProvider::refusalReason(owner);
    if (changed)
        owner->rollback(true);
    KaFailureNotice::post(KaCommand::tr("The new name"), owner->name(), reason);
    return false;
}

// ---------------------------------------------------------------------------

KaSymbolItem::KaSymbolItem(qint64 id, const QString& name, const KaSymbol* symbol, KaMapTreeDataItem* parent,
                           KaMapTreeModel* model)
    : KaVectorTreeItem(E_KA_TREE_ITEM_SYMBOL, name)
{
    setId(id);
    _setParent(parent, model);
    setSymbol(symbol);
}

KaSymbolItem::~KaSymbolItem() = default;

void KaSymbolItem::setSymbol(const KaSymbol* symbol)
{
    // A null symbol leaves the current icon in place.
    if (!symbol)
        return;
    KaMapTreeDataItem::setIcon(KaSingleSymbolContent(symbol).asIcon(kIconSize));
}

KaVectorLayer* KaSymbolItem::layer() const
{
    // Any vector item will do as parent here, not just a feature folder.
    auto* owner = dynamic_cast<KaVectorTreeItem*>(parent());
    return owner ? owner->layer() : nullptr;
}

KaVectorTreeItem* KaSymbolItem::layerItem()
{
    auto* owner = dynamic_cast<KaVectorTreeItem*>(parent());
    return owner ? owner->layerItem() : nullptr;
}
