/*
 * Builds the popup in which a basemap and its type are picked, and keeps the choice as one view
 * state. Construction settles that state through the catalogue and then builds the controls; no
 * map or type button is checked until setCurrentMap() runs. Clicks and the management dialog both
 * end in setCurrentMap(), which settles a usable pair, checks the buttons, saves the state and
 * emits sigMapChanged(). Live switchers share a count of the state ids they hold, which decides
 * whether a new one may use the default state itself.
 */
#include "KaMapSwitchWidget.h"
#include "KaMapSwitchWidget_p.h"

#include "KaApplication.h"
#include "KaConfigIni.h"
#include "KaLayersManagerDialog.h"
#include "KaLogObject.h"
#include "KaMapManager.h"
#include "KaMessageBox.h"
#include "KaScrollArea.h"
#include "KaToolButton.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDebug>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace
{
const int kButtonWidth = 66;
const int kColumns = 4;
// Built-in and user maps share these rows: 25 rows of four give 100 places, and addMapButton()
// refuses the next map.
const int kMaxRows = 25;
const int kGridWidth = 300;
const int kMaxGridHeight = 284;
// A name takes up to four lines, so that a name of four words of the
// English list shows whole; a row is 74 px high for one line, 16 px more for
// each further line.
const int kNameLines = 4;
const int kRowHeight = 74;
const int kLineHeight = 16;

// State ids held by live switchers, with their number of holders.
QHash<int, int>& heldStates()
{
    static QHash<int, int> held;
    return held;
}

// Rows follow the order satellite, map, terrain by which addMapTypes() and updateTypeIcons()
// index; column 0 is the icon of an offered type, column 1 the grey one.
const char* const kTypeIcons[3][2] = {
    {":/map/MapIcon/Satellite.png", ":/map/MapIcon/Satellite_grey.png"},
    {":/map/MapIcon/Map.png", ":/map/MapIcon/Map_grey.png"},
    {":/map/MapIcon/Terrain.png", ":/map/MapIcon/Terrain_grey.png"},
};
}

// --- private part -------------------------------------------------------------

KaMapSwitchWidgetPrivate::KaMapSwitchWidgetPrivate(KaMapSwitchWidget* switcher)
    : switcher(switcher)
{
}

KaMapSwitchWidgetPrivate::~KaMapSwitchWidgetPrivate()
{
    releaseStatus();
}

// Trades the held id for another. The old hold goes first, so holding the same id twice in a row
// still counts once; a negative id leaves the switcher holding nothing.
void KaMapSwitchWidgetPrivate::holdStatus(int id)
{
    releaseStatus();
    heldStatusId = id;
    if (id >= 0)
        ++heldStates()[id];
}

void KaMapSwitchWidgetPrivate::releaseStatus()
{
    if (heldStatusId < 0)
        return;
    auto& held = heldStates();
    // The entry has to go at zero: pickStartingStatus() asks contains(), and a leftover count of 0
    // would still read as held.
    if (--held[heldStatusId] <= 0)
        held.remove(heldStatusId);
    heldStatusId = -1;
}

// A valid default that no live switcher holds is used as it is, one already held is copied, and
// without a valid default a new state is stored. The test for a holder has to come before
// holdStatus(), or this switcher would find its own hold.
void KaMapSwitchWidgetPrivate::pickStartingStatus()
{
    KaMapManager* catalogue = KaMapManager::instance();
    const int defaultId =
        KaConfigIni::config(QStringLiteral("MapWidget"), QStringLiteral("DefaultStatusId"), -1).toInt();
    const KaMapViewStatus stored = defaultId != -1 ? catalogue->mapViewStatus(defaultId) : KaMapViewStatus();
    if (stored.isValid()) {
        status = stored;
        if (heldStates().contains(defaultId)) {
            // Another view shows the default state: this one starts from a
            // copy of it under an id of its own.
            // A state that could not be stored is none: the view gets no id.
            if (catalogue->appendStatus(status) == -1)
                status = KaMapViewStatus();
            else
                ownStatus = true;
        }
    } else {
        // The settings name no usable state, so a new one is stored and its id written there for
        // the next switcher to find. ownStatus stays false, because this state is now the shared
        // default.
        status = KaMapViewStatus();
        status.setCurrentMap(0);
        status.setCurrentType(KaMapInfo::Satellite);
        status.setLabelEnable(true);
        const int id = catalogue->appendStatus(status);
        if (id != -1)
            KaConfigIni::setConfig(QStringLiteral("MapWidget"), QStringLiteral("DefaultStatusId"), id);
        else
            status = KaMapViewStatus();
    }
    holdStatus(status.id());
}

// The order counts: addMapGrid() fixes builtInCount, from which rebuildUserMaps() places the
// user's buttons, and addLabelCheck() reads the state, so pickStartingStatus() has to have run.
void KaMapSwitchWidgetPrivate::buildLayout()
{
    auto* layout = new QVBoxLayout(switcher);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    addHeader(layout);
    addMapGrid(layout);
    addMapTypes(layout);
    addLabelCheck(layout);
    rebuildUserMaps();
}

void KaMapSwitchWidgetPrivate::addHeader(QVBoxLayout* layout)
{
    auto* header = new QHBoxLayout;
    auto* title = new QLabel(KaMapSwitchWidget::tr("Map"), switcher);
    title->setObjectName(QStringLiteral("KaMapSwitchWidget_title"));
    header->addWidget(title);
    managerButton = new QToolButton(switcher);
    managerButton->setObjectName(QStringLiteral("KaCustomLayersManagerBtn"));
    managerButton->setIcon(QIcon(QStringLiteral(":/map/MapIcon/KaLayersManager.png")));
    managerButton->setIconSize(QSize(16, 16));
    managerButton->setCursor(Qt::PointingHandCursor);
    connect(managerButton, &QToolButton::clicked, this, &KaMapSwitchWidgetPrivate::slotLayersManagerWidget);
    header->addWidget(managerButton);
    header->addStretch();
    auto* close = new QPushButton(switcher);
    close->setObjectName(QStringLiteral("maps_close"));
    close->setIcon(QIcon(QStringLiteral(":/map/MapIcon/maps_close.png")));
    close->setIconSize(QSize(16, 16));
    close->setFlat(true);
    close->setCursor(Qt::PointingHandCursor);
    close->setToolTip(KaMapSwitchWidget::tr("Close"));
    connect(close, &QPushButton::clicked, switcher, &QWidget::close);
    header->addWidget(close);
    layout->addLayout(header);
}

void KaMapSwitchWidgetPrivate::addMapGrid(QVBoxLayout* layout)
{
    scrollArea = new KaScrollArea(1, switcher);
    scrollArea->setContentsMargins(0, 0, 0, 0);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    gridWidget = new QWidget;
    gridWidget->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    mapGrid = new QGridLayout(gridWidget);
    mapGrid->setContentsMargins(9, 0, 9, 0);
    scrollArea->setWidget(gridWidget);
    scrollArea->setMaximumHeight(kMaxGridHeight);
    layout->addWidget(scrollArea);

    mapGroup = new QButtonGroup(switcher);
    // One exclusive group spans built-in and user maps, so checking one kind unchecks the other
    // and checkedId() names the single current map.
    mapGroup->setExclusive(true);
    for (const KaMapInfo& info : KaMapManager::instance()->maps()) {
        if (!addMapButton(info, false))
            break;
        // Counted after the button is added, since addMapButton() takes this number as the next
        // free place: the first map gets place 0, the fifth place 4, which is row 1, column 0.
        ++builtInCount;
    }
}

void KaMapSwitchWidgetPrivate::addMapTypes(QVBoxLayout* layout)
{
    auto* line = new QFrame(switcher);
    line->setObjectName(QStringLiteral("line"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setContentsMargins(9, 4, 9, 4);
    line->setFixedHeight(1);
    layout->addWidget(line);

    auto* typeTitle = new QLabel(KaMapSwitchWidget::tr("Map type"), switcher);
    typeTitle->setObjectName(QStringLiteral("KaMapSwitchWidget_MapType"));
    layout->addWidget(typeTitle);
    typeGroup = new QButtonGroup(switcher);
    typeGroup->setExclusive(true);
    auto* types = new QHBoxLayout;
    const QString names[3] = {KaMapSwitchWidget::tr("Satellite"), KaMapSwitchWidget::tr("Electronic"),
                              KaMapSwitchWidget::tr("Terrain")};
    const int codes[3] = {KaMapInfo::Satellite, KaMapInfo::Road, KaMapInfo::Terrain};
    KaToolButton** buttons[3] = {&satelliteButton, &mapButton, &terrainButton};
    for (int i = 0; i < 3; ++i) {
        auto* button = new KaToolButton(switcher);
        button->setCheckable(true);
        button->setText(names[i]);
        button->setIcon(QIcon(QString::fromLatin1(kTypeIcons[i][0])));
        button->setIconSize(QSize(48, 48));
        button->setProperty("type", codes[i]);
        button->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
        button->setFixedWidth(kButtonWidth);
        typeGroup->addButton(button, codes[i]);
        const int type = codes[i];
        connect(button, &KaToolButton::clicked, switcher, [this, type]() { switcher->setCurrentMap(-1, type); });
        types->addWidget(button);
        *buttons[i] = button;
    }
    layout->addLayout(types);
}

void KaMapSwitchWidgetPrivate::addLabelCheck(QVBoxLayout* layout)
{
    labelCheck = new QCheckBox(KaMapSwitchWidget::tr("Labels"), switcher);
    labelCheck->setChecked(status.labelEnable());
    // toggled also fires when code changes the box, which is how setLabelVisible() gets its change
    // saved and announced. The state is updated before the signal, so a receiver asking status()
    // sees the new value.
    connect(labelCheck, &QCheckBox::toggled, switcher, [this](bool checked) {
        status.setLabelEnable(checked);
        KaMapManager::instance()->updateStatus(status);
        emit switcher->sigLabelChanged(checked);
    });
    layout->addWidget(labelCheck);
}

bool KaMapSwitchWidgetPrivate::addMapButton(const KaMapInfo& info, bool user)
{
    // User maps follow the built-in ones without a gap: with 6 built-in maps and 2 user buttons
    // the next user map gets place 8, row 2, column 0. User ids must differ, because the count is
    // the size of a map keyed by id.
    const int place = builtInCount + (user ? userMapButtons.size() : 0);
    const int row = place / kColumns;
    if (row >= kMaxRows) {
        KaLogWarn() << QStringLiteral("地图数量已达到最大限制，无法添加更多地图");
        return false;
    }
    auto* button = new KaToolButton(gridWidget);
    button->setCheckable(true);
    button->setWrapMode(KaToolButton::WrapText);
    button->setMaxLines(kNameLines);
    button->setText(KaMapManager::displayName(info));
    button->setIconSize(QSize(48, 48));
    button->setIcon(QIcon(info.iconPath()));
    button->setProperty("id", info.id());
    button->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    button->setFixedWidth(kButtonWidth);
    const int id = info.id();
    connect(button, &KaToolButton::clicked, switcher, [this, id]() { switcher->setCurrentMap(id, -1); });
    mapGroup->addButton(button, id);
    if (user)
        userMapButtons.insert(id, button);
    mapGrid->addWidget(button, row, place % kColumns);
    return true;
}

// Replaces the user's buttons and sizes grid, scroll area and popup to match. The old buttons are
// deleted at once, so this must not run from a user button's own signal. If the checked button was
// among them, no map is checked until setCurrentMap() is called again.
void KaMapSwitchWidgetPrivate::rebuildUserMaps()
{
    for (QWidget* button : qAsConst(userMapButtons)) {
        mapGrid->removeWidget(button);
        delete button;
    }
    userMapButtons.clear();
    for (const KaCustomMapInfo& info : KaMapManager::instance()->customMaps()) {
        if (!addMapButton(info, true))
            break;
    }

    // Row heights: taller where a name needs more lines.
    const int used = builtInCount + userMapButtons.size();
    // Rounds up: 8 maps give 11 / 4 = 2 rows, 9 give 12 / 4 = 3.
    const int usedRows = (used + kColumns - 1) / kColumns;
    // Covers unused rows too, so that rows left from a longer list fall back to 0. The one extra
    // row gives the empty stretch row a place even when 25 rows are in use.
    for (int row = 0; row < kMaxRows + 1; ++row) {
        int height = 0;
        if (row < usedRows) {
            height = kRowHeight;
            for (int column = 0; column < kColumns; ++column) {
                QLayoutItem* item = mapGrid->itemAtPosition(row, column);
                auto* button = item ? qobject_cast<KaToolButton*>(item->widget()) : nullptr;
                if (!button)
                    continue;
                // Measured in the font the style sheet gives it.
                button->ensurePolished();
                const QString name =
                    KaToolButton::wrapText(button->text(), QFontMetrics(button->font()), kButtonWidth - 6, kNameLines);
                // The longest name sets the row: three lines hold two breaks, so 74 + 2 * 16 = 106
                // px.
                height = qMax(height, kRowHeight + kLineHeight * name.count(QLatin1Char('\n')));
            }
        }
        mapGrid->setRowMinimumHeight(row, height);
        mapGrid->setRowStretch(row, row == usedRows ? 1 : 0);
    }

    QSize hint = mapGrid->totalSizeHint();
    if (hint.isNull() || !hint.isValid())
        hint = mapGrid->totalSizeHint();
    hint.setWidth(kGridWidth);
    gridWidget->resize(hint);
    // Short grids show whole, longer ones stop at 284 px: four rows of at least 74 px already need
    // 296.
    scrollArea->setFixedSize(kGridWidth, qMin(hint.height(), kMaxGridHeight));
    switcher->adjustSize();
    switcher->update();
}

// Changes the pictures alone. A grey type can still be clicked, and setCurrentMap() then looks for
// a map that offers it.
void KaMapSwitchWidgetPrivate::updateTypeIcons(bool satellite, bool map, bool terrain)
{
    const bool offered[3] = {satellite, map, terrain};
    KaToolButton* buttons[3] = {satelliteButton, mapButton, terrainButton};
    for (int i = 0; i < 3; ++i)
        buttons[i]->setIcon(QIcon(QString::fromLatin1(kTypeIcons[i][offered[i] ? 0 : 1])));
}

void KaMapSwitchWidgetPrivate::slotCreateMap()
{
}

void KaMapSwitchWidgetPrivate::slotLayersManagerWidget()
{
    KaLayersManagerDialog dialog(KaApplication::mainWindowWidget());
    dialog.selectMap(switcher->currentMapIndex());
    // Runs while exec() is still open. After a change in the dialog the buttons are rebuilt before
    // the switch, so that a source just added has a button to check.
    connect(&dialog, &KaLayersManagerDialog::sigSelectMap, this, [this, &dialog](int mapId) {
        if (dialog.isChanged())
            rebuildUserMaps();
        switcher->setCurrentMap(mapId, -1);
    });
    dialog.exec();
}

// --- switcher -----------------------------------------------------------------

KaMapSwitchWidget::KaMapSwitchWidget(QWidget* parent)
    : QFrame(parent, Qt::Popup)
    , d(new KaMapSwitchWidgetPrivate(this))
{
    setObjectName(QStringLiteral("KaMapSwitchWidget"));
    d->pickStartingStatus();
    d->buildLayout();
    adjustSize();
}

// The delegated constructor has already picked, and perhaps stored, a starting state, which an
// invalid status leaves in place. Adopting a state checks no map button; that still takes a call
// of setCurrentMap().
KaMapSwitchWidget::KaMapSwitchWidget(KaMapViewStatus status, QWidget* parent)
    : KaMapSwitchWidget(parent)
{
    if (!status.isValid())
        return;
    // Only a state made for this switcher goes; the shared default stays.
    if (d->ownStatus)
        KaMapManager::instance()->removeStatus(d->status.id());
    // Follows the removal, which needs the old id. The adopted state is the caller's, so it is not
    // marked as this switcher's own.
    d->ownStatus = false;
    d->status = status;
    d->holdStatus(status.id());
    // Blocked because the toggled handler would save the state and emit sigLabelChanged for a
    // change the user did not make; the updateStatus() below saves once.
    d->labelCheck->blockSignals(true);
    d->labelCheck->setChecked(status.labelEnable());
    d->labelCheck->blockSignals(false);
    KaMapManager::instance()->updateStatus(d->status);
}

KaMapSwitchWidget::~KaMapSwitchWidget()
{
    // A switch made just before the view closes is on disk all the same.
    KaMapManager::instance()->flushStatus();
}

KaMapInfo KaMapSwitchWidget::currentMap() const
{
    const int id = currentMapIndex();
    // Ids from 1000 up are the user's sources and have their own lookup: 999 is still a built-in
    // map.
    if (id >= 1000)
        return KaMapManager::instance()->customMapInfo(id);
    return KaMapManager::instance()->mapInfo(id);
}

int KaMapSwitchWidget::currentMapIndex() const
{
    return d->mapGroup->checkedId();
}

int KaMapSwitchWidget::currentMapType() const
{
    return d->typeGroup->checkedId();
}

KaMapViewStatus KaMapSwitchWidget::status() const
{
    return d->status;
}

// Two given values are taken as they are. With one of them -1, the current value stands in if the
// map offers the type; otherwise a usable pair is found and the method calls itself with both set.
// That inner call checks, saves and emits, so the outer one returns after its message and
// sigMapChanged() goes out once.
void KaMapSwitchWidget::setCurrentMap(int nIndex, int nType)
{
    KaMapManager* catalogue = KaMapManager::instance();
    if (nIndex == -1 && nType == -1)
        return;
    if (nIndex == -1) {
        const KaMapInfo current = catalogue->mapInfo(currentMapIndex());
        if (!current.isEnable(nType)) {
            const KaMapInfo fallback = catalogue->defaultMap(nType);
            if (fallback.id() < 0 || !fallback.isEnable(nType)) {
                // Nothing offers the type: the selection stays as it is.
                KaLogWarn() << QStringLiteral("[KaMapSwitchWidget]没有提供地图类型%1的地图").arg(nType);
                return;
            }
            setCurrentMap(fallback.id(), nType);
            qInfo().noquote() << QStringLiteral("当前地图：") + current.name() + QStringLiteral("没有地图类型：")
                                     + QString::number(nType) + QStringLiteral("，自动切换到：") + fallback.name()
                                     + QStringLiteral("。");
            KaMessageBox::information(KaApplication::mainWindowWidget(),
                                      tr("Map not available. Source automatically switched."), KaMessageBox::Ok);
            return;
        }
        nIndex = currentMapIndex();
        if (QAbstractButton* button = d->typeGroup->button(nType))
            button->setChecked(true);
    } else if (nType == -1) {
        const KaMapInfo info = catalogue->mapInfo(nIndex);
        if (!info.isEnable(currentMapType())) {
            const int type = info.defaultType();
            if (type == KaMapInfo::NoKind) {
                KaLogWarn() << QStringLiteral("[KaMapSwitchWidget]地图%1没有可用的地图类型").arg(nIndex);
                return;
            }
            setCurrentMap(nIndex, type);
            KaMessageBox::information(KaApplication::mainWindowWidget(),
                                      tr("Map not available. Source automatically switched."), KaMessageBox::Ok);
            return;
        }
        nType = currentMapType();
        if (QAbstractButton* button = d->mapGroup->button(nIndex))
            button->setChecked(true);
    } else {
        if (QAbstractButton* button = d->mapGroup->button(nIndex))
            button->setChecked(true);
        if (QAbstractButton* button = d->typeGroup->button(nType))
            button->setChecked(true);
    }

    const KaMapInfo info = catalogue->mapInfo(nIndex);
    d->updateTypeIcons(info.haveType(1), info.haveType(2), info.haveType(4));
    // State and checked buttons are up to date before the signal goes out: KaMapWidget reads
    // status() and currentMap() inside its slot.
    d->status.setCurrentMap(nIndex);
    d->status.setCurrentType(nType);
    // Saved shortly after, so the write does not hold up the redraw.
    catalogue->updateStatusSoon(d->status);
    emit sigMapChanged(nIndex, nType);
    qDebug().noquote() << QStringLiteral("[KaMapSwitchWidget]切换图层") + info.name();
    // The box is disabled but keeps its tick, so the user's choice applies again on the next map
    // with labels for the type.
    d->labelCheck->setEnabled(info.haveLabel(nType) && !info.label(nType).isEmpty());
}

void KaMapSwitchWidget::setLabelVisible(bool bVisible)
{
    // Goes through the toggled handler, which saves and announces the change; setting the value
    // the box already has does nothing.
    d->labelCheck->setChecked(bVisible);
}
