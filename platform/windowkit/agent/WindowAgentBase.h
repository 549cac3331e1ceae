#pragma once

#include "KaWindowKitGlobal.h"

#include <QObject>

namespace QWK
{
// Roles of the buttons a frameless window registers with its agent.
class KAWINDOWKIT_EXPORT WindowAgentBase : public QObject
{
    Q_OBJECT
public:
    enum SystemButton
    {
        Unknown = 0,
        WindowIcon = 1,
        Help = 2,
        Minimize = 3,
        Maximize = 4,
        Close = 5
    };
    Q_ENUM(SystemButton)

    explicit WindowAgentBase(QObject* parent = nullptr);
    ~WindowAgentBase() override;
};
}
