/*
 * Passes the given style to QProxyStyle and overrides no drawing.
 */
#include "KaProxyStyle.h"

KaProxyStyle::KaProxyStyle(QStyle* style)
    : QProxyStyle(style)
{
}

KaProxyStyle::~KaProxyStyle() = default;
