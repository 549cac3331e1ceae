/*
 * Lays out an icon, a title and three buttons in a row and mirrors the widget's own window title
 * and icon in the two labels. Whoever owns the bar sets those properties on it. Clicks on close
 * and maximise leave as signals; the bar itself neither closes nor resizes a window.
 */
#include "KaTitleBar.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>

// Pointers to child widgets of the bar; Qt deletes them with it, not this record.
struct KaTitleBarPrivate
{
    QLabel* iconLabel = nullptr;
    QLabel* titleLabel = nullptr;
    QPushButton* minButton = nullptr;
    QPushButton* maxButton = nullptr;
    QPushButton* closeButton = nullptr;
};

namespace
{
// The buttons' glyphs, on the title bar itself: dialogs without a parent get
// no style from the main window, and a button without them is a blank square.
const char* const kButtonStyle = R"(
QPushButton#KaTitleBarMinButton, QPushButton#KaTitleBarMaxButton, QPushButton#KaTitleBarCloseButton {
    border: none;
    background: transparent;
}
QPushButton#KaTitleBarMaxButton:hover {
    background-color: #E6E6E6;
}
QPushButton#KaTitleBarMaxButton {
    image: url(:/Resource/TilebarIcon/WinMax.png);
}
QPushButton#KaTitleBarMaxButton[full="true"] {
    image: url(:/Resource/TilebarIcon/KaReMax.png);
}
QPushButton#KaTitleBarCloseButton {
    image: url(:/Resource/TilebarIcon/WinClose.png);
}
QPushButton#KaTitleBarCloseButton:hover {
    image: url(:/Resource/TilebarIcon/WinClose_hover.png);
}
)";

QPushButton* makeButton(const QString& name, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    button->setMinimumSize(40, 36);
    button->setMaximumSize(40, 36);
    // Clicking or tabbing never moves the keyboard focus from the window's contents to these
    // buttons.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}
}

KaTitleBar::KaTitleBar(QWidget* parent)
    : QWidget(parent)
    , d(new KaTitleBarPrivate)
{
    d->iconLabel = new QLabel(this);
    d->iconLabel->setObjectName(QStringLiteral("KaTitleBarIcon"));
    d->iconLabel->setPixmap(QIcon(QStringLiteral(":/style/icon/Kalmora.svg")).pixmap(16, 16));
    d->titleLabel = new QLabel(this);
    d->titleLabel->setObjectName(QStringLiteral("KaTitleBarTitleLabel"));
    d->minButton = makeButton(QStringLiteral("KaTitleBarMinButton"), this);
    d->maxButton = makeButton(QStringLiteral("KaTitleBarMaxButton"), this);
    d->closeButton = makeButton(QStringLiteral("KaTitleBarCloseButton"), this);

    // The selectors match the object names given above, so renaming a button loses its glyph. The
    // full="true" rule reads a dynamic property of the maximise button; after a change to it Qt
    // needs the style repolished.
    setStyleSheet(QString::fromLatin1(kButtonStyle));

    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(d->iconLabel);
    layout->addWidget(d->titleLabel);
    // The expanding spacer takes up the spare width and so holds the buttons at the right edge.
    layout->addItem(new QSpacerItem(20, 10, QSizePolicy::Expanding, QSizePolicy::Minimum));
    layout->addWidget(d->minButton);
    layout->addWidget(d->maxButton);
    layout->addWidget(d->closeButton);

    connect(
        this, &QWidget::windowIconChanged, this,
        [this](const QIcon& icon) {
            // The first size listed is used, not the largest: an icon listing 32x32 and then 64x64
            // is requested at 32x32.
            const QList<QSize> sizes = icon.availableSizes();
            // A scalable icon reports no size; keep the title bar's 16 px then.
            d->iconLabel->setPixmap(icon.pixmap(sizes.isEmpty() ? QSize(16, 16) : sizes.first()));
        },
        Qt::DirectConnection);
    connect(this, &QWidget::windowTitleChanged, d->titleLabel, &QLabel::setText);
    connect(d->closeButton, &QPushButton::clicked, this, &KaTitleBar::SigClose);
    connect(d->maxButton, &QPushButton::clicked, this, &KaTitleBar::SigMaxWindow);
}

// Defined here because unique_ptr needs the complete KaTitleBarPrivate to delete it.
KaTitleBar::~KaTitleBar() = default;

bool KaTitleBar::minEnable() const
{
    // Asks for isHidden() because isVisible() is also false for an enabled button while its window
    // is not shown.
    return !d->minButton->isHidden();
}

bool KaTitleBar::maxEnable() const
{
    return !d->maxButton->isHidden();
}

bool KaTitleBar::closeEnable() const
{
    return !d->closeButton->isHidden();
}

QLabel* KaTitleBar::iconLabel() const
{
    return d->iconLabel;
}

QLabel* KaTitleBar::titleLabel() const
{
    return d->titleLabel;
}

QPushButton* KaTitleBar::maxPushButton() const
{
    return d->maxButton;
}

void KaTitleBar::setMinEnable(bool enable)
{
    // Enabling here means showing: a disabled button disappears from the row instead of turning
    // grey.
    d->minButton->setVisible(enable);
}

void KaTitleBar::setMaxEnable(bool enable)
{
    d->maxButton->setVisible(enable);
}

void KaTitleBar::setCloseEnable(bool enable)
{
    d->closeButton->setVisible(enable);
}
