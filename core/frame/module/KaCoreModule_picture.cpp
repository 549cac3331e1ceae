// The facade's picture helpers: reading matrix codes and framing pictures.
#include "KaCoreModule.h"

#include "KaCoreModule_p.h"
#include "KaNetworkManager.h"
#include "SARibbonColorToolButton.h"

#include <QCoreApplication>
#include <QDebug>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QUrl>

// Results carry their text as UTF-8.
#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>

QString KaCoreModule::zXingScanQrCode(const QString& imagePath)
{
    QImageReader reader(imagePath);
    // The content decides the format, not the suffix: a PNG named "code.jpg" still loads.
    reader.setDecideFormatFromContent(true);
    QImage image = reader.read();
    if (image.isNull()) {
        qWarning() << "Image loading failed!";
        return QString();
    }

    // ZXing reads the pixels in place, so the format must name the byte order in memory; X marks a
    // fourth byte it ignores.
    ZXing::ImageFormat format = ZXing::ImageFormat::None;
    switch (image.format()) {
    case QImage::Format_ARGB32:
    case QImage::Format_RGB32:
        // 0xAARRGGBB words: B, G, R, A in memory on little-endian machines.
        format = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? ZXing::ImageFormat::BGRX : ZXing::ImageFormat::XRGB;
        break;
    case QImage::Format_RGB888:
        format = ZXing::ImageFormat::RGB;
        break;
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA8888:
        format = ZXing::ImageFormat::RGBX;
        break;
    case QImage::Format_Grayscale8:
        format = ZXing::ImageFormat::Lum;
        break;
    default:
        // Layouts without a case above, such as palette images, become one grey byte per pixel.
        image = image.convertToFormat(QImage::Format_Grayscale8);
        format = ZXing::ImageFormat::Lum;
        break;
    }

    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::Aztec | ZXing::BarcodeFormat::DataMatrix | ZXing::BarcodeFormat::MaxiCode
                     | ZXing::BarcodeFormat::PDF417 | ZXing::BarcodeFormat::QRCode | ZXing::BarcodeFormat::MicroQRCode);
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    hints.setTryDownscale(true);
    hints.setDownscaleThreshold(500);
    hints.setMaxNumberOfSymbols(10);

    // The view only points into the image, which must stay alive and unchanged until ReadBarcodes
    // returns. The row length is passed because QImage pads rows to four bytes: 5 RGB888 pixels
    // fill 15 bytes but take 16.
    const ZXing::ImageView view(image.constBits(), image.width(), image.height(), format, int(image.bytesPerLine()));
    const ZXing::Results results = ZXing::ReadBarcodes(view, hints);
    for (const ZXing::Result& result : results) {
        if (result.isValid())
            return QString::fromStdString(result.text());
    }
    return QString();
}

QPixmap KaCoreModule::ImageAddRect(QPixmap pixmap)
{
    // One pixel more on each side: a 100 x 50 picture gives 102 x 52, with the picture drawn at
    // (1, 1).
    QImage framed(pixmap.width() + 2, pixmap.height() + 2, QImage::Format_RGB32);
    framed.fill(Qt::transparent);
    QPainter painter(&framed);
    painter.drawPixmap(1, 1, pixmap);
    painter.setPen(QPen(QColor(225, 225, 225), 1));
    // A one-pixel outline covers one column and row more than the rectangle's size, hence the
    // minus 1: at width 102 it runs from column 0 to 101.
    painter.drawRect(0, 0, framed.width() - 1, framed.height() - 1);
    // Painting must have ended before the image is converted.
    painter.end();
    return QPixmap::fromImage(framed);
}

// The module keeps ownership, so callers must not delete the result. The built-in picture is kept
// as well, so after a failed download later calls do not ask the server again.
QPixmap* KaCoreModule::GetKaCustomerGroupQrCode()
{
    if (d->customerGroupPicture && !d->customerGroupPicture->isNull())
        return d->customerGroupPicture.get();
    // The picture lies on the file server that also serves the updates.
    const QUrl server(GetUpdateAddress());
    // Keeps scheme, host and port of the update address and drops the rest, so the picture's path
    // starts at the server root.
    QUrl source = server.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
    source.setPath(QStringLiteral("/kalmora/pc/ad/kalmora_group.png"));
    QPixmap picture;
    const QByteArray data = KaNetworkManager::Instance()->GetBlockingRequestData(source.toString(), 10);
    // Data that is no picture, such as an error page, leaves the pixmap null and leads to the
    // built-in one.
    if (!data.isEmpty())
        picture.loadFromData(data);
    if (picture.isNull())
        picture.load(QStringLiteral(":/Resource/DlgMessageIcon/WeChat.png"));
    // Replaces a null picture left by an earlier call, which ends the life of the pointer returned
    // then.
    d->customerGroupPicture.reset(new QPixmap(picture));
    return d->customerGroupPicture.get();
}

QWidget* KaCoreModule::createColorButton()
{
    auto* button = new SARibbonColorToolButton(nullptr);
    button->setColor(Qt::red);
    button->setupStandardColorMenu();
    button->setButtonType(SARibbonToolButton::LargeButton);
    button->setObjectName(QStringLiteral("ColorFillToIcon-LargeColorButton"));
    button->setColorStyle(SARibbonColorToolButton::ColorFillToIcon);
    // Translated once, at creation; a later SetLanguage does not change an existing button.
    button->setText(QCoreApplication::translate("KaCoreModule", "颜色"));
    return button;
}
