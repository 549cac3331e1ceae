/*
 * Copies the symbol or label style of one feature to other features of the same geometry type.
 * setSelectFeature records the source layer and feature id, and a menu entry later calls apply,
 * which reads the source's geometry type and style id and collects the targets from the source's
 * folder or the whole layer. Grouping then sorts the targets by the style they use now, and a
 * single command made from those groups and the source style goes onto the undo stack. Until
 * setSelectFeature has been given a feature, apply returns at its first check.
 */
#include "KaStyleAppliedToPannel.h"

#include "KaCoreModule.h"
#include "KaFeature.h"
#include "KaFeatureIterator.h"
#include "KaFeatureRequest.h"
#include "KaGeometry.h"
#include "KaLabelAppliedToCommand.h"
#include "KaLayerDataProvider.h"
#include "KaLayerSpatialiteDB.h"
#include "KaLogObject.h"
#include "KaStyleCommandSupport.h"
#include "KaSymbolAppliedToCommand.h"
#include "KaVectorLayer.h"
#include "SARibbonMenu.h"
#include "SARibbonToolButton.h"

#include <QAction>
#include <QGridLayout>
#include <QHash>
#include <QPointer>
#include <QUndoStack>

#include <functional>
#include <limits>
#include <memory>

namespace
{
// Marks that no feature is set. The lowest qint64 is used, so 0, -1 and other negative ids still
// count as features.
constexpr qint64 kNoFeature = std::numeric_limits<qint64>::min();
const QString kSymbolField = QStringLiteral("ka_symbol");
const QString kLabelField = QStringLiteral("ka_label");

void logSkipped(const QString& what)
{
    KaLogWarn() << QStringLiteral("[KaStyleAppliedToPannel]:%1").arg(what);
}

// Targets grouped by the style they use now, each group keyed by its own copy
// of that style; ids keep the order they were visited in. Targets without a
// style (a NULL key) group under a null style, so undo leaves them without one.
template <class Content>
class Grouping
{
public:
    using Reader = std::function<Content*(qint64 styleId)>;

    // read must return an object the grouping may own and delete, or null when the style cannot be
    // read.
    explicit Grouping(Reader read)
        : m_read(std::move(read))
    {
    }

    // Features 5, 6 and 7 with the style keys 12, 30 and 12 end up as two groups, 5 and 7 under
    // the copy of style 12 and 6 under the copy of style 30, with read called twice. A feature
    // whose style cannot be read is logged and joins no group, so the command never sees it.
    void add(qint64 fid, const QVariant& key)
    {
        if (key.isNull()) {
            // Null shared pointers compare equal, so all the features without a style share this
            // one entry.
            m_groups[QSharedPointer<Content>()].append(fid);
            return;
        }
        const qint64 styleId = key.toLongLong();
        // The groups are keyed by pointer, not by content. Each style id must therefore keep to a
        // single copy, as a second copy of the same style would split its features into two
        // groups.
        auto it = m_byStyle.find(styleId);
        if (it == m_byStyle.end()) {
            Content* copy = m_read(styleId);
            if (!copy) {
                logSkipped(QStringLiteral("feature %1 left out: its style %2 cannot be read").arg(fid).arg(styleId));
                return;
            }
            // Only successful reads are remembered; a style that failed is read again, and logged
            // again, for the next feature that uses it.
            it = m_byStyle.insert(styleId, QSharedPointer<Content>(copy));
        }
        m_groups[it.value()].append(fid);
    }

    // The reference is valid only as long as the grouping lives, and the keys share ownership of
    // the style copies.
    const QMap<QSharedPointer<Content>, QList<qint64>>& groups() const { return m_groups; }

private:
    Reader m_read;
    // Finds the one copy made for a style id; the same pointer is the key in m_groups.
    QHash<qint64, QSharedPointer<Content>> m_byStyle;
    QMap<QSharedPointer<Content>, QList<qint64>> m_groups;
};

// Gives the translated word for the menu and undo texts. Any other type gives an empty word, which
// does not stop the style from being applied.
QString geometryWord(int type)
{
    switch (type) {
    case KaWkbTypes::PointGeometry:
        return KaStyleAppliedToPannel::tr("Point");
    case KaWkbTypes::LineGeometry:
        return KaStyleAppliedToPannel::tr("Line");
    case KaWkbTypes::PolygonGeometry:
        return KaStyleAppliedToPannel::tr("Polygon");
    default:
        return QString();
    }
}
}

class KaStyleAppliedToPannelPrivate
{
public:
    // Where the copy goes.
    enum Targets
    {
        Siblings,
        WholeLayer
    };

    KaStyleAppliedToPannelPrivate(KaStyleAppliedToPannel* pannel, int kind)
        : q(pannel)
        , kind(kind)
    {
    }

    void apply(Targets targets);
    // The source feature: its geometry type and style id; false pushes nothing.
    bool readSource(KaLayerDataProvider* provider, int& type, qint64& styleId) const;
    // Ids of the features of the type directly in the source's folder, in tree
    // order, with their style ids.
    bool siblings(KaLayerDataProvider* provider, int type, QList<QPair<qint64, QVariant>>& out) const;
    // Every feature of the type in the layer, with its style key.
    QList<QPair<qint64, QVariant>> allOfType(int type) const;

    KaStyleAppliedToPannel* q;
    // Fixed for the life of the pannel. It is a plain int because the constructor takes any value;
    // apply turns away what is neither Symbol nor Label.
    const int kind;
    qint64 fid = kNoFeature;
    // Becomes null by itself when the layer is deleted, which apply checks before it uses the
    // layer.
    QPointer<KaVectorLayer> layer;
    bool hadLayer = false; // a layer removed later is logged, not taken for none given
    QAction* mainAction = nullptr;
    QAction* siblingAction = nullptr;
    QAction* layerAction = nullptr;
};

// Uses layer without a check, so apply must have made sure that it still exists.
bool KaStyleAppliedToPannelPrivate::readSource(KaLayerDataProvider* provider, int& type, qint64& styleId) const
{
    const KaFeature feature = layer->feature(fid);
    if (!feature.hasGeometry()) {
        logSkipped(QStringLiteral("feature %1 has no geometry: nothing applied").arg(fid));
        return false;
    }
    // The type comes from the feature itself, since a mixed layer holds several geometry types.
    type = feature.geometry()->geometryType();
    // A NULL style field converts to 0, and apply then looks up that id like any other.
    styleId = feature.attribute(kind == KaStyleAppliedToPannel::Symbol ? kSymbolField : kLabelField).toLongLong();
    Q_UNUSED(provider);
    return true;
}

// Returns false when the feature has no place in the tree. Otherwise it appends to out and leaves
// what was there. The source feature is not filtered out.
bool KaStyleAppliedToPannelPrivate::siblings(KaLayerDataProvider* provider, int type,
                                             QList<QPair<qint64, QVariant>>& out) const
{
    qint64 index = -1, parentId = -1;
    if (!provider->findFidIndex(index, parentId, fid))
        return false;
    // Ids straight from the tree; folders among them return no feature.
    const QList<qint64> children = provider->GetSpatialiteDb()->childIds(parentId);
    KaFeatureRequest request;
    // One request fetches all the children together; its results need not come in tree order, so
    // they are first gathered by id.
    request.setFilterFIDs(QSet<qint64>(children.cbegin(), children.cend()));
    const QString field = kind == KaStyleAppliedToPannel::Symbol ? kSymbolField : kLabelField;
    QHash<qint64, QVariant> styleOf;
    KaFeatureIterator it = layer->features(request);
    KaFeature feature;
    while (it.next(feature)) {
        if (feature.isValid() && feature.hasGeometry() && feature.geometry()->geometryType() == type)
            styleOf.insert(feature.FID(), feature.attribute(field));
    }
    // Walking the child ids again restores the tree order and drops what was not gathered. With
    // the children 8, 3 and 5, where 5 is a line and the source a point, out gets 8 and then 3.
    for (qint64 id : children) {
        auto found = styleOf.constFind(id);
        if (found != styleOf.cend())
            out.append({id, found.value()});
    }
    return true;
}

// The request has no filter, so this reads the whole layer; the order is the one the iterator
// gives.
QList<QPair<qint64, QVariant>> KaStyleAppliedToPannelPrivate::allOfType(int type) const
{
    const QString field = kind == KaStyleAppliedToPannel::Symbol ? kSymbolField : kLabelField;
    QList<QPair<qint64, QVariant>> out;
    KaFeatureRequest request;
    KaFeatureIterator it = layer->features(request);
    KaFeature feature;
    while (it.next(feature)) {
        if (feature.isValid() && feature.hasGeometry() && feature.geometry()->geometryType() == type)
            out.append({feature.FID(), feature.attribute(field)});
    }
    return out;
}

// Each check that fails returns before a command is created, so the undo stack stays as it was.
void KaStyleAppliedToPannelPrivate::apply(Targets targets)
{
    if (fid == kNoFeature)
        return;
    if (!layer) {
        if (hadLayer)
            logSkipped(QStringLiteral("layer removed: nothing applied"));
        return;
    }
    if (kind != KaStyleAppliedToPannel::Symbol && kind != KaStyleAppliedToPannel::Label)
        return;
    KaLayerDataProvider* provider = KaStyleCommandSupport::nativeProvider(layer.data());
    if (!provider || !provider->GetSpatialiteDb())
        return;
    int type = KaWkbTypes::UnknownGeometry;
    qint64 styleId = 0;
    if (!readSource(provider, type, styleId))
        return;
    const QString word = geometryWord(type);

    KaCommand* command = nullptr;
    if (kind == KaStyleAppliedToPannel::Symbol) {
        KaSymbolContent* source = provider->symbolStyle(styleId);
        if (!source) {
            logSkipped(
                QStringLiteral("feature %1: its style %2 cannot be read: nothing applied").arg(fid).arg(styleId));
            return;
        }
        // The grouping deletes what it is given, so it gets a clone and not the pointer the
        // provider returned.
        Grouping<KaSymbolContent> grouping([provider](qint64 id) -> KaSymbolContent* {
            KaSymbolContent* stored = provider->symbolStyle(id);
            return stored ? stored->clone() : nullptr;
        });
        QList<QPair<qint64, QVariant>> found;
        if (targets == Siblings) {
            if (!siblings(provider, type, found))
                return;
        } else
            found = allOfType(type);
        for (const auto& target : found)
            grouping.add(target.first, target.second);
        // The groups hold the styles used before the change, which undo needs, and source is the
        // style to be applied.
        command = new KaSymbolAppliedToCommand(grouping.groups(), source, layer.data());
        command->setText(targets == Siblings
                             ? KaStyleAppliedToPannel::tr("Apply symbol to sibling %1 features").arg(word)
                             : KaStyleAppliedToPannel::tr("Apply symbol to all %1 features").arg(word));
    } else {
        // Label styles come back by value, so there is no null to check for here, unlike with
        // symbols.
        const KaLabelSettingsContent source = provider->labelStyle(styleId);
        // The clone is needed because the returned style is a temporary that ends with the lambda.
        Grouping<KaLabelSettingsContent> grouping([provider](qint64 id) { return provider->labelStyle(id).clone(); });
        QList<QPair<qint64, QVariant>> found;
        if (targets == Siblings) {
            if (!siblings(provider, type, found))
                return;
        } else
            found = allOfType(type);
        for (const auto& target : found)
            grouping.add(target.first, target.second);
        command = new KaLabelAppliedToCommand(grouping.groups(), &source, layer.data());
        command->setText(targets == Siblings
                             ? KaStyleAppliedToPannel::tr("Apply labeling to sibling %1 features").arg(word)
                             : KaStyleAppliedToPannel::tr("Apply labeling to all %1 features").arg(word));
    }
    // The stack takes ownership of the command and runs it at once, so the styles change during
    // this call.
    KaCoreModule::undoStackInstance()->push(command);
}

KaStyleAppliedToPannel::KaStyleAppliedToPannel(int kind, QWidget* parent)
    : SARibbonPannel(parent)
    , d(new KaStyleAppliedToPannelPrivate(this, kind))
{
    d->mainAction =
        new QAction(QIcon(QStringLiteral(":/style/toolbar_feature/applied_to.svg")), tr("Applied To"), this);
    d->mainAction->setObjectName(d->mainAction->text());
    d->mainAction->setToolTip(tr("Applied To"));
    // The menu belongs to the pannel and both entries belong to the menu, so nothing here is
    // deleted by hand.
    auto* menu = new SARibbonMenu(this);
    d->siblingAction = new QAction(tr("Apply to sibling features"), menu);
    connect(
        d->siblingAction, &QAction::triggered, d->siblingAction,
        [this]() { d->apply(KaStyleAppliedToPannelPrivate::Siblings); }, Qt::DirectConnection);
    menu->addAction(d->siblingAction);
    d->layerAction = new QAction(tr("Apply to layer"), menu);
    connect(
        d->layerAction, &QAction::triggered, d->layerAction,
        [this]() { d->apply(KaStyleAppliedToPannelPrivate::WholeLayer); }, Qt::DirectConnection);
    menu->addAction(d->layerAction);
    d->mainAction->setMenu(menu);
    // With an instant popup a click opens the menu; the main action has no handler of its own.
    if (SARibbonToolButton* button = addLargeAction(d->mainAction))
        button->setPopupMode(QToolButton::InstantPopup);
    pannelLayout()->setContentsMargins(6, 8, 8, 8);
}

// Defined here because the unique_ptr can only delete the private class where its full definition
// is known.
KaStyleAppliedToPannel::~KaStyleAppliedToPannel() = default;

void KaStyleAppliedToPannel::setSelectFeature(KaVectorLayer* layer, qint64 fid)
{
    // The source is stored before the checks below, so the menu also works for layers whose
    // geometry type is not named in its texts.
    d->layer = layer;
    d->hadLayer = layer != nullptr;
    d->fid = fid;
    if (!layer || fid == kNoFeature || layer->wkbType() != KaWkbTypes::GeometryCollection)
        return;
    // The geometry returned by the layer is owned here and deleted on return.
    std::unique_ptr<KaGeometry> geometry(layer->geometry(fid));
    if (!geometry)
        return;
    // A point feature gives "Sibling Point Features" and "All Point Features". The early returns
    // above leave the texts from the previous call in place.
    const QString word = geometryWord(geometry->geometryType());
    d->siblingAction->setText(tr("Sibling %1 Features").arg(word));
    d->layerAction->setText(tr("All %1 Features").arg(word));
}
