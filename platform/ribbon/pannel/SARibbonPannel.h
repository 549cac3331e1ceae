#pragma once

#include "KaRibbonGlobal.h"

#include <QToolButton>
#include <QWidget>

class QAction;
class QGridLayout;
class QMenu;
class SARibbonGallery;
class SARibbonToolButton;

// A group of ribbon buttons under one title: large buttons take the full height, small
// ones stack three to a column. Owns its buttons; the actions stay with the caller.
class KARIBBON_EXPORT SARibbonPannel : public QWidget
{
    Q_OBJECT

public:
    explicit SARibbonPannel(QWidget* parent = nullptr);
    SARibbonPannel(const QString& name, QWidget* parent = nullptr);
    ~SARibbonPannel() override;

    // The pannel's fixed name, by which its category finds it.
    QString pannelName() const;
    void setPannelName(const QString& name);
    QGridLayout* pannelLayout() const;
    SARibbonToolButton* addLargeAction(QAction* action);
    SARibbonToolButton* addSmallAction(QAction* action);
    // The button's main part runs action and its arrow opens menu, unless
    // another popup mode is asked for (instant: any press opens the menu).
    SARibbonToolButton* addLargeActionMenu(QAction* action, QMenu* menu,
                                           QToolButton::ToolButtonPopupMode mode = QToolButton::MenuButtonPopup);
    // A new gallery taking the full height; expanding galleries take the spare width.
    SARibbonGallery* addGallery(bool expanding = true);
    // Adds the widget (the pannel takes it) in a small row or over the full height.
    void addSmallWidget(QWidget* widget);
    void addLargeWidget(QWidget* widget);
    // The button showing the action, or null.
    SARibbonToolButton* actionToRibbonToolButton(QAction* action) const;

private:
    SARibbonToolButton* addButton(QAction* action, bool large);
    void placeWidget(QWidget* widget, bool large);

    QGridLayout* m_layout;
    int m_column = 0;
    int m_smallRow = 0;
};
