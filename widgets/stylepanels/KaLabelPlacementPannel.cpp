/*
 * Lets the user pick a label placement from a gallery and turns the pick into an undoable change.
 * setLayer binds a layer, with or without feature ids, loads its label styles and selects the item
 * they share. A click goes through applyCode, which finds the item by its code, pushes a command
 * holding copies of the loaded styles and then loads them afresh. codeOf works the other way, from
 * a style to a code, so it has to agree with the item tables. The code is also kept as each
 * action's data, which links clicks, tables and selection.
 */
#include "KaLabelPlacementPannel.h"

#include "KaCoreModule.h"
#include "KaFeature.h"
#include "KaFeatureIterator.h"
#include "KaFeatureRequest.h"
#include "KaGeometry.h"
#include "KaLabelPlacementChangedCommand.h"
#include "KaLabelSettingsContent.h"
#include "KaLayerDataProvider.h"
#include "KaLogObject.h"
#include "KaRibbonGalleryGroupItemDelegate.h"
#include "KaStyleChangeModel.h"
#include "KaStyleCommandSupport.h"
#include "KaVectorLayer.h"
#include "SARibbonGallery.h"
#include "SARibbonGalleryGroup.h"
#include "SARibbonGalleryViewport.h"

#include <QAction>
#include <QLayout>
#include <QMutex>
#include <QPointer>
#include <QUndoStack>

#include <memory>

using namespace KaStyleCommandSupport;

namespace
{
// One gallery entry. The code must be unique within its table and not 0, which codeOf returns for
// a style that matches no entry.
struct PlacementItem
{
    int code;
    const char* text;
    const char* icon;
    // Written as the Placement change, then secondFlag (the quadrant or the line flags,
    // 0 for none) with secondValue.
    KaLabeling::Placement placement;
    quint64 secondFlag;
    int secondValue;
};

// codeOf computes these codes as 1 plus the quadrant's number, so they have to follow the order of
// the quadrant values. The text is only marked for translation here and translated in the
// constructor.
const PlacementItem kPointItems[] = {
    {1, QT_TRANSLATE_NOOP("KaLabelPlacementPannel", "Left Top"), ":/Resource/point_placement/point_left_top.svg",
     KaLabeling::OverPoint, KaLabelChangeFlags::QuadrantPosition, KaLabeling::QuadrantAboveLeft},
    {2, QT_TRANSLATE_NOOP("KaLabelPlacementPannel", "Top"), ":/Resource/point_placement/point_top.svg",
     KaLabeling::OverPoint, KaLabelChangeFlags::QuadrantPosition, KaLabeling::QuadrantAbove},
    {3, QT_TRANSLATE_NOOP("KaLabelPlacementPannel", "Right Top"), ":/Resource/point_placement/point_right_top.svg",
     KaLabeling::OverPoint, KaLabelChangeFlags::QuadrantPosition, KaLabeling::QuadrantAboveRight},
    {4, QT_TRANSLATE_NOOP("KaLabelPlacementPannel", "Left"), ":/Resource/point_placement/point_left.svg",
     KaLabeling::OverPoint, KaLabelChangeFlags::QuadrantPosition, KaLabeling::QuadrantLeft},
    {5, QT_TRANSLATE_NOOP("KaLabelPlacementPannel", "Center"), ":/Resource/point_placement/point_center.svg",
     KaLabeling::OverPoint, KaLabelChangeFlags::QuadrantPosition, KaLabeling::QuadrantOver},
    {6, QT_TRANSLATE_NOOP("KaLabelPlacementPannel", "Right"), ":/Resource/point_placement/point_right.svg",
     KaLabeling::OverPoint, KaLabelChangeFlags::QuadrantPosition, KaLabeling::QuadrantRight},
    {7, QT_TRANSLATE_NOOP("KaLabelPlacementPannel", "Left Bottom"), ":/Resource/point_placement/point_left_bottom.svg",
     KaLabeling::OverPoint, KaLabelChangeFlags::QuadrantPosition, KaLabeling::QuadrantBelowLeft},
    {8, QT_TRANSLATE_NOOP("KaLabelPlacementPannel", "Bottom"), ":/Resource/point_placement/point_bottom.svg",
     KaLabeling::OverPoint, KaLabelChangeFlags::QuadrantPosition, KaLabeling::QuadrantBelow},
    {9, QT_TRANSLATE_NOOP("KaLabelPlacementPannel", "Right Bottom"),
     ":/Resource/point_placement/point_right_bottom.svg", KaLabeling::OverPoint, KaLabelChangeFlags::QuadrantPosition,
     KaLabeling::QuadrantBelowRight},
};

// Two runs of three in the same order, on, above and below the line: 100 to 102 for Line and 103
// to 105 for Curved. codeOf adds 0, 1 or 2 to the start of a run, so an entry inserted in between
// would break it.
const PlacementItem kLineItems[] = {
    {100, QT_TRANSLATE_NOOP("KaLabelPlacementPannel", "Along Line"), ":/Resource/line_placement/along_line.svg",
     KaLabeling::Line, KaLabelChangeFlags::LinePlacementFlags, KaLabeling::OnLine},
    {101, QT_TRANSLATE_NOOP("KaLabelPlacementPannel", "Above Line"), ":/Resource/line_placement/above_line.svg",
     KaLabeling::Line, KaLabelChangeFlags::LinePlacementFlags, KaLabeling::AboveLine},
    {102, QT_TRANSLATE_NOOP("KaLabelPlacementPannel", "Below Line"), ":/Resource/line_placement/below_line.svg",
     KaLabeling::Line, KaLabelChangeFlags::LinePlacementFlags, KaLabeling::BelowLine},
    {103, QT_TRANSLATE_NOOP("KaLabelPlacementPannel", "Curve Along Line"),
     ":/Resource/line_placement/curve_along_line.svg", KaLabeling::Curved, KaLabelChangeFlags::LinePlacementFlags,
     KaLabeling::OnLine},
    {104, QT_TRANSLATE_NOOP("KaLabelPlacementPannel", "Curve Above Line"),
     ":/Resource/line_placement/curve_above_line.svg", KaLabeling::Curved, KaLabelChangeFlags::LinePlacementFlags,
     KaLabeling::AboveLine},
    {105, QT_TRANSLATE_NOOP("KaLabelPlacementPannel", "Curve Below Line"),
     ":/Resource/line_placement/curve_below_line.svg", KaLabeling::Curved, KaLabelChangeFlags::LinePlacementFlags,
     KaLabeling::BelowLine},
    {106, QT_TRANSLATE_NOOP("KaLabelPlacementPannel", "Horizontal"), ":/Resource/line_placement/horizontal_line.svg",
     KaLabeling::Horizontal, 0, 0},
};

// The placement alone tells these two apart, so neither has a second change.
const PlacementItem kPolygonItems[] = {
    {200, QT_TRANSLATE_NOOP("KaLabelPlacementPannel", "Center"), ":/Resource/polygon_placement/polygon_center.svg",
     KaLabeling::AroundPoint, 0, 0},
    {201, QT_TRANSLATE_NOOP("KaLabelPlacementPannel", "Auto"), ":/Resource/polygon_placement/polygon_auto.svg",
     KaLabeling::Free, 0, 0},
};

// Other geometry types give an empty list, and with it a gallery without entries.
QList<PlacementItem> itemsOf(KaWkbTypes::GeometryType geometry)
{
    switch (geometry) {
    case KaWkbTypes::PointGeometry:
        return QList<PlacementItem>(std::begin(kPointItems), std::end(kPointItems));
    case KaWkbTypes::LineGeometry:
        return QList<PlacementItem>(std::begin(kLineItems), std::end(kLineItems));
    case KaWkbTypes::PolygonGeometry:
        return QList<PlacementItem>(std::begin(kPolygonItems), std::end(kPolygonItems));
    default:
        return QList<PlacementItem>();
    }
}
}

class KaLabelPlacementPannelPrivate
{
public:
    KaLabelPlacementPannelPrivate(KaLabelPlacementPannel* pannel, KaWkbTypes::GeometryType type)
        : owner(pannel)
        , geometryType(type)
        , items(itemsOf(type))
    {
    }

    void loadLayerContents();
    void loadFeatureContents();
    void enable(bool on);
    void showCurrentItem();
    void applyCode(int code);
    // The bound layer, or null with a log line when it was deleted while bound.
    KaVectorLayer* liveLayer(const char* operation) const;

    KaLabelPlacementPannel* owner;
    // Held while a command is pushed. It is not recursive, hence the tryLock in applyCode: a plain
    // lock taken again on the same thread would hang.
    QMutex mutex;
    KaWkbTypes::GeometryType geometryType;
    // The loaded styles, each with the features that use it. An empty id list stands for a style
    // not tied to single features, such as that of a layer that is not mixed.
    KaLabelContentIds contents;
    QPointer<KaVectorLayer> layer;
    // Tells a layer deleted while bound from none bound at all, since the weak pointer is null in
    // both cases.
    bool hadLayer = false;
    // Empty when the pannel works on the whole layer.
    QList<qint64> featureIds;
    SARibbonGallery* gallery = nullptr;
    SARibbonGalleryGroup* group = nullptr;
    QString title;
    // Created without a parent, so the pannel's destructor deletes them.
    QList<QAction*> actions;
    QList<PlacementItem> items;
};

// Fills contents for the whole layer. A mixed layer gives one entry for each stored style that
// features of this geometry type use; any other layer gives at most one entry.
void KaLabelPlacementPannelPrivate::loadLayerContents()
{
    contents.clear();
    KaLayerDataProvider* provider = nativeProvider(layer);
    if (!isMixedLayer(layer)) {
        if (const QSharedPointer<KaLabelSettingsContent> content = singleLabelContent(layer))
            contents.insert(content, QList<qint64>());
        return;
    }
    if (!provider) {
        KaLogDebug() << QString::fromUtf8("图层数据提供者无效");
        return;
    }
    const QMap<qint64, KaLabelSettingsContent> styles = provider->allLabelStyle();
    for (auto it = styles.cbegin(); it != styles.cend(); ++it) {
        // A style may be used by features of another geometry type only; it then has no ids here
        // and is left to the pannel of that type.
        const QList<qint64> fids = provider->labelFeatures(it.key(), geometryType);
        if (!fids.isEmpty())
            contents.insert(QSharedPointer<KaLabelSettingsContent>(it.value().clone()), fids);
    }
    // With no labelled feature of this type yet, the default stands in, so the pannel still has a
    // style to show and to change.
    if (contents.isEmpty()) {
        if (KaLabelSettingsContent* fallback = mixedLabelDefault(geometryType))
            contents.insert(QSharedPointer<KaLabelSettingsContent>(fallback->clone()), QList<qint64>());
    }
}

// Fills contents from the bound feature ids, grouped by label style. In a layer that is not mixed
// the features share the layer's style, so the ids are ignored there.
void KaLabelPlacementPannelPrivate::loadFeatureContents()
{
    contents.clear();
    if (!isMixedLayer(layer)) {
        loadLayerContents();
        return;
    }
    KaLayerDataProvider* provider = nativeProvider(layer);
    if (!provider) {
        KaLogDebug() << QString::fromUtf8("图层数据提供者无效");
        return;
    }
    // Keeps one content object for each label id. The contents map is keyed by pointer, so without
    // this two features with the same label would land in two entries. With label 2 on features 4
    // and 7 and label 3 on feature 9, contents gets two entries: [4, 7] and [9].
    QMap<qint64, QSharedPointer<KaLabelSettingsContent>> byLabel;
    KaFeatureRequest request;
    request.setFilterFIDs(QSet<qint64>(featureIds.cbegin(), featureIds.cend()));
    KaFeatureIterator it = layer->features(request);
    KaFeature feature;
    while (it.next(feature)) {
        const KaGeometry* geometry = feature.geometry();
        // A mixed selection may hold other geometry types; those features are left out here.
        if (!feature.isValid() || !geometry || geometry->geometryType() != geometryType)
            continue;
        const KaField field = feature.field(QStringLiteral("ka_label"));
        // A feature without a label id has no style to change.
        if (!field.isValid() || field.value().isNull())
            continue;
        const qint64 labelId = field.value().toLongLong();
        auto known = byLabel.find(labelId);
        if (known == byLabel.end())
            known =
                byLabel.insert(labelId, QSharedPointer<KaLabelSettingsContent>(provider->labelStyle(labelId).clone()));
        contents[known.value()].append(feature.id());
    }
}

// Shows or hides the pannel along with enabling it, unlike updateEnable, which leaves the
// visibility alone.
void KaLabelPlacementPannelPrivate::enable(bool on)
{
    if (gallery)
        gallery->currentViewGroup()->setEnabled(on);
    owner->setEnabled(on);
    owner->setVisible(on);
}

// Selects an item only when every loaded style maps to the same code. When they differ the
// selection stays as it is, which after setLayer means none.
void KaLabelPlacementPannelPrivate::showCurrentItem()
{
    if (contents.isEmpty())
        return;
    const int code = owner->codeOf(contents.firstKey().data());
    for (auto it = contents.cbegin(); it != contents.cend(); ++it)
        if (owner->codeOf(it.key().data()) != code)
            return;
    // Stays -1 for code 0, as no action carries it, and the gallery then shows no selection.
    int row = -1;
    for (int i = 0; i < actions.size(); ++i)
        if (actions.at(i)->data().toInt() == code) {
            row = i;
            break;
        }
    gallery->currentViewGroup()->selectByIndex(row);
}

KaVectorLayer* KaLabelPlacementPannelPrivate::liveLayer(const char* operation) const
{
    if (!layer && hadLayer)
        KaLogWarn()
            << QStringLiteral("[KaLabelPlacementPannel::%1]:layer removed: nothing done").arg(QLatin1String(operation));
    return layer.data();
}

// Builds the change, pushes it as an undo step and rereads the styles. An unknown code or empty
// contents pushes nothing but still rereads.
void KaLabelPlacementPannelPrivate::applyCode(int code)
{
    if (!liveLayer("applyCode"))
        return;
    QMap<quint64, QVariant> changes;
    for (const PlacementItem& item : items) {
        if (item.code != code)
            continue;
        changes.insert(KaLabelChangeFlags::Placement, int(item.placement));
        // Code 104, for example, gives two changes, Placement to Curved and LinePlacementFlags to
        // AboveLine, while code 106 gives only Placement to Horizontal.
        if (item.secondFlag)
            changes.insert(item.secondFlag, item.secondValue);
    }
    if (!changes.isEmpty() && !contents.isEmpty()) {
        // A change raised while this pannel's command applies would lock again.
        if (!mutex.tryLock()) {
            KaLogWarn() << QStringLiteral(
                "[KaLabelPlacementPannel]:change refused: a placement change is being applied");
            return;
        }
        // The command gets clones as its snapshot, apart from the objects this pannel shows and
        // hands out.
        KaLabelContentIds old;
        for (auto it = contents.cbegin(); it != contents.cend(); ++it)
            old.insert(QSharedPointer<KaLabelSettingsContent>(it.key()->clone()), it.value());
        // The mixed-layer default takes the change too, as part of the step:
        // an undo gives new features the default they had before.
        MixedDefaultsChange defaults;
        if (isMixedLayer(layer)) {
            if (const KaLabelSettingsContent* current = mixedLabelDefault(geometryType)) {
                // Edited on a copy, so that the command receives both the old and the new default;
                // the default itself changes when the step stores it.
                std::unique_ptr<KaLabelSettingsContent> edited(current->clone());
                for (auto change = changes.cbegin(); change != changes.cend(); ++change)
                    setLabelProperty(edited.get(), change.key(), change.value());
                defaults.addLabel(geometryType, *current, *edited);
            }
        }
        auto* command = new KaLabelPlacementChangedCommand(old, layer, changes, owner);
        command->setMixedDefaults(defaults);
        // The push runs the redo at once, so the defaults have to be set before it. The stack owns
        // the command from here and may already have deleted it, so it is not used again.
        KaCoreModule::undoStackInstance()->push(command);
        mutex.unlock();
    }
    // The push also runs whatever is connected to the pannel's signal, so the layer is checked
    // again before it is read.
    if (!layer)
        return;
    // The redo wrote changed clones, so contents still holds the old values until this reload;
    // after a refusal it brings back what the layer kept.
    if (featureIds.isEmpty())
        loadLayerContents();
    else
        loadFeatureContents();
}

// Builds the gallery from the item table of the given type. Nothing is bound yet; setLayer does
// that later.
KaLabelPlacementPannel::KaLabelPlacementPannel(KaWkbTypes::GeometryType type, QWidget* parent)
    : SARibbonPannel(parent)
    , d(new KaLabelPlacementPannelPrivate(this, type))
{
    switch (type) {
    case KaWkbTypes::PointGeometry:
        d->title = tr("Point Label Placement");
        break;
    case KaWkbTypes::LineGeometry:
        d->title = tr("Line Label Placement");
        break;
    case KaWkbTypes::PolygonGeometry:
        d->title = tr("Polygon Label Placement");
        break;
    default:
        break;
    }
    for (const PlacementItem& item : d->items) {
        const QString text = tr(item.text);
        auto* action = new QAction(QIcon(QLatin1String(item.icon)), text, nullptr);
        action->setObjectName(text);
        action->setToolTip(text);
        // The link between the action and its table entry; the click handler and showCurrentItem
        // both read it back.
        action->setData(item.code);
        d->actions.append(action);
    }
    d->gallery = addGallery(false);
    d->group = d->gallery->addCategoryActions(d->title, d->actions);
    d->group->setGalleryGroupStyle(SARibbonGalleryGroup::IconWithText);
    d->group->setItemDelegate(new KaRibbonGalleryGroupItemDelegate(d->group, d->group));
    d->gallery->setCurrentViewGroup(d->group);
    SARibbonGalleryGroup* view = d->gallery->currentViewGroup();
    // The group shown in the ribbon needs its own delegate, and it takes its icon and grid sizes
    // from the category group so that both look alike.
    view->setItemDelegate(new KaRibbonGalleryGroupItemDelegate(view, view));
    view->setRecalcGridSizeBlock(true);
    view->setIconSize(d->group->iconSize());
    view->setGridSize(d->group->gridSize());
    d->gallery->getPopupViewPort()->setAttribute(Qt::WA_StyledBackground);
    connect(d->group, &SARibbonGalleryGroup::triggered, this, [this](QAction* action) {
        const int code = action->data().toInt();
        d->applyCode(code);
        // Blocks the group's signals while the picked item is selected, so the selection cannot
        // set off this handler again.
        const QSignalBlocker block(d->group);
        for (int row = 0; row < d->actions.size(); ++row)
            if (d->actions.at(row)->data().toInt() == code)
                d->group->selectByIndex(row);
    });
    // Two entries fit without scrolling, so the width is fixed from below and the gallery's
    // buttons are hidden. A button that is not found under its name is skipped.
    if (type == KaWkbTypes::PolygonGeometry) {
        d->gallery->setMinimumWidth(123);
        for (const char* name : {"SARibbonGalleryButtonUp", "SARibbonGalleryButtonDown", "SARibbonGalleryButtonMore"})
            if (QWidget* button = d->gallery->findChild<QWidget*>(QLatin1String(name)))
                button->hide();
    }
    pannelLayout()->setContentsMargins(6, 8, 8, 8);
}

void KaLabelPlacementPannel::showEvent(QShowEvent* event)
{
    SARibbonPannel::showEvent(event);
    // Cells as wide as the longest caption needs in the font the pannel is
    // shown in (its style sheet's), so that "Curve Above Line" and the like
    // are drawn whole in two lines.
    SARibbonGalleryGroup* view = d->gallery->currentViewGroup();
    // A style sheet's font takes effect only once the widget is polished, so measuring before this
    // could use the wrong font.
    view->ensurePolished();
    const QFontMetrics metrics(view->font());
    // Starts from the present cell width, so cells only ever grow: with cells 60 wide and a
    // longest caption of 72 the result is 72, and with a longest caption of 50 it stays 60.
    int width = d->group->gridSize().width();
    for (const QAction* action : qAsConst(d->actions))
        width = qMax(width, KaRibbonGalleryGroupItemDelegate::captionWidth(action->text(), metrics));
    // Nothing to do once the cells are wide enough, which is the usual case when the pannel is
    // shown again.
    if (width == d->group->gridSize().width())
        return;
    for (SARibbonGalleryGroup* group : {d->group, view})
        group->setGridSize(QSize(width, group->gridSize().height()));
    d->gallery->updateGeometry();
}

KaLabelPlacementPannel::~KaLabelPlacementPannel()
{
    qDeleteAll(d->actions);
}

KaWkbTypes::GeometryType KaLabelPlacementPannel::geometryType() const
{
    return d->geometryType;
}

// Null when nothing is bound and also once the bound layer has been deleted.
KaVectorLayer* KaLabelPlacementPannel::layer() const
{
    return d->layer;
}

// Refers to the pannel's own map, which setLayer and every reload clear and fill again; a caller
// that needs it longer has to copy it.
const KaLabelContentIds& KaLabelPlacementPannel::labelContents() const
{
    return d->contents;
}

// Maps a style back to the code of the item that would produce it, or to 0 when none would. A null
// content gives 0 too.
int KaLabelPlacementPannel::codeOf(const KaLabelSettingsContent* content) const
{
    if (!content)
        return 0;
    const KaLabeling::Placement placement = content->placement();
    switch (d->geometryType) {
    case KaWkbTypes::PointGeometry:
        // A quadrant numbered 4 gives code 5, the Center item.
        if (placement == KaLabeling::OverPoint)
            return 1 + int(content->quadrantPosition());
        if (placement == KaLabeling::OrderedPositionsAroundPoint) {
            if (content->predefinedPositionOrder().isEmpty())
                return 0;
            // The first position in the order names the item; the slightly-off ones have none.
            switch (content->predefinedPositionOrder().first()) {
            case KaLabeling::TopLeft:
                return 1;
            case KaLabeling::TopMiddle:
                return 2;
            case KaLabeling::TopRight:
                return 3;
            case KaLabeling::MiddleLeft:
                return 4;
            case KaLabeling::MiddleRight:
                return 6;
            case KaLabeling::BottomLeft:
                return 7;
            case KaLabeling::BottomMiddle:
                return 8;
            case KaLabeling::BottomRight:
                return 9;
            default:
                return 0;
            }
        }
        return 0;
    case KaWkbTypes::LineGeometry: {
        // Horizontal has no line flags to look at; any placement other than these three has no
        // item.
        if (placement != KaLabeling::Line && placement != KaLabeling::Curved)
            return placement == KaLabeling::Horizontal ? 106 : 0;
        // The start of the run in kLineItems: Curved with only AboveLine set gives 103 + 1 = 104.
        const int base = placement == KaLabeling::Line ? 100 : 103;
        const KaLabeling::LinePlacementFlags flags = content->linePlacementFlags();
        // Several flags may be set at once; the first match in the order on, above, below decides,
        // so OnLine together with AboveLine still gives the base code.
        if (flags.testFlag(KaLabeling::OnLine))
            return base;
        if (flags.testFlag(KaLabeling::AboveLine))
            return base + 1;
        if (flags.testFlag(KaLabeling::BelowLine))
            return base + 2;
        return 0;
    }
    case KaWkbTypes::PolygonGeometry:
        return placement == KaLabeling::AroundPoint ? 200 : placement == KaLabeling::Free ? 201 : 0;
    default:
        return 0;
    }
}

// Binds the pannel to a layer, or to some of its features when fids is not empty, and shows it
// only if it applies to them. A null layer unbinds and hides it.
void KaLabelPlacementPannel::setLayer(KaVectorLayer* layer, const QList<qint64>& fids)
{
    d->layer = layer;
    d->hadLayer = layer != nullptr;
    d->featureIds = fids;
    // Cleared first, because showCurrentItem leaves the selection alone when the styles differ,
    // and the item of the former layer would remain.
    d->gallery->currentViewGroup()->selectByIndex(-1);
    d->contents.clear();
    if (!layer) {
        d->enable(false);
        return;
    }
    // A mixed layer can hold any of the geometry types, so only other layers are checked against
    // the pannel's own.
    if (!isMixedLayer(layer) && layer->geometryType() != d->geometryType) {
        d->enable(false);
        return;
    }
    if (fids.isEmpty()) {
        d->loadLayerContents();
    } else {
        d->loadFeatureContents();
        // None of the given features has this geometry type and a label, so there is nothing to
        // change. The whole-layer case has no such test and stays visible even with empty
        // contents.
        if (d->contents.isEmpty()) {
            d->enable(false);
            return;
        }
    }
    d->enable(true);
    d->showCurrentItem();
}

// Rereads the styles of the bound layer or features after a change made elsewhere. The selected
// gallery item is not updated; only setLayer does that.
void KaLabelPlacementPannel::reloadLayer()
{
    // A disabled pannel returns before the layer is looked at, so a deleted layer is logged only
    // while the pannel is enabled.
    if (!isEnabled() || !d->liveLayer("reloadLayer"))
        return;
    if (d->featureIds.isEmpty())
        d->loadLayerContents();
    else
        d->loadFeatureContents();
}

void KaLabelPlacementPannel::updateEnable(bool enable)
{
    // The same condition as in setLayer, so a pannel that does not apply to the layer cannot be
    // enabled from outside. Without a layer the call changes nothing.
    if (d->layer && (isMixedLayer(d->layer) || d->layer->geometryType() == d->geometryType))
        setEnabled(enable);
}
