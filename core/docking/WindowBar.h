/*
 * Declares a title bar widget whose menu bar, title label and four buttons are handed in through
 * setters and read back through getters. A host widget is set separately, with one switch for
 * following its title and one for its icon. Requests to minimize, maximize or close are declared
 * as signals for an owner to connect to.
 */
#pragma once

#include "KaCoreModuleGlobal.h"

#include <QFrame>
#include <memory>

class QAbstractButton;
class QLabel;
class QMenuBar;

namespace QWK
{
// The title bar of a floating dock window: icon, title, minimize, maximize and
// close in six fixed slots; follows its host window's title and state.
class KACOREMODULE_EXPORT WindowBar : public QFrame
{
    Q_OBJECT
public:
    explicit WindowBar(QWidget* parent = nullptr);
    ~WindowBar() override;

    QMenuBar* menuBar() const;
    QLabel* titleLabel() const;
    QAbstractButton* iconButton() const;
    QAbstractButton* minButton() const;
    QAbstractButton* maxButton() const;
    QAbstractButton* closeButton() const;
    void setMenuBar(QMenuBar* menuBar);
    void setTitleLabel(QLabel* label);
    void setIconButton(QAbstractButton* button);
    void setMinButton(QAbstractButton* button);
    void setMaxButton(QAbstractButton* button);
    void setCloseButton(QAbstractButton* button);
    QWidget* hostWidget() const;
    void setHostWidget(QWidget* widget);
    bool titleFollowWindow() const;
    void setTitleFollowWindow(bool value);
    bool iconFollowWindow() const;
    void setIconFollowWindow(bool value);

signals:
    void minimizeRequested();
    // Emitted without an argument, it carries max = false.
    void maximizeRequested(bool max = false);
    void closeRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    virtual void titleChangedHook(const QString& title);
    virtual void iconChangedHook(const QIcon& icon);

private:
    void setWidgetAt(int index, QWidget* widget);
    QWidget* widgetAt(int index) const;

    struct Private;
    // Private is incomplete here, so the destructor has to be defined where the struct is
    // complete.
    std::unique_ptr<Private> d;
};
}
