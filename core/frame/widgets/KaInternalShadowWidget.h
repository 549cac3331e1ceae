#pragma once

#include "KaCoreModuleGlobal.h"

#include <QWidget>
#include <memory>

struct KaInternalShadowWidgetPrivate;

// A transparent overlay that paints a soft shadow along its inner edges and
// lets mouse events through to the widgets below.
class KACOREMODULE_EXPORT KaInternalShadowWidget : public QWidget
{
public:
    explicit KaInternalShadowWidget(QWidget* parent = nullptr);
    ~KaInternalShadowWidget() override;

    void setShadowWidth(int width);
    int shadowWidth() const;
    void setStartColor(const QColor& color);
    void setFinalStopColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::unique_ptr<KaInternalShadowWidgetPrivate> d;
};
