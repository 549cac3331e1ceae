// The Create Layer dialog as a user gets it on a real X server with no window
// manager (the program alone places and paints its windows): centred on the
// window it belongs to, drawn at once, and Return presses its OK button; the
// Import File dialog given a path typed there. The dialog runs in a child
// process of its own, in its own event loop as in the program; the test reads
// it from screen grabs and what the child prints, and types with xdotool.

#include "KaTestSupport.h"
#include "KaCore.h"
#include "KaImportPropertyDialog.h"
#include "KaMapCreateFolderOrLayer.h"
#include "KaXInput.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

using namespace KaRun;

namespace
{
const QRect kOwner(300, 200, 900, 600);

// A window of its own under the dialog, then the dialog by exec(), as File ▸
// New Layer opens it; prints what the dialog was left with.
int showDialog(int argc, char** argv)
{
    QApplication app(argc, argv);
    KaCore::initialize();
    QWidget owner;
    owner.setWindowTitle(QStringLiteral("owner"));
    owner.setGeometry(kOwner);
    owner.show();
    KaMapCreateFolderOrLayer dialog(KaMapCreateFolderOrLayer::E_KA_CREATE_TYPE(QByteArray(argv[2]).toInt()), &owner);
    dialog.setWindowTitle(QStringLiteral("Create Layer"));
    const int result = dialog.exec();
    printf("%s %s\n", result == QDialog::Accepted ? "accepted" : "rejected", qPrintable(dialog.GetCreateName()));
    return 0;
}

// The Import File dialog over its owner; prints the encoding it was left
// with and whether the user could still choose another.
int showImportDialog(int argc, char** argv)
{
    QApplication app(argc, argv);
    KaCore::initialize();
    // The words in the program's own font, which the test reads them in.
    app.setStyleSheet(QStringLiteral("QWidget { font-size: 12px; font-family: \"WenQuanYi Micro Hei\"; }"));
    QWidget owner;
    owner.setWindowTitle(QStringLiteral("owner"));
    owner.setGeometry(kOwner);
    owner.show();
    KaImportPropertyDialog dialog(&owner);
    const int result = dialog.exec();
    const auto* box = dialog.findChild<QComboBox*>(QStringLiteral("comboBox_Encoding"));
    printf("%s %s %s\n", result == QDialog::Accepted ? "accepted" : "rejected", qPrintable(dialog.encoding()),
           box && box->isEnabled() ? "choosable" : "fixed");
    return 0;
}

// Black stands for a window mapped but never painted.
int blackPixels(const QImage& screen, const QRect& area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += (screen.pixel(x, y) & 0xffffff) == 0;
    return count;
}
}

class TestMapTreeDialogX11 : public QObject
{
    Q_OBJECT

public:
    TestMapTreeDialogX11(XServer* x, const QString& self)
        : m_x(x)
        , m_self(self)
    {
    }

private:
    XServer* m_x;
    QString m_self;
    QProcess m_child;

    // The dialog's window once it is up beside its owner.
    Window start(int kind) { return start({QStringLiteral("--dialog"), QString::number(kind)}); }
    Window start(const QStringList& arguments)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_x->display());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_child.setProcessEnvironment(env);
        m_child.start(m_self, arguments);
        Window dialog;
        waitUntil(
            [&] {
                const QList<Window> windows = viewableWindows(*m_x);
                for (const Window& w : windows)
                    if (w.rect != kOwner)
                        dialog = w;
                return windows.size() == 2 && !dialog.id.isEmpty();
            },
            20000);
        return dialog;
    }

private slots:
    void initTestCase()
    {
        if (!m_x)
            QSKIP("needs Xvfb and xdotool");
    }

    void cleanup()
    {
        if (m_child.state() != QProcess::NotRunning) {
            m_child.kill();
            m_child.waitForFinished();
        }
    }

    void comesUpCentredAndDrawn_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("layer") << int(KaMapCreateFolderOrLayer::E_KA_CREATE_LAYER);
        QTest::newRow("folder") << int(KaMapCreateFolderOrLayer::E_KA_CREATE_LAYER_FOLDER);
    }
    void comesUpCentredAndDrawn()
    {
        QFETCH(int, kind);
        const Window dialog = start(kind);
        QVERIFY2(!dialog.id.isEmpty(), m_child.readAll().constData());
        const QPoint offset = dialog.rect.center() - kOwner.center();
        QVERIFY2(qAbs(offset.x()) <= 2 && qAbs(offset.y()) <= 2, qPrintable(QStringLiteral("at %1,%2 %3x%4")
                                                                                .arg(dialog.rect.x())
                                                                                .arg(dialog.rect.y())
                                                                                .arg(dialog.rect.width())
                                                                                .arg(dialog.rect.height())));
        // Drawn within a second of coming up, on the screen as a user sees it.
        const int area = dialog.rect.width() * dialog.rect.height();
        int black = area;
        QImage shot;
        waitUntil([&] { return (black = blackPixels(shot = m_x->grab(), dialog.rect)) < area / 50; }, 1000);
        QVERIFY2(black < area / 50, qPrintable(QStringLiteral("%1 of %2 pixels black").arg(black).arg(area)));
    }

    // A name typed and Return: the layer is asked for with that name; no
    // fields dialog comes up in between.
    void returnPressesOk()
    {
        QVERIFY(!start(KaMapCreateFolderOrLayer::E_KA_CREATE_LAYER).id.isEmpty());
        const QList<Window> before = viewableWindows(*m_x);
        xdotool(*m_x, {QStringLiteral("key"), QStringLiteral("ctrl+a")});
        xdotool(*m_x, {QStringLiteral("type"), QStringLiteral("Survey")});
        xdotool(*m_x, {QStringLiteral("key"), QStringLiteral("Return")});
        QList<Window> added;
        auto ended = [this](int ms) { return m_child.state() == QProcess::NotRunning || m_child.waitForFinished(ms); };
        waitUntil([&] { return ended(50) || !(added = newWindows(*m_x, before)).isEmpty(); }, 10000);
        QVERIFY2(added.isEmpty(), qPrintable(QStringLiteral("another window came up, %1x%2")
                                                 .arg(added.value(0).rect.width())
                                                 .arg(added.value(0).rect.height())));
        QVERIFY(ended(10000));
        QCOMPARE(QString::fromUtf8(m_child.readAllStandardOutput()).trimmed(), QStringLiteral("accepted Survey"));
    }

    // A latin-1 shapefile's path typed into the Import File dialog and
    // Return: the dialog proposes the encoding its bytes are in (or the one
    // its code page declares, fixed then), never UTF-8 for bytes that are
    // not UTF-8, and the import is asked for with it.
    void importProposesWhatTheBytesFit_data()
    {
        QTest::addColumn<int>("codePage");
        QTest::addColumn<QString>("printed");
        QTest::newRow("undeclared") << 0 << "accepted ISO-8859-1 choosable";
        QTest::newRow("declared by the code page") << 0x57 << "accepted ISO-8859-1 fixed";
    }
    void importProposesWhatTheBytesFit()
    {
        QFETCH(int, codePage);
        QFETCH(QString, printed);
        QTemporaryDir dir;
        const QString csv = dir.filePath(QStringLiteral("latin.csv"));
        const QString shp = dir.filePath(QStringLiteral("latin.shp"));
        QFile text(csv);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write(QStringLiteral("WKT,größe\n\"POINT (1 2)\",Ñandú\n").toUtf8());
        text.close();
        QCOMPARE(QProcess::execute(QStringLiteral("ogr2ogr"),
                                   {shp, csv, QStringLiteral("-lco"), QStringLiteral("ENCODING=ISO-8859-1")}),
                 0);
        QVERIFY(QFile::remove(dir.filePath(QStringLiteral("latin.cpg"))));
        QFile dbf(dir.filePath(QStringLiteral("latin.dbf")));
        QVERIFY(dbf.open(QIODevice::ReadWrite) && dbf.seek(29) && dbf.write(QByteArray(1, char(codePage))) == 1);
        dbf.close();

        QVERIFY(!start({QStringLiteral("--import")}).id.isEmpty());
        xdotool(*m_x, {QStringLiteral("type"), shp});
        xdotool(*m_x, {QStringLiteral("key"), QStringLiteral("Return")});
        QVERIFY(m_child.waitForFinished(KaTest::patienceMs()));
        QCOMPARE(QString::fromUtf8(m_child.readAllStandardOutput()).trimmed(), printed);
    }

    // A shapefile whose .prj GDAL cannot read, its path typed into the
    // Import File dialog: the projection row says, on the screen, that the
    // file's system is not understood, where it showed WGS84 before.
    void importSaysTheSystemIsNotUnderstood()
    {
        QTemporaryDir dir;
        const QString csv = dir.filePath(QStringLiteral("odd.csv"));
        const QString shp = dir.filePath(QStringLiteral("odd.shp"));
        QFile text(csv);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("WKT,name\n\"POINT (1 2)\",a\n");
        text.close();
        QCOMPARE(QProcess::execute(QStringLiteral("ogr2ogr"), {shp, csv}), 0);
        QFile prj(dir.filePath(QStringLiteral("odd.prj")));
        QVERIFY(prj.open(QIODevice::WriteOnly));
        prj.write("PROJCS[\"x\",GEOGCS[garbage");
        prj.close();

        const Window dialog = start({QStringLiteral("--import")});
        QVERIFY(!dialog.id.isEmpty());
        const QString said = QStringLiteral("The file's system is not understood");
        QVERIFY(findText(m_x->grab(), said, dialog.rect).isNull());
        xdotool(*m_x, {QStringLiteral("type"), shp});
        xdotool(*m_x, {QStringLiteral("key"), QStringLiteral("Tab")});
        QImage shot;
        QVERIFY2(waitUntil([&] { return !findText(shot = m_x->grab(), said, dialog.rect).isNull(); }, 20000),
                 "the projection row does not say the system is not understood");
        QVERIFY(findText(shot, QStringLiteral("WGS84"), dialog.rect).isNull());
    }
};

int main(int argc, char** argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--dialog") == 0)
        return showDialog(argc, argv);
    if (argc == 2 && qstrcmp(argv[1], "--import") == 0)
        return showImportDialog(argc, argv);

    std::unique_ptr<XServer> server;
    if (!QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()
        && !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        server.reset(new XServer);
        if (!server->start(QStringLiteral("1600x1000x24")))
            server.reset();
    }
    // A GUI application: the words looked for on the screen are drawn to compare.
    QGuiApplication app(argc, argv);
    TestMapTreeDialogX11 test(server.get(), QCoreApplication::applicationFilePath());
    return QTest::qExec(&test, argc, argv);
}

#include "tst_maptree_dialog_x11.moc"
