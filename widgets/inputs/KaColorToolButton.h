#pragma once

#include "KaWidgetModuleGlobal.h"
#include "SARibbonToolButton.h"

#include <QColor>

class KaColorMenu;

// A ribbon tool button with a KaColorMenu as its drop-down. It keeps the selected
// and the default colour as the dynamic properties "selectColor" and "defaultColor"
// (unset at start, read as invalid colours); a pick in the menu sets both, a click
// on the main part selects the default colour.
class KAWIDGETMODULE_EXPORT KaColorToolButton : public SARibbonToolButton
{
    Q_OBJECT
public:
    explicit KaColorToolButton(QWidget* parent = nullptr);
    ~KaColorToolButton() override;

    KaColorMenu* colorMenu() const;

public slots:
    void setSelectColor(const QColor& color);
    void setDefaultColor(const QColor& color);

signals:
    void selectColorChanged(const QColor& color);
    void defaultColorChanged(const QColor& color);

protected:
    void paintIcon(QPainter& painter, const QStyleOptionToolButton& opt, const QRect& iconRect) override;

private:
    KaColorMenu* m_menu = nullptr;
};
