// No network, no word: with its tile service refusing or silent, the real
// program (its launcher under a virtual X server of the test's own) says why
// in the map's status bar. The words are looked for in screen grabs as this
// process draws them with the program's own style and translation.

#include "KaConfigIni.h"
#include "KaCore.h"
#include "KaMapAppWindow.h"
#include "KaMapStatusBar.h"
#include "KaRunTiles.h"
#include "KaTestHttpServer.h"
#include "KaTileProblemWords.h"
#include "KaXInput.h"
#include "KaXSession.h"

#include <QApplication>
#include <QNetworkReply>
#include <QPainter>
#include <QTest>

#include <memory>

using namespace KaRun;

namespace
{
const QSize kScreen(1280, 720);
}

class TestAppTileWords : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(KaMapAppWindow::staticMetaObject.className());
        KaCore::initialize();
        m_x.reset(new XServer);
        QVERIFY2(m_x->start(QStringLiteral("%1x%2x24").arg(kScreen.width()).arg(kScreen.height())),
                 "Xvfb did not start");
    }
    void cleanup() { stopProgram(m_program); }

    void wordsInTheStatusBar_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("error");
        // Tiles served: the words of a refusal are looked for and must not
        // be found, or the search finds them anywhere.
        QTest::addColumn<bool>("served");
        for (const auto& [locale, language] : {std::pair<QString, QString>{QStringLiteral("C.UTF-8"), QString()},
                                               {QStringLiteral("zh_CN.UTF-8"), QStringLiteral("zh_CN")}}) {
            const QByteArray name = language.isEmpty() ? "English" : "Chinese";
            QTest::newRow(name + " refused")
                << locale << language << int(QNetworkReply::ConnectionRefusedError) << false;
            QTest::newRow(name + " no answer") << locale << language << int(QNetworkReply::TimeoutError) << false;
            QTest::newRow(name + " served") << locale << language << int(QNetworkReply::ConnectionRefusedError) << true;
        }
    }
    void wordsInTheStatusBar()
    {
        QFETCH(QString, locale);
        QFETCH(QString, language);
        QFETCH(int, error);
        QFETCH(bool, served);
        // The end of the words as the map's status bar shows them: it names
        // the reason.
        const QImage words = KaTest::tileProblemAsDrawn(
            error, language.isEmpty() ? QString() : QStringLiteral(KA_BUILD_BIN_DIR "/translations/core_") + language,
            160);
        QVERIFY(words.width() > 40);

        const Home home = makeHome(QStringLiteral("words-%1-%2").arg(locale).arg(error), m_x->display());
        home.copyTranslations(QStringLiteral(KA_BUILD_BIN_DIR "/translations"));
        KaTest::HttpServer server;
        KaConfigIni::setConfigPath(home.configPath());
        KaTest::HttpRoute silent;
        silent.stall = true;
        serveTiles(server, error == QNetworkReply::TimeoutError ? &silent : nullptr);
        if (error == QNetworkReply::ConnectionRefusedError && !served) {
            // The list of maps answers; their tiles come from a closed port.
            const QString group = QString::fromLatin1(KaBaseMapServices::kGroup);
            KaConfigIni::setConfig(group, QStringLiteral("WmtsOrigin"), QStringLiteral("http://127.0.0.1:1"));
            KaConfigIni::setConfig(group, QStringLiteral("MosaicOrigin"), QStringLiteral("http://127.0.0.1:1"));
        }
        startProgram(m_program, home.environment(locale));

        QImage shot;
        QPoint at;
        const QRect bottom(0, kScreen.height() * 2 / 3, kScreen.width(), kScreen.height() / 3);
        if (served) {
            // Once the served tiles cover a third of the screen (most of the
            // map), the tiles of the view have come.
            auto tiles = [](const QImage& screen) {
                int count = 0;
                for (int y = 0; y < screen.height(); y += 4)
                    for (int x = 0; x < screen.width(); x += 4)
                        count += QColor(screen.pixel(x, y)) == kTileColour;
                return count;
            };
            const int most = kScreen.width() * kScreen.height() / 16 / 3;
            QVERIFY(waitUntil([&] { return tiles(shot = m_x->grab()) > most; }, 120000));
            // Drawn into this very screen's status bar, the words are found.
            QImage planted = shot;
            QPainter(&planted).drawImage(QPoint(kScreen.width() / 2, kScreen.height() - 30), words);
            QVERIFY(!findPicture(planted, words, bottom).isNull());
            at = findPicture(shot, words, bottom);
            if (!at.isNull())
                shot.save(home.root + QStringLiteral("/screen.png"));
            QVERIFY2(at.isNull(), qPrintable(QStringLiteral("words of a refusal on the screen: %1").arg(home.root)));
            return;
        }
        // A tile given up on takes the program 20 s when the service is silent;
        // a busy machine takes a while to start it.
        waitUntil([&] { return !(at = findPicture(shot = m_x->grab(), words, bottom)).isNull(); }, 120000);
        if (at.isNull()) {
            shot.save(home.root + QStringLiteral("/screen.png"));
            words.save(home.root + QStringLiteral("/words.png"));
        }
        QVERIFY2(!at.isNull(), qPrintable(QStringLiteral("the words are not on the screen: %1").arg(home.root)));
    }

private:
    std::unique_ptr<XServer> m_x;
    QProcess m_program;
};

QTEST_MAIN(TestAppTileWords)
#include "tst_app_tile_words.moc"
