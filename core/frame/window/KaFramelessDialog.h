#pragma once

#include "KaCoreModuleGlobal.h"

#include <QDialog>

class KaFramelessAgent;

// A dialog drawn without the native frame that still resizes at its edges,
// moves by its title bar and maximises like a framed window. Base of KaDialog
// and so of every dialog and message box; KaFramelessWidget is the same on QWidget.
class KACOREMODULE_EXPORT KaFramelessDialog : public QDialog
{
    Q_OBJECT
public:
    explicit KaFramelessDialog(QWidget* parent = nullptr);
    ~KaFramelessDialog() override;

    void setResizeable(bool resizeable);
    bool isResizeable() const;
    void setResizeableAreaWidth(int width);

    // These hide QWidget's functions of the same names: the owner's margins
    // are kept apart from the extra margins a maximised window may need.
    void setContentsMargins(const QMargins& margins);
    void setContentsMargins(int left, int top, int right, int bottom);
    QMargins contentsMargins() const;
    void getContentsMargins(int* left, int* top, int* right, int* bottom) const;
    QRect contentsRect() const;

    KaFramelessAgent* framelessAgent() const;

public slots:
    void showFullScreen();

protected:
    void setTitleBar(QWidget* titleBar);
    void addIgnoreWidget(QWidget* widget);
    void showEvent(QShowEvent* event) override;

private slots:
    void onTitleBarDestroyed();

private:
    KaFramelessAgent* m_agent = nullptr;
};
