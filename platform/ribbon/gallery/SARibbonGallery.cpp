/*
 * Shows one category's items in a single-row view and all categories in a popup. Each category is
 * a group widget living in the popup's viewport, and the inline view borrows the model of one of
 * them, so the items exist once. A click in either place ends in the category group's triggered
 * signal, which closes the popup and is relayed outward. The row height is refitted when the view
 * is resized, shown or restyled, and the page buttons move by that height. Squeezing swaps the
 * gallery's width limits for a fixed width and restores them later.
 */
#include "SARibbonGallery.h"

#include "SARibbonGalleryGroup.h"
#include "SARibbonGalleryViewport.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace
{
// The fixed width also becomes the minimum width, which leastWidth reads back to reserve room for
// the button column.
QToolButton* galleryButton(const QString& name, Qt::ArrowType arrow, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setArrowType(arrow);
    button->setAutoRaise(true);
    button->setFixedWidth(15);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    return button;
}
}

SARibbonGallery::SARibbonGallery(QWidget* parent)
    : QFrame(parent)
    , m_viewGroup(new SARibbonGalleryGroup(this))
    , m_viewport(new SARibbonGalleryViewport())
    , m_popup(new QFrame(this, Qt::Popup))
{
    setFrameShape(QFrame::NoFrame);
    m_viewGroup->setObjectName(QStringLiteral("SARibbonGalleryViewGroup"));
    // The hidden bars still hold the scroll position, which pageUp and pageDown change.
    m_viewGroup->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_viewGroup->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_viewGroup->setFlow(QListView::LeftToRight);
    m_viewGroup->setWrapping(true);
    connectGroup(m_viewGroup);
    m_viewGroup->installEventFilter(this);

    m_up = galleryButton(QStringLiteral("SARibbonGalleryButtonUp"), Qt::UpArrow, this);
    m_down = galleryButton(QStringLiteral("SARibbonGalleryButtonDown"), Qt::DownArrow, this);
    m_more = galleryButton(QStringLiteral("SARibbonGalleryButtonMore"), Qt::DownArrow, this);
    connect(m_up, &QToolButton::clicked, this, &SARibbonGallery::pageUp);
    connect(m_down, &QToolButton::clicked, this, &SARibbonGallery::pageDown);
    connect(m_more, &QToolButton::clicked, this, &SARibbonGallery::showMoreDetail);

    auto* buttons = new QVBoxLayout();
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(0);
    buttons->addWidget(m_up);
    buttons->addWidget(m_down);
    buttons->addWidget(m_more);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    layout->addWidget(m_viewGroup, 1);
    layout->addLayout(buttons);

    // The popup scrolls the viewport when the categories are taller than the screen allows.
    auto* scroll = new QScrollArea(m_popup);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The scroll area takes ownership of the viewport, which was made without a parent.
    scroll->setWidget(m_viewport);
    auto* popupLayout = new QVBoxLayout(m_popup);
    popupLayout->setContentsMargins(0, 0, 0, 0);
    popupLayout->addWidget(scroll);
    m_popup->setObjectName(QStringLiteral("SARibbonGalleryPopup"));
    m_viewport->setObjectName(QStringLiteral("SARibbonGalleryViewport"));
}

SARibbonGallery::~SARibbonGallery() = default;

void SARibbonGallery::connectGroup(SARibbonGalleryGroup* group)
{
    connect(group, &SARibbonGalleryGroup::hovered, this, &SARibbonGallery::hovered);
    // A click in the view group runs triggerRow on its source group, whose own connection below
    // relays it, so the view group needs no triggered connection here.
    if (group == m_viewGroup)
        return;
    connect(group, &SARibbonGalleryGroup::triggered, this, [this](QAction* action) {
        // The popup is closed first, so slots of the gallery's triggered signal run without it on
        // screen.
        hidePopupWidget();
        emit triggered(action);
    });
}

SARibbonGalleryGroup* SARibbonGallery::addCategoryActions(const QString& title, const QList<QAction*>& actions)
{
    auto* group = new SARibbonGalleryGroup();
    group->setGroupTitle(title);
    for (QAction* action : actions)
        group->addActionItem(action);
    // The group was made without a parent; the viewport becomes its parent here.
    m_viewport->addWidget(group, title);
    m_groups.append(group);
    connectGroup(group);
    // The view has no source until the first category arrives, so later categories leave the shown
    // one in place.
    if (!m_viewGroup->sourceGroup())
        setCurrentViewGroup(group);
    return group;
}

SARibbonGalleryGroup* SARibbonGallery::currentViewGroup() const
{
    return m_viewGroup;
}

void SARibbonGallery::setCurrentViewGroup(SARibbonGalleryGroup* group)
{
    if (!group || group == m_viewGroup)
        return;
    m_viewGroup->setSourceGroup(group);
    // Setting the style recalculates the grid from the view's own icon size, so the group's grid
    // size has to be copied after it or it would be overwritten.
    m_viewGroup->setGalleryGroupStyle(group->galleryGroupStyle());
    m_viewGroup->setIconSize(group->iconSize());
    m_viewGroup->setGridSize(group->gridSize());
    fitRowsToView();
}

bool SARibbonGallery::eventFilter(QObject* watched, QEvent* event)
{
    // The filter only watches, and the event still reaches the view. A resize event arrives after
    // the geometry has changed, so fitRowsToView already reads the new height.
    if (watched == m_viewGroup
        && (event->type() == QEvent::Resize || event->type() == QEvent::Show || event->type() == QEvent::StyleChange))
        fitRowsToView();
    return QFrame::eventFilter(watched, event);
}

void SARibbonGallery::fitRowsToView()
{
    // A view taller than a row showed the edge of the next row, and scrolled
    // to the current row the captions of the row above; one shorter cut the
    // current row's captions.
    const SARibbonGalleryGroup* source = m_viewGroup->sourceGroup();
    // The row height is taken from the source group because the view's own grid may still be
    // stretched by an earlier fit and could then never shrink back.
    const QSize row = source ? source->gridSize() : m_viewGroup->gridSize();
    if (!row.isValid() || m_viewGroup->isListMode())
        return;
    const int frame = m_viewGroup->height() - m_viewGroup->contentsRect().height();
    m_viewGroup->setMinimumHeight(row.height() + frame);
    // With 60 px rows and 72 px inside the frame the cells become 72 px high; with 50 px inside
    // they stay at 60. The cell width is kept.
    const QSize fitted(m_viewGroup->gridSize().width(), qMax(row.height(), m_viewGroup->contentsRect().height()));
    // Setting an unchanged size again would only cost the view another layout.
    if (fitted != m_viewGroup->gridSize())
        m_viewGroup->setGridSize(fitted);
    // The current row again at the top once the view has laid its items out
    // anew: rows of a new height or width start elsewhere (a view grown wider
    // kept showing the last, part-filled row).
    QMetaObject::invokeMethod(this, &SARibbonGallery::showCurrentRow, Qt::QueuedConnection);
}

void SARibbonGallery::showCurrentRow()
{
    if (m_viewGroup->currentIndex().isValid())
        m_viewGroup->scrollTo(m_viewGroup->currentIndex(), QAbstractItemView::PositionAtTop);
}

SARibbonGalleryViewport* SARibbonGallery::getPopupViewPort() const
{
    return m_viewport;
}

void SARibbonGallery::showMoreDetail()
{
    const int width = std::max(this->width(), m_viewport->sizeHint().width() + 20);
    int height = m_viewport->sizeHint().height() + 4;
    // A viewport hint of 700 px gives a height of 704; with 1000 px available on the screen the
    // popup is cut to 500 and the rest is reached by scrolling.
    if (QScreen* screen = this->screen())
        height = std::min(height, screen->availableGeometry().height() / 2);
    m_popup->resize(width, height);
    m_popup->move(mapToGlobal(QPoint(0, 0)));
    m_popup->show();
}

void SARibbonGallery::hidePopupWidget()
{
    m_popup->hide();
}

void SARibbonGallery::pageUp()
{
    QScrollBar* bar = m_viewGroup->verticalScrollBar();
    // The scroll bar clamps the value to its range, so paging past the first row stops there;
    // pageDown relies on the same at the last row.
    bar->setValue(bar->value() - m_viewGroup->gridSize().height());
}

void SARibbonGallery::pageDown()
{
    QScrollBar* bar = m_viewGroup->verticalScrollBar();
    bar->setValue(bar->value() + m_viewGroup->gridSize().height());
}

QSize SARibbonGallery::sizeHint() const
{
    const QSize grid = m_viewGroup->gridSize();
    return QSize(m_squeezedWidth > 0 ? m_squeezedWidth : wantedWidth(), grid.height() + 4);
}

QSize SARibbonGallery::minimumSizeHint() const
{
    // The width replaces the layout's own minimum, so a page can narrow the gallery to one cell;
    // the height stays the layout's.
    return QSize(leastWidth(), QFrame::minimumSizeHint().height());
}

// The wider of the source's and the view's cell counts. A 64 px cell, a 1 px frame, 15 px buttons
// and 1 px margins give 64 + 2 + 15 + 2 = 83.
int SARibbonGallery::leastWidth() const
{
    const SARibbonGalleryGroup* source = m_viewGroup->sourceGroup();
    const int cell = std::max(source ? source->gridSize().width() : 0, m_viewGroup->gridSize().width());
    const QMargins margins = layout()->contentsMargins();
    int buttons = 0;
    // isHidden is false for a button whose gallery has not been shown yet, so the buttons count
    // before the first show too.
    for (const QToolButton* button : {m_up, m_down, m_more})
        if (!button->isHidden())
            buttons = std::max(buttons, button->minimumWidth());
    return std::max(0, cell) + 2 * m_viewGroup->frameWidth() + buttons + margins.left() + margins.right();
}

int SARibbonGallery::wantedWidth() const
{
    // While squeezed, minimumWidth and maximumWidth both return the held width, so the saved
    // limits are used instead. Cells of 64 px ask for 64 * 4 + 20 = 276; a minimum of 300 raises
    // that to 300, a maximum of 250 cuts it to 250.
    const int own = m_squeezedWidth > 0 ? m_ownMinimumWidth : minimumWidth();
    const int most = m_squeezedWidth > 0 ? m_ownMaximumWidth : maximumWidth();
    return std::min(most, std::max(own, m_viewGroup->gridSize().width() * 4 + 20));
}

void SARibbonGallery::setSqueezedWidth(int width)
{
    if (width > 0)
        width = std::max(width, leastWidth());
    // This also stops a 0 on a gallery that is not squeezed, before the restore below could apply
    // limits that were never saved.
    if (width == m_squeezedWidth)
        return;
    // The limits are saved only when squeezing starts. On a change from one held width to another
    // they would read as the held width, and the real ones would be lost.
    if (m_squeezedWidth == 0) {
        m_ownMinimumWidth = minimumWidth();
        m_ownMaximumWidth = maximumWidth();
    }
    m_squeezedWidth = width;
    if (width > 0) {
        setFixedWidth(width);
    } else {
        setMinimumWidth(m_ownMinimumWidth);
        setMaximumWidth(m_ownMaximumWidth);
    }
}

int SARibbonGallery::squeezedWidth() const
{
    return m_squeezedWidth;
}
