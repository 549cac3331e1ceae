#pragma once

#include "KaRibbonGlobal.h"

#include <QFrame>

class QHBoxLayout;
class SARibbonToolButton;

// A row of small ribbon controls: widgets added with addWidget and actions
// added with QWidget::addAction (each shown as an icon-only tool button), in
// the order they were added. Owns its widgets and buttons, not the actions.
class KARIBBON_EXPORT SARibbonButtonGroupWidget : public QFrame
{
    Q_OBJECT

public:
    explicit SARibbonButtonGroupWidget(QWidget* parent = nullptr);
    ~SARibbonButtonGroupWidget() override;

    void addWidget(QWidget* widget);
    // The button showing the action, or null.
    SARibbonToolButton* buttonOf(QAction* action) const;

protected:
    void actionEvent(QActionEvent* event) override;

private:
    QHBoxLayout* m_layout;
};
