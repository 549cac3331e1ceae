#pragma once

#include "KaCoreModuleGlobal.h"

#include <QProxyStyle>

// A proxy style without changes of its own, over the given style (the
// application's style when none is given).
class KACOREMODULE_EXPORT KaProxyStyle : public QProxyStyle
{
public:
    explicit KaProxyStyle(QStyle* style = nullptr);
    ~KaProxyStyle() override;
};
