// The layer symbology pannel and the unique value pannel on real native
// layers: the classes against sqlite3's own grouping, the stored style read
// with json_extract, offscreen renders probed by pixel, one undo step per
// change with the stored text given back byte for byte.

#include "KaColorRamp.h"
#include "KaColorRampComboBox.h"
#include "KaColorToolButton.h"
#include "KaConfigIni.h"
#include "KaCore.h"
#include "KaCoreModule.h"
#include "KaGreyPictureStyle.h"
#include "KaLayerDataMetadata.h"
#include "KaLayerRendererChangedCommand.h"
#include "KaLayerSymbologyPannel.h"
#include "KaMapView.h"
#include "KaMessageBox.h"
#include "KaMessageBoxWatcher.h"
#include "KaProDbDataProvider.h"
#include "KaProVectorLayer.h"
#include "KaProviderRegister.h"
#include "KaSingleSymbolContent.h"
#include "KaSingleSymbolRenderer.h"
#include "KaStyleChangeModel.h"
#include "KaStyleConfig.h"
#include "KaStylePresets.h"
#include "KaSymbol.h"
#include "KaSymbolPannel.h"
#include "KaUniqueSymbolContent.h"
#include "KaUniqueValuePannel.h"
#include "KaUniqueValueRenderer.h"
#include "SARibbonComboBox.h"
#include "SARibbonGalleryGroup.h"
#include "StylePanelControls.h"
#include "StylePanelsTestUtil.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QUndoStack>
#include <QWidgetAction>
#include <QTest>

#include <atomic>
#include <functional>
#include <thread>

using namespace StyleTest;

namespace
{
// The undo stack is one instance for the whole process: a pannel pushes its changes here and a
// test reads count, index and texts from the same object. Steps left by one test would spoil the
// counts of the next, so init() clears it.
QUndoStack* stack()
{
    return KaCoreModule::undoStackInstance();
}

// Answers every message box with the button while it lives and keeps the texts.
class QuestionAnswerer
{
public:
    // whileAsked runs while the box shows, before the answer.
    explicit QuestionAnswerer(KaMessageBox::StandardButton button, std::function<void()> whileAsked = {})
    {
        // A modal box runs its own event loop inside the call that opened it, so the test cannot
        // go on to press a button itself. The timer fires within that nested loop and does it
        // instead, looking every 5 ms for an active box.
        m_timer.setInterval(5);
        // The slot captures this, so the object has to stay where it was built. The connection
        // ends with m_timer, hence no slot runs once the answerer has left its scope.
        QObject::connect(&m_timer, &QTimer::timeout, [this, button, whileAsked]() {
            auto* box = qobject_cast<KaMessageBox*>(QApplication::activeModalWidget());
            // A box that is not up yet, or that lacks the wanted button, is left alone. The timer
            // keeps running, so the next tick looks again.
            if (!box || !box->isVisible() || !box->button(button))
                return;
            texts << box->text();
            if (whileAsked)
                whileAsked();
            // The click closes the box and lets the blocked call continue. The text is kept before
            // that, and whileAsked has returned by then, so whatever it measures happens with the
            // question still open.
            box->button(button)->click();
        });
        m_timer.start();
    }
    QStringList texts;

private:
    QTimer m_timer;
};

// Stands for NULL in both directions: addPoints turns it into an invalid value, and classTexts and
// firstMetValues print a null as this text. A field value that really is the text "NULL" therefore
// cannot be used in these tests. The label of the null class is spelt "Null" and is something
// else.
const QString kNullText = QStringLiteral("NULL");

// A native layer of the type with the text fields, features written in one batch:
// each value a point at its position; kNullText writes NULL.
bool openLayer(NativeLayer& m, int type, const QStringList& fieldNames)
{
    QList<KaFieldDefn> fields;
    for (const QString& name : fieldNames)
        fields << LayerstoreTest::field(name, KaFieldString);
    // The layer file is created first and only then opened through reopen(), so the test works on
    // what is in the file. All fields are text fields, and an empty list gives a layer without
    // fields. The result vouches for the provider only; whether the layer is valid is for the
    // caller to check.
    if (!LayerstoreTest::createLayer(m.dir.path(), type, LayerstoreTest::fields(fields)))
        return false;
    m.path = LayerstoreTest::layerPath(m.dir.path());
    m.reopen();
    return m.provider != nullptr;
}

// values needs a row for each point, as at(i) takes no index past the end. Insertion order
// matters: tests later address the features by number, the first point being feature 1. An empty
// text stays a text here; only kNullText becomes NULL.
bool addPoints(NativeLayer& m, const QList<QPointF>& points, const QList<QVariantMap>& values)
{
    KaLayerSpatialiteDB* store = m.provider->GetSpatialiteDb();
    QList<KaFeature> features;
    for (int i = 0; i < points.size(); ++i) {
        QVariantMap row = values.at(i);
        for (auto it = row.begin(); it != row.end(); ++it)
            if (it.value().toString() == kNullText)
                it.value() = QVariant();
        features << ProviderTest::featureOf(
            store->featureDefn(), QStringLiteral("POINT (%1 %2)").arg(points.at(i).x()).arg(points.at(i).y()), row);
    }
    return store->addFeatures(features);
}

// Four points of fields "name" (a, b, c, a) and "kind" (x, x, y, z), opened
// anew as the program opens a layer file.
bool openKindsOfPoints(NativeLayer& m)
{
    if (!openLayer(m, 1, {QStringLiteral("name"), QStringLiteral("kind")}))
        return false;
    // Both fields give three classes but share the points out differently. By "name" the classes
    // are a, b, c and the point at (2, 8) belongs to the first; by "kind" they are x, y, z and the
    // same point belongs to the third. A regrouping can thus be seen in the picture.
    if (!addPoints(m, {{2, 2}, {5, 5}, {8, 8}, {2, 8}},
                   {{{"name", "a"}, {"kind", "x"}},
                    {{"name", "b"}, {"kind", "x"}},
                    {{"name", "c"}, {"kind", "y"}},
                    {{"name", "a"}, {"kind", "z"}}}))
        return false;
    m.reopen();
    return m.layer && m.layer->isValid();
}

// Three probe features inside the rendered extent ("类别0", "类别1", NULL), then
// `distinct` further Chinese values off screen with a NULL after every 7th.
bool addChineseValues(NativeLayer& m, int distinct)
{
    QList<QPointF> points{{2, 2}, {5, 5}, {8, 8}};
    QList<QVariantMap> values{
        {{"name", QStringLiteral("类别0")}}, {{"name", QStringLiteral("类别1")}}, {{"name", kNullText}}};
    // The first two rounds repeat the values of the probes and add no class, so distinct = 40
    // gives 40 texts and NULL, 41 classes in all. This holds from distinct = 2 upwards. The far
    // points lie at x 100 to 199 and y from 100, well away from the probes at 2 to 8.
    for (int i = 0; i < distinct; ++i) {
        points << QPointF(100 + i % 100, 100 + i / 100);
        values << QVariantMap{{"name", QStringLiteral("类别%1").arg(i)}};
        if (i % 7 == 6) {
            points << QPointF(100, 200);
            values << QVariantMap{{"name", kNullText}};
        }
    }
    return addPoints(m, points, values);
}

// Reads the text from the style row with the lowest id with a query of its own, not through the
// layer under test, so it shows what was really written. Being raw text, it also reveals a mere
// change of key order or spacing.
QString storedStyle(const NativeLayer& m)
{
    return m.sql(QStringLiteral("SELECT sld FROM style ORDER BY id LIMIT 1;"));
}

// path is any SQL expression over the sld column, pasted into the SELECT as it stands, so
// json_extract, json_type and json_array_length all go through here. Keys with a hyphen need
// double quotes inside the JSON path.
QString styleValue(const NativeLayer& m, const QString& path)
{
    return m.sql(QStringLiteral("SELECT %1 FROM style ORDER BY id LIMIT 1;").arg(path));
}

// The distinct values of the field as sqlite3 groups them, in the order of
// their first feature; NULL as kNullText.
QStringList firstMetValues(const NativeLayer& m, const QString& field)
{
    // The attribute table names its columns by number, not by field name: attribute_field gives
    // the mapping, and "field_" plus that number is the column.
    const QString column = QStringLiteral("field_")
                           + m.sql(QStringLiteral("SELECT mapping FROM attribute_field WHERE name = '%1';").arg(field));
    // GROUP BY puts all NULLs in one group, and min(fid) sorts the groups by the feature that met
    // them first: a, b, c, a gives a, b, c. SkipEmptyParts would also drop a group of empty text,
    // so this suits only fields without one.
    return m.sql(QStringLiteral("SELECT ifnull(%1, 'NULL') FROM attribute GROUP BY %1 ORDER BY min(fid);").arg(column))
        .split('\n', Qt::SkipEmptyParts);
}

// An empty text comes out as "" and not as kNullText, because a QString built from "" is empty but
// not null. Tests rely on this to tell the two classes apart.
QStringList classTexts(const KaUniqueValueRenderer* renderer)
{
    QStringList texts;
    for (const KaUniqueValue& value : renderer->uniqueValues())
        texts << (value.value().isNull() ? kNullText : value.value().toString());
    return texts;
}

// Gives null when the layer is drawn by another kind of renderer, which tests also use as the
// check for that. The renderer belongs to the layer and is replaced by a switch, so call this
// again after a switch, an undo or a reopen.
KaUniqueValueRenderer* uniqueOf(KaVectorLayer* layer)
{
    return dynamic_cast<KaUniqueValueRenderer*>(layer->renderer());
}

// Reaches the choices through the pannel's menu: its first action is a widget action whose widget
// holds the gallery groups. Group 0 is the single symbol and group 1 the unique values. Null comes
// back when that structure is not there.
SARibbonGalleryGroup* rendererGroup(KaLayerSymbologyPannel& pannel, int which)
{
    auto* menu = pannel.findChild<QMenu*>();
    auto* action = menu ? qobject_cast<QWidgetAction*>(menu->actions().value(0)) : nullptr;
    if (!action || !action->defaultWidget())
        return nullptr;
    return action->defaultWidget()->findChildren<SARibbonGalleryGroup*>().value(which);
}

// Triggers the gallery row as a user's choice would. The call returns only when the change is
// done, and a question raised on the way blocks it, so a layer with more than 500 values needs a
// QuestionAnswerer alive around it.
void chooseUniqueValues(KaLayerSymbologyPannel& pannel)
{
    rendererGroup(pannel, 1)->triggerRow(0);
}

void chooseSingleSymbol(KaLayerSymbologyPannel& pannel)
{
    rendererGroup(pannel, 0)->triggerRow(0);
}

SARibbonComboBox* fieldCombo(KaLayerSymbologyPannel& pannel)
{
    return pannel.findChild<SARibbonComboBox*>(QStringLiteral("GroupFieldComboBox"));
}

KaColorRampComboBox* rampCombo(KaLayerSymbologyPannel& pannel)
{
    return pannel.findChild<KaColorRampComboBox*>();
}

// The options of unique values share the parent of the field combo. Tests ask it for isHidden(),
// which reports whether the widget itself was hidden and does not depend on its parents being on
// screen.
QWidget* optionWidget(KaLayerSymbologyPannel& pannel)
{
    return fieldCombo(pannel)->parentWidget();
}

// Whether the feature at x, y is drawn in the colour.
bool drawnIn(KaVectorLayer* layer, double x, double y, const QColor& colour)
{
    return drawnAbove(layer, x, y, colour, 14, 30);
}
}

// QtTest runs initTestCase() once and init() before each test function and each data row. A slot
// ending in _data supplies the rows for the slot of the same name. Q_OBJECT in a .cpp is why the
// moc output is included at the end.
class tst_stylepanels_symbology : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void uniqueValuesFromTheMenu_data();
    void uniqueValuesFromTheMenu();
    void eachChangeIsOneUndoStep_data();
    void eachChangeIsOneUndoStep();
    void singleSymbolAgainIsTheOneBefore_data();
    void singleSymbolAgainIsTheOneBefore();
    void refusedChangeKeepsItsStep_data();
    void refusedChangeKeepsItsStep();
    void nullAndEmptyTextAreTwoClasses();
    void layerWithoutFields();
    void groupedFieldDeletedElsewhere();
    void storedStyleNamesAMissingField();
    void mixedLayerAndRebinding();
    void removedLayerOnlyLogs();
    void proLayerKeepsTheSwitch();
    void uniqueValuePannelListsTheClasses();
    void nullClassAndOtherValueEditApart();
    void nullClassIsNamedAndNeverTakenForEmptyText();
    void mapDrawsWhileTheStyleIsStored();
    void picturesTakeTheirClassColours_data();
    void picturesTakeTheirClassColours();
    void colourButtonShowsTheSymbolInUse();
};

// Runs before any layer is opened. The program directory is reset first because the path of
// config.ini is derived from it, and that path is set before the core starts up. Layers can be
// opened only by providers whose metadata is registered.
void tst_stylepanels_symbology::initTestCase()
{
    KaTest::resetProgramDir();
    KaConfigIni::setConfigPath(QDir(KaCoreModule::GetConfigDir()).filePath(QStringLiteral("config.ini")));
    KaCore::initialize();
    KaProviderRegister::instance()->registerMetadata(new KaLayerDataMetadata);
    KaProviderRegister::instance()->registerMetadata(new KaProDbMetadata);
}

void tst_stylepanels_symbology::init()
{
    // Each data row starts with an empty stack, so count() speaks of that row alone. Renderer
    // commands are built with pointers to a layer and a pannel, both locals of the test that
    // pushed them.
    stack()->clear();
}

void tst_stylepanels_symbology::uniqueValuesFromTheMenu_data()
{
    // distinct goes to addChineseValues, answer is the button pressed if the question comes,
    // questions is how many boxes are expected, and classes counts the resulting classes with the
    // null class included.
    QTest::addColumn<int>("distinct");
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("questions");
    QTest::addColumn<int>("classes");

    // The probe values 类别0/类别1 reappear among the others: 497 + NULL = 499
    // distinct, 500 with the 500th, no question.
    QTest::newRow("500 values, no question") << 498 << int(KaMessageBox::No) << 0 << 499;
    // Refusing the full list keeps the first 500 values met. The third feature is NULL, so these
    // are the texts 0 to 498, which are 499, and NULL.
    QTest::newRow("1,000 values and NULL, No") << 1000 << int(KaMessageBox::No) << 1 << 500;
    // Accepting gives all 1,000 texts and NULL, 1,001 classes.
    QTest::newRow("1,000 values and NULL, Yes") << 1000 << int(KaMessageBox::Yes) << 1 << 1001;
}

void tst_stylepanels_symbology::uniqueValuesFromTheMenu()
{
    QFETCH(int, distinct);
    QFETCH(int, answer);
    QFETCH(int, questions);
    QFETCH(int, classes);

    NativeLayer m;
    QVERIFY(openLayer(m, 1, {QStringLiteral("name")}));
    QVERIFY(addChineseValues(m, distinct));
    m.reopen();
    // The expected list comes from the file before the pannel touches it. Cutting it to the class
    // count models the answer No, where collecting stops at the first 500 values met; in the other
    // two rows nothing is cut off.
    const QStringList expected = firstMetValues(m, QStringLiteral("name")).mid(0, classes);
    QVERIFY(dynamic_cast<KaSingleSymbolRenderer*>(m.layer->renderer()));
    // The text and the picture of the single symbol are the references that undo is measured
    // against further down.
    const QString singleStyle = storedStyle(m);
    KaMapSettings used;
    const QImage singleImage = render(m.layer.get(), &used);

    KaLayerSymbologyPannel pannel;
    pannel.show();
    QSignalSpy kinds(&pannel, &KaLayerSymbologyPannel::sigLayerRendererTypeChanged);
    pannel.setLayer(m.layer.get());
    // Binding announces the renderer type once, even though the layer still has its single symbol.
    // The later count of 3 includes this one.
    QCOMPARE(kinds.count(), 1);
    QVERIFY(optionWidget(pannel)->isHidden());
    QCOMPARE(fieldCombo(pannel)->currentText(), QStringLiteral("name"));
    // The layer file stays readable from another thread while the question waits.
    std::atomic<bool> isRead{false};
    // Only the test's own thread touches this flag, while isRead is atomic because the reader
    // thread sets it. The flag is a snapshot taken before the answer: the read may also succeed
    // later, but that would not prove the file was free during the question.
    bool wasReadWhileAsked = false;
    std::thread reader;
    auto readElsewhere = [&]() {
        reader = std::thread([&]() {
            m.provider->GetSpatialiteDb()->defaultSymbolStyleKeyId();
            isRead = true;
        });
        QElapsedTimer waited;
        waited.start();
        // Sleeping instead of running the event loop keeps the answerer's timer from firing again,
        // which would start a second thread over the unfinished first one. The limit of 5 seconds
        // turns a file that stays locked into a failed check.
        while (!isRead && waited.elapsed() < 5000)
            QThread::msleep(5);
        wasReadWhileAsked = isRead;
    };
    {
        QuestionAnswerer answerer{KaMessageBox::StandardButton(answer), readElsewhere};
        chooseUniqueValues(pannel);
        // Without a question the thread was never started and is not joinable. The join comes
        // before the checks because a failing QCOMPARE returns from the function, and destroying a
        // std::thread that is still joinable ends the program.
        if (reader.joinable())
            reader.join();
        QCOMPARE(wasReadWhileAsked, questions > 0);
        QCOMPARE(answerer.texts.size(), questions);
        if (questions)
            QCOMPARE(answerer.texts.first(), QStringLiteral("More than 500 unique values were found. Do you want to "
                                                            "generate the full list of unique values?"));
    }
    QCOMPARE(stack()->count(), 1);
    QCOMPARE(stack()->command(0)->text(), QStringLiteral("Layer renderer changed"));
    QCOMPARE(kinds.count(), 3); // the pannel's re-reading after the push, and the switch itself

    // The classes: sqlite3's groups in first-met order, NULL moved to the end as "Null".
    KaUniqueValueRenderer* unique = uniqueOf(m.layer.get());
    QVERIFY(unique);
    // The null class is taken out of its first-met place and put last, the other values keeping
    // their order. For the answer No this turns 0, 1, NULL, 2 ... 498 into 0, 1, 2 ... 498, NULL.
    // It is right only because each row of this test has a NULL feature.
    QStringList wanted = expected;
    wanted.removeAll(kNullText);
    wanted << kNullText;
    QCOMPARE(classTexts(unique), wanted);
    QCOMPARE(unique->uniqueValues().last().label(), QStringLiteral("Null"));
    QCOMPARE(unique->classAttribute(), QStringLiteral("name"));
    // Values without a class are drawn by the default symbol, which takes the colour at the far
    // end of the ramp.
    QCOMPARE(unique->defaultSymbolRef()->color(), QColor(unique->sourceColorRamp()->color(1.0)));
    QVERIFY(!optionWidget(pannel)->isHidden());
    QCOMPARE(int(rampCombo(pannel)->currentColorRamp()), 0);
    // The button for new random colours goes with ramp 0. Under the slope ramp it is hidden, as
    // eachChangeIsOneUndoStep checks.
    QVERIFY(!pannel.findChild<QToolButton*>(QStringLiteral("UniqueSymbolColorRandom"))->isHidden());

    // Stored: one entry per class, NULL as JSON null, the field and the ramp.
    QCOMPARE(styleValue(m, "json_array_length(sld, '$.\"unique-symbols\"')").toInt(), classes);
    QCOMPARE(styleValue(m, QStringLiteral("json_extract(sld, '$.\"filter-expr\"')")), QStringLiteral("name"));
    QCOMPARE(styleValue(m, QStringLiteral("json_extract(sld, '$.\"color-ramp-id\"')")), QStringLiteral("0"));
    // json_type is needed here: json_extract gives SQL NULL for a JSON null as well as for a
    // missing key, whereas json_type answers "null" only when the key is there. The null class is
    // the last entry, hence classes - 1.
    QCOMPARE(
        styleValue(m, QStringLiteral("json_type(sld, '$.\"unique-symbols\"[%1].\"unique-value\"')").arg(classes - 1)),
        QStringLiteral("null"));
    QCOMPARE(styleValue(m, QStringLiteral("json_extract(sld, '$.\"unique-symbols\"[0].\"unique-value\"')")),
             QStringLiteral("类别0"));
    KaUniqueSymbolContent reread;
    // The stored text also has to be readable by the style class itself, with no entry lost or
    // merged on the way.
    QVERIFY(reread.fromJson(storedStyle(m)));
    QCOMPARE(reread.toUniqueValueList().size(), classes);

    // Each probe in its class's colour; the NULL feature with the Null class.
    QVERIFY(drawnIn(m.layer.get(), 2, 2, unique->uniqueSymbolRef(0)->color()));
    QVERIFY(drawnIn(m.layer.get(), 5, 5, unique->uniqueSymbolRef(1)->color()));
    QVERIFY(drawnIn(m.layer.get(), 8, 8, unique->uniqueSymbolRef(classes - 1)->color()));
    const QString uniqueStyle = storedStyle(m);

    // Undo gives back the stored text byte for byte and the pixels; redo the classes.
    stack()->undo();
    QCOMPARE(storedStyle(m), singleStyle);
    QCOMPARE(render(m.layer.get(), &used), singleImage);
    QVERIFY(optionWidget(pannel)->isHidden());
    QVERIFY(rendererGroup(pannel, 0)->selectionModel()->isRowSelected(0, QModelIndex()));
    stack()->redo();
    QCOMPARE(storedStyle(m), uniqueStyle);

    // Reopened: the same classes.
    m.reopen();
    // reopen() puts a new layer object in m, so the pannel has to be bound again before it is
    // asked anything.
    pannel.setLayer(m.layer.get());
    QCOMPARE(classTexts(uniqueOf(m.layer.get())), wanted);
    QVERIFY(!optionWidget(pannel)->isHidden());

    // The steps so far were made for the layer before the reopen. Clearing them leaves the switch
    // back as the one step counted below.
    stack()->clear();
    {
        // Here the answerer only keeps a possible box from blocking the test; its texts are not
        // checked.
        QuestionAnswerer answerer{KaMessageBox::StandardButton(answer)};
        chooseSingleSymbol(pannel);
    }
    QCOMPARE(stack()->count(), 1);
    QVERIFY(optionWidget(pannel)->isHidden());
    stack()->undo();
    QCOMPARE(storedStyle(m), uniqueStyle);
    // Undo brings back the full set of classes from the step itself. The answerer is gone by now,
    // so a question at this point would have nobody to answer it.
    QCOMPARE(classTexts(uniqueOf(m.layer.get())), wanted);
    QVERIFY(!optionWidget(pannel)->isHidden());
    QVERIFY(drawnIn(m.layer.get(), 2, 2, uniqueOf(m.layer.get())->uniqueSymbolRef(0)->color()));
}

void tst_stylepanels_symbology::eachChangeIsOneUndoStep_data()
{
    // The word picks the branch that makes the change and the branch that checks it, so a new row
    // needs both.
    QTest::addColumn<QString>("change");
    QTest::newRow("group field") << "field";
    QTest::newRow("ramp") << "ramp";
    QTest::newRow("random colours") << "random";
    QTest::newRow("single symbol") << "single";
    QTest::newRow("unique values") << "unique";
}

void tst_stylepanels_symbology::eachChangeIsOneUndoStep()
{
    QFETCH(QString, change);
    NativeLayer m;
    QVERIFY(openKindsOfPoints(m));
    KaLayerSymbologyPannel pannel;
    pannel.show();
    pannel.setLayer(m.layer.get());
    KaMapSettings usedSingle;
    // Taken before there are any classes, so that the "single" row can compare its result with the
    // picture from before the first switch.
    const QImage singlePixels = render(m.layer.get(), &usedSingle);
    // Four of the rows start from unique values, so the switch is made first and its step is
    // dropped. In the "unique" row the switch is itself the change under test.
    if (change != QLatin1String("unique")) {
        chooseUniqueValues(pannel);
        stack()->clear();
    }
    const QString before = storedStyle(m);
    // Gives the picture of the whole layer, the same for any x and y. Callers compare it as an
    // image.
    auto colourAt = [&](double x, double y) {
        KaMapSettings used;
        const QImage image = render(m.layer.get(), &used);
        return image;
    };
    const QImage pixelsBefore = colourAt(0, 0);
    // Created after the preparing switch, so it counts the announcements of the tested change
    // alone: two for a change of renderer type.
    QSignalSpy kinds(&pannel, &KaLayerSymbologyPannel::sigLayerRendererTypeChanged);

    if (change == QLatin1String("field"))
        fieldCombo(pannel)->setCurrentText(QStringLiteral("kind"));
    else if (change == QLatin1String("ramp"))
        rampCombo(pannel)->setCurrentColorRamp(KaUniqueSymbolContent::RampSlope);
    else if (change == QLatin1String("random"))
        pannel.findChild<QToolButton*>(QStringLiteral("UniqueSymbolColorRandom"))->click();
    else if (change == QLatin1String("single"))
        chooseSingleSymbol(pannel);
    else
        chooseUniqueValues(pannel);

    QCOMPARE(stack()->count(), 1);
    QCOMPARE(stack()->command(0)->text(), QStringLiteral("Layer renderer changed"));
    const QString after = storedStyle(m);
    QVERIFY(after != before);
    KaUniqueValueRenderer* unique = uniqueOf(m.layer.get());
    if (change == QLatin1String("field")) {
        QCOMPARE(classTexts(unique), QStringList({"x", "y", "z"}));
        QCOMPARE(styleValue(m, QStringLiteral("json_extract(sld, '$.\"filter-expr\"')")), QStringLiteral("kind"));
        // By "kind" the point at (2, 2) has x, the first class, and the point at (2, 8) has z, the
        // third. By "name" both were in class a, so these two lines prove the regrouping in the
        // picture.
        QVERIFY(drawnIn(m.layer.get(), 2, 2, unique->uniqueSymbolRef(0)->color()));
        QVERIFY(drawnIn(m.layer.get(), 2, 8, unique->uniqueSymbolRef(2)->color()));
    } else if (change == QLatin1String("ramp")) {
        QCOMPARE(styleValue(m, QStringLiteral("json_extract(sld, '$.\"color-ramp-id\"')")), QStringLiteral("65536"));
        QVERIFY(pannel.findChild<QToolButton*>(QStringLiteral("UniqueSymbolColorRandom"))->isHidden());
        // The slope ramp runs from its first colour to its last over the classes.
        std::unique_ptr<KaColorRamp> slope(KaUniqueSymbolContent::createColorRamp(KaUniqueSymbolContent::RampSlope));
        QCOMPARE(unique->uniqueSymbolRef(0)->color(), slope->color(0));
        QCOMPARE(unique->uniqueSymbolRef(2)->color(), slope->color(1));
        // The point at (8, 8) is named c, the last of the three classes, and so has the ramp's
        // last colour.
        QVERIFY(drawnIn(m.layer.get(), 8, 8, slope->color(1)));
    } else if (change == QLatin1String("random")) {
        // New colours leave the classes and their order alone. That the colours did change follows
        // from the stored text being different from before.
        QCOMPARE(classTexts(unique), QStringList({"a", "b", "c"}));
        QVERIFY(drawnIn(m.layer.get(), 5, 5, unique->uniqueSymbolRef(1)->color()));
    } else if (change == QLatin1String("single")) {
        auto* single = dynamic_cast<KaSingleSymbolRenderer*>(m.layer->renderer());
        QVERIFY(single);
        QCOMPARE(kinds.count(), 2);
        QVERIFY(optionWidget(pannel)->isHidden());
        // Drawn by the one symbol the classes were made from, as before them.
        QCOMPARE(colourAt(0, 0), singlePixels);
        QCOMPARE(styleValue(m, QStringLiteral("json_extract(sld, '$.\"render-type\"')")),
                 QStringLiteral("single_symbol"));
    } else {
        QCOMPARE(classTexts(unique), QStringList({"a", "b", "c"}));
        QCOMPARE(kinds.count(), 2);
    }

    stack()->undo();
    QCOMPARE(storedStyle(m), before);
    QCOMPARE(colourAt(0, 0), pixelsBefore);
    // The options are hidden after the undo only where the layer had a single symbol before the
    // change, which is the "unique" row.
    QCOMPARE(optionWidget(pannel)->isHidden(), change == QLatin1String("unique"));
    stack()->redo();
    QCOMPARE(storedStyle(m), after);
    // A second undo after the redo shows that the step can be used over and over and does not use
    // up the renderer it gives back.
    stack()->undo();
    QCOMPARE(storedStyle(m), before);
}

// Back to Single Symbol from unique values: the single symbol the classes
// were made from (a red pin here), never the palette-tinted default class,
// whose preset still names the untinted pin; when the classes come from the
// layer file, which keeps no such symbol, the program's default point.
void tst_stylepanels_symbology::singleSymbolAgainIsTheOneBefore_data()
{
    // between names what happens after the switch to unique values and before the switch back; the
    // empty text means nothing happens.
    QTest::addColumn<QString>("between");
    QTest::newRow("nothing") << "";
    QTest::newRow("group field changed") << "field";
    QTest::newRow("ramp changed") << "ramp";
    QTest::newRow("layer reopened") << "reopen";
}

void tst_stylepanels_symbology::singleSymbolAgainIsTheOneBefore()
{
    QFETCH(QString, between);
    NativeLayer m;
    QVERIFY(openKindsOfPoints(m));
    KaLayerSymbologyPannel pannel;
    pannel.show();
    pannel.setLayer(m.layer.get());
    // The red pushpin preset: a picture of its own, tinted by the palette.
    KaSingleSymbolContent red(
        static_cast<const KaSymbol*>(dynamic_cast<KaSingleSymbolRenderer*>(m.layer->renderer())->symbolRef()));
    applyPointSymbolPreset(&red, 7);
    // push() runs the command's redo at once, so the red pin is in the layer and in the file when
    // it returns. The stack owns the command from here on.
    stack()->push(
        new KaLayerRendererChangedCommand(m.layer.get(), new KaSingleSymbolRenderer(red.toKaSymbol()), &pannel));
    const QString redStyle = storedStyle(m);
    KaMapSettings used;
    const QImage redPixels = render(m.layer.get(), &used);

    chooseUniqueValues(pannel);
    if (between == QLatin1String("field"))
        fieldCombo(pannel)->setCurrentText(QStringLiteral("kind"));
    else if (between == QLatin1String("ramp"))
        rampCombo(pannel)->setCurrentColorRamp(KaUniqueSymbolContent::RampSlope);
    const QString unique = storedStyle(m);
    // Guards the comparison further down: if the classes looked like the red pin, getting its
    // pixels back would prove nothing.
    QVERIFY(render(m.layer.get(), &used) != redPixels);
    if (between == QLatin1String("reopen")) {
        // The pannel lets go of the layer before reopen() replaces it, and is then bound to the
        // new one. What the pannel knew about the symbol before the classes is not in the file.
        pannel.setLayer(nullptr);
        m.reopen();
        pannel.setLayer(m.layer.get());
    }
    // Leaves the switch back as the only step, so that one undo has to lead straight to the
    // classes.
    stack()->clear();
    chooseSingleSymbol(pannel);

    // What the Style gallery marks (the symbol's preset) is what is drawn
    // and what the file keeps.
    auto* single = dynamic_cast<KaSingleSymbolRenderer*>(m.layer->renderer());
    QVERIFY(single);
    const KaSingleSymbolContent drawn(static_cast<const KaSymbol*>(single->symbolRef()));
    KaSingleSymbolContent stored;
    // The style is checked twice, once from the symbol the layer draws with and once from the
    // file, since a preset could be kept in one of them and lost in the other.
    QVERIFY(stored.fromJson(storedStyle(m)));
    if (between == QLatin1String("reopen")) {
        const KaSingleSymbolContent* program =
            KaStyleConfig::instance()->defaultFeatureSymbolContent(KaWkbTypes::PointGeometry);
        // As a symbol holds it: a picture's fill colour is not kept there.
        std::unique_ptr<KaSymbol> programSymbol(program->toKaSymbol());
        const QJsonObject expected = KaSingleSymbolContent(static_cast<const KaSymbol*>(programSymbol.get())).toJson();
        QCOMPARE(drawn.toJson(), expected);
        QCOMPARE(stored.toJson(), expected);
    } else {
        // Without a reopen the result is the red pin itself: the same stored text, the preset
        // number 7 applied above, and the same pixels.
        QCOMPARE(storedStyle(m), redStyle);
        QCOMPARE(drawn.symbolId(), 7);
        QCOMPARE(render(m.layer.get(), &used), redPixels);
    }
    // One step: undo gives the classes back, redo the one symbol, in the file too.
    const QString again = storedStyle(m);
    QCOMPARE(stack()->count(), 1);
    stack()->undo();
    QCOMPARE(storedStyle(m), unique);
    QVERIFY(uniqueOf(m.layer.get()));
    stack()->redo();
    QCOMPARE(storedStyle(m), again);
    QVERIFY(optionWidget(pannel)->isHidden());
}

void tst_stylepanels_symbology::refusedChangeKeepsItsStep_data()
{
    // The rows supply step and tries. An empty step stands for the switch itself and "Undoing" for
    // the undo; any other is the redo. The word is also how the text of the box is expected to
    // begin.
    refusedStepRows();
}

// A switch to unique values, its undo or redo while the layer file refuses
// writes (moved away while open): one box names the layer and why; the file,
// the layer's renderer and the pannel keep what the file holds, and a
// refused undo or redo stays where it stood, to be tried again once the file
// is back.
void tst_stylepanels_symbology::refusedChangeKeepsItsStep()
{
    QFETCH(QString, step);
    QFETCH(int, tries);
    NativeLayer m;
    QVERIFY(openLayer(m, 1, {QStringLiteral("name")}));
    QVERIFY(addPoints(m, {{2, 2}, {5, 5}}, {{{"name", "a"}}, {{"name", "b"}}}));
    m.reopen();
    KaLayerSymbologyPannel pannel;
    pannel.show();
    pannel.setLayer(m.layer.get());
    // The renderer of unique values, and the pannel's options of it.
    const auto showsUnique = [&] { return uniqueOf(m.layer.get()) && !optionWidget(pannel)->isHidden(); };
    // This is not merely the opposite of showsUnique: each of the two asks for agreement between
    // the renderer and the pannel's options. If one changed and the other did not, both would be
    // false and the test would fail.
    const auto showsSingle = [&] { return !uniqueOf(m.layer.get()) && optionWidget(pannel)->isHidden(); };
    QVERIFY(showsSingle());
    const QString single = storedStyle(m);

    if (step.isEmpty()) {
        QVERIFY(m.moveAway());
        KaTest::MessageBoxWatcher boxes;
        chooseUniqueValues(pannel);
        // A switch that could not be stored leaves no step behind, otherwise an undo would take
        // back something that never happened.
        QCOMPARE(stack()->count(), 0);
        QVERIFY(showsSingle());
        // The box may appear only after the call has returned, so its text is waited for. The
        // watcher has to exist before the change is tried, or it could miss the box.
        QTRY_VERIFY2(isMovedAwayBox(boxes.texts, QStringLiteral("The style change")),
                     qPrintable(boxes.texts.join('|')));
        // The file goes back to its place before it is read again, because storedStyle looks into
        // that file.
        QVERIFY(m.moveBack());
        QCOMPARE(storedStyle(m), single);
        return;
    }
    chooseUniqueValues(pannel);
    QCOMPARE(stack()->count(), 1);
    const QString unique = storedStyle(m);
    const bool undoing = step == QLatin1String("Undoing");
    // The redo rows need a step that has been undone, so the undo is done here while the file
    // still accepts writes. The index is then 0, and in the undo rows it is 1.
    if (!undoing)
        stack()->undo();
    QVERIFY(m.moveAway());
    for (int attempt = 0; attempt < tries; ++attempt) {
        KaTest::MessageBoxWatcher boxes;
        undoOrRedo(stack(), undoing);
        // QUndoStack moves its index whether or not the command managed its work, so a refused
        // step has to be put back by the time this returns. Several tries show that it does not
        // drift: the index stays at 1 for an undo and at 0 for a redo.
        QCOMPARE(stack()->index(), undoing ? 1 : 0);
        QVERIFY(undoing ? showsUnique() : showsSingle());
        QTRY_VERIFY2(isMovedAwayBox(boxes.texts, step + QStringLiteral(" \"Layer renderer changed\"")),
                     qPrintable(boxes.texts.join('|')));
    }
    QVERIFY(m.moveBack());
    QCOMPARE(storedStyle(m), undoing ? unique : single);
    // Tried again with the file back, the step goes through.
    undoOrRedo(stack(), undoing);
    QCOMPARE(stack()->index(), undoing ? 0 : 1);
    QVERIFY(undoing ? showsSingle() : showsUnique());
    QCOMPARE(storedStyle(m), undoing ? single : unique);
}

void tst_stylepanels_symbology::nullAndEmptyTextAreTwoClasses()
{
    NativeLayer m;
    QVERIFY(openLayer(m, 1, {QStringLiteral("name")}));
    // Features 1 and 4 have an empty text, 2 has NULL and 3 has "1". Four features thus give three
    // values, the last one repeating the first.
    QVERIFY(addPoints(m, {{2, 2}, {5, 5}, {8, 8}, {2, 8}},
                      {{{"name", ""}}, {{"name", kNullText}}, {{"name", "1"}}, {{"name", ""}}}));
    m.reopen();
    // The third argument is the limit, where 0 means none, and the fourth says whether to ask when
    // the limit is reached. Values come in first-met order with NULL still in its place; only the
    // classes made from them have it at the end.
    const QList<QVariant> values =
        KaLayerSymbologyPannel::collectUniqueValues(m.layer.get(), QStringLiteral("name"), 0, false);
    QCOMPARE(values.size(), 3);
    QCOMPARE(values.at(0), QVariant(QString("")));
    // NULL is collected as an invalid value, which is what keeps it apart from the empty text.
    QVERIFY(!values.at(1).isValid());
    QCOMPARE(values.at(2), QVariant(QString("1")));
    // Pending edits are read with the layer's features.
    QVERIFY(m.layer->startEditing());
    QVERIFY(m.layer->changeFieldValue(3, m.layer->featureDefn().indexOf(QStringLiteral("name")), QStringLiteral("2")));
    QCOMPARE(KaLayerSymbologyPannel::collectUniqueValues(m.layer.get(), QStringLiteral("name"), 0, false),
             QList<QVariant>({QString(""), QVariant(), QString("2")}));
    QVERIFY(m.layer->rollback());
    // An unknown field or a missing layer gives an empty list and not a list holding one null.
    QVERIFY(KaLayerSymbologyPannel::collectUniqueValues(m.layer.get(), QStringLiteral("gone"), 0, false).isEmpty());
    QVERIFY(KaLayerSymbologyPannel::collectUniqueValues(nullptr, QStringLiteral("name"), 0, false).isEmpty());
    // Without asking the limit just stops.
    QCOMPARE(KaLayerSymbologyPannel::collectUniqueValues(m.layer.get(), QStringLiteral("name"), 2, false).size(), 2);
    // A feature whose geometry cannot be read is never delivered, so its value is not met.
    LayerstoreTest::spatialite(m.path, QStringLiteral("UPDATE feature SET geom = NULL WHERE fid = 3;"));
    QCOMPARE(KaLayerSymbologyPannel::collectUniqueValues(m.layer.get(), QStringLiteral("name"), 0, false),
             QList<QVariant>({QString(""), QVariant()}));
    QVERIFY(m.layer->startEditing());
    // Feature 2 had NULL. Its pending text "3" takes that place, while feature 3, without a
    // geometry, still adds nothing.
    QVERIFY(m.layer->changeFieldValue(2, m.layer->featureDefn().indexOf(QStringLiteral("name")), QStringLiteral("3")));
    QCOMPARE(KaLayerSymbologyPannel::collectUniqueValues(m.layer.get(), QStringLiteral("name"), 0, false),
             QList<QVariant>({QString(""), QString("3")}));
    QVERIFY(m.layer->rollback());
    // The switch below needs all three classes and a drawn point at (8, 8), so the geometry is put
    // back first.
    LayerstoreTest::spatialite(m.path,
                               QStringLiteral("UPDATE feature SET geom = MakePoint(8, 8, 4326) WHERE fid = 3;"));

    KaLayerSymbologyPannel pannel;
    pannel.show();
    pannel.setLayer(m.layer.get());
    chooseUniqueValues(pannel);
    KaUniqueValueRenderer* unique = uniqueOf(m.layer.get());
    QCOMPARE(classTexts(unique), QStringList({"", "1", kNullText}));
    QVERIFY(drawnIn(m.layer.get(), 2, 2, unique->uniqueSymbolRef(0)->color()));
    QVERIFY(drawnIn(m.layer.get(), 5, 5, unique->uniqueSymbolRef(2)->color()));
    // Both values would look empty if they were extracted as text, so the JSON type is compared:
    // "text" for the first class and "null" for the last.
    QCOMPARE(styleValue(m, QStringLiteral("json_type(sld, '$.\"unique-symbols\"[0].\"unique-value\"')")),
             QStringLiteral("text"));
    QCOMPARE(styleValue(m, QStringLiteral("json_type(sld, '$.\"unique-symbols\"[2].\"unique-value\"')")),
             QStringLiteral("null"));
}

void tst_stylepanels_symbology::layerWithoutFields()
{
    NativeLayer m;
    QVERIFY(openLayer(m, 1, {}));
    QVERIFY(addPoints(m, {{5, 5}}, {{}}));
    m.reopen();
    KaLayerSymbologyPannel pannel;
    pannel.show();
    pannel.setLayer(m.layer.get());
    QCOMPARE(fieldCombo(pannel)->count(), 0);
    // With no field to group by, the switch still goes through. It gives a renderer without
    // classes, and the default symbol draws the feature.
    chooseUniqueValues(pannel);
    KaUniqueValueRenderer* unique = uniqueOf(m.layer.get());
    QVERIFY(unique);
    QVERIFY(unique->uniqueValues().isEmpty());
    QVERIFY(unique->defaultSymbolRef());
    QVERIFY(drawnIn(m.layer.get(), 5, 5, unique->defaultSymbolRef()->color()));
    // Reopened, the feature is still drawn.
    m.reopen();
    QVERIFY(m.layer->renderer());
    // This step was made for the layer object before the reopen, so the undo has to cope with its
    // layer being gone, as in removedLayerOnlyLogs.
    stack()->undo();
}

void tst_stylepanels_symbology::groupedFieldDeletedElsewhere()
{
    NativeLayer m;
    QVERIFY(openLayer(m, 1, {QStringLiteral("name"), QStringLiteral("kind")}));
    QVERIFY(addPoints(m, {{2, 2}, {5, 5}}, {{{"name", "a"}, {"kind", "x"}}, {{"name", "b"}, {"kind", "y"}}}));
    m.reopen();
    KaLayerSymbologyPannel pannel;
    pannel.show();
    pannel.setLayer(m.layer.get());
    // While the layer has a single symbol, picking a field only prepares the choice and leaves the
    // renderer as it is. The switch that follows then groups by "kind".
    fieldCombo(pannel)->setCurrentText(QStringLiteral("kind"));
    QVERIFY(!uniqueOf(m.layer.get()));
    chooseUniqueValues(pannel);
    QCOMPARE(uniqueOf(m.layer.get())->classAttribute(), QStringLiteral("kind"));
    const QString stored = storedStyle(m);
    stack()->clear();

    QVERIFY(m.layer->startEditing());
    QVERIFY(m.layer->deleteFields({m.layer->featureDefn().indexOf(QStringLiteral("kind"))}));
    QVERIFY(m.layer->commitChanges());
    // The combo follows the layer's fields and falls back to "name", but this is not a user's
    // choice. The renderer goes on naming the deleted field, no step is pushed and the file stays
    // as it was.
    QCOMPARE(fieldCombo(pannel)->count(), 1);
    QCOMPARE(fieldCombo(pannel)->currentText(), QStringLiteral("name"));
    QCOMPARE(uniqueOf(m.layer.get())->classAttribute(), QStringLiteral("kind"));
    QCOMPARE(stack()->count(), 0);
    QCOMPARE(storedStyle(m), stored);

    // A field added elsewhere shows up at the end.
    QVERIFY(m.layer->startEditing());
    QVERIFY(m.layer->addField(KaFieldDefn(QStringLiteral("added"), KaFieldString)));
    QVERIFY(m.layer->commitChanges());
    QCOMPARE(fieldCombo(pannel)->itemText(fieldCombo(pannel)->count() - 1), QStringLiteral("added"));
    QCOMPARE(stack()->count(), 0);
}

void tst_stylepanels_symbology::storedStyleNamesAMissingField()
{
    NativeLayer m;
    QVERIFY(openLayer(m, 1, {QStringLiteral("name")}));
    QVERIFY(addPoints(m, {{2, 2}, {5, 5}}, {{{"name", "a"}}, {{"name", "b"}}}));
    m.reopen();
    KaLayerSymbologyPannel pannel;
    pannel.show();
    pannel.setLayer(m.layer.get());
    chooseUniqueValues(pannel);
    stack()->clear();
    // The pannel is unbound before the file is changed behind the layer's back and the layer
    // reopened.
    pannel.setLayer(nullptr);
    // The second statement returns the number of rows changed, so "1" proves that the style was
    // really rewritten.
    QCOMPARE(m.sql(QStringLiteral("UPDATE style SET sld = json_set(sld, '$.\"filter-expr\"', 'gone') "
                                  "WHERE id = (SELECT min(id) FROM style); SELECT changes();")),
             QStringLiteral("1"));
    // Read after the rewrite, since json_set writes the JSON text anew and the comparisons below
    // are by the exact text.
    const QString stored = storedStyle(m);
    m.reopen();
    KaUniqueValueRenderer* unique = uniqueOf(m.layer.get());
    QVERIFY(unique);
    QCOMPARE(unique->classAttribute(), QStringLiteral("gone"));
    // Every feature falls to the default symbol, and is drawn.
    QVERIFY(drawnIn(m.layer.get(), 2, 2, unique->defaultSymbolRef()->color()));
    pannel.setLayer(m.layer.get());
    // No entry matches the stored field, so none is selected. Selecting the first one instead
    // would count as a choice and regroup the layer just by binding it.
    QCOMPARE(fieldCombo(pannel)->currentIndex(), -1);
    QVERIFY(!optionWidget(pannel)->isHidden());
    QCOMPARE(storedStyle(m), stored);
    QCOMPARE(stack()->count(), 0);
    // Picking the field regroups.
    fieldCombo(pannel)->setCurrentText(QStringLiteral("name"));
    QCOMPARE(classTexts(uniqueOf(m.layer.get())), QStringList({"a", "b"}));
    // Undo gives back the style that names the missing field and does not try to repair it.
    stack()->undo();
    QCOMPARE(storedStyle(m), stored);
}

void tst_stylepanels_symbology::mixedLayerAndRebinding()
{
    NativeLayer mixed;
    QVERIFY(mixed.open(7));
    NativeLayer lines;
    QVERIFY(openLayer(lines, 2, {QStringLiteral("name")}));
    KaLayerSymbologyPannel pannel;
    pannel.show();
    QSignalSpy kinds(&pannel, &KaLayerSymbologyPannel::sigLayerRendererTypeChanged);
    pannel.setLayer(mixed.layer.get());
    auto* symbology = pannel.findChild<QAction*>(QStringLiteral("Symbology"));
    QVERIFY(symbology);
    // For this layer of type 7 the symbology choice is switched off, yet binding it still
    // announces the type once.
    QVERIFY(!symbology->isEnabled());
    QVERIFY(optionWidget(pannel)->isHidden());
    QCOMPARE(kinds.count(), 1);
    // Binding the layer that is already bound does nothing, so there is no second announcement.
    pannel.setLayer(mixed.layer.get());
    QCOMPARE(kinds.count(), 1);

    pannel.setLayer(lines.layer.get());
    QVERIFY(symbology->isEnabled());
    QCOMPARE(kinds.count(), 2);
    const QImage lineIcon = QIcon(QStringLiteral(":/Resource/single_symbol_line.svg")).pixmap(32).toImage();
    // Icons have no comparison of their own, so both are drawn at 32 pixels and compared as
    // images.
    QCOMPARE(symbology->icon().pixmap(32).toImage(), lineIcon);
    QVERIFY(rendererGroup(pannel, 0)->selectionModel()->isRowSelected(0, QModelIndex()));
    QCOMPARE(stack()->count(), 0);
}

void tst_stylepanels_symbology::removedLayerOnlyLogs()
{
    auto m = std::make_unique<NativeLayer>();
    QVERIFY(openLayer(*m, 1, {QStringLiteral("name")}));
    QVERIFY(addPoints(*m, {{2, 2}}, {{{"name", "a"}}}));
    m->reopen();
    KaLayerSymbologyPannel pannel;
    pannel.show();
    pannel.setLayer(m->layer.get());
    chooseUniqueValues(pannel);
    QCOMPARE(stack()->count(), 1);
    // Destroys the layer while the pannel is bound to it and a step for it lies on the stack.
    m->layer.reset();
    QVERIFY(!pannel.layer());
    stack()->undo();
    stack()->redo();
    chooseSingleSymbol(pannel);
    // After the undo and redo the stack holds the one old step, fully applied. Had the choice
    // pushed another step for the missing layer, the count would be 2.
    QCOMPARE(stack()->count(), 1);

    // A new layer binds, whatever its address.
    NativeLayer other;
    QVERIFY(openLayer(other, 1, {QStringLiteral("kind")}));
    // Memory of the destroyed layer may be used again for this one. A pannel going by a stored
    // address would take it for the layer it already has and skip the binding.
    pannel.setLayer(other.layer.get());
    QCOMPARE(pannel.layer(), other.layer.get());
    QCOMPARE(fieldCombo(pannel)->currentText(), QStringLiteral("kind"));
}

void tst_stylepanels_symbology::proLayerKeepsTheSwitch()
{
    QTemporaryDir dir;
    KaLayer_Spatialite::ST_KA_LAYER_CREATE_OPTIONS options;
    options.path = dir.filePath(QStringLiteral("pro.db"));
    options.properties.name = QStringLiteral("points");
    options.properties.layerType = 1;
    options.properties.fields.addFieldDefn(KaFieldDefn(QStringLiteral("kind"), KaFieldString));
    std::unique_ptr<KaProVectorLayer> layer(KaProVectorLayer::CreateKaProVectorLayer(options));
    QVERIFY(layer && layer->isValid());
    QVERIFY(layer->startEditing());
    // Both features lie on the same point, as this test reads only the classes and never looks at
    // a picture.
    for (const char* kind : {"x", "y"}) {
        KaFeature feature(layer->featureDefn());
        feature.setField(QStringLiteral("kind"), QString::fromLatin1(kind));
        std::unique_ptr<KaGeometry> point(KaGeometryFactory::fromWKT(QStringLiteral("POINT (1 1)")));
        feature.setGeometry(point.get());
        QVERIFY(layer->addFeature(feature));
    }
    QVERIFY(layer->commitChanges());

    KaLayerSymbologyPannel pannel;
    pannel.show();
    pannel.setLayer(layer.get());
    chooseUniqueValues(pannel);
    QCOMPARE(classTexts(uniqueOf(layer.get())), QStringList({"x", "y"}));
    // The pannel and the stack let go of the layer before it is destroyed.
    pannel.setLayer(nullptr);
    stack()->clear();
    // The new layer is built before reset() destroys the old one, so both have the file open for a
    // moment. The classes read back can come only from what the switch stored.
    layer.reset(new KaProVectorLayer(options.path, QStringLiteral("points")));
    QVERIFY(uniqueOf(layer.get()));
    QCOMPARE(classTexts(uniqueOf(layer.get())), QStringList({"x", "y"}));
}

void tst_stylepanels_symbology::uniqueValuePannelListsTheClasses()
{
    NativeLayer m;
    QVERIFY(openLayer(m, 1, {QStringLiteral("name")}));
    NativeLayer mixed;
    QVERIFY(mixed.open(7));
    KaUniqueValuePannel pannel;
    pannel.show();
    auto* list = pannel.findChild<SARibbonComboBox*>();
    auto* count = pannel.findChild<QLabel*>(QStringLiteral("UniqueValueCountLabel"));
    QSignalSpy announced(&pannel, &KaUniqueValuePannel::sigCurrentUniqueValueChanged);
    auto items = [&]() {
        QStringList texts;
        for (int i = 0; i < list->count(); ++i)
            texts << list->itemText(i);
        return texts;
    };

    // The layer still has its single symbol, so there are no values to list and the pannel hides
    // itself.
    pannel.setLayer(m.layer.get());
    QVERIFY(pannel.isHidden());
    QList<KaUniqueValue> classes;
    for (const char* value : {"A", "B", "C"})
        classes << KaUniqueValue(QString::fromLatin1(value), markerContent(Qt::red)->toKaSymbol(),
                                 QString::fromLatin1(value));
    auto* renderer = new KaUniqueValueRenderer(QStringLiteral("name"), classes);
    renderer->setDefaultSymbol(markerContent(Qt::green)->toKaSymbol());
    // Set straight on the layer, without a command; the pannel has to notice the new renderer by
    // itself.
    m.layer->setRenderer(renderer);
    QVERIFY(!pannel.isHidden());
    // "Other Value" stands for the default symbol and follows the classes. It is counted too, so
    // three classes give 4.
    QCOMPARE(items(), QStringList({"A", "B", "C", "Other Value"}));
    QCOMPARE(count->text(), QStringLiteral("4"));
    QCOMPARE(announced.count(), 1);
    QCOMPARE(announced.takeFirst().first(), QVariant(QStringLiteral("A")));

    list->setCurrentIndex(3);
    QCOMPARE(announced.count(), 1);
    // "Other Value" is announced as an invalid value, as no class value could stand for it.
    QVERIFY(!announced.takeFirst().first().value<QVariant>().isValid());
    pannel.setCurrentValue(QStringLiteral("B"));
    QCOMPARE(list->currentIndex(), 1);
    announced.clear();
    // A value without a class leaves the selection where it was and announces nothing, so
    // listeners are not moved to another symbol.
    pannel.setCurrentValue(QStringLiteral("nothing"));
    QCOMPARE(list->currentIndex(), 1);
    QCOMPARE(announced.count(), 0);

    pannel.setLayer(mixed.layer.get());
    QVERIFY(pannel.isHidden());
    pannel.setLayer(m.layer.get());
    QVERIFY(!pannel.isHidden());
    announced.clear();
    m.layer->setRenderer(new KaUniqueValueRenderer(QStringLiteral("name")));
    // A renderer without classes still leaves the default symbol to edit, so the pannel stays
    // visible with this one entry and announces it.
    QCOMPARE(items(), QStringList({"Other Value"}));
    QCOMPARE(count->text(), QStringLiteral("1"));
    QCOMPARE(announced.count(), 1);
    QVERIFY(!announced.takeFirst().first().value<QVariant>().isValid());
    m.layer->setRenderer(new KaSingleSymbolRenderer(markerContent(Qt::red)->toKaSymbol()));
    QVERIFY(pannel.isHidden());
    // A layer gone while bound: a later one still binds.
    m.layer.reset();
    QVERIFY(!pannel.layer());
    // Refreshing after the layer is gone must not reach for it; the pannel just stays hidden.
    pannel.updateUi();
    QVERIFY(pannel.isHidden());
}

// The unique value pannel wired to a symbol pannel as the main window wires
// them: "Null" and "Other Value" each edit their own symbol, and an empty
// text class is a third.
void tst_stylepanels_symbology::nullClassAndOtherValueEditApart()
{
    NativeLayer m;
    QVERIFY(openLayer(m, 1, {QStringLiteral("name")}));
    QVERIFY(addPoints(m, {{2, 2}, {5, 5}, {8, 8}}, {{{"name", kNullText}}, {{"name", "other"}}, {{"name", ""}}}));
    m.reopen();
    QList<KaUniqueValue> classes;
    classes << KaUniqueValue(QString(""), markerContent(Qt::blue)->toKaSymbol(), QString());
    classes << KaUniqueValue(QVariant(), markerContent(Qt::red)->toKaSymbol(), QStringLiteral("Null"));
    auto* renderer = new KaUniqueValueRenderer(QStringLiteral("name"), classes);
    renderer->setDefaultSymbol(markerContent(Qt::green)->toKaSymbol());
    m.layer->setRenderer(renderer);
    QVERIFY(drawnIn(m.layer.get(), 2, 2, Qt::red));
    QVERIFY(drawnIn(m.layer.get(), 5, 5, Qt::green));
    QVERIFY(drawnIn(m.layer.get(), 8, 8, Qt::blue));

    KaUniqueValuePannel values;
    KaSymbolPannel symbols(KaWkbTypes::PointGeometry);
    symbols.show();
    // An empty set of features means that the layer is chosen as a whole, so the symbol to edit is
    // decided by the unique value pannel.
    symbols.setSelectFeature({{m.layer.get(), {}}});
    // Connected before values gets its layer, because binding already announces the first class
    // and the symbol pannel would otherwise miss it.
    connect(&values, &KaUniqueValuePannel::sigCurrentUniqueValueChanged, &symbols,
            &KaSymbolPannel::slotSetSelectUniqueValue);
    values.setLayer(m.layer.get());
    auto* list = values.findChild<SARibbonComboBox*>();
    const SymbolControls c(symbols);

    struct Step
    {
        int row;
        QColor colour;
        QPointF changed;
    };
    // Rows follow the class list: 0 is the empty text at (8, 8), 1 is "Null" at (2, 2) and 2 is
    // "Other Value" at (5, 5). Each step names the one point that may change.
    const QList<Step> steps{
        {1, QColor(255, 255, 0), {2, 2}}, {2, QColor(128, 0, 128), {5, 5}}, {0, QColor(0, 255, 255), {8, 8}}};
    for (const Step& step : steps) {
        list->setCurrentIndex(step.row);
        c.colorButton->setSelectColor(step.colour);
        QVERIFY2(drawnIn(m.layer.get(), step.changed.x(), step.changed.y(), step.colour),
                 qPrintable(list->currentText()));
        // A colour that shows up at another step's point would mean that two entries share one
        // symbol.
        for (const Step& other : steps)
            if (other.row != step.row)
                QVERIFY(!drawnIn(m.layer.get(), other.changed.x(), other.changed.y(), step.colour));
        // Taking the edit back lets the next step start from the original colours and shows that
        // the edit was a step on the shared stack.
        stack()->undo();
        QVERIFY(!drawnIn(m.layer.get(), step.changed.x(), step.changed.y(), step.colour));
    }
    // A selected feature without a value shows the "Null" class, one of empty text its own.
    symbols.setSelectFeature({{m.layer.get(), {1}}});
    QList<QVariant> shown = symbols.singleTypeSelection().value(m.layer.get()).first();
    // The null of a selected feature is a valid variant holding a null. An invalid one would mean
    // "Other Value", so both properties are checked.
    QVERIFY(shown.size() == 1 && shown.first().isValid() && shown.first().isNull());
    symbols.setSelectFeature({{m.layer.get(), {3}}});
    shown = symbols.singleTypeSelection().value(m.layer.get()).first();
    QVERIFY(shown.size() == 1 && !shown.first().isNull() && shown.first().toString().isEmpty());

    // Chosen from outside by value: null finds the "Null" class, invalid "Other Value".
    values.setCurrentValue(QVariant(QVariant::String));
    QCOMPARE(list->currentIndex(), 1);
    values.setCurrentValue(QVariant());
    QCOMPARE(list->currentIndex(), 2);
}

// Stored classes in any order: the null class listed first must not pass
// for the class of empty text, whose entry looks the same as text.
void tst_stylepanels_symbology::nullClassIsNamedAndNeverTakenForEmptyText()
{
    NativeLayer m;
    QVERIFY(openLayer(m, 1, {QStringLiteral("name")}));
    QList<KaUniqueValue> classes;
    // A null variant also reads as "" when it is turned into text. With the null class listed
    // first, a search by text alone would stop at row 0 when asked for the empty text, so this
    // order makes such a mix-up visible.
    classes << KaUniqueValue(QVariant(), markerContent(Qt::red)->toKaSymbol(), QStringLiteral("Null"));
    classes << KaUniqueValue(QString(""), markerContent(Qt::blue)->toKaSymbol(), QString());
    classes << KaUniqueValue(QStringLiteral("A"), markerContent(Qt::green)->toKaSymbol(), QStringLiteral("A"));
    m.layer->setRenderer(new KaUniqueValueRenderer(QStringLiteral("name"), classes));
    KaUniqueValuePannel pannel;
    pannel.setLayer(m.layer.get());
    auto* list = pannel.findChild<SARibbonComboBox*>();
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->itemText(i);
    QCOMPARE(texts, QStringList({"Null", "", "A", "Other Value"}));
    QSignalSpy announced(&pannel, &KaUniqueValuePannel::sigCurrentUniqueValueChanged);
    pannel.setCurrentValue(QString(""));
    QCOMPARE(list->currentIndex(), 1);
    QCOMPARE(announced.count(), 1);
    const QVariant chosen = announced.takeFirst().first().value<QVariant>();
    // The announced value has to keep the difference too, since listeners choose the symbol by it.
    QVERIFY(!chosen.isNull() && chosen.toString().isEmpty());
    // The text "Null" is a value no class has.
    pannel.setCurrentValue(QStringLiteral("Null"));
    // The label is not searched, only the values, so the selection stays on the empty text.
    QCOMPARE(list->currentIndex(), 1);
    pannel.setCurrentValue(QVariant(QVariant::String));
    QCOMPARE(list->currentIndex(), 0);
}

// The point pannel wired to the unique value pannel as the window wires
// them: after each switch of the renderer, and after its undo, the colour
// button shows the colour of the symbol the layer is drawn with (the first
// class for unique values), not the one it showed before.
void tst_stylepanels_symbology::colourButtonShowsTheSymbolInUse()
{
    NativeLayer m;
    QVERIFY(openKindsOfPoints(m));
    // The style a new point layer stores: a pin whose colour the symbol
    // alone does not hold.
    QVERIFY(m.provider->updateSymbolStyle(
        KaStyleConfig::instance()->defaultFeatureSymbolContent(KaWkbTypes::PointGeometry)));
    m.reopen();
    KaLayerSymbologyPannel symbology;
    KaUniqueValuePannel values;
    KaSymbolPannel points(KaWkbTypes::PointGeometry);
    // Connected before any pannel gets its layer, so that the first announcement already reaches
    // the point pannel.
    connect(&values, &KaUniqueValuePannel::sigCurrentUniqueValueChanged, &points,
            &KaSymbolPannel::slotSetSelectUniqueValue);
    symbology.show();
    points.show();
    symbology.setLayer(m.layer.get());
    values.setLayer(m.layer.get());
    points.setSelectFeature({{m.layer.get(), {}}});
    auto* button = points.findChild<KaColorToolButton*>(QStringLiteral("FillColor"));
    QVERIFY(button);
    // Reads the colour that the button displays, whereas firstClass below asks the layer's
    // renderer. Comparing the two reveals a button that was not refreshed.
    auto shown = [button] { return button->property("selectColor").value<QColor>(); };
    // The first class's colour as the layer draws it.
    auto firstClass = [&m]() {
        auto* unique = dynamic_cast<KaUniqueValueRenderer*>(m.layer->renderer());
        // The invalid colour given back here never equals one that is shown, so a missing class
        // fails the comparison.
        if (!unique || unique->uniqueValues().isEmpty())
            return QColor();
        const KaSingleSymbolContent content(unique->uniqueValues().first().symbolRef());
        return symbolProperty(KaWkbTypes::PointGeometry, &content, KaSymbolChangeFlags::FillColor).value<QColor>();
    };
    const QColor single = shown();
    QVERIFY(single.isValid());
    QColor unique;
    for (int round = 0; round < 2; ++round) {
        chooseUniqueValues(symbology);
        // In the first round unique is still an invalid colour. In the second it holds the class
        // colour of the first round, which the button must not show again.
        QVERIFY(unique != shown());
        unique = shown();
        QCOMPARE(unique, firstClass());
        chooseSingleSymbol(symbology);
        QCOMPARE(shown(), single);
    }
    // Two rounds leave four steps: classes, single, classes, single. The first undo returns to the
    // classes of the second round, whose colour unique still holds, and the next one to the single
    // symbol before them.
    stack()->undo();
    QCOMPARE(shown(), unique);
    stack()->undo();
    QCOMPARE(shown(), single);
}

// Provides main(). It can stand ahead of the remaining slots because it needs only the class
// declaration, which is complete above.
QTEST_MAIN(tst_stylepanels_symbology)
// The map starts drawing the new classes before the style is stored, and
// draws them once; undo draws once too.
void tst_stylepanels_symbology::mapDrawsWhileTheStyleIsStored()
{
    NativeLayer m;
    QVERIFY(openLayer(m, 1, {QStringLiteral("name")}));
    // 40 texts and NULL make 41 classes, far below the 500 at which the pannel asks, so no
    // answerer is needed.
    QVERIFY(addChineseValues(m, 40));
    m.reopen();
    const QString singleStyle = storedStyle(m);
    KaMapView view;
    view.resize(200, 200);
    std::unique_ptr<KaSpatialReference> srs(KaSpatialReference::fromEPSG(4326));
    view.setSpatialReference(srs.get());
    view.show();
    view.setExtent(kExtent);
    // Created before the layer is set, so that the end of the first drawing cannot slip by.
    QSignalSpy finished(&view, &KaMapView::renderFinished);
    view.setLayers({m.layer.get()});
    QVERIFY(finished.wait(10000));
    // As drawnIn, on the view's own picture.
    auto drawnInView = [&](double x, double y, const QColor& colour) {
        const QImage image = view.renderedImage();
        const QPoint at = view.mapToPixel().locationToScreen(KaPointXY(x, y)).toPoint();
        // Screen y grows downwards and a marker stands on its point, so the search covers the 14
        // pixels above the point and 14 to either side. Pixels outside the image are skipped.
        for (int py = at.y() - 14; py <= at.y(); ++py)
            for (int px = at.x() - 14; px <= at.x() + 14; ++px)
                if (image.rect().contains(px, py) && near(image.pixelColor(px, py), colour, 30))
                    return true;
        return false;
    };
    const QImage singleImage = view.renderedImage();

    KaLayerSymbologyPannel pannel;
    pannel.show();
    pannel.setLayer(m.layer.get());
    QStringList storedAtStart;
    QSignalSpy starting(&view, &KaMapView::renderStarting);
    // Runs the moment drawing starts and notes what the provider has stored just then, which is
    // how the order of drawing and storing becomes visible.
    connect(&view, &KaMapView::renderStarting, this, [&]() { storedAtStart << m.provider->symbolStyleText(); });
    finished.clear();
    chooseUniqueValues(pannel);
    // Already 1 when the call returns, so the drawing began during the switch and not on a later
    // turn of the event loop.
    QCOMPARE(starting.count(), 1);
    QCOMPARE(storedAtStart.size(), 1);
    // At the start of the drawing the old style was still stored, while the next line finds the
    // new one. Storing first would make the map wait for the file.
    QCOMPARE(storedAtStart.first().trimmed(), singleStyle);
    QVERIFY(storedStyle(m) != singleStyle);
    // wait() waits for a further signal, so it is used only if the drawing has not finished yet.
    QVERIFY(finished.count() == 1 || finished.wait(10000));
    // Gives a second drawing time to begin, so that the repeated count below can catch it.
    QTest::qWait(50);
    QCOMPARE(starting.count(), 1);
    KaUniqueValueRenderer* unique = uniqueOf(m.layer.get());
    QVERIFY(unique);
    QVERIFY(drawnInView(2, 2, unique->uniqueSymbolRef(0)->color()));
    QVERIFY(drawnInView(5, 5, unique->uniqueSymbolRef(1)->color()));
    QVERIFY(view.renderedImage() != singleImage);

    starting.clear();
    finished.clear();
    stack()->undo();
    QCOMPARE(starting.count(), 1);
    QVERIFY(finished.count() == 1 || finished.wait(10000));
    QTest::qWait(50);
    QCOMPARE(starting.count(), 1);
    QCOMPARE(storedStyle(m), singleStyle);
    QCOMPARE(view.renderedImage(), singleImage);
}

void tst_stylepanels_symbology::picturesTakeTheirClassColours_data()
{
    QTest::addColumn<bool>("reopened");
    QTest::newRow("as made") << false;
    QTest::newRow("reopened") << true;
}

// A layer drawn by one picture marker switched to unique values: every
// point's picture takes its class's colour as its tint, 300 classes each
// with one point in view (most markers drawn ahead of their points), and so
// does the style the file stores once the layer is opened again.
void tst_stylepanels_symbology::picturesTakeTheirClassColours()
{
    QFETCH(bool, reopened);
    NativeLayer m;
    QVERIFY(openLayer(m, 1, {QStringLiteral("name")}));
    // 20 x 15 points 40 pixels apart in an 800 x 600 view.
    const int count = 300;
    // The extent has the 4 to 3 shape of the image, 80 pixels to a unit, so a distance of 0.5
    // between points is 40 pixels.
    const KaRectangle extent(0, 0, 10, 7.5);
    QList<QPointF> points;
    QList<QVariantMap> values;
    for (int i = 0; i < count; ++i) {
        // The points run from (0.25, 0.25) to (9.75, 7.25), at least 20 pixels from the edges. The
        // pixels probed below therefore all lie inside the image.
        points << QPointF(0.25 + (i % 20) * 0.5, 0.25 + (i / 20) * 0.5);
        values << QVariantMap{{"name", QStringLiteral("v%1").arg(i)}};
    }
    QVERIFY(addPoints(m, points, values));
    // A grey disc: the tint alone gives it a hue.
    const std::unique_ptr<KaSingleSymbolContent> single =
        KaTest::greyPictureStyle(m.dir.filePath(QStringLiteral("disc.png")), 20);
    QVERIFY(single);
    QVERIFY(m.provider->updateSymbolStyle(single.get()));
    // The style was written through the provider, so the layer is opened again to be drawn with
    // it.
    m.reopen();

    KaLayerSymbologyPannel pannel;
    pannel.show();
    pannel.setLayer(m.layer.get());
    // 300 values stay under the 500 at which the pannel asks, so no box can block the test.
    chooseUniqueValues(pannel);
    QCOMPARE(uniqueOf(m.layer.get())->uniqueValues().size(), count);
    if (reopened)
        m.reopen();
    // Fetched after the possible reopen, which replaces the layer and its renderer. In that row
    // the colours come from the stored style alone.
    KaUniqueValueRenderer* unique = uniqueOf(m.layer.get());
    QVERIFY(unique);

    KaMapSettings used;
    const QImage image = render(m.layer.get(), &used, QSize(800, 600), extent);
    QVERIFY(!image.isNull());
    // The picture stands on its point: its middle row, 10 pixels up, holds
    // the disc's most coloured pixel.
    int inClassColour = 0;
    QStringList others;
    for (int i = 0; i < count; ++i) {
        const QPoint at = used.mapToPixel().locationToScreen(KaPointXY(points[i].x(), points[i].y())).toPoint();
        QColor drawn;
        for (int x = at.x() - 6; x <= at.x() + 6; ++x) {
            const QColor pixel = image.pixelColor(x, at.y() - 10);
            // Keeps the most saturated of the 13 pixels, as the background and the blended edge of
            // the disc would water down the hue. The first pixel is taken whatever it is, since
            // drawn starts out invalid.
            if (!drawn.isValid() || pixel.hslSaturation() > drawn.hslSaturation())
                drawn = pixel;
        }
        // The class is looked up by the feature's own value, so the check does not depend on the
        // order of the classes.
        const QColor wanted = unique->uniqueSymbolRef(unique->indexByValue(values[i].value("name")))->color();
        const int apart = qAbs(drawn.hslHue() - wanted.hslHue());
        // Hue is a circle of 360 degrees: 356 and 2 are 354 apart by subtraction but only 6 the
        // short way round, which passes. The saturation bound rejects an untinted grey, whose hue
        // means nothing.
        if (drawn.hslSaturation() > 100 && qMin(apart, 360 - apart) <= 8)
            ++inClassColour;
        else if (others.size() < 3)
            others << QStringLiteral("%1: %2 for %3").arg(i).arg(drawn.name(), wanted.name());
    }
    // The whole count is reported with up to three mismatches, enough to tell a few stray markers
    // from a tint that failed altogether.
    QVERIFY2(inClassColour == count, qPrintable(QString::number(inClassColour) + ' ' + others.join(", ")));
}

#include "tst_stylepanels_symbology.moc"
