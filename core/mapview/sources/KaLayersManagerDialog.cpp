/*
 * Lists the system and user map sources in a table and lets the user add, edit and delete the user
 * ones. Changes are first collected in addedMaps, editedMaps and removedMapIds, while the table
 * already shows them; slotApply() passes them to KaMapManager, cleans up icon files and reloads
 * the table, which empties the three collections. System rows come first, so a row number below
 * systemRowCount means a system row, and this test guards editing and deleting. Each row's map id
 * and state are stored in its item in column 3, from which rowMapId() and rowState() read them.
 */
#include "KaLayersManagerDialog.h"

#include "KaApplication.h"
#include "KaConfigIni.h"
#include "KaCoreModule.h"
#include "KaCustomMapInfoEditDialog.h"
#include "KaCustomMapInfoTableDelegate.h"
#include "KaCustomTableMapTypeItem.h"
#include "KaLayersManagerDialog_p.h"
#include "KaLogObject.h"
#include "KaMapManager.h"
#include "KaMessageBox.h"
#include "KaTitleBar.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSet>
#include <QTableWidget>

#include <algorithm>

namespace
{
const int kIdRole = Qt::UserRole + 1;
const int kStateRole = Qt::UserRole + 2;
const char* const kDefaultIcon = ":/map/MapIcon/CustomMap.png";

QString withoutLineBreaks(QString text)
{
    return text.remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
}

QTableWidgetItem* plainItem(const QString& text, bool centred)
{
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    if (centred)
        item->setTextAlignment(Qt::AlignCenter);
    return item;
}

// The canonical form of the user map-icon folder, with a trailing "/".
QString iconFolder()
{
    const QString canonical = QFileInfo(KaCoreModule::GetUserCustomMapIconDir()).canonicalFilePath();
    // canonicalFilePath() is empty for a folder that does not exist. The slash keeps a neighbour
    // such as "icons2" from passing as inside "icons".
    return canonical.isEmpty() ? QString() : canonical + QLatin1Char('/');
}

// True when the path, links resolved, names a file inside the folder.
bool liesInIconFolder(const QString& path)
{
    const QString folder = iconFolder();
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // Every string starts with an empty one, so a missing folder must be ruled out before the
    // comparison.
    return !folder.isEmpty() && !canonical.isEmpty() && canonical.startsWith(folder);
}
}

// --- private part --------------------------------------------------------------

KaLayersManagerDialogPrivate::KaLayersManagerDialogPrivate(KaLayersManagerDialog* owner)
    : dialog(owner)
{
}

// Gives -1 for a row without an edit item, which updateMapRow() and editRow() turn away.
int KaLayersManagerDialogPrivate::rowState(int row) const
{
    QTableWidgetItem* item = table->item(row, 3);
    return item ? item->data(kStateRole).toInt() : -1;
}

int KaLayersManagerDialogPrivate::rowMapId(int row) const
{
    QTableWidgetItem* item = table->item(row, 3);
    return item ? item->data(kIdRole).toInt() : -1;
}

// Rebuilds the table from the manager and forgets all pending changes, so slotApply() calls it
// only after it has handed them over.
void KaLayersManagerDialogPrivate::loadMapTable()
{
    addedMaps.clear();
    editedMaps.clear();
    removedMapIds.clear();
    table->clearContents();
    const QList<KaMapInfo> systemMaps = KaMapManager::instance()->maps();
    const QList<KaCustomMapInfo> userMaps = KaMapManager::instance()->customMaps();
    // System maps take the rows from 0 on. With 5 system and 2 user maps, rows 5 and 6 are the
    // user's and the rows below 5 are fixed.
    systemRowCount = systemMaps.size();
    table->setRowCount(systemMaps.size() + userMaps.size());
    int row = 0;
    auto fill = [this, &row](const KaMapInfo& info, const QString& editText, int state) {
        table->setItem(row, 0, plainItem(QStringLiteral("%1").arg(row + 1), true));
        table->setItem(row, 1, plainItem(KaMapManager::oneLineName(info), false));
        // The cell widget lets clicks through, and the table's itemDoubleClicked needs an item in
        // the cell to report them.
        table->setItem(row, 2, new QTableWidgetItem());
        table->setCellWidget(row, 2, new KaCustomTableMapTypeItem(KaCustomTableMapTypeItem::typeNames(info)));
        // A user row gets an item without text, because the delegate draws the edit link only
        // where there is none.
        QTableWidgetItem* edit = state == SystemRow ? plainItem(editText, true) : new QTableWidgetItem();
        edit->setTextAlignment(Qt::AlignCenter);
        edit->setData(kIdRole, info.id());
        edit->setData(kStateRole, state);
        table->setItem(row, 3, edit);
        table->setRowHeight(row, 32);
        ++row;
    };
    for (const KaMapInfo& info : systemMaps)
        fill(info, KaLayersManagerDialog::tr("(System)"), SystemRow);
    for (const KaCustomMapInfo& info : userMaps)
        fill(info, QString(), StoredRow);
    table->viewport()->update();
}

// The id comes from the caller and is the key of the map in addedMaps. The row is marked AddedRow,
// as the manager does not know the map yet.
void KaLayersManagerDialogPrivate::appendMapRow(const KaCustomMapInfo& info, int id)
{
    const int row = table->rowCount();
    table->insertRow(row);
    table->setItem(row, 0, plainItem(QStringLiteral("%1").arg(row + 1), true));
    table->setItem(row, 1, plainItem(withoutLineBreaks(info.name()), false));
    table->setItem(row, 2, new QTableWidgetItem());
    table->setCellWidget(row, 2, new KaCustomTableMapTypeItem(KaCustomTableMapTypeItem::typeNames(info)));
    auto* edit = new QTableWidgetItem();
    edit->setTextAlignment(Qt::AlignCenter);
    edit->setData(kIdRole, id);
    edit->setData(kStateRole, AddedRow);
    table->setItem(row, 3, edit);
    table->setRowHeight(row, 32);
    // The row just added shows its edit link at once, as the row under the
    // pointer does: the pointer is on the form or the button, not on it.
    delegate->setHoveredRow(row);
    table->viewport()->update();
}

// Shows an edited description in its row. Only a StoredRow changes its state: an AddedRow has to
// stay one, since its description lives in addedMaps and is to be appended, not updated.
void KaLayersManagerDialogPrivate::updateMapRow(int row, const KaCustomMapInfo& info)
{
    const int state = rowState(row);
    if (state == SystemRow || state < 0)
        return;
    table->item(row, 1)->setText(withoutLineBreaks(info.name()));
    if (auto* types = qobject_cast<KaCustomTableMapTypeItem*>(table->cellWidget(row, 2)))
        types->setMapTypes(KaCustomTableMapTypeItem::typeNames(info));
    if (state == StoredRow)
        table->item(row, 3)->setData(kStateRole, EditedRow);
}

// Opens the form on the latest description of the row, which lies in the manager for a StoredRow
// and in addedMaps or editedMaps for the others. A second edit before Apply therefore continues
// from the first.
void KaLayersManagerDialogPrivate::editRow(int row)
{
    if (row < systemRowCount)
        return;
    const int id = rowMapId(row);
    const int state = rowState(row);
    KaCustomMapInfo info;
    if (state == StoredRow)
        info = KaMapManager::instance()->customMapInfo(id);
    else if (state == AddedRow)
        info = KaCustomMapInfo(addedMaps.value(id));
    else if (state == EditedRow)
        info = KaCustomMapInfo(editedMaps.value(id));
    else
        return;
    KaCustomMapInfoEditDialog form(info, dialog);
    if (form.exec() != QDialog::Accepted)
        return;
    const KaCustomMapInfo result = form.customMapInfo();
    if (state == AddedRow)
        addedMaps.insert(id, result);
    else
        editedMaps.insert(id, result);
    updateMapRow(row, result);
}

// Callers have to rule out system rows first. A map added since the last apply just leaves
// addedMaps; any other is queued for removal. An edited one also keeps its editedMaps entry, so
// slotApply() updates it and then removes it, in that order.
void KaLayersManagerDialogPrivate::deleteRow(int row)
{
    const int id = rowMapId(row);
    if (rowState(row) == AddedRow)
        addedMaps.remove(id);
    else
        removedMapIds.append(id);
    table->removeRow(row);
}

// Copies a picture picked elsewhere into the icon folder and points info at the copy. Resource
// paths, files already in the folder and paths that name no file stay as they are.
void KaLayersManagerDialogPrivate::copyMapIcon(KaCustomMapInfo& info)
{
    const QString path = info.value(QLatin1String("icon_path")).toString();
    if (path.isEmpty() || path == QLatin1String(kDefaultIcon) || path.startsWith(QLatin1String(":/"))
        || liesInIconFolder(path) || !QFileInfo(path).isFile())
        return;
    // The name is new, with only the last suffix kept: "tiles.v2.png" becomes a uuid and ".png".
    // QFile::copy() does not overwrite an existing file.
    const QString target = KaCoreModule::GetUserCustomMapIconDir() + KaCoreModule::GetSeparator() + KaCoreModule::uuid()
                           + QLatin1Char('.') + QFileInfo(path).suffix();
    // The source is still saved then, with the path of the original picture.
    if (!QFile::copy(path, target)) {
        KaLogWarn() << QStringLiteral("Failed to copy file to %1").arg(target);
        return;
    }
    info.setIconPath(target);
}

void KaLayersManagerDialogPrivate::removeMapIcon(const KaCustomMapInfo& stored, const QStringList& stillNamed)
{
    const QString path = stored.value(QLatin1String("icon_path")).toString();
    if (path.isEmpty() || path.startsWith(QLatin1String(":/")))
        return;
    // Only our own copies: the canonical path (links resolved) must lie in the
    // icon folder, and no source may still name the file.
    if (!liesInIconFolder(path))
        return;
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // The list must hold canonical paths, as slotApply() builds it, or a file still in use would
    // not be recognised.
    if (stillNamed.contains(canonical))
        return;
    if (!QFile::remove(canonical))
        KaLogDebug() << QStringLiteral("Failed to delete the file: %1").arg(canonical);
}

void KaLayersManagerDialogPrivate::showLimitMessage()
{
    KaMessageBox::information(
        KaApplication::mainWindowWidget(),
        KaLayersManagerDialog::tr("The maximum number of maps has been reached, no more maps can be added."));
}

// --- dialog ----------------------------------------------------------------------

KaLayersManagerDialog::KaLayersManagerDialog(QWidget* parent)
    : KaDialog(parent)
    , d(new KaLayersManagerDialogPrivate(this))
{
    setObjectName(QStringLiteral("KaLayersManagerDialog"));
    // Ids for maps added here are counted on from this one, as the manager does not learn of them
    // before Apply.
    d->nextMapId = KaMapManager::instance()->newCustomMapInfoId();
    setWindowTitle(tr("Map Source Management"));
    resize(564, 372);
    setMinimumSize(564, 372);
    titleBar()->setMaxEnable(true);

    auto* central = new QWidget(this);
    auto* grid = new QGridLayout(central);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(13);
    grid->setContentsMargins(8, 8, 8, 8);
    d->table = new QTableWidget(central);
    d->table->setObjectName(QStringLiteral("tableWidget"));
    grid->addWidget(d->table, 0, 0, 1, 7);
    // The object names matter to the code too: slotItemSelectionChanged() finds the Delete button
    // by its name.
    auto button = [central](const char* name, const QString& text) {
        auto* b = new QPushButton(text, central);
        b->setObjectName(QLatin1String(name));
        return b;
    };
    QPushButton* add = button("pushButton_Add", tr("Add"));
    QPushButton* scan = button("pushButton_Scan", tr("Scan to Add"));
    QPushButton* del = button("pushButton_Del", tr("Delete"));
    QPushButton* apply = button("pushButton_Apply", tr("Apply"));
    QPushButton* ok = button("pushButton_Ok", tr("OK"));
    QPushButton* cancel = button("pushButton_Cancel", tr("Cancel"));
    grid->addWidget(add, 1, 0);
    grid->addWidget(scan, 1, 1);
    grid->addWidget(del, 1, 2);
    grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 3);
    grid->addWidget(apply, 1, 4);
    grid->addWidget(ok, 1, 5);
    grid->addWidget(cancel, 1, 6);
    setCentralWidget(central);

    QTableWidget* table = d->table;
    table->setColumnCount(4);
    table->setHorizontalHeaderLabels({QString(), tr("Map Source Name"), tr("Map Type"), tr("Edit")});
    QHeaderView* header = table->horizontalHeader();
    header->setVisible(true);
    const int widths[4] = {45, 180, 216, 117};
    for (int column = 0; column < 4; ++column) {
        table->setColumnWidth(column, widths[column]);
        header->setSectionResizeMode(column, column == 2 ? QHeaderView::Stretch : QHeaderView::Fixed);
    }
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    if (QTableWidgetItem* editHeader = table->horizontalHeaderItem(3))
        editHeader->setTextAlignment(Qt::AlignCenter);
    header->setHighlightSections(false);
    table->verticalHeader()->setVisible(false);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Without it the table reports cellEntered only while a mouse button is down, and hovering
    // would not light up a row.
    table->setMouseTracking(true);

    d->delegate = new KaCustomMapInfoTableDelegate(table);
    table->setItemDelegate(d->delegate);
    // Filled before the signals are connected, so this first load does not run the handlers below.
    d->loadMapTable();

    connect(add, &QPushButton::clicked, this, &KaLayersManagerDialog::slotAddCustomMap);
    connect(scan, &QPushButton::clicked, this, &KaLayersManagerDialog::slotScanCodeAdd);
    connect(del, &QPushButton::clicked, this, &KaLayersManagerDialog::slotDelCustomMap);
    connect(apply, &QPushButton::clicked, this, &KaLayersManagerDialog::slotApply);
    connect(ok, &QPushButton::clicked, this, &KaLayersManagerDialog::slotOk);
    connect(cancel, &QPushButton::clicked, this, &KaLayersManagerDialog::slotCancel);
    connect(table, &QTableWidget::itemSelectionChanged, this, &KaLayersManagerDialog::slotItemSelectionChanged);
    connect(table, &QTableWidget::itemClicked, this, &KaLayersManagerDialog::slotItemClicked);
    connect(table, &QTableWidget::itemDoubleClicked, this, &KaLayersManagerDialog::slotItemDoubleClicked);
    // With no current cell the row is -1 and has no item, so the last map id stays.
    connect(table, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) {
        if (d->table->item(row, 3))
            d->currentMapId = d->rowMapId(row);
    });
    connect(table, &QTableWidget::cellEntered, this, [this](int row, int) {
        d->delegate->setHoveredRow(row);
        // The row left behind and the row entered both need repainting.
        d->table->viewport()->update();
    });
}

KaLayersManagerDialog::~KaLayersManagerDialog() = default;

// The id is remembered even if no row has it; slotApply() sends it with sigSelectMap.
void KaLayersManagerDialog::selectMap(int mapId)
{
    d->currentMapId = mapId;
    for (int row = 0; row < d->table->rowCount(); ++row) {
        if (d->table->item(row, 3) && d->rowMapId(row) == mapId) {
            d->table->selectRow(row);
            return;
        }
    }
}

bool KaLayersManagerDialog::isChanged() const
{
    return d->changed;
}

void KaLayersManagerDialog::slotAddCustomMap()
{
    // The limit counts system rows as well as user rows.
    if (d->table->rowCount() >= KaLayersManagerDialogPrivate::kMaxRows) {
        d->showLimitMessage();
        return;
    }
    KaCustomMapInfoEditDialog form(this);
    if (form.exec() != QDialog::Accepted)
        return;
    KaCustomMapInfo info = form.customMapInfo();
    const int id = d->nextMapId++;
    // slotApply() hands over the description alone, without its key, so it has to carry the id
    // itself.
    info.setId(id);
    d->addedMaps.insert(id, info);
    d->appendMapRow(info, id);
    selectMap(id);
}

void KaLayersManagerDialog::slotScanCodeAdd()
{
    if (d->table->rowCount() >= KaLayersManagerDialogPrivate::kMaxRows) {
        d->showLimitMessage();
        return;
    }
    QString folder =
        KaConfigIni::config(QStringLiteral("CustomMapConfig"), QStringLiteral("ScanCodeOpenPath"), QDir::homePath())
            .toString();
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Qt on Linux separates the patterns of a filter by blanks.
    const QStringList files = QFileDialog::getOpenFileNames(nullptr, tr("Open QR Code"), folder,
                                                            tr("Image File") + QStringLiteral(" (*.jpg *.png *.jpeg)"));
    if (files.isEmpty())
        return;
    d->addFromQrImages(files);
}

void KaLayersManagerDialog::slotDelCustomMap()
{
    const QList<QTableWidgetItem*> selected = d->table->selectedItems();
    QList<int> rows;
    for (QTableWidgetItem* item : selected) {
        // Whole rows are selected, so a row comes up once for each of its items; taking column 3
        // alone counts it once.
        if (item->column() == 3 && !rows.contains(item->row()))
            rows << item->row();
    }
    if (rows.isEmpty())
        return;
    for (int row : rows) {
        // One system row in the selection stops the whole deletion.
        if (row < d->systemRowCount)
            return;
    }
    if (rows.size() == 1) {
        // The selected row, which need not be the current one.
        const int row = rows.first();
        QTableWidgetItem* nameItem = d->table->item(row, 1);
        // The name is cut to the column's width less 50 pixels, which is 130 with the width of 180
        // set in the constructor, to keep the question short.
        const QString name =
            QFontMetrics(nameItem->font()).elidedText(nameItem->text(), Qt::ElideRight, d->table->columnWidth(1) - 50);
        const QString text = tr("确认要删除\"%1\"图源吗?");
        if (KaMessageBox::question(KaApplication::mainWindowWidget(), text.arg(name)) != 1)
            return;
        d->deleteRow(row);
        return;
    }
    if (KaMessageBox::question(KaApplication::mainWindowWidget(), tr("删除图源后不可恢复，确认要删除吗？")) != 1)
        return;
    // From the bottom up, as each removal shifts the rows beneath it: taking out row 5 first would
    // turn row 7 into row 6.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    for (int row : rows)
        d->deleteRow(row);
}

// Hands the pending changes to the manager: additions, then edits, then removals. The icon
// clean-up, the signal and the reload follow, each relying on the manager being up to date.
void KaLayersManagerDialog::slotApply()
{
    KaMapManager* manager = KaMapManager::instance();
    // Icons of changed and removed sources are cleaned up once every change is
    // in, so a file another source still names is never deleted.
    QList<KaCustomMapInfo> replaced;
    for (auto it = d->addedMaps.begin(); it != d->addedMaps.end(); ++it) {
        KaCustomMapInfo info(it.value());
        d->copyMapIcon(info);
        manager->appendCustomMapInfo(info);
    }
    for (auto it = d->editedMaps.begin(); it != d->editedMaps.end(); ++it) {
        // Fetched before the update, which replaces the old icon path.
        replaced << manager->customMapInfo(it.key());
        KaCustomMapInfo info(it.value());
        d->copyMapIcon(info);
        manager->updateCustomMapInfo(info);
    }
    for (int id : d->removedMapIds) {
        // Fetched before the removal. For a map edited and then deleted this is the updated
        // description, so its newly copied icon is cleaned up as well as the old one.
        replaced << manager->customMapInfo(id);
        manager->removeCustomMapInfo(id);
    }
    // Has to be tested before loadMapTable() empties the three collections.
    if (!d->addedMaps.isEmpty() || !d->editedMaps.isEmpty() || !d->removedMapIds.isEmpty())
        d->changed = true;
    QStringList stillNamed;
    // If only the name of a source was edited, its icon is listed here and so survives the
    // clean-up below.
    for (const KaCustomMapInfo& info : manager->customMaps()) {
        const QString canonical = QFileInfo(info.iconPath()).canonicalFilePath();
        if (!canonical.isEmpty())
            stillNamed << canonical;
    }
    for (const KaCustomMapInfo& info : replaced)
        d->removeMapIcon(info, stillNamed);

    emit sigSelectMap(d->currentMapId);
    // Reloading can move the current cell, and the handler for that overwrites currentMapId.
    const int current = d->currentMapId;
    d->loadMapTable();
    selectMap(current);
}

// Applies even when nothing is pending, so sigSelectMap goes out on every OK.
void KaLayersManagerDialog::slotOk()
{
    slotApply();
    accept();
}

// A cancel hands nothing to the manager; what an earlier Apply stored stays.
void KaLayersManagerDialog::slotCancel()
{
    reject();
}

void KaLayersManagerDialog::slotItemSelectionChanged()
{
    bool systemSelected = false;
    // The same rule as in slotDelCustomMap(). An empty selection leaves the button enabled, and
    // that slot then returns at once.
    for (QTableWidgetItem* item : d->table->selectedItems())
        systemSelected = systemSelected || item->row() < d->systemRowCount;
    findChild<QPushButton*>(QStringLiteral("pushButton_Del"))->setEnabled(!systemSelected);
}

void KaLayersManagerDialog::slotItemClicked(QTableWidgetItem* item)
{
    if (!item || item->column() != 3 || item->row() < d->systemRowCount)
        return;
    d->editRow(item->row());
}

void KaLayersManagerDialog::slotItemDoubleClicked(QTableWidgetItem* item)
{
    if (!item)
        return;
    // Passes on the edit cell of the row, so a double click in any column opens the form for a
    // user row and does nothing for a system row.
    slotItemClicked(d->table->item(item->row(), 3));
}
