// The symbol pannel and its command on real native layers: what the pannel
// shows for a selection, each change as one undo entry stored in the layer
// file, undo restoring the stored text byte for byte, and the pixels.

#include "KaTestSupport.h"
#include "KaColorToolButton.h"
#include "KaConfigIni.h"
#include "KaCore.h"
#include "KaCoreModule.h"
#include "KaLayerDataMetadata.h"
#include "KaMessageBoxWatcher.h"
#include "KaProDbDataProvider.h"
#include "KaProVectorLayer.h"
#include "KaSingleSymbolRenderer.h"
#include "KaSymbol.h"
#include "KaProviderRegister.h"
#include "KaStyleChangeModel.h"
#include "KaStyleConfig.h"
#include "KaSymbolPannel.h"
#include "KaSymbolPannelChangedCommand.h"
#include "KaStylePanelsTestSeam.h"
#include "KaUniqueValue.h"
#include "KaUniqueValueRenderer.h"
#include "SARibbonGallery.h"
#include "SARibbonGalleryGroup.h"
#include "StylePanelControls.h"
#include "StylePanelsTestUtil.h"

#include <QActionGroup>
#include <QApplication>
#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>
#include <QUndoStack>
#include <QTest>

using namespace StyleTest;

namespace
{
// Paths into the stored style text, to the first paint entry. Markers made by markerContent are
// stored under these simple-marker names, while the mixed-layer default for points uses svg-marker
// names.
const QString kMarkerSize = QStringLiteral("$.paint[0].\"simple-marker-size\"");
const QString kMarkerColor = QStringLiteral("$.paint[0].\"simple-marker-color\"");

// Finds a menu entry by its text. Only actions in an action group count, which leaves out others
// that happen to have the same text. The result is null when there is no such entry, so callers
// check it before triggering.
QAction* stepEntry(KaSymbolPannel& pannel, const QString& text)
{
    for (QAction* action : pannel.findChildren<QAction*>())
        if (action->text() == text && action->actionGroup())
            return action;
    return nullptr;
}

// The texts of the ticked entries of the size or width menu.
QStringList tickedSteps(KaSymbolPannel& pannel)
{
    // A list rather than a single text, so that a comparison also fails when two entries are
    // ticked at once or when none is.
    QStringList ticked;
    for (QAction* action : pannel.findChildren<QAction*>())
        if (action->actionGroup() && action->isChecked())
            ticked.append(action->text());
    return ticked;
}

// The entry a size or width ticks: its own, or "Customize..." for one not listed.
QStringList stepOf(int value)
{
    // These numbers mirror the entries of the menu and must change with them. For example 16 gives
    // "16", while 0, 12 and 20 give "Customize...".
    static const QList<int> listed{1, 2, 4, 8, 16, 32, 64, 128};
    return {listed.contains(value) ? QString::number(value) : QStringLiteral("Customize...")};
}

// Cancels the number dialog the next "Customize..." opens.
void cancelNextDialog()
{
    // The dialog is modal and holds up the trigger call that opens it, so this must be called
    // before the trigger. The timer looks every 20 ms from within the dialog's own event loop,
    // rejects the first dialog it finds and then deletes itself.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, timer, [timer]() {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            dialog->reject();
            timer->deleteLater();
        }
    });
    timer->start(20);
}

// The size or width of the content the pannel shows.
int stepInUse(KaSymbolPannel& pannel, KaVectorLayer* layer)
{
    // Looks at the first content only, so the answer speaks for the selection when its features
    // share one style. It is -1 when the layer has no content here or the content is not a single
    // symbol.
    const KaSymbolContentIds contents = pannel.mixedLayerSelection().value(layer);
    const auto* content =
        contents.isEmpty() ? nullptr : dynamic_cast<const KaSingleSymbolContent*>(contents.firstKey().data());
    // Points carry a size; lines and polygons carry a width, which for a polygon is that of its
    // outline.
    const quint64 flag =
        pannel.geometryType() == KaWkbTypes::PointGeometry ? KaSymbolChangeFlags::Size : KaSymbolChangeFlags::Width;
    return content ? symbolProperty(pannel.geometryType(), content, flag).toInt() : -1;
}

// Reads the default from the settings file rather than from KaStyleConfig, so a default changed in
// memory but not saved is noticed. A key that is not in the file gives an empty object.
QJsonObject configJson(const QString& key)
{
    QSettings settings(KaConfigIni::configPath(), QSettings::IniFormat);
    return QJsonDocument::fromJson(settings.value(QStringLiteral("Style/") + key).toString().toUtf8()).object();
}

// The one undo stack of the program, onto which the pannels push their commands. It outlives each
// test, so the counts and indexes checked below rely on init() having emptied it.
QUndoStack* stack()
{
    return KaCoreModule::undoStackInstance();
}
}

// Each test opens its own layer, but the undo stack and the saved defaults are shared by the whole
// run. Only the stack is emptied between tests; a test that needs the built-in defaults has to
// reset them itself.
class tst_stylepanels_symbol_commands : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void sizeFromTheMenuOnFeaturesOfTwoStyles();
    void colourShowsOnTheMapAndComesBack();
    void refusedColourIsShownAndThePannelShowsTheFile_data();
    void refusedColourIsShownAndThePannelShowsTheFile();
    void presetGivesThePointItsPicture();
    void singleSymbolLayerStoresTheRestoredStyle();
    void uniqueValueClassAndOtherValue();
    void examinesAtMost9999Ids();
    void wholeMixedLayerAndItsDefault();
    void commandOfARemovedLayerOnlyLogs();
    void pannelOfARemovedLayerOnlyLogs_data();
    void pannelOfARemovedLayerOnlyLogs();
    void changeWhileApplyingIsRefused();
    void colourIconsFollowTheDefaultColour();
    void twoViewsDrawWhileChangesComeAndGo();
    void proLayerSymbolAndUniqueClass();
    void stepMenuTicksTheValueInUse_data();
    void stepMenuTicksTheValueInUse();
};

void tst_stylepanels_symbol_commands::initTestCase()
{
    // The config path is set before KaCore starts. Two kinds of layer are registered, the native
    // one and the pro one, which proLayerSymbolAndUniqueClass creates.
    KaTest::resetProgramDir();
    KaConfigIni::setConfigPath(QDir(KaCoreModule::GetConfigDir()).filePath(QStringLiteral("config.ini")));
    KaCore::initialize();
    KaProviderRegister::instance()->registerMetadata(new KaLayerDataMetadata);
    KaProviderRegister::instance()->registerMetadata(new KaProDbMetadata);
}

void tst_stylepanels_symbol_commands::init()
{
    // Drops the commands of the test before, whose layers are gone by now, and lets each test
    // count its undo entries from 0.
    stack()->clear();
}

void tst_stylepanels_symbol_commands::sizeFromTheMenuOnFeaturesOfTwoStyles()
{
    NativeLayer m;
    QVERIFY(m.open(7));
    // Points p1 and p3 get equal styles and share a style row, p2 differs in colour only. That is
    // why three points come out as two contents with a common size but no common colour.
    const qint64 p1 = m.add(QStringLiteral("POINT (2 2)"), "a", markerContent(Qt::red).get());
    const qint64 p2 = m.add(QStringLiteral("POINT (5 5)"), "b", markerContent(Qt::blue).get());
    const qint64 p3 = m.add(QStringLiteral("POINT (8 2)"), "c", markerContent(Qt::red).get());
    const qint64 l1 = m.add(QStringLiteral("LINESTRING (1 8,9 8)"), "d", lineContent(Qt::green).get());
    m.reopen();

    KaSymbolPannel pannel(KaWkbTypes::GeometryType(0));
    pannel.show();
    pannel.setSelectFeature({{m.layer.get(), {p1, p2, p3, l1}}});
    // Two styles of points; the line is not this pannel's.
    QCOMPARE(pannel.mixedLayerSelection().value(m.layer.get()).size(), 2);
    const quint64 common = pannel.commonProperties();
    QVERIFY(!(common & KaSymbolChangeFlags::FillColor));
    QVERIFY(common & KaSymbolChangeFlags::Size);
    const SymbolControls c(pannel);
    QVERIFY(c.colorButton && c.customizeAction);
    // With red and blue selected there is no one colour to show, so the button must hold an
    // invalid colour instead of that of the first feature.
    QVERIFY(!c.colorButton->property("selectColor").value<QColor>().isValid());
    // Size 12 is no menu entry: "Customize..." is checked and holds it.
    QVERIFY(c.customizeAction->isChecked());
    QCOMPARE(c.customizeAction->data().toString(), QStringLiteral("c:12"));

    // styleOf gives the id of the style row and its text, joined by '|'. Comparing the whole
    // string later proves that undo puts back the same row as well as the same text.
    const QString before1 = m.styleOf(p1), before2 = m.styleOf(p2), beforeLine = m.styleOf(l1);
    QAction* entry = stepEntry(pannel, QStringLiteral("64"));
    QVERIFY(entry);
    entry->trigger();
    QCOMPARE(stack()->count(), 1);
    // One pick is one command, although it changes two styles used by three points.
    QCOMPARE(stack()->command(0)->text(), QStringLiteral("symbol changed"));
    QCOMPARE(m.styleValue(p1, kMarkerSize), QStringLiteral("64"));
    QCOMPARE(m.styleValue(p2, kMarkerSize), QStringLiteral("64"));
    QCOMPARE(m.styleValue(p3, kMarkerSize), QStringLiteral("64"));
    // Each keeps its colour; p1 and p3 still share a row.
    QCOMPARE(m.styleValue(p1, kMarkerColor), m.styleValue(p3, kMarkerColor));
    QVERIFY(m.styleValue(p1, kMarkerColor) != m.styleValue(p2, kMarkerColor));
    // The line was part of the selection handed to the pannel, but a point pannel must leave its
    // style alone.
    QCOMPARE(m.styleOf(l1), beforeLine);
    // The mixed-layer default for new points took the size too.
    QCOMPARE(configJson(QStringLiteral("point_symbol"))
                 .value("paint")
                 .toArray()
                 .at(0)
                 .toObject()
                 .value("svg-marker-size")
                 .toDouble(),
             64.0);
    // The pannel shows the new styles.
    QCOMPARE(entry->isChecked(), true);
    const QString after1 = m.styleOf(p1), after2 = m.styleOf(p2);

    // Every stored text reads back through the codec to the same text.
    const QString sld = m.sql(QStringLiteral("SELECT sld FROM style WHERE id = %1;").arg(after1.section('|', 0, 0)));
    // The stored text is parsed and written out again. trimmed() takes off the line break that
    // QJsonDocument puts at the end of its indented output, which the stored text does not have.
    KaSingleSymbolContent reread(sld);
    QCOMPARE(QString::fromUtf8(QJsonDocument(reread.toJson()).toJson()).trimmed(), sld);

    // Counted after the first change, so the rows of both the old and the new styles may be there.
    // Going back and forth 20 times must then find those rows again and add none.
    const int styleRows = m.rows(QStringLiteral("style"));
    stack()->undo();
    QCOMPARE(m.styleOf(p1), before1);
    QCOMPARE(m.styleOf(p2), before2);
    QCOMPARE(m.styleOf(l1), beforeLine);
    QCOMPARE(c.customizeAction->data().toString(), QStringLiteral("c:12"));
    stack()->redo();
    QCOMPARE(m.styleOf(p1), after1);
    QCOMPARE(m.styleOf(p2), after2);
    for (int i = 0; i < 20; ++i) {
        stack()->undo();
        stack()->redo();
    }
    QCOMPARE(m.rows(QStringLiteral("style")), styleRows);
    QCOMPARE(m.styleOf(p2), after2);

    // A second pick is a second entry, never merged, even of the same value.
    entry->trigger();
    QCOMPARE(stack()->count(), 2);
}

void tst_stylepanels_symbol_commands::colourShowsOnTheMapAndComesBack()
{
    NativeLayer m;
    QVERIFY(m.open(7));
    const qint64 p = m.add(QStringLiteral("POINT (2 2)"), "a", markerContent(Qt::red, 20).get());
    const qint64 poly = m.add(QStringLiteral("POLYGON ((5 1,9 1,9 5,5 5,5 1))"), "b", fillContent(Qt::blue).get());
    m.reopen();
    // Makes sure the point is drawn red before anything changes; without this a later match with
    // red after the undo would prove little. Size 20 makes the marker large enough to hit at its
    // centre.
    QVERIFY(near(probe(m.layer.get(), 2, 2), Qt::red));

    KaSymbolPannel pannel(KaWkbTypes::GeometryType(0));
    pannel.show();
    pannel.setSelectFeature({{m.layer.get(), {p}}});
    const SymbolControls c(pannel);
    QCOMPARE(c.colorButton->property("selectColor").value<QColor>(), QColor(Qt::red));
    // Setting the colour on the button stands for the user's pick and pushes the command, so the
    // map can be probed right after it.
    c.colorButton->setSelectColor(QColor(0, 200, 0));
    QCOMPARE(stack()->count(), 1);
    QVERIFY(near(probe(m.layer.get(), 2, 2), QColor(0, 200, 0)));
    // The polygon is in the same layer but not in the selection, so it has to keep its blue.
    QVERIFY(near(probe(m.layer.get(), 7, 3), Qt::blue));
    stack()->undo();
    QVERIFY(near(probe(m.layer.get(), 2, 2), Qt::red));
    QCOMPARE(c.colorButton->property("selectColor").value<QColor>(), QColor(Qt::red));
    stack()->redo();
    QVERIFY(near(probe(m.layer.get(), 2, 2), QColor(0, 200, 0)));

    // An undo while the pannel shows another feature changes the map only.
    pannel.setSelectFeature({{m.layer.get(), {poly}}});
    KaSymbolPannel polygons(KaWkbTypes::GeometryType(2));
    stack()->undo();
    QVERIFY(near(probe(m.layer.get(), 2, 2), Qt::red));
    // A polygon is not a point pannel's feature, so the selection was empty already. The undo of
    // the point's colour must not bring the point back into it.
    QVERIFY(pannel.mixedLayerSelection().isEmpty());

    // A reopened layer draws as it was left.
    stack()->redo();
    m.reopen();
    QVERIFY(near(probe(m.layer.get(), 2, 2), QColor(0, 200, 0)));
}

void tst_stylepanels_symbol_commands::refusedColourIsShownAndThePannelShowsTheFile_data()
{
    // The rows come from a shared helper and fill the columns "step" and "tries". An empty step
    // means the change itself is refused; the others name the undo or the redo.
    refusedStepRows();
}

// A colour change, undo or redo the layer file refuses (moved away while
// open): one box names the layer and why; the file, the map, the pannel and
// the default saved for new points keep the colour the file holds, and a
// refused undo or redo stays where it stood, to be tried again once the file
// is back.
void tst_stylepanels_symbol_commands::refusedColourIsShownAndThePannelShowsTheFile()
{
    QFETCH(QString, step);
    QFETCH(int, tries);
    // From the built-in defaults, which no row's green equals.
    KaConfigIni::removeGrorup(QStringLiteral("Style"));
    // The running configuration is dropped after the saved group is removed, so the next
    // instance() is built without any saved default.
    KaStyleConfig::release();
    NativeLayer m;
    QVERIFY(m.open(7));
    const qint64 p = m.add(QStringLiteral("POINT (2 2)"), "a", markerContent(Qt::red, 20).get());
    m.reopen();
    KaSymbolPannel pannel(KaWkbTypes::GeometryType(0));
    pannel.show();
    pannel.setSelectFeature({{m.layer.get(), {p}}});
    const SymbolControls c(pannel);
    const auto shown = [&c] { return c.colorButton->property("selectColor").value<QColor>(); };
    const QColor green(0, 200, 0);

    // The default saved for new points follows what the file holds.
    const auto savedDefault = [] { return configJson(QStringLiteral("point_symbol")); };
    // The first change is refused, so no command may reach the stack: there is nothing to undo,
    // and the button has to go back from the picked green to the red in the file.
    if (step.isEmpty()) {
        const QString before = m.styleOf(p);
        const QJsonObject defaultBefore = savedDefault();
        QVERIFY(m.moveAway());
        // The watcher must be in place before the step that brings up the box. The check for it
        // waits, as the box may come only once the event loop runs again.
        KaTest::MessageBoxWatcher boxes;
        c.colorButton->setSelectColor(green);
        QCOMPARE(stack()->count(), 0);
        QCOMPARE(shown(), QColor(Qt::red));
        QCOMPARE(savedDefault(), defaultBefore);
        QTRY_VERIFY2(isMovedAwayBox(boxes.texts, QStringLiteral("The style change")),
                     qPrintable(boxes.texts.join('|')));
        QVERIFY(m.moveBack());
        QCOMPARE(m.styleOf(p), before);
        QVERIFY(near(probe(m.layer.get(), 2, 2), Qt::red));
        return;
    }
    // Taken from the running configuration, because the saved group was just removed and the
    // settings file has no text for this key yet. After a successful undo the file is expected to
    // hold exactly this default.
    const QJsonObject defaultBefore = KaStyleConfig::instance()->mixedLayerMarkerSymbolContent()->toJson();
    c.colorButton->setSelectColor(green);
    QCOMPARE(stack()->count(), 1);
    const QString changed = m.styleOf(p);
    const QJsonObject changedDefault = savedDefault();
    // A redo needs an undone step first. So the file holds green at index 1 before a refused undo,
    // and red at index 0 before a refused redo.
    if (step == QLatin1String("Redoing"))
        stack()->undo();
    const bool undoing = step == QLatin1String("Undoing");
    const QColor held = undoing ? green : QColor(Qt::red);
    const QString stored = m.styleOf(p);
    const QJsonObject heldDefault = savedDefault();
    QVERIFY(m.moveAway());
    // Each attempt gets a new watcher, so every refusal must show its own box. The index, the
    // button and the saved default must stand still each time, or the next attempt would start
    // from a wrong state.
    for (int attempt = 0; attempt < tries; ++attempt) {
        KaTest::MessageBoxWatcher boxes;
        undoOrRedo(stack(), undoing);
        QCOMPARE(stack()->index(), undoing ? 1 : 0);
        QCOMPARE(shown(), held);
        QCOMPARE(savedDefault(), heldDefault);
        QTRY_VERIFY2(isMovedAwayBox(boxes.texts, step + QStringLiteral(" \"symbol changed\"")),
                     qPrintable(boxes.texts.join('|')));
    }
    QVERIFY(m.moveBack());
    QCOMPARE(m.styleOf(p), stored);
    QVERIFY(near(probe(m.layer.get(), 2, 2), held));
    // Tried again with the file back, the step goes through.
    undoOrRedo(stack(), undoing);
    // With the file back the same call moves the index, from 1 to 0 for the undo and from 0 to 1
    // for the redo. This shows that the refusals did not use up the command or drop it from the
    // stack.
    QCOMPARE(stack()->index(), undoing ? 0 : 1);
    QCOMPARE(shown(), undoing ? QColor(Qt::red) : green);
    QCOMPARE(savedDefault(), undoing ? defaultBefore : changedDefault);
    if (!undoing)
        QCOMPARE(m.styleOf(p), changed);
}

void tst_stylepanels_symbol_commands::presetGivesThePointItsPicture()
{
    NativeLayer m;
    QVERIFY(m.open(7));
    const qint64 p = m.add(QStringLiteral("POINT (2 2)"), "a", markerContent(Qt::red).get());
    // The point takes the mixed-layer default, an SVG marker, first.
    m.provider->addSymbolStyle(KaStyleConfig::instance()->mixedLayerMarkerSymbolContent(), {p});
    m.reopen();
    KaSymbolPannel pannel(KaWkbTypes::GeometryType(0));
    pannel.show();
    pannel.setSelectFeature({{m.layer.get(), {p}}});
    const SymbolControls c(pannel);
    // Nine presets, and the data of each action is its own number. The tests rely on row, action
    // data and the stored symbol-id being the same number, here 3.
    QCOMPARE(c.galleryGroup->actionCount(), 9);
    QCOMPARE(c.galleryGroup->actionAt(3)->data().toInt(), 3);
    // A click in the ribbon row picks preset 3, the green pin.
    c.gallery->currentViewGroup()->triggerRow(3);
    QCOMPARE(stack()->count(), 1);
    QCOMPARE(m.styleValue(p, QStringLiteral("$.paint[0].\"svg-marker-path\"")),
             QStringLiteral(":/symbol/Resource/point_style_symbol/003_20_2_grn-pushpin.svg"));
    QCOMPARE(m.styleValue(p, QStringLiteral("$.\"symbol-id\"")), QStringLiteral("3"));
    // The preset is marked in two places, the group of the gallery and the row shown in the
    // ribbon, and both must agree after the pick.
    QCOMPARE(c.galleryGroup->currentIndex().row(), 3);
    QCOMPARE(c.gallery->currentViewGroup()->currentIndex().row(), 3);
    // The pin is drawn above the point in its own green.
    QVERIFY(drawnAbove(m.layer.get(), 2, 2, QColor(0x2f, 0xae, 0x4a), 40, 30));
}

void tst_stylepanels_symbol_commands::singleSymbolLayerStoresTheRestoredStyle()
{
    NativeLayer m;
    QVERIFY(m.open(1));
    m.add(QStringLiteral("POINT (2 2)"), "a");
    m.reopen();
    // Row id and text in one string. After the undo only the part behind the first '|' is
    // compared, so the restored style may sit under another row id as long as its text is the
    // same.
    const QString before = m.sql(QStringLiteral("SELECT id || '|' || sld FROM style;"));
    KaSymbolPannel pannel(KaWkbTypes::GeometryType(0));
    pannel.show();
    // An empty id list stands for the whole layer. A point layer has one symbol for its features,
    // so it turns up in singleTypeSelection and not among the mixed-layer contents.
    pannel.setSelectFeature({{m.layer.get(), {}}});
    QCOMPARE(pannel.singleTypeSelection().size(), 1);
    const SymbolControls c(pannel);
    c.colorButton->setSelectColor(QColor(0, 0, 255));
    QVERIFY(m.sql(QStringLiteral("SELECT sld FROM style;")).contains(QStringLiteral("#ff0000ff")));
    QVERIFY(drawnAbove(m.layer.get(), 2, 2, Qt::blue, 40, 20));
    stack()->undo();
    m.reopen();
    QCOMPARE(m.sql(QStringLiteral("SELECT id || '|' || sld FROM style;")).section('|', 1), before.section('|', 1));
    QVERIFY(!drawnAbove(m.layer.get(), 2, 2, Qt::blue, 40, 20));
}

void tst_stylepanels_symbol_commands::uniqueValueClassAndOtherValue()
{
    NativeLayer m;
    QVERIFY(m.open(3));
    m.add(QStringLiteral("POLYGON ((1 1,4 1,4 4,1 4,1 1))"), "a");
    const qint64 b = m.add(QStringLiteral("POLYGON ((6 1,9 1,9 4,6 4,6 1))"), "b");
    m.add(QStringLiteral("POLYGON ((1 6,4 6,4 9,1 9,1 6))"), "c");
    m.reopen();
    QList<KaUniqueValue> classes;
    classes.append(KaUniqueValue(QStringLiteral("a"), fillContent(Qt::red)->toKaSymbol(), QStringLiteral("a")));
    classes.append(KaUniqueValue(QStringLiteral("b"), fillContent(Qt::blue)->toKaSymbol(), QStringLiteral("b")));
    auto* renderer = new KaUniqueValueRenderer(QStringLiteral("name"), classes);
    renderer->setDefaultSymbol(fillContent(Qt::green)->toKaSymbol());
    m.layer->setRenderer(renderer);
    // The probe lies in the third polygon, whose name "c" has no class, so it is drawn with the
    // default symbol. That makes it the witness for the "Other Value" part below.
    QVERIFY(near(probe(m.layer.get(), 2, 6.5), Qt::green));

    KaSymbolPannel pannel(KaWkbTypes::GeometryType(2));
    pannel.show();
    pannel.setSelectFeature({{m.layer.get(), {b}}});
    // A feature id is turned into the value of its class, so the change applies to the class "b"
    // and not to the one feature.
    QCOMPARE(pannel.singleTypeSelection().value(m.layer.get()).first(), QList<QVariant>{QStringLiteral("b")});
    const SymbolControls c(pannel);
    c.colorButton->setSelectColor(QColor(255, 255, 0));
    QVERIFY(near(probe(m.layer.get(), 7, 2), QColor(255, 255, 0)));
    // The class "a" must keep its red: only the symbol of the chosen class may change.
    QVERIFY(near(probe(m.layer.get(), 2, 2), Qt::red));
    // Stored as the layer's unique-value style.
    QVERIFY(m.sql(QStringLiteral("SELECT sld FROM style;")).contains(QStringLiteral("#ffffff00")));
    stack()->undo();
    QVERIFY(near(probe(m.layer.get(), 7, 2), Qt::blue));

    // "Other Value": a value of no class edits the default symbol.
    pannel.slotSetSelectUniqueValue(QStringLiteral("no such class"));
    // An invalid QVariant in the list of values stands for the default symbol, as no class value
    // could name it.
    QCOMPARE(pannel.singleTypeSelection().value(m.layer.get()).first(), QList<QVariant>{QVariant()});
    c.colorButton->setSelectColor(QColor(128, 0, 128));
    QVERIFY(near(probe(m.layer.get(), 2, 6.5), QColor(128, 0, 128)));
    QVERIFY(near(probe(m.layer.get(), 2, 2), Qt::red));
    stack()->undo();
    QVERIFY(near(probe(m.layer.get(), 2, 6.5), Qt::green));
    // The same value twice changes nothing the second time.
    const KaSingleSymbolSelection shown = pannel.singleTypeSelection();
    pannel.slotSetSelectUniqueValue(QStringLiteral("no such class"));
    QCOMPARE(pannel.singleTypeSelection().value(m.layer.get()).firstKey(), shown.value(m.layer.get()).firstKey());
}

void tst_stylepanels_symbol_commands::examinesAtMost9999Ids()
{
    NativeLayer m;
    QVERIFY(m.open(7));
    const qint64 p = m.add(QStringLiteral("POINT (2 2)"), "a", markerContent(Qt::red).get());
    m.reopen();
    // One real point and 9998 ids the layer does not have, from 1000000 to 1009997. These 9999 ids
    // are still looked through and the point is found.
    QList<qint64> ids{p};
    for (qint64 id = 1000000; ids.size() < 9999; ++id)
        ids.append(id);
    KaSymbolPannel pannel(KaWkbTypes::GeometryType(0));
    pannel.setSelectFeature({{m.layer.get(), ids}});
    QCOMPARE(pannel.mixedLayerSelection().size(), 1);
    // The id number 10000 empties the selection, although the real point stands first in the list.
    // The limit is on the size of the list; a longer one is not cut down to its first 9999 ids.
    ids.append(2000000);
    pannel.setSelectFeature({{m.layer.get(), ids}});
    QVERIFY(pannel.mixedLayerSelection().isEmpty());
}

void tst_stylepanels_symbol_commands::wholeMixedLayerAndItsDefault()
{
    NativeLayer m;
    QVERIFY(m.open(7));
    m.add(QStringLiteral("LINESTRING (1 8,9 8)"), "d", lineContent(Qt::green).get());
    m.reopen();
    // No point in the layer: the pannel edits a copy of the mixed-layer default.
    KaSymbolPannel pannel(KaWkbTypes::GeometryType(0));
    pannel.show();
    pannel.setSelectFeature({{m.layer.get(), {}}});
    const KaSymbolContentIds contents = pannel.mixedLayerSelection().value(m.layer.get());
    QCOMPARE(contents.size(), 1);
    // The content is listed without any feature id, so a change has no feature to restyle and goes
    // to the default for new points.
    QVERIFY(contents.first().isEmpty());
    const int rows = m.rows(QStringLiteral("style"));
    const QString line = m.sql(QStringLiteral("SELECT style_id FROM feature;"));
    // A default handed out before (an import thread's) keeps its values.
    KaSingleSymbolContent* handedOut = KaStyleConfig::instance()->mixedLayerMarkerSymbolContent();
    const QJsonObject handedOutBefore = handedOut->toJson();
    const SymbolControls c(pannel);
    c.colorButton->setSelectColor(QColor(10, 20, 30));
    QCOMPARE(handedOut->toJson(), handedOutBefore);
    // The change puts a new object in place of the old default and does not write into it, so
    // whoever still holds the earlier pointer goes on reading unchanged values.
    QVERIFY(KaStyleConfig::instance()->mixedLayerMarkerSymbolContent() != handedOut);
    QCOMPARE(stack()->count(), 1);
    QCOMPARE(m.sql(QStringLiteral("SELECT style_id FROM feature;")), line);
    // The change may store the new default as one more style row, but no more than that, and the
    // line keeps the style id it had.
    QVERIFY(m.rows(QStringLiteral("style")) <= rows + 1);
    const QJsonObject stored = configJson(QStringLiteral("point_symbol"));
    QCOMPARE(stored.value("paint").toArray().at(0).toObject().value("svg-marker-color").toString(),
             QStringLiteral("#ff0a141e"));
    // The default goes back and forth with the step.
    stack()->undo();
    QCOMPARE(configJson(QStringLiteral("point_symbol")), handedOutBefore);
    stack()->redo();
    QCOMPARE(configJson(QStringLiteral("point_symbol")), stored);
}

void tst_stylepanels_symbol_commands::commandOfARemovedLayerOnlyLogs()
{
    // Held by pointer so that the layer can be destroyed in the middle of the test, while the
    // command that changed it is still on the stack.
    auto m = std::make_unique<NativeLayer>();
    QVERIFY(m->open(7));
    const qint64 p = m->add(QStringLiteral("POINT (2 2)"), "a", markerContent(Qt::red).get());
    m->reopen();
    auto pannel = std::make_unique<KaSymbolPannel>(KaWkbTypes::GeometryType(0));
    pannel->show();
    pannel->setSelectFeature({{m->layer.get(), {p}}});
    const SymbolControls c(*pannel);
    c.colorButton->setSelectColor(QColor(0, 0, 255));
    QCOMPARE(stack()->count(), 1);
    // Undo and redo run first with the layer gone and the pannel alive, then with both gone. The
    // command must cope with either being missing, and the index still moves to 0, unlike a step
    // refused by the layer file.
    m.reset();
    stack()->undo();
    stack()->redo();
    pannel.reset();
    stack()->undo();
    QCOMPARE(stack()->index(), 0);
}

void tst_stylepanels_symbol_commands::pannelOfARemovedLayerOnlyLogs_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("unique values") << 1;
    QTest::newRow("mixed layer") << 7;
}

// The ribbon shows a deleted layer until the selection moves: picking a class
// or a colour then touches neither the file nor the mixed-layer default.
void tst_stylepanels_symbol_commands::pannelOfARemovedLayerOnlyLogs()
{
    QFETCH(int, type);
    NativeLayer m;
    QVERIFY(m.open(type));
    // Only the mixed layer stores a style for each feature. The point layer gets its style from
    // the renderer set below, so no content is passed for it.
    const qint64 p = m.add(QStringLiteral("POINT (2 2)"), "a", type == 7 ? markerContent(Qt::red).get() : nullptr);
    m.reopen();
    if (type == 1) {
        QList<KaUniqueValue> classes;
        classes.append(KaUniqueValue(QStringLiteral("a"), markerContent(Qt::red)->toKaSymbol(), QStringLiteral("a")));
        m.layer->setRenderer(new KaUniqueValueRenderer(QStringLiteral("name"), classes));
    }
    KaSymbolPannel pannel(KaWkbTypes::GeometryType(0));
    pannel.show();
    // The mixed layer is selected by the feature id, the point layer as a whole with an empty
    // list. The check after it makes sure the pannel really holds something before the layer goes
    // away.
    pannel.setSelectFeature({{m.layer.get(), type == 7 ? QList<qint64>{p} : QList<qint64>()}});
    QVERIFY(!pannel.mixedLayerSelection().isEmpty() || !pannel.singleTypeSelection().isEmpty());
    const QJsonObject pointDefault = KaStyleConfig::instance()->mixedLayerMarkerSymbolContent()->toJson();
    const QString styles = m.sql(QStringLiteral("SELECT group_concat(sld, '|') FROM style;"));
    const SymbolControls c(pannel);
    // Deletes the layer object alone. The fixture around it stays, so the style rows in its file
    // can still be read and compared at the end.
    m.layer.reset();

    pannel.slotSetSelectUniqueValue(QStringLiteral("a"));
    c.colorButton->setSelectColor(QColor(1, 2, 3));
    QCOMPARE(stack()->count(), 0);
    QCOMPARE(KaStyleConfig::instance()->mixedLayerMarkerSymbolContent()->toJson(), pointDefault);
    QCOMPARE(m.sql(QStringLiteral("SELECT group_concat(sld, '|') FROM style;")), styles);
}

// Applying a change can reach the pannel again through its own signals. A change asked for during
// that time must be turned down without an undo entry, and the same change must go through once
// applying is over.
void tst_stylepanels_symbol_commands::changeWhileApplyingIsRefused()
{
    NativeLayer m;
    QVERIFY(m.open(7));
    const qint64 p = m.add(QStringLiteral("POINT (2 2)"), "a", markerContent(Qt::red).get());
    m.reopen();
    KaSymbolPannel pannel(KaWkbTypes::GeometryType(0));
    pannel.setSelectFeature({{m.layer.get(), {p}}});
    // As while the pannel's own command applies.
    QVERIFY(!KaStylePanelsTestSeam::applySymbolChangeWhileApplying(&pannel, KaSymbolChangeFlags::Size, 20));
    QCOMPARE(stack()->count(), 0);
    QVERIFY(KaStylePanelsTestSeam::applySymbolChange(&pannel, KaSymbolChangeFlags::Size, 20));
    QCOMPARE(stack()->count(), 1);
}

void tst_stylepanels_symbol_commands::colourIconsFollowTheDefaultColour()
{
    // This pannel is created and destroyed before any colour is set. If its buttons stayed
    // registered, the colour change further down would reach buttons that no longer exist.
    auto first = std::make_unique<KaSymbolPannel>(KaWkbTypes::GeometryType(2));
    KaSymbolPannel second(KaWkbTypes::GeometryType(2));
    KaColorToolButton* secondButton = SymbolControls(second).colorButton;
    // A destroyed pannel's buttons leave the registry.
    first.reset();
    KaSymbolPannel third(KaWkbTypes::GeometryType(2));
    KaColorToolButton* thirdButton = SymbolControls(third).colorButton;
    // The colour is set on one button only, and the loop then expects it on the button of the
    // other polygon pannel too.
    thirdButton->setDefaultColor(QColor(0, 0, 255));
    for (KaColorToolButton* button : {secondButton, thirdButton}) {
        // The bar of the drawing carries the colour it replaced.
        const QImage icon = button->icon().pixmap(32, 32).toImage();
        QVERIFY(near(icon.pixelColor(16, 27), QColor(0, 0, 255), 10));
    }
    // Transparent: only this pannel's button shows the drawing without colour.
    const qint64 before = secondButton->icon().cacheKey();
    thirdButton->setDefaultColor(QColor(0, 0, 0, 0));
    // An equal cache key means the icon was not replaced at all, which is stricter than comparing
    // its pixels.
    QCOMPARE(secondButton->icon().cacheKey(), before);
    const QImage none = thirdButton->icon().pixmap(32, 32).toImage();
    QVERIFY(!near(none.pixelColor(16, 27), QColor(0, 0, 255), 60));
}

// Two views draw the layer on render threads while the GUI thread pushes and
// undoes 100 changes: every drawing finishes and the last one shows the
// restored colour.
void tst_stylepanels_symbol_commands::twoViewsDrawWhileChangesComeAndGo()
{
    NativeLayer m;
    QVERIFY(m.open(7));
    QList<qint64> ids;
    // A grid of 20 columns and 10 rows: point 0 lies at (0.5, 0.5), point 199 at (9.05, 8.6). Even
    // numbers are blue and odd ones red, so the selection holds two styles that each undo has to
    // restore.
    for (int i = 0; i < 200; ++i)
        ids.append(m.add(QStringLiteral("POINT (%1 %2)").arg(0.5 + (i % 20) * 0.45).arg(0.5 + (i / 20) * 0.9), "p",
                         markerContent(i % 2 ? Qt::red : Qt::blue, 10).get()));
    m.reopen();
    KaSymbolPannel pannel(KaWkbTypes::GeometryType(0));
    pannel.show();
    pannel.setSelectFeature({{m.layer.get(), ids}});
    KaMapSettings settings;
    std::unique_ptr<KaSpatialReference> srs(KaSpatialReference::fromEPSG(4326));
    settings.setDestinationSrs(srs.get());
    settings.setOutputSize(QSize(120, 120));
    settings.setExtent(kExtent);
    settings.setBackgroundColor(Qt::white);
    settings.setLayers({m.layer.get()});
    for (int i = 0; i < 100; ++i) {
        // Each round draws with two new jobs, and the spies are connected before the start so that
        // an early finish is not missed.
        KaMapRendererJob first(settings), second(settings);
        QSignalSpy firstDone(&first, &KaMapRendererJob::finished), secondDone(&second, &KaMapRendererJob::finished);
        first.start();
        second.start();
        // Odd rounds change the colour, even ones the size, for example to 6 in round 0 and 14 in
        // round 8. The undo follows at once, while the two drawings may still be running.
        const quint64 flag = i % 2 ? KaSymbolChangeFlags::FillColor : KaSymbolChangeFlags::Size;
        QVERIFY(KaStylePanelsTestSeam::applySymbolChange(&pannel, flag,
                                                         i % 2 ? QVariant(QColor(0, 200, 0)) : QVariant(6 + i % 10)));
        stack()->undo();
        // The count is looked at first because the job may have finished already; waiting for a
        // signal that has come and gone would run into the time limit.
        QVERIFY(firstDone.count() || firstDone.wait(KaTest::patienceMs()));
        QVERIFY(secondDone.count() || secondDone.wait(KaTest::patienceMs()));
        QVERIFY(!first.renderedImage().isNull() && !second.renderedImage().isNull());
    }
    // The first point was blue, so after 100 changes and 100 undos it must be drawn blue again,
    // with the stack back at its start.
    QVERIFY(near(probe(m.layer.get(), 0.5, 0.5), Qt::blue));
    QCOMPARE(stack()->index(), 0);
}

// A pro layer stores what the command gives it: the single symbol, then one
// class of a unique-value style, and what undo hands back.
void tst_stylepanels_symbol_commands::proLayerSymbolAndUniqueClass()
{
    QTemporaryDir dir;
    KaLayer_Spatialite::ST_KA_LAYER_CREATE_OPTIONS options;
    options.path = dir.filePath(QStringLiteral("pro.db"));
    options.properties.name = QStringLiteral("points");
    options.properties.layerType = 1;
    options.properties.fields.addFieldDefn(KaFieldDefn(QStringLiteral("kind"), KaFieldString));
    std::unique_ptr<KaProVectorLayer> layer(KaProVectorLayer::CreateKaProVectorLayer(options));
    QVERIFY(layer && layer->isValid());
    // Reads the style straight from the database file by a query of its own, so the checks compare
    // what is stored and not what the layer object holds in memory.
    auto styleText = [&]() { return LayerstoreTest::sqlite(options.path, QStringLiteral("SELECT sld FROM style;")); };

    KaSymbolPannel pannel(KaWkbTypes::GeometryType(0));
    pannel.show();
    pannel.setSelectFeature({{layer.get(), {}}});
    QCOMPARE(pannel.singleTypeSelection().size(), 1);
    const SymbolControls c(pannel);
    c.colorButton->setSelectColor(QColor(0, 0, 255));
    QVERIFY(styleText().contains(QStringLiteral("#ff0000ff")));
    // The file and the renderer in memory are checked one after the other, since a step has to
    // change both and the undo has to take both back.
    QCOMPARE(dynamic_cast<KaSingleSymbolRenderer*>(layer->renderer())->symbolRef()->color(), QColor(0, 0, 255));
    stack()->undo();
    QVERIFY(!styleText().contains(QStringLiteral("#ff0000ff")));
    QVERIFY(dynamic_cast<KaSingleSymbolRenderer*>(layer->renderer())->symbolRef()->color() != QColor(0, 0, 255));

    QList<KaUniqueValue> classes;
    const QList<QColor> colours = {Qt::red, Qt::green};
    // Two classes, "v0" in red and "v1" in green. The second is there to show that editing the
    // first leaves its neighbour alone.
    for (int i = 0; i < 2; ++i) {
        KaSymbol* symbol = KaSymbol::defaultSymbol(KaWkbTypes::PointGeometry);
        symbol->setColor(colours[i]);
        classes << KaUniqueValue(QStringLiteral("v%1").arg(i), symbol, QStringLiteral("v%1").arg(i));
    }
    auto* unique = new KaUniqueValueRenderer(QStringLiteral("kind"), classes);
    unique->setDefaultSymbol(KaSymbol::defaultSymbol(KaWkbTypes::PointGeometry));
    layer->setRenderer(unique);
    // Without ids the first class is edited.
    pannel.setSelectFeature({{layer.get(), {}}});
    QCOMPARE(pannel.singleTypeSelection().value(layer.get()).first(), QList<QVariant>{QStringLiteral("v0")});
    c.colorButton->setSelectColor(QColor(255, 255, 0));
    // The renderer is fetched again after the change and once more after the undo, because a step
    // may give the layer another renderer and the earlier pointer must not be relied on.
    auto* drawn = dynamic_cast<KaUniqueValueRenderer*>(layer->renderer());
    QVERIFY(drawn);
    QCOMPARE(drawn->uniqueSymbolRef(0)->color(), QColor(255, 255, 0));
    QCOMPARE(drawn->uniqueSymbolRef(1)->color(), QColor(Qt::green));
    QVERIFY(styleText().contains(QStringLiteral("#ffffff00")));
    stack()->undo();
    drawn = dynamic_cast<KaUniqueValueRenderer*>(layer->renderer());
    QCOMPARE(drawn->uniqueSymbolRef(0)->color(), QColor(Qt::red));
    QVERIFY(!styleText().contains(QStringLiteral("#ffffff00")));
}

void tst_stylepanels_symbol_commands::stepMenuTicksTheValueInUse_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("point size") << 0;
    QTest::newRow("line width") << 1;
    QTest::newRow("polygon outline width") << 2;
}

// The size or width menu ticks one entry, that of the value in use: a listed value its
// own, any other (0 too) "Customize...", whatever was ticked before; picks, presets and
// a cancelled "Customize..." keep it so.
void tst_stylepanels_symbol_commands::stepMenuTicksTheValueInUse()
{
    QFETCH(int, type);
    NativeLayer m;
    QVERIFY(m.open(7));
    // Later parts pick these by position: first 0, then two values the menu lists, then one it
    // does not list, 20 for a point and 7 for a width.
    const QList<int> values = type == 0 ? QList<int>{0, 8, 32, 20} : QList<int>{0, 1, 4, 7};
    QList<qint64> ids;
    for (int value : values) {
        if (type == 0)
            ids << m.add(QStringLiteral("POINT (2 2)"), "a", markerContent(Qt::red, value).get());
        else if (type == 1)
            ids << m.add(QStringLiteral("LINESTRING (1 1,5 5)"), "a", lineContent(Qt::red, value).get());
        else
            ids << m.add(QStringLiteral("POLYGON ((1 1,5 1,5 5,1 5,1 1))"), "a", fillContent(Qt::red, value).get());
    }
    m.reopen();
    KaSymbolPannel pannel{KaWkbTypes::GeometryType(type)};
    pannel.show();
    const SymbolControls c(pannel);
    QVERIFY(c.customizeAction && c.galleryGroup);
    // Each value after each other one.
    for (int from = 0; from < values.size(); ++from) {
        for (int to = 0; to < values.size(); ++to) {
            pannel.setSelectFeature({{m.layer.get(), {ids.at(from)}}});
            QCOMPARE(tickedSteps(pannel), stepOf(values.at(from)));
            pannel.setSelectFeature({{m.layer.get(), {ids.at(to)}}});
            QCOMPARE(tickedSteps(pannel), stepOf(values.at(to)));
        }
    }
    // Features of two values: no one value is in use, none is ticked.
    pannel.setSelectFeature({{m.layer.get(), {ids.at(1), ids.at(3)}}});
    QCOMPARE(tickedSteps(pannel), QStringList());
    cancelNextDialog();
    // Triggering an entry of the group may tick it before its dialog is answered. After the cancel
    // the pannel must take that back, here to no tick at all because the two features differ.
    c.customizeAction->trigger();
    QCOMPARE(tickedSteps(pannel), QStringList());

    // Every preset after the one before it (the "Green" polygon has outline width 0).
    pannel.setSelectFeature({{m.layer.get(), {ids.at(1)}}});
    for (int row = 0; row < c.galleryGroup->actionCount(); ++row) {
        c.gallery->currentViewGroup()->triggerRow(row);
        // The expected tick is worked out from the content the pannel holds after the preset, so
        // the test needs no table of the presets' sizes and widths.
        QCOMPARE(tickedSteps(pannel), stepOf(stepInUse(pannel, m.layer.get())));
    }

    // A pick from the menu; a cancelled "Customize..." over a listed and a custom value.
    pannel.setSelectFeature({{m.layer.get(), {ids.at(0)}}});
    QAction* sixteen = stepEntry(pannel, QStringLiteral("16"));
    QVERIFY(sixteen);
    sixteen->trigger();
    // The feature starts at 0, which ticks "Customize...", so the pick has to change the value and
    // move the tick to "16".
    QCOMPARE(stepInUse(pannel, m.layer.get()), 16);
    QCOMPARE(tickedSteps(pannel), QStringList{QStringLiteral("16")});
    cancelNextDialog();
    c.customizeAction->trigger();
    QCOMPARE(tickedSteps(pannel), QStringList{QStringLiteral("16")});
    pannel.setSelectFeature({{m.layer.get(), {ids.at(3)}}});
    cancelNextDialog();
    c.customizeAction->trigger();
    // The value 20 or 7 is not listed, so "Customize..." was ticked before the dialog opened and
    // has to be ticked still after the cancel. The pick below then moves the tick away from it.
    QCOMPARE(tickedSteps(pannel), QStringList{QStringLiteral("Customize...")});
    sixteen->trigger();
    QCOMPARE(tickedSteps(pannel), QStringList{QStringLiteral("16")});
}

// Supplies main with an application object, which the pannels need as widgets. The moc file is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(tst_stylepanels_symbol_commands)
#include "tst_stylepanels_symbol_commands.moc"
