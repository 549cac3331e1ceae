#pragma once

#include "KaRibbonGlobal.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

class QLabel;

class QVBoxLayout;

// The pop-up body of a gallery: titled widgets (usually gallery groups) one below the
// other.
class KARIBBON_EXPORT SARibbonGalleryViewport : public QWidget
{
    Q_OBJECT

public:
    explicit SARibbonGalleryViewport(QWidget* parent = nullptr);
    ~SARibbonGalleryViewport() override;

    // Adds the widget under a title label; the viewport takes it.
    void addWidget(QWidget* widget, const QString& title);
    void addWidget(QWidget* widget);
    // The title shown above the widget; empty for one added without.
    QString widgetTitle(QWidget* widget) const;

private:
    QVBoxLayout* m_layout;
    QHash<QWidget*, QPointer<QLabel>> m_titles;
};
