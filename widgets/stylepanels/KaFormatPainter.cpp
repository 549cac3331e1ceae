/*
 * Keeps copies of the symbol and label style of one selected feature, the source of a format
 * painter. Each selection arrives in mapCurrentSelect, which reads the styles through the layer's
 * data provider and enables the action only if that worked. A selection made while the action is
 * checked reads the kept source again and unchecks it. The ribbon action at the end builds buttons
 * that exchange their checked state with it and pass their clicks on.
 */
#include "KaFormatPainter.h"

#include "KaDblClickToolButton.h"
#include "KaFeature.h"
#include "KaGeometry.h"
#include "KaLabelSettingsContent.h"
#include "KaLayerDataProvider.h"
#include "KaLogObject.h"
#include "KaMapViewManager.h"
#include "KaSymbolContent.h"
#include "KaVectorLayer.h"

#include <QAction>
#include <QPointer>

#include <memory>

class KaFormatPainterPrivate
{
public:
    // Reads the source's styles into what is kept; false leaves them as they were.
    bool readSource();

    std::unique_ptr<QAction> action;
    QPointer<KaVectorLayer> layer;
    bool hadLayer = false; // a layer removed later is logged, not taken for none given
    qint64 fid = KA_NULL_FID;
    KaWkbTypes::GeometryType geometryType = KaWkbTypes::UnknownGeometry;
    // Null until a read succeeds; symbol and label are set together and dropped together.
    std::unique_ptr<KaSymbolContent> symbol;
    std::unique_ptr<KaLabelSettingsContent> label;
};

bool KaFormatPainterPrivate::readSource()
{
    if (!layer) {
        if (hadLayer)
            KaLogWarn() << QStringLiteral("[KaFormatPainter]:source layer removed: nothing kept");
        return false;
    }
    auto* provider = qobject_cast<KaLayerDataProvider*>(layer->dataProvider());
    if (!provider)
        return false;
    KaSymbolContent* symbolStyle = nullptr;
    KaLabelSettingsContent labelStyle;
    KaWkbTypes::GeometryType type = KaWkbTypes::UnknownGeometry;
    // Only a mixed layer has styles per feature, found through the feature's own keys; other
    // layers give their default style, whichever feature was picked.
    if (layer->wkbType() == KaWkbTypes::GeometryCollection) {
        const KaFeature feature = layer->feature(fid);
        if (!feature.hasGeometry())
            return false;
        type = feature.geometry()->geometryType();
        symbolStyle = provider->symbolStyle(feature.attribute(QStringLiteral("ka_symbol")).toLongLong());
        labelStyle = provider->labelStyle(feature.attribute(QStringLiteral("ka_label")).toLongLong());
    } else {
        symbolStyle = provider->defaultSymbolStyle();
        labelStyle = provider->labelStyle();
        // A type not listed here, MultiPoint for one, leaves UnknownGeometry, yet the read still
        // succeeds.
        switch (layer->wkbType()) {
        case KaWkbTypes::Point:
            type = KaWkbTypes::PointGeometry;
            break;
        case KaWkbTypes::LineString:
            type = KaWkbTypes::LineGeometry;
            break;
        case KaWkbTypes::Polygon:
            type = KaWkbTypes::PolygonGeometry;
            break;
        default:
            break;
        }
    }
    // The members are written only past this point, so a failed read can't leave a new geometry
    // type beside old styles.
    if (!symbolStyle)
        return false;
    geometryType = type;
    symbol.reset(symbolStyle->clone());
    label.reset(labelStyle.clone());
    return true;
}

KaFormatPainter::KaFormatPainter(QObject* parent)
    : QObject(parent)
    , d(new KaFormatPainterPrivate)
{
    // Has no parent because the unique_ptr deletes it.
    d->action.reset(new QAction);
    d->action->setCheckable(true);
    d->action->setEnabled(false);
}

KaFormatPainter::~KaFormatPainter() = default;

QAction* KaFormatPainter::action() const
{
    return d->action.get();
}

// Still owned by the painter: the next successful read or unusable selection deletes it, so
// callers shouldn't hold on to the pointer.
const KaSymbolContent* KaFormatPainter::symbolStyle() const
{
    return d->symbol.get();
}

const KaLabelSettingsContent* KaFormatPainter::labelStyle() const
{
    return d->label.get();
}

KaVectorLayer* KaFormatPainter::sourceLayer() const
{
    return d->layer.data();
}

// Not reset when the styles are dropped, so it may name an earlier source while symbolStyle() is
// null.
qint64 KaFormatPainter::sourceFeatureId() const
{
    return d->fid;
}

KaWkbTypes::GeometryType KaFormatPainter::sourceGeometryType() const
{
    return d->geometryType;
}

void KaFormatPainter::mapCurrentSelect(const QMap<KaVectorLayer*, QList<qint64>>& selection)
{
    if (d->action->isChecked()) {
        // While painting, a selection only ends the armed state.
        d->readSource();
        d->action->setChecked(false);
        return;
    }
    bool read = false;
    // Two features of one layer, or one in each of two layers, leave read false: the kept styles
    // go and the action is disabled.
    if (selection.size() == 1 && selection.first().size() == 1) {
        d->layer = selection.firstKey();
        d->hadLayer = d->layer != nullptr;
        d->fid = selection.first().first();
        read = d->readSource();
    }
    if (!read) {
        d->symbol.reset();
        d->label.reset();
    }
    d->action->setEnabled(read);
    d->action->setChecked(false);
    if (!selection.isEmpty())
        KaMapViewManager::instance()->refresh();
}

KaFormatPainterAction::KaFormatPainterAction(QWidget* parent)
    : QWidgetAction(parent)
{
}

KaFormatPainterAction::~KaFormatPainterAction() = default;

QWidget* KaFormatPainterAction::createWidget(QWidget* parent)
{
    auto* button = new KaDblClickToolButton(parent);
    button->setButtonType(SARibbonToolButton::LargeButton);
    button->setIcon(QIcon(QStringLiteral(":/style/toolbar_edit/Format_Brush.svg")));
    button->setText(tr("Format Painter"));
    // The ribbon's other buttons name themselves on hover; this one too.
    button->setToolTip(tr("Format Painter"));
    button->setCheckable(true);
    button->setEnabled(false);
    // toggled fires only on a real change, so these two opposite connections can't call each other
    // endlessly.
    connect(button, &QToolButton::toggled, this, &QAction::setChecked);
    connect(this, &QAction::toggled, button, &QToolButton::setChecked);
    connect(button, &KaDblClickToolButton::doubleClicked, this, &KaFormatPainterAction::doubleClicked);
    connect(button, &QToolButton::clicked, this, &KaFormatPainterAction::clicked);
    return button;
}
