#pragma once

#include "KaFramelessBase.h"

// A top-level widget drawn without the native frame that still resizes at its
// edges, moves by its title bar and maximises like a framed window. Base of
// KaWidget; KaFramelessDialog is the same on QDialog.
class KACOREMODULE_EXPORT KaFramelessWidget : public KaFramelessBase<QWidget>
{
    Q_OBJECT
public:
    explicit KaFramelessWidget(QWidget* parent = nullptr);
    ~KaFramelessWidget() override;

public slots:
    void showFullScreen();

private slots:
    void onTitleBarDestroyed();
};
