/*
 * Declares a push button that keeps three icons as Qt properties, which a style sheet can set with
 * the qproperty- syntax, and that shows the one fitting its checked and enabled state.
 */
#pragma once

#include "KaCoreModuleGlobal.h"

#include <QIcon>
#include <QPushButton>
#include <memory>

namespace QWK
{
// A title bar button of a floating dock window; its icons per state come from
// the application style sheet.
class KACOREMODULE_EXPORT WindowButton : public QPushButton
{
    Q_OBJECT
    Q_PROPERTY(QIcon iconNormal READ iconNormal WRITE setIconNormal)
    Q_PROPERTY(QIcon iconChecked READ iconChecked WRITE setIconChecked)
    Q_PROPERTY(QIcon iconDisabled READ iconDisabled WRITE setIconDisabled)
public:
    explicit WindowButton(QWidget* parent = nullptr);
    ~WindowButton() override;

    QIcon iconNormal() const;
    void setIconNormal(const QIcon& icon);
    QIcon iconChecked() const;
    void setIconChecked(const QIcon& icon);
    QIcon iconDisabled() const;
    void setIconDisabled(const QIcon& icon);

signals:
    // Sent for the left mouse button only.
    void doubleClicked();

protected:
    void checkStateSet() override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void reloadIcon();

    struct Private;
    // Needs the out-of-line destructor, since Private is only complete in the source file.
    std::unique_ptr<Private> d;
};
}
