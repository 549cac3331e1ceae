/*
 * Shows a caption, an icon and a layer name in one row. setLayerInfo stores the whole name in the
 * label, and only painting shortens it, so layerName returns the full text while shownName works
 * out the visible one.
 */
#include "KaCurrentLayerBar.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QStyle>

namespace
{
// The layer's name, elided to the room the status bar leaves it; the whole
// name is its tool tip.
class KaElidedNameLabel : public QLabel
{
public:
    using QLabel::QLabel;

    // Caps the width at that of "M…" so a long name can't hold the bar wide: 200 pixels against 18
    // gives 18, while a 9 pixel name keeps 9.
    QSize minimumSizeHint() const override
    {
        const QSize own = QLabel::minimumSizeHint();
        const int least = fontMetrics().horizontalAdvance(QStringLiteral("M\u2026"));
        return QSize(qMin(own.width(), least), own.height());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QRect room = contentsRect();
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, room.width());
        style()->drawItemText(&painter, room, int(alignment()), palette(), isEnabled(), shown, foregroundRole());
    }
};
}

KaCurrentLayerBar::KaCurrentLayerBar(QWidget* parent)
    : QWidget(parent)
    , m_caption(new QLabel(tr("Current Layer:"), this))
    , m_icon(new QLabel(this))
    , m_name(new KaElidedNameLabel(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    layout->addWidget(m_caption);
    layout->addWidget(m_icon);
    layout->addWidget(m_name);
    // Keeps a name containing markup from being measured as rich text.
    m_name->setTextFormat(Qt::PlainText);
}

KaCurrentLayerBar::~KaCurrentLayerBar() = default;

void KaCurrentLayerBar::setLayerInfo(const QString& name, const QIcon& icon)
{
    m_name->setText(name);
    m_name->setToolTip(name);
    m_icon->setPixmap(icon.pixmap(QSize(16, 16), QIcon::Normal, QIcon::Off));
}

QString KaCurrentLayerBar::caption() const
{
    return m_caption->text();
}

QString KaCurrentLayerBar::layerName() const
{
    return m_name->text();
}

// Repeats the elision of paintEvent; the two must change together.
QString KaCurrentLayerBar::shownName() const
{
    return m_name->fontMetrics().elidedText(m_name->text(), Qt::ElideRight, m_name->contentsRect().width());
}

QString KaCurrentLayerBar::nameToolTip() const
{
    return m_name->toolTip();
}

// Null until an icon is set; the pixmap belongs to the label.
const QPixmap* KaCurrentLayerBar::layerIcon() const
{
    return m_icon->pixmap();
}
