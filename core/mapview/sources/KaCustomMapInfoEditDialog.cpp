/*
 * Builds and runs the form for one map source: general fields on top, then three map types that
 * share a row of buttons and a stack of pages. Both constructors lay out the same widgets through
 * build(); the editing one then fills them from the given description. The widgets hold the input
 * until OK, when acceptIfValid() checks everything and only then writes it into the private info,
 * which customMapInfo() returns. The number 0 to 2 of a type button is also its page index and its
 * index in kPageTypes, so these three must stay in the same order.
 */
#include "KaCustomMapInfoEditDialog.h"

#include "KaApplication.h"
#include "KaComboBoxItemDelegate.h"
#include "KaConfigIni.h"
#include "KaMapSourceUrl.h"
#include "KaMapURLInfoEditWidget.h"
#include "KaMessageBox.h"
#include "KaTitleBar.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace
{
const char* const kDefaultIcon = ":/map/MapIcon/CustomMap.png";
// Map type of each page (button id = page index).
const int kPageTypes[3] = {1, 2, 4};
}

class KaCustomMapInfoEditDialogPrivate
{
public:
    // Starts out default-constructed, or as the description being edited. acceptIfValid() changes
    // only what the form shows, so the other keys pass through.
    KaCustomMapInfo info;
    QButtonGroup* typeButtons = nullptr;
    QLineEdit* name = nullptr;
    QToolButton* icon = nullptr;
    QComboBox* projection = nullptr;
    QComboBox* tileSize = nullptr;
    QPushButton* digitalButton = nullptr;
    QStackedWidget* pages = nullptr;
    KaMapURLInfoEditWidget* pageWidgets[3] = {nullptr, nullptr, nullptr};
};

KaCustomMapInfoEditDialog::KaCustomMapInfoEditDialog(QWidget* parent)
    : KaDialog(parent)
    , d(new KaCustomMapInfoEditDialogPrivate)
{
    build();
}

KaCustomMapInfoEditDialog::KaCustomMapInfoEditDialog(const KaCustomMapInfo& info, QWidget* parent)
    : KaDialog(parent)
    , d(new KaCustomMapInfoEditDialogPrivate)
{
    // The widget pointers in d are null until build() has run, so filling the form has to come
    // after it. So does the window title, which build() sets to the one for adding.
    build();
    setWindowTitle(tr("Edit Map Source"));
    d->info = info;
    d->name->setText(info.name());
    const int proj = info.proj();
    // The indexes follow the order in which buildFields() adds the items. A projection other than
    // -3857 and 4326 shows as Mercator and, if left so, is stored as 3857 on OK.
    d->projection->setCurrentIndex(proj == -3857 ? 1 : proj == 4326 ? 2 : 0);
    // Any size but 512 shows as 256 and, if left so, is stored as 256.
    d->tileSize->setCurrentIndex(info.tileSize() == 512 ? 1 : 0);
    d->icon->setIcon(QIcon(info.iconPath()));
    d->icon->setProperty("Map_Icon", info.iconPath());
    for (int page = 0; page < 3; ++page) {
        const int type = kPageTypes[page];
        // A type without an entry leaves its page empty, which acceptIfValid() takes as a type not
        // wanted.
        if (!info.haveType(type))
            continue;
        d->pageWidgets[page]->setMapUrl(info.url(type));
        d->pageWidgets[page]->setLabelUrl(info.label(type));
        d->pageWidgets[page]->setHost(info.host(type));
        d->pageWidgets[page]->setReferer(info.referer(type));
    }
}

KaCustomMapInfoEditDialog::~KaCustomMapInfoEditDialog() = default;

// Holds the input only after OK; after a cancel it is still what the constructor set.
KaCustomMapInfo KaCustomMapInfoEditDialog::customMapInfo() const
{
    return d->info;
}

void KaCustomMapInfoEditDialog::build()
{
    setWindowTitle(tr("Add Map Source"));
    resize(400, 500);
    setMinimumSize(400, 500);
    titleBar()->setMaxEnable(true);

    auto* central = new QWidget(this);
    auto* outer = new QGridLayout(central);
    outer->setVerticalSpacing(0);
    outer->setContentsMargins(12, 20, 12, 12);
    outer->addLayout(buildFields(central), 0, 0);
    outer->addLayout(buildTypeRow(central), 1, 0);
    outer->addWidget(buildPages(central), 2, 0);
    QPushButton* ok = nullptr;
    QPushButton* cancel = nullptr;
    outer->addLayout(buildButtons(central, &ok, &cancel), 3, 0);
    setCentralWidget(central);

    // Checking a button from code does not emit idClicked, which only a user's click does, so the
    // first page is selected explicitly along with its button.
    d->typeButtons->button(0)->setChecked(true);
    d->pages->setCurrentIndex(0);
    connect(d->typeButtons, &QButtonGroup::idClicked, this, &KaCustomMapInfoEditDialog::showPage);
    connect(d->icon, &QToolButton::clicked, this, &KaCustomMapInfoEditDialog::chooseIcon);
    connect(ok, &QPushButton::clicked, this, &KaCustomMapInfoEditDialog::acceptIfValid);
    connect(cancel, &QPushButton::clicked, this, &KaCustomMapInfoEditDialog::reject);
}

// Name with its icon, projection and tile size.
QGridLayout* KaCustomMapInfoEditDialog::buildFields(QWidget* central)
{
    auto* fields = new QGridLayout;
    fields->setVerticalSpacing(10);
    fields->setContentsMargins(20, 0, 12, 16);
    auto* nameLabel = new QLabel(tr("Map Name:"), central);
    nameLabel->setObjectName(QStringLiteral("label_MapName"));
    nameLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    nameLabel->setMinimumWidth(64);
    d->name = new QLineEdit(central);
    d->name->setObjectName(QStringLiteral("lineEdit_MapName"));
    d->name->setMinimumHeight(26);
    d->icon = new QToolButton(central);
    d->icon->setObjectName(QStringLiteral("toolButton_MapIcon"));
    d->icon->setText(QStringLiteral("..."));
    d->icon->setCursor(Qt::PointingHandCursor);
    d->icon->setFixedSize(24, 24);
    d->icon->setIconSize(QSize(24, 24));
    d->icon->setIcon(QIcon(QString::fromLatin1(kDefaultIcon)));
    // A QIcon does not tell its file, so the path travels beside it in this property.
    // acceptIfValid() stores the property, not the icon; whoever changes one has to change the
    // other.
    d->icon->setProperty("Map_Icon", QString::fromLatin1(kDefaultIcon));
    auto* projectionLabel = new QLabel(tr("Map Projection:"), central);
    projectionLabel->setObjectName(QStringLiteral("label_2"));
    projectionLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    d->projection = new QComboBox(central);
    d->projection->setObjectName(QStringLiteral("comboBox_MapProjection"));
    d->projection->setMinimumHeight(26);
    d->projection->setItemDelegate(new KaComboBoxItemDelegate(d->projection));
    d->projection->addItem(tr("Mercator"));
    // The number to store sits under Qt::UserRole + 1, where acceptIfValid() reads it; the
    // translated text is for display only.
    d->projection->setItemData(0, 3857, Qt::UserRole + 1);
    d->projection->addItem(tr("Mercator China (GCJ02)"));
    d->projection->setItemData(1, -3857, Qt::UserRole + 1);
    d->projection->addItem(tr("Latitude/Longitude Projection (WGS84)"));
    d->projection->setItemData(2, 4326, Qt::UserRole + 1);
    auto* sizeLabel = new QLabel(tr("Tile Size:"), central);
    sizeLabel->setObjectName(QStringLiteral("label_3"));
    sizeLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    d->tileSize = new QComboBox(central);
    d->tileSize->setObjectName(QStringLiteral("comboBox_TileSize"));
    d->tileSize->setMinimumHeight(26);
    d->tileSize->setItemDelegate(new KaComboBoxItemDelegate(d->tileSize));
    // acceptIfValid() turns the visible text into the stored number, so the items have to stay
    // plain digits.
    d->tileSize->addItems({QStringLiteral("256"), QStringLiteral("512")});
    fields->addWidget(nameLabel, 0, 0);
    fields->addWidget(d->name, 0, 1);
    fields->addWidget(d->icon, 0, 2);
    fields->addWidget(projectionLabel, 1, 0);
    fields->addWidget(d->projection, 1, 1, 1, 2);
    fields->addWidget(sizeLabel, 2, 0);
    fields->addWidget(d->tileSize, 2, 1, 1, 2);
    return fields;
}

// One checkable button per map type, choosing the page below.
QHBoxLayout* KaCustomMapInfoEditDialog::buildTypeRow(QWidget* central)
{
    auto* typeRow = new QHBoxLayout;
    typeRow->setSpacing(0);
    d->typeButtons = new QButtonGroup(this);
    d->typeButtons->setExclusive(true);
    const char* buttonNames[3] = {"pushButton_SatelliteMap", "pushButton_DigitaMap", "pushButton_TerrainMmap"};
    const QString buttonTexts[3] = {tr("Satellite Map"), tr("Digital Map"), tr("Terrain Map")};
    for (int id = 0; id < 3; ++id) {
        auto* button = new QPushButton(buttonTexts[id], central);
        button->setObjectName(QLatin1String(buttonNames[id]));
        button->setCheckable(true);
        // The id given here reaches showPage() through idClicked and is used there as the page
        // index.
        d->typeButtons->addButton(button, id);
        typeRow->addWidget(button);
    }
    d->digitalButton = qobject_cast<QPushButton*>(d->typeButtons->button(1));
    auto* stretch = new QWidget(central);
    stretch->setObjectName(QStringLiteral("widget_Stretch"));
    typeRow->addWidget(stretch, 1);
    return typeRow;
}

// Per map type, the page of its tile and label URL templates, Host and Referer.
QWidget* KaCustomMapInfoEditDialog::buildPages(QWidget* central)
{
    d->pages = new QStackedWidget(central);
    d->pages->setObjectName(QStringLiteral("stackedWidget_Table"));
    const char* pageNames[3] = {"page_Satellite", "page_Digital", "page_Terrain"};
    const char* widgetNames[3] = {"widget_Satellite", "widget_Digital", "widget_Terrain"};
    for (int page = 0; page < 3; ++page) {
        auto* holder = new QWidget(d->pages);
        holder->setObjectName(QLatin1String(pageNames[page]));
        auto* layout = new QVBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        d->pageWidgets[page] = new KaMapURLInfoEditWidget(holder);
        d->pageWidgets[page]->setObjectName(QLatin1String(widgetNames[page]));
        layout->addWidget(d->pageWidgets[page]);
        d->pages->addWidget(holder);
    }
    return d->pages;
}

// Hands the two buttons back through ok and cancel so that build() can connect them; both pointers
// must be valid.
QHBoxLayout* KaCustomMapInfoEditDialog::buildButtons(QWidget* central, QPushButton** ok, QPushButton** cancel)
{
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 10, 0, 0);
    buttons->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    *ok = new QPushButton(tr("OK"), central);
    (*ok)->setObjectName(QStringLiteral("pushButton_Ok"));
    *cancel = new QPushButton(tr("Cancel"), central);
    (*cancel)->setObjectName(QStringLiteral("pushButton_Cancel"));
    buttons->addWidget(*ok);
    buttons->addWidget(*cancel);
    return buttons;
}

void KaCustomMapInfoEditDialog::showPage(int id)
{
    d->pages->setCurrentIndex(id);
    // Records whether the terrain button, the one to the right of this, was chosen: true for id 2,
    // false for 0 and 1.
    d->digitalButton->setProperty("IsClickedOnRight", id == 2);
    // A style sheet does not react to a changed dynamic property by itself; unpolishing and
    // polishing makes it match its rules again.
    d->digitalButton->style()->unpolish(d->digitalButton);
    d->digitalButton->style()->polish(d->digitalButton);
}

void KaCustomMapInfoEditDialog::chooseIcon()
{
    // Opens where the last icon was picked, or in the home folder when nothing is stored yet.
    QString folder =
        KaConfigIni::config(QStringLiteral("CustomMapConfig"), QStringLiteral("OpenIconPath"), QDir::homePath())
            .toString();
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Qt on Linux separates the patterns of a filter by blanks.
    const QString path = QFileDialog::getOpenFileName(nullptr, tr("Open"), folder,
                                                      tr("Image File") + QStringLiteral(" (*.jpg *.png *.jpeg)"));
    if (path.isEmpty())
        return;
    // Saved before the picture is tested, so the folder is remembered even when the file cannot be
    // read as an image.
    KaConfigIni::setConfig(QStringLiteral("CustomMapConfig"), QStringLiteral("OpenIconPath"),
                           QFileInfo(path).absolutePath());
    const QPixmap pixmap(path);
    // A file that Qt cannot load leaves the former icon and its path in place.
    if (pixmap.isNull())
        return;
    d->icon->setIcon(QIcon(pixmap));
    d->icon->setProperty("Map_Icon", QFileInfo(path).absoluteFilePath());
}

// Runs on OK. The first failed check shows a message and returns with the form still open and info
// untouched; writing starts only when all checks are through.
void KaCustomMapInfoEditDialog::acceptIfValid()
{
    auto tell = [](const QString& text) { KaMessageBox::information(KaApplication::mainWindowWidget(), text); };
    if (d->name->text().isEmpty()) {
        d->name->setFocus();
        tell(tr("Please enter the map name!"));
        return;
    }
    // One map URL on any page is enough; a label URL alone does not count.
    bool anyMapUrl = false;
    for (KaMapURLInfoEditWidget* page : d->pageWidgets)
        anyMapUrl = anyMapUrl || !page->mapUrl().isEmpty();
    if (!anyMapUrl) {
        tell(tr("Please enter the map URL!"));
        return;
    }
    // Two names per page, map before label, in page order. The label of the terrain page, with
    // page 2 and which 1, is at 2 * 2 + 1 = 5.
    const QString kinds[6] = {tr("satellite map"),     tr("satellite map label"), tr("digital  map"),
                              tr("digital map label"), tr("terrain map"),         tr("terrain map label")};
    for (int page = 0; page < 3; ++page) {
        const QString urls[2] = {d->pageWidgets[page]->mapUrl(), d->pageWidgets[page]->labelUrl()};
        for (int which = 0; which < 2; ++which) {
            // An empty URL passes, since a source need not have all types or any labels; only what
            // was typed is checked.
            if (!urls[which].isEmpty() && !KaMapSourceUrl::isValid(urls[which])) {
                tell(tr("Please enter a valid ") + kinds[page * 2 + which] + QStringLiteral(" URL!"));
                return;
            }
        }
    }

    d->info.setName(d->name->text());
    d->info.setTileSize(d->tileSize->currentText().toInt());
    d->info.setProj(d->projection->currentData(Qt::UserRole + 1).toInt());
    // A source that was disabled becomes enabled by being edited and accepted.
    d->info.setEnable(true);
    d->info.setIconPath(d->icon->property("Map_Icon").toString());
    for (int page = 0; page < 3; ++page) {
        const int type = kPageTypes[page];
        const KaMapURLInfoEditWidget* widget = d->pageWidgets[page];
        // The map URL decides for the whole type. With it, the label, Host and Referer go in too,
        // empty or not. Without it, an existing entry is removed, and a label typed on that page
        // is dropped.
        if (!widget->mapUrl().isEmpty()) {
            d->info.setUrl(type, widget->mapUrl());
            d->info.setLabel(type, widget->labelUrl());
            d->info.setHost(type, widget->host());
            d->info.setReferer(type, widget->referer());
        } else if (d->info.haveType(type)) {
            d->info.removeType(type);
        }
    }
    accept();
}
