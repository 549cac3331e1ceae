#pragma once

#include "KaFramelessBase.h"

// A dialog drawn without the native frame that still resizes at its edges,
// moves by its title bar and maximises like a framed window. Base of KaDialog
// and so of every dialog and message box; KaFramelessWidget is the same on QWidget.
class KACOREMODULE_EXPORT KaFramelessDialog : public KaFramelessBase<QDialog>
{
    Q_OBJECT
public:
    explicit KaFramelessDialog(QWidget* parent = nullptr);
    ~KaFramelessDialog() override;

public slots:
    void showFullScreen();

private slots:
    void onTitleBarDestroyed();
};
