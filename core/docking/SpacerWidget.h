#pragma once

#include "KaCoreModuleGlobal.h"

#include <QWidget>

namespace kadock
{
// An invisible filler of the area title bar.
class KACOREMODULE_EXPORT SpacerWidget : public QWidget
{
    Q_OBJECT
public:
    explicit SpacerWidget(QWidget* parent = nullptr);
    ~SpacerWidget() override;
    QSize sizeHint() const override { return QSize(0, 0); }
    QSize minimumSizeHint() const override { return QSize(0, 0); }
};
}
