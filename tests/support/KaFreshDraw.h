#pragma once

#include <QImage>
#include <QRectF>
#include <QString>

namespace KaTest
{
// The picture a fresh process draws of one layer (see KaDrawnLayer.h) over
// extent (EPSG:3857) in a 400 x 300 view, through the program ka_fresh_draw
// beside the tests; null when it failed (its output is logged).
QImage freshDraw(const QString& path, const QRectF& extent, bool layerFile = false,
                 const QString& labelField = QString());
}
