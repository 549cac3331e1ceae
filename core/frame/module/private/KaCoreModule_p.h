#pragma once

#include "KaTiledInfo.h"

#include <QList>
#include <QPixmap>
#include <QString>

#include <memory>

// State of the facade instance. Lives as long as the process.
struct KaCoreModulePrivate
{
    bool enableConsoleLog = false;
    QString updateAddress = QStringLiteral("https://download.kalmora.com/kalmora/pc/update");
    // Cache of GetKaCustomerGroupQrCode, filled on first use.
    std::unique_ptr<QPixmap> customerGroupPicture;
    // Levels of the default tiling, filled on first use.
    QList<KaLevelOfDetail> levels;
};
