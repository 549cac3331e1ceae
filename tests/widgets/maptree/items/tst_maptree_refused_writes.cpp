#include "KaTestSupport.h"
#include "KaAttributeTableModel.h"
#include "KaConfigIni.h"
#include "KaFeatureActionController.h"
#include "KaGeometry.h"
#include "KaGeometryFactory.h"
#include "KaItemDelCommand.h"
#include "KaMapGraphicsView.h"
#include "KaMapKaLayersProvider.h"
#include "KaMapTreeView.h"
#include "KaMessageBoxWatcher.h"
#include "KaOrdinaryUserChild.h"
#include "KaSingleSymbolContent.h"
#include "KaStyleConfig.h"
#include "KaUndoModel.h"
#include "KaWriteLockAfter.h"
#include "MapTreeTestUtil.h"

#include <QAbstractItemModelTester>
#include <QDeadlineTimer>
#include <QFile>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTranslator>
#include <QUndoStack>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <limits>

#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace MapTreeTest;
using KaTest::childLine;

namespace
{
// The time a layer store's reads leave between their looks at its file.
constexpr qint64 kReadLookMs = 100;

// A disk of 64 MiB that the tests fill up, mounted in a mount namespace of
// this process alone; empty when the process may not make one.
QString& smallDisk()
{
    static QString path;
    return path;
}

void mountSmallDisk()
{
    if (geteuid() != 0 || unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return;
    QByteArray dir = QDir::tempPath().toLocal8Bit() + "/ka_small_disk_XXXXXX";
    if (!mkdtemp(dir.data()))
        return;
    if (mount("tmpfs", dir.constData(), "tmpfs", 0, "size=64m") == 0)
        smallDisk() = QString::fromLocal8Bit(dir);
    else
        rmdir(dir.constData());
}

// The names of the rows of folder, joined by commas.
QString rowNames(KaMapTreeDataItem* folder)
{
    QStringList names;
    for (int r = 0; r < folder->childCount(); ++r)
        names << (folder->child(r) ? folder->child(r)->name() : QStringLiteral("?"));
    return names.join(QLatin1Char(','));
}

// The child of aFileWritableAgainTakesTheNextDelete, run as an ordinary
// user: the tree over the layer file KA_READ_ONLY_TREE_CHILD deletes its
// second row at each line its parent writes, and prints the rows and the
// boxes shown for it.
int readOnlyTreeChild(int argc, char** argv)
{
    QApplication app(argc, argv);
    initializeOnce();
    registerRoots(1);
    KaLayerVectorLayer a(qEnvironmentVariable("KA_READ_ONLY_TREE_CHILD"), QStringLiteral("a"));
    shownLayers() = {&a};
    KaMapTreeModel model;
    model.initialize();
    auto* top = dynamic_cast<KaMapFeatureFolderItem*>(model.rootItems().value(0));
    if (!top)
        return 2;
    std::printf("rows %s\n", qPrintable(rowNames(top)));
    std::fflush(stdout);
    QUndoStack* stack = KaCoreModule::undoStackInstance();
    char line[64];
    while (std::fgets(line, sizeof line, stdin)) {
        KaTest::MessageBoxWatcher boxes;
        const int steps = stack->count();
        stack->push(new KaItemDelCommand(top, 1, 1, nullptr));
        // A refused delete makes no step and is told in a box; one that
        // went through has nothing left to show once the events are done.
        QDeadlineTimer deadline(60000);
        while (stack->count() == steps && boxes.texts.isEmpty() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        QCoreApplication::processEvents();
        std::printf("rows %s boxes %s\n", qPrintable(rowNames(top)), qPrintable(boxes.texts.join(QLatin1Char('|'))));
        std::fflush(stdout);
    }
    return 0;
}

void unmountSmallDisk()
{
    if (smallDisk().isEmpty())
        return;
    const QByteArray dir = smallDisk().toLocal8Bit();
    umount2(dir.constData(), MNT_DETACH);
    rmdir(dir.constData());
}
}

// Writes the layer file refuses (moved away while open, its disk full, the
// file read-only): a delete leaves the rows in the tree and makes no step; an
// undo or redo changes nothing and leaves the step where it stood, to be
// tried again once the file takes writes; each time one box names the layer
// and the reason. sqlite3 reads the files back.
class TestMapTreeRefusedWrites : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir* m_dir = nullptr;
    std::unique_ptr<KaLayerVectorLayer> m_a;
    std::unique_ptr<KaLayerVectorLayer> m_b;
    std::unique_ptr<KaMapTreeModel> m_model;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
    QString m_filler;
    QString m_readOnly;
    std::vector<std::unique_ptr<KaLayerSpatialiteDB>> m_others;
    std::unique_ptr<QTemporaryDir> m_othersDir;

    QUndoStack* stack() const { return KaCoreModule::undoStackInstance(); }
    KaMapFeatureFolderItem* root(int i) const
    {
        return dynamic_cast<KaMapFeatureFolderItem*>(m_model->rootItems().value(i));
    }
    QString file(KaVectorLayer* layer) const { return layer->dataProvider()->dataSourceUri(); }
    void fetchRoots()
    {
        for (int i : {0, 1})
            m_model->fetchMore(m_model->indexFromItem(root(i)));
    }

    void makeModel()
    {
        shownLayers() = {m_a.get(), m_b.get()};
        m_model.reset(new KaMapTreeModel);
        m_model->initialize();
        m_tester.reset(
            new QAbstractItemModelTester(m_model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest));
    }
    static QString rows(KaMapTreeDataItem* folder)
    {
        QStringList names;
        for (int r = 0; r < folder->childCount(); ++r)
            names << (folder->child(r) ? folder->child(r)->name() : QStringLiteral("?"));
        return names.join(QLatin1Char(','));
    }
    static QString deleted(KaVectorLayer* layer)
    {
        return sql(layer, QStringLiteral("SELECT count(*) FROM feature WHERE deleted = 1"));
    }

    static QStringList openFiles()
    {
        QStringList files;
        for (const QFileInfo& fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files))
            files << fd.symLinkTarget();
        return files;
    }

    // The connection of "a" closed as an idle one, as when more layers are
    // open than connections are kept: the limit of open files lowered for a
    // moment while other layers open, which leaves room for fewer. The other
    // layers (some 20 files of 7 MB) lie outside the small disk, which they
    // would fill.
    bool closeIdleConnection()
    {
        rlimit saved{};
        if (getrlimit(RLIMIT_NOFILE, &saved) != 0)
            return false;
        rlimit low = saved;
        low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, rlim_t(openFiles().size() + 200));
        m_others.clear();
        m_othersDir.reset(new QTemporaryDir);
        const QString model = layerPath(m_othersDir->path(), QStringLiteral("other"));
        if (!m_othersDir->isValid() || !createMixedLayer(m_othersDir->path(), QStringLiteral("other")))
            return false;
        bool copied = true;
        setrlimit(RLIMIT_NOFILE, &low);
        for (rlim_t i = 0; copied && i < low.rlim_cur / 12 + 2; ++i) {
            const QString copy = m_othersDir->filePath(QStringLiteral("other%1.db").arg(i));
            copied = QFile::copy(model, copy);
            if (copied)
                m_others.emplace_back(new KaLayerSpatialiteDB(copy));
        }
        setrlimit(RLIMIT_NOFILE, &saved);
        return copied && !openFiles().contains(QFileInfo(file(m_a.get())).canonicalFilePath());
    }

    // The file stops taking writes the named way; answers the reason a box
    // gives for it.
    QString refuse(const QString& how)
    {
        if (how == QLatin1String("moved")) {
            QFile::rename(file(m_a.get()), file(m_a.get()) + QStringLiteral(".away"));
            return QStringLiteral("the file is no longer on disk");
        }
        if (how == QLatin1String("deleted")) {
            // Deleted while its connection is closed; kept aside to come back.
            if (!closeIdleConnection())
                return QStringLiteral("(the connection of \"a\" stayed open)");
            for (const QString& suffix : {QString(), QStringLiteral("-wal")}) {
                QFile::remove(file(m_a.get()) + suffix + QStringLiteral(".kept"));
                QFile::copy(file(m_a.get()) + suffix, file(m_a.get()) + suffix + QStringLiteral(".kept"));
            }
            for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
                QFile::remove(file(m_a.get()) + suffix);
            return QStringLiteral("the file is no longer on disk");
        }
        if (how == QLatin1String("read-only")) {
            // Opened again read-only: the file lies under a read-only mount
            // when its idle connection is opened anew (permissions alone do
            // not stop this process, which runs as root).
            if (!closeIdleConnection())
                return QStringLiteral("(the connection of \"a\" stayed open)");
            m_readOnly = file(m_a.get());
            const QByteArray path = m_readOnly.toLocal8Bit();
            if (mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr) != 0
                || mount(nullptr, path.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
                return QStringLiteral("(no read-only mount)");
            return QStringLiteral("the file is read-only");
        }
        // Full: what the log of the file holds is written back to the file and
        // the log emptied, as any other program may do; then the disk fills.
        const QFileInfo log(file(m_a.get()) + QStringLiteral("-wal"));
        for (int tries = 0; tries < 100 && QFileInfo(log.filePath()).size() > 0; ++tries)
            sql(m_a.get(), QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        m_filler = smallDisk() + QStringLiteral("/filler");
        QFile filler(m_filler);
        if (filler.open(QIODevice::WriteOnly)) {
            const QByteArray block(64 * 1024, 'x');
            while (filler.write(block) == block.size() && filler.flush()) {
            }
        }
        return QStringLiteral("the disk is full");
    }
    void allow(const QString& how)
    {
        if (how == QLatin1String("moved")) {
            QFile::rename(file(m_a.get()) + QStringLiteral(".away"), file(m_a.get()));
        } else if (how == QLatin1String("deleted")) {
            for (const QString& suffix : {QString(), QStringLiteral("-wal")})
                QFile::rename(file(m_a.get()) + suffix + QStringLiteral(".kept"), file(m_a.get()) + suffix);
        } else if (how == QLatin1String("read-only")) {
            // Writable again under the connection opened read-only: the
            // next write finds it so.
            umount2(m_readOnly.toLocal8Bit().constData(), MNT_DETACH);
            m_readOnly.clear();
        } else {
            QFile::remove(m_filler);
        }
    }
    // What the layer answers of its file: the count, the extent and every
    // feature as its iterator reads it.
    static QString layerAnswers(KaVectorLayer* layer)
    {
        QStringList parts{QString::number(layer->featureCount()), layer->extent().toString(9)};
        KaFeatureIterator features = layer->features();
        KaFeature feature;
        while (features.next(feature))
            parts << QStringLiteral("%1:%2")
                         .arg(feature.id())
                         .arg(feature.geometry() ? feature.geometry()->asWkt(9) : QStringLiteral("-"));
        return parts.join(QLatin1Char(' '));
    }
    static QString boxText(const QString& action, const QString& reason)
    {
        return QStringLiteral("%1 could not be written to \"a\": %2.").arg(action, reason);
    }

    // The shipped Chinese translations of the core and the widgets, made
    // from their sources with lrelease; false when they cannot be made.
    bool installChinese()
    {
        if (m_chinese.empty()) {
            const QString sources =
                QString::fromLocal8Bit(qgetenv("KA_TEST_SOURCE_DIR")) + QStringLiteral("/../../../../translations/");
            for (const char* module : {"core", "widgets"}) {
                const QString qm = m_qmDir.filePath(QLatin1String(module) + QStringLiteral("_zh_CN.qm"));
                KaTest::runTool(
                    QStringLiteral("lrelease"),
                    {sources + QLatin1String(module) + QStringLiteral("_zh_CN.ts"), QStringLiteral("-qm"), qm});
                m_chinese.emplace_back(new QTranslator);
                if (!m_chinese.back()->load(qm))
                    return false;
            }
        }
        for (const auto& translator : m_chinese)
            QCoreApplication::installTranslator(translator.get());
        return true;
    }
    void removeChinese()
    {
        for (const auto& translator : m_chinese)
            QCoreApplication::removeTranslator(translator.get());
    }
    QTemporaryDir m_qmDir;
    std::vector<std::unique_ptr<QTranslator>> m_chinese;

    // A copy of layer name's file beside path, to be put over it; empty when
    // it could not be made.
    QString copyBeside(const QString& name, const QString& path) const
    {
        const QString aside = path + QStringLiteral(".other");
        return QProcess::execute(QStringLiteral("cp"), {layerPath(m_dir->path(), name), aside}) == 0 ? aside
                                                                                                     : QString();
    }
    // The file of another layer, "n", holding d at (5 5) in the row given
    // first and e at (6 6) in the second, copied beside path to be put over
    // it; empty when it could not be made so.
    QString otherLayerBeside(const QString& path, const QList<qint64>& rows) const
    {
        {
            std::unique_ptr<KaLayerVectorLayer> n = createMixedLayer(m_dir->path(), QStringLiteral("n"));
            const QStringList names{QStringLiteral("d"), QStringLiteral("e")};
            for (int i = 0; i < rows.size(); ++i) {
                if (!n || i >= names.size()
                    || addPoint(n.get(), names.at(i), -1, -1, QStringLiteral("POINT (%1 %1)").arg(5 + i)) != rows.at(i))
                    return QString();
            }
        }
        return copyBeside(QStringLiteral("n"), path);
    }
    // Renames aside over path as another program would, past the clock tick
    // of the last write; found by the next read once the tenth of a second
    // between looks at the file has passed.
    static bool renameOver(const QString& aside, const QString& path)
    {
        QThread::msleep(20);
        const bool renamed = QProcess::execute(QStringLiteral("mv"), {aside, path}) == 0;
        QThread::msleep(150);
        return renamed;
    }

private slots:
    void initTestCase()
    {
        initializeOnce();
        registerRoots(2);
    }

    void init()
    {
        m_dir = smallDisk().isEmpty() ? new QTemporaryDir
                                      : new QTemporaryDir(smallDisk() + QStringLiteral("/layersXXXXXX"));
        QVERIFY(m_dir->isValid());
        m_a = createMixedLayer(m_dir->path(), QStringLiteral("a"));
        m_b = createMixedLayer(m_dir->path(), QStringLiteral("b"));
        QVERIFY(m_a && m_b);
        stack()->clear();
    }

    void cleanup()
    {
        stack()->clear();
        m_tester.reset();
        m_model.reset();
        m_others.clear();
        m_othersDir.reset();
        m_a.reset();
        m_b.reset();
        if (!m_readOnly.isEmpty())
            umount2(m_readOnly.toLocal8Bit().constData(), MNT_DETACH);
        m_readOnly.clear();
        if (!m_filler.isEmpty())
            QFile::remove(m_filler);
        m_filler.clear();
        delete m_dir;
        m_dir = nullptr;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void refusedDeleteLeavesTheRows_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("file moved away") << QStringLiteral("moved");
        QTest::newRow("file deleted while its connection is closed") << QStringLiteral("deleted");
        QTest::newRow("disk full") << QStringLiteral("full");
        QTest::newRow("file read-only") << QStringLiteral("read-only");
    }

    void refusedDeleteLeavesTheRows()
    {
        QFETCH(QString, how);
        if ((how == QLatin1String("full") || how == QLatin1String("read-only")) && smallDisk().isEmpty())
            QSKIP("a full disk or read-only file needs a mount namespace of its own (root)");
        QVERIFY(addPoints(m_a.get(), QStringLiteral("p"), 5));
        makeModel();
        KaMapFeatureFolderItem* top = root(0);
        QCOMPARE(rows(top), QStringLiteral("p0,p1,p2,p3,p4"));
        const QString reason = refuse(how);
        KaTest::MessageBoxWatcher boxes;
        stack()->push(new KaItemDelCommand(top, 1, 2, nullptr));
        QCOMPARE(rows(top), QStringLiteral("p0,p1,p2,p3,p4"));
        QCOMPARE(stack()->count(), 0);
        QTRY_COMPARE(boxes.texts, QStringList{boxText(QStringLiteral("The deletion"), reason)});
        allow(how);
        QCOMPARE(deleted(m_a.get()), QStringLiteral("0"));

        // Once the file takes writes again the same delete goes through.
        stack()->push(new KaItemDelCommand(top, 1, 2, nullptr));
        QCOMPARE(rows(top), QStringLiteral("p0,p3,p4"));
        QCOMPARE(deleted(m_a.get()), QStringLiteral("2"));
        QCOMPARE(stack()->count(), 1);
    }

    // Each reason the file gives for a refused deletion reads in the user's
    // language: English, and Chinese under the shipped translation. One box;
    // the file holds no part of the deletion, also when opened again.
    void refusalReadsInTheUserLanguage_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<QString>("expected");
        const struct
        {
            const char* how;
            const char* english;
            const char* chinese;
        } reasons[] = {
            {"locked", "another program holds the file locked", "另一程序锁定了该文件"},
            {"full", "the disk is full", "磁盘已满"},
            {"moved", "the file is no longer on disk", "文件已不在磁盘上"},
            {"read-only", "the file is read-only", "文件为只读"},
            {"replaced", "another program replaced the file, which lacks 5 of the features shown",
             "另一程序替换了该文件，新文件缺少所显示要素中的 5 个"},
        };
        for (const auto& reason : reasons) {
            QTest::addRow("%s, English", reason.how)
                << reason.how << false << boxText(QStringLiteral("The deletion"), QLatin1String(reason.english));
            QTest::addRow("%s, Chinese", reason.how)
                << reason.how << true
                << QStringLiteral("删除操作未能写入“a”：%1。").arg(QString::fromUtf8(reason.chinese));
        }
    }

    void refusalReadsInTheUserLanguage()
    {
        QFETCH(QString, how);
        QFETCH(bool, chinese);
        QFETCH(QString, expected);
        if ((how == QLatin1String("full") || how == QLatin1String("read-only")) && smallDisk().isEmpty())
            QSKIP("a full disk or read-only file needs a mount namespace of its own (root)");
        QVERIFY(addPoints(m_a.get(), QStringLiteral("p"), 5));
        QVERIFY(addPoints(m_b.get(), QStringLiteral("q"), 3));
        makeModel();
        KaMapFeatureFolderItem* top = root(0);
        const QString counts = QStringLiteral("SELECT count(*) || '/' || total(deleted) FROM feature");
        QString kept = sql(m_a.get(), counts);
        std::unique_ptr<KaTest::WriteLockAfter> lock;
        if (how == QLatin1String("locked")) {
            lock.reset(new KaTest::WriteLockAfter(file(m_a.get()), 0));
        } else if (how == QLatin1String("replaced")) {
            // Both logs copied into their files, "a" read after it, then "b" copied over "a".
            sql(m_a.get(), QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
            sql(m_b.get(), QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
            QVERIFY(storeOf(m_a.get())->GetSpatialiteDb()->featureCount() > 0);
            QThread::msleep(20);
            QCOMPARE(QProcess::execute(QStringLiteral("cp"), {file(m_b.get()), file(m_a.get())}), 0);
            kept = sql(m_b.get(), counts);
        } else {
            refuse(how);
        }
        // The box is worded as it is shown: the translations stay until then.
        const auto english = qScopeGuard([this] { removeChinese(); });
        if (chinese)
            QVERIFY(installChinese());
        KaTest::MessageBoxWatcher boxes;
        stack()->push(new KaItemDelCommand(top, 1, 2, nullptr));
        QCOMPARE(rows(top), QStringLiteral("p0,p1,p2,p3,p4"));
        QCOMPARE(stack()->count(), 0);
        QTRY_COMPARE(boxes.texts, QStringList{expected});
        QCoreApplication::processEvents();
        QCOMPARE(boxes.texts.size(), 1);
        if (lock) {
            QVERIFY(lock->taken() && lock->met() > 0);
            lock->release();
        } else if (how != QLatin1String("replaced")) {
            allow(how);
        }
        QCOMPARE(sql(m_a.get(), counts), kept);
        QCOMPARE(sql(m_a.get(), QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
        if (how == QLatin1String("replaced"))
            return;
        // Opened again, as after a restart: every row is there.
        const QString path = file(m_a.get());
        m_tester.reset();
        m_model.reset();
        m_a.reset(new KaLayerVectorLayer(path, QStringLiteral("a")));
        makeModel();
        QCOMPARE(rows(root(0)), QStringLiteral("p0,p1,p2,p3,p4"));
    }

    void refusedUndoAndRedoKeepTheStep_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("file moved away") << QStringLiteral("moved");
        QTest::newRow("disk full") << QStringLiteral("full");
    }

    void refusedUndoAndRedoKeepTheStep()
    {
        QFETCH(QString, how);
        if (how == QLatin1String("full") && smallDisk().isEmpty())
            QSKIP("a full disk needs a mount namespace of its own (root)");
        QVERIFY(addPoints(m_a.get(), QStringLiteral("p"), 10000));
        makeModel();
        KaMapFeatureFolderItem* top = root(0);
        stack()->push(new KaItemDelCommand(top, 0, 10000, nullptr));
        QCOMPARE(top->childCount(), 0);
        QCOMPARE(deleted(m_a.get()), QStringLiteral("10000"));

        QString reason = refuse(how);
        {
            KaTest::MessageBoxWatcher boxes;
            stack()->undo();
            QCOMPARE(stack()->index(), 1);
            QVERIFY(stack()->canUndo());
            QCOMPARE(top->childCount(), 0);
            QTRY_COMPARE(boxes.texts, QStringList{boxText(QStringLiteral("Undoing \"removed Items\""), reason)});
        }
        allow(how);
        QCOMPARE(deleted(m_a.get()), QStringLiteral("10000"));
        // Tried again once the file takes writes: every feature is back.
        stack()->undo();
        QCOMPARE(stack()->index(), 0);
        QCOMPARE(top->childCount(), 10000);
        QCOMPARE(top->child(9999)->name(), QStringLiteral("p9999"));
        QCOMPARE(deleted(m_a.get()), QStringLiteral("0"));

        reason = refuse(how);
        {
            KaTest::MessageBoxWatcher boxes;
            stack()->redo();
            QCOMPARE(stack()->index(), 0);
            QCOMPARE(top->childCount(), 10000);
            QTRY_COMPARE(boxes.texts, QStringList{boxText(QStringLiteral("Redoing \"removed Items\""), reason)});
        }
        allow(how);
        QCOMPARE(deleted(m_a.get()), QStringLiteral("0"));
        stack()->redo();
        QCOMPARE(stack()->index(), 1);
        QCOMPARE(top->childCount(), 0);
        QCOMPARE(deleted(m_a.get()), QStringLiteral("10000"));
    }

    // Each kind of write the file refuses is shown once, naming the layer
    // (or file) and the reason; nothing of it is in the file.
    void eachRefusedWriteIsShown_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("expected");
        const QString gone = QStringLiteral("the file is no longer on disk");
        for (const char* how : {"moved", "deleted"}) {
            const char* row = qstrcmp(how, "moved") == 0 ? "moved away" : "deleted while its connection is closed";
            QTest::addRow("drawn feature, %s", row)
                << QStringLiteral("feature") << how << boxText(QStringLiteral("The new feature"), gone);
            QTest::addRow("style change, %s", row)
                << QStringLiteral("style") << how << boxText(QStringLiteral("The style change"), gone);
            QTest::addRow("label change, %s", row)
                << QStringLiteral("label") << how << boxText(QStringLiteral("The label change"), gone);
        }
        QTest::newRow("layer list") << QStringLiteral("catalogue") << QStringLiteral("full")
                                    << QStringLiteral(
                                           "The change to the layer list could not be written to \"ka_layers.db\": "
                                           "the disk is full.");
        QTest::newRow("settings file") << QStringLiteral("settings") << QString()
                                       << QStringLiteral("The setting could not be written to \"config.ini\": "
                                                         "the file cannot be written.");
    }

    void eachRefusedWriteIsShown()
    {
        QFETCH(QString, kind);
        QFETCH(QString, how);
        QFETCH(QString, expected);
        const qint64 point = addPoint(m_a.get(), QStringLiteral("p"));
        QVERIFY(point > 0);
        const QString before =
            sql(m_a.get(), QStringLiteral("SELECT count(*) || '/' || (SELECT count(*) FROM style) FROM feature"));
        KaTest::MessageBoxWatcher boxes;
        if (kind == QLatin1String("feature")) {
            KaMapGraphicsView view;
            KaFeatureActionController* controller = KaFeatureActionController::instance(&view, nullptr);
            QVERIFY(controller);
            QVERIFY(m_a->startEditing());
            KaFeature f(m_a->featureDefn());
            KaGeometry* geometry = KaGeometryFactory::fromWKT(QStringLiteral("POINT (5 6)"));
            f.setGeometry(geometry);
            KaGeometryFactory::destroyGeometry(geometry);
            QVERIFY(m_a->addFeature(f));
            QCOMPARE(refuse(how), QStringLiteral("the file is no longer on disk"));
            // As the add tools' signal calls it.
            QVERIFY(QMetaObject::invokeMethod(controller, "slotAddFeature", Qt::DirectConnection,
                                              Q_ARG(KaLayer*, m_a.get()), Q_ARG(KaFeature, f)));
            QTRY_COMPARE(boxes.texts, QStringList{expected});
            allow(how);
            QVERIFY(!m_a->isModified());
        } else if (kind == QLatin1String("style") || kind == QLatin1String("label")) {
            QCOMPARE(refuse(how), QStringLiteral("the file is no longer on disk"));
            KaSingleSymbolContent symbol;
            if (kind == QLatin1String("style"))
                QCOMPARE(storeOf(m_a.get())->addSymbolStyle(&symbol, {point}), qint64(-1));
            else
                QVERIFY(!storeOf(m_a.get())->setLabelKey(QVariant(qint64(1)), {point}));
            QTRY_COMPARE(boxes.texts, QStringList{expected});
            allow(how);
        } else if (kind == QLatin1String("catalogue")) {
            if (smallDisk().isEmpty())
                QSKIP("a full disk needs a mount namespace of its own (root)");
            KaMapKaLayersProvider catalogue(m_dir->filePath(QStringLiteral("ka_layers.db")));
            QVERIFY(catalogue.isValid());
            refuse(QStringLiteral("full"));
            QCOMPARE(catalogue.addFolder(QStringLiteral("F"), -1), -1);
            QTRY_COMPARE(boxes.texts, QStringList{expected});
            allow(QStringLiteral("full"));
            QVERIFY(catalogue.layers(-1).isEmpty());
        } else {
            // A folder stands where the settings file would be written.
            const QString saved = KaConfigIni::configPath();
            QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("settings/config.ini")));
            KaConfigIni::setConfigPath(m_dir->filePath(QStringLiteral("settings/config.ini")));
            KaConfigIni::setConfig(QStringLiteral("Test"), QStringLiteral("a"), 1);
            KaConfigIni::setConfig(QStringLiteral("Test"), QStringLiteral("b"), 2);
            KaConfigIni::setConfigPath(saved);
            QTRY_COMPARE(boxes.texts, QStringList{expected});
        }
        QCOMPARE(sql(m_a.get(), QStringLiteral("SELECT count(*) || '/' || (SELECT count(*) FROM style) FROM feature")),
                 before);
        // One box for the action: nothing more follows.
        QCoreApplication::processEvents();
        QCOMPARE(boxes.texts.size(), 1);
    }

    // Another layer file copied onto "a" while it is open keeps the inode,
    // and the connection would write pages of the old file into it: the
    // delete is refused with that reason, the rows stay, and the copied
    // file is left whole, as it came.
    void deleteAfterACopyOverIsRefused()
    {
        QVERIFY(addPoints(m_a.get(), QStringLiteral("p"), 5));
        QVERIFY(addPoints(m_b.get(), QStringLiteral("q"), 3));
        makeModel();
        KaMapFeatureFolderItem* top = root(0);
        QCOMPARE(rows(top), QStringLiteral("p0,p1,p2,p3,p4"));
        // Both logs copied into their files, as any program may, and "a"
        // read again after it.
        sql(m_a.get(), QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        sql(m_b.get(), QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        QVERIFY(storeOf(m_a.get())->GetSpatialiteDb()->featureCount() > 0);
        QThread::msleep(20);
        QCOMPARE(QProcess::execute(QStringLiteral("cp"), {file(m_b.get()), file(m_a.get())}), 0);
        const QString counts = QStringLiteral("SELECT count(*) || '/' || total(deleted) FROM feature");
        const QString copied = sql(m_b.get(), counts);

        KaTest::MessageBoxWatcher boxes;
        stack()->push(new KaItemDelCommand(top, 1, 2, nullptr));
        QCOMPARE(rows(top), QStringLiteral("p0,p1,p2,p3,p4"));
        QCOMPARE(stack()->count(), 0);
        QTRY_COMPARE(boxes.texts, QStringList{boxText(QStringLiteral("The deletion"),
                                                      QStringLiteral("another program replaced the file, which lacks "
                                                                     "5 of the features shown"))});
        QCOMPARE(sql(m_a.get(), QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
        QCOMPARE(sql(m_a.get(), counts), copied);
    }

    // A layer file read-only when the tree opened it, made writable while
    // the tree shows it: the delete refused while it was read-only goes
    // through once it is writable, with no box. The child runs as an
    // ordinary user, for whom the file's mode counts.
    void aFileWritableAgainTakesTheNextDelete()
    {
        KaTest::OrdinaryUserChild runner;
        if (runner.skipReason())
            QSKIP(runner.skipReason());
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = layerPath(dir.path(), QStringLiteral("a"));
        {
            std::unique_ptr<KaLayerVectorLayer> a = createMixedLayer(dir.path(), QStringLiteral("a"));
            QVERIFY(a && addPoints(a.get(), QStringLiteral("p"), 3));
        }
        QVERIFY(runner.hand({dir.path(), QFileInfo(path).path(), path}));
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0444) == 0);

        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("KA_READ_ONLY_TREE_CHILD"), path);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        runner.start(child, environment);
        QVERIFY(child.waitForStarted());
        QCOMPARE(childLine(child, "rows"), QByteArray("rows p0,p1,p2"));
        child.write("delete\n");
        QCOMPARE(childLine(child, "rows"),
                 QByteArray("rows p0,p1,p2 boxes ")
                     + boxText(QStringLiteral("The deletion"), QStringLiteral("the file is read-only")).toUtf8());
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0644) == 0);
        child.write("delete\n");
        QCOMPARE(childLine(child, "rows"), QByteArray("rows p0,p2 boxes"));
        child.closeWriteChannel();
        QVERIFY(child.waitForFinished(KaTest::patienceMs()));
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(LayerstoreTest::sqlite(path, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
        QCOMPARE(LayerstoreTest::sqlite(path, QStringLiteral("SELECT count(*) FROM feature WHERE deleted = 1")),
                 QStringLiteral("1"));
    }

    // A sync tool or a restore from a backup puts a copy of "a" over it
    // while it is open: the first read finds it, the layer reads the file as
    // it now stands (as a layer opened afresh reads it) and one box names
    // the layer and what happened; a move out of it then goes through, and
    // a new start shows what the files hold.
    void aReplacedFileIsReadAndToldOnce_data()
    {
        QTest::addColumn<QString>("move");
        QTest::newRow("delete") << QStringLiteral("delete");
        QTest::newRow("cut and paste into another layer") << QStringLiteral("cut and paste");
        QTest::newRow("drag into another layer") << QStringLiteral("drag");
    }

    void aReplacedFileIsReadAndToldOnce()
    {
        QFETCH(QString, move);
        const bool between = move != QLatin1String("delete");
        QVERIFY(addPoints(m_a.get(), QStringLiteral("p"), 5));
        QVERIFY(addPoints(m_b.get(), QStringLiteral("q"), 2));
        makeModel();
        KaMapTreeView view;
        view.setMapTreeModel(m_model.get());
        KaMapFeatureFolderItem* top = root(0);
        KaMapFeatureFolderItem* other = root(1);
        fetchRoots();
        QCOMPARE(rows(top), QStringLiteral("p0,p1,p2,p3,p4"));
        const QString before = layerAnswers(m_a.get());
        QVERIFY(before.startsWith(QStringLiteral("5 ")));

        const QString path = file(m_a.get());
        // The log copied into the file, as any program may: a look at the
        // file now takes it in, no replacement.
        sql(m_a.get(), QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        QCOMPARE(storeOf(m_a.get())->GetSpatialiteDb()->replacements(), quint64(0));
        QCOMPARE(layerAnswers(m_a.get()), before);
        // By another process: closing a file of its own on the layer file
        // would drop this process's locks on it.
        QCOMPARE(QProcess::execute(QStringLiteral("cp"), {path, path + QStringLiteral(".copy")}), 0);
        QThread::msleep(20);
        KaTest::MessageBoxWatcher told;
        QCOMPARE(QProcess::execute(QStringLiteral("cp"), {path + QStringLiteral(".copy"), path}), 0);
        {
            KaLayerVectorLayer fresh(path, QStringLiteral("a"));
            QCOMPARE(layerAnswers(&fresh), before);
        }
        // Reads look at the file once a tenth of a second has passed since
        // the last look: read until one has found the copy.
        const auto readUntilTold = [&]() {
            layerAnswers(m_a.get());
            return !told.texts.isEmpty();
        };
        QTRY_VERIFY(readUntilTold());
        QCOMPARE(told.texts, QStringList{QStringLiteral("Another program replaced the file of \"a\", which is "
                                                        "shown as it now stands.")});
        QCOMPARE(layerAnswers(m_a.get()), before);
        QCOMPARE(rows(top), QStringLiteral("p0,p1,p2,p3,p4"));

        auto moveP1 = [&]() {
            const QModelIndex p1 = m_model->indexFromItem(top->child(1));
            if (move == QLatin1String("delete")) {
                stack()->push(new KaItemDelCommand(top, 1, 1, nullptr));
            } else if (move == QLatin1String("cut and paste")) {
                QVERIFY(view.cut({p1}));
                view.paste({m_model->indexFromItem(other->child(0))});
            } else {
                std::unique_ptr<QMimeData> data(m_model->mimeData({p1}));
                m_model->dropMimeData(data.get(), Qt::MoveAction, 1, 0, m_model->indexFromItem(other));
            }
            QCoreApplication::processEvents();
        };
        const int steps = stack()->count();

        // Told once: the move goes through.
        KaTest::MessageBoxWatcher boxes;
        moveP1();
        QCOMPARE(stack()->count(), steps + 1);
        QCOMPARE(rows(top), QStringLiteral("p0,p2,p3,p4"));
        QCOMPARE(deleted(m_a.get()), QStringLiteral("1"));
        QCOMPARE(sql(m_a.get(), QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
        const QString moved = between ? QStringLiteral("q0,p1,q1") : QStringLiteral("q0,q1");
        QCOMPARE(rows(other), moved);
        QCOMPARE(boxes.texts, QStringList());

        // Started again: what the files hold.
        m_tester.reset();
        m_model.reset();
        m_a.reset(new KaLayerVectorLayer(path, QStringLiteral("a")));
        makeModel();
        m_model->fetchMore(m_model->indexFromItem(root(0)));
        m_model->fetchMore(m_model->indexFromItem(root(1)));
        QCOMPARE(rows(root(0)), QStringLiteral("p0,p2,p3,p4"));
        QCOMPARE(rows(root(1)), moved);
    }

    // Another program puts a file over "a" (holding a, b and c) while the
    // tree shows it: an identical copy, an older copy (before c), the file
    // of another layer (holding only d, in a's row), or a copy of the file
    // alone taken while c sat in its log. The first operation after it reads
    // the layer anew: the tree, the layer's count and features are those of
    // the file, and one box tells it with how many of the features shown the
    // file lacks. Nothing is written into the new file by a row of the old
    // one (no row changes, no folder is made of a point) nor copied from it
    // into "b"; a step made before stays refused, and a rename of the first
    // row shown afterwards lands on the feature shown there.
    void aReplacedFileIsShownAsItStands_data()
    {
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<QString>("operation");
        for (const char* replacement : {"identical copy", "older copy", "another layer's file", "copy without its log"})
            for (const char* operation : {"read", "edit", "rename", "delete", "drag", "cut and paste", "undo", "redo"})
                QTest::addRow("%s, %s", replacement, operation)
                    << QString::fromLatin1(replacement) << QString::fromLatin1(operation);
    }

    void aReplacedFileIsShownAsItStands()
    {
        QFETCH(QString, replacement);
        QFETCH(QString, operation);
        const QString path = file(m_a.get());
        const QString aside = path + QStringLiteral(".other");
        auto copyAside = [&]() { QCOMPARE(QProcess::execute(QStringLiteral("cp"), {path, aside}), 0); };
        QVERIFY(addPoint(m_a.get(), QStringLiteral("a"), -1, -1, QStringLiteral("POINT (1 1)")) > 0);
        QVERIFY(addPoint(m_a.get(), QStringLiteral("b"), -1, -1, QStringLiteral("POINT (2 2)")) > 0);
        QVERIFY(addPoint(m_b.get(), QStringLiteral("q"), -1, -1, QStringLiteral("POINT (4 4)")) > 0);
        sql(m_a.get(), QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        if (replacement == QLatin1String("older copy"))
            copyAside();
        if (replacement == QLatin1String("another layer's file"))
            QCOMPARE(otherLayerBeside(path, {1}), aside);
        QVERIFY(addPoint(m_a.get(), QStringLiteral("c"), -1, -1, QStringLiteral("POINT (3 3)")) > 0);
        makeModel();
        KaMapTreeView view;
        view.setMapTreeModel(m_model.get());
        KaMapFeatureFolderItem* top = root(0);
        KaMapFeatureFolderItem* other = root(1);
        m_model->fetchMore(m_model->indexFromItem(top));
        m_model->fetchMore(m_model->indexFromItem(other));
        QCOMPARE(rows(top), QStringLiteral("a,b,c"));
        // A step made before the replacement: b deleted (undone again for a redo).
        if (operation == QLatin1String("undo") || operation == QLatin1String("redo")) {
            stack()->push(new KaItemDelCommand(top, 1, 1, nullptr));
            if (operation == QLatin1String("redo"))
                stack()->undo();
        }
        const int shown = top->childCount();
        if (replacement == QLatin1String("identical copy"))
            sql(m_a.get(), QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        // The log copied into the file, as any program may: a look at the
        // file now takes it in, no replacement.
        QCOMPARE(storeOf(m_a.get())->GetSpatialiteDb()->replacements(), quint64(0));
        layerAnswers(m_a.get());
        // The layer's last read: its reads look at the file again once a
        // tenth of a second has passed since, and the first operation after
        // the replacement is to find it.
        const QDeadlineTimer readsLookAgain(kReadLookMs + 1);
        if (replacement == QLatin1String("identical copy") || replacement == QLatin1String("copy without its log"))
            copyAside();
        // Read before it goes over "a": beside it, the log of "a" would be
        // read with it until the layer follows the replacement.
        const QString rowsOfFiles = QStringLiteral("SELECT * FROM feature; SELECT * FROM attribute; SELECT * FROM "
                                                   "index_data");
        const QString replaced = LayerstoreTest::sqlite(aside, rowsOfFiles);
        const QString otherFile = sql(m_b.get(), rowsOfFiles);
        QThread::msleep(20);
        const bool renamed = replacement != QLatin1String("identical copy");
        QCOMPARE(QProcess::execute(renamed ? QStringLiteral("mv") : QStringLiteral("cp"), {aside, path}), 0);
        // Waited out without handling events, which might read the layer
        // before the operation does.
        if (!readsLookAgain.hasExpired())
            QThread::msleep(static_cast<unsigned long>(readsLookAgain.remainingTime()));

        KaTest::MessageBoxWatcher boxes;
        const QModelIndex first = m_model->index(0, 0, m_model->indexFromItem(top));
        if (operation == QLatin1String("read")) {
            layerAnswers(m_a.get());
        } else if (operation == QLatin1String("edit")) {
            const int memo = m_a->fieldIndex(QStringLiteral("ka_memo"));
            QVERIFY(memo >= 0);
            m_a->startEditing();
            const bool changed = m_a->changeFieldValue(top->child(0)->id(), memo, QStringLiteral("memo"));
            QVERIFY(!changed || !m_a->commitChanges(false));
            QCOMPARE(KaLayerDataProvider::refusalReason(m_a.get()),
                     QStringLiteral("another program replaced the file"));
            if (changed)
                m_a->rollback(true);
        } else if (operation == QLatin1String("rename")) {
            m_model->setData(first, QStringLiteral("ren a"));
        } else if (operation == QLatin1String("delete")) {
            stack()->push(new KaItemDelCommand(top, 0, 1, nullptr));
        } else if (operation == QLatin1String("drag")) {
            std::unique_ptr<QMimeData> data(m_model->mimeData({first}));
            m_model->dropMimeData(data.get(), Qt::MoveAction, 1, 0, m_model->indexFromItem(other));
        } else if (operation == QLatin1String("cut and paste")) {
            QVERIFY(view.cut({first}));
            view.paste({m_model->indexFromItem(other->child(0))});
        } else if (operation == QLatin1String("undo")) {
            stack()->undo();
        } else {
            stack()->redo();
        }
        const int lacking = replacement == QLatin1String("identical copy")         ? 0
                            : replacement == QLatin1String("another layer's file") ? shown
                                                                                   : 1;
        const QString reason = lacking == 0 ? QStringLiteral("another program replaced the file")
                                            : QStringLiteral("another program replaced the file, which lacks %1 of "
                                                             "the features shown")
                                                  .arg(lacking);
        QString told = lacking == 0 ? QStringLiteral("Another program replaced the file of \"a\", which is shown as it "
                                                     "now stands.")
                                    : QStringLiteral("Another program replaced the file of \"a\", which is shown as it "
                                                     "now stands; it lacks %1 of the features shown.")
                                          .arg(lacking);
        // A write refused for it says so in its own line; a move out of it
        // finds the rows read anew first.
        if (operation == QLatin1String("rename"))
            told = boxText(QStringLiteral("The new name"), reason);
        else if (operation == QLatin1String("delete"))
            told = boxText(QStringLiteral("The deletion"), reason);
        // A step made before it leaves History, told in one line with what
        // the file lacks of the features shown.
        const bool stepMadeBefore = operation == QLatin1String("undo") || operation == QLatin1String("redo");
        if (stepMadeBefore)
            told = QStringLiteral("%1 \"removed Items\" was dropped: another program replaced the file of \"a\"%2.")
                       .arg(operation == QLatin1String("undo") ? QStringLiteral("Undoing") : QStringLiteral("Redoing"),
                            lacking == 0 ? QString()
                                         : QStringLiteral(", which lacks %1 of the features shown").arg(lacking));
        QTRY_VERIFY(!boxes.texts.isEmpty());
        QCoreApplication::processEvents();
        QCOMPARE(boxes.texts, QStringList{told});
        QCOMPARE(sql(m_a.get(), rowsOfFiles), replaced);
        QCOMPARE(sql(m_b.get(), rowsOfFiles), otherFile);
        QCOMPARE(rows(other), QStringLiteral("q"));
        {
            KaLayerVectorLayer fresh(path, QStringLiteral("a"));
            LayerRoot freshRoot(-1, &fresh, nullptr);
            QCOMPARE(rows(top), rows(&freshRoot));
            QCOMPARE(layerAnswers(m_a.get()), layerAnswers(&fresh));
        }

        boxes.texts.clear();
        if (stepMadeBefore) {
            // Gone from History: nothing more of it is tried.
            QCOMPARE(stack()->count(), 0);
            QCOMPARE(sql(m_a.get(), rowsOfFiles), replaced);
            return;
        }
        // The rows shown now are the file's: a rename lands on the first.
        const qint64 firstId = top->child(0)->id();
        const QString firstName = top->child(0)->name();
        m_model->setData(m_model->index(0, 0, m_model->indexFromItem(top)), QStringLiteral("ren"));
        QCoreApplication::processEvents();
        QCOMPARE(boxes.texts, QStringList());
        KaLayerVectorLayer fresh(path, QStringLiteral("a"));
        QCOMPARE(fresh.feature(firstId).attribute(QStringLiteral("ka_name")).toString(), QStringLiteral("ren"));
        QVERIFY(firstName != QStringLiteral("ren"));
    }

    // Another program renames the file of "n" (d in a's row) over that of
    // "a" right after the layer last looked at its file, and "a" is moved
    // into "b" at once: the move reads the file first, as a write does.
    // Nothing is copied into "b" (neither a of the old file nor d), and one
    // box tells that "a" is shown as its file now stands. Reads look at the
    // file by time no more here: only a look of the move's own finds it.
    void aMoveRightAfterAReplacementReadsTheFileFirst_data()
    {
        QTest::addColumn<QString>("move");
        QTest::newRow("drag into another layer") << QStringLiteral("drag");
        QTest::newRow("cut and paste into another layer") << QStringLiteral("cut and paste");
    }

    void aMoveRightAfterAReplacementReadsTheFileFirst()
    {
        QFETCH(QString, move);
        const qint64 interval = KaLayerSpatialiteDB::setReadLookInterval(std::numeric_limits<qint64>::max() / 4);
        const auto restore = qScopeGuard([interval] { KaLayerSpatialiteDB::setReadLookInterval(interval); });
        const QString path = file(m_a.get());
        QVERIFY(addPoint(m_a.get(), QStringLiteral("a"), -1, -1, QStringLiteral("POINT (1 1)")) > 0);
        QVERIFY(addPoint(m_b.get(), QStringLiteral("q"), -1, -1, QStringLiteral("POINT (4 4)")) > 0);
        const QString aside = otherLayerBeside(path, {1});
        QVERIFY(!aside.isEmpty());
        makeModel();
        KaMapTreeView view;
        view.setMapTreeModel(m_model.get());
        KaMapFeatureFolderItem* top = root(0);
        KaMapFeatureFolderItem* other = root(1);
        fetchRoots();
        QCOMPARE(rows(top), QStringLiteral("a"));
        QCOMPARE(rows(other), QStringLiteral("q"));
        const QString rowsOfFiles = QStringLiteral("SELECT * FROM feature; SELECT * FROM attribute; SELECT * FROM "
                                                   "index_data");
        const QString replaced = LayerstoreTest::sqlite(aside, rowsOfFiles);
        const QString otherFile = sql(m_b.get(), rowsOfFiles);
        // Looked at now: the file as the layer left it.
        QCOMPARE(storeOf(m_a.get())->GetSpatialiteDb()->replacements(), quint64(0));
        QCOMPARE(QProcess::execute(QStringLiteral("mv"), {aside, path}), 0);

        KaTest::MessageBoxWatcher boxes;
        const QModelIndex first = m_model->index(0, 0, m_model->indexFromItem(top));
        if (move == QLatin1String("drag")) {
            std::unique_ptr<QMimeData> data(m_model->mimeData({first}));
            m_model->dropMimeData(data.get(), Qt::MoveAction, 1, 0, m_model->indexFromItem(other));
        } else {
            QVERIFY(view.cut({first}));
            view.paste({m_model->indexFromItem(other->child(0))});
        }
        QTRY_VERIFY(!boxes.texts.isEmpty());
        QCoreApplication::processEvents();
        QCOMPARE(sql(m_b.get(), rowsOfFiles), otherFile);
        QCOMPARE(sql(m_a.get(), rowsOfFiles), replaced);
        QCOMPARE(rows(other), QStringLiteral("q"));
        QCOMPARE(rows(top), QStringLiteral("d"));
        QCOMPARE(boxes.texts, QStringList{QStringLiteral("Another program replaced the file of \"a\", which is shown "
                                                         "as it now stands; it lacks 1 of the features shown.")});
    }

    // The file of "a" (a line, its line style in style row 1) replaced by
    // another layer's file (a point, its marker in style row 1), as a
    // restore does: the point shown and dragged into "b" keeps its marker
    // there. sqlite3 reads the styles of both files.
    void aDragAfterAReplacementKeepsTheStyleOfTheFileNowThere()
    {
        const QString path = file(m_a.get());
        const auto symbolOf = [](KaWkbTypes::GeometryType kind) {
            return KaStyleConfig::instance()->defaultFeatureSymbolContent(kind);
        };
        const qint64 line = addPoint(m_a.get(), QStringLiteral("l"), -1, -1, QStringLiteral("LINESTRING (1 1, 2 2)"));
        QCOMPARE(storeOf(m_a.get())->addSymbolStyle(symbolOf(KaWkbTypes::LineGeometry), {line}), qint64(1));
        {
            std::unique_ptr<KaLayerVectorLayer> n = createMixedLayer(m_dir->path(), QStringLiteral("n"));
            QVERIFY(n);
            const qint64 point = addPoint(n.get(), QStringLiteral("p"), -1, -1, QStringLiteral("POINT (5 5)"));
            QCOMPARE(storeOf(n.get())->addSymbolStyle(symbolOf(KaWkbTypes::PointGeometry), {point}), qint64(1));
        }
        const QString aside = copyBeside(QStringLiteral("n"), path);
        QVERIFY(!aside.isEmpty());
        makeModel();
        fetchRoots();
        QCOMPARE(rows(root(0)), QStringLiteral("l"));

        KaTest::MessageBoxWatcher boxes;
        QVERIFY(renameOver(aside, path));
        QCOMPARE(storeOf(m_a.get())->GetSpatialiteDb()->replacements(), quint64(1));
        QTRY_COMPARE(boxes.texts.size(), 1);
        QCOMPARE(rows(root(0)), QStringLiteral("p"));
        const QModelIndex first = m_model->index(0, 0, m_model->indexFromItem(root(0)));
        std::unique_ptr<QMimeData> data(m_model->mimeData({first}));
        QVERIFY(m_model->dropMimeData(data.get(), Qt::MoveAction, 0, 0, m_model->indexFromItem(root(1))));
        QCOMPARE(rows(root(1)), QStringLiteral("p"));
        const QString marker = sql(m_a.get(), QStringLiteral("SELECT sld FROM style WHERE id = 1"));
        QVERIFY2(!marker.contains(QStringLiteral("SimpleLine")), qPrintable(marker));
        QCOMPARE(sql(m_b.get(), QStringLiteral("SELECT s.sld FROM feature f JOIN style s ON s.id = f.style_id WHERE "
                                               "f.deleted = 0")),
                 marker);
        QCOMPARE(boxes.texts.size(), 1);
    }

    // Another program changes the file of "a" (holding a, b and c) while
    // its connection is closed as idle: another layer's file (d in a's row)
    // or an older copy (before c) put over it, c removed by its own SQLite.
    // The rename of the first row that opens the connection again is
    // refused and told in one box, the tree and the layer read the file as
    // it now stands and nothing is written into it; a rename then lands on
    // the first row shown. A file that holds what it held (renamed away and
    // back, its mode changed, put back after a delete, copied over itself,
    // read by sqlite3, left alone) takes the rename with no box.
    void aFileChangedWhileItsConnectionWasClosedIsShownAsItStands_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("lacking"); // -1: the same file
        QTest::newRow("another layer's file renamed over it") << QStringLiteral("other file") << 3;
        QTest::newRow("an older copy renamed over it") << QStringLiteral("older renamed") << 1;
        QTest::newRow("an older copy copied over it") << QStringLiteral("older copied") << 1;
        QTest::newRow("a row removed by sqlite3") << QStringLiteral("row removed") << 1;
        QTest::newRow("renamed away and back") << QStringLiteral("renamed back") << -1;
        QTest::newRow("mode changed") << QStringLiteral("mode") << -1;
        QTest::newRow("deleted, a copy put back") << QStringLiteral("put back") << -1;
        QTest::newRow("an identical copy copied over it") << QStringLiteral("identical copied") << -1;
        QTest::newRow("read by sqlite3") << QStringLiteral("read") << -1;
        QTest::newRow("left alone") << QString() << -1;
    }

    void aFileChangedWhileItsConnectionWasClosedIsShownAsItStands()
    {
        QFETCH(QString, change);
        QFETCH(int, lacking);
        const QString path = file(m_a.get());
        const QString aside = path + QStringLiteral(".other");
        auto run = [](const QString& program, const QStringList& arguments) {
            return QProcess::execute(program, arguments) == 0;
        };
        QVERIFY(addPoint(m_a.get(), QStringLiteral("a"), -1, -1, QStringLiteral("POINT (1 1)")) > 0);
        QVERIFY(addPoint(m_a.get(), QStringLiteral("b"), -1, -1, QStringLiteral("POINT (2 2)")) > 0);
        QVERIFY(addPoint(m_b.get(), QStringLiteral("q"), -1, -1, QStringLiteral("POINT (4 4)")) > 0);
        sql(m_a.get(), QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        if (change.startsWith(QLatin1String("older")))
            QVERIFY(run(QStringLiteral("cp"), {path, aside}));
        if (change == QLatin1String("other file"))
            QCOMPARE(otherLayerBeside(path, {1}), aside);
        const qint64 c = addPoint(m_a.get(), QStringLiteral("c"), -1, -1, QStringLiteral("POINT (3 3)"));
        QVERIFY(c > 0);
        makeModel();
        KaMapTreeView view;
        view.setMapTreeModel(m_model.get());
        KaMapFeatureFolderItem* top = root(0);
        fetchRoots();
        QCOMPARE(rows(top), QStringLiteral("a,b,c"));
        QVERIFY(closeIdleConnection());

        if (change == QLatin1String("other file") || change == QLatin1String("older renamed")) {
            QVERIFY(run(QStringLiteral("mv"), {aside, path}));
        } else if (change == QLatin1String("older copied")) {
            QVERIFY(run(QStringLiteral("cp"), {aside, path}));
        } else if (change == QLatin1String("row removed")) {
            sql(m_a.get(), QStringLiteral("DELETE FROM index_data WHERE fid = %1; DELETE FROM attribute WHERE fid = "
                                          "%1; DELETE FROM feature WHERE fid = %1")
                               .arg(c));
        } else if (change == QLatin1String("renamed back")) {
            QVERIFY(run(QStringLiteral("mv"), {path, aside}) && run(QStringLiteral("mv"), {aside, path}));
        } else if (change == QLatin1String("mode")) {
            QVERIFY(run(QStringLiteral("chmod"), {QStringLiteral("600"), path}));
        } else if (change == QLatin1String("put back")) {
            QVERIFY(run(QStringLiteral("cp"), {path, aside}));
            QVERIFY(QFile::remove(path));
            QVERIFY(run(QStringLiteral("mv"), {aside, path}));
        } else if (change == QLatin1String("identical copied")) {
            QVERIFY(run(QStringLiteral("cp"), {path, aside}) && run(QStringLiteral("cp"), {aside, path}));
        } else if (change == QLatin1String("read")) {
            QCOMPARE(sql(m_a.get(), QStringLiteral("SELECT count(*) FROM feature WHERE deleted = 0")),
                     QStringLiteral("3"));
        }
        const QString rowsOfFiles = QStringLiteral("SELECT * FROM feature; SELECT * FROM attribute; SELECT * FROM "
                                                   "index_data");
        const QString inFile = sql(m_a.get(), rowsOfFiles);
        const QString otherFile = sql(m_b.get(), rowsOfFiles);

        KaTest::MessageBoxWatcher boxes;
        m_model->setData(m_model->index(0, 0, m_model->indexFromItem(top)), QStringLiteral("ren a"));
        if (lacking < 0) {
            QCoreApplication::processEvents();
            QCOMPARE(boxes.texts, QStringList());
            QCOMPARE(rows(top), QStringLiteral("ren a,b,c"));
            KaLayerVectorLayer fresh(path, QStringLiteral("a"));
            QCOMPARE(fresh.feature(top->child(0)->id()).attribute(QStringLiteral("ka_name")).toString(),
                     QStringLiteral("ren a"));
            return;
        }
        QTRY_VERIFY(!boxes.texts.isEmpty());
        QCoreApplication::processEvents();
        QCOMPARE(boxes.texts,
                 QStringList{boxText(QStringLiteral("The new name"),
                                     QStringLiteral("another program replaced the file, which lacks %1 of the "
                                                    "features shown")
                                         .arg(lacking))});
        QCOMPARE(sql(m_a.get(), rowsOfFiles), inFile);
        QCOMPARE(sql(m_b.get(), rowsOfFiles), otherFile);
        {
            KaLayerVectorLayer fresh(path, QStringLiteral("a"));
            LayerRoot freshRoot(-1, &fresh, nullptr);
            QCOMPARE(rows(top), rows(&freshRoot));
            QCOMPARE(layerAnswers(m_a.get()), layerAnswers(&fresh));
        }
        // The rows shown now are the file's: a rename lands on the first.
        boxes.texts.clear();
        const qint64 firstId = top->child(0)->id();
        m_model->setData(m_model->index(0, 0, m_model->indexFromItem(top)), QStringLiteral("ren"));
        QCoreApplication::processEvents();
        QCOMPARE(boxes.texts, QStringList());
        KaLayerVectorLayer fresh(path, QStringLiteral("a"));
        QCOMPARE(fresh.feature(firstId).attribute(QStringLiteral("ka_name")).toString(), QStringLiteral("ren"));
    }

    // Edits the layer holds unwritten (a value, a shape, a deletion, a new
    // feature of the add tool) when another program renames the file of
    // layer "n" (d and e, in the rows of a and b) over that of "a": once the
    // layer is shown as the file now stands they are gone from it, and their
    // write is refused with the reason, in one box where its maker tells
    // it. Nothing of the new file changes; the next edit goes in.
    void editsHeldAcrossAReplacementAreNotWritten_data()
    {
        QTest::addColumn<QString>("edit");
        for (const char* edit : {"value", "shape", "delete", "add"})
            QTest::newRow(edit) << QString::fromLatin1(edit);
    }

    void editsHeldAcrossAReplacementAreNotWritten()
    {
        QFETCH(QString, edit);
        const QString path = file(m_a.get());
        const qint64 a = addPoint(m_a.get(), QStringLiteral("a"), -1, -1, QStringLiteral("POINT (1 1)"));
        const qint64 b = addPoint(m_a.get(), QStringLiteral("b"), -1, -1, QStringLiteral("POINT (2 2)"));
        const QString aside = otherLayerBeside(path, {a, b});
        QVERIFY(!aside.isEmpty());
        makeModel();
        KaMapFeatureFolderItem* top = root(0);
        m_model->fetchMore(m_model->indexFromItem(top));
        QCOMPARE(rows(top), QStringLiteral("a,b"));

        QVERIFY(m_a->startEditing());
        KaFeature added(m_a->featureDefn());
        if (edit == QLatin1String("value")) {
            QVERIFY(m_a->changeFieldValue(a, m_a->fieldIndex(QStringLiteral("ka_memo")), QStringLiteral("memo")));
        } else if (edit == QLatin1String("shape")) {
            std::unique_ptr<KaGeometry> moved(KaGeometryFactory::fromWKT(QStringLiteral("POINT (9 9)")));
            QVERIFY(m_a->changeGeometry(a, moved.get()));
        } else if (edit == QLatin1String("delete")) {
            QVERIFY(m_a->deleteFeature(b));
        } else {
            std::unique_ptr<KaGeometry> point(KaGeometryFactory::fromWKT(QStringLiteral("POINT (7 7)")));
            added.setGeometry(point.get());
            added.setField(QStringLiteral("ka_name"), QStringLiteral("f"));
            QVERIFY(m_a->addFeature(added));
        }
        QVERIFY(m_a->isModified());
        // The log copied into the file first, as any program may: beside the
        // new file it would be read with it.
        sql(m_a.get(), QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));

        const QString rowsOfFiles = QStringLiteral("SELECT *, hex(geom) FROM feature; SELECT * FROM attribute; "
                                                   "SELECT * FROM index_data");
        const QString replaced = LayerstoreTest::sqlite(aside, rowsOfFiles);
        QThread::msleep(20);
        QCOMPARE(QProcess::execute(QStringLiteral("mv"), {aside, path}), 0);
        // Found by the next read once the tenth of a second between looks
        // at the file has passed, and shown.
        QThread::msleep(150);
        KaTest::MessageBoxWatcher boxes;
        layerAnswers(m_a.get());
        QTRY_COMPARE(boxes.texts, QStringList{QStringLiteral("Another program replaced the file of \"a\", which is "
                                                             "shown as it now stands; it lacks 2 of the features "
                                                             "shown.")});
        QCOMPARE(rows(top), QStringLiteral("d,e"));
        const QString shownAfter = layerAnswers(m_a.get());
        const bool heldAfter = m_a->isModified();

        // Their maker writes them.
        boxes.texts.clear();
        const QString reason = QStringLiteral("another program replaced the file");
        if (edit == QLatin1String("add")) {
            KaMapGraphicsView view;
            KaFeatureActionController* controller = KaFeatureActionController::instance(&view, nullptr);
            QVERIFY(controller);
            // As the add tools' signal calls it.
            QVERIFY(QMetaObject::invokeMethod(controller, "slotAddFeature", Qt::DirectConnection,
                                              Q_ARG(KaLayer*, m_a.get()), Q_ARG(KaFeature, added)));
            QCOMPARE(sql(m_a.get(), rowsOfFiles), replaced);
            QTRY_VERIFY(!boxes.texts.isEmpty());
            QCoreApplication::processEvents();
            QCOMPARE(boxes.texts, QStringList{boxText(QStringLiteral("The new feature"), reason)});
        } else {
            const bool committed = m_a->commitChanges(false);
            QCOMPARE(sql(m_a.get(), rowsOfFiles), replaced);
            QVERIFY(!committed);
            QCOMPARE(KaLayerDataProvider::refusalReason(m_a.get()), reason);
            m_a->rollback(false);
        }
        QCOMPARE(sql(m_a.get(), QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
        // Shown as the file stood from the moment it was read anew.
        {
            KaLayerVectorLayer fresh(path, QStringLiteral("a"));
            QCOMPARE(shownAfter, layerAnswers(&fresh));
            QCOMPARE(layerAnswers(m_a.get()), layerAnswers(&fresh));
        }
        QVERIFY(!heldAfter);

        // Refused once: a rename of the first row shown lands on d.
        boxes.texts.clear();
        m_model->setData(m_model->index(0, 0, m_model->indexFromItem(top)), QStringLiteral("ren"));
        QCoreApplication::processEvents();
        QCOMPARE(boxes.texts, QStringList());
        KaLayerVectorLayer fresh(path, QStringLiteral("a"));
        QCOMPARE(fresh.feature(a).attribute(QStringLiteral("ka_name")).toString(), QStringLiteral("ren"));
        QCOMPARE(fresh.featureCount(), qint64(2));
    }

    // The file of layer "n" (fields y1 and y2) renamed over that of "a"
    // (field x) while the tree shows it: read anew, the layer lists the
    // file's fields, and a value written through it lands in the field it
    // names, not in the one at x's place.
    void aReplacedFileWithOtherFieldsTakesValuesInItsOwn()
    {
        const QString path = file(m_a.get());
        const qint64 a = addPoint(m_a.get(), QStringLiteral("a"), -1, -1, QStringLiteral("POINT (1 1)"));
        KaFeatureDefn x;
        x.addFieldDefn(KaFieldDefn(QStringLiteral("x"), KaFieldString));
        QVERIFY(m_a->changeFields({}, {}, x));
        {
            std::unique_ptr<KaLayerVectorLayer> n = createMixedLayer(m_dir->path(), QStringLiteral("n"));
            QVERIFY(n);
            KaFeatureDefn y;
            y.addFieldDefn(KaFieldDefn(QStringLiteral("y1"), KaFieldString));
            y.addFieldDefn(KaFieldDefn(QStringLiteral("y2"), KaFieldString));
            QVERIFY(n->changeFields({}, {}, y));
            QCOMPARE(addPoint(n.get(), QStringLiteral("d"), -1, -1, QStringLiteral("POINT (5 5)")), a);
        }
        sql(m_a.get(), QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        const QString aside = copyBeside(QStringLiteral("n"), path);
        QVERIFY(!aside.isEmpty());
        makeModel();
        KaMapFeatureFolderItem* top = root(0);
        m_model->fetchMore(m_model->indexFromItem(top));
        QCOMPARE(rows(top), QStringLiteral("a"));
        QVERIFY(m_a->fieldIndex(QStringLiteral("x")) >= 0);
        QVERIFY(renameOver(aside, path));
        KaTest::MessageBoxWatcher boxes;
        layerAnswers(m_a.get());
        QTRY_VERIFY(!boxes.texts.isEmpty());
        QCOMPARE(rows(top), QStringLiteral("d"));

        const QString column = QStringLiteral("SELECT 'field_' || mapping FROM attribute_field WHERE name = '%1'");
        const QString y1 = sql(m_a.get(), column.arg(QStringLiteral("y1")));
        const QString y2 = sql(m_a.get(), column.arg(QStringLiteral("y2")));
        QVERIFY(!y1.isEmpty() && !y2.isEmpty());
        QCOMPARE(m_a->fieldIndex(QStringLiteral("x")), -1);
        const int index = m_a->fieldIndex(QStringLiteral("y2"));
        QVERIFY(index >= 0);
        QVERIFY(m_a->startEditing());
        QVERIFY(m_a->changeFieldValue(a, index, QStringLiteral("v")));
        QVERIFY(m_a->commitChanges(false));
        QCOMPARE(sql(m_a.get(), QStringLiteral("SELECT ifnull(%1, 'NULL') || '/' || ifnull(%2, 'NULL') FROM attribute "
                                               "WHERE fid = %3")
                                    .arg(y1, y2)
                                    .arg(a)),
                 QStringLiteral("NULL/v"));
    }

    // An attribute table open on "a" (a and b) when another program renames
    // the file of layer "n" over it, which holds as many features (d and e,
    // in the rows of a and b): once the layer is read anew the table lists
    // the file's rows, and a value typed into the first one lands on d, the
    // feature it shows.
    void anAttributeTableListsAReplacedFileAsItStands()
    {
        const QString path = file(m_a.get());
        const qint64 a = addPoint(m_a.get(), QStringLiteral("a"), -1, -1, QStringLiteral("POINT (1 1)"));
        const qint64 b = addPoint(m_a.get(), QStringLiteral("b"), -1, -1, QStringLiteral("POINT (2 2)"));
        sql(m_a.get(), QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        const QString aside = otherLayerBeside(path, {a, b});
        QVERIFY(!aside.isEmpty());
        makeModel();
        KaMapFeatureFolderItem* top = root(0);
        m_model->fetchMore(m_model->indexFromItem(top));
        QCOMPARE(rows(top), QStringLiteral("a,b"));
        KaAttributeTableModel table(m_a.get());
        {
            QSignalSpy thawed(&table, &KaAttributeTableModel::sigFrozenEnd);
            table.startLoading();
            QVERIFY(thawed.wait(10000));
        }
        int nameColumn = -1;
        for (int c = 0; c < table.columnCount(); ++c)
            if (table.headerData(c, Qt::Horizontal).toString() == QLatin1String("ka_name"))
                nameColumn = c;
        QVERIFY(nameColumn >= 0);
        auto names = [&]() {
            QStringList shown;
            for (int row = 0; row < table.rowCount(); ++row)
                shown << table.data(table.index(row, nameColumn)).toString();
            return shown.join(QLatin1Char(','));
        };
        QTRY_COMPARE(names(), QStringLiteral("a,b"));

        QVERIFY(renameOver(aside, path));
        KaTest::MessageBoxWatcher boxes;
        layerAnswers(m_a.get());
        QTRY_VERIFY(!boxes.texts.isEmpty());
        QCOMPARE(rows(top), QStringLiteral("d,e"));
        QTRY_COMPARE(names(), QStringLiteral("d,e"));

        const int memo = [&]() {
            for (int c = 0; c < table.columnCount(); ++c)
                if (table.headerData(c, Qt::Horizontal).toString() == QLatin1String("ka_memo"))
                    return c;
            return -1;
        }();
        QVERIFY(memo >= 0);
        QVERIFY(table.setData(table.index(0, memo), QStringLiteral("typed"), Qt::EditRole));
        KaLayerVectorLayer fresh(path, QStringLiteral("a"));
        QCOMPARE(fresh.feature(a).attribute(QStringLiteral("ka_name")).toString(), QStringLiteral("d"));
        QCOMPARE(fresh.feature(a).attribute(QStringLiteral("ka_memo")).toString(), QStringLiteral("typed"));
        QVERIFY(fresh.feature(b).attribute(QStringLiteral("ka_memo")).toString().isEmpty());
    }

    // An undo that would bring back a feature whose row the file no longer
    // holds at all (removed by another program) is refused and told, and
    // makes no folder of its name: rows put back one by one, or at once in
    // a folder whose rows the view has fetched.
    void anUndoOfARowTheFileLacksMakesNoFolder_data()
    {
        QTest::addColumn<bool>("fetched");
        QTest::newRow("one by one") << false;
        QTest::newRow("at once") << true;
    }

    void anUndoOfARowTheFileLacksMakesNoFolder()
    {
        QFETCH(bool, fetched);
        QVERIFY(addPoints(m_a.get(), QStringLiteral("p"), 3));
        makeModel();
        KaMapFeatureFolderItem* top = root(0);
        if (fetched)
            m_model->fetchMore(m_model->indexFromItem(top));
        const qint64 gone = top->child(1)->id();
        stack()->push(new KaItemDelCommand(top, 1, 1, nullptr));
        QCOMPARE(rows(top), QStringLiteral("p0,p2"));
        sql(m_a.get(), QStringLiteral("DELETE FROM index_data WHERE fid = %1; DELETE FROM attribute WHERE fid = %1; "
                                      "DELETE FROM feature WHERE fid = %1")
                           .arg(gone));
        const QString rowsOfFile = QStringLiteral("SELECT * FROM feature; SELECT * FROM index_data");
        const QString before = sql(m_a.get(), rowsOfFile);
        KaTest::MessageBoxWatcher boxes;
        stack()->undo();
        QTRY_VERIFY(!boxes.texts.isEmpty());
        QVERIFY2(boxes.texts.first().endsWith(QStringLiteral(": the file no longer holds the feature.")),
                 qPrintable(boxes.texts.first()));
        QCOMPARE(sql(m_a.get(), rowsOfFile), before);
        QCOMPARE(rows(top), QStringLiteral("p0,p2"));
    }

    // A tree copy of 3,000 points pasted on another layer whose file refuses
    // it: its disk full (no room left, or room for part of the rows), or
    // another program holding its lock. Points of short names fit SQLite's
    // page cache and are refused at the commit; names of 1,000 letters
    // outgrow it, and the disk refuses the pages spilled part way. One box
    // says why; the rows of both layers and both files stay as they were,
    // byte for byte as sqlite3 reads them; the tree then closes cleanly and,
    // opened again, shows what the files hold.
    void refusedBigPasteLeavesTheTree_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("room");
        QTest::addColumn<int>("nameLength");
        QTest::newRow("disk full") << QStringLiteral("full") << 0 << 1;
        QTest::newRow("disk with 200 KB left") << QStringLiteral("full") << 200 << 1;
        QTest::newRow("locked") << QStringLiteral("locked") << 0 << 1;
        QTest::newRow("disk full part way") << QStringLiteral("full") << 0 << 1000;
        QTest::newRow("disk with 200 KB left, full part way") << QStringLiteral("full") << 200 << 1000;
    }

    void refusedBigPasteLeavesTheTree()
    {
        QFETCH(QString, how);
        QFETCH(int, room);
        QFETCH(int, nameLength);
        const bool full = how == QLatin1String("full");
        if (full && smallDisk().isEmpty())
            QSKIP("a full disk needs a mount namespace of its own (root)");
        QVERIFY(addPoints(m_a.get(), QString(nameLength, QLatin1Char('p')), 3000));
        QVERIFY(addPoints(m_b.get(), QStringLiteral("q"), 2));
        makeModel();
        // Its walk over every row at each of the 3,000 rows' announcements
        // would take minutes.
        m_tester.reset();
        KaMapTreeView view;
        view.setMapTreeModel(m_model.get());
        KaMapFeatureFolderItem* top = root(0);
        KaMapFeatureFolderItem* other = root(1);
        fetchRoots();
        QList<QModelIndex> points;
        for (int r = 0; r < top->childCount(); ++r)
            points << m_model->index(r, 0, m_model->indexFromItem(top));
        QCOMPARE(points.size(), 3000);
        QVERIFY(view.copy(points));
        const QString counts = QStringLiteral("SELECT count(*) || '/' || total(deleted) FROM feature");
        const QString kept = sql(m_b.get(), counts);
        const QString source = sql(m_a.get(), counts);
        auto digest = [this]() {
            return KaTest::runTool(QStringLiteral("sqlite3"), {file(m_b.get()), QStringLiteral(".sha3sum --schema")});
        };
        const QString whole = digest();

        std::unique_ptr<KaTest::WriteLockAfter> lock;
        QString reason = QStringLiteral("another program holds the file locked");
        if (full) {
            // Both logs written back and emptied, then the disk filled up to
            // the room left.
            for (KaVectorLayer* layer : {m_a.get(), m_b.get()})
                sql(layer, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
            reason = refuse(how);
            QFile filler(m_filler);
            QVERIFY(filler.resize(std::max<qint64>(0, filler.size() - room * 1024)));
        } else {
            lock.reset(new KaTest::WriteLockAfter(file(m_b.get()), 0));
        }
        {
            KaTest::MessageBoxWatcher boxes;
            view.paste({m_model->indexFromItem(other)});
            QTRY_COMPARE(boxes.texts,
                         QStringList{QStringLiteral("Adding the rows could not be written to \"b\": %1.").arg(reason)});
            QCoreApplication::processEvents();
            QCOMPARE(boxes.texts.size(), 1);
        }
        QCOMPARE(stack()->count(), 0);
        QCOMPARE(rows(other), QStringLiteral("q0,q1"));
        QCOMPARE(top->childCount(), 3000);
        if (lock)
            lock->release();
        else
            allow(how);
        QCOMPARE(digest(), whole);
        QCOMPARE(sql(m_b.get(), counts), kept);
        QCOMPARE(sql(m_a.get(), counts), source);
        QCOMPARE(sql(m_b.get(), QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));

        // Closed (every item of both layers freed once) and opened again.
        m_tester.reset();
        m_model.reset();
        makeModel();
        QCOMPARE(rows(root(1)), QStringLiteral("q0,q1"));
        QCOMPARE(root(0)->childCount(), 3000);
    }

    // Undoing down to an earlier step in the history stops at a step the
    // file refuses: the steps before it are not undone past it.
    void historyStopsAtARefusedStep()
    {
        QVERIFY(addPoints(m_a.get(), QStringLiteral("p"), 3));
        QVERIFY(addPoints(m_b.get(), QStringLiteral("q"), 3));
        makeModel();
        stack()->push(new KaItemDelCommand(root(0), 0, 1, nullptr));
        stack()->push(new KaItemDelCommand(root(0), 0, 1, nullptr));
        stack()->push(new KaItemDelCommand(root(1), 0, 1, nullptr));
        KaUndoModel history;
        history.setStack(stack());
        refuse(QStringLiteral("moved"));
        KaTest::MessageBoxWatcher boxes;
        history.selectionModel()->setCurrentIndex(history.index(0, 0), QItemSelectionModel::ClearAndSelect);
        QCOMPARE(stack()->index(), 2);
        QCOMPARE(rows(root(1)), QStringLiteral("q0,q1,q2"));
        QCOMPARE(rows(root(0)), QStringLiteral("p2"));
        QTRY_COMPARE(boxes.texts.size(), 1);
        allow(QStringLiteral("moved"));
    }
};

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet("KA_READ_ONLY_TREE_CHILD"))
        return readOnlyTreeChild(argc, argv);
    mountSmallDisk();
    int result = 0;
    {
        QApplication app(argc, argv);
        TestMapTreeRefusedWrites test;
        QTEST_SET_MAIN_SOURCE_PATH
        result = QTest::qExec(&test, argc, argv);
    }
    unmountSmallDisk();
    return result;
}

#include "tst_maptree_refused_writes.moc"
