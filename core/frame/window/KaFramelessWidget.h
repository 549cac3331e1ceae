#pragma once

#include "KaCoreModuleGlobal.h"

#include <QWidget>

class KaFramelessAgent;

// A top-level widget drawn without the native frame that still resizes at its
// edges, moves by its title bar and maximises like a framed window. Base of
// KaWidget; KaFramelessDialog is the same on QDialog.
class KACOREMODULE_EXPORT KaFramelessWidget : public QWidget
{
    Q_OBJECT
public:
    explicit KaFramelessWidget(QWidget* parent = nullptr);
    ~KaFramelessWidget() override;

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
