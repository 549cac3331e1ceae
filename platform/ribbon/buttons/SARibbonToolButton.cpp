/*
 * Paints a tool button in two passes so that subclasses can change how the icon is drawn. The
 * style first draws panel, text and arrow around a transparent icon; paintEvent then works out
 * where the icon belongs and hands the real one to the virtual paintIcon. setButtonType sets text
 * placement and icon size together, so a caller wanting other values must set them after it.
 */
#include "SARibbonToolButton.h"

#include <QPainter>
#include <QPixmap>
#include <QStyleOptionToolButton>
#include <QStylePainter>

SARibbonToolButton::SARibbonToolButton(QWidget* parent)
    : QToolButton(parent)
{
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
    // The member already starts as SmallButton; the call is needed for the matching text style and
    // 16-pixel icon size.
    setButtonType(SmallButton);
}

SARibbonToolButton::~SARibbonToolButton() = default;

void SARibbonToolButton::setButtonType(RibbonButtonType type)
{
    m_buttonType = type;
    setToolButtonStyle(type == LargeButton ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonTextBesideIcon);
    setIconSize(type == LargeButton ? QSize(32, 32) : QSize(16, 16));
    updateGeometry();
}

SARibbonToolButton::RibbonButtonType SARibbonToolButton::buttonType() const
{
    return m_buttonType;
}

bool SARibbonToolButton::isLargeButton() const
{
    return m_buttonType == LargeButton;
}

bool SARibbonToolButton::isSmallButton() const
{
    return m_buttonType == SmallButton;
}

void SARibbonToolButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionToolButton opt;
    initStyleOption(&opt);
    const QIcon icon = opt.icon;
    const bool hasIcon = !icon.isNull() && opt.toolButtonStyle != Qt::ToolButtonTextOnly;
    if (hasIcon) {
        // A blank stand-in of the same size keeps the style's text layout unchanged.
        QPixmap blank(opt.iconSize);
        // A new pixmap's content is undefined until filled.
        blank.fill(Qt::transparent);
        opt.icon = QIcon(blank);
    }
    painter.drawComplexControl(QStyle::CC_ToolButton, opt);
    // Without an icon the style has drawn everything, and paintIcon is not called.
    if (!hasIcon)
        return;

    // The label rect as the common style lays it out: the button part less its frame.
    QRect label = style()->subControlRect(QStyle::CC_ToolButton, &opt, QStyle::SC_ToolButton, this);
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, this);
    label.adjust(frame, frame, -frame, -frame);
    // A pressed or checked button's text is shifted by the style, so the icon has to move by the
    // same amount.
    if (opt.state & (QStyle::State_Sunken | QStyle::State_On)) {
        label.translate(style()->pixelMetric(QStyle::PM_ButtonShiftHorizontal, &opt, this),
                        style()->pixelMetric(QStyle::PM_ButtonShiftVertical, &opt, this));
    }
    // The icon is centred in a strip 4 pixels larger than itself: 36 high at the top for a
    // 32-pixel icon over text, 20 wide at the side for a 16-pixel icon beside text. With no text
    // it is centred in the whole label.
    QRect area = label;
    if (opt.toolButtonStyle == Qt::ToolButtonTextUnderIcon && !opt.text.isEmpty())
        area.setHeight(opt.iconSize.height() + 4);
    else if (opt.toolButtonStyle != Qt::ToolButtonIconOnly && !opt.text.isEmpty())
        area.setWidth(opt.iconSize.width() + 4);
    // Moves the strip to the right-hand side in right-to-left layouts.
    area = QStyle::visualRect(opt.direction, label, area);
    const QRect iconRect = QStyle::alignedRect(opt.direction, Qt::AlignCenter, opt.iconSize, area);
    opt.icon = icon;
    paintIcon(painter, opt, iconRect);
}

void SARibbonToolButton::paintIcon(QPainter& painter, const QStyleOptionToolButton& opt, const QRect& iconRect)
{
    // Disabled wins over hover, and hover counts only for auto-raise buttons.
    const QIcon::Mode mode = !(opt.state & QStyle::State_Enabled) ? QIcon::Disabled
                             : (opt.state & QStyle::State_MouseOver) && (opt.state & QStyle::State_AutoRaise)
                                 ? QIcon::Active
                                 : QIcon::Normal;
    const QIcon::State state = (opt.state & QStyle::State_On) ? QIcon::On : QIcon::Off;
    opt.icon.paint(&painter, iconRect, Qt::AlignCenter, mode, state);
}
