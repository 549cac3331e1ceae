#pragma once

#include <QMap>
#include <QString>
#include <QVariant>

// Free key-value data (colour ramp info, layer properties).
typedef QMap<QString, QVariant> KaKVP;
