#pragma once

#include "KaCoreModuleGlobal.h"

#include <QLineEdit>

// The search bar's line edit: tells when it gained or lost the focus, after
// the base class handled the event.
class KACOREMODULE_EXPORT CustomLineEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit CustomLineEdit(QWidget* parent = nullptr);

signals:
    void lostFocus();
    void inFocus();

protected:
    void focusOutEvent(QFocusEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
};
