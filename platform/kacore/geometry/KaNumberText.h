#pragma once

#include <QString>

// Number text of coordinates in WKT and point texts: C-locale digits, no group
// separators. precision < 0 or >= 17 gives the shortest text that reads back
// to the same double; otherwise that many decimals with trailing zeros removed.
namespace KaNumberText
{
QString format(double value, int precision = -1);
}
