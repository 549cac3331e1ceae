/*
 * Stacks widgets in one vertical layout, with a label above those given a title, and finds a title
 * again through the widget's pointer.
 */
#include "SARibbonGalleryViewport.h"

#include <QLabel>
#include <QVBoxLayout>

SARibbonGalleryViewport::SARibbonGalleryViewport(QWidget* parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setSpacing(0);
    m_layout->setContentsMargins(1, 1, 1, 1);
}

SARibbonGalleryViewport::~SARibbonGalleryViewport() = default;

void SARibbonGalleryViewport::addWidget(QWidget* widget, const QString& title)
{
    auto* label = new QLabel(title, this);
    label->setObjectName(QStringLiteral("SARibbonGalleryViewportTitle"));
    label->setContentsMargins(6, 4, 6, 4);
    // The label goes into the layout first, which puts it directly above its widget.
    m_layout->addWidget(label);
    addWidget(widget);
    m_titles.insert(widget, label);
}

void SARibbonGalleryViewport::addWidget(QWidget* widget)
{
    widget->setParent(this);
    m_layout->addWidget(widget);
}

QString SARibbonGalleryViewport::widgetTitle(QWidget* widget) const
{
    // The map does not keep labels alive; one that was deleted reads as null and gives an empty
    // title.
    const QPointer<QLabel> label = m_titles.value(widget);
    return label ? label->text() : QString();
}
