#include "KaCurrentLayerBar.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>

KaCurrentLayerBar::KaCurrentLayerBar(QWidget* parent)
    : QWidget(parent)
    , m_caption(new QLabel(tr("Current Layer:"), this))
    , m_icon(new QLabel(this))
    , m_name(new QLabel(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    layout->addWidget(m_caption);
    layout->addWidget(m_icon);
    layout->addWidget(m_name);
}

KaCurrentLayerBar::~KaCurrentLayerBar() = default;

void KaCurrentLayerBar::setLayerInfo(const QString& name, const QIcon& icon)
{
    m_name->setText(name);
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

const QPixmap* KaCurrentLayerBar::layerIcon() const
{
    return m_icon->pixmap();
}
