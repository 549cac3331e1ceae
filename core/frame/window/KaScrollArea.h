#pragma once

#include "KaCoreModuleGlobal.h"

#include <QScrollArea>

// A scroll area whose scroll bars show only while the mouse is over it.
// Mode: 0 none, 1 vertical, 2 horizontal, 3 both; the owner sets the starting
// policies.
class KACOREMODULE_EXPORT KaScrollArea : public QScrollArea
{
public:
    explicit KaScrollArea(int mode, QWidget* parent = nullptr);

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int m_mode;
};
