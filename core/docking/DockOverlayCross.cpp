/*
 * Shows up to five drop indicators in a window over the overlay, tells which one the cursor is on
 * and draws their pixmaps. setupOverlayCross() creates the labels, places them in a five by five
 * grid that depends on the mode, and ends in reset(), which shows the allowed ones and masks the
 * window down to them. Colours come from the palette unless set, and a changed colour takes effect
 * at the next show. The allowed areas, size and position are read from the overlay, so those must
 * be up to date first.
 */
#include "DockOverlayCross.h"

#include <QGridLayout>
#include <QMap>
#include <QVariant>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QRegion>
#include <QWindow>
#include <QtMath>
#include <array>

namespace kadock
{
struct DockOverlayCross::Private
{
    DockOverlay::OverlayMode mode = DockOverlay::AreaOverlayMode;
    DockOverlay* dockOverlay = nullptr;
    QHash<DockWidgetArea, QWidget*> dropIndicatorWidgets;
    QGridLayout* gridLayout = nullptr;
    std::array<QColor, 5> iconColors;
    // Set when a colour changes; showEvent() then rebuilds the indicators, and setupOverlayCross()
    // clears it.
    bool updateRequired = false;
    // The ratio the current pixmaps were drawn for; updateOverlayIcons() redraws them when the
    // window's ratio differs.
    double lastDevicePixelRatio = 0.1;

    // The point is a grid cell with the row in x and the column in y, so QPoint(0, 2) is the top
    // row, middle column. Container mode uses the outermost rows and columns, area mode those next
    // to the centre at (2, 2).
    static QPoint areaGridPosition(DockWidgetArea area, DockOverlay::OverlayMode mode)
    {
        const bool container = mode == DockOverlay::ContainerOverlayMode;
        switch (area) {
        case TopDockWidgetArea:
            return container ? QPoint(0, 2) : QPoint(1, 2);
        case RightDockWidgetArea:
            return container ? QPoint(2, 4) : QPoint(2, 3);
        case BottomDockWidgetArea:
            return container ? QPoint(4, 2) : QPoint(3, 2);
        case LeftDockWidgetArea:
            return container ? QPoint(2, 0) : QPoint(2, 1);
        case CenterDockWidgetArea:
        default:
            return QPoint(2, 2);
        }
    }

    // Pushes an indicator to the side of its cell that faces the centre, so the top one sits at
    // the bottom of its cell and the group stays together.
    static Qt::Alignment areaAlignment(DockWidgetArea area)
    {
        switch (area) {
        case TopDockWidgetArea:
            return Qt::AlignHCenter | Qt::AlignBottom;
        case RightDockWidgetArea:
            return Qt::AlignLeft | Qt::AlignVCenter;
        case BottomDockWidgetArea:
            return Qt::AlignHCenter | Qt::AlignTop;
        case LeftDockWidgetArea:
            return Qt::AlignRight | Qt::AlignVCenter;
        default:
            return Qt::AlignCenter;
        }
    }
};

DockOverlayCross::DockOverlayCross(DockOverlay* overlay)
    : QWidget(overlay->parentWidget())
    , d(new Private)
{
    d->dockOverlay = overlay;
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("DockOverlayCross"));
    // Only the indicators show (updateMask): a translucent window would cover
    // the target in black where no compositing manager runs.
    d->gridLayout = new QGridLayout();
    d->gridLayout->setSpacing(0);
    setLayout(d->gridLayout);
}

DockOverlayCross::~DockOverlayCross() = default;

void DockOverlayCross::setIconColor(IconColor index, const QColor& color)
{
    d->iconColors[index] = color;
    d->updateRequired = true;
}

QColor DockOverlayCross::iconColor(IconColor index) const
{
    // A reference into the cache, so a default picked below is stored and kept for later calls,
    // even if the palette changes. Setting an invalid colour brings the palette default back.
    QColor& color = d->iconColors[index];
    if (color.isValid())
        return color;
    const QPalette pal = palette();
    switch (index) {
    case FrameColor:
        color = pal.color(QPalette::Active, QPalette::Highlight);
        break;
    case WindowBackgroundColor:
        color = pal.color(QPalette::Active, QPalette::Base);
        break;
    case OverlayColor:
        color = pal.color(QPalette::Active, QPalette::Highlight);
        color.setAlpha(64);
        break;
    case ArrowColor:
        color = pal.color(QPalette::Active, QPalette::Base);
        break;
    case ShadowColor:
        color = QColor(0, 0, 0, 64);
        break;
    }
    return color;
}

// Reads pairs separated by spaces, such as "Frame=#ff0000 Arrow=white". Keys are case-sensitive,
// and a space around the equals sign breaks the pair up so that it is skipped. A value QColor
// cannot read gives an invalid colour, for which iconColor() falls back to the palette.
void DockOverlayCross::setIconColors(const QString& colors)
{
    static const QMap<QString, int> keys = {{QStringLiteral("Frame"), FrameColor},
                                            {QStringLiteral("Background"), WindowBackgroundColor},
                                            {QStringLiteral("Overlay"), OverlayColor},
                                            {QStringLiteral("Arrow"), ArrowColor},
                                            {QStringLiteral("Shadow"), ShadowColor}};
    const QStringList entries = colors.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString& entry : entries) {
        const QStringList parts = entry.split(QLatin1Char('='), Qt::SkipEmptyParts);
        // An entry without a value is skipped like an unknown key.
        if (parts.count() < 2 || !keys.contains(parts.at(0)))
            continue;
        d->iconColors[keys.value(parts.at(0))] = QColor(parts.at(1));
    }
    d->updateRequired = true;
}

QWidget* DockOverlayCross::indicatorWidget(DockWidgetArea area) const
{
    return d->dropIndicatorWidgets.value(area);
}

void DockOverlayCross::setupOverlayCross(DockOverlay::OverlayMode mode)
{
    // Stored first, because setAreaWidgets() takes the grid cells and stretches from it.
    d->mode = mode;
    QHash<DockWidgetArea, QWidget*> widgets;
    for (DockWidgetArea area :
         {TopDockWidgetArea, RightDockWidgetArea, BottomDockWidgetArea, LeftDockWidgetArea, CenterDockWidgetArea})
        widgets.insert(area, createDropIndicatorWidget(area, mode));
    d->lastDevicePixelRatio = devicePixelRatioF();
    setAreaWidgets(widgets);
    d->updateRequired = false;
}

QWidget* DockOverlayCross::createDropIndicatorWidget(DockWidgetArea area, DockOverlay::OverlayMode mode)
{
    auto* label = new QLabel();
    label->setObjectName(QStringLiteral("DockWidgetAreaLabel"));
    // The size follows the font: a font height of 16 gives a square of 48 by 48, and a side bar
    // area halves one dimension of it.
    const qreal side = 3 * label->fontMetrics().height();
    QSizeF size(side, side);
    const SideBarLocation location = internal::toSideBarLocation(area);
    if (location != SideBarNone) {
        if (internal::isHorizontalSideBarLocation(location))
            size.setHeight(size.height() / 2);
        else
            size.setWidth(size.width() / 2);
    }
    label->setPixmap(createIndicatorPixmap(size, area, mode));
    label->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    label->setAttribute(Qt::WA_TranslucentBackground);
    // Lets updateOverlayIcons() find out which area to draw from the label alone.
    label->setProperty("dockWidgetArea", int(area));
    return label;
}

void DockOverlayCross::setAreaWidgets(const QHash<DockWidgetArea, QWidget*>& widgets)
{
    // The old labels must go before the hash is replaced, as it holds the pointers used to delete
    // them.
    for (QWidget* old : d->dropIndicatorWidgets) {
        d->gridLayout->removeWidget(old);
        delete old;
    }
    d->dropIndicatorWidgets = widgets;
    for (auto it = widgets.cbegin(); it != widgets.cend(); ++it) {
        const QPoint cell = Private::areaGridPosition(it.key(), d->mode);
        d->gridLayout->addWidget(it.value(), cell.x(), cell.y(), Private::areaAlignment(it.key()));
    }
    // Container mode stretches the three inner rows and columns, which drives the outer indicators
    // to the edges. Area mode stretches the outermost ones instead, which keeps the indicators
    // packed in the middle. Both branches set all five, since the same grid may have served the
    // other mode.
    if (d->mode == DockOverlay::ContainerOverlayMode) {
        d->gridLayout->setContentsMargins(4, 4, 4, 4);
        for (int i = 0; i < 5; ++i) {
            const int stretch = (i == 0 || i == 4) ? 0 : 1;
            d->gridLayout->setRowStretch(i, stretch);
            d->gridLayout->setColumnStretch(i, stretch);
        }
    } else {
        d->gridLayout->setContentsMargins(0, 0, 0, 0);
        for (int i = 0; i < 5; ++i) {
            const int stretch = (i == 0 || i == 4) ? 1 : 0;
            d->gridLayout->setRowStretch(i, stretch);
            d->gridLayout->setColumnStretch(i, stretch);
        }
    }
    reset();
}

void DockOverlayCross::reset()
{
    const DockWidgetAreas allowed = d->dockOverlay->allowedAreas();
    for (DockWidgetArea area :
         {TopDockWidgetArea, RightDockWidgetArea, BottomDockWidgetArea, LeftDockWidgetArea, CenterDockWidgetArea}) {
        const QPoint cell = Private::areaGridPosition(area, d->mode);
        QLayoutItem* item = d->gridLayout->itemAtPosition(cell.x(), cell.y());
        // The cells are empty until setupOverlayCross() has run, and the overlay may change its
        // allowed areas before that.
        if (item && item->widget())
            item->widget()->setVisible(allowed.testFlag(area));
    }
    updateMask();
}

void DockOverlayCross::updateMask()
{
    // Applies pending layout changes at once; otherwise the geometries read below could still be
    // those from before a label was added, shown or hidden.
    d->gridLayout->activate();
    QRegion shown;
    for (QWidget* widget : qAsConst(d->dropIndicatorWidgets)) {
        // Asks isHidden() and not isVisible(), because a label's visibility also depends on the
        // cross, which may not be shown yet.
        if (widget && !widget->isHidden())
            shown += widget->geometry();
    }
    // An empty mask would show the whole window: a pixel outside it shows none.
    setMask(shown.isEmpty() ? QRegion(-1, -1, 1, 1) : shown);
}

DockWidgetArea DockOverlayCross::cursorLocation() const
{
    const QPoint pos = mapFromGlobal(QCursor::pos());
    const DockWidgetAreas allowed = d->dockOverlay->allowedAreas();
    for (auto it = d->dropIndicatorWidgets.cbegin(); it != d->dropIndicatorWidgets.cend(); ++it) {
        // Needs a label that is really on screen, so a hidden cross reports no area. The labels
        // are children of the cross, which puts their geometry and the cursor position in the same
        // coordinates.
        if (allowed.testFlag(it.key()) && it.value() && it.value()->isVisible() && it.value()->geometry().contains(pos))
            return it.key();
    }
    return NoDockWidgetArea;
}

void DockOverlayCross::updatePosition()
{
    resize(d->dockOverlay->size());
    const QPoint topLeft = d->dockOverlay->pos();
    // The layout's minimum size can keep the cross larger than a small overlay; it is then centred
    // over it. With an overlay 100 wide and a cross 150 wide, the offset is 25 and the cross
    // starts 25 pixels further left. With equal sizes the offset is zero.
    const QPoint offset((width() - d->dockOverlay->width()) / 2, (height() - d->dockOverlay->height()) / 2);
    move(topLeft - offset);
}

void DockOverlayCross::updateOverlayIcons()
{
    // Without a native window there is no ratio to compare, so the pixmaps are drawn again.
    if (windowHandle() && qFuzzyCompare(windowHandle()->devicePixelRatio(), d->lastDevicePixelRatio))
        return;
    for (QWidget* widget : d->dropIndicatorWidgets) {
        auto* label = qobject_cast<QLabel*>(widget);
        if (!label)
            continue;
        const qreal side = 3 * label->fontMetrics().height();
        const DockWidgetArea area = DockWidgetArea(label->property("dockWidgetArea").toInt());
        label->setPixmap(createIndicatorPixmap(QSizeF(side, side), area, d->mode));
    }
    d->lastDevicePixelRatio = devicePixelRatioF();
}

void DockOverlayCross::showEvent(QShowEvent*)
{
    // Comes before position and mask, since new labels can change both the minimum size and the
    // region to show.
    if (d->updateRequired)
        setupOverlayCross(d->mode);
    updatePosition();
    updateMask();
}

void DockOverlayCross::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // The grid moves the labels on a resize, so a mask from the old geometry would cut them off.
    updateMask();
}

namespace
{
// Where an indicator shows its area: the area's half of the base square, the
// other half (where an outer indicator's arrow goes) and the dashed line
// between them; all empty for the centre and the side bars.
struct IndicatorHalves
{
    QRectF areaRect;
    QRectF nonAreaRect;
    QLineF areaLine;
};

// One switch over the four edge areas is the natural form here.
IndicatorHalves indicatorHalves(DockWidgetArea area, const QRectF& shadowRect, const QRectF& baseRect)
{
    // Using half of shadowRect as the middle works because it starts at zero and shares its centre
    // with baseRect. For a shadow of 48 the base runs from 7.2 to 40.8, so the top area covers y
    // from 7.2 to 24 and the other half continues from 24.
    IndicatorHalves h;
    switch (area) {
    case TopDockWidgetArea:
        h.areaRect = QRectF(baseRect.x(), baseRect.y(), baseRect.width(), baseRect.height() * .5);
        h.nonAreaRect = QRectF(baseRect.x(), shadowRect.height() * .5, baseRect.width(), baseRect.height() * .5);
        h.areaLine = QLineF(h.areaRect.bottomLeft(), h.areaRect.bottomRight());
        break;
    case RightDockWidgetArea:
        h.areaRect = QRectF(shadowRect.width() * .5, baseRect.y(), baseRect.width() * .5, baseRect.height());
        h.nonAreaRect = QRectF(baseRect.x(), baseRect.y(), baseRect.width() * .5, baseRect.height());
        h.areaLine = QLineF(h.areaRect.topLeft(), h.areaRect.bottomLeft());
        break;
    case BottomDockWidgetArea:
        h.areaRect = QRectF(baseRect.x(), shadowRect.height() * .5, baseRect.width(), baseRect.height() * .5);
        h.nonAreaRect = QRectF(baseRect.x(), baseRect.y(), baseRect.width(), baseRect.height() * .5);
        h.areaLine = QLineF(h.areaRect.topLeft(), h.areaRect.topRight());
        break;
    case LeftDockWidgetArea:
        h.areaRect = QRectF(baseRect.x(), baseRect.y(), baseRect.width() * .5, baseRect.height());
        h.nonAreaRect = QRectF(shadowRect.width() * .5, baseRect.y(), baseRect.width() * .5, baseRect.height());
        h.areaLine = QLineF(h.areaRect.topRight(), h.areaRect.bottomRight());
        break;
    default:
        break;
    }
    return h;
}

// The arrow of an outer container indicator, in the half away from the
// area, pointing towards the container's edge.
void drawOuterArrow(QPainter& p, DockWidgetArea area, const QSizeF& baseSize, const QRectF& nonAreaRect,
                    const QColor& arrowColor)
{
    QRectF arrowRect;
    arrowRect.setSize(baseSize);
    arrowRect.setWidth(arrowRect.width() / 4.6);
    arrowRect.setHeight(arrowRect.height() / 2);
    // Centred on the origin so that the rotation below turns the arrow in place. Unrotated it
    // points right, which is why the right area needs no case of its own.
    arrowRect.moveCenter(QPointF(0, 0));
    QPolygonF arrow;
    arrow << arrowRect.topLeft() << QPointF(arrowRect.right(), arrowRect.center().y()) << arrowRect.bottomLeft();
    p.setPen(Qt::NoPen);
    p.setBrush(arrowColor);
    p.setRenderHint(QPainter::Antialiasing, true);
    // Has to precede the rotation, or the shift would follow the turned axes. The transform is not
    // undone, so this must stay the last drawing done with the painter.
    p.translate(nonAreaRect.center().x(), nonAreaRect.center().y());
    switch (area) {
    case TopDockWidgetArea:
        p.rotate(-90);
        break;
    case BottomDockWidgetArea:
        p.rotate(90);
        break;
    case LeftDockWidgetArea:
        p.rotate(180);
        break;
    default:
        break;
    }
    p.drawPolygon(arrow);
}
}

QPixmap DockOverlayCross::createIndicatorPixmap(const QSizeF& size, DockWidgetArea area, DockOverlay::OverlayMode mode)
{
    const QColor borderColor = iconColor(FrameColor);
    const QColor backgroundColor = iconColor(WindowBackgroundColor);
    QColor overlayColor = iconColor(OverlayColor);
    // A fully opaque colour, as a plain name such as "red" gives, is thinned to 64 so that what
    // lies below still shows; a colour with its own transparency is kept.
    if (overlayColor.alpha() == 255)
        overlayColor.setAlpha(64);
    QColor shadowColor = iconColor(ShadowColor);
    if (shadowColor.alpha() == 255)
        shadowColor.setAlpha(64);
    const QColor arrowColor = iconColor(ArrowColor);
    const double ratio = devicePixelRatioF();

    // Everything is drawn in device pixels: 48 at a ratio of 1.5 makes a pixmap of 72. The ratio
    // is set on the pixmap after the drawing, so it does not scale the painter's coordinates.
    const QSizeF pixmapSize = size * ratio;
    QPixmap pixmap(pixmapSize.toSize());
    // A new pixmap has undefined content, which would show through the translucent shadow.
    pixmap.fill(QColor(0, 0, 0, 0));
    QPainter p(&pixmap);
    QPen pen = p.pen();
    const QRectF shadowRect(pixmap.rect());
    QRectF baseRect;
    baseRect.setSize(shadowRect.size() * 0.7);
    baseRect.moveCenter(shadowRect.center());
    p.fillRect(shadowRect, shadowColor);

    const IndicatorHalves halves = indicatorHalves(area, shadowRect, baseRect);
    const QRectF& areaRect = halves.areaRect;
    // Taken before baseRect may shrink to the area's half, as the title strip and the arrow are
    // sized from the full square.
    const QSizeF baseSize = baseRect.size();
    const bool outerContainerIndicator =
        mode == DockOverlay::ContainerOverlayMode && area != CenterDockWidgetArea && !internal::isSideBarArea(area);
    // Frame and background of an outer indicator cover just the area's half, which leaves the
    // other half free for the arrow.
    if (outerContainerIndicator)
        baseRect = areaRect;
    p.fillRect(baseRect, backgroundColor);
    // Invalid for the centre, which has no half to mark and keeps the plain frame.
    if (areaRect.isValid()) {
        pen = p.pen();
        pen.setColor(borderColor);
        p.setBrush(overlayColor);
        p.setPen(Qt::NoPen);
        p.drawRect(areaRect);
        pen = p.pen();
        pen.setWidth(1);
        pen.setColor(borderColor);
        // Also replaces the NoPen style the pen picked up from the painter, without which no line
        // would be drawn.
        pen.setStyle(Qt::DashLine);
        p.setPen(pen);
        p.drawLine(halves.areaLine);
    }
    p.save();
    pen = p.pen();
    pen.setColor(borderColor);
    pen.setWidth(1);
    p.setBrush(Qt::NoBrush);
    p.setPen(pen);
    // A pen one pixel wide draws the right and bottom lines just outside the rectangle, so it is
    // made smaller by that width.
    p.drawRect(baseRect.adjusted(0, 0, -pen.width(), -pen.width()));
    p.setBrush(borderColor);
    // The strip that suggests a title bar, a tenth of the full square's height: 3.36 for a base of
    // 33.6, whether the frame is whole or halved.
    const QRectF frameRect(baseRect.topLeft(), QSizeF(baseRect.width(), baseSize.height() / 10));
    p.drawRect(frameRect);
    p.restore();

    if (outerContainerIndicator)
        drawOuterArrow(p, area, baseSize, halves.nonAreaRect, arrowColor);
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}
}
