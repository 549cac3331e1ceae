#pragma once

#include "KaCoreModuleGlobal.h"

#include <QSplitter>

namespace kadock
{
// The splitter that arranges dock areas inside a dock container.
class KACOREMODULE_EXPORT DockSplitter : public QSplitter
{
    Q_OBJECT
public:
    explicit DockSplitter(QWidget* parent = nullptr);
    DockSplitter(Qt::Orientation orientation, QWidget* parent = nullptr);
    ~DockSplitter() override;

    bool hasVisibleContent() const;
    QWidget* firstWidget() const;
    QWidget* lastWidget() const;
    bool isResizingWithContainer() const;
};
}
