/*
 * Sorts a selection of features into kinds by layer and geometry type, offers the kinds with their
 * counts in a combo box, and zooms the maps to the chosen one. setFeatures() is the entry: it
 * fills the kinds and extents, lists them, and only then makes the first item current, so
 * listeners find the state complete. The kind stored as item data ties the list to the private
 * maps, where features() and zoomToCurrent() look it up. Layers are borrowed pointers, so
 * features() filters out the deleted ones before it hands a selection over.
 */
#include "KaSelectFeaturePannel.h"

#include "KaComboBoxItemDelegate.h"
#include "KaCoordinateTransformation.h"
#include "KaException.h"
#include "KaFeature.h"
#include "KaGeometry.h"
#include "KaLogObject.h"
#include "KaMapViewManager.h"
#include "KaRectangle.h"
#include "KaSpatialReference.h"
#include "KaStyleCommandSupport.h"
#include "KaVectorLayer.h"
#include "SARibbonButtonGroupWidget.h"
#include "SARibbonComboBox.h"
#include "SARibbonToolButton.h"

#include <QAction>
#include <QGridLayout>

#include <memory>

namespace
{
// Feature ids by layer. The layers are not owned, and a null key is tolerated.
typedef QMap<KaVectorLayer*, QList<qint64>> Selection;

// The listed kinds in list order, with their item icons.
struct Kind
{
    KaSelectFeaturePannel::LayerFeatureType type;
    const char* icon;
};
// All stands first, so whenever it is listed it is item 0, the one setFeatures() makes current.
const Kind kKinds[] = {
    {KaSelectFeaturePannel::All, nullptr},
    {KaSelectFeaturePannel::MixedLayer_Point, ":/Resource/layer.png"},
    {KaSelectFeaturePannel::MixedLayer_Line, ":/Resource/layer.png"},
    {KaSelectFeaturePannel::MixedLayer_Polygon, ":/Resource/layer.png"},
    {KaSelectFeaturePannel::PointLayer_Point, ":/Resource/point_layer.png"},
    {KaSelectFeaturePannel::LinestringLayer_Line, ":/Resource/line_layer.png"},
    {KaSelectFeaturePannel::PolygonLayer_Polygon, ":/Resource/polygon_layer.png"},
};

// Whether a single kind holds features of the geometry type (NullGeometry: any).
bool kindHasType(int kind, KaWkbTypes::GeometryType type)
{
    // All ends in the default branch; features() deals with it before asking here.
    switch (kind) {
    case KaSelectFeaturePannel::MixedLayer_Point:
    case KaSelectFeaturePannel::PointLayer_Point:
        return type == KaWkbTypes::PointGeometry || type == KaWkbTypes::NullGeometry;
    case KaSelectFeaturePannel::MixedLayer_Line:
    case KaSelectFeaturePannel::LinestringLayer_Line:
        return type == KaWkbTypes::LineGeometry || type == KaWkbTypes::NullGeometry;
    case KaSelectFeaturePannel::MixedLayer_Polygon:
    case KaSelectFeaturePannel::PolygonLayer_Polygon:
        return type == KaWkbTypes::PolygonGeometry || type == KaWkbTypes::NullGeometry;
    default:
        return false;
    }
}

// Brings a layer's envelopes into degrees, where the maps are told they are.
class ToDegrees
{
public:
    // Makes a transform only when the layer has a reference system that differs from EPSG:4326. A
    // layer without one is taken to be in degrees already.
    explicit ToDegrees(KaVectorLayer* layer)
        : m_layer(layer)
        , m_wgs(KaSpatialReference::fromEPSG(4326))
    {
        const KaSpatialReference* own = layer->spatialReference();
        if (own && m_wgs && !own->isSame(m_wgs.get()))
            m_transform.reset(KaCoordinateTransformation::create(own, m_wgs.get()));
        // False in one case only: the two systems differ and no transform could be made.
        m_usable = !own || !m_wgs || own->isSame(m_wgs.get()) || m_transform;
    }

    // False when the envelope cannot be brought into degrees (logged once per layer).
    bool convert(KaRectangle& box)
    {
        // With no transform the box passes unchanged, or is refused if a transform was needed.
        if (!m_transform)
            return m_usable || report();
        try {
            box = m_transform->transformBoundingBox(box);
            return !box.isNull();
        } catch (const KaException&) {
            return report();
        }
    }

private:
    bool report()
    {
        if (!m_reported)
            KaLogWarn() << QStringLiteral("[KaSelectFeaturePannel]:layer %1: envelope not convertible to EPSG:4326, "
                                          "left out of the extent")
                               .arg(m_layer->name());
        m_reported = true;
        return false;
    }

    KaVectorLayer* m_layer;
    // Declared before m_transform, which is built from its raw pointer, so it is destroyed after
    // it.
    std::unique_ptr<KaSpatialReference> m_wgs;
    std::unique_ptr<KaCoordinateTransformation> m_transform;
    bool m_usable = true;
    bool m_reported = false;
};
}

class KaSelectFeaturePannelPrivate
{
public:
    // 0 is the listing by kind. With another value setFeatures() returns at once and
    // currentLayerFeatureType() gives Invalid.
    int modelType = 0;
    SARibbonComboBox* layerBox = nullptr;
    // The selection as last set, including ids that fall into no kind.
    Selection features;
    // Per kind, in degrees; under All the union of all kinds.
    QMap<int, KaRectangle> extents;
    // The sorted ids, by kind and then by layer.
    QMap<int, Selection> kinds;
    // The listed layers, watched: ones deleted since are not handed out.
    KaStyleCommandSupport::LayerGuard layers;

    // Works on a copy about to be handed out. The stored maps keep their keys, so a layer taken
    // from them must be checked against the guard before it is dereferenced. A null key stays in.
    void dropRemoved(Selection& out) const
    {
        for (auto it = out.begin(); it != out.end();)
            it = it.key() && !layers.isAlive(it.key(), "KaSelectFeaturePannel::features") ? out.erase(it)
                                                                                          : std::next(it);
    }

    // The entry in extents is made only after a successful conversion, so a kind without a usable
    // envelope has none. box is a copy that convert() changes in place.
    void addExtent(int kind, KaRectangle box, ToDegrees& degrees)
    {
        if (!degrees.convert(box))
            return;
        extents[kind].combine(box);
    }

    // Fills kinds and extents from a selection; extents[All] is the union of the kinds'.
    void sortIntoKinds(const Selection& map)
    {
        kinds.clear();
        extents.clear();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            KaVectorLayer* layer = it.key();
            if (!layer)
                continue;
            // Made per layer, as each has its own reference system and its own one-time warning.
            ToDegrees degrees(layer);
            const int wkb = layer->wkbType();
            // Layers of any other type go to no kind; their ids remain in features only.
            if (wkb == KaWkbTypes::Point || wkb == KaWkbTypes::LineString || wkb == KaWkbTypes::Polygon)
                addSingleKindLayer(layer, it.value(), degrees);
            else if (wkb == KaWkbTypes::GeometryCollection)
                addMixedLayer(layer, it.value(), degrees);
        }
        if (!extents.isEmpty()) {
            KaRectangle all;
            // All is itself in kKinds but has no extent at this point, so it adds nothing to its
            // own union.
            for (const Kind& kind : kKinds)
                if (extents.contains(kind.type))
                    all.combine(extents.value(kind.type));
            extents[KaSelectFeaturePannel::All] = all;
        }
    }

    // A point, line or polygon layer: all its features are of the layer's kind.
    void addSingleKindLayer(KaVectorLayer* layer, const QList<qint64>& ids, ToDegrees& degrees)
    {
        const int wkb = layer->wkbType();
        // The last branch can stand for polygons because sortIntoKinds() passes only the three
        // types.
        const int kind = wkb == KaWkbTypes::Point        ? KaSelectFeaturePannel::PointLayer_Point
                         : wkb == KaWkbTypes::LineString ? KaSelectFeaturePannel::LinestringLayer_Line
                                                         : KaSelectFeaturePannel::PolygonLayer_Polygon;
        // Keeps every id, with or without geometry; only the extent leaves the latter out. Five
        // ids, one of them without geometry, are listed as 5 and span at most four envelopes.
        kinds[kind][layer] = ids;
        for (qint64 fid : ids) {
            const KaFeature feature = layer->feature(fid);
            if (feature.hasGeometry())
                addExtent(kind, feature.geometry()->envelope(), degrees);
        }
    }

    // A mixed layer: each feature goes to the kind of its geometry; ones without leave.
    void addMixedLayer(KaVectorLayer* layer, const QList<qint64>& ids, ToDegrees& degrees)
    {
        // Gathered apart first, so that the layer is entered only under kinds that got at least
        // one of its features. listKinds() goes by the number of kinds when it decides on All.
        QMap<int, QList<qint64>> byKind;
        for (qint64 fid : ids) {
            const KaFeature feature = layer->feature(fid);
            if (!feature.hasGeometry())
                continue;
            int kind = KaSelectFeaturePannel::Invalid;
            switch (feature.geometry()->geometryType()) {
            case KaWkbTypes::PointGeometry:
                kind = KaSelectFeaturePannel::MixedLayer_Point;
                break;
            case KaWkbTypes::LineGeometry:
                kind = KaSelectFeaturePannel::MixedLayer_Line;
                break;
            case KaWkbTypes::PolygonGeometry:
                kind = KaSelectFeaturePannel::MixedLayer_Polygon;
                break;
            default:
                // This continues the for loop, so a feature of another geometry type is neither
                // counted nor measured.
                continue;
            }
            byKind[kind].append(fid);
            addExtent(kind, feature.geometry()->envelope(), degrees);
        }
        for (auto group = byKind.cbegin(); group != byKind.cend(); ++group)
            kinds[group.key()][layer] = group.value();
    }

    void watchLayers(const Selection& map)
    {
        // Starts afresh, so that the guard covers the layers of this selection and not those of
        // the one before.
        layers = KaStyleCommandSupport::LayerGuard();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            if (it.key())
                layers.add(it.key());
    }
};

KaSelectFeaturePannel::KaSelectFeaturePannel(QWidget* parent)
    : SARibbonPannel(parent)
    , d(new KaSelectFeaturePannelPrivate)
{
    d->layerBox = new SARibbonComboBox(this);
    d->layerBox->setFixedWidth(206);
    d->layerBox->setObjectName(QStringLiteral("ComboBox_Layer"));
    d->layerBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    d->layerBox->setItemDelegate(new KaComboBoxItemDelegate(d->layerBox));
    connect(d->layerBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &KaSelectFeaturePannel::currentItemChanged);
    addSmallWidget(d->layerBox);

    auto* group = new SARibbonButtonGroupWidget(this);
    auto* location =
        new QAction(QIcon(QStringLiteral(":/style/toolbar_feature/Zoom_To_Layer.svg")), tr("Location"), group);
    location->setObjectName(location->text());
    location->setToolTip(tr("Location to select features."));
    group->addAction(location);
    if (SARibbonToolButton* button = group->buttonOf(location))
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(location, &QAction::triggered, this, &KaSelectFeaturePannel::zoomToCurrent);
    addSmallWidget(group);
    pannelLayout()->setContentsMargins(6, 8, 8, 8);
}

KaSelectFeaturePannel::~KaSelectFeaturePannel() = default;

void KaSelectFeaturePannel::setFeatures(QMap<KaVectorLayer*, QList<qint64>> map)
{
    if (d->modelType != 0)
        return;
    // Blocks the pannel's signals, not the combo box's: the index changes made while the list is
    // rebuilt are then not passed on to listeners.
    const bool blocked = blockSignals(true);
    d->sortIntoKinds(map);
    listKinds();
    blockSignals(blocked);
    d->features = map;
    d->watchLayers(map);
    // Must come last: the index change reaches listeners, who may call features() at once and need
    // the new kinds and guard in place. With an empty list the index stays -1 and nothing is
    // emitted.
    d->layerBox->setCurrentIndex(0);
}

void KaSelectFeaturePannel::listKinds()
{
    d->layerBox->clear();
    auto countOf = [](const Selection& selection) {
        int count = 0;
        for (const QList<qint64>& ids : selection)
            count += ids.size();
        return count;
    };
    for (const Kind& kind : kKinds) {
        int count = 0;
        if (kind.type == All) {
            // With a single kind, All would only repeat it.
            if (d->kinds.size() < 2)
                continue;
            for (const Selection& selection : qAsConst(d->kinds))
                count += countOf(selection);
        } else if (d->kinds.contains(kind.type))
            count = countOf(d->kinds.value(kind.type));
        if (count <= 0)
            continue;
        // Three features in a point layer and two lines in a mixed layer give, untranslated,
        // AllFeature(5), MixedLayer_Line(2) and PointLayer_Point(3).
        const QString text = QStringLiteral("%1(%2)").arg(layerFeatureTypeToString(kind.type)).arg(count);
        d->layerBox->addItem(kind.icon ? QIcon(QLatin1String(kind.icon)) : QIcon(), text, int(kind.type));
    }
    // A combo box makes the first item added current by itself. Going back to -1 turns the later
    // setCurrentIndex(0) in setFeatures() into a real change; without it currentIndexChanged would
    // not fire.
    d->layerBox->setCurrentIndex(-1);
}

void KaSelectFeaturePannel::features(int index, QMap<KaVectorLayer*, QList<qint64>>& out, KaWkbTypes::GeometryType type)
{
    bool converts = false;
    // An index outside the list, such as -1, yields an invalid QVariant, which does not convert.
    const int kind = d->layerBox->itemData(index).toInt(&converts);
    if (!converts) {
        out.clear();
        KaLogDebug() << QStringLiteral("KaSelectFeaturePannel::features: invalid type");
        return;
    }
    if (kind == All) {
        // The two kinds of the geometry type, united.
        auto unite = [this](int first, int second) {
            Selection united = d->kinds.value(first);
            const Selection other = d->kinds.value(second);
            // A layer has one wkb type, so it is found under the mixed kind or the single one, not
            // both, and append() starts from an empty list.
            for (auto it = other.cbegin(); it != other.cend(); ++it)
                united[it.key()].append(it.value());
            return united;
        };
        switch (type) {
        case KaWkbTypes::PointGeometry:
            out = unite(MixedLayer_Point, PointLayer_Point);
            break;
        case KaWkbTypes::LineGeometry:
            out = unite(MixedLayer_Line, LinestringLayer_Line);
            break;
        case KaWkbTypes::PolygonGeometry:
            out = unite(MixedLayer_Polygon, PolygonLayer_Polygon);
            break;
        default:
            // Other types, NullGeometry among them, get the selection as it was set instead of a
            // union of kinds.
            out = d->features;
            break;
        }
        d->dropRemoved(out);
        return;
    }
    if (kindHasType(kind, type)) {
        out = d->kinds.value(kind);
        d->dropRemoved(out);
    }
}

int KaSelectFeaturePannel::currentItemIndex() const
{
    return d->layerBox->currentIndex();
}

KaSelectFeaturePannel::LayerFeatureType KaSelectFeaturePannel::currentLayerFeatureType() const
{
    // Checked first because the data of a missing item would convert to 0 and pass for a real
    // value.
    if (d->modelType != 0 || d->layerBox->currentIndex() < 0)
        return Invalid;
    return LayerFeatureType(d->layerBox->currentData().toInt());
}

KaSelectFeaturePannel::ModelType KaSelectFeaturePannel::modelType() const
{
    return ModelType(d->modelType);
}

void KaSelectFeaturePannel::setModelType(ModelType type)
{
    // Only the listing by kind exists, so the mode stays 0.
    Q_UNUSED(type);
}

void KaSelectFeaturePannel::zoomToCurrent()
{
    const int kind = d->layerBox->currentData().toInt();
    // A kind has no extent when none of its envelopes could be brought into degrees; the maps then
    // stay where they are.
    if (kind == Invalid || !d->extents.contains(kind))
        return;
    // The stored extents are in degrees, so this reference goes with them. It is owned here and
    // lives until the zoom call has returned.
    std::unique_ptr<KaSpatialReference> wgs(KaSpatialReference::fromEPSG(4326));
    KaMapViewManager::instance()->zoomToExtent(d->extents.value(kind), wgs.get());
}

// Gives the label that listKinds() puts before the count; a value that is not listed gives an
// empty string.
QString KaSelectFeaturePannel::layerFeatureTypeToString(LayerFeatureType type)
{
    switch (type) {
    case MixedLayer_Point:
        return tr("MixedLayer_Point");
    case MixedLayer_Line:
        return tr("MixedLayer_Line");
    case MixedLayer_Polygon:
        return tr("MixedLayer_Polygon");
    case PointLayer_Point:
        return tr("PointLayer_Point");
    case LinestringLayer_Line:
        return tr("LinestringLayer_Line");
    case PolygonLayer_Polygon:
        return tr("PolygonLayer_Polygon");
    case All:
        return tr("AllFeature");
    default:
        return QString();
    }
}
