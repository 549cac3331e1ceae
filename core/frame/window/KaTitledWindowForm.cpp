/*
 * Puts a title bar above a stretching central widget in a given window and forwards the window's
 * title and icon to the bar, which shows them in its labels.
 */
#include "KaTitledWindowForm.h"

#include "KaTitleBar.h"

#include <QVBoxLayout>

KaTitledWindowForm::KaTitledWindowForm(QWidget* window, int spacing, int margin, const QString& titleBarName,
                                       const QString& windowTitle)
{
    window->resize(600, 400);
    m_layout = new QVBoxLayout(window);
    m_layout->setObjectName(QStringLiteral("verticalLayout"));
    m_layout->setSpacing(spacing);
    m_layout->setContentsMargins(margin, margin, margin, margin);
    m_titleBar = new KaTitleBar(window);
    m_titleBar->setObjectName(titleBarName);
    m_layout->addWidget(m_titleBar);
    m_centralWidget = new QWidget(window);
    m_centralWidget->setObjectName(QStringLiteral("widget"));
    m_layout->addWidget(m_centralWidget, 1);
    window->setWindowTitle(windowTitle);

    // The title was set before the connection below existed, so this first value is copied by
    // hand.
    m_titleBar->setWindowTitle(window->windowTitle());
    QObject::connect(window, &QWidget::windowTitleChanged, m_titleBar, &QWidget::setWindowTitle);
    QObject::connect(window, &QWidget::windowIconChanged, m_titleBar, &QWidget::setWindowIcon);
}

void KaTitledWindowForm::setCentralWidget(QWidget* widget)
{
    if (m_centralWidget) {
        m_layout->removeWidget(m_centralWidget);
        // Deferred deletion lets the old widget finish a handler of its own that led here.
        m_centralWidget->deleteLater();
        m_centralWidget = nullptr;
    }
    if (widget) {
        m_layout->addWidget(widget);
        // The title bar holds index 0 and the old widget has left the layout, so the new one sits
        // at index 1.
        m_layout->setStretch(1, 1);
        m_centralWidget = widget;
    }
}

QWidget* KaTitledWindowForm::centralWidget() const
{
    return m_centralWidget;
}

KaTitleBar* KaTitledWindowForm::titleBar() const
{
    return m_titleBar;
}
