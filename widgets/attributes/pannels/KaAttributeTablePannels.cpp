/*
 * Builds three ribbon pannels that pass clicks on to the attribute table bound with
 * setAttributeTableWidget. Each constructor creates its actions, adds them to the ribbon and
 * connects handlers that look up the bound table at click time, so binding another table needs no
 * reconnecting. Export and flash go to the table's own slots, while zoom and pan hand its layer
 * and current feature id to the map view manager. The style pannel also works the other way:
 * binding a table marks the gallery entry for its present row height.
 */
#include "KaAttributeTablePannels.h"

#include "KaApplication.h"
#include "KaAttributeTableWidget.h"
#include "KaMapViewManager.h"
#include "KaMessageBox.h"
#include "KaRibbonGalleryGroupItemDelegate.h"
#include "KaVectorLayer.h"
#include "SARibbonGalleryGroup.h"
#include "SARibbonGalleryViewport.h"

#include <QAction>
#include <QActionGroup>
#include <QGridLayout>
#include <QMenu>
#include <QPointer>
#include <QWidgetAction>

#include <limits>

namespace
{
// A currentFeatureId() equal to this value counts as no current feature. As the smallest qint64 it
// leaves 0 and ids such as -1 usable as real ids.
const qint64 kNullFid = std::numeric_limits<qint64>::min();

// Returns an action without a parent, so the caller must take ownership; the callers here put it
// into a unique_ptr at once. The text, already translated, is also the object name, so a lookup by
// name depends on the language in use. An empty icon path leaves the icon unset.
QAction* makeAction(const QString& text, const QString& icon, const QVariant& data = QVariant())
{
    auto* action = new QAction();
    action->setText(text);
    if (!icon.isEmpty())
        action->setIcon(QIcon(icon));
    action->setObjectName(text);
    action->setToolTip(text);
    action->setData(data);
    return action;
}

void setPannelMargins(SARibbonPannel* pannel)
{
    pannel->pannelLayout()->setContentsMargins(6, 8, 8, 8);
}
}

// ---------------------------------------------------------------------------
// Export

class KaAttributeTableExportPannelPrivate
{
public:
    KaAttributeTableExportPannel* q;
    KaAttributeTableWidget* table = nullptr;
    // Goes with the private object, before the base class deletes its child widgets; a destroyed
    // QAction takes itself off the widgets it was added to.
    std::unique_ptr<QAction> exportAction;
};

KaAttributeTableExportPannel::KaAttributeTableExportPannel(QWidget* parent)
    : SARibbonPannel(parent)
    , d(new KaAttributeTableExportPannelPrivate{this})
{
    d->exportAction.reset(makeAction(tr("Export"), QStringLiteral(":/style/toolbar_attribute_table/export.svg")));
    addLargeAction(d->exportAction.get());
    setPannelMargins(this);
    connect(d->exportAction.get(), &QAction::triggered, this, [this]() {
        if (!d->table || !d->table->layer())
            return;
        // A layer that does not support editing ends here with a message, before the table's
        // export is started.
        if (!d->table->layer()->isSupportsEditing()) {
            KaMessageBox::information(KaApplication::mainWindowWidget(),
                                      tr("This function is not supported for temporary layers"), KaMessageBox::Ok);
            return;
        }
        d->table->slotExport();
    });
}

// Defaulted here and not in the header, because unique_ptr can only delete the private class where
// its definition is known.
KaAttributeTableExportPannel::~KaAttributeTableExportPannel() = default;

KaAttributeTableWidget* KaAttributeTableExportPannel::attributeTableWidget() const
{
    return d->table;
}

void KaAttributeTableExportPannel::setAttributeTableWidget(KaAttributeTableWidget* pWidget)
{
    d->table = pWidget;
}

// ---------------------------------------------------------------------------
// Row

class KaAttributeTableRowPannelPrivate
{
public:
    KaAttributeTableRowPannel* q;
    KaAttributeTableWidget* table = nullptr;
    std::unique_ptr<QAction> flash;
    std::unique_ptr<QAction> zoomTo;
    std::unique_ptr<QAction> panTo;
};

KaAttributeTableRowPannel::KaAttributeTableRowPannel(QWidget* parent)
    : SARibbonPannel(parent)
    , d(new KaAttributeTableRowPannelPrivate{this})
{
    d->flash.reset(makeAction(tr("Flash"), QStringLiteral(":/style/toolbar_attribute_table/flash.svg")));
    d->zoomTo.reset(makeAction(tr("Zoom To"), QStringLiteral(":/style/toolbar_attribute_table/zoom_current_row.svg")));
    d->panTo.reset(
        makeAction(tr("Pan To"), QStringLiteral(":/style/toolbar_attribute_table/translational_current_row.svg")));
    addLargeAction(d->flash.get());
    addSmallAction(d->zoomTo.get());
    addSmallAction(d->panTo.get());
    setPannelMargins(this);
    connect(d->flash.get(), &QAction::triggered, this, [this]() {
        if (d->table)
            d->table->slotFlash();
    });
    connect(d->zoomTo.get(), &QAction::triggered, this, [this]() {
        if (!d->table)
            return;
        // Read at the click, so it follows the row that is current then. Without a layer or a
        // current row the click does nothing.
        const qint64 fid = d->table->currentFeatureId();
        if (d->table->layer() && fid != kNullFid)
            KaMapViewManager::instance()->zoomToFeature(d->table->layer(), fid);
    });
    connect(d->panTo.get(), &QAction::triggered, this, [this]() {
        if (!d->table)
            return;
        const qint64 fid = d->table->currentFeatureId();
        // translationalTo takes a list, so the single id is wrapped: current feature 42 is passed
        // as {42}.
        if (d->table->layer() && fid != kNullFid)
            KaMapViewManager::instance()->translationalTo(d->table->layer(), QList<qint64>{fid});
    });
}

KaAttributeTableRowPannel::~KaAttributeTableRowPannel() = default;

KaAttributeTableWidget* KaAttributeTableRowPannel::attributeTableWidget() const
{
    return d->table;
}

void KaAttributeTableRowPannel::setAttributeTableWidget(KaAttributeTableWidget* pWidget)
{
    if (d->table == pWidget)
        return;
    d->table = pWidget;
}

// ---------------------------------------------------------------------------
// Style

class KaAttributeTableStylePannelPrivate
{
public:
    KaAttributeTableStylePannel* q;
    KaAttributeTableWidget* table = nullptr;
    std::unique_ptr<QAction> style;
    SARibbonGalleryGroup* gallery = nullptr;
    QMenu* menu = nullptr;
    // Owned here: the gallery's items.
    std::vector<std::unique_ptr<QAction>> heights;
};

KaAttributeTableStylePannel::KaAttributeTableStylePannel(QWidget* parent)
    : SARibbonPannel(parent)
    , d(new KaAttributeTableStylePannelPrivate{this})
{
    d->style.reset(makeAction(tr("Style"), QStringLiteral(":/style/toolbar_attribute_table/table_style.svg")));
    d->menu = new QMenu(this);
    d->menu->setFixedWidth(200);
    // Starts without a parent; setDefaultWidget below makes the widget action its owner, and that
    // action is a child of the menu.
    auto* viewport = new SARibbonGalleryViewport();
    viewport->setWindowFlags(viewport->windowFlags() | Qt::FramelessWindowHint);
    viewport->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    d->gallery = new SARibbonGalleryGroup(viewport);
    d->gallery->setGroupTitle(tr("Row Height"));
    d->gallery->setGalleryGroupStyle(SARibbonGalleryGroup::IconWithText);
    d->gallery->setRecalcGridSizeBlock(true);
    d->gallery->setItemDelegate(new KaRibbonGalleryGroupItemDelegate(d->gallery, d->gallery));
    d->gallery->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    d->gallery->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    d->gallery->setMaximumHeight(75);
    const struct
    {
        QString text;
        const char* icon;
    } items[] = {{tr("Normal"), ":/Resource/row_height.svg"},
                 {tr("Double"), ":/Resource/two_row_height.svg"},
                 {tr("Triple"), ":/Resource/three_row_height.svg"}};
    // Each action carries its table style as data: Normal 0, Double 1, Triple 2. The same number
    // is its position in heights and its row in the gallery, which setAttributeTableWidget relies
    // on, so keep the three in step when adding or reordering entries.
    int value = 0;
    for (const auto& item : items) {
        d->heights.emplace_back(makeAction(item.text, QString::fromLatin1(item.icon), value++));
        d->heights.back()->setCheckable(true);
        d->gallery->addActionItem(d->heights.back().get());
    }
    viewport->addWidget(d->gallery, d->gallery->groupTitle());
    auto* widgetAction = new QWidgetAction(d->menu);
    widgetAction->setDefaultWidget(viewport);
    d->menu->addAction(widgetAction);
    // Nothing runs on the button itself: any press opens the row height menu.
    addLargeActionMenu(d->style.get(), d->menu, QToolButton::InstantPopup);
    setPannelMargins(this);
    connect(d->gallery, &SARibbonGalleryGroup::triggered, this, [this](QAction* action) {
        // A click on Double reads 1 here and ends in setTableStyle(1).
        const int height = action->data().toInt();
        if (d->table)
            d->table->setTableStyle(height);
        // The click lands in the embedded gallery and not on an ordinary menu item, so the menu is
        // closed explicitly, with or without a bound table.
        d->menu->hide();
    });
}

KaAttributeTableStylePannel::~KaAttributeTableStylePannel() = default;

KaAttributeTableWidget* KaAttributeTableStylePannel::attributeTableWidget() const
{
    return d->table;
}

// Takes over the new table's style as the gallery's mark. Binding null or the same table again
// leaves the marks as they are.
void KaAttributeTableStylePannel::setAttributeTableWidget(KaAttributeTableWidget* pWidget)
{
    if (d->table == pWidget)
        return;
    d->table = pWidget;
    if (!pWidget)
        return;
    const int style = pWidget->tableStyle();
    // With three entries only 0 to 2 pass. A style of -1 or 3 leaves the gallery unchanged, where
    // at() would otherwise throw.
    if (style >= 0 && style < int(d->heights.size())) {
        // setChecked emits toggled but not triggered, so marking the action does not itself send
        // the style back to the table.
        d->heights.at(size_t(style))->setChecked(true);
        d->gallery->setCurrentIndex(d->gallery->model()->index(style, 0));
    }
}
