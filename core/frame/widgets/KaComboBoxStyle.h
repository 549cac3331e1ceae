#pragma once

#include "KaCoreModuleGlobal.h"

#include <QProxyStyle>

// A proxy style that makes item-view rows 28 px high.
class KACOREMODULE_EXPORT KaComboBoxStyle : public QProxyStyle
{
public:
    explicit KaComboBoxStyle(QStyle* base = nullptr);

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;
};
