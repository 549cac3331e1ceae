#include "KaBaseMapTestSupport.h"
#include "KaDialogTestSupport.h"
#include "KaLayersManagerDialog.h"
#include "KaTestHttpServer.h"

#include <QImage>
#include <QJsonArray>
#include <QTableWidget>

using namespace KaDialogTest;

namespace
{
const QString kFailure = QStringLiteral("Failed to add map source. No usable map QR code detected.");
const QString kOutdated =
    QStringLiteral("The current software version is outdated. Please update and try scanning again");
const QString kLimit = QStringLiteral("The maximum number of maps has been reached, no more maps can be added.");

// Base64 in the key-value form's alphabet ("_" for "+", "-" for "/"), no "=".
QString ovobjBase64(const QString& text)
{
    QString value = QString::fromLatin1(text.toUtf8().toBase64());
    value.remove(QLatin1Char('='));
    value.replace(QLatin1Char('+'), QLatin1Char('_'));
    value.replace(QLatin1Char('/'), QLatin1Char('-'));
    return value;
}

QJsonObject json(const QByteArray& text)
{
    return QJsonDocument::fromJson(text).object();
}
}

class TestMapSourceQrCode : public QObject
{
    Q_OBJECT
    KaTest::HttpServer m_server;
    QString m_dir;
    int m_files = 0;

    // A ZIP file holding one member, made by Python's zipfile; optionally the
    // sizes its headers declare are overwritten.
    QByteArray zip(const QByteArray& content, const QString& member = QStringLiteral("archive.txt"),
                   qint64 declaredSize = -1)
    {
        const QString path = m_dir + QStringLiteral("/made.zip");
        const QString contentPath = m_dir + QStringLiteral("/content.bin");
        KaBaseMapTest::writeAll(contentPath, content);
        QFile::remove(path);
        const QString script = QStringLiteral(
            "import sys, zipfile, struct\n"
            "path, member, content, size = sys.argv[1], sys.argv[2], open(sys.argv[3],'rb').read(), int(sys.argv[4])\n"
            "with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z: z.writestr(member, content)\n"
            "if size >= 0:\n"
            "    data = bytearray(open(path,'rb').read())\n"
            "    struct.pack_into('<I', data, 22, size)\n"
            "    c = data.find(b'PK\\x01\\x02')\n"
            "    struct.pack_into('<I', data, c + 24, size)\n"
            "    open(path,'wb').write(bytes(data))\n");
        KaTest::runTool(QStringLiteral("python3"),
                        {QStringLiteral("-c"), script, path, member, contentPath, QString::number(declaredSize)});
        return KaBaseMapTest::readAll(path);
    }

    // A QR code image of the text, made by qrencode.
    QString qrImage(const QString& text, bool eightBit = true)
    {
        const QString path = m_dir + QStringLiteral("/code%1.png").arg(m_files++);
        QStringList arguments{QStringLiteral("-o"), path, QStringLiteral("-s"), QStringLiteral("4")};
        if (eightBit)
            arguments << QStringLiteral("-8");
        KaTest::runTool(QStringLiteral("qrencode"), arguments << text);
        return path;
    }

    QString blankImage()
    {
        const QString path = m_dir + QStringLiteral("/blank%1.png").arg(m_files++);
        QImage image(200, 200, QImage::Format_RGB32);
        image.fill(Qt::white);
        image.save(path);
        return path;
    }

    QString archiveCode(const QByteArray& archiveJson)
    {
        return QStringLiteral("Kalmora:") + QString::fromLatin1(zip(archiveJson).toBase64());
    }

    struct Run
    {
        QStringList messages;
        QList<QJsonObject> added;
        bool completed = false;
    };

    // Runs the scan flow of a fresh dialog over the files, answering every
    // message box; the pending additions afterwards.
    Run scan(const QStringList& files, int rowsToFill = 0)
    {
        KaLayersManagerDialog dialog;
        dialog.show();
        for (int i = 0; i < rowsToFill; ++i) {
            KaCustomMapInfo filler;
            filler.setUrl(1, QStringLiteral("https://f.example.com/{z}"));
            KaMapViewTestSeam::appendMapSourceRow(dialog, filler, 5000 + i);
        }
        Run run;
        auto* watcher = new QTimer(&dialog);
        watcher->setInterval(5);
        connect(watcher, &QTimer::timeout, [&run]() {
            auto* box = qobject_cast<KaMessageBox*>(QApplication::activeModalWidget());
            if (box && box->isVisible()) {
                run.messages << box->text();
                box->button(KaMessageBox::Ok)->click();
            }
        });
        watcher->start();
        run.completed = KaMapViewTestSeam::addMapSourcesFromQrImages(dialog, files);
        watcher->stop();
        run.added = KaMapViewTestSeam::pendingAddedMapSources(dialog);
        return run;
    }

private slots:
    void initTestCase()
    {
        m_dir = KaTest::resetProgramDir() + QStringLiteral("/codes");
        QDir().mkpath(m_dir);
        KaBaseMapTest::useSettingsFile();
        KaBaseMapTest::setService("ListServer", m_server.baseUrl());
        KaBaseMapTest::waitForRefresh(KaMapManager::instance());
    }

    void keyValueForm_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("expected"); // the description as compact JSON
        const QString host = ovobjBase64(QStringLiteral("t{$serverpart}.tiles.example.com"));
        const QString path = ovobjBase64(QStringLiteral("/m/{$z}/{$x}/{$y!}.png?s={$y}"));
        QTest::newRow("full") << QStringLiteral("ovobj:na=%1&pt=443&hn=%2&hs=97&ul=%3&pn=1")
                                     .arg(ovobjBase64(QStringLiteral("影像图")), host, path)
                              << QByteArray(
                                     "{\"name\":\"影像图\",\"proj\":-3857,\"resource\":[{\"enable\":1,\"type\":1,"
                                     "\"url\":\"https://ta.tiles.example.com/m/{z}/{x}/{-y}.png?s={y}\"}]}");
        QTest::newRow("server part as is") << QStringLiteral("ovobj:hn=%1&hs=5").arg(host)
                                           << QByteArray("{\"resource\":[{\"enable\":1,\"type\":1,"
                                                         "\"url\":\"http://t5.tiles.example.com\"}]}");
        QTest::newRow("second choice he") << QStringLiteral("ovobj:hn=%1&he=98&pt=80").arg(host)
                                          << QByteArray("{\"resource\":[{\"enable\":1,\"type\":1,"
                                                        "\"url\":\"http://tb.tiles.example.com\"}]}");
        QTest::newRow("no server part") << QStringLiteral("ovobj:hn=%1&pn=0").arg(host)
                                        << QByteArray("{\"proj\":3857,\"resource\":[{\"enable\":1,\"type\":1,"
                                                      "\"url\":\"http://t0.tiles.example.com\"}]}");
        QTest::newRow("name with padding is ignored") << QStringLiteral("ovobj:na=YQ==&pn=x")
                                                      << QByteArray("{\"proj\":3857,\"resource\":[{\"enable\":1,"
                                                                    "\"type\":1,\"url\":\"http://\"}]}");
        QTest::newRow("just the prefix") << QStringLiteral(
            "ovobj:") << QByteArray("{\"resource\":[{\"enable\":1,\"type\":1,\"url\":\"http://\"}]}");
        QTest::newRow("projection 7 unset")
            << QStringLiteral("ovobj:pn=7")
            << QByteArray("{\"resource\":[{\"enable\":1,\"type\":1,\"url\":\"http://\"}]}");
    }
    void keyValueForm()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, expected);
        KaCustomMapInfo info;
        QVERIFY(KaMapViewTestSeam::parseOvobjQrCode(text, info));
        QCOMPARE(QJsonDocument(info).toJson(QJsonDocument::Compact),
                 QJsonDocument(json(expected)).toJson(QJsonDocument::Compact));
        KaCustomMapInfo none;
        QVERIFY(!KaMapViewTestSeam::parseOvobjQrCode(QStringLiteral("OVOBJ:na=YQ"), none));
        QVERIFY(none.isEmpty());
    }

    void archiveForm_data()
    {
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<QByteArray>("expected"); // empty: not usable
        QTest::newRow("full") << QByteArray(
            "{\"v\":\"1.0\",\"n\":\"街道\",\"s\":512,\"p\":\"3857_c\",\"r\":["
            "{\"t\":2,\"u\":\"https://a.example.com/{z}/{x}/{y}\",\"l\":\"https://l.example.com/{z}\","
            "\"h\":\"a.example.com\",\"r\":\"https://ref.example.com/\"},"
            "{\"t\":1,\"u\":\"https://s.example.com/{z}\"}]}")
                              << QByteArray(
                                     "{\"name\":\"街道\",\"size\":512,\"proj\":-3857,\"resource\":["
                                     "{\"type\":1,\"enable\":1,\"url\":\"https://s.example.com/"
                                     "{z}\",\"label_url\":\"\",\"host\":\"\",\"referer\":\"\"},"
                                     "{\"type\":2,\"enable\":1,\"url\":\"https://a.example.com/{z}/{x}/{y}\","
                                     "\"label_url\":\"https://l.example.com/"
                                     "{z}\",\"host\":\"a.example.com\",\"referer\":\"https://ref.example.com/\"}]}");
        QTest::newRow("first of a type wins")
            << QByteArray("{\"v\":\"1\",\"r\":[{\"t\":2,\"u\":\"http://first.example.com\"},"
                          "{\"t\":2,\"u\":\"http://second.example.com\",\"h\":\"x\"}]}")
            << QByteArray("{\"name\":\"\",\"size\":256,\"resource\":[{\"type\":2,\"enable\":1,"
                          "\"url\":\"http://first.example.com\",\"label_url\":\"\",\"host\":\"\",\"referer\":\"\"}]}");
        QTest::newRow("size as text, odd projection")
            << QByteArray("{\"v\":\"1\",\"s\":\"512\",\"p\":\"900913\"}") << QByteArray("{\"name\":\"\",\"size\":256}");
        QTest::newRow("size out of range") << QByteArray("{\"v\":\"1\",\"s\":100000,\"p\":\"4326\"}")
                                           << QByteArray("{\"name\":\"\",\"size\":256,\"proj\":4326}");
        QTest::newRow("no v") << QByteArray("{\"n\":\"x\"}") << QByteArray();
        QTest::newRow("v not text") << QByteArray("{\"v\":3}") << QByteArray();
        QTest::newRow("not JSON") << QByteArray("v=1") << QByteArray();
        QTest::newRow("file template") << QByteArray("{\"v\":\"1\",\"r\":[{\"t\":1,\"u\":\"file:///etc/passwd\"}]}")
                                       << QByteArray();
        QTest::newRow("javascript label") << QByteArray("{\"v\":\"1\",\"r\":[{\"t\":1,\"u\":\"https://a.example.com\","
                                                        "\"l\":\"javascript:alert(1)\"}]}")
                                          << QByteArray();
    }
    void archiveForm()
    {
        QFETCH(QByteArray, archive);
        QFETCH(QByteArray, expected);
        KaCustomMapInfo info;
        const bool read = KaMapViewTestSeam::parseArchiveQrCode(QString::fromLatin1(zip(archive).toBase64()), info);
        QCOMPARE(read, !expected.isEmpty());
        if (expected.isEmpty()) {
            QVERIFY(info.isEmpty());
            return;
        }
        QCOMPARE(QJsonDocument(info).toJson(QJsonDocument::Compact),
                 QJsonDocument(json(expected)).toJson(QJsonDocument::Compact));
    }

    void hostileArchives_data()
    {
        QTest::addColumn<QString>("archiveText");
        const QByteArray good("{\"v\":\"1\",\"n\":\"x\",\"r\":[{\"t\":1,\"u\":\"https://a.example.com\"}]}");
        QTest::newRow("4 GB declared") << QString::fromLatin1(zip(good, "archive.txt", 0xFFFFFFF0LL).toBase64());
        QTest::newRow("inflates beyond the bound")
            << QString::fromLatin1(zip(good + QByteArray(200 * 1024, ' ')).toBase64());
        QTest::newRow("no archive.txt") << QString::fromLatin1(zip(good, "other.txt").toBase64());
        QTest::newRow("not a zip") << QString::fromLatin1(QByteArray("PK plain text").toBase64());
        QTest::newRow("not base64") << QStringLiteral("!!!!");
        QTest::newRow("archive larger than a code") << QString::fromLatin1(QByteArray(4000, 'z').toBase64());
    }
    void hostileArchives()
    {
        QFETCH(QString, archiveText);
        KaCustomMapInfo info;
        QVERIFY(!KaMapViewTestSeam::parseArchiveQrCode(archiveText, info));
        QVERIFY(info.isEmpty());
    }

    void memberNameInCapitals()
    {
        KaCustomMapInfo info;
        const QByteArray archive = zip("{\"v\":\"1\",\"n\":\"caps\"}", QStringLiteral("ARCHIVE.TXT"));
        QVERIFY(KaMapViewTestSeam::parseArchiveQrCode(QString::fromLatin1(archive.toBase64()), info));
        QCOMPARE(info.name(), QStringLiteral("caps"));
    }

    void serverPart()
    {
        QCOMPARE(KaMapViewTestSeam::serverPartText(QStringLiteral("97")), QStringLiteral("a"));
        QCOMPARE(KaMapViewTestSeam::serverPartText(QStringLiteral("5")), QStringLiteral("5"));
        QCOMPARE(KaMapViewTestSeam::serverPartText(QStringLiteral("t1")), QStringLiteral("t1"));
    }

    // Real QR images of the three forms through the scan flow.
    void scansThreeForms()
    {
        const QByteArray archive(
            "{\"v\":\"1.2\",\"n\":\"归档\",\"r\":[{\"t\":4,\"u\":\"https://ter.example.com/{z}/{x}/{y}\"}]}");
        QString preview = QString::fromLatin1(zip(archive).toBase64(QByteArray::Base64UrlEncoding));
        const QStringList files{
            qrImage(QStringLiteral("ovobj:na=%1&hn=%2&ul=%3")
                        .arg(ovobjBase64(QStringLiteral("键值")), ovobjBase64(QStringLiteral("kv.example.com")),
                             ovobjBase64(QStringLiteral("/{$z}/{$x}/{$y}")))),
            qrImage(archiveCode(archive)),
            qrImage(QStringLiteral("https://maps.kalmora.com/share?v=3.0.0&Data=") + preview)};
        const Run run = scan(files);
        QVERIFY(run.messages.isEmpty());
        QVERIFY(run.completed);
        QCOMPARE(run.added.size(), 3);
        QCOMPARE(KaCustomMapInfo(run.added.at(0)).url(1), QStringLiteral("http://kv.example.com/{z}/{x}/{y}"));
        QCOMPARE(KaCustomMapInfo(run.added.at(0)).name(), QStringLiteral("键值"));
        QCOMPARE(KaCustomMapInfo(run.added.at(1)).url(4), QStringLiteral("https://ter.example.com/{z}/{x}/{y}"));
        QCOMPARE(KaCustomMapInfo(run.added.at(2)).name(), QStringLiteral("归档"));
        QCOMPARE(KaCustomMapInfo(run.added.at(2)).id(), KaCustomMapInfo(run.added.at(1)).id() + 1);
    }

    void scanMessages_data()
    {
        QTest::addColumn<QStringList>("texts"); // "" stands for an image without a code
        QTest::addColumn<int>("rowsToFill");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<int>("added");
        const QString ok = QStringLiteral("ovobj:hn=") + ovobjBase64(QStringLiteral("a.example.com"));
        QTest::newRow("second has no code") << QStringList{ok, QString(), ok} << 0 << QStringList{kFailure} << 1;
        QTest::newRow("two files at 99 rows") << QStringList{ok, ok} << 96 << QStringList{kLimit} << 1;
        QTest::newRow("other text") << QStringList{QStringLiteral("hello")} << 0 << QStringList{kFailure} << 0;
        QTest::newRow("version above 3.0.0")
            << QStringList{QStringLiteral("https://maps.kalmora.com/s?v=3.0.1&Data=AAAA")} << 0
            << QStringList{kOutdated} << 0;
        QTest::newRow("version 4") << QStringList{QStringLiteral("https://maps.kalmora.com/s?v=4.0.0&Data=AAAA")} << 0
                                   << QStringList{kOutdated} << 0;
        QTest::newRow("version below") << QStringList{QStringLiteral("https://maps.kalmora.com/s?v=2.9.9&Data=AAAA")}
                                       << 0 << QStringList{kFailure} << 0;
        QTest::newRow("no Data") << QStringList{QStringLiteral("https://maps.kalmora.com/s?v=3.0.0")} << 0
                                 << QStringList{kFailure} << 0;
        QTest::newRow("archive without r")
            << QStringList{QStringLiteral("@{\"v\":\"1\",\"n\":\"no url\"}")} << 0 << QStringList() << 1;
        QTest::newRow("file URL") << QStringList{QStringLiteral(
            "@{\"v\":\"1\",\"r\":[{\"t\":1,\"u\":\"file:///etc/passwd\"}]}")}
                                  << 0 << QStringList{kFailure} << 0;
        QTest::newRow("oversized text") << QStringList{QStringLiteral("#5000")} << 0 << QStringList{kFailure} << 0;
    }
    void scanMessages()
    {
        QFETCH(QStringList, texts);
        QFETCH(int, rowsToFill);
        QFETCH(QStringList, messages);
        QFETCH(int, added);
        QStringList files;
        for (const QString& text : texts) {
            if (text.isEmpty())
                files << blankImage();
            else if (text.startsWith(QLatin1Char('@')))
                files << qrImage(archiveCode(text.mid(1).toUtf8()));
            else if (text.startsWith(QLatin1Char('#')))
                files << qrImage(QString(text.mid(1).toInt(), QLatin1Char('7')), false);
            else
                files << qrImage(text);
        }
        const Run run = scan(files, rowsToFill);
        QCOMPARE(run.messages, messages);
        QCOMPARE(run.added.size(), added);
    }
};

QTEST_MAIN(TestMapSourceQrCode)
#include "tst_mapsource_qrcode.moc"
