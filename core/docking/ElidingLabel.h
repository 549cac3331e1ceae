/*
 * Declares a QLabel that keeps its full text apart from what is drawn and adds click signals.
 */
#pragma once

#include "KaCoreModuleGlobal.h"

#include <QLabel>

namespace kadock
{
// A label that shortens its text with an ellipsis to fit and keeps the full
// text as its tool tip.
class KACOREMODULE_EXPORT ElidingLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ElidingLabel(QWidget* parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags());
    ElidingLabel(const QString& text, QWidget* parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags());
    ~ElidingLabel() override;

    Qt::TextElideMode elideMode() const;
    void setElideMode(Qt::TextElideMode mode);
    bool isElided() const;
    // Hides QLabel's non-virtual setText(), as text() does. A call through a QLabel pointer
    // bypasses both, leaving m_text unchanged.
    void setText(const QString& text);
    QString text() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void clicked();
    void doubleClicked();
    void elidedChanged(bool elided);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Expects the whole widget width; margin and indent are subtracted inside.
    void elideText(int width);

    Qt::TextElideMode m_elideMode = Qt::ElideNone;
    QString m_text;
    bool m_isElided = false;
};
}
