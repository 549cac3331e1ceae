#include "TstMapTree.h"

#include "KaCore.h"
#include "KaLayerDataMetadata.h"
#include "KaMapFeatureClipboard.h"
#include "KaMapTreeDefine.h"
#include "KaMapTreeItemKinds.h"
#include "KaProviderRegister.h"
#include "KaVectorLayer.h"
#include "KaVectorTreeItem.h"
#include "KaXServer.h"

#include <QApplication>
#include <QClipboard>
#include <QEventLoop>
#include <QMimeData>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>

#include <memory>

using namespace TstMapTree;

namespace
{
const char kOriginFormat[] = "application/x-kalmora-treemodel-origin";

// Big-endian, as the format is written: a 32-bit count, then 64-bit values.
void appendCounted(QByteArray& bytes, const QList<qint64>& values)
{
    uchar word[8];
    qToBigEndian<qint32>(qint32(values.size()), word);
    bytes.append(reinterpret_cast<const char*>(word), 4);
    for (qint64 value : values) {
        qToBigEndian<qint64>(value, word);
        bytes.append(reinterpret_cast<const char*>(word), 8);
    }
}

// Another program holding the clipboard with feature data, a cut marker and
// an origin token of its own: what a second running copy of the program, or
// anything imitating it, may offer. Runs until it is terminated.
int offerForeignData(int argc, char** argv)
{
    QApplication app(argc, argv);
    QFile file(QString::fromLocal8Bit(argv[2]));
    if (!file.open(QIODevice::ReadOnly))
        return 2;
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(KA_MIME_LAYER_FEATURES), file.readAll());
    data->setData(QString::fromLatin1(KA_MIME_TREEVIEW_CUT_DATA), QByteArray("1"));
    KaMapTreeModel::stampLocalData(data);
    QApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
    return app.exec();
}
}

// The feature clipboard as other X clients see it, on an X server of the
// test's own: what a copy or cut offers, read back with xclip, and data that
// xclip or another process puts there, which must never paste or delete.
class TestMapTreeXClipboard : public QObject
{
    Q_OBJECT

public:
    TestMapTreeXClipboard(const QString& display, const QString& self)
        : m_display(display)
        , m_self(self)
    {
    }

private:
    QString m_display;
    QString m_self;
    std::unique_ptr<TstTreeWidget> m_widget;
    QHash<QString, int> m_ids;
    QTemporaryDir m_files;
    // The program that holds the clipboard from outside, while a row runs.
    std::unique_ptr<QProcess> m_owner;

    KaMapTreeModel* model() const { return m_widget->mapTreeModel(); }
    QUndoStack* stack() const { return KaCoreModule::undoStackInstance(); }
    QString file(const QString& layer) const { return layerFile(m_ids.value(layer)); }
    QString dumps() const
    {
        return QStringLiteral("P=%1 M=%2")
            .arg(layerDump(file(QStringLiteral("P"))), layerDump(file(QStringLiteral("M"))));
    }
    KaVectorLayer* layerOf(const QString& name) const
    {
        auto* vector = dynamic_cast<KaVectorTreeItem*>(findItem(model(), name));
        return vector ? vector->layer() : nullptr;
    }
    QList<qint64> idsOf(const QString& layer, const QStringList& names) const
    {
        QList<qint64> ids;
        for (const QString& name : names)
            ids << fidOf(file(layer), name);
        return ids;
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        return env;
    }

    // What another client reads for the target; the event loop runs
    // meanwhile, since this process answers the request. Null when xclip
    // failed (no such target) or did not end in time.
    QByteArray readClipboard(const QString& target)
    {
        QProcess xclip;
        xclip.setProcessEnvironment(environment());
        xclip.start(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"),
                                              QStringLiteral("clipboard"), QStringLiteral("-t"), target});
        QEventLoop loop;
        connect(&xclip, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &loop, &QEventLoop::quit);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        if (xclip.state() != QProcess::NotRunning)
            loop.exec();
        if (xclip.state() != QProcess::NotRunning) {
            xclip.kill();
            xclip.waitForFinished(1000);
            return QByteArray();
        }
        if (xclip.exitStatus() != QProcess::NormalExit || xclip.exitCode() != 0)
            return QByteArray();
        const QByteArray bytes = xclip.readAllStandardOutput();
        return bytes.isNull() ? QByteArray("") : bytes;
    }

    // Starts a program that takes the clipboard; true once this process
    // sees its data there.
    bool startOwner(const QString& program, const QStringList& arguments, const QString& offered)
    {
        stopOwner();
        m_owner.reset(new QProcess);
        m_owner->setProcessEnvironment(environment());
        m_owner->start(program, arguments);
        if (!m_owner->waitForStarted(5000))
            return false;
        for (int i = 0; i < 500; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            const QMimeData* data = QApplication::clipboard()->mimeData(QClipboard::Clipboard);
            if (!QApplication::clipboard()->ownsClipboard() && data && data->hasFormat(offered))
                return true;
            QTest::qWait(10);
        }
        return false;
    }

    void stopOwner()
    {
        if (!m_owner)
            return;
        m_owner->terminate();
        if (!m_owner->waitForFinished(3000)) {
            m_owner->kill();
            m_owner->waitForFinished(3000);
        }
        m_owner.reset();
    }

private slots:
    void initTestCase()
    {
        if (m_display.isEmpty())
            QSKIP("Xvfb or xclip is not installed");
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        KaCore::initialize();
        KaProviderRegister::instance()->registerMetadata(new KaLayerDataMetadata);
        KaMapTreeItemKinds::registerMetaTypes();
        QVERIFY(m_files.isValid());
    }

    void init()
    {
        closeWidget(m_widget);
        resetProgram();
        m_ids = buildCatalogue(QStringLiteral("p:P,m:M"));
        QVERIFY(fillLayer(m_ids.value("P"), KaMapCore::E_KA_LAYERS_POINT, QStringLiteral("p1,p2,p3"), "P"));
        QVERIFY(fillLayer(m_ids.value("M"), KaMapCore::E_KA_LAYERS_MIXED, QStringLiteral("F1[a,line b],c"), "M", 10));
        m_widget = newWidget();
    }

    void cleanup()
    {
        stopOwner();
        closeWidget(m_widget);
    }

    // A copy or cut offers the features stamped with this process's token;
    // another client reads exactly the records written, with their counts.
    void otherClientsReadTheCopy_data()
    {
        QTest::addColumn<QString>("layer");
        QTest::addColumn<QStringList>("features");
        QTest::addColumn<bool>("cut");
        QTest::newRow("points, copy") << "P" << QStringList{"p3", "p1"} << false;
        QTest::newRow("mixed layer, cut") << "M" << QStringList{"a", "line b", "c"} << true;
        QTest::newRow("one feature, copy") << "M" << QStringList{"c"} << false;
    }

    void otherClientsReadTheCopy()
    {
        QFETCH(QString, layer);
        QFETCH(QStringList, features);
        QFETCH(bool, cut);

        const QList<qint64> ids = idsOf(layer, features);
        QVERIFY(!ids.contains(0));
        QVERIFY(m_widget->copyOrCutFeatures({{layerOf(layer), ids}}, cut));
        QVERIFY(QApplication::clipboard()->ownsClipboard());

        const QList<QByteArray> targets = readClipboard(QStringLiteral("TARGETS")).split('\n');
        QVERIFY2(targets.contains(KA_MIME_LAYER_FEATURES), targets.join(' ').constData());
        QVERIFY2(targets.contains(kOriginFormat), targets.join(' ').constData());
        QCOMPARE(targets.contains(KA_MIME_TREEVIEW_CUT_DATA), cut);

        // The layer item's path from the tree's root, then the ids, each
        // with its count.
        QList<qint64> path;
        for (qint64 id : findItem(model(), layer)->path())
            path << id;
        QByteArray expected;
        appendCounted(expected, path);
        appendCounted(expected, ids);
        const QByteArray bytes = readClipboard(QString::fromLatin1(KA_MIME_LAYER_FEATURES));
        QCOMPARE(bytes.toHex(), expected.toHex());
        QCOMPARE(bytes.size(), 4 + 8 * path.size() + 4 + 8 * features.size());

        // The token is this process's own: the one any tree data it makes carries.
        QMimeData own;
        KaMapTreeModel::stampLocalData(&own);
        const QByteArray token = readClipboard(QString::fromLatin1(kOriginFormat));
        QVERIFY(!token.isEmpty());
        QCOMPARE(token, own.data(QString::fromLatin1(kOriginFormat)));
        if (cut)
            QCOMPARE(readClipboard(QString::fromLatin1(KA_MIME_TREEVIEW_CUT_DATA)), QByteArray("1"));

        // What was read is still ours to paste.
        QVERIFY(QApplication::clipboard()->ownsClipboard());
        m_widget->setCurrentIndex(findItem(model(), "M")->index());
        m_widget->selectionModel()->select(findItem(model(), "M")->index(), QItemSelectionModel::ClearAndSelect);
        QVERIFY(m_widget->pasteEnable());
    }

    // Data put on the clipboard from outside: the bytes of a real copy
    // without the token, a token or cut marker alone, or a whole forged set
    // with another process's token. Paste stays off, and nothing is written
    // or deleted when pasting is tried anyway.
    void outsideDataNeverPastes_data()
    {
        QTest::addColumn<QString>("offered");
        QTest::addColumn<QString>("payload");
        QTest::newRow("copied bytes, no token") << QString::fromLatin1(KA_MIME_LAYER_FEATURES) << "copy";
        QTest::newRow("this process's token alone") << QString::fromLatin1(kOriginFormat) << "token";
        QTest::newRow("cut marker alone") << QString::fromLatin1(KA_MIME_TREEVIEW_CUT_DATA) << "1";
        QTest::newRow("another process's token, cut") << QString::fromLatin1(KA_MIME_LAYER_FEATURES) << "process";
    }

    void outsideDataNeverPastes()
    {
        QFETCH(QString, offered);
        QFETCH(QString, payload);

        // A real cut of two points of P, as bytes another client can read.
        QVERIFY(m_widget->copyOrCutFeatures({{layerOf("P"), idsOf("P", {"p1", "p2"})}}, true));
        const QByteArray copied = readClipboard(QString::fromLatin1(KA_MIME_LAYER_FEATURES));
        const QByteArray token = readClipboard(QString::fromLatin1(kOriginFormat));
        QVERIFY(!copied.isEmpty() && !token.isEmpty());

        QByteArray bytes = payload == QLatin1String("token") ? token
                           : payload == QLatin1String("1")   ? QByteArray("1")
                                                             : copied;
        const QString input = m_files.filePath(QStringLiteral("payload"));
        QFile out(input);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
        out.close();
        if (payload == QLatin1String("process")) {
            QVERIFY(startOwner(m_self, {QStringLiteral("--offer-foreign"), input}, offered));
            const QMimeData* data = QApplication::clipboard()->mimeData(QClipboard::Clipboard);
            QVERIFY(data->hasFormat(QString::fromLatin1(KA_MIME_TREEVIEW_CUT_DATA)));
            QVERIFY(data->hasFormat(QString::fromLatin1(kOriginFormat)));
            QVERIFY(!data->data(QString::fromLatin1(kOriginFormat)).isEmpty());
            QVERIFY(data->data(QString::fromLatin1(kOriginFormat)) != token);
        } else {
            QVERIFY(startOwner(QStringLiteral("xclip"),
                               {QStringLiteral("-i"), QStringLiteral("-quiet"), QStringLiteral("-selection"),
                                QStringLiteral("clipboard"), QStringLiteral("-t"), offered, input},
                               offered));
        }
        QCOMPARE(QApplication::clipboard()->mimeData(QClipboard::Clipboard)->data(offered), bytes);

        const QString before = dumps();
        const int steps = stack()->count();
        QStringList enabled;
        QStringList pasted;
        BoxAnswerer answerer;
        for (const QString& target : {QStringLiteral("M"), QStringLiteral("P")}) {
            const QModelIndex index = findItem(model(), target)->index();
            m_widget->setCurrentIndex(index);
            m_widget->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
            if (m_widget->pasteEnable())
                enabled << target;
            if (m_widget->paste())
                pasted << target;
        }
        QCOMPARE(dumps(), before);
        QCOMPARE(dumps(), QStringLiteral("P=p1,p2,p3 M=1:F1,2:a,2:line b,1:c"));
        QCOMPARE(stack()->count(), steps);
        QCOMPARE(enabled, QStringList());
        QCOMPARE(pasted, QStringList());
        QCOMPARE(answerer.texts, QStringList());
    }
};

int main(int argc, char** argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--offer-foreign") == 0)
        return offerForeignData(argc, argv);

    // The application connects to the X server when it is made: the server
    // comes first, and the whole test runs on it.
    std::unique_ptr<KaRun::XServer> server;
    if (!QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()
        && !QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty()) {
        server.reset(new KaRun::XServer);
        if (server->start()) {
            qputenv("DISPLAY", server->display().toLocal8Bit());
            qputenv("QT_QPA_PLATFORM", "xcb");
        } else {
            server.reset();
        }
    }
    QApplication app(argc, argv);
    TestMapTreeXClipboard test(server ? server->display() : QString(), QCoreApplication::applicationFilePath());
    return QTest::qExec(&test, argc, argv);
}

#include "tst_maptree_xclipboard.moc"
