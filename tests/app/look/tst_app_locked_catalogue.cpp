// The layer tree while another program writes the layer catalogue: the real
// program started through its launcher under a virtual X server of the
// test's own, read from screen grabs, with sqlite3 holding the catalogue's
// write lock (BEGIN EXCLUSIVE) from before the start to the end.

#include "KaConfigIni.h"
#include "KaCore.h"
#include "KaMapTreeWidget.h"
#include "KaPointLayerFixture.h"
#include "KaRunTiles.h"
#include "KaTestHttpServer.h"
#include "KaWriteLockAfter.h"
#include "KaXInput.h"
#include "KaXSession.h"

#include <QProcess>
#include <QTest>

#include <memory>

using namespace KaRun;

namespace
{
const QString kTitle = QStringLiteral("Kalmora 5");
const QSize kScreen(1280, 720);
}

class TestAppLockedCatalogue : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void treeShowsTheLayers();

private:
    std::unique_ptr<XServer> m_x;
    std::unique_ptr<KaTest::HttpServer> m_tiles;
    QProcess m_program;
    QProcess m_holder;
    Home m_home;
};

void TestAppLockedCatalogue::initTestCase()
{
    // The pictures looked for on the screen come from the widget module's resources.
    QVERIFY(KaMapTreeWidget::staticMetaObject.className());
    QVERIFY(!QImage(QStringLiteral(":/Resource/point_layer.png")).isNull());
    KaCore::initialize();
    m_x.reset(new XServer);
    QVERIFY2(m_x->start(QStringLiteral("%1x%2x24").arg(kScreen.width()).arg(kScreen.height())), "Xvfb did not start");
    m_home = makeHome(QStringLiteral("locked"), m_x->display());
    m_tiles.reset(new KaTest::HttpServer);
    KaConfigIni::setConfigPath(m_home.configPath());
    KaRun::serveTiles(*m_tiles);
    QVERIFY(!KaTest::writePointCatalogue(m_home.programDir(), QStringLiteral("Wells"), 3).isEmpty());
}

void TestAppLockedCatalogue::cleanupTestCase()
{
    stopProgram(m_program);
    if (m_holder.state() == QProcess::Running)
        KaTest::WriteLockAfter::letGo(m_holder);
}

// The layer's row is in the tree under the layers' root.
void TestAppLockedCatalogue::treeShowsTheLayers()
{
    QVERIFY(
        KaTest::WriteLockAfter::hold(m_holder, m_home.programDir() + QStringLiteral("/data/user/temp/ka_layers.db")));
    startProgram(m_program, m_home);
    QVERIFY2(waitUntil([&] { return !m_x->windows(kTitle).isEmpty(); }), m_program.readAll().constData());
    m_x->follow(m_x->windows(kTitle).first());
    const QRect tree(0, 0, kScreen.width() / 3, kScreen.height());
    const QImage icon = onBackground(QImage(QStringLiteral(":/Resource/point_layer.png")), Qt::white);
    QString failed;
    QPoint root;
    const QPoint row = openTreeRoot(*m_x, tree, icon, &failed, &root);
    m_x->grab().save(QString::fromLocal8Bit(qgetenv("KALMORA_PROGRAM_DIR")) + QStringLiteral("/locked-tree.png"));
    QVERIFY2(failed.isEmpty(), qPrintable(QStringLiteral("no layer row in the tree: ") + failed));
    QVERIFY(row.y() > root.y());
}

QTEST_MAIN(TestAppLockedCatalogue)
#include "tst_app_locked_catalogue.moc"
