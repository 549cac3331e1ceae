// A user's session with the program, across two starts: on an empty tree
// "Point" makes "New MixedLayer"; a point, a line and a polygon are drawn;
// the point is recoloured, its label made bold and its ka_name typed in the
// attribute table. Each step is undone one by one, the layer file read back
// with sqlite3 and ogrinfo after each; then all is redone, and the program
// left through "Exit". The next start shows layer, features, style, label,
// extent and dock layout as they were left.
//
// Each start is a child process (ka_scenario_driver) running the entry as the
// launcher does, played through commands on its standard input.

#include "KaConfigIni.h"
#include "KaCore.h"
#include "KaRunTiles.h"
#include "KaTestHttpServer.h"
#include "KaTestSupport.h"
#include "KaWriteLockAfter.h"
#include "KaXServer.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTest>
#include <QThread>

#include <algorithm>

namespace
{
// Typed into the point's ka_name cell: the file must keep it as typed.
const QString kName = QStringLiteral("Scenario 井 1");
// The standard red of the colour menu, as the style stores it.
const QString kRed = QStringLiteral("#ffff0000");

// One start of the program, driven line by line.
class Start
{
public:
    // display: a real X server's, else offscreen; locale: the user's.
    Start(const QString& root, const QString& name, const QString& display = QString(),
          const QString& locale = QStringLiteral("C.UTF-8"))
    {
        const QString own = root + QLatin1Char('/') + name;
        QDir(own).removeRecursively();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Own folders per start, so that no other test's instance answers;
        // the program folder (settings, layers) is the one the user keeps.
        for (const char* sub : {"home", "cache", "config", "run", "tmp"})
            QDir().mkpath(own + QLatin1Char('/') + QLatin1String(sub));
        QFile::setPermissions(own + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert(QStringLiteral("HOME"), own + QStringLiteral("/home"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), own + QStringLiteral("/cache"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), own + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), own + QStringLiteral("/run"));
        env.insert(QStringLiteral("TMPDIR"), own + QStringLiteral("/tmp"));
        env.insert(QStringLiteral("KALMORA_PROGRAM_DIR"), root + QStringLiteral("/program"));
        if (display.isEmpty()) {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        } else {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            env.insert(QStringLiteral("DISPLAY"), display);
            env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        }
        env.insert(QStringLiteral("LANG"), locale);
        env.insert(QStringLiteral("LC_ALL"), locale);
        m_process.setProcessEnvironment(env);
        m_process.start(QStringLiteral(KA_SCENARIO_DRIVER_PATH), QStringList());
    }

    ~Start()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // The next answer of the driver, without its "@@ " mark; empty when none
    // came in time.
    QByteArray next(int timeoutMs = 20000)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            while (m_process.canReadLine()) {
                const QByteArray line = m_process.readLine().trimmed();
                if (line.startsWith("@@ "))
                    return line.mid(3);
            }
            if (m_process.state() == QProcess::NotRunning)
                return QByteArray();
            m_process.waitForReadyRead(100);
        }
        return QByteArray();
    }

    QByteArray ask(const QByteArray& command)
    {
        m_process.write(command + '\n');
        return next();
    }

    // "ok" answers with their text after "ok ", others in full.
    QByteArray askOk(const QByteArray& command)
    {
        const QByteArray reply = ask(command);
        if (reply.isEmpty())
            return "<no answer; exit " + QByteArray::number(finished(0)) + ": " + errors() + '>';
        return reply.startsWith("ok") ? reply.mid(3) : QByteArray("<") + reply + '>';
    }

    QJsonObject report() { return QJsonDocument::fromJson(askOk("report")).object(); }
    // The texts of the message boxes the driver answered since it was last asked.
    QStringList boxes()
    {
        QStringList texts;
        for (const QJsonValue& text : QJsonDocument::fromJson(askOk("boxes")).array())
            texts << text.toString();
        return texts;
    }

    // Exit code, -1 when it did not end in time, -2 when it crashed.
    int finished(int timeoutMs)
    {
        if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(timeoutMs))
            return -1;
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -2;
    }

    QByteArray errors() { return m_process.readAllStandardError().right(4000); }

    // Commands given all at once, then the end of the input, as a pipe does.
    void sendAndClose(const QByteArray& commands)
    {
        m_process.write(commands);
        m_process.closeWriteChannel();
    }

private:
    QProcess m_process;
};

QString sqlite(const QString& file, const QString& sql)
{
    return KaTest::runTool(QStringLiteral("sqlite3"), {QStringLiteral("-readonly"), file, sql}).trimmed();
}

// The layer file as the user's work shows in it: the layer's label switch and
// field, then per live feature its id, kind, style (row and colour), label
// (row and boldness), ka_name and show flags from sqlite3, and its geometry
// from ogrinfo.
QString layerState(const QString& file)
{
    QStringList lines;
    lines << QStringLiteral("layer ")
                 + sqlite(file, QStringLiteral("SELECT name, label_visible, lable_filed FROM properties_schema;"));
    const QString nameColumn =
        sqlite(file, QStringLiteral("SELECT 'field_' || mapping FROM attribute_field WHERE name = 'ka_name';"));
    const QString features = sqlite(
        file,
        QStringLiteral(
            "SELECT f.fid, f.type, f.style_id, COALESCE(json_extract(s.sld, '$.paint[0].\"svg-marker-color\"'), "
            "json_extract(s.sld, '$.paint[0].\"line-color\"'), json_extract(s.sld, '$.paint[0].\"fill-color\"')), "
            "f.label_id, json_extract(l.json, '$.paint.\"text-font\".bold'), a.\"%1\", f.status "
            "FROM feature f LEFT JOIN style s ON s.id = f.style_id LEFT JOIN label l ON l.id = f.label_id "
            "LEFT JOIN attribute a ON a.fid = f.fid WHERE NOT f.deleted ORDER BY f.fid;")
            .arg(nameColumn));
    // ogrinfo: "OGRFeature(feature):<fid>" ... "  <WKT>" for the live rows.
    const QString ogr = KaTest::runTool(QStringLiteral("ogrinfo"),
                                        {QStringLiteral("-ro"), QStringLiteral("-q"), file, QStringLiteral("feature"),
                                         QStringLiteral("-where"), QStringLiteral("deleted = 0")});
    QMap<QString, QString> geometries;
    QString fid;
    for (const QString& line : ogr.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("OGRFeature(feature):")))
            fid = line.mid(line.indexOf(QLatin1Char(':')) + 1).trimmed();
        else if (line.startsWith(QLatin1String("  POINT")) || line.startsWith(QLatin1String("  LINESTRING"))
                 || line.startsWith(QLatin1String("  POLYGON")))
            geometries.insert(fid, line.trimmed());
    }
    for (const QString& row : features.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        lines << QStringLiteral("feature %1 | %2").arg(row, geometries.take(row.section(QLatin1Char('|'), 0, 0)));
    // A live row ogrinfo shows but sqlite3 does not (or the other way round).
    for (auto it = geometries.cbegin(); it != geometries.cend(); ++it)
        lines << QStringLiteral("ogrinfo only %1 | %2").arg(it.key(), it.value());
    return lines.join(QLatin1Char('\n'));
}

// Column of the point's row.
QString pointField(const QString& state, int column)
{
    for (const QString& line : state.split(QLatin1Char('\n')))
        if (line.endsWith(QLatin1Char(')')) && line.contains(QLatin1String("| POINT (")))
            return line.mid(8).section(QLatin1Char('|'), column, column).trimmed();
    return QString();
}

QStringList withoutPoint(const QString& state)
{
    QStringList lines = state.split(QLatin1Char('\n'));
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [](const QString& line) { return line.contains(QLatin1String("| POINT (")); }),
                lines.end());
    return lines;
}

int featureCount(const QString& state)
{
    return state.count(QLatin1String("\nfeature "));
}

// The tree's and the layer's feature counts of an undo or redo answer.
QByteArray shownCounts(const QByteArray& answer)
{
    const QList<QByteArray> words = answer.split(' ');
    return words.size() >= 4 ? words.at(2) + ' ' + words.at(3) : answer;
}

QByteArray shownCounts(int features)
{
    return "tree=" + QByteArray::number(features) + " layer=" + QByteArray::number(features);
}
}

class tst_app_scenario : public QObject
{
    Q_OBJECT

    QString m_root;
    std::unique_ptr<KaTest::HttpServer> m_server;

    // A program folder of its own under the test's, with the test's settings;
    // empty when it could not be made.
    QString ownProgramFolder(const QString& name) const
    {
        const QString root = m_root + QLatin1Char('/') + name;
        QDir(root).removeRecursively();
        QDir().mkpath(root + QStringLiteral("/program/config"));
        if (!QFile::copy(m_root + QStringLiteral("/program/config/config.ini"),
                         root + QStringLiteral("/program/config/config.ini")))
            return QString();
        return root;
    }

private slots:
    void initTestCase()
    {
        KaCore::initialize();
        m_root = KaTest::resetProgramDir();
        const QString program = m_root + QStringLiteral("/program");
        QDir().mkpath(program + QStringLiteral("/config"));
        QFile config(program + QStringLiteral("/config/config.ini"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        // The update check asks a closed port here; tiles come from a local server.
        config.write("[Update]\nAddress=http://127.0.0.1:1/update\n");
        config.close();
        KaConfigIni::setConfigPath(config.fileName());
        m_server.reset(new KaTest::HttpServer);
        KaRun::serveTiles(*m_server);
        KaConfigIni::setConfig(QStringLiteral("BaseMapService"), QStringLiteral("CloudDomain"),
                               QStringLiteral("127.0.0.1:%1").arg(m_server->port()));
    }

    // The only layer deleted from the tree: the next point makes a new layer
    // instead of going, unseen, into the deleted one.
    void drawingAfterTheLayerIsDeleted()
    {
        const QString root = ownProgramFolder(QStringLiteral("deleted"));
        QVERIFY(!root.isEmpty());
        Start start(root, QStringLiteral("start"));
        QCOMPARE(start.next(), QByteArray("ready"));
        const QByteArray first = start.askOk("point");
        QVERIFY2(first.startsWith("file="), first.constData());
        const QString deleted = QString::fromUtf8(first.mid(5));
        QVERIFY(start.askOk("tool pan").startsWith("undo="));
        QVERIFY(start.askOk("tree 0").startsWith("undo="));
        QCOMPARE(start.askOk("treekey Delete"), QByteArray("undo=2 index=2"));
        QCOMPARE(start.report().value(QStringLiteral("current")).toString(), QString());
        const QByteArray second = start.askOk("point");
        QVERIFY2(second.startsWith("file=") && second != first, second.constData());
        QCOMPARE(sqlite(deleted, QStringLiteral("SELECT count(*) FROM feature;")), QStringLiteral("1"));
        const QJsonArray layers = start.report().value(QStringLiteral("layers")).toArray();
        QCOMPARE(layers.size(), 1);
        QCOMPARE(layers.at(0).toObject().value(QStringLiteral("features")).toInt(), 1);
    }

    // The layer's folder deleted on disk behind the program's back (a stick
    // pulled out): the next drawing is refused instead of going into the
    // vanished file as if stored, and one box says so, naming the layer and
    // why; the tree and the history keep what the file held, and the program
    // ends normally.
    void drawingIntoALayerWhoseFileIsGone()
    {
        const QString root = ownProgramFolder(QStringLiteral("gone"));
        QVERIFY(!root.isEmpty());
        Start start(root, QStringLiteral("start"));
        QCOMPARE(start.next(), QByteArray("ready"));
        const QByteArray first = start.askOk("point");
        QVERIFY2(first.startsWith("file="), first.constData());
        const QString file = QString::fromUtf8(first.mid(5));
        QCOMPARE(start.askOk("tool pan"), QByteArray("undo=1 index=1"));
        QCOMPARE(start.boxes(), QStringList());
        QVERIFY(QDir(QFileInfo(file).absolutePath()).removeRecursively());
        QCOMPARE(start.askOk("point"), QByteArray("<fail no undo step>"));
        QCOMPARE(start.boxes(),
                 QStringList{QStringLiteral("The new feature could not be written to \"New MixedLayer\": "
                                            "the file is no longer on disk.")});
        QCOMPARE(start.askOk("tool pan"), QByteArray("undo=1 index=1"));
        const QJsonArray layers = start.report().value(QStringLiteral("layers")).toArray();
        QCOMPARE(layers.size(), 1);
        QCOMPARE(layers.at(0).toObject().value(QStringLiteral("features")).toInt(), 1);
        QCOMPARE(start.askOk("exit"), QByteArray());
        QCOMPARE(start.finished(15000), 0);
        QVERIFY(!QFileInfo::exists(file));
    }

    // In Chinese, on a real X server: another program (sqlite3) holds the
    // layer file's write lock while the user deletes a feature in the tree.
    // The deletion is refused, the feature stays in the tree and the file,
    // and one box tells why in Chinese; once the lock is gone the same
    // deletion goes through.
    void refusedDeletionUnderALockInChinese()
    {
        const QString root = ownProgramFolder(QStringLiteral("locked"));
        QVERIFY(!root.isEmpty());
        const QString translations = root + QStringLiteral("/program/bin/translations");
        QVERIFY(QDir().mkpath(translations));
        for (const QFileInfo& qm : QDir(QStringLiteral(KA_BUILD_BIN_DIR "/translations")).entryInfoList({"*.qm"}))
            QVERIFY(QFile::copy(qm.absoluteFilePath(), translations + QLatin1Char('/') + qm.fileName()));
        KaRun::XServer x;
        QVERIFY2(x.start(QStringLiteral("1280x800x24")), "Xvfb did not start");
        Start start(root, QStringLiteral("start"), x.display(), QStringLiteral("zh_CN.UTF-8"));
        QCOMPARE(start.next(), QByteArray("ready"));
        const QByteArray first = start.askOk("point");
        QVERIFY2(first.startsWith("file="), first.constData());
        const QString file = QString::fromUtf8(first.mid(5));
        const QString live = QStringLiteral("SELECT count(*) FROM feature WHERE NOT deleted AND type != 100;");
        QCOMPARE(sqlite(file, live), QStringLiteral("1"));
        QVERIFY(start.askOk("tree 0/0").startsWith("undo=1"));

        QProcess holder;
        QVERIFY(KaTest::WriteLockAfter::hold(holder, file));
        QCOMPARE(start.askOk("treekey Delete"), QByteArray("undo=1 index=1"));
        QCOMPARE(start.boxes(), QStringList{QStringLiteral("删除操作未能写入“新建混合图层”：另一程序锁定了该文件。")});
        KaTest::WriteLockAfter::letGo(holder);
        QCOMPARE(sqlite(file, live), QStringLiteral("1"));
        QCOMPARE(
            start.report().value(QStringLiteral("layers")).toArray().at(0).toObject().value(QStringLiteral("features")),
            QJsonValue(1));

        QVERIFY(start.askOk("tree 0/0").startsWith("undo=1"));
        const QByteArray deleted = start.askOk("treekey Delete");
        QCOMPARE(start.boxes(), QStringList());
        QCOMPARE(deleted, QByteArray("undo=2 index=2"));
        QCOMPARE(sqlite(file, live), QStringLiteral("0"));
    }

    // On a real X server: another program renames an older copy of the layer
    // file (taken before the second point) over it while the window shows
    // both points. At the next look the layer is read anew and one box says
    // that another program replaced the file, which lacks one of the
    // features shown, be it found by the selection in the tree or by the
    // deletion after it; the tree then lists what the file holds.
    void aReplacedLayerFileIsShownAsItStands()
    {
        const QString root = ownProgramFolder(QStringLiteral("replaced"));
        QVERIFY(!root.isEmpty());
        KaRun::XServer x;
        QVERIFY2(x.start(QStringLiteral("1280x800x24")), "Xvfb did not start");
        Start start(root, QStringLiteral("start"), x.display());
        QCOMPARE(start.next(), QByteArray("ready"));
        const QByteArray first = start.askOk("point");
        QVERIFY2(first.startsWith("file="), first.constData());
        const QString file = QString::fromUtf8(first.mid(5));
        const QString live = QStringLiteral("SELECT count(*) FROM feature WHERE NOT deleted AND type != 100;");
        sqlite(file, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE);"));
        QCOMPARE(QProcess::execute(QStringLiteral("cp"), {file, file + QStringLiteral(".older")}), 0);
        // What the copy holds of the first point (a log copy may have found
        // the program reading): the rest of the two shown are lacking.
        const int lacking = 2 - sqlite(file + QStringLiteral(".older"), live).toInt();
        QVERIFY(lacking > 0);
        QCOMPARE(start.askOk("point"), "file=" + file.toUtf8());
        QCOMPARE(start.askOk("tool pan"), QByteArray("undo=2 index=2"));
        QCOMPARE(start.boxes(), QStringList());
        QCOMPARE(QProcess::execute(QStringLiteral("mv"), {file + QStringLiteral(".older"), file}), 0);
        // Reads look at the file again after a tenth of a second.
        QThread::msleep(150);
        QVERIFY(start.askOk("tree 0/0").startsWith("undo="));
        QVERIFY(start.askOk("treekey Delete").startsWith("undo="));
        const QStringList boxes = start.boxes();
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes.first().contains(QStringLiteral("\"New MixedLayer\""))
                     && boxes.first().contains(QStringLiteral("another program replaced the file"), Qt::CaseInsensitive)
                     && boxes.first().contains(QStringLiteral("lacks %1 of the features shown").arg(lacking)),
                 qPrintable(boxes.first()));
        const QJsonObject layer = start.report().value(QStringLiteral("layers")).toArray().at(0).toObject();
        QCOMPARE(QString::number(layer.value(QStringLiteral("features")).toInt()), sqlite(file, live));
        QCOMPARE(start.askOk("exit"), QByteArray());
        QCOMPARE(start.finished(15000), 0);
    }

    // Commands piped in up to "exit": the program ends through Exit with 0,
    // the end of the input that follows is no failure.
    void exitAtTheEndOfPipedCommands()
    {
        const QString root = ownProgramFolder(QStringLiteral("piped"));
        QVERIFY(!root.isEmpty());
        Start start(root, QStringLiteral("start"));
        QCOMPARE(start.next(), QByteArray("ready"));
        start.sendAndClose("point\nexit\n");
        QVERIFY(start.next().startsWith("ok file="));
        QCOMPARE(start.next(), QByteArray("ok"));
        QCOMPARE(start.next(), QByteArray("main returned 0"));
        QCOMPARE(start.finished(15000), 0);
    }

    void sessionAcrossTwoStarts()
    {
        QString file;
        QStringList states; // after each step; states[0]: the layer before any feature
        QJsonObject left;   // what the first start showed before Exit
        {
            Start first(m_root, QStringLiteral("first"));
            QCOMPARE(first.next(), QByteArray("ready"));

            // The first press on an empty tree makes the layer the point goes into.
            const QByteArray drawn = first.askOk("point");
            QVERIFY2(drawn.startsWith("file="), drawn.constData());
            file = QString::fromUtf8(drawn.mid(5));
            QCOMPARE(sqlite(file, QStringLiteral("SELECT name, layer_type FROM properties_schema;")),
                     QStringLiteral("New MixedLayer|7"));
            states << layerState(file).section(QLatin1Char('\n'), 0, 0);
            states << layerState(file);
            QCOMPARE(featureCount(states.last()), 1);

            for (const QByteArray& kind : {QByteArray("line"), QByteArray("polygon")}) {
                QCOMPARE(first.askOk(kind), "file=" + file.toUtf8());
                states << layerState(file);
            }
            const QStringList rows = states.last().split(QLatin1Char('\n'));
            QCOMPARE(rows.size(), 4);
            QVERIFY2(rows.at(1).contains(QLatin1String("| POINT (")), qPrintable(states.last()));
            QVERIFY2(rows.at(2).contains(QLatin1String("| LINESTRING (")) && rows.at(2).count(QLatin1Char(',')) == 2,
                     qPrintable(states.last()));
            // Three corners, closed.
            QVERIFY2(rows.at(3).contains(QLatin1String("| POLYGON ((")) && rows.at(3).count(QLatin1Char(',')) == 3,
                     qPrintable(states.last()));
            const QString pointId = pointField(states.last(), 0);

            QCOMPARE(first.askOk("recolour 255 0 0"), QByteArray());
            states << layerState(file);
            QCOMPARE(pointField(states.last(), 3), kRed);
            QVERIFY(pointField(states.at(3), 3) != kRed);

            QCOMPARE(first.askOk("label"), QByteArray());
            states << layerState(file);
            QCOMPARE(pointField(states.at(4), 5), QStringLiteral("0"));
            QCOMPARE(pointField(states.last(), 5), QStringLiteral("1"));

            QCOMPARE(first.askOk("edit " + pointId.toUtf8() + ' ' + kName.toUtf8()), QByteArray());
            states << layerState(file);
            QCOMPARE(pointField(states.last(), 6), kName);
            // Each step changed the file; recolour, label and edit only the point's row.
            for (int step = 1; step < states.size(); ++step)
                QVERIFY2(states.at(step) != states.at(step - 1),
                         qPrintable(QStringLiteral("step %1 left the file as it was").arg(step)));
            for (int step = 4; step < states.size(); ++step)
                QCOMPARE(withoutPoint(states.at(step)), withoutPoint(states.at(step - 1)));

            // Back step by step: each undo leaves the file as it was before that step.
            for (int step = states.size() - 1; step > 0; --step) {
                const QByteArray undone = first.ask("undo");
                QVERIFY2(undone.startsWith("ok"),
                         qPrintable(QStringLiteral("undo of step %1: %2").arg(step).arg(QString::fromUtf8(undone))));
                QCOMPARE(layerState(file), states.at(step - 1));
                QCOMPARE(shownCounts(undone), shownCounts(featureCount(states.at(step - 1))));
            }
            QVERIFY(first.ask("undo").startsWith("fail"));
            // And forward again to the end.
            for (int step = 1; step < states.size(); ++step) {
                const QByteArray redone = first.ask("redo");
                QVERIFY2(redone.startsWith("ok"),
                         qPrintable(QStringLiteral("redo of step %1: %2").arg(step).arg(QString::fromUtf8(redone))));
                QCOMPARE(layerState(file), states.at(step));
                QCOMPARE(shownCounts(redone), shownCounts(featureCount(states.at(step))));
            }

            // A layout of the user's own: History open (closed on a first start).
            QCOMPARE(first.askOk("history"), QByteArray());
            left = first.report();
            QVERIFY(!left.isEmpty());
            QCOMPARE(left.value(QStringLiteral("docks")).toObject().value(QStringLiteral("History")).toBool(), true);
            // The status bar names the layer drawn into, not one of its features.
            QCOMPARE(left.value(QStringLiteral("currentLayerBar")).toString(), QStringLiteral("New MixedLayer"));
            QCOMPARE(first.askOk("exit"), QByteArray());
            const int code = first.finished(15000);
            QVERIFY2(code == 0, first.errors().constData());
        }
        QCOMPARE(layerState(file), states.last());
        QSettings saved(m_root + QStringLiteral("/program/config/config.ini"), QSettings::IniFormat);
        QVERIFY(!saved.value(QStringLiteral("mainWindow/State")).toByteArray().isEmpty());
        QVERIFY(saved.value(QStringLiteral("MapWidget/mapExtent")).toRectF().isValid());

        Start second(m_root, QStringLiteral("second"));
        QCOMPARE(second.next(), QByteArray("ready"));
        const QJsonObject shown = second.report();
        const QByteArray both = "left " + QJsonDocument(left).toJson(QJsonDocument::Compact) + "\nshown "
                                + QJsonDocument(shown).toJson(QJsonDocument::Compact);
        // The layer with its three features, label switch and field.
        QVERIFY2(shown.value(QStringLiteral("layers")) == left.value(QStringLiteral("layers")), both.constData());
        const QJsonObject layer = shown.value(QStringLiteral("layers")).toArray().at(0).toObject();
        QCOMPARE(layer.value(QStringLiteral("name")).toString(), QStringLiteral("New MixedLayer"));
        QCOMPARE(layer.value(QStringLiteral("file")).toString(), file);
        QCOMPARE(layer.value(QStringLiteral("features")).toInt(), 3);
        QCOMPARE(layer.value(QStringLiteral("labelField")).toString(), QStringLiteral("ka_name"));
        QVERIFY2(layer.value(QStringLiteral("featureNames")).toArray().contains(kName), both.constData());
        QVERIFY2(shown.value(QStringLiteral("mapLayers")) == left.value(QStringLiteral("mapLayers")), both.constData());
        // The layer drawn into is current again, and the status bar says so.
        QCOMPARE(shown.value(QStringLiteral("current")).toString(), QStringLiteral("layer"));
        QCOMPARE(shown.value(QStringLiteral("currentLayerBar")).toString(), QStringLiteral("New MixedLayer"));
        // The docks as left, and with them the map's size.
        QVERIFY2(shown.value(QStringLiteral("docks")) == left.value(QStringLiteral("docks")), both.constData());
        QVERIFY2(shown.value(QStringLiteral("viewport")) == left.value(QStringLiteral("viewport")), both.constData());
        // The same extent, within a pixel's worth.
        const double pixel = left.value(QStringLiteral("pixel")).toDouble();
        const QJsonArray before = left.value(QStringLiteral("extent")).toArray();
        const QJsonArray after = shown.value(QStringLiteral("extent")).toArray();
        QCOMPARE(after.size(), 4);
        for (int i = 0; i < 4; ++i)
            QVERIFY2(qAbs(after.at(i).toDouble() - before.at(i).toDouble()) <= pixel, both.constData());
        // The recoloured point is drawn red, and the labels as before.
        QVERIFY2(left.value(QStringLiteral("redAtPoint")).toInt() > 0, both.constData());
        QVERIFY2(shown.value(QStringLiteral("redAtPoint")).toInt() > 0, both.constData());
        QVERIFY2(left.value(QStringLiteral("labels")).toInt() == 3, both.constData());
        QVERIFY2(shown.value(QStringLiteral("labels")) == left.value(QStringLiteral("labels")), both.constData());
        QCOMPARE(second.askOk("exit"), QByteArray());
        QCOMPARE(second.finished(15000), 0);
        QCOMPARE(layerState(file), states.last());
    }
};

QTEST_MAIN(tst_app_scenario)
#include "tst_app_scenario.moc"
