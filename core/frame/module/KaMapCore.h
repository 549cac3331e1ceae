#pragma once

#include "KaCoreModuleGlobal.h"

#include <QObject>

// Scope of the enumerations every module shares, and the translation context
// "KaMapCore". Never instantiated.
class KACOREMODULE_EXPORT KaMapCore : public QObject
{
    Q_OBJECT
public:
    enum E_KA_LAYERS_TYPE
    {
        E_KA_LAYERS_FOLDER = 0,
        E_KA_LAYERS_POINT = 1,
        E_KA_LAYERS_LINE = 2,
        E_KA_LAYERS_POLYGON = 3,
        E_KA_LAYERS_MIXED = 4,
    };

    // Bit flags: a log level mask combines them.
    enum E_KALOG_LEVEL_TYPE
    {
        E_KALOG_INFO = 1,
        E_KALOG_DEBUG = 2,
        E_KALOG_WARN = 4,
        E_KALOG_CRITICAL = 8,
        E_KALOG_FATAL = 16,
    };

    // Bits of a feature's status word.
    enum E_KA_FEATURE_SHOW_FLAGS
    {
        E_KA_FEATURE_SHOW_DEFAULT = 0x1,
        E_KA_FEATURE_SHOW_LABEL = 0x2,
        E_KA_FEATURE_SHOW_VISIBLE = 0x40000000,
        E_KA_FEATURE_SHOW_NEW = 0x40000003,
    };

private:
    KaMapCore() = default;
};
