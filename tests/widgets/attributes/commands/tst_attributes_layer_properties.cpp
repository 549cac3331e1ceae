/*
 * Drives the layer properties dialog and the panel that launches dialogs through their child
 * widgets, and checks the outcome in the widgets, in the layer object, in the layer file and on
 * the shared undo stack. A test writes a small layer file into one temporary folder, opens it as a
 * vector layer, builds the dialog on it and clicks Ok or Apply, which may push one command whose
 * children are the single changes. initTestCase has to run first, as it registers the provider and
 * fetches the stack; init then empties the stack. The folder is shared, so each file needs a name
 * of its own.
 */
#include "KaCore.h"
#include "KaCoreModule.h"
#include "KaLayerDataMetadata.h"
#include "KaLayerPropertiesDialog.h"
#include "KaLayerPropertiesPannel.h"
#include "KaLayerVectorLayer.h"
#include "KaProviderRegister.h"
#include "LayerstoreTestUtil.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUndoStack>
#include <QTest>

using namespace LayerstoreTest;

namespace
{
// Searches all descendants, not only direct children. The result is null when no descendant has
// both this name and this type, and the callers use it unchecked, so the names passed in must
// match the object names in the dialog.
template <typename T>
T* child(QObject* dialog, const char* name)
{
    return dialog->findChild<T*>(QLatin1String(name));
}

// Takes the level numbers from the items' data, not from their text such as "3 Level", so that a
// list can be compared with range().
QList<int> levels(QComboBox* box)
{
    QList<int> out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemData(i).toInt();
    return out;
}

// Both ends are included: range(10, 22) gives 13 numbers. A last below first gives an empty list.
QList<int> range(int first, int last)
{
    QList<int> out;
    for (int i = first; i <= last; ++i)
        out << i;
    return out;
}

// A layer whose owner does not allow editing.
class ReadOnlyLayer : public KaLayerVectorLayer
{
public:
    using KaLayerVectorLayer::KaLayerVectorLayer;
    // The file underneath is an ordinary layer file; this answer is the only thing that differs
    // from the other layers tested here.
    bool isSupportsEditing() const override { return false; }
};

// Looks the level up by its data because its row shifts once a box is narrowed: with 10 to 22
// listed, level 12 is row 2. For a level not listed findData gives -1, which clears the selection.
void selectLevel(QComboBox* box, int level)
{
    box->setCurrentIndex(box->findData(level));
}
}

// QtTest runs the private slots as tests in the order declared, and a slot ending in _data
// supplies the rows for the test of the same name. The temporary folder is a member, so the layer
// files last until the whole run is over.
class TestLayerProperties : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // Borrowed from KaCoreModule, not owned. It is null until initTestCase has run.
    QUndoStack* m_stack = nullptr;

    // Writes a layer file with one feature and returns its path, or an empty string if a step
    // failed. Type 3 gets a triangle, any other type a point, the mixed type 7 included. The store
    // is local, so it is out of scope before a test opens the file.
    QString makeLayerFile(const QString& name, int type)
    {
        auto store = createLayer(m_dir.path(), type, fields({field("height", KaFieldReal)}), name);
        if (!store)
            return QString();
        // The triangle spans 1 to 2 on both axes and the point lies at 1, 2; the bound labels
        // checked in the tests come from these numbers.
        QList<KaFeature> features{
            feature(*store, type == 3 ? "POLYGON((1 1,2 1,2 2,1 1))" : "POINT(1 2)", {{"height", 1.5}})};
        if (!store->addFeatures(features))
            return QString();
        return layerPath(m_dir.path(), name);
    }

private slots:
    // Runs once before the first test. m_stack has to be set here because init() uses it before
    // every test.
    void initTestCase()
    {
        KaTest::resetProgramDir();
        KaCore::initialize();
        KaProviderRegister::instance()->registerMetadata(new KaLayerDataMetadata);
        m_stack = KaCoreModule::undoStackInstance();
    }
    // Runs before each test and each data row, so the counts checked below start at zero whatever
    // was pushed earlier.
    void init() { m_stack->clear(); }

    void okWithoutChangesPushesNothing()
    {
        const QString path = makeLayerFile("plain", 1);
        KaLayerVectorLayer layer(path, "plain");
        QVERIFY(layer.isValid());
        KaLayerPropertiesDialog dialog(&layer);
        // As wide as ever; as high as its rows, with no empty room above the buttons.
        QCOMPARE(dialog.width(), 420);
        // The height depends on font and style, so it is held between two limits instead of
        // compared with one number; a failure prints the actual height.
        QVERIFY2(dialog.height() < 535 && dialog.height() >= dialog.minimumSizeHint().height(),
                 qPrintable(QString::number(dialog.height())));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("[plain] Layer Properties"));
        QVERIFY(!child<QPushButton>(&dialog, "pushButton_Apply")->isEnabled());
        // isHidden() is true only for a widget hidden on purpose. The dialog is not shown here, so
        // isVisible() would be false for every child and prove nothing.
        QVERIFY(child<QPushButton>(&dialog, "pushButton_DigitaMap")->isHidden());
        // Point layers have no name-field row.
        QVERIFY(child<QComboBox>(&dialog, "comboBox_NameField")->isHidden());
        QCOMPARE(child<QLabel>(&dialog, "label_Contain")->text(), QStringLiteral("1 Features"));
        // A single point is its own bounds.
        QCOMPARE(child<QLabel>(&dialog, "label_MinBound")->text(), QStringLiteral("1.000000, 2.000000"));
        QCOMPARE(child<QLabel>(&dialog, "label_MaxBound")->text(), QStringLiteral("1.000000, 2.000000"));
        // The store's default range ends at its minimum scale's level.
        const int storedMax = KaCoreModule::Instance()->convertKaMapLevel(layer.minScale());
        QCOMPARE(child<QComboBox>(&dialog, "comboBox_MaxLevel")->currentData().toInt(), storedMax);
        // The minimum box is narrowed only once a level moves.
        QCOMPARE(levels(child<QComboBox>(&dialog, "comboBox_MinLevel")), range(0, 22));
        QCOMPARE(child<QComboBox>(&dialog, "comboBox_MinLevel")->itemText(3), QStringLiteral("3 Level"));
        // The cast matters: QString::arg writes a double in short form, with an exponent when it
        // is large, while an integer keeps all its digits.
        QCOMPARE(child<QLabel>(&dialog, "label_MinLevelScale")->text(),
                 QStringLiteral("(1:%1)").arg(qint64(KaCoreModule::Instance()->convertKaMapScale(0))));
        // click() runs the connected slots before it returns, so the stack can be checked at once
        // without an event loop.
        child<QPushButton>(&dialog, "pushButton_Ok")->click();
        QCOMPARE(m_stack->count(), 0);
    }

    // Bounds of no width or no height are bounds all the same; a layer
    // without a feature has none.
    void boundsShownWheneverTheLayerHasAFeature_data()
    {
        QTest::addColumn<QStringList>("points");
        QTest::addColumn<QString>("minBound");
        QTest::addColumn<QString>("maxBound");
        // A null string compares equal to an empty one, so this row expects both labels to be
        // blank.
        QTest::newRow("no feature") << QStringList() << QString() << QString();
        QTest::newRow("one point") << QStringList{"POINT(116.4 39.9)"} << "116.400000, 39.900000"
                                   << "116.400000, 39.900000";
        // No width: x stays at -3 while y runs from -20.5 to 10. The extremes come first and
        // second, so taking the last point as a bound would fail.
        QTest::newRow("one meridian") << QStringList{"POINT(-3 10)", "POINT(-3 -20.5)", "POINT(-3 4)"}
                                      << "-3.000000, -20.500000"
                                      << "-3.000000, 10.000000";
        // Plain numeric minimum and maximum: 170 and -170 give -170 to 170, not the short way
        // across the 180 degree line.
        QTest::newRow("one parallel") << QStringList{"POINT(170 0)", "POINT(-170 0)"} << "-170.000000, 0.000000"
                                      << "170.000000, 0.000000";
        QTest::newRow("a plain rectangle") << QStringList{"POINT(1 2)", "POINT(3 5)"} << "1.000000, 2.000000"
                                           << "3.000000, 5.000000";
    }

    void boundsShownWheneverTheLayerHasAFeature()
    {
        QFETCH(QStringList, points);
        QFETCH(QString, minBound);
        QFETCH(QString, maxBound);
        // The row's tag without its blanks keeps the files apart: "one point" becomes
        // boundsonepoint.
        const QString name = QStringLiteral("bounds%1").arg(QTest::currentDataTag()).remove(QLatin1Char(' '));
        {
            // The inner block ends the store's scope before the layer opens the same file.
            auto store = createLayer(m_dir.path(), 1, fields({field("height", KaFieldReal)}), name);
            QVERIFY(store);
            QList<KaFeature> features;
            for (const QString& point : qAsConst(points))
                features << feature(*store, point, {{"height", 1.0}});
            // With no points addFeatures is not called at all, so the row does not depend on what
            // it returns for an empty list.
            QVERIFY(features.isEmpty() || store->addFeatures(features));
        }
        KaLayerVectorLayer layer(layerPath(m_dir.path(), name), name);
        QVERIFY(layer.isValid());
        KaLayerPropertiesDialog dialog(&layer);
        QCOMPARE(child<QLabel>(&dialog, "label_MinBound")->text(), minBound);
        QCOMPARE(child<QLabel>(&dialog, "label_MaxBound")->text(), maxBound);
    }

    // Apply makes the new name the state to compare with: the button goes grey, and only a further
    // edit enables it again and yields a second command.
    void nameChangeIsOneEntryAndApplyTwiceTwo()
    {
        const QString path = makeLayerFile("named", 1);
        KaLayerVectorLayer layer(path, "named");
        KaLayerPropertiesDialog dialog(&layer);
        QPushButton* apply = child<QPushButton>(&dialog, "pushButton_Apply");
        // The single quotes would end an SQL text early if the name were put into a statement
        // unescaped; the other letters are outside ASCII.
        child<QLineEdit>(&dialog, "lineEdit_Name")->setText("道路 'main'");
        QVERIFY(apply->isEnabled());
        apply->click();
        QVERIFY(!apply->isEnabled());
        QCOMPARE(m_stack->count(), 1);
        QCOMPARE(m_stack->command(0)->text(), QStringLiteral("Layer Properties changed"));
        QCOMPARE(m_stack->command(0)->childCount(), 1);
        QCOMPARE(layer.name(), QStringLiteral("道路 'main'"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("[道路 'main'] Layer Properties"));

        child<QLineEdit>(&dialog, "lineEdit_Name")->setText("second");
        QVERIFY(apply->isEnabled());
        child<QPushButton>(&dialog, "pushButton_Ok")->click();
        QCOMPARE(m_stack->count(), 2);
        QCOMPARE(layer.name(), QStringLiteral("second"));
        // The two steps go back through the quoted name to the one the layer was opened with.
        m_stack->undo();
        m_stack->undo();
        QCOMPARE(layer.name(), QStringLiteral("named"));
    }

    // A name emptied or blanked in the dialog keeps the old one: no step,
    // and the layer file (sqlite3) keeps its name.
    void blankNameKeepsTheOldName_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("empty") << "";
        QTest::newRow("blank") << "  \t";
    }
    void blankNameKeepsTheOldName()
    {
        QFETCH(QString, typed);
        // The typed length names the file: kept0 for the empty text, kept3 for two blanks and a
        // tab.
        const QString path = makeLayerFile("kept" + QString::number(typed.size()), 1);
        KaLayerVectorLayer layer(path, "kept");
        KaLayerPropertiesDialog dialog(&layer);
        child<QLineEdit>(&dialog, "lineEdit_Name")->setText(typed);
        child<QPushButton>(&dialog, "pushButton_Ok")->click();
        QCOMPARE(m_stack->count(), 0);
        QCOMPARE(layer.name(), QStringLiteral("kept"));
        // The layer was opened as "kept" while its file says kept0 or kept3, so even writing the
        // unchanged layer name to the file would be noticed here.
        QCOMPARE(sqlite(path, QStringLiteral("SELECT name FROM properties_schema;")),
                 QStringLiteral("kept") + QString::number(typed.size()));
    }

    // Takes a range all the way round: chosen in the dialog, stored by Ok, read by a second layer
    // object and shown in a second dialog.
    void levelRangeIsStoredAndShownAgain()
    {
        const QString path = makeLayerFile("levels", 3);
        {
            KaLayerVectorLayer layer(path, "levels");
            KaLayerPropertiesDialog dialog(&layer);
            auto* minBox = child<QComboBox>(&dialog, "comboBox_MinLevel");
            auto* maxBox = child<QComboBox>(&dialog, "comboBox_MaxLevel");
            // The level boxes are open only in range mode, and a new layer starts outside it.
            QVERIFY(!minBox->isEnabled());
            QCOMPARE(child<QLabel>(&dialog, "label_MinBound")->text(), QStringLiteral("1.000000, 1.000000"));
            QCOMPARE(child<QLabel>(&dialog, "label_MaxBound")->text(), QStringLiteral("2.000000, 2.000000"));
            const int storedMax = maxBox->currentData().toInt();
            child<QRadioButton>(&dialog, "radioButton_DisplayLevel")->setChecked(true);
            QVERIFY(minBox->isEnabled());
            // Each box limits the other: a minimum of 10 leaves 10 to 22 for the maximum, then a
            // maximum of 12 leaves 0 to 12 for the minimum. Narrowing a list must not change the
            // level chosen in it, though its row may move.
            selectLevel(minBox, 10);
            QCOMPARE(levels(maxBox), range(10, 22));
            QCOMPARE(maxBox->currentData().toInt(), storedMax);
            selectLevel(maxBox, 12);
            QCOMPARE(levels(minBox), range(0, 12));
            QCOMPARE(minBox->currentData().toInt(), 10);
            child<QLineEdit>(&dialog, "lineEdit_Name")->setText("levels2");
            child<QPushButton>(&dialog, "pushButton_Ok")->click();
            // One undo entry for the name and the range together.
            QCOMPARE(m_stack->count(), 1);
            QCOMPARE(m_stack->command(0)->childCount(), 2);
            QVERIFY(layer.isVisibilityOfScaleRange());
            // Levels and scales run opposite ways: the lowest level, 10, is held as maxScale and
            // the highest, 12, as minScale. Swapping the two would turn the range round.
            QCOMPARE(KaCoreModule::Instance()->convertKaMapLevel(layer.maxScale()), 10);
            QCOMPARE(KaCoreModule::Instance()->convertKaMapLevel(layer.minScale()), 12);
        }
        {
            // Reopened from the file: the stored range is shown.
            KaLayerVectorLayer layer(path, "levels");
            QVERIFY(layer.isVisibilityOfScaleRange());
            KaLayerPropertiesDialog dialog(&layer);
            QVERIFY(child<QRadioButton>(&dialog, "radioButton_DisplayLevel")->isChecked());
            QCOMPARE(child<QComboBox>(&dialog, "comboBox_MinLevel")->currentData().toInt(), 10);
            QCOMPARE(child<QComboBox>(&dialog, "comboBox_MaxLevel")->currentData().toInt(), 12);
            // A new layer's minimum box lists 0 to 22 until a level moves; a stored range narrows
            // both boxes as soon as the dialog opens.
            QCOMPARE(levels(child<QComboBox>(&dialog, "comboBox_MinLevel")), range(0, 12));
            QCOMPARE(levels(child<QComboBox>(&dialog, "comboBox_MaxLevel")), range(10, 22));

            // Any change in range mode adds a range child, even with the same levels.
            child<QLineEdit>(&dialog, "lineEdit_Name")->setText("levels3");
            child<QPushButton>(&dialog, "pushButton_Apply")->click();
            // The stack still holds the command from the first block, so the newest one is found
            // at count - 1. Its two children are the name and the range.
            QCOMPARE(m_stack->command(m_stack->count() - 1)->childCount(), 2);

            // All levels again: only visibility is switched off, the stored levels stay.
            child<QRadioButton>(&dialog, "radioButton_AlwasDisplay")->setChecked(true);
            child<QPushButton>(&dialog, "pushButton_Apply")->click();
            // The name has not changed since the last Apply, so the visibility switch is the only
            // child.
            QCOMPARE(m_stack->command(m_stack->count() - 1)->childCount(), 1);
            QVERIFY(!layer.isVisibilityOfScaleRange());
            QCOMPARE(KaCoreModule::Instance()->convertKaMapLevel(layer.maxScale()), 10);
            m_stack->undo();
            QVERIFY(layer.isVisibilityOfScaleRange());
        }
        // The layers these commands were made for are gone by now, so the stack is emptied without
        // waiting for the next init().
        m_stack->clear();
    }

    // Unlike a point layer, a layer of type 7 has the name-field row, and choosing a field there
    // is one undo step with one child.
    void mixedLayerShowsNameField()
    {
        const QString path = makeLayerFile("mixed", 7);
        KaLayerVectorLayer layer(path, "mixed");
        QVERIFY(layer.isValid());
        QCOMPARE(int(layer.wkbType()), 7);
        KaLayerPropertiesDialog dialog(&layer);
        auto* box = child<QComboBox>(&dialog, "comboBox_NameField");
        QVERIFY(!box->isHidden());
        // findText gives -1 for a missing text, and setCurrentIndex would take that as "no
        // selection", so the field is looked for first.
        QVERIFY(box->findText("height") >= 0);
        QVERIFY(child<QLabel>(&dialog, "label_Contain")->text().contains("Folders"));
        box->setCurrentIndex(box->findText("height"));
        child<QPushButton>(&dialog, "pushButton_Ok")->click();
        QCOMPARE(m_stack->count(), 1);
        QCOMPARE(m_stack->command(0)->childCount(), 1);
    }

    // The creation time in 24 hours after the locale's long date: a 12-hour
    // time lost its AM/PM to the label's width (22:52 read 10:52:16).
    void createdTimeInTwentyFourHours()
    {
        const QString path = makeLayerFile("created", 7);
        const QString stored = QStringLiteral("2026-12-14 22:52:16");
        // Written straight into the file before the layer opens it, which makes the expected time
        // a fixed one; the query below proves that the update reached the row.
        sqlite(path, QStringLiteral("UPDATE properties_schema SET created_time = '%1';").arg(stored));
        QCOMPARE(sqlite(path, QStringLiteral("SELECT created_time FROM properties_schema;")), stored);
        KaLayerVectorLayer layer(path, "created");
        QVERIFY(layer.isValid());
        KaLayerPropertiesDialog dialog(&layer);
        // Stored in UTC, shown in the local time.
        QDateTime local = QDateTime::fromString(stored, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // This only labels the parsed time as UTC; toLocalTime() then shifts it. At UTC+8,
        // 22:52:16 on the 14th becomes 06:52:16 on the 15th, so the expected date must come from
        // the shifted value as well.
        local.setTimeSpec(Qt::UTC);
        local = local.toLocalTime();
        const QString shown = child<QLabel>(&dialog, "label_CreateTime")->text();
        QVERIFY2(shown.startsWith(QLocale::system().toString(local.date(), QLocale::LongFormat)), qPrintable(shown));
        QVERIFY2(shown.endsWith(QLatin1Char(' ') + local.time().toString(QStringLiteral("HH:mm:ss"))),
                 qPrintable(shown));
    }

    // A layer that refuses editing locks the name and the name field, yet its level range can
    // still be set and is the command's only child.
    void readOnlyLayerKeepsNameButNotLevels()
    {
        const QString path = makeLayerFile("locked", 7);
        ReadOnlyLayer layer(path, "locked");
        QVERIFY(layer.isValid());
        KaLayerPropertiesDialog dialog(&layer);
        QVERIFY(child<QLineEdit>(&dialog, "lineEdit_Name")->isReadOnly());
        QVERIFY(!child<QComboBox>(&dialog, "comboBox_NameField")->isEnabled());
        child<QRadioButton>(&dialog, "radioButton_DisplayLevel")->setChecked(true);
        // Only the minimum is picked. It comes back through maxScale, as in
        // levelRangeIsStoredAndShownAgain.
        selectLevel(child<QComboBox>(&dialog, "comboBox_MinLevel"), 5);
        child<QPushButton>(&dialog, "pushButton_Ok")->click();
        QCOMPARE(m_stack->count(), 1);
        QCOMPARE(m_stack->command(0)->childCount(), 1);
        QCOMPARE(KaCoreModule::Instance()->convertKaMapLevel(layer.maxScale()), 5);
        QCOMPARE(layer.name(), QStringLiteral("locked"));
    }

    // Without a layer both actions log a warning and the spied signal stays silent; after setLayer
    // the attribute action emits it once.
    void pannelWithoutLayerOnlyLogs()
    {
        // Has to come before the spy, which can record only arguments whose types are registered.
        qRegisterMetaType<KaVectorLayer*>();
        KaLayerPropertiesPannel pannel;
        QSignalSpy open(&pannel, &KaLayerPropertiesPannel::sigOpenAttributeTableWidget);
        // This also demands the message: the test fails if the exact text does not come. One call
        // covers one message, so each trigger gets its own.
        QTest::ignoreMessage(QtWarningMsg, "Unable to open the attribute dialog: no layer selected.");
        pannel.attributeAction()->trigger();
        QTest::ignoreMessage(QtWarningMsg, "Unable to open the fields dialog: no layer selected.");
        pannel.fieldsAction()->trigger();
        QCOMPARE(open.count(), 0);
        const QString path = makeLayerFile("pannel", 1);
        KaLayerVectorLayer layer(path, "pannel");
        pannel.setLayer(&layer);
        pannel.attributeAction()->trigger();
        QCOMPARE(open.count(), 1);
    }
};

// Creates the application object that widgets need and runs the slots. The .moc file is included
// below because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestLayerProperties)
#include "tst_attributes_layer_properties.moc"
