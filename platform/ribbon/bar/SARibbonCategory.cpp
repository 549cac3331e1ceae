#include "SARibbonCategory.h"

#include "SARibbonGallery.h"
#include "SARibbonPannel.h"

#include <QEvent>
#include <QHBoxLayout>

#include <algorithm>

SARibbonCategory::SARibbonCategory(QWidget* parent)
    : QWidget(parent)
    , m_layout(new QHBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->addStretch(1);
}

SARibbonCategory::SARibbonCategory(const QString& name, QWidget* parent)
    : SARibbonCategory(parent)
{
    setCategoryName(name);
}

SARibbonCategory::~SARibbonCategory()
{
    // The pannels are deleted after this object's own members.
    for (SARibbonPannel* pannel : qAsConst(m_pannels))
        disconnect(pannel, nullptr, this, nullptr);
    m_pannels.clear();
}

QString SARibbonCategory::categoryName() const
{
    return windowTitle();
}

void SARibbonCategory::setCategoryName(const QString& name)
{
    if (name == windowTitle())
        return;
    setWindowTitle(name);
    emit categoryNameChanged(name);
}

void SARibbonCategory::addPannel(SARibbonPannel* pannel)
{
    if (!pannel || m_pannels.contains(pannel))
        return;
    // Before the closing stretch, so the pannels stay packed to the left.
    m_layout->insertWidget(m_layout->count() - 1, pannel);
    m_pannels.append(pannel);
    connect(pannel, &QObject::destroyed, this, [this, pannel]() { m_pannels.removeAll(pannel); });
}

SARibbonPannel* SARibbonCategory::addPannel(const QString& name)
{
    auto* pannel = new SARibbonPannel(name, this);
    addPannel(pannel);
    return pannel;
}

QList<SARibbonPannel*> SARibbonCategory::pannelList() const
{
    return m_pannels;
}

SARibbonPannel* SARibbonCategory::pannelByName(const QString& name) const
{
    for (SARibbonPannel* pannel : m_pannels)
        if (pannel->pannelName() == name)
            return pannel;
    return nullptr;
}

SARibbonPannel* SARibbonCategory::pannelByObjectName(const QString& name) const
{
    for (SARibbonPannel* pannel : m_pannels)
        if (pannel->objectName() == name)
            return pannel;
    return nullptr;
}

void SARibbonCategory::setPannelSpacing(int spacing)
{
    m_layout->setSpacing(spacing);
}

int SARibbonCategory::pannelSpacing() const
{
    return m_layout->spacing();
}

SARibbonBar* SARibbonCategory::ribbonBar() const
{
    return m_bar;
}

bool SARibbonCategory::event(QEvent* event)
{
    // The layout has already placed the pannels for this request; a change of
    // a gallery's width asks for one more.
    const bool done = QWidget::event(event);
    if (event->type() == QEvent::LayoutRequest)
        fitPannels();
    return done;
}

void SARibbonCategory::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitPannels();
}

void SARibbonCategory::fitPannels()
{
    struct Room
    {
        SARibbonGallery* gallery;
        int least;
        int spare;
    };
    QList<Room> rooms;
    // The row as wide as it is laid out now, and as wide as it would be with
    // every gallery at its wanted width.
    int wanted = m_layout->sizeHint().width();
    for (SARibbonPannel* pannel : qAsConst(m_pannels)) {
        if (pannel->isHidden())
            continue;
        for (SARibbonGallery* gallery : pannel->findChildren<SARibbonGallery*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (gallery->isHidden())
                continue;
            const int least = gallery->leastWidth();
            const int want = std::max(least, gallery->wantedWidth());
            const int now = gallery->squeezedWidth() > 0 ? gallery->squeezedWidth() : want;
            wanted += want - now;
            rooms.append({gallery, least, want - least});
        }
    }
    int lack = wanted - width();
    if (lack <= 0 || rooms.isEmpty()) {
        for (const Room& room : qAsConst(rooms))
            room.gallery->setSqueezedWidth(0);
        return;
    }
    // The widest spare room gives first: the level every gallery's spare room
    // is cut to, lowered until the cuts add up to the lack (or nothing is left).
    QList<int> spares;
    for (const Room& room : qAsConst(rooms))
        spares.append(room.spare);
    std::sort(spares.begin(), spares.end(), std::greater<int>());
    int level = 0;
    int cut = 0;
    for (int i = 0; i < spares.size(); ++i) {
        const int next = i + 1 < spares.size() ? spares.at(i + 1) : 0;
        // Lowering the top i + 1 galleries from spares[i] to next.
        const int step = (spares.at(i) - next) * (i + 1);
        if (cut + step >= lack) {
            level = spares.at(i) - (lack - cut + i) / (i + 1);
            break;
        }
        cut += step;
    }
    for (const Room& room : qAsConst(rooms))
        room.gallery->setSqueezedWidth(room.spare > level ? room.least + level : 0);
}
