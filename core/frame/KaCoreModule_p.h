#pragma once

#include <QString>

// State of the facade instance. Lives as long as the process.
struct KaCoreModulePrivate
{
    bool enableConsoleLog = false;
    QString updateAddress = QStringLiteral("https://download.kalmora.com/kalmora/pc/update");
};
