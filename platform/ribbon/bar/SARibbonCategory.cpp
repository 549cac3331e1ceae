#include "SARibbonCategory.h"

#include "SARibbonPannel.h"

#include <QHBoxLayout>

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
