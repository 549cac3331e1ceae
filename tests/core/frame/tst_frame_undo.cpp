/*
 * Tests the undo base of the core module: ids, command icons, ownership by the shared undo stack,
 * and the message shown when a step is dropped because its file was replaced. Small commands stand
 * for real editing steps; CountingCommand records its runs through a pointer and a live count,
 * while OutdatedCommand follows the flag g_fileReplaced. The dropped-step test pushes them with
 * the flag off, moves the stack to the right index, turns the flag on and then undoes or redoes.
 * The shared stack has to be released afterwards, or its commands would carry over into later
 * cases.
 */
#include "KaCommand.h"
#include "KaCoreModule.h"
#include "KaFailureNotice.h"
#include "KaMessageBoxWatcher.h"
#include "KaTestSupport.h"

#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QThread>
#include <QTranslator>
#include <QUndoStack>
#include <QtConcurrentMap>
#include <QTest>

namespace
{
// Raised by the constructor and lowered by the destructor of CountingCommand, so 0 means that the
// stack deleted what it was given.
int g_liveCommands = 0;
// Whether another program has replaced the file of the OutdatedCommand.
bool g_fileReplaced = false;

// The target goes up on redo and down on undo, so its value is the number of these commands
// currently applied.
class CountingCommand : public KaCommand
{
public:
    // The int is not owned and must outlive any undo or redo of this command. A parent makes it a
    // child step, deleted along with that parent.
    explicit CountingCommand(int* value, QUndoCommand* parent = nullptr)
        : KaCommand(parent)
        , m_value(value)
    {
        ++g_liveCommands;
        setText(tr("created Feature"));
    }
    ~CountingCommand() override { --g_liveCommands; }
    void redoStep() override { ++*m_value; }
    void undoStep() override { --*m_value; }

private:
    int* m_value;
};

// A step whose file another program replaced after it was made: its
// undo and redo write nothing and leave History. How many of the features
// (of the layer list: layers and folders) shown the new file lacks is told
// while the step runs (during) or right after it (after), as the tree reads
// the file anew when a write or its own look finds the replacement.
class OutdatedCommand : public KaCommand
{
public:
    // The value of during decides who reports the missing count: the step itself when true, the
    // test after the step when false.
    OutdatedCommand(const QString& where, bool layerList, int missing, bool during)
        : m_where(where)
        , m_layerList(layerList)
        , m_missing(missing)
        , m_during(during)
    {
        setText(QStringLiteral("moved vertex"));
    }
    void redoStep() override { reachReplacedFile(); }
    void undoStep() override { reachReplacedFile(); }

    // Wraps a plain count in the type that tellReplaced() takes; the other fields keep their
    // defaults.
    static KaShownLack featuresLacked(int missing)
    {
        KaShownLack lack;
        lack.features = missing;
        return lack;
    }

    // Static so that the test can send the same notice after the step has run, when the command
    // may be gone.
    static void tellWhatIsMissing(const QString& where, bool layerList, int missing)
    {
        if (layerList)
            KaFailureNotice::tellListReplaced(where, missing);
        else
            KaFailureNotice::tellReplaced(where, featuresLacked(missing));
    }

private:
    // Shared by redo and undo. With the flag off it returns at once, which lets push() run redo
    // without dropping the step.
    void reachReplacedFile()
    {
        if (!g_fileReplaced)
            return;
        // Told before the drop, so this case has the count arrive first, and the told-after case
        // has it arrive second. Both must end in the same line.
        if (m_during)
            tellWhatIsMissing(m_where, m_layerList, m_missing);
        dropForReplacedFile(m_where);
    }

    QString m_where;
    bool m_layerList;
    int m_missing;
    bool m_during;
};

// Overrides icon() alone, to show that a command can replace the default picture.
class PictureCommand : public KaCommand
{
public:
    QIcon icon() const override { return QIcon(QStringLiteral(":/Resource/Command/move.svg")); }
};

// blockingMapped() calls its function with an element; the number is not used, it just sets how
// many ids are made.
QString uuidFor(int)
{
    return KaCoreModule::uuid();
}

// Draws the reference picture straight from the SVG. The fill is needed because a new QImage holds
// undefined pixels, which would spoil an exact comparison.
QImage rendered(const QString& svg, const QSize& size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QSvgRenderer(svg).render(&painter);
    return image;
}
}

class TestFrameUndo : public QObject
{
    Q_OBJECT
private slots:
    // Must stay the first test: the counter is shared by the process, so an earlier call to
    // uniqueId() would shift the expected 1, 2, 3.
    void firstUniqueIdIsOne()
    {
        QCOMPARE(KaCoreModule::uniqueId(), 1);
        QCOMPARE(KaCoreModule::uniqueId(), 2);
        QCOMPARE(KaCoreModule::uniqueId(), 3);
    }

    void defaultIconIsEmptyDocument()
    {
        int value = 0;
        CountingCommand command(&value);
        const QIcon icon = command.icon();
        QVERIFY(!icon.isNull());
        // QImage compares pixels of like formats, so the icon is converted to the format that
        // rendered() uses.
        const QImage shown = icon.pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(shown, rendered(QStringLiteral(":/Resource/Command/empty.svg"), QSize(16, 16)));

        PictureCommand own;
        const QImage ownShown =
            own.icon().pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QVERIFY(ownShown != shown);
    }

    // With no translator installed, tr() gives back its source text.
    void translationContext() { QCOMPARE(KaCommand::tr("removed feature"), QStringLiteral("removed feature")); }

    // Follows a stack from first use to release: the same pointer is returned until the release,
    // which deletes the commands, and the next request gets an empty stack.
    void sharedStackOwnsCommands()
    {
        int value = 0;
        QUndoStack* stack = KaCoreModule::undoStackInstance();
        QVERIFY(stack);
        QCOMPARE(KaCoreModule::undoStackInstance(), stack);
        stack->push(new CountingCommand(&value));
        QCOMPARE(value, 1); // pushing runs redo()
        auto* parent = new CountingCommand(&value);
        // The child belongs to its parent, so three commands are alive while the stack counts two.
        new CountingCommand(&value, parent);
        stack->push(parent);
        QCOMPARE(g_liveCommands, 3);
        QCOMPARE(stack->count(), 2);
        QCOMPARE(stack->text(0), QStringLiteral("created Feature"));
        stack->undo();
        stack->undo();
        // Undoing both entries must also take back whatever the child added, which brings the
        // value to 0.
        QCOMPARE(value, 0);
        stack->redo();
        QCOMPARE(value, 1);

        KaCoreModule::undoStackRelease();
        QCOMPARE(g_liveCommands, 0);

        QUndoStack* fresh = KaCoreModule::undoStackInstance();
        QVERIFY(fresh);
        QCOMPARE(fresh->count(), 0);
        KaCoreModule::undoStackRelease();
        // Releasing without a stack does nothing.
        KaCoreModule::undoStackRelease();
        QVERIFY(KaCoreModule::undoStackInstance());
        KaCoreModule::undoStackRelease();
    }

    // The line of a step that left History and the count of what the new
    // file lacks, told of the same replacement in the same box, are one
    // line, in English and in Chinese; without a count the line says none.
    void aDroppedStepAndWhatTheFileLacksAreOneLine_data()
    {
        // Rows differ in language, direction, kind of list, count and moment of the notice. Rows
        // that differ just in the moment expect the same text.
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<bool>("undoing");
        QTest::addColumn<bool>("layerList");
        QTest::addColumn<int>("missing");
        QTest::addColumn<bool>("during");
        QTest::addColumn<QString>("told");
        QTest::newRow("undo, features, told during")
            << false << true << false << 2 << true
            << "Undoing \"moved vertex\" was dropped: another program replaced the file of \"N\", which lacks 2 of "
               "the features shown.";
        QTest::newRow("undo, features, told after")
            << false << true << false << 2 << false
            << "Undoing \"moved vertex\" was dropped: another program replaced the file of \"N\", which lacks 2 of "
               "the features shown.";
        QTest::newRow("redo, features, told during")
            << false << false << false << 1 << true
            << "Redoing \"moved vertex\" was dropped: another program replaced the file of \"N\", which lacks 1 of "
               "the features shown.";
        QTest::newRow("undo, layer list, told during")
            << false << true << true << 3 << true
            << "Undoing \"moved vertex\" was dropped: another program replaced the file of \"N\", which lacks 3 of "
               "the layers and folders shown.";
        QTest::newRow("redo, layer list, told after")
            << false << false << true << 3 << false
            << "Redoing \"moved vertex\" was dropped: another program replaced the file of \"N\", which lacks 3 of "
               "the layers and folders shown.";
        // A count of 0 is still sent, but the sentence must end after the file name.
        QTest::newRow("undo, nothing missing")
            << false << true << false << 0 << true
            << "Undoing \"moved vertex\" was dropped: another program replaced the file of \"N\".";
        QTest::newRow("Chinese, undo, features")
            << true << true << false << 2 << true
            << QStringLiteral(
                   "撤销“moved vertex”已移出历史记录：另一程序替换了“N”的文件，新文件缺少所显示要素中的 2 个。");
        QTest::newRow("Chinese, redo, features, told after")
            << true << false << false << 2 << false
            << QStringLiteral(
                   "重做“moved vertex”已移出历史记录：另一程序替换了“N”的文件，新文件缺少所显示要素中的 2 个。");
        QTest::newRow("Chinese, undo, layer list")
            << true << true << true << 1 << true
            << QStringLiteral(
                   "撤销“moved vertex”已移出历史记录：另一程序替换了“N”的文件，新文件缺少所显示图层和文件夹中的 1 "
                   "个。");
        QTest::newRow("Chinese, redo, nothing missing")
            << true << false << true << 0 << false
            << QStringLiteral("重做“moved vertex”已移出历史记录：另一程序替换了“N”的文件。");
    }

    // Builds a stack of three steps with the outdated one in the middle, runs into it from above
    // or below, and compares all box texts with the one expected line.
    void aDroppedStepAndWhatTheFileLacksAreOneLine()
    {
        QFETCH(bool, chinese);
        QFETCH(bool, undoing);
        QFETCH(bool, layerList);
        QFETCH(int, missing);
        QFETCH(bool, during);
        QFETCH(QString, told);
        // Holds the compiled translation and deletes it at the end of the row.
        QTemporaryDir compiled;
        QTranslator translator;
        if (chinese) {
            const QString qm = compiled.filePath(QStringLiteral("core_zh_CN.qm"));
            // The .qm file is compiled from the .ts source during the test, so the Chinese rows
            // check the current translation.
            KaTest::runTool(QStringLiteral("lrelease"), {QString::fromLocal8Bit(qgetenv("KA_TEST_SOURCE_DIR"))
                                                             + QStringLiteral("/../../../translations/core_zh_CN.ts"),
                                                         QStringLiteral("-qm"), qm});
            QVERIFY(translator.load(qm));
            QCoreApplication::installTranslator(&translator);
        }
        // Both guards run even when a check returns early. This one is declared after the
        // translator and so runs before its destruction; in English rows there is nothing to
        // remove.
        const auto untranslate = qScopeGuard([&translator] { QCoreApplication::removeTranslator(&translator); });
        const auto release = qScopeGuard([] { KaCoreModule::undoStackRelease(); });
        QUndoStack* stack = KaCoreModule::undoStackInstance();
        int value = 0;
        stack->push(new CountingCommand(&value));
        // The previous row left the flag on, and push() runs redo, which would then drop the step
        // at once.
        g_fileReplaced = false;
        stack->push(new OutdatedCommand(QStringLiteral("N"), layerList, missing, during));
        stack->push(new CountingCommand(&value));
        QCOMPARE(stack->count(), 3);
        // Above the step of the replaced file, or below it for a redo.
        stack->setIndex(undoing ? 2 : 1);
        // The value was 2 after the pushes. Index 2 undoes the upper counting step, index 1 the
        // outdated step as well, which does not count; both leave 1.
        QCOMPARE(value, 1);
        g_fileReplaced = true;
        // Created before the step, so that a box opened while it runs is caught.
        KaTest::MessageBoxWatcher boxes;
        if (undoing)
            stack->undo();
        else
            stack->redo();
        if (!during)
            OutdatedCommand::tellWhatIsMissing(QStringLiteral("N"), layerList, missing);
        // Retries while events are processed, as the box need not be there at once. Comparing the
        // whole list also rules out a second box.
        QTRY_COMPARE(boxes.texts, QStringList{told});
        // The outdated step has left the stack and the two counting steps remain.
        QCOMPARE(stack->count(), 2);
    }

    void uuidForm()
    {
        // Lower-case hexadecimal in groups of 8, 4, 4, 4 and 12, without the braces that QUuid
        // adds by default.
        const QRegularExpression form(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
        // Any thread may ask; every answer is new.
        const QList<QString> made = QtConcurrent::blockingMapped<QList<QString>>(QVector<int>(400).toList(), uuidFor);
        // A repeated id would be stored once, leaving the set smaller than the 400 ids made.
        QSet<QString> seen;
        for (const QString& id : made) {
            QVERIFY2(form.match(id).hasMatch(), qPrintable(id));
            seen.insert(id);
        }
        QCOMPARE(seen.size(), made.size());
    }
};

// Icons, pixmaps and message boxes need a full application, not the guiless one.
QTEST_MAIN(TestFrameUndo)
#include "tst_frame_undo.moc"
