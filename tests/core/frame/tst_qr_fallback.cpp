/*
 * Checks that a 404 for the customer group picture gives the caller the built-in resource picture
 * after exactly one request.
 */
#include "KaCoreModule.h"
#include "KaTestHttpServer.h"

#include <QTest>

// Kept apart from the other picture tests: the picture is fetched once per run.
class TestQrFallback : public QObject
{
    Q_OBJECT
private slots:
    void unreachablePictureFallsBackToTheBuiltInOne()
    {
        KaTest::HttpServer server;
        server.setRoute(QStringLiteral("/kalmora/pc/ad/kalmora_group.png"), 404, "gone");
        // Must come before the picture is asked for: its path, ad/kalmora_group.png, replaces the
        // last part of this address.
        KaCoreModule::Instance()->SetUpdateAddress(server.url(QStringLiteral("/kalmora/pc/update")));
        QPixmap* picture = KaCoreModule::Instance()->GetKaCustomerGroupQrCode();
        QVERIFY(picture && !picture->isNull());
        QCOMPARE(picture->toImage(), QPixmap(QStringLiteral(":/Resource/DlgMessageIcon/WeChat.png")).toImage());
        QCOMPARE(server.hits(QStringLiteral("/kalmora/pc/ad/kalmora_group.png")), 1);
    }
};

QTEST_MAIN(TestQrFallback)
#include "tst_qr_fallback.moc"
