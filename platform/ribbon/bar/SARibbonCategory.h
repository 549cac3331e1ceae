#pragma once

#include "KaRibbonGlobal.h"

#include <QList>
#include <QWidget>

class QHBoxLayout;
class SARibbonBar;
class SARibbonPannel;

// One page of the ribbon: its pannels side by side, left to right in the
// order they were added. Its name is the text of its tab. A page narrower
// than its pannels want narrows their galleries, the one with the most room
// to spare first, so that no button, label or box is squeezed.
class KARIBBON_EXPORT SARibbonCategory : public QWidget
{
    Q_OBJECT

public:
    explicit SARibbonCategory(QWidget* parent = nullptr);
    SARibbonCategory(const QString& name, QWidget* parent = nullptr);
    ~SARibbonCategory() override;

    QString categoryName() const;
    void setCategoryName(const QString& name);

    // The category takes the pannel.
    void addPannel(SARibbonPannel* pannel);
    SARibbonPannel* addPannel(const QString& name);
    QList<SARibbonPannel*> pannelList() const;
    // By pannel name; null when none has it.
    SARibbonPannel* pannelByName(const QString& name) const;
    SARibbonPannel* pannelByObjectName(const QString& name) const;

    void setPannelSpacing(int spacing);
    int pannelSpacing() const;

    // The bar showing this category, or null while it is off the ribbon.
    SARibbonBar* ribbonBar() const;

signals:
    void categoryNameChanged(const QString& name);

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Holds the shown galleries narrower by what the pannels at their wanted
    // widths lack of the page's width, or lets them go when it suffices.
    void fitPannels();

    friend class SARibbonBar;
    QHBoxLayout* m_layout;
    QList<SARibbonPannel*> m_pannels;
    SARibbonBar* m_bar = nullptr;
};
