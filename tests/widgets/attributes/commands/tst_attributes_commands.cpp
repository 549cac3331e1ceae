/*
 * Pushes the undo commands for values, calculations, fields and layer properties, then undoes and
 * redoes them, comparing the layer object with what the sqlite3 tool reads from the file. Tests
 * build their layers afresh, nearly all in a temporary directory. Some use a local QUndoStack;
 * those about refused or dropped steps mostly use the shared stack of KaCoreModule, which they
 * clear first because it outlives a test. Failed calculations are collected through a notifier,
 * while other refusals are read from message boxes. Refusals are provoked with SQL triggers, a
 * foreign write lock, or a file that is moved or replaced.
 */
#include "KaCalculateFieldValueCommand.h"
#include "KaCore.h"
#include "KaFieldValueChangedCommand.h"
#include "KaFeatureDefnChangedCommand.h"
#include "KaCoreModule.h"
#include "KaLabelNameFieldChangeCommand.h"
#include "KaLabelVisibleChangedCommand.h"
#include "KaLayerDataMetadata.h"
#include "KaLayerPropertiesUndoCommand.h"
#include "KaMultiGeometryDataProvider.h"
#include "KaLayerVectorLayer.h"
#include "KaMessageBoxWatcher.h"
#include "KaProviderRegister.h"
#include "KaRefusedStep.h"
#include "KaVectorDataProvider.h"
#include "KaWriteLockAfter.h"
#include "LayerstoreTestUtil.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUndoStack>
#include <QTest>

using namespace LayerstoreTest;

namespace
{
// A point layer file with one field of each kind and count features; i holds the feature's number.
std::unique_ptr<KaLayerVectorLayer> makeLayer(const QString& dir, int count)
{
    // Returns null when creating, filling or reopening the file fails, so callers check the result
    // before using it. The date field gets no value and stays unset in the features added below.
    auto store = createLayer(dir, 1,
                             fields({field("i", KaFieldInteger64), field("r", KaFieldReal), field("t", KaFieldString),
                                     field("d", KaFieldDateTime)}));
    if (!store)
        return nullptr;
    QList<KaFeature> features;
    // Feature 3 gets i = 3, r = 3.5 and t = "t3". The x coordinate wraps at 90, so feature 91 lies
    // at POINT(1 1) again and 5000 features still stay within 0 to 89.
    for (int n = 1; n <= count; ++n)
        features.append(feature(*store, QStringLiteral("POINT(%1 1)").arg(n % 90),
                                {{"i", n}, {"r", n + 0.5}, {"t", QStringLiteral("t%1").arg(n)}}));
    if (!store->addFeatures(features))
        return nullptr;
    // Let go of the writing handle before the layer opens the same path, so that the layer starts
    // from the finished file.
    store.reset();
    auto layer = std::make_unique<KaLayerVectorLayer>(layerPath(dir), QStringLiteral("layer"));
    if (!layer->isValid())
        return nullptr;
    return layer;
}

// Finds the column that stores a field: mapping 3 becomes "field_3". Deleted fields keep their row
// in attribute_field with a flag set, and one name can occur there both deleted and live, so the
// query has to ask for the live one.
QString column(const QString& path, const QString& name)
{
    return QStringLiteral("field_")
           + sqlite(path, QStringLiteral("SELECT mapping FROM attribute_field WHERE name = '%1' AND NOT field_deleted;")
                              .arg(name));
}

// Every stored value of a field with its SQL type, in id order: the sqlite3 tool as the reference.
QString dump(const QString& path, const QString& name)
{
    const QString c = column(path, name);
    // typeof tells the integer 1 from the text '1', and quote tells NULL from an empty text.
    // Comparing two dumps therefore also catches a value that came back with another type.
    return sqlite(path, QStringLiteral("SELECT fid, typeof(%1), quote(%1) FROM attribute ORDER BY fid;").arg(c));
}

// The same reading for one feature, with type and value joined by a colon, as in "real:1.5".
QString cell(const QString& path, const QString& name, qint64 fid)
{
    const QString c = column(path, name);
    return sqlite(
        path, QStringLiteral("SELECT typeof(%1) || ':' || quote(%1) FROM attribute WHERE fid = %2;").arg(c).arg(fid));
}

// The smallest id in the file, so that tests need not assume where numbering starts. An empty
// table gives 0, because the empty text does not convert.
qint64 firstFid(const QString& path)
{
    return sqlite(path, QStringLiteral("SELECT min(fid) FROM attribute;")).toLongLong();
}
}

// Failure texts of calculations land in m_told. Tests check it both ways: one entry when a
// calculation had to fail, none when it succeeded or when the refusal belongs in a message box.
class TestAttributesCommands : public QObject
{
    Q_OBJECT
    QStringList m_told;

private slots:
    void initTestCase()
    {
        KaTest::resetProgramDir();
        KaCore::initialize();
        KaProviderRegister::instance()->registerMetadata(new KaLayerDataMetadata);
        // The notifier is set for the command class, not for one command, and stays in place for
        // the whole run. It captures this, so no calculation may fail after the test object is
        // gone.
        KaCalculateFieldValueCommand::setFailureNotifier([this](const QString& text) { m_told.append(text); });
    }
    // QTest runs this before each data row as well, so the texts of one row do not count in the
    // next.
    void init() { m_told.clear(); }

    // The stored column is written in the form cell() returns, with the SQL type before the colon
    // and the quoted value after it.
    void valueUndoRedo_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("stored");
        QTest::newRow("real") << "r" << QVariant(0.1234567) << "real:0.1234567";
        // 2^62 + 1 needs more digits than a double has. A detour through floating point would
        // store 4611686018427387904 and fail this row.
        QTest::newRow("int64") << "i" << QVariant(qint64((1LL << 62) + 1)) << "integer:4611686018427387905";
        // This row and the next belong together: an empty but non-null QString has to arrive as an
        // empty text, and an invalid QVariant as NULL.
        QTest::newRow("empty text") << "t" << QVariant(QString("")) << "text:''";
        QTest::newRow("null text") << "t" << QVariant() << "null:NULL";
        QTest::newRow("date") << "d" << QVariant(QDateTime(QDate(2024, 2, 29), QTime(13, 5, 7)))
                              << "text:'2024-02-29T13:05:07'";
    }
    // Writes one value, then goes back, forward and back again. The whole column is dumped after
    // an undo, so a change that reached another feature would be noticed too.
    void valueUndoRedo()
    {
        QFETCH(QString, name);
        QFETCH(QVariant, value);
        QFETCH(QString, stored);
        QTemporaryDir dir;
        auto layer = makeLayer(dir.path(), 3);
        QVERIFY(layer);
        const QString path = layerPath(dir.path());
        const qint64 fid = firstFid(path);
        const QString before = dump(path, name);
        const int index = layer->dataProvider()->fieldIndex(name);
        QVERIFY(index >= 0);
        KaFeature old;
        // The old value is read from the layer before the change, because the command does not
        // look it up: it is handed in as the last argument, and undo has to bring exactly that
        // back.
        QVERIFY(layer->features(KaFeatureRequest(fid)).next(old));

        QUndoStack stack;
        stack.push(new KaFieldValueChangedCommand(layer.get(), fid, index, value, old.field(index).value()));
        QCOMPARE(stack.count(), 1);
        QCOMPARE(stack.command(0)->text(), QStringLiteral("Layer Field Value Changed"));
        QString got = cell(path, name, fid);
        // The file may hold a blank or a T between date and time. Both are accepted by turning the
        // blank into a T before comparing.
        if (name == "d")
            got.replace(' ', 'T');
        QCOMPARE(got, stored);
        stack.undo();
        QCOMPARE(dump(path, name), before);
        stack.redo();
        got = cell(path, name, fid);
        if (name == "d")
            got.replace(' ', 'T');
        QCOMPARE(got, stored);
        stack.undo();
        QCOMPARE(dump(path, name), before);
    }

    // A value change or calculation whose undo or redo the file refuses
    // leaves the values and the step where they were, one box names the
    // layer and why; once the file takes writes the same step goes through.
    void refusedUndoAndRedoKeepTheStep_data()
    {
        QTest::addColumn<bool>("calculation");
        QTest::newRow("value") << false;
        QTest::newRow("calculation") << true;
    }
    // Runs one step through a refused undo, a working undo, a refused redo and a working redo. The
    // trigger is created and dropped from outside the layer, so the layer stays open and the same
    // command object is tried again.
    void refusedUndoAndRedoKeepTheStep()
    {
        QFETCH(bool, calculation);
        QTemporaryDir dir;
        auto layer = makeLayer(dir.path(), 3);
        QVERIFY(layer);
        const QString path = layerPath(dir.path());
        const qint64 fid = firstFid(path);
        const int index = layer->dataProvider()->fieldIndex("r");
        QUndoStack* stack = KaCoreModule::undoStackInstance();
        stack->clear();
        // The empty id list means all features. The calculation turns the first feature's 1.5 into
        // 4.5, the value change turns it into 7.25, so the rest of the test can treat both alike.
        if (calculation)
            stack->push(new KaCalculateFieldValueCommand(layer.get(), field("r", KaFieldReal), "\"r\" * 3", {}));
        else
            stack->push(new KaFieldValueChangedCommand(layer.get(), fid, index, 7.25, 1.5));
        QCOMPARE(stack->count(), 1);
        const QString text = stack->text(0);
        const QString before = QStringLiteral("real:1.5");
        const QString after = cell(path, "r", fid);
        // If the step had changed nothing, the checks below could not tell a refused undo from one
        // that went through.
        QVERIFY(after != before);
        // RAISE(ABORT) makes the UPDATE fail with the given text. The box is searched for that
        // text later, which shows that the reason comes from the file.
        const QString refuse = QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON attribute "
                                              "BEGIN SELECT RAISE(ABORT, 'refused here'); END;");
        const QString allow = QStringLiteral("DROP TRIGGER refuse;");
        // Accepts exactly one box, which has to begin with the direction and the step's own text,
        // as in: Undoing "..." could not be written to "layer". A second box for the same refusal
        // fails the check.
        const auto isBox = [&](const QStringList& texts, const QString& step) {
            return texts.size() == 1
                   && texts.at(0).startsWith(
                       QStringLiteral("%1 \"%2\" could not be written to \"layer\": ").arg(step, text))
                   && texts.at(0).contains(QStringLiteral("refused here"));
        };

        sqlite(path, refuse);
        {
            // The watcher has to exist before the undo to see its box. Its block ends before the
            // next step, so the redo below counts its own boxes from zero.
            KaTest::MessageBoxWatcher boxes;
            stack->undo();
            // QUndoStack by itself moves its index down after undo(), whatever the command
            // achieved. An index still at 1 shows that the refused step was kept as done.
            QCOMPARE(stack->index(), 1);
            QCOMPARE(cell(path, "r", fid), after);
            // The box may appear after undo() has returned, so the check is repeated while events
            // are processed instead of being made once.
            QTRY_VERIFY2(isBox(boxes.texts, QStringLiteral("Undoing")), qPrintable(boxes.texts.join('|')));
        }
        sqlite(path, allow);
        stack->undo();
        QCOMPARE(stack->index(), 0);
        QCOMPARE(cell(path, "r", fid), before);

        sqlite(path, refuse);
        {
            KaTest::MessageBoxWatcher boxes;
            stack->redo();
            // The mirror case: a refused redo has to leave the step undone, with the index at 0
            // and the old value in the file.
            QCOMPARE(stack->index(), 0);
            QCOMPARE(cell(path, "r", fid), before);
            QTRY_VERIFY2(isBox(boxes.texts, QStringLiteral("Redoing")), qPrintable(boxes.texts.join('|')));
        }
        sqlite(path, allow);
        stack->redo();
        QCOMPARE(stack->index(), 1);
        QCOMPARE(cell(path, "r", fid), after);
        // Refused undo and redo are told in boxes, even for a calculation, so the notifier must
        // have stayed silent.
        QVERIFY(m_told.isEmpty());
        // The shared stack outlives this test while the layer does not, so its commands are
        // dropped while the layer still exists.
        stack->clear();
    }

    // The first write of a value the file refuses leaves no step and is shown.
    void refusedValueIsShown()
    {
        QTemporaryDir dir;
        auto layer = makeLayer(dir.path(), 3);
        QVERIFY(layer);
        const QString path = layerPath(dir.path());
        const qint64 fid = firstFid(path);
        sqlite(path, QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON attribute "
                                    "BEGIN SELECT RAISE(ABORT, 'refused here'); END;"));
        QUndoStack* stack = KaCoreModule::undoStackInstance();
        stack->clear();
        KaTest::MessageBoxWatcher boxes;
        stack->push(
            new KaFieldValueChangedCommand(layer.get(), fid, layer->dataProvider()->fieldIndex("r"), 7.25, 1.5));
        // push() executes the command at once. A count of 0 therefore means that the command was
        // discarded after its first write failed, and History offers no step for a change that
        // never reached the file.
        QCOMPARE(stack->count(), 0);
        QCOMPARE(cell(path, "r", fid), QStringLiteral("real:1.5"));
        QTRY_COMPARE(boxes.texts.size(), 1);
        QVERIFY2(boxes.texts.at(0).startsWith(
                     QStringLiteral("\"Layer Field Value Changed\" could not be written to \"layer\": ")),
                 qPrintable(boxes.texts.at(0)));
    }

    // Commands can outlive their layer on the stack. Undo and redo then have to return without
    // touching the deleted object, for a value change as well as for a calculation.
    void closedLayerOnlyLogs()
    {
        QTemporaryDir dir;
        auto layer = makeLayer(dir.path(), 3);
        QVERIFY(layer);
        const qint64 fid = firstFid(layerPath(dir.path()));
        QUndoStack stack;
        stack.push(new KaFieldValueChangedCommand(layer.get(), fid, 0, 7, 1));
        stack.push(new KaCalculateFieldValueCommand(layer.get(), field("i", KaFieldInteger64), "\"i\" + 1", {}));
        // From here on both commands refer to a layer that no longer exists.
        layer.reset();
        stack.undo();
        stack.undo();
        stack.redo();
        stack.redo();
        // Steps without a layer are passed over but stay on the stack, so both are still counted.
        QCOMPARE(stack.count(), 2);
    }

    // Calculates into an existing field for a chosen set of features. It covers a NULL result and
    // checks that undo restores the whole column, not just the two rows that were written.
    void calculateUndoRedo()
    {
        QTemporaryDir dir;
        auto layer = makeLayer(dir.path(), 10);
        QVERIFY(layer);
        const QString path = layerPath(dir.path());
        const QString c = column(path, "r");
        const qint64 fid = firstFid(path);
        // The first feature's "i" is NULL, so its result is NULL, which is written as NULL.
        QVERIFY(layer->startEditing());
        QVERIFY(layer->changeFieldValue(fid, layer->dataProvider()->fieldIndex("i"), QVariant()));
        // The commit has to come before the dump, since the dump reads the file and not the
        // layer's pending edits.
        QVERIFY(layer->commitChanges(false));
        const QString before = dump(path, "r");
        QUndoStack stack;
        // Only two of the features.
        stack.push(new KaCalculateFieldValueCommand(layer.get(), field("r", KaFieldReal),
                                                    QStringLiteral("\"i\" * 2.25"), {fid, fid + 1}));
        QCOMPARE(stack.count(), 1);
        QVERIFY(m_told.isEmpty());
        // The second feature has i = 2, so the expected result is 2 * 2.25 = 4.5. This relies on
        // the ids of the new file being consecutive.
        QCOMPARE(sqlite(path, QStringLiteral("SELECT quote(%1) FROM attribute WHERE fid IN (%2, %3) ORDER BY fid;")
                                  .arg(c)
                                  .arg(fid)
                                  .arg(fid + 1)),
                 QStringLiteral("NULL\n4.5"));
        stack.undo();
        QCOMPARE(dump(path, "r"), before);
        const QString afterFirst = QStringLiteral("NULL\n4.5");
        stack.redo();
        QCOMPARE(sqlite(path, QStringLiteral("SELECT quote(%1) FROM attribute WHERE fid IN (%2, %3) ORDER BY fid;")
                                  .arg(c)
                                  .arg(fid)
                                  .arg(fid + 1)),
                 afterFirst);
    }

    void newFieldUndoRedoNative()
    {
        QTemporaryDir dir;
        auto layer = makeLayer(dir.path(), 5);
        QVERIFY(layer);
        const QString path = layerPath(dir.path());
        KaFieldDefn added = field("twice", KaFieldInteger64);
        // The edit origin marks the field as one still to be created. The calculation then adds it
        // before filling it, where a field without this mark is taken as already there.
        added.setOrigin(KaFieldOriginEdit);
        QUndoStack stack;
        stack.push(new KaCalculateFieldValueCommand(layer.get(), added, "\"i\" * 2", {}));
        const QString values = dump(path, "twice");
        QCOMPARE(sqlite(path, QStringLiteral("SELECT group_concat(%1) FROM attribute;").arg(column(path, "twice"))),
                 QStringLiteral("2,4,6,8,10"));
        stack.undo();
        QCOMPARE(layer->dataProvider()->fieldIndex("twice"), -1);
        stack.redo();
        QVERIFY(layer->dataProvider()->fieldIndex("twice") >= 0);
        // dump() looks up the column by name again, so this compares the values whatever column
        // the field has after the redo.
        QCOMPARE(dump(path, "twice"), values);
    }

    // The same round trip on a layer of the memory provider, which has no layer file behind it.
    // The values are therefore read through the layer itself and not with sqlite3.
    void newFieldRedoOnOtherLayer()
    {
        KaVectorLayer layer(QStringLiteral("?geometry=Point&field=i:integer&srs=EPSG:4326"), QStringLiteral("m"),
                            QStringLiteral("memory"));
        QVERIFY(layer.isValid());
        QList<KaFeature> features;
        for (int n = 1; n <= 3; ++n) {
            KaFeature f(layer.featureDefn());
            std::unique_ptr<KaGeometry> g(KaGeometryFactory::fromWKT(QStringLiteral("POINT(%1 1)").arg(n)));
            f.setGeometry(g.get());
            f.setField(QStringLiteral("i"), n);
            features.append(f);
        }
        QVERIFY(layer.startEditing());
        QVERIFY(layer.addFeatures(features));
        // The calculation is meant to work on stored features, so the three are committed before
        // it is pushed.
        QVERIFY(layer.commitChanges(false));
        KaFieldDefn added = field("twice", KaFieldInteger64);
        added.setOrigin(KaFieldOriginEdit);
        auto values = [&layer]() {
            QStringList out;
            KaFeatureIterator it = layer.features();
            KaFeature f;
            while (it.next(f))
                out << f.field(QStringLiteral("twice")).value().toString();
            // Sorting makes the result independent of the order in which the provider returns
            // features. The values are sorted as text, which is the same as by number here because
            // 2, 4 and 6 have one digit.
            std::sort(out.begin(), out.end());
            return out.join(',');
        };
        QUndoStack stack;
        stack.push(new KaCalculateFieldValueCommand(&layer, added, "\"i\" * 2", {}));
        QCOMPARE(values(), QStringLiteral("2,4,6"));
        stack.undo();
        QCOMPARE(layer.dataProvider()->fieldIndex("twice"), -1);
        stack.redo();
        QVERIFY(layer.dataProvider()->fieldIndex("twice") >= 0);
        QCOMPARE(values(), QStringLiteral("2,4,6"));
        QVERIFY(m_told.isEmpty());
    }

    // One refused row out of 5000 has to take back the whole calculation, however many rows were
    // written before it.
    void failingWriteLeavesLayerAsBefore()
    {
        QTemporaryDir dir;
        auto layer = makeLayer(dir.path(), 5000);
        QVERIFY(layer);
        const QString path = layerPath(dir.path());
        const QString c = column(path, "r");
        // OFFSET skips 2999 ids, so this is the 3000th in ascending order.
        const qint64 fid3000 = sqlite(path, "SELECT fid FROM attribute ORDER BY fid LIMIT 1 OFFSET 2999;").toLongLong();
        // The 3000th write fails inside the file, as a full disk or a foreign constraint would.
        sqlite(path, QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE OF %1 ON attribute WHEN NEW.fid = %2 "
                                    "AND NEW.%1 IS NOT OLD.%1 BEGIN SELECT RAISE(ABORT, 'refused'); END;")
                         .arg(c)
                         .arg(fid3000));
        // Taken after the trigger is in place, so that the calculation is the one thing between
        // the two dumps.
        const QString before = dump(path, "r");
        QUndoStack stack;
        stack.push(new KaCalculateFieldValueCommand(layer.get(), field("r", KaFieldReal), "\"r\" * 3", {}));
        // The trigger fires for one id and lets the other rows through, so an unchanged column
        // means that their writes were taken back as well.
        QCOMPARE(dump(path, "r"), before);
        QCOMPARE(m_told.size(), 1);
        // No command claims a calculation that did not happen.
        QCOMPARE(stack.count(), 0);
        // Beyond the values, the file itself must still be a sound database after the aborted
        // write.
        QCOMPARE(sqlite(path, "PRAGMA integrity_check;"), QStringLiteral("ok"));
    }

    // Another program takes the file's write lock before each write of a
    // calculation in turn: a refused one leaves the file (read by sqlite3),
    // the layer's fields and values and the stack as they were, and says
    // so once in the file's own words; once no write meets the lock the
    // calculation is taken.
    void calculationLockedBeforeEachWrite_data()
    {
        QTest::addColumn<bool>("newField");
        QTest::newRow("into a new field") << true;
        QTest::newRow("into a field") << false;
    }
    // Moves the lock one write further in each round: before the first write, then after one, and
    // so on. The number of writes is not written down anywhere; the loop finds its own end in the
    // round where the calculation finishes without meeting the lock.
    void calculationLockedBeforeEachWrite()
    {
        QFETCH(bool, newField);
        KaFieldDefn target = newField ? field("twice", KaFieldInteger64) : field("r", KaFieldReal);
        if (newField)
            target.setOrigin(KaFieldOriginEdit);
        for (int after = 0;; ++after) {
            // Each round gets a new directory and a new layer, so nothing left by a refused round
            // can influence the next one.
            QTemporaryDir dir;
            auto layer = makeLayer(dir.path(), 5);
            QVERIFY(layer);
            const QString path = layerPath(dir.path());
            // Field list, table columns and rows together. A column left behind by a refused new
            // field would show in table_info even if no field pointed to it.
            const auto file = [&path]() {
                return sqlite(path, "SELECT name, mapping, field_deleted FROM attribute_field ORDER BY mapping;") + '\n'
                       + sqlite(path, "PRAGMA table_info(attribute);") + '\n'
                       + sqlite(path, "SELECT * FROM attribute ORDER BY fid;");
            };
            // What the open layer answers, read separately from the file. A rollback in the file
            // alone could leave the layer with a field or value that is no longer stored.
            const auto answers = [&layer]() {
                QStringList out{layer->featureDefn().names().join(',')};
                KaFeatureIterator it = layer->features();
                KaFeature f;
                while (it.next(f)) {
                    QStringList values;
                    for (const QVariant& value : f.attributes())
                        values << value.toString();
                    out << values.join('|');
                }
                return out.join('\n');
            };
            const QString fileBefore = file();
            const QString answersBefore = answers();
            m_told.clear();
            QUndoStack stack;
            // The lock object has to be set up before the push, since the command does its writing
            // inside push().
            KaTest::WriteLockAfter lock(path, after);
            stack.push(new KaCalculateFieldValueCommand(layer.get(), target, "\"i\" * 2", {}));
            lock.release();
            // Without this check, a lock that was never obtained would look like a calculation
            // that never met it, and the loop would end with nothing tested.
            QVERIFY(lock.taken());
            // No write met the lock, so the calculation needed no more than the writes let through
            // before it. Further rounds would show nothing new.
            if (lock.met() == 0) {
                // Meeting no lock in the very first round would mean that there was no write to
                // refuse at all.
                QVERIFY2(after > 0, "the calculation wrote nothing");
                QCOMPARE(stack.count(), 1);
                QVERIFY2(m_told.isEmpty(), qPrintable(m_told.join('|')));
                // The features have i from 1 to 5. The new integer field holds 2 to 10 as whole
                // numbers, while the existing real field gives the same results as 2.0 to 10.0.
                QCOMPARE(
                    sqlite(path,
                           QStringLiteral("SELECT group_concat(%1) FROM attribute;").arg(column(path, target.name()))),
                    newField ? QStringLiteral("2,4,6,8,10") : QStringLiteral("2.0,4.0,6.0,8.0,10.0"));
                break;
            }
            // Names the round in a failure message, because the data row alone does not tell at
            // which write it went wrong.
            const QString where = QStringLiteral("locked after %1 write(s)").arg(after);
            QVERIFY2(stack.count() == 0, qPrintable(where));
            QVERIFY2(file() == fileBefore, qPrintable(where));
            QVERIFY2(answers() == answersBefore, qPrintable(where));
            QVERIFY2(m_told.size() == 1 && m_told.first().contains("another program holds the file locked")
                         && m_told.first().endsWith("The layer was left as it was."),
                     qPrintable(where + ": " + m_told.join('|')));
        }
    }

    // Another program renames an older copy over the file of a layer after
    // a calculation: its undo writes nothing, the step leaves History with
    // one line, and the step of the other layer below it is undone next.
    void calculationOfAReplacedFileLeavesHistory_data()
    {
        QTest::addColumn<bool>("newField");
        QTest::newRow("into a new field") << true;
        QTest::newRow("into a field") << false;
    }
    // Two layers share the stack: the value change of the other layer lies below the calculation.
    // Dropping the upper step must neither disturb the lower one nor write into the file that has
    // taken the place of the old one.
    void calculationOfAReplacedFileLeavesHistory()
    {
        QFETCH(bool, newField);
        QTemporaryDir dir;
        QTemporaryDir otherDir;
        auto layer = makeLayer(dir.path(), 3);
        auto other = makeLayer(otherDir.path(), 3);
        QVERIFY(layer && other);
        const QString path = layerPath(dir.path());
        const QString otherPath = layerPath(otherDir.path());
        const qint64 fid = firstFid(otherPath);
        QUndoStack* stack = KaCoreModule::undoStackInstance();
        stack->clear();
        stack->push(
            new KaFieldValueChangedCommand(other.get(), fid, other->dataProvider()->fieldIndex("r"), 7.25, 1.5));
        const QString older = path + QStringLiteral(".older");
        // The copy is made through SQLite and not as a plain file, so it also contains commits
        // that are still in the log. It is taken before the calculation and so lacks its result.
        // The command prints nothing on success.
        QCOMPARE(sqlite(path, QStringLiteral(".backup '%1'").arg(older)), QString());
        KaFieldDefn target = newField ? field("twice", KaFieldInteger64) : field("r", KaFieldReal);
        if (newField)
            target.setOrigin(KaFieldOriginEdit);
        stack->push(new KaCalculateFieldValueCommand(layer.get(), target, "\"i\" * 2", {}));
        QCOMPARE(stack->count(), 2);
        const QString rows = QStringLiteral("SELECT * FROM attribute_field; SELECT * FROM attribute ORDER BY fid;");
        // The content of the copy is noted before the move. It is the reference that the file at
        // the layer's path has to match from then on.
        const QString copied = sqlite(older, rows);
        // A move within one directory is a rename, which puts another file under the path while
        // the layer still has the former one open.
        QCOMPARE(QProcess::execute(QStringLiteral("mv"), {older, path}), 0);

        KaTest::MessageBoxWatcher boxes;
        stack->undo();
        // Count and index both at 1 mean that the calculation is gone and the step below it still
        // counts as done. A merely undone calculation would leave the count at 2.
        QCOMPARE(stack->count(), 1);
        QCOMPARE(stack->index(), 1);
        // The layer's next read takes the new file in: sqlite3 no longer
        // reads the old file's log beside it.
        layer->featureCount();
        QCOMPARE(sqlite(path, rows), copied);
        QTRY_COMPARE(boxes.texts, QStringList{QStringLiteral("Undoing \"Calculate Field Value\" was dropped: another "
                                                             "program replaced the file of \"layer\".")});
        // The next undo reaches the other layer's step, whose file was not replaced, and writes
        // there as usual.
        stack->undo();
        QCOMPARE(stack->index(), 0);
        QCOMPARE(cell(otherPath, "r", fid), QStringLiteral("real:1.5"));
        // Undoing the other layer's step must leave the replaced file alone too.
        QCOMPARE(sqlite(path, rows), copied);
        QVERIFY(m_told.isEmpty());
        stack->clear();
    }

    void failingNewFieldIsDropped()
    {
        QTemporaryDir dir;
        auto layer = makeLayer(dir.path(), 3);
        QVERIFY(layer);
        KaFieldDefn added = field("bad", KaFieldReal);
        added.setOrigin(KaFieldOriginEdit);
        QUndoStack stack;
        // Text times a number fails to evaluate for every feature.
        stack.push(new KaCalculateFieldValueCommand(layer.get(), added, "\"t\" * 2", {}));
        // The field is created for the calculation, so it has to disappear again when no value can
        // be computed. One message is told and no step remains.
        QCOMPARE(layer->dataProvider()->fieldIndex("bad"), -1);
        QCOMPARE(m_told.size(), 1);
        QCOMPARE(stack.count(), 0);
    }

    // An expression that cannot be parsed writes nothing. In contrast to a calculation that fails
    // while evaluating or writing, its command is expected to stay on the stack.
    void unparsableExpressionChangesNothing()
    {
        QTemporaryDir dir;
        auto layer = makeLayer(dir.path(), 3);
        QVERIFY(layer);
        const QString path = layerPath(dir.path());
        const QString before = dump(path, "r");
        QUndoStack stack;
        stack.push(new KaCalculateFieldValueCommand(layer.get(), field("r", KaFieldReal), "\"r\" * * (", {}));
        QCOMPARE(dump(path, "r"), before);
        QCOMPARE(stack.count(), 1);
    }

    // Three property changes are grouped under one parent command, so History shows one step and a
    // single undo takes back all three.
    void propertiesMacroUndoesInReverse()
    {
        QTemporaryDir dir;
        auto layer = makeLayer(dir.path(), 3);
        QVERIFY(layer);
        // The name field and the levels belong to this provider type, not to the general provider
        // interface, hence the cast.
        auto* provider = dynamic_cast<KaMultiGeometryDataProvider*>(layer->dataProvider());
        QVERIFY(provider);
        QVERIFY(provider->setFeatureNameField(QStringLiteral("i")));
        const QString oldName = layer->name();
        const QString oldNameField = provider->featureNameField();
        const int oldMax = provider->maxLevel();
        const int oldMin = provider->minLevel();
        const bool oldRange = layer->isVisibilityOfScaleRange();

        QUndoStack stack;
        // The children are created with the macro as parent, which owns and runs them. That is why
        // their pointers are not kept and why only the macro is pushed.
        auto* macro = new KaLayerPropertiesUndoCommand;
        new KaLayerNameChangeCommand(layer.get(), QStringLiteral("渲染层"), macro);
        new KaFeatureNameFieldChangeCommand(provider, QStringLiteral("t"), macro);
        // The first member means visible at all scales, the opposite of
        // isVisibilityOfScaleRange(), hence !oldRange for the old state. It is followed by the
        // highest and the lowest level, where -1 stands for a level that undo leaves alone.
        new KaLayerVisibleScaleChangeCommand(layer.get(), {false, 15, 5}, {!oldRange, -1, -1}, macro);
        stack.push(macro);
        QCOMPARE(stack.count(), 1);
        QCOMPARE(stack.command(0)->text(), QStringLiteral("Layer Properties changed"));
        QCOMPARE(layer->name(), QStringLiteral("渲染层"));
        QCOMPARE(provider->featureNameField(), QStringLiteral("t"));
        QVERIFY(layer->isVisibilityOfScaleRange());
        // Levels and scales run in opposite directions: the highest level, 15, gives minScale and
        // the lowest, 5, gives maxScale.
        QCOMPARE(layer->minScale(), KaCoreModule::Instance()->convertKaMapScale(15));
        QCOMPARE(layer->maxScale(), KaCoreModule::Instance()->convertKaMapScale(5));
        QCOMPARE(provider->maxLevel(), 15);
        QCOMPARE(provider->minLevel(), 5);
        // Reopening shows the stored levels.
        {
            KaLayerVectorLayer again(layerPath(dir.path()), QStringLiteral("again"));
            auto* p = dynamic_cast<KaMultiGeometryDataProvider*>(again.dataProvider());
            QVERIFY(p);
            QCOMPARE(p->maxLevel(), 15);
            QCOMPARE(p->minLevel(), 5);
        }
        stack.undo();
        QCOMPARE(layer->name(), oldName);
        QCOMPARE(provider->featureNameField(), oldNameField);
        QCOMPARE(layer->isVisibilityOfScaleRange(), oldRange);
        // Both levels -1: only the visibility flag went back.
        QCOMPARE(provider->maxLevel(), 15);
        QCOMPARE(provider->minLevel(), 5);
        Q_UNUSED(oldMax);
        Q_UNUSED(oldMin);
        layer.reset();
        stack.redo(); // the layer is gone: only logged
    }

    // The command is given the new state alone, so its undo can just show the opposite. Labels are
    // switched on first so that this opposite is also the state before the change.
    void labelVisibleUndoShowsOpposite()
    {
        QTemporaryDir dir;
        auto layer = makeLayer(dir.path(), 1);
        QVERIFY(layer);
        layer->setLabelsEnabled(true);
        QUndoStack stack;
        stack.push(new KaLabelVisibleChangedCommand(layer.get(), false));
        QVERIFY(!layer->labelsIsEnabled());
        stack.undo();
        QVERIFY(layer->labelsIsEnabled());
        stack.redo();
        QVERIFY(!layer->labelsIsEnabled());
    }

    // Removes and adds fields in one step, including a name that is removed and added again with
    // another type. Undo has to bring back the old columns with their values, not just fields of
    // the same names.
    void fieldDefinitionUndoRedo()
    {
        QTemporaryDir dir;
        auto layer = makeLayer(dir.path(), 4);
        QVERIFY(layer);
        const QString path = layerPath(dir.path());
        const QString iValues = dump(path, "i");
        const QString tValues = dump(path, "t");
        KaFieldDefn added = field("extra", KaFieldString);
        added.setOrigin(KaFieldOriginEdit);
        QUndoStack stack;
        // Delete "i", add "extra", and delete and re-add one name ("t").
        KaFieldDefn readded = field("t", KaFieldReal);
        readded.setOrigin(KaFieldOriginEdit);
        // The name "t" stands in both lists: the text field goes and a real field takes its name.
        // The old column has to survive this, since undo needs its texts.
        stack.push(new KaFeatureDefnChangedCommand(layer.get(), {"i", "t"}, {added, readded}));
        QCOMPARE(stack.command(0)->text(), QStringLiteral("Layer FeatureDefn changed"));
        QCOMPARE(layer->dataProvider()->fieldIndex("i"), -1);
        QVERIFY(layer->dataProvider()->fieldIndex("extra") >= 0);
        QVERIFY(layer->dataProvider()->fieldIndex("t") >= 0);
        stack.undo();
        QCOMPARE(layer->dataProvider()->fieldIndex("extra"), -1);
        QCOMPARE(dump(path, "i"), iValues);
        QCOMPARE(dump(path, "t"), tValues);
        stack.redo();
        QCOMPARE(layer->dataProvider()->fieldIndex("i"), -1);
        QVERIFY(layer->dataProvider()->fieldIndex("extra") >= 0);
        const QString readdedValues = dump(path, "t");
        // Both the old and the new "t" can have a row in the field list, so exactly one of them
        // may be live.
        QCOMPARE(sqlite(path, "SELECT count(*) FROM attribute_field WHERE name = 't' AND NOT field_deleted;"),
                 QStringLiteral("1"));
        // Every round must leave the layer's own field list equal to the file's, or the next
        // round deletes fields by stale indexes.
        for (int round = 0; round < 3; ++round) {
            stack.undo();
            QCOMPARE(dump(path, "i"), iValues);
            QCOMPARE(dump(path, "t"), tValues);
            // The layer keeps a field list of its own beside the provider's. Both are compared in
            // each direction, since a mismatch after the undo would harm the following redo.
            QCOMPARE(layer->featureDefn().names(), layer->dataProvider()->featureDefn().names());
            QCOMPARE(layer->fieldIndex("extra"), -1);
            stack.redo();
            QCOMPARE(dump(path, "t"), readdedValues);
            QCOMPARE(layer->featureDefn().names(), layer->dataProvider()->featureDefn().names());
            QCOMPARE(layer->fieldIndex("i"), -1);
            // The file began with i, r, t, d. Hiding i and t leaves r and d in their places, and
            // the added fields follow in the order they were given, so the same list is expected
            // after each round.
            QCOMPARE(sqlite(path, "SELECT group_concat(name) FROM (SELECT name FROM attribute_field WHERE NOT "
                                  "field_deleted ORDER BY mapping);"),
                     QStringLiteral("r,d,extra,t"));
        }
    }

    // A field change is one write of the file each way: a refused one
    // changes no field, is shown once naming the layer, and (undo or redo)
    // keeps its step to be tried again.
    void refusedFieldChangeKeepsItsStep()
    {
        QTemporaryDir dir;
        auto layer = makeLayer(dir.path(), 3);
        QVERIFY(layer);
        const QString path = layerPath(dir.path());
        const QString iValues = dump(path, "i");
        // The names of the live fields in column order. A change that was applied halfway would
        // show here as a missing or an additional name.
        const auto live = [&path]() {
            return sqlite(path, "SELECT group_concat(name) FROM (SELECT name FROM attribute_field "
                                "WHERE NOT field_deleted ORDER BY mapping);");
        };
        const QString before = live();
        // The state after a complete change: "i" is gone and "extra" comes last.
        const QString after = QStringLiteral("r,t,d,extra");
        KaFieldDefn added = field("extra", KaFieldString);
        added.setOrigin(KaFieldOriginEdit);
        // The argument chooses which half of the change fails. An INSERT adds a field, while an
        // UPDATE of field_deleted hides one or brings one back, so either half can be refused
        // while the other would have succeeded.
        const auto refuse = [&path](const QString& when) {
            sqlite(path,
                   QStringLiteral("CREATE TRIGGER refuse BEFORE %1 BEGIN SELECT RAISE(ABORT, 'refused here'); END;")
                       .arg(when));
        };
        const auto allow = [&path]() { sqlite(path, "DROP TRIGGER refuse;"); };
        // The step includes its trailing blank, as in "Undoing ", because the message of a first
        // change has no word in front of the quoted name.
        const auto isBox = [](const QStringList& texts, const QString& step) {
            return texts.size() == 1
                   && texts.at(0).startsWith(
                       QStringLiteral("%1\"Layer FeatureDefn changed\" could not be written to \"layer\": ").arg(step))
                   && texts.at(0).contains(QStringLiteral("refused here"));
        };
        QUndoStack* stack = KaCoreModule::undoStackInstance();
        stack->clear();

        // The new field refused: "i" stays too.
        refuse("INSERT ON attribute_field");
        {
            KaTest::MessageBoxWatcher boxes;
            stack->push(new KaFeatureDefnChangedCommand(layer.get(), {"i"}, {added}));
            QCOMPARE(stack->count(), 0);
            QCOMPARE(live(), before);
            QTRY_VERIFY2(isBox(boxes.texts, QString()), qPrintable(boxes.texts.join('|')));
        }
        allow();
        // The refused command is no longer on the stack, so the change is pushed as a new one.
        // After a refused undo or redo, in contrast, the existing step is repeated.
        stack->push(new KaFeatureDefnChangedCommand(layer.get(), {"i"}, {added}));
        QCOMPARE(stack->count(), 1);
        QCOMPARE(live(), after);

        // Bringing "i" back refused: "extra" stays too.
        refuse("UPDATE ON attribute_field WHEN NOT NEW.field_deleted");
        {
            KaTest::MessageBoxWatcher boxes;
            stack->undo();
            QCOMPARE(stack->index(), 1);
            QCOMPARE(live(), after);
            // The layer's own list must agree with the provider's after a refusal too, not only
            // after a change that went through.
            QCOMPARE(layer->featureDefn().names(), layer->dataProvider()->featureDefn().names());
            QTRY_VERIFY2(isBox(boxes.texts, QStringLiteral("Undoing ")), qPrintable(boxes.texts.join('|')));
        }
        allow();
        stack->undo();
        QCOMPARE(stack->index(), 0);
        QCOMPARE(live(), before);
        QCOMPARE(dump(path, "i"), iValues);

        // Hiding "i" again refused: "extra" stays away too.
        refuse("UPDATE ON attribute_field WHEN NEW.field_deleted");
        {
            KaTest::MessageBoxWatcher boxes;
            stack->redo();
            QCOMPARE(stack->index(), 0);
            QCOMPARE(live(), before);
            QTRY_VERIFY2(isBox(boxes.texts, QStringLiteral("Redoing ")), qPrintable(boxes.texts.join('|')));
        }
        allow();
        stack->redo();
        QCOMPARE(stack->index(), 1);
        QCOMPARE(live(), after);
        QCOMPARE(layer->featureDefn().names(), layer->dataProvider()->featureDefn().names());
        stack->clear();
    }

    // A layer property or field change the layer file refuses (the file
    // moved away while open) is shown once, naming the layer; the change
    // leaves no step, its undo or redo keeps the step, to be tried again once
    // the file is back. The file and the layer keep what they held.
    void refusedPropertyChangeIsShown_data()
    {
        // Each of the five commands is tried in three places, first change, undo and redo, which
        // gives 15 rows. An empty step stands for the first change, so the rows are named like
        // "label field change" and "label field Undoing".
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("step");
        const QStringList commands{"label field", "feature name field", "visible scale", "label visible", "fields"};
        const QStringList steps{QString(), QStringLiteral("Undoing"), QStringLiteral("Redoing")};
        for (const QString& command : commands) {
            for (const QString& step : steps)
                QTest::newRow(qPrintable(command + ' ' + (step.isEmpty() ? QStringLiteral("change") : step)))
                    << command << step;
        }
    }
    void refusedPropertyChangeIsShown()
    {
        QFETCH(QString, command);
        QFETCH(QString, step);
        QTemporaryDir dir;
        auto layer = makeLayer(dir.path(), 3);
        QVERIFY(layer);
        const QString path = layerPath(dir.path());
        auto* provider = dynamic_cast<KaMultiGeometryDataProvider*>(layer->dataProvider());
        QVERIFY(provider);
        layer->setLabelsEnabled(true);
        // Both name fields start at "i" and labels start switched on, so that changing to "t" or
        // hiding the labels is a real change and not a repetition of the present state.
        QVERIFY(provider->setLabelNameField("i") && provider->setFeatureNameField("i"));
        // Builds a new command on each call, because a pushed command belongs to the stack and a
        // refused one does not remain there. The old label field is read at that moment.
        const auto make = [&]() -> KaCommand* {
            if (command == "label field")
                return new KaLabelNameFieldChangeCommand(layer.get(), "t", provider->labelNameField());
            if (command == "label visible")
                return new KaLabelVisibleChangedCommand(layer.get(), false);
            if (command == "fields") {
                KaFieldDefn added = field("extra", KaFieldString);
                added.setOrigin(KaFieldOriginEdit);
                return new KaFeatureDefnChangedCommand(layer.get(), {"i"}, {added});
            }
            // The other two commands are wrapped in the properties macro, so the box is expected
            // to show the macro's text and not that of the child.
            auto* macro = new KaLayerPropertiesUndoCommand;
            if (command == "feature name field")
                new KaFeatureNameFieldChangeCommand(provider, "t", macro);
            else
                new KaLayerVisibleScaleChangeCommand(layer.get(), {false, 15, 5}, {true, 22, 0}, macro);
            return macro;
        };
        // What the file holds and what the layer shows.
        const auto state = [&]() {
            const QString file =
                sqlite(path, "SELECT name_filed, lable_filed, level_min, level_max, always_visible, "
                             "label_visible FROM properties_schema;")
                + sqlite(path, "SELECT group_concat(name) FROM attribute_field WHERE NOT field_deleted;");
            return file
                   + QStringLiteral("|%1 %2 %3")
                         .arg(layer->labelsIsEnabled())
                         .arg(layer->isVisibilityOfScaleRange())
                         .arg(layer->featureDefn().names().join(','));
        };
        // This command is built just to learn its text and is deleted at once without having been
        // executed.
        const QString text = std::unique_ptr<KaCommand>(make())->text();
        QUndoStack* stack = KaCoreModule::undoStackInstance();
        stack->clear();
        QString box;
        // The helper is given the way to push, the way to move the file and the state to compare.
        // With away true the file is renamed to a name ending in ".away", and with false it gets
        // its own name back, while the layer stays open throughout.
        KaTest::checkRefusedStep(
            stack, step, [&]() { stack->push(make()); },
            [&](bool away) { return away ? QFile::rename(path, path + ".away") : QFile::rename(path + ".away", path); },
            state, &box);
        // A failed check inside the helper returns from the helper alone. Without this line the
        // test would go on and compare a box that may never have been filled.
        if (QTest::currentTestFailed())
            return;
        // A first change is named by its quoted text, while undo and redo put their word in front,
        // as in: Undoing "...".
        const QString action =
            step.isEmpty() ? QStringLiteral("\"%1\"").arg(text) : QStringLiteral("%1 \"%2\"").arg(step, text);
        QCOMPARE(box,
                 QStringLiteral("%1 could not be written to \"layer\": the file is no longer on disk.").arg(action));
        stack->clear();
    }

    // Changes the label field and takes the change back. The first value is set and read back
    // beforehand, so undo is compared with what the provider itself reported.
    void labelFieldUndoRedo()
    {
        QTemporaryDir dir;
        auto layer = makeLayer(dir.path(), 1);
        QVERIFY(layer);
        auto* provider = dynamic_cast<KaMultiGeometryDataProvider*>(layer->dataProvider());
        QVERIFY(provider);
        QVERIFY(provider->setLabelNameField(QStringLiteral("i")));
        const QString old = provider->labelNameField();
        QUndoStack stack;
        stack.push(new KaLabelNameFieldChangeCommand(layer.get(), "t", old));
        QCOMPARE(stack.command(0)->text(), QStringLiteral("Layer Label Field changed"));
        QCOMPARE(provider->labelNameField(), QStringLiteral("t"));
        {
            // A second layer opened on the same path reads the field from the file, which shows
            // that the change was stored and not merely kept in the first layer's provider.
            KaLayerVectorLayer again(layerPath(dir.path()), QStringLiteral("again"));
            QCOMPARE(dynamic_cast<KaMultiGeometryDataProvider*>(again.dataProvider())->labelNameField(),
                     QStringLiteral("t"));
        }
        stack.undo();
        QCOMPARE(provider->labelNameField(), old);
    }
};

// The test class with Q_OBJECT is defined in a source file and not in a header, so the moc output
// has to be included below it. Without that the class lacks its meta-object, through which QTest
// finds the test slots.
QTEST_MAIN(TestAttributesCommands)
#include "tst_attributes_commands.moc"
