/*
 * Turns a click into one undo command that fills a field of the bound table's layer. The handler
 * checks table and layer, runs the dialog, checks both again, and only then gathers the
 * expression, target field and selected ids for the command.
 */
#include "KaCalculatePannel.h"

#include "KaApplication.h"
#include "KaAttributeTableWidget.h"
#include "KaCalculateDialog.h"
#include "KaCalculateFieldValueCommand.h"
#include "KaCoreModule.h"
#include "KaMessageBox.h"
#include "KaVectorLayer.h"

#include <QAction>
#include <QGridLayout>
#include <QPointer>
#include <QUndoStack>

class KaCalculatePannelPrivate
{
public:
    // Becomes null by itself when the table is destroyed, which the handler's checks rely on.
    QPointer<KaAttributeTableWidget> table;
    std::unique_ptr<QAction> calculate;
};

KaCalculatePannel::KaCalculatePannel(QWidget* parent)
    : SARibbonPannel(parent)
    , d(new KaCalculatePannelPrivate)
{
    d->calculate.reset(
        new QAction(QIcon(QStringLiteral(":/style/toolbar_attribute_table/calculate.svg")), tr("Calculate")));
    d->calculate->setObjectName(tr("Calculate"));
    d->calculate->setToolTip(tr("Calculate"));
    addLargeAction(d->calculate.get());
    pannelLayout()->setContentsMargins(6, 8, 8, 8);
    connect(d->calculate.get(), &QAction::triggered, this, [this]() {
        if (!d->table || !d->table->layer())
            return;
        QPointer<KaVectorLayer> layer = d->table->layer();
        if (!layer->isSupportsEditing()) {
            KaMessageBox::information(KaApplication::mainWindowWidget(),
                                      tr("This function is not supported for temporary layers"), KaMessageBox::Ok);
            return;
        }
        KaCalculateDialog dialog(layer, KaApplication::mainWindowWidget());
        // The dialog runs an event loop, so by now the layer or table may be gone, or the table
        // may show another layer. The expression was made for the first layer and is dropped then.
        if (dialog.exec() != QDialog::Accepted || !layer || !d->table || d->table->layer() != layer)
            return;
        const QString expression = dialog.expression();
        const KaFieldDefn target = dialog.fieldDefn();
        const QList<qint64> selected = d->table->selectFeatureIDs();
        const QSet<qint64> ids(selected.cbegin(), selected.cend());
        // push takes ownership of the command and calls its redo() at once, so no separate call
        // starts the calculation.
        KaCoreModule::undoStackInstance()->push(new KaCalculateFieldValueCommand(layer, target, expression, ids));
    });
}

KaCalculatePannel::~KaCalculatePannel() = default;

KaAttributeTableWidget* KaCalculatePannel::attributeTableWidget() const
{
    return d->table;
}

void KaCalculatePannel::setAttributeTableWidget(KaAttributeTableWidget* table)
{
    d->table = table;
}
