/*
 * Builds one row widget in either of two layouts, chosen once in the constructor from the type
 * argument. A message row stacks its text above a wrapped sub-text; any other type gives a single
 * line of icon, text and sub-text. On the single line the sub-text is cut to the width the text
 * leaves over, so the stored label text, and with it subText(), may be shorter than the string
 * passed in.
 */
#include "KaCustomListItem.h"

#include <QBoxLayout>
#include <QFontMetrics>
#include <QLabel>

namespace
{
// Row width minus the margins, the icon and the spacing, shared by text and
// sub-text of a one-line row.
constexpr int kTextRoom = 272;
}

KaCustomListItem::KaCustomListItem(const QIcon& icon, const QString& text, const QString& subText, QWidget* parent,
                                   int type)
    : QWidget(parent)
    , m_iconLabel(new QLabel(this))
    , m_textLabel(new QLabel(text, this))
    , m_subTextLabel(new QLabel(this))
    , m_type(type)
{
    setObjectName(QStringLiteral("KaCustomListItem"));
    m_iconLabel->setObjectName(QStringLiteral("ka_SearchBar_ItemIcon"));
    m_textLabel->setObjectName(QStringLiteral("ka_SearchBar_ItemTextLabel"));
    m_subTextLabel->setObjectName(QStringLiteral("ka_SearchBar_ItemSubTextLabel"));

    if (type == E_KA_MESSAGE_ROW) {
        // The icon label is a child in no layout here, so if left visible it would be drawn over
        // the row's corner.
        m_iconLabel->hide();
        // Replaces the name set above, so that style rules can tell the message text from a normal
        // row's text.
        m_textLabel->setObjectName(QStringLiteral("ka_SearchBar_Search_Null_ItemTextLabel"));
        m_subTextLabel->setText(subText);
        m_subTextLabel->setWordWrap(true);
        m_subTextLabel->setMaximumWidth(280);
        auto* layout = new QVBoxLayout(this);
        layout->setSpacing(16);
        layout->setContentsMargins(20, 16, 20, 19);
        layout->addWidget(m_textLabel);
        layout->addWidget(m_subTextLabel, 1);
        // Returning here keeps the one-line layout below from being installed on a widget that
        // already has one.
        return;
    }

    m_iconLabel->setFixedSize(16, 16);
    m_iconLabel->setPixmap(icon.pixmap(16, 16));
    // Measured at the pixel sizes the style sheet gives the two labels.
    QFont textFont = m_textLabel->font();
    textFont.setPixelSize(13);
    QFont subTextFont = m_subTextLabel->font();
    subTextFont.setPixelSize(12);
    // The text takes its full width first: one 200 pixels wide leaves 72 for the sub-text, one 300
    // wide gives -28, which is raised to 0 below.
    const int room = kTextRoom - QFontMetrics(textFont).horizontalAdvance(text);
    m_subTextLabel->setText(QFontMetrics(subTextFont).elidedText(subText, Qt::ElideRight, qMax(0, room)));

    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(10);
    layout->setContentsMargins(16, 9, 16, 9);
    layout->addWidget(m_iconLabel);
    layout->addWidget(m_textLabel);
    layout->addWidget(m_subTextLabel, 1);
    layout->addStretch();
}

QString KaCustomListItem::text() const
{
    return m_textLabel->text();
}

QString KaCustomListItem::subText() const
{
    return m_subTextLabel->text();
}

QSize KaCustomListItem::sizeHint() const
{
    return QSize(320, 34);
}
