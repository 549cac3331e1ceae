/*
 * Builds a colour menu from three button grids and two plain actions, and keeps their check marks
 * in step with the last colour. Construction creates the private record, then buildMenu() fills
 * the menu and connects grids and actions to their handlers. A handler clears the marks that no
 * longer apply and calls emitSelectedColor(), which records, emits and hides. In the other
 * direction, setSelectedColor() looks up a colour chosen elsewhere and checks it without emitting;
 * both paths share lastColor.
 */
#include "KaColorMenu.h"

#include "SAColorGridWidget.h"
#include "SAColorToolButton.h"

#include <QColorDialog>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidgetAction>

int KaCustomMenuIconSizeStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    if (metric == QStyle::PM_SmallIconSize)
        return 24;
    return QProxyStyle::pixelMetric(metric, option, widget);
}

struct KaColorMenuPrivate
{
    // The dialog is created without a parent, so it has to be deleted here; it is null if it was
    // never opened. The other raw pointers name objects owned through the menu and must not be
    // deleted here.
    ~KaColorMenuPrivate() { delete colorDialog; }

    QAction* noneAction = nullptr;
    QLabel* themeLabel = nullptr;
    QWidgetAction* themeLabelAction = nullptr;
    SAColorGridWidget* themeMainGrid = nullptr;
    SAColorGridWidget* themePaletteGrid = nullptr;
    QWidgetAction* themePaletteAction = nullptr;
    QLabel* standardLabel = nullptr;
    QWidgetAction* standardLabelAction = nullptr;
    SAColorGridWidget* standardGrid = nullptr;
    QWidgetAction* standardGridAction = nullptr;
    QAction* customAction = nullptr;
    QColorDialog* colorDialog = nullptr;
    QColor lastColor;
    // Owned here rather than by Qt: a widget does not own the style it is given.
    std::unique_ptr<KaCustomMenuIconSizeStyle> iconSizeStyle;
};

namespace
{

// Reaches just the buttons the grid holds at the moment of the call, so buildMenu() calls it after
// setColorList().
void sizeColorButtons(SAColorGridWidget* grid)
{
    grid->iterationColorBtns([](SAColorToolButton* button) {
        button->setMaximumSize(24, 24);
        button->setMargins(QMargins(0, 0, 0, 0));
        button->setContentsMargins(0, 0, 0, 0);
    });
}

// setDefaultWidget() hands the widget to the action, and the action is a child of the menu, so
// both go with the menu.
QWidgetAction* addWidgetAction(QMenu* menu, QWidget* widget)
{
    auto* action = new QWidgetAction(menu);
    action->setDefaultWidget(widget);
    menu->addAction(action);
    return action;
}

} // namespace

KaColorMenu::KaColorMenu(QWidget* parent)
    : QMenu(parent)
    , d(new KaColorMenuPrivate)
{
    buildMenu();
}

KaColorMenu::KaColorMenu(const QString& title, QWidget* parent)
    : QMenu(title, parent)
    , d(new KaColorMenuPrivate)
{
    buildMenu();
}

KaColorMenu::~KaColorMenu()
{
    // QWidget's destructor still reads its style: hand back the application's
    // before the proxy goes with the private record.
    setStyle(nullptr);
}

QList<QColor> KaColorMenu::themeColors()
{
    QList<QColor> colors;
    for (const char* name :
         {"#FFFFFF", "#000000", "#e7e6e6", "#44546a", "#4874cb", "#ee822f", "#f2ba02", "#75bd42", "#30c0b4", "#e54c5e"})
        colors.append(QColor(QLatin1String(name)));
    return colors;
}

QList<QColor> KaColorMenu::standardColors()
{
    QList<QColor> colors;
    for (const char* name :
         {"#c00000", "#ff0000", "#ffc000", "#ffff00", "#92d050", "#00b050", "#00b0f0", "#0070c0", "#002060", "#7030a0"})
        colors.append(QColor(QLatin1String(name)));
    return colors;
}

// Works out the shades column by column, then lists them row by row for the grid. Shade r of theme
// colour j lands at r * 10 + j: the second shade (r = 1) of colour 3, #44546a, is entry 13.
QList<QColor> KaColorMenu::themeShadeColors()
{
    const QList<QColor> theme = themeColors();
    // columns[j] holds the five shades of theme colour j, top to bottom.
    QVector<QVector<QColor>> columns;
    for (int j = 0; j < theme.size(); ++j) {
        const QColor c = theme.at(j);
        // Scaling the brightness of black leaves it black, so its column is a fixed run of greys.
        if (c == QColor(Qt::black)) {
            columns.append({QColor(QStringLiteral("#808080")), QColor(QStringLiteral("#595959")),
                            QColor(QStringLiteral("#3f3f3f")), QColor(QStringLiteral("#262626")),
                            QColor(QStringLiteral("#0c0c0c"))});
        } else if (j == 0) {
            // White cannot get brighter, so its shades only darken: darker(150) divides the
            // brightness by 1.5, taking 255 to 170.
            columns.append({c.darker(105), c.darker(115), c.darker(125), c.darker(135), c.darker(150)});
        } else if (j == 2) {
            columns.append({c.darker(110), c.darker(125), c.darker(150), c.darker(175), c.darker(190)});
        } else {
            columns.append({c.lighter(180), c.lighter(160), c.lighter(140), c.darker(125), c.darker(150)});
        }
    }
    QList<QColor> shades;
    for (int r = 0; r < 5; ++r) {
        for (int j = 0; j < columns.size(); ++j)
            shades.append(columns.at(j).at(r));
    }
    return shades;
}

// Runs once, from the constructor, when d already exists. Entries appear in the order they are
// added here, and the connections come last, when their senders have been created.
void KaColorMenu::buildMenu()
{
    d->iconSizeStyle.reset(new KaCustomMenuIconSizeStyle);
    setStyle(d->iconSizeStyle.get());

    d->noneAction = new QAction(QIcon(QStringLiteral(":/style/toolbar_feature/NoneColor.svg")), tr("None"), this);
    addAction(d->noneAction);
    addSeparator();

    d->themeLabel = new QLabel(tr("Theme Colors"), this);
    d->themeLabel->setMinimumHeight(24);
    d->themeLabel->setContentsMargins(8, 0, 0, 0);
    d->themeLabelAction = addWidgetAction(this, d->themeLabel);

    // Both theme grids share one host widget and thus one menu entry, which keeps the shades
    // directly below the theme colours.
    auto* palette = new QWidget(this);
    auto* layout = new QVBoxLayout(palette);
    layout->setContentsMargins(0, 0, 0, 6);
    layout->setSpacing(9);
    d->themeMainGrid = new SAColorGridWidget(palette);
    d->themePaletteGrid = new SAColorGridWidget(palette);
    for (SAColorGridWidget* grid : {d->themeMainGrid, d->themePaletteGrid}) {
        grid->setColorCheckable(true);
        grid->setColorIconSize(QSize(24, 24));
        grid->setHorizontalSpacing(4);
        grid->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        layout->addWidget(grid);
    }
    d->themeMainGrid->setColumnCount(0);
    d->themeMainGrid->setColorList(themeColors());
    d->themePaletteGrid->setVerticalSpacing(0);
    // The column count must equal the number of theme colours, or the row-by-row list would wrap
    // early or late and shades would leave their colour's column.
    d->themePaletteGrid->setColumnCount(themeColors().size());
    d->themePaletteGrid->setColorList(themeShadeColors());
    sizeColorButtons(d->themeMainGrid);
    sizeColorButtons(d->themePaletteGrid);
    // Style sheets draw the shade columns with the row name.
    int index = 0;
    const int count = d->themePaletteGrid->colorList().size();
    d->themePaletteGrid->iterationColorBtns([&index, count](SAColorToolButton* button) {
        // With 50 shades, entries 0 to 9 are "first", 10 to 39 "middle" and 40 to 49 "last". Both
        // tens are the column count and have to follow a change in the number of theme colours.
        const char* row = index < 10 ? "first" : index >= count - 10 ? "last" : "middle";
        button->setProperty("row", QString::fromLatin1(row));
        ++index;
    });
    d->themePaletteAction = addWidgetAction(this, palette);
    addSeparator();

    d->standardLabel = new QLabel(tr("Standard Colors"), this);
    d->standardLabel->setMinimumHeight(24);
    d->standardLabel->setContentsMargins(8, 0, 0, 0);
    d->standardLabelAction = addWidgetAction(this, d->standardLabel);

    d->standardGrid = new SAColorGridWidget(this);
    d->standardGrid->setRowMinimumHeight(0, 24);
    d->standardGrid->setColumnCount(10);
    d->standardGrid->setHorizontalSpacing(4);
    d->standardGrid->setColorCheckable(true);
    d->standardGrid->setColorList(standardColors());
    d->standardGrid->setColorIconSize(QSize(24, 24));
    sizeColorButtons(d->standardGrid);
    d->standardGrid->setContentsMargins(0, 0, 0, 12);
    d->standardGridAction = addWidgetAction(this, d->standardGrid);
    addSeparator();

    d->customAction =
        new QAction(QIcon(QStringLiteral(":/style/toolbar_feature/MoreColors.svg")), tr("More Colors..."), this);
    addAction(d->customAction);

    connect(d->noneAction, &QAction::triggered, this, &KaColorMenu::onNoneColorActionTriggered);
    connect(d->customAction, &QAction::triggered, this, &KaColorMenu::onCustomColorActionTriggered);
    connect(d->standardGrid, &SAColorGridWidget::colorClicked, this, &KaColorMenu::onStandardColorClicked);
    connect(d->themeMainGrid, &SAColorGridWidget::colorClicked, this, &KaColorMenu::onMainColorClicked);
    connect(d->themePaletteGrid, &SAColorGridWidget::colorClicked, this, &KaColorMenu::onPaletteColorClicked);
}

void KaColorMenu::emitSelectedColor(const QColor& c)
{
    // Stored before the signal: a slot that calls setSelectedColor() with this colour then finds
    // it unchanged and returns, leaving the check marks as the click handler set them.
    d->lastColor = c;
    emit selectedColor(c);
    hide();
}

// The clicked grid keeps its own mark; the other two are cleared so that a mark from an earlier
// pick does not stay beside it.
void KaColorMenu::onMainColorClicked(const QColor& c)
{
    d->themePaletteGrid->clearCheckedState();
    d->standardGrid->clearCheckedState();
    emitSelectedColor(c);
}

void KaColorMenu::onPaletteColorClicked(const QColor& c)
{
    d->themeMainGrid->clearCheckedState();
    d->standardGrid->clearCheckedState();
    emitSelectedColor(c);
}

void KaColorMenu::onStandardColorClicked(const QColor& c)
{
    d->themeMainGrid->clearCheckedState();
    d->themePaletteGrid->clearCheckedState();
    emitSelectedColor(c);
}

void KaColorMenu::onNoneColorActionTriggered(bool)
{
    d->themeMainGrid->clearCheckedState();
    d->themePaletteGrid->clearCheckedState();
    d->standardGrid->clearCheckedState();
    // "None" is sent as black with alpha 0, which is still a valid QColor, so receivers must test
    // the alpha rather than isValid().
    emitSelectedColor(QColor(0, 0, 0, 0));
}

void KaColorMenu::onCustomColorActionTriggered(bool)
{
    if (!d->colorDialog) {
        d->colorDialog = new QColorDialog;
        d->colorDialog->setOption(QColorDialog::ShowAlphaChannel);
    }
    QColor c;
    // exec() blocks until the dialog closes. On cancel c stays invalid, and the method returns
    // before it touches the marks or emits.
    if (d->colorDialog->exec() == QDialog::Accepted)
        c = d->colorDialog->currentColor();
    if (!c.isValid())
        return;
    d->themeMainGrid->clearCheckedState();
    d->themePaletteGrid->clearCheckedState();
    d->standardGrid->clearCheckedState();
    updateGeometry();
    emitSelectedColor(c);
}

void KaColorMenu::setSelectedColor(const QColor& c)
{
    if (!c.isValid()) {
        d->themeMainGrid->clearCheckedState();
        d->themePaletteGrid->clearCheckedState();
        d->standardGrid->clearCheckedState();
        return;
    }
    if (c.rgba() == d->lastColor.rgba())
        return;
    d->lastColor = c;
    for (SAColorGridWidget* grid : {d->themeMainGrid, d->themePaletteGrid, d->standardGrid})
        grid->clearCheckedState();
    for (SAColorGridWidget* grid : {d->themeMainGrid, d->themePaletteGrid, d->standardGrid}) {
        grid->iterationColorBtns([&c](SAColorToolButton* button) {
            // rgba() includes alpha, so half-transparent red does not check the opaque #ff0000
            // entry. The walk goes on after a match, so an equal value in another grid is checked
            // too.
            if (button->color().rgba() == c.rgba())
                button->setChecked(true);
        });
    }
}

QAction* KaColorMenu::noneColorAction() const
{
    return d->noneAction;
}
QAction* KaColorMenu::customColorAction() const
{
    return d->customAction;
}
// This entry holds both theme grids, so hiding it removes the shades together with the theme row;
// the label above them is a separate action.
QWidgetAction* KaColorMenu::themeColorsPaletteAction() const
{
    return d->themePaletteAction;
}
QWidgetAction* KaColorMenu::standardColorsWidgetAction() const
{
    return d->standardGridAction;
}
SAColorGridWidget* KaColorMenu::themeMainColorPaletteGridWidget() const
{
    return d->themeMainGrid;
}
SAColorGridWidget* KaColorMenu::themePaletteColorPaletteGridWidget() const
{
    return d->themePaletteGrid;
}
SAColorGridWidget* KaColorMenu::standardColorsWidget() const
{
    return d->standardGrid;
}
