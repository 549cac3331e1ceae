#pragma once

// A point style of one picture marker whose picture is a grey disc: it has
// no hue of its own, so any hue it is drawn in comes from its tint. Header
// only: the test links the core module.

#include "KaRasterSymbolLayerContent.h"
#include "KaSingleSymbolContent.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QString>

#include <memory>

namespace KaTest
{
// The grey of the disc.
inline QColor pictureGrey()
{
    return QColor(120, 120, 120);
}

// Writes a disc of side pixels as the PNG path and returns a style drawing
// it untinted at that size; null when the picture could not be written.
inline std::unique_ptr<KaSingleSymbolContent> greyPictureStyle(const QString& path, int side)
{
    QImage disc(side, side, QImage::Format_ARGB32);
    disc.fill(Qt::transparent);
    {
        QPainter painter(&disc);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(pictureGrey());
        painter.drawEllipse(QRectF(1, 1, side - 2, side - 2));
    }
    if (!disc.save(path))
        return nullptr;
    auto* picture = new KaRasterSymbolLayerContent;
    picture->setPath(path);
    picture->setSize(side);
    picture->setColor(QColor(0, 0, 0, 0));
    auto style = std::make_unique<KaSingleSymbolContent>(KaMapping::Marker);
    style->appendSymbolLayer(picture);
    return style;
}
}
