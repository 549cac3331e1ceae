#pragma once

#include "KaFramelessWidget.h"

#include <memory>

class KaTitleBar;
struct KaWidgetPrivate;

// A frameless top-level widget with the system's title bar over a central
// widget; the widget counterpart of KaDialog. Its title bar buttons are left
// to the owner to connect.
class KACOREMODULE_EXPORT KaWidget : public KaFramelessWidget
{
    Q_OBJECT
public:
    explicit KaWidget(QWidget* parent = nullptr);
    ~KaWidget() override;

    void setCentralWidget(QWidget* widget);
    QWidget* centralWidget() const;
    KaTitleBar* titleBar() const;

private:
    std::unique_ptr<KaWidgetPrivate> d;
};
