/*
 * Tests reading QR codes from image files, framing a picture and fetching the customer group
 * picture from a local server. The codes are drawn by an outside tool, changed in memory where a
 * row asks for it, saved under m_dir and handed to the reader by path. initTestCase sets that
 * directory and proves the tool works, so the other tests depend on it.
 */
#include "KaCoreModule.h"
#include "KaNetworkManager.h"
#include "KaTestHttpServer.h"
#include "KaTestSupport.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTest>

namespace
{
QStringList g_warnings;

void collect(QtMsgType, const QMessageLogContext&, const QString& message)
{
    g_warnings << message;
}
}

class TestQrPictures : public QObject
{
    Q_OBJECT
    QString m_dir;

    // A QR code made by qrencode, the outside encoder.
    QImage encode(const QString& text)
    {
        const QString path = m_dir + QStringLiteral("/encoded.png");
        // Without this, a failed run of the tool would load the previous code instead of giving a
        // null image.
        QFile::remove(path);
        // Six pixels a module and a margin of four modules: a code of 21 modules is (21 + 2 * 4) *
        // 6 = 174 pixels wide.
        KaTest::runTool(QStringLiteral("qrencode"),
                        {QStringLiteral("-o"), path, QStringLiteral("-s"), QStringLiteral("6"), QStringLiteral("-m"),
                         QStringLiteral("4"), text});
        // The pixels are loaded here, so a second call may overwrite the file while the first
        // image is still in use.
        return QImage(path);
    }

    QString save(const QImage& image, const QString& name, const char* format = "PNG")
    {
        const QString path = m_dir + QLatin1Char('/') + name;
        image.save(path, format);
        return path;
    }

private slots:
    void initTestCase()
    {
        m_dir = KaTest::resetProgramDir();
        // A failure in initTestCase makes Qt Test skip the remaining tests, so a missing tool
        // gives one clear message.
        QVERIFY2(!encode(QStringLiteral("probe")).isNull(), "qrencode is missing (scripts/bootstrap installs it)");
    }

    void decodes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("variant");
        QTest::addColumn<bool>("decoded");
        const QString mapSource = QStringLiteral("kalmora://map?name=卫星图&url=https://t.example/{z}/{x}/{y}.png");
        QTest::newRow("plain") << mapSource << "plain" << true;
        QTest::newRow("rotated 90 degrees") << mapSource << "rotated" << true;
        QTest::newRow("grey jpeg") << QStringLiteral("hello 世界") << "grey jpeg" << true;
        QTest::newRow("indexed colours are converted") << QStringLiteral("indexed") << "indexed" << true;
        QTest::newRow("inverted is not read") << mapSource << "inverted" << false;
        // The empty text makes the test draw a white picture instead of calling the encoder.
        QTest::newRow("no code") << QString() << "blank" << false;
    }
    void decodes()
    {
        QFETCH(QString, text);
        QFETCH(QString, variant);
        QFETCH(bool, decoded);
        QImage image = text.isEmpty() ? QImage(300, 300, QImage::Format_RGB32) : encode(text);
        // A QImage made from a size has uninitialised pixels, so it must be filled.
        if (text.isEmpty())
            image.fill(Qt::white);
        QString path;
        if (variant == QLatin1String("rotated")) {
            path = save(image.transformed(QTransform().rotate(90)), QStringLiteral("rotated.png"));
        } else if (variant == QLatin1String("grey jpeg")) {
            path = save(image.convertToFormat(QImage::Format_Grayscale8), QStringLiteral("grey.jpg"), "JPEG");
        } else if (variant == QLatin1String("indexed")) {
            path = save(image.convertToFormat(QImage::Format_Indexed8), QStringLiteral("indexed.png"));
        } else if (variant == QLatin1String("inverted")) {
            // In RGB32, invertPixels flips red, green and blue and leaves alpha alone, so dark
            // modules turn light and the margin turns black.
            QImage inverted = image.convertToFormat(QImage::Format_RGB32);
            inverted.invertPixels();
            path = save(inverted, QStringLiteral("inverted.png"));
        } else {
            // Takes the "plain" and "blank" rows, saved as plain.png and blank.png.
            path = save(image, variant + QStringLiteral(".png"));
        }
        // Null and empty strings compare equal in Qt, so either one passes for a picture that is
        // not read.
        QCOMPARE(KaCoreModule::zXingScanQrCode(path), decoded ? text : QString());
    }

    void twoCodesGiveOneText()
    {
        const QImage first = encode(QStringLiteral("first code"));
        const QImage second = encode(QStringLiteral("second code"));
        QImage both(first.width() + second.width(), qMax(first.height(), second.height()), QImage::Format_RGB32);
        // Gives the codes a common white ground, also below the shorter one if their heights
        // differ.
        both.fill(Qt::white);
        QPainter painter(&both);
        painter.drawImage(0, 0, first);
        painter.drawImage(first.width(), 0, second);
        // Painting has to end before the image is saved.
        painter.end();
        const QString text = KaCoreModule::zXingScanQrCode(save(both, QStringLiteral("both.png")));
        // Which of the two codes is found first is left open; a mix of both texts would fail.
        QVERIFY2(text == QLatin1String("first code") || text == QLatin1String("second code"), qPrintable(text));
    }

    void notAnImage()
    {
        const QString path = m_dir + QStringLiteral("/notes.txt");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("just text");
        // Closing flushes the text to disk before the reader opens the file.
        file.close();
        g_warnings.clear();
        // The handler is in place for this one call, so the warnings in the list come from the
        // scan.
        qInstallMessageHandler(collect);
        const QString text = KaCoreModule::zXingScanQrCode(path);
        qInstallMessageHandler(nullptr);
        QVERIFY(text.isEmpty());
        QVERIFY(g_warnings.join(QLatin1Char('\n')).contains(QStringLiteral("Image loading failed!")));
    }

    // A border one pixel wide on each side turns 100x100 into 102x102. The frame lies at
    // coordinates 0 and 101, and the picture fills 1 to 100, which is why both (1, 1) and (100,
    // 100) must still be blue.
    void imageAddRectFramesThePicture()
    {
        QPixmap picture(100, 100);
        picture.fill(Qt::blue);
        const QImage framed = KaCoreModule::ImageAddRect(picture).toImage();
        QCOMPARE(framed.size(), QSize(102, 102));
        const QColor frame(225, 225, 225);
        for (const QPoint& p : {QPoint(0, 0), QPoint(101, 0), QPoint(0, 101), QPoint(101, 101), QPoint(50, 0),
                                QPoint(0, 50), QPoint(101, 50), QPoint(50, 101)})
            QCOMPARE(framed.pixelColor(p), frame);
        QCOMPARE(framed.pixelColor(1, 1), QColor(Qt::blue));
        QCOMPARE(framed.pixelColor(100, 100), QColor(Qt::blue));
    }

    void customerGroupPictureIsFetchedOnce()
    {
        KaTest::HttpServer server;
        QImage served(40, 30, QImage::Format_RGB32);
        served.fill(Qt::green);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        served.save(&buffer, "PNG");
        server.setRoute(QStringLiteral("/kalmora/pc/ad/kalmora_group.png"), 200, png);
        KaCoreModule::Instance()->SetUpdateAddress(server.url(QStringLiteral("/kalmora/pc/update")));
        QPixmap* picture = KaCoreModule::Instance()->GetKaCustomerGroupQrCode();
        QVERIFY(picture);
        QCOMPARE(picture->size(), QSize(40, 30));
        // The second call must return the same pointer, and the server must still have counted a
        // single request. The pixmap stays with the module, so the test does not delete it.
        QCOMPARE(KaCoreModule::Instance()->GetKaCustomerGroupQrCode(), picture);
        QCOMPARE(server.hits(QStringLiteral("/kalmora/pc/ad/kalmora_group.png")), 1);
    }
};

QTEST_MAIN(TestQrPictures)
#include "tst_qr_pictures.moc"
