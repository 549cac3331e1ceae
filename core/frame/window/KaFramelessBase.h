#pragma once

#include "KaCoreModuleGlobal.h"

#include <QDialog>
#include <QWidget>

class KaFramelessAgent;

// The one implementation behind KaFramelessWidget and KaFramelessDialog: a
// top-level Base drawn without the native frame that still resizes at its
// edges, moves by its title bar and maximises like a framed window. It owns
// the KaFramelessAgent that does the work (as the agent's Qt parent). The
// meta-object, and with it the slots, belongs to the two classes built on it;
// its members are built once, for QWidget and QDialog, in the library.
template <class Base>
class KACOREMODULE_EXPORT KaFramelessBase : public Base
{
public:
    explicit KaFramelessBase(QWidget* parent = nullptr);
    ~KaFramelessBase() override;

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

    void showFullScreen();

protected:
    // The title bar's destroyed() is connected by name to the derived class's
    // onTitleBarDestroyed() slot, which calls forgetTitleBar().
    void setTitleBar(QWidget* titleBar);
    void addIgnoreWidget(QWidget* widget);
    void showEvent(QShowEvent* event) override;
    void forgetTitleBar(QObject* titleBar);

private:
    KaFramelessAgent* m_agent = nullptr;
};

extern template class KaFramelessBase<QWidget>;
extern template class KaFramelessBase<QDialog>;
