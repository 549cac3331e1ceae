/*
 * Builds the modal properties dialog of a layer and decides, at Apply or Ok, whether the edited
 * values may still be written. The constructor notes the layer and the current replacement number,
 * builds the controls, fills them from the layer and connects them afterwards. Apply's enabled
 * state doubles as the record that an edit is pending. applyChanges() tests the tree item, then
 * the layer and its file, before it lets the page collect undo commands, and a closed flag keeps a
 * refusal from being told twice.
 */
#include "KaLayerPropertiesDialog.h"

#include "KaCommand.h"
#include "KaCoreModule.h"
#include "KaFailureNotice.h"
#include "KaFileReplacements.h"
#include "KaLayerDataProvider.h"
#include "KaLayerPropertiesUndoCommand.h"
#include "KaLayerPropertiesWidget.h"
#include "KaLayerSpatialiteDB.h"
#include "KaTitleBar.h"
#include "KaTreeItemRef.h"
#include "KaVectorLayer.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QUndoStack>
#include <QVBoxLayout>

#include <optional>

namespace
{
const int kWidth = 420;
}

struct KaLayerPropertiesDialogPrivate
{
    QButtonGroup* group = nullptr;
    // Already null when the layer emits destroyed(), so closeReplaced() called from that signal
    // takes its branch for a freed layer.
    QPointer<KaVectorLayer> layer;
    QString shownName;
    // The replacement number when the dialog read the layer's values.
    quint64 shownAt = 0;
    // Stays empty without a tree item, and applyChanges() then skips the tree check.
    std::optional<KaHeldTreeItem> item;
    bool closed = false;
    KaLayerPropertiesWidget* properties = nullptr;
    // "General", "Style", "Bubble" (the last two hidden) and the pages they show.
    QList<QPushButton*> pageButtons;
    QStackedWidget* stack = nullptr;
    QPushButton* apply = nullptr;
    QPushButton* ok = nullptr;
    QPushButton* cancel = nullptr;
};

KaLayerPropertiesDialog::KaLayerPropertiesDialog(KaVectorLayer* layer, QWidget* parent)
    : KaDialog(parent)
    , d(new KaLayerPropertiesDialogPrivate)
{
    d->layer = layer;
    // Taken before showLayer() reads the values, so a replacement in between still counts as
    // later. With 4 noted here, a file whose number is 5 is refused and one with 4 is written.
    d->shownAt = KaFileReplacements::current();
    if (layer)
        connect(layer, &QObject::destroyed, this, [this]() { closeReplaced(d->apply->isEnabled()); });
    setObjectName(QStringLiteral("KaLayerPropertiesDialogClass"));
    setFixedWidth(kWidth);
    QWidget* central = centralWidget();
    auto* layout = new QVBoxLayout(central);
    buildPageButtons(central, layout);
    buildPages(central, layout);
    buildButtonRow(central, layout);
    showLayer(layer);
    connectControls();
    fitToRows();
}

// Runs last in the constructor, because showLayer() decides which rows are visible. Both layouts
// are invalidated first, since they cache their size hints and the height is taken from them.
void KaLayerPropertiesDialog::fitToRows()
{
    // As tall as the rows the layer shows (the feature-name row only for a
    // mixed layer), measured in the font it shows: no empty room above the
    // buttons. The width stays.
    ensurePolished();
    if (QLayout* form = centralWidget()->layout()) {
        form->invalidate();
        form->activate();
    }
    centralWidget()->updateGeometry();
    if (QLayout* whole = layout()) {
        whole->invalidate();
        whole->activate();
    }
    setFixedSize(kWidth, sizeHint().height());
}

void KaLayerPropertiesDialog::buildPageButtons(QWidget* central, QVBoxLayout* layout)
{
    auto* pages = new QHBoxLayout;
    d->group = new QButtonGroup(this);
    const struct
    {
        const char* text;
        const char* name;
    } buttons[] = {{QT_TR_NOOP("General"), "pushButton_SatelliteMap"},
                   {QT_TR_NOOP("Style"), "pushButton_DigitaMap"},
                   {QT_TR_NOOP("Bubble"), "pushButton_TerrainMmap"}};
    QList<QPushButton*>& pageButtons = d->pageButtons;
    // The ids 0 to 2 are also the page indexes in the stack, so the buttons here and the pages in
    // buildPages() must keep the same order.
    for (int id = 0; id < 3; ++id) {
        auto* button = new QPushButton(tr(buttons[id].text), central);
        button->setObjectName(QLatin1String(buttons[id].name));
        button->setCheckable(true);
        d->group->addButton(button, id);
        pages->addWidget(button);
        pageButtons.append(button);
    }
    auto* stretch = new QWidget(central);
    stretch->setObjectName(QStringLiteral("widget_Stretch"));
    stretch->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    pages->addWidget(stretch);
    layout->addLayout(pages);
    pageButtons.at(0)->setChecked(true);
    pageButtons.at(1)->hide();
    pageButtons.at(2)->hide();
}

void KaLayerPropertiesDialog::buildPages(QWidget* central, QVBoxLayout* layout)
{
    auto* stack = new QStackedWidget(central);
    d->stack = stack;
    stack->setObjectName(QStringLiteral("stackedWidget_Table"));
    auto* page = new QWidget(stack);
    page->setObjectName(QStringLiteral("page"));
    auto* pageLayout = new QVBoxLayout(page);
    d->properties = new KaLayerPropertiesWidget(page);
    d->properties->setObjectName(QStringLiteral("widget_Properties"));
    pageLayout->addWidget(d->properties);
    stack->addWidget(page);
    // Blank pages at indexes 1 and 2, matching the ids of the two hidden buttons.
    for (const char* name : {"page_2", "page_3"}) {
        auto* empty = new QWidget(stack);
        empty->setObjectName(QLatin1String(name));
        stack->addWidget(empty);
    }
    layout->addWidget(stack);
}

void KaLayerPropertiesDialog::buildButtonRow(QWidget* central, QVBoxLayout* layout)
{
    auto* row = new QHBoxLayout;
    row->addStretch();
    d->apply = new QPushButton(tr("Apply"), central);
    d->apply->setObjectName(QStringLiteral("pushButton_Apply"));
    d->ok = new QPushButton(tr("Ok"), central);
    d->ok->setObjectName(QStringLiteral("pushButton_Ok"));
    d->ok->setDefault(true);
    d->cancel = new QPushButton(tr("Cancel"), central);
    d->cancel->setObjectName(QStringLiteral("pushButton_Cancel"));
    row->addWidget(d->apply);
    row->addWidget(d->ok);
    row->addWidget(d->cancel);
    layout->addLayout(row);
}

void KaLayerPropertiesDialog::showLayer(KaVectorLayer* layer)
{
    setWindowTitle(tr("[%1] Layer Properties"));
    if (layer && layer->isValid()) {
        d->shownName = layer->name();
        updateTitle();
        d->properties->setLayer(layer);
    }
    d->apply->setEnabled(false);
}

void KaLayerPropertiesDialog::connectControls()
{
    QStackedWidget* stack = d->stack;
    const QList<QPushButton*> pageButtons = d->pageButtons;
    // The page emits this only for the first edit since its last apply. Apply may therefore be
    // switched off only where the page's modified flag is cleared too, or later edits would not
    // switch it on again.
    connect(d->properties, &KaLayerPropertiesWidget::sigPropertiesChange, d->apply, &QPushButton::setEnabled);
    connect(d->group, QOverload<int>::of(&QButtonGroup::buttonClicked), this, [this, stack, pageButtons](int id) {
        stack->setCurrentIndex(id);
        pageButtons.at(1)->setProperty("IsClickedOnRight", id == 2);
        // Style sheet selectors on a dynamic property are evaluated when a widget is polished, so
        // the new value shows only after this round.
        pageButtons.at(1)->style()->unpolish(pageButtons.at(1));
        pageButtons.at(1)->style()->polish(pageButtons.at(1));
    });
    connect(d->apply, &QPushButton::clicked, this, [this]() {
        d->apply->setEnabled(false);
        applyChanges(true);
    });
    connect(d->ok, &QPushButton::clicked, this, [this]() {
        // The argument only tells whether a refusal has a change to report; the page itself knows
        // if there is something to write. After a refusal the dialog is already rejected, so
        // accept() must not follow.
        if (applyChanges(d->apply->isEnabled()))
            accept();
    });
    connect(d->cancel, &QPushButton::clicked, this, &QDialog::reject);
}

KaLayerPropertiesDialog::~KaLayerPropertiesDialog() = default;

void KaLayerPropertiesDialog::holdItem(KaMapTreeDataItem* item)
{
    // A layer shown by no item of the tree has nothing to lose.
    if (item)
        d->item = KaHeldTreeItem(item);
}

void KaLayerPropertiesDialog::updateTitle()
{
    if (d->shownName.isEmpty())
        return;
    QLabel* titleLabel = titleBar() ? titleBar()->titleLabel() : nullptr;
    // Measured in the title label's own font where there is one; a name wider than 240 pixels is
    // cut and ends in an ellipsis.
    const QFontMetrics metrics(titleLabel ? titleLabel->font() : font());
    setWindowTitle(tr("[%1] Layer Properties").arg(metrics.elidedText(d->shownName, Qt::ElideRight, 240)));
}

// Also false for a freed layer or one without a Spatialite store, which is why applyChanges()
// tests the layer pointer separately.
bool KaLayerPropertiesDialog::replacedSinceShown() const
{
    auto* store = d->layer ? qobject_cast<KaLayerDataProvider*>(d->layer->dataProvider()) : nullptr;
    KaLayerSpatialiteDB* db = store ? store->GetSpatialiteDb() : nullptr;
    return db && db->replacementNumber() > d->shownAt;
}

void KaLayerPropertiesDialog::closeReplaced(bool changed)
{
    // A refusal told earlier, here or by the tree item, is not repeated when the layer is freed
    // afterwards.
    if (d->closed)
        return;
    d->closed = true;
    if (changed) {
        // The layer's own file, else the layer list that freed the layer.
        QString where = d->layer ? d->shownName : KaFileReplacements::replacedSince(d->shownAt);
        if (where.isEmpty())
            where = d->shownName;
        KaFailureNotice::post(KaCommand::tr("The change"), where, KaFailureNotice::replacedReason());
    }
    reject();
}

bool KaLayerPropertiesDialog::applyChanges(bool changed)
{
    // Values shown from a file another program replaced since are not
    // written over what it holds now.
    if (d->layer && d->item && !d->closed && !d->item->again(changed ? KaCommand::tr("The change") : QString())) {
        // Told by the tree's own answer.
        d->closed = true;
        reject();
        return false;
    }
    if (!d->layer || replacedSinceShown()) {
        closeReplaced(changed);
        return false;
    }
    if (!d->layer->isValid())
        return true;
    // The page adds its commands as children of this macro, and they run only when push() hands it
    // to the undo stack, which then owns it. A macro without children would be an undo step that
    // does nothing, so it is deleted instead.
    auto* macro = new KaLayerPropertiesUndoCommand(nullptr);
    d->properties->applyProperties(macro);
    if (macro->childCount() > 0)
        KaCoreModule::undoStackInstance()->push(macro);
    else
        delete macro;
    // push() has run the commands by now, so a rename can be read back from the layer; the title
    // must follow because the dialog stays open after Apply.
    if (d->shownName != d->layer->name()) {
        d->shownName = d->layer->name();
        updateTitle();
    }
    return true;
}
