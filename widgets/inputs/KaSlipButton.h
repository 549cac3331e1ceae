#pragma once

#include "KaWidgetModuleGlobal.h"

#include <QAbstractButton>
#include <QColor>
#include <QSizeF>

#include <memory>

struct KaSlipButtonPrivate;

// An animated on/off switch: a pill with a round thumb that slides to the right
// end when checked, and an optional text to the pill's left. Checkable from the
// start; every toggle animates the thumb over 120 ms.
class KAWIDGETMODULE_EXPORT KaSlipButton : public QAbstractButton
{
    Q_OBJECT
    Q_PROPERTY(int offset READ offset WRITE setOffset)
    Q_PROPERTY(QColor checkedBackgroundColor READ checkedBackgroundColor WRITE setCheckedBackgroundColor)
    Q_PROPERTY(QColor uncheckedBackgroundColor READ uncheckedBackgroundColor WRITE setUncheckedBackgroundColor)

public:
    explicit KaSlipButton(QWidget* parent = nullptr);
    ~KaSlipButton() override;

    QColor checkedBackgroundColor() const;
    void setCheckedBackgroundColor(const QColor& color);
    QColor uncheckedBackgroundColor() const;
    void setUncheckedBackgroundColor(const QColor& color);
    QColor thumbColor() const;
    void setThumbColor(const QColor& color);
    QColor thumbMarginColor() const;
    void setThumbMarginColor(const QColor& color);
    QColor thumbMarginHoverColor() const;
    void setThumbMarginHoverColor(const QColor& color);

    // Sizes in pixels; these setters only store (the next paint uses them).
    qreal thumbMargin() const;
    void setThumbMargin(qreal margin);
    int spacing() const;
    void setSpacing(int spacing);
    // A side that is not greater than 0 is computed from the widget's size.
    QSizeF pillSize() const;
    void setPillSize(const QSizeF& size);
    qreal pillWidth() const;
    void setPillWidth(qreal width);
    qreal pillHeight() const;
    void setPillHeight(qreal height);

    QSize minimumSizeHint() const override;

    // Geometry for the current size, in widget pixels.
    QRectF pillRect() const;
    QRectF textRect() const;
    // x of the thumb's left edge at the unchecked and checked ends.
    qreal uncheckedThumbX() const;
    qreal checkedThumbX() const;

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private slots:
    int offset() const;
    void setOffset(int offset);
    void onStartAnimation();

private:
    std::unique_ptr<KaSlipButtonPrivate> d;
};
