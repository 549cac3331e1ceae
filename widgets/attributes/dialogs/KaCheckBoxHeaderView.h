#pragma once

#include "KaWidgetModuleGlobal.h"

#include <QHeaderView>

// A table header that draws a tri-state check box in its check column (the first
// section) and toggles it on a click there: partially checked or unchecked becomes
// checked, checked becomes unchecked. The owner keeps the state in step with its
// rows through setCheckState and repaints the header itself.
class KAWIDGETMODULE_EXPORT KaCheckBoxHeaderView : public QHeaderView
{
    Q_OBJECT
public:
    explicit KaCheckBoxHeaderView(Qt::Orientation orientation, QWidget* parent = nullptr);
    ~KaCheckBoxHeaderView() override;

    // Stores the state only: no signal, no repaint.
    void setCheckState(Qt::CheckState state);
    Qt::CheckState checkState() const;

signals:
    void sigCheckStateChanged(Qt::CheckState eState);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    int m_checkColumn = 0;
    QPoint m_checkBoxOrigin{14, 0};
    QSize m_checkBoxSize{32, 32};
    Qt::CheckState m_checkState = Qt::Unchecked;
};
