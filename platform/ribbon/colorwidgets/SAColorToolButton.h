#pragma once

#include "KaRibbonGlobal.h"

#include <QColor>
#include <QMargins>
#include <QToolButton>

// One colour swatch: a flat tool button that paints its colour inside its margins
// and a frame while checked. Used as the cells of SAColorGridWidget.
class KARIBBON_EXPORT SAColorToolButton : public QToolButton
{
    Q_OBJECT
public:
    explicit SAColorToolButton(QWidget* parent = nullptr);
    ~SAColorToolButton() override;

    QColor color() const;
    void setColor(const QColor& color);
    // Gap in pixels between the button's edge and the colour swatch.
    void setMargins(const QMargins& margins);
    QMargins margins() const;

signals:
    void colorClicked(const QColor& color, bool checked);

protected:
    void paintEvent(QPaintEvent* event) override;
    QSize sizeHint() const override;

private:
    QColor m_color;
    QMargins m_margins{3, 3, 3, 3};
};
