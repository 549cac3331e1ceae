/*
 * Runs selection commands on the bound attribute table and keeps their buttons in step with its
 * selection. Binding a table sets the buttons from its selected ids at once, and later changes
 * arrive through sigSelectRowsChanged. The handlers fetch the ids again at click time and do not
 * rely on the enabled state. Zoom and pan go through the map view manager, whereas selecting by
 * expression and flashing are left to the table.
 */
#include "KaAttributeTableSelectPannel.h"

#include "KaApplication.h"
#include "KaAttributeTableSelectDialog.h"
#include "KaAttributeTableWidget.h"
#include "KaMapViewManager.h"
#include "KaVectorLayer.h"

#include <QAction>
#include <QGridLayout>
#include <QToolButton>

class KaAttributeTableSelectPannelPrivate
{
public:
    KaAttributeTableWidget* table = nullptr;
    std::unique_ptr<QAction> select;
    std::unique_ptr<QAction> zoom;
    std::unique_ptr<QAction> pan;
    std::unique_ptr<QAction> flash;

    // No ids disable all three actions, one id enables all three, and three ids enable zoom and
    // pan but not flash, which works on a single feature. The select action is left alone, since
    // it needs no selection.
    void applyEnableRule(const QList<qint64>& ids)
    {
        zoom->setEnabled(!ids.isEmpty());
        pan->setEnabled(!ids.isEmpty());
        flash->setEnabled(ids.size() == 1);
    }
};

namespace
{
QAction* makeAction(const QString& text, const QString& toolTip, const QString& icon)
{
    auto* action = new QAction(QIcon(icon), text);
    action->setObjectName(text);
    action->setToolTip(toolTip);
    return action;
}
}

KaAttributeTableSelectPannel::KaAttributeTableSelectPannel(QWidget* parent)
    : SARibbonPannel(parent)
    , d(new KaAttributeTableSelectPannelPrivate)
{
    d->select.reset(makeAction(tr("Select by Attributes"), tr("Select by Attributes"),
                               QStringLiteral(":/style/toolbar_attribute_table/attribute_selected.svg")));
    d->zoom.reset(
        makeAction(tr("Zoom To"), tr("Zoom To Selection"), QStringLiteral(":/style/toolbar_attribute_table/zoom.svg")));
    d->pan.reset(makeAction(tr("Pan To"), tr("Pan To Selection"),
                            QStringLiteral(":/style/toolbar_attribute_table/translational.svg")));
    d->flash.reset(makeAction(tr("Flash"), tr("Flash"), QStringLiteral(":/style/toolbar_attribute_table/flash.svg")));
    addLargeAction(d->select.get());
    addLargeAction(d->zoom.get());
    addLargeAction(d->pan.get());
    addLargeAction(d->flash.get());
    // Must come after the addLargeAction calls, which create the buttons searched here. The button
    // is recognised by its default action, so the width does not depend on its text.
    for (QToolButton* button : findChildren<QToolButton*>()) {
        if (button->defaultAction() == d->select.get())
            button->setMinimumWidth(70);
    }
    pannelLayout()->setContentsMargins(6, 8, 8, 8);

    connect(d->select.get(), &QAction::triggered, this, [this]() {
        if (!d->table)
            return;
        KaAttributeTableSelectDialog dialog(d->table->layer(), KaApplication::mainWindowWidget());
        // exec() runs its own event loop, in which the table may be unbound, so the pointer is
        // checked again. The expression goes to the table bound now.
        if (dialog.exec() == QDialog::Accepted && d->table)
            d->table->setSelectExpression(dialog.expression());
    });
    connect(d->zoom.get(), &QAction::triggered, this, [this]() {
        if (!d->table || !d->table->layer())
            return;
        KaVectorLayer* layer = d->table->layer();
        const QList<qint64> ids = d->table->selectFeatureIDs();
        if (ids.isEmpty())
            return;
        // A single feature is zoomed to by id, without touching the layer's selection.
        if (ids.size() == 1) {
            KaMapViewManager::instance()->zoomToFeature(layer, ids.first());
            return;
        }
        // The table's selection is its own; the layer's selection comes back afterwards.
        const QSet<qint64> saved = layer->selectedFeatureIDs();
        // zoomToSelected gets only the layer, so the ids must be its selection during the call.
        // With {4} selected in the layer and rows 7 and 9 in the table, the selection becomes {7,
        // 9} for the zoom and then {4} again.
        layer->selectByIDs(QSet<qint64>(ids.cbegin(), ids.cend()), KaMapping::SetSelection);
        KaMapViewManager::instance()->zoomToSelected(layer);
        layer->selectByIDs(saved, KaMapping::SetSelection);
    });
    connect(d->pan.get(), &QAction::triggered, this, [this]() {
        if (!d->table || !d->table->layer())
            return;
        const QList<qint64> ids = d->table->selectFeatureIDs();
        if (!ids.isEmpty())
            KaMapViewManager::instance()->translationalTo(d->table->layer(), ids);
    });
    connect(d->flash.get(), &QAction::triggered, this, [this]() {
        if (d->table)
            d->table->slotFlashSelectedOne();
    });
}

KaAttributeTableSelectPannel::~KaAttributeTableSelectPannel() = default;

KaAttributeTableWidget* KaAttributeTableSelectPannel::attributeTableWidget() const
{
    return d->table;
}

void KaAttributeTableSelectPannel::setAttributeTableWidget(KaAttributeTableWidget* table)
{
    // Without this return, binding the same table twice would connect the signal twice.
    if (d->table == table)
        return;
    if (d->table)
        disconnect(d->table, &KaAttributeTableWidget::sigSelectRowsChanged, this,
                   &KaAttributeTableSelectPannel::selectRowsChanged);
    d->table = table;
    if (!table)
        return;
    // The signal reports only later changes, so the selection the table already has is applied
    // here.
    d->applyEnableRule(table->selectFeatureIDs());
    connect(table, &KaAttributeTableWidget::sigSelectRowsChanged, this,
            &KaAttributeTableSelectPannel::selectRowsChanged);
}

void KaAttributeTableSelectPannel::selectRowsChanged(const QList<qint64>& ids)
{
    // Accepts ids only from the bound table. A direct call made outside signal delivery has a null
    // sender and changes nothing.
    if (sender() && sender() == d->table)
        d->applyEnableRule(ids);
}

void KaAttributeTableSelectPannel::slotCurrentChanged(const QModelIndex& index)
{
    // The signal must come from the table itself, not from its model or another object. Only flash
    // follows the current index; the next selectRowsChanged sets it by the number of ids again.
    if (sender() && sender() == d->table)
        d->flash->setEnabled(index.isValid());
}
