// Every picture the program ships (icons, cursors, thumbnails of the three
// modules' resources) is drawn: it loads, and it is no flat placeholder of one
// colour, which is what an icon nobody drew looks like on screen.

#include "KaMapAppWindow.h"
#include "KaMessageBox.h"
#include "KaRibbonGalleryGroupItemDelegate.h"

#include <QDirIterator>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>
#include <QTest>

namespace
{
const QStringList kPictureSuffixes{QStringLiteral("png"), QStringLiteral("svg"), QStringLiteral("jpg"),
                                   QStringLiteral("ico"), QStringLiteral("cur")};

// The picture at the size it is drawn at most often: an SVG at the size it
// gives, a raster picture as it is.
QImage rendered(const QString& path)
{
    if (path.endsWith(QLatin1String(".svg"))) {
        QSvgRenderer svg(path);
        if (!svg.isValid() || svg.defaultSize().isEmpty())
            return QImage();
        QImage image(svg.defaultSize(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        svg.render(&painter);
        return image;
    }
    QImageReader reader(path);
    return reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Whether the picture is a flat placeholder: nothing visible, or one colour
// (edges smoothed or not) filling the box it covers, a square or a slab.
// Line work of one colour and filled shapes such as a dot or a pin cover
// much less of their box.
bool isFlatPlaceholder(const QImage& picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    QRect box;
    qint64 alphaSum = 0;
    QRgb colour = 0;
    bool oneColour = true;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = qAlpha(row[x]);
            if (alpha == 0)
                continue;
            box |= QRect(x, y, 1, 1);
            alphaSum += alpha;
            if (alpha >= 64 && colour == 0)
                colour = row[x];
            // Smoothed edges keep the colour, but the faintest lose it to rounding.
            if (alpha < 64)
                continue;
            oneColour = oneColour && qAbs(qRed(row[x]) - qRed(colour)) <= 8
                        && qAbs(qGreen(row[x]) - qGreen(colour)) <= 8 && qAbs(qBlue(row[x]) - qBlue(colour)) <= 8;
        }
    }
    if (box.isNull())
        return true;
    const double covered = double(alphaSum) / (255.0 * box.width() * box.height());
    return oneColour && covered >= 0.85;
}
}

class TestAppArtwork : public QObject
{
    Q_OBJECT
private slots:
    void everyPictureIsDrawn_data();
    void everyPictureIsDrawn();
    void aFlatSquareIsCaught_data();
    void aFlatSquareIsCaught();
};

void TestAppArtwork::everyPictureIsDrawn_data()
{
    QTest::addColumn<QString>("path");
    // The three modules, whose resources register when they load.
    QVERIFY(KaMapAppWindow::staticMetaObject.className() && KaMessageBox::staticMetaObject.className()
            && KaRibbonGalleryGroupItemDelegate::staticMetaObject.className());
    // Qt's own resources live under :/qt-project.org; the rest is ours.
    QDirIterator it(QStringLiteral(":/"), QDir::Files, QDirIterator::Subdirectories);
    int count = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.startsWith(QLatin1String(":/qt-project.org")))
            continue;
        if (!kPictureSuffixes.contains(QFileInfo(path).suffix().toLower()))
            continue;
        QTest::newRow(qPrintable(path)) << path;
        ++count;
    }
    // The three modules' pictures are all linked in: far more than a few.
    QVERIFY2(count > 250, qPrintable(QString::number(count)));
}

void TestAppArtwork::everyPictureIsDrawn()
{
    QFETCH(QString, path);
    const QImage image = rendered(path);
    QVERIFY2(!image.isNull(), "does not load");
    QVERIFY2(!isFlatPlaceholder(image), "one flat colour: a placeholder, not a drawing");
}

// The check itself catches what it is for (a flat square, with or without a
// transparent margin or smoothed edges, and an empty picture) and lets a
// one-colour drawing pass: a cross of lines, a dot.
void TestAppArtwork::aFlatSquareIsCaught_data()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<bool>("flat");
    QTest::newRow("square") << "square" << true;
    QTest::newRow("square in a margin") << "framed" << true;
    QTest::newRow("smoothed square") << "smoothed" << true;
    QTest::newRow("empty") << "empty" << true;
    QTest::newRow("cross") << "cross" << false;
    QTest::newRow("dot") << "dot" << false;
}

void TestAppArtwork::aFlatSquareIsCaught()
{
    QFETCH(QString, shape);
    QFETCH(bool, flat);
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor blue(0x43, 0x7d, 0xf1);
    if (shape == QLatin1String("square"))
        image.fill(blue);
    else if (shape == QLatin1String("framed"))
        painter.fillRect(4, 4, 24, 24, blue);
    else if (shape == QLatin1String("smoothed"))
        painter.fillRect(QRectF(3.5, 3.5, 24.6, 24.6), blue);
    else if (shape == QLatin1String("cross")) {
        painter.setPen(QPen(blue, 2));
        painter.drawLine(8, 8, 24, 24);
        painter.drawLine(24, 8, 8, 24);
    } else if (shape == QLatin1String("dot")) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(blue);
        painter.drawEllipse(QRectF(6, 6, 20, 20));
    }
    painter.end();
    QCOMPARE(isFlatPlaceholder(image), flat);
}

QTEST_MAIN(TestAppArtwork)
#include "tst_app_artwork.moc"
