#pragma once

#include "KaRibbonGlobal.h"

#include <QColor>
#include <QList>
#include <QSize>
#include <QWidget>

#include <functional>

class SAColorToolButton;
class QGridLayout;

// A grid of colour swatches laid out row by row. A column count of 0 puts every
// colour in one row. When colours are checkable, a click checks its swatch and
// unchecks the others, so at most one swatch of the grid is checked.
class KARIBBON_EXPORT SAColorGridWidget : public QWidget
{
    Q_OBJECT
public:
    explicit SAColorGridWidget(QWidget* parent = nullptr);
    ~SAColorGridWidget() override;

    void setColumnCount(int count);
    int columnCount() const;
    void setColorList(const QList<QColor>& colors);
    QList<QColor> colorList() const;
    void setColorIconSize(const QSize& size);
    QSize colorIconSize() const;
    void setColorCheckable(bool on);
    bool isColorCheckable() const;
    void setHorizontalSpacing(int spacing);
    void setVerticalSpacing(int spacing);
    void setRowMinimumHeight(int row, int minSize);
    // Unchecks every swatch.
    void clearCheckedState();
    // Calls fn on every swatch, in grid order (row by row).
    void iterationColorBtns(const std::function<void(SAColorToolButton*)>& fn);
    SAColorToolButton* colorButton(int index) const;

signals:
    void colorClicked(const QColor& color);

private:
    void rebuild();
    void onButtonClicked(SAColorToolButton* button);

    QGridLayout* m_layout = nullptr;
    QList<QColor> m_colors;
    QList<SAColorToolButton*> m_buttons;
    int m_columnCount = 0;
    QSize m_iconSize{16, 16};
    bool m_checkable = false;
};
