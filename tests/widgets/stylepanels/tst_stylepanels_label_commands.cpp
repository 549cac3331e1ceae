// The labeling and label placement pannels with their commands on real
// native layers: each edit one undo entry stored in the layer file, undo
// giving the stored text back byte for byte, the pannels following the
// selection, and the refusals.

#include "KaAbsVectorLayerLabeling.h"
#include "KaColorToolButton.h"
#include "KaLabelSettings.h"
#include "KaConfigIni.h"
#include "KaCore.h"
#include "KaCoreModule.h"
#include "KaLabelPannelChangedCommand.h"
#include "KaLabelPlacementPannel.h"
#include "KaLabelingPannel.h"
#include "KaLayerDataMetadata.h"
#include "KaMessageBoxWatcher.h"
#include "KaSmallDisk.h"
#include "KaSymbolPannel.h"
#include "KaProviderRegister.h"
#include "KaStyleChangeModel.h"
#include "KaStyleConfig.h"
#include "KaVectorLayer.h"
#include "KaWriteLockAfter.h"
#include "SARibbonComboBox.h"
#include "SARibbonGallery.h"
#include "SARibbonGalleryGroup.h"
#include "StylePanelControls.h"
#include "StylePanelsTestUtil.h"

#include <QAction>
#include <QApplication>
#include <QJsonObject>
#include <QLabel>
#include <QFontComboBox>
#include <QJsonDocument>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>
#include <QUndoStack>
#include <QTest>

using namespace StyleTest;

namespace
{
// Paths into the stored label JSON for SQLite's JSON functions; keys that contain a hyphen are put
// in double quotes. A JSON boolean read this way comes back as 1 or 0, which is why the tests
// compare with those texts.
const QString kBold = QStringLiteral("$.paint.\"text-font\".bold");
const QString kSize = QStringLiteral("$.paint.\"text-font\".size");
const QString kPlacement = QStringLiteral("$.paint.\"text-placement\"");
const QString kQuadrant = QStringLiteral("$.paint.\"position-quadrant\"");
const QString kItalic = QStringLiteral("$.paint.\"text-font\".italic");

QUndoStack* stack()
{
    return KaCoreModule::undoStackInstance();
}

// The default label for new features, kept as JSON text in the Style group of the settings file;
// "point_label" is read from "Style/point_label". A key that is absent gives an empty object, in
// which a lookup such as bold reads as false.
QJsonObject configJson(const QString& key)
{
    QSettings settings(KaConfigIni::configPath(), QSettings::IniFormat);
    return QJsonDocument::fromJson(settings.value(QStringLiteral("Style/") + key).toString().toUtf8()).object();
}

// Only size and weight vary between the labels made here; italic, underline and placement stay as
// a new content has them.
KaLabelSettingsContent labelOfSize(double size, bool bold = false)
{
    KaLabelSettingsContent content;
    content.setFamily(QStringLiteral("DejaVu Sans"));
    content.setPixelSize(size);
    content.setBold(bold);
    content.setColor(Qt::black);
    content.setBufferColor(Qt::white);
    return content;
}

const KaSelectFeaturePannel::LayerFeatureTypes kMixedPoint(KaSelectFeaturePannel::MixedLayer_Point);
}

// The tests on native layers add features and labels through the provider, reopen the layer, bind
// a pannel to a selection and then work the pannel's real controls. An edit is checked in several
// places: the layer file read by SQL, the undo stack, and what the pannel shows. The stack and the
// defaults for new features belong to the process and not to a test, so init empties the stack,
// while a changed default carries over into later tests.
class tst_stylepanels_label_commands : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void boldOnOneFeatureAndItsDefault();
    void labelsOfDifferentStylesInOneCommand();
    void sizeStepsFromTheShownLabel();
    void familyThatIsNotInstalledIsRefused();
    void undoWhileAnotherSelectionIsShown();
    void placementOnAFeature();
    void pannelsReloadEachOther();
    void placementItemsOfStoredLabels_data();
    void placementItemsOfStoredLabels();
    void labelCommandGivesALayerWithoutLabelingOne();
    void zLayerFindsTheDefaultOfItsClass();
    void placementOnARemovedLayerOnlyLogs_data();
    void placementOnARemovedLayerOnlyLogs();
    void labelingOnARemovedLayerOnlyLogs_data();
    void labelingOnARemovedLayerOnlyLogs();
    void refusedLabelChangeKeepsItsStep_data();
    void refusedLabelChangeKeepsItsStep();
    void refusedPlacementKeepsItsStep_data();
    void refusedPlacementKeepsItsStep();
    void labelsLockedBeforeEachWrite_data();
    void labelsLockedBeforeEachWrite();
    void changeOnAFullDisk_data();
    void changeOnAFullDisk();
};

void tst_stylepanels_label_commands::initTestCase()
{
    // Paths come first, then the core, then the metadata for native layers, all before any test
    // opens a layer.
    KaTest::resetProgramDir();
    KaConfigIni::setConfigPath(QDir(KaCoreModule::GetConfigDir()).filePath(QStringLiteral("config.ini")));
    KaCore::initialize();
    KaProviderRegister::instance()->registerMetadata(new KaLayerDataMetadata);
}

// Runs before each test function and each data row. Tests can then count entries from zero, and
// commands made for layers that an earlier test has since destroyed are dropped.
void tst_stylepanels_label_commands::init()
{
    stack()->clear();
}

// Follows one edit from the click through the stored label, the default for new points and the
// signal, then through undo and redo, where all of these must move together.
void tst_stylepanels_label_commands::boldOnOneFeatureAndItsDefault()
{
    NativeLayer m;
    QVERIFY(m.open(7));
    const qint64 p = m.add(QStringLiteral("POINT (2 2)"), "a", markerContent(Qt::red).get());
    m.provider->addLabelStyle(labelOfSize(12), {p});
    m.reopen();
    KaLabelingPannel pannel;
    QSignalSpy changed(&pannel, &KaLabelingPannel::sigLabelStyleChanged);
    pannel.setSelectFeature({{m.layer.get(), {p}}}, kMixedPoint);
    QVERIFY(pannel.isVisible());
    const LabelingControls c(pannel);
    QVERIFY(!c.boldAction->isChecked());
    QCOMPARE(c.sizeBox->currentText(), QStringLiteral("12"));
    const QString before = m.labelOf(p);

    c.boldAction->trigger();
    QCOMPARE(stack()->count(), 1);
    QCOMPARE(stack()->command(0)->text(), QStringLiteral("label changed"));
    QCOMPARE(m.labelValue(p, kBold), QStringLiteral("1"));
    QCOMPARE(changed.count(), 1);
    // The signal carries the flag of the property that was edited, so a listener can tell a bold
    // change from, say, a size change.
    QCOMPARE(changed.at(0).at(0).toULongLong(), quint64(KaLabelChangeFlags::Bold));
    // The default for new mixed-layer points became bold, with the step.
    QVERIFY(configJson(QStringLiteral("point_label"))
                .value("paint")
                .toObject()
                .value("text-font")
                .toObject()
                .value("bold")
                .toBool());
    const QString after = m.labelOf(p);
    // The stored text reads back through the codec to the same content.
    KaLabelSettingsContent reread;
    // labelOf gives a prefix, a bar and then the JSON; only the part after the first bar is
    // parsed.
    QVERIFY(reread.fromJson(after.section('|', 1)));
    QVERIFY(reread.bold());
    // The stored text is the indented form that toJson() writes by default. That form ends in a
    // line break, which trimmed() removes before the comparison.
    QCOMPARE(QString::fromUtf8(QJsonDocument(reread.toJson()).toJson()).trimmed(), after.section('|', 1));

    const int rows = m.rows(QStringLiteral("label"));
    stack()->undo();
    QCOMPARE(m.labelOf(p), before);
    QVERIFY(!c.boldAction->isChecked());
    // Undo also signals, but with no flag set, unlike the edit itself, which sent Bold.
    QCOMPARE(changed.last().at(0).toULongLong(), quint64(0));
    QVERIFY(!configJson(QStringLiteral("point_label"))
                 .value("paint")
                 .toObject()
                 .value("text-font")
                 .toObject()
                 .value("bold")
                 .toBool());
    stack()->redo();
    QCOMPARE(m.labelOf(p), after);
    QVERIFY(c.boldAction->isChecked());
    // Repeated undo and redo must not pile up label rows. The loop ends on a redo, the state in
    // which the rows were counted, so the two counts can be compared.
    for (int i = 0; i < 20; ++i) {
        stack()->undo();
        stack()->redo();
    }
    QCOMPARE(m.rows(QStringLiteral("label")), rows);
}

// One edit over two labels changes only the edited property in each: both get the new colour while
// their sizes stay 10 and 14. It is one entry on the stack, so a single undo gives both stored
// texts back.
void tst_stylepanels_label_commands::labelsOfDifferentStylesInOneCommand()
{
    NativeLayer m;
    QVERIFY(m.open(7));
    const qint64 a = m.add(QStringLiteral("POINT (2 2)"), "a", markerContent(Qt::red).get());
    const qint64 b = m.add(QStringLiteral("POINT (5 5)"), "b", markerContent(Qt::red).get());
    m.provider->addLabelStyle(labelOfSize(10), {a});
    m.provider->addLabelStyle(labelOfSize(14), {b});
    m.reopen();
    KaLabelingPannel pannel;
    pannel.setSelectFeature({{m.layer.get(), {a, b}}}, kMixedPoint);
    const LabelingControls c(pannel);
    // The sizes differ: the box is blank and neither step can be taken.
    QCOMPARE(c.sizeBox->currentIndex(), -1);
    QVERIFY(!c.growAction->isEnabled());
    QVERIFY(!c.shrinkAction->isEnabled());
    // The flags name the properties on which all the selected labels agree; with sizes 10 and 14
    // the size is not among them.
    QVERIFY(!(pannel.sameValueFlags() & KaLabelChangeFlags::FontSize));
    const QString beforeA = m.labelOf(a), beforeB = m.labelOf(b);
    c.fontColorButton->setSelectColor(QColor(200, 0, 0));
    QCOMPARE(stack()->count(), 1);
    // The colour is stored as alpha, red, green and blue in hex: opaque is ff and 200 is c8, which
    // gives #ffc80000.
    QCOMPARE(m.labelValue(a, QStringLiteral("$.paint.\"text-color\"")), QStringLiteral("#ffc80000"));
    QCOMPARE(m.labelValue(b, QStringLiteral("$.paint.\"text-color\"")), QStringLiteral("#ffc80000"));
    QCOMPARE(m.labelValue(a, kSize), QStringLiteral("10"));
    QCOMPARE(m.labelValue(b, kSize), QStringLiteral("14"));
    stack()->undo();
    QCOMPARE(m.labelOf(a), beforeA);
    QCOMPARE(m.labelOf(b), beforeB);
}

// A single label whose size is not in the box still has a next size up and down, unlike labels of
// several sizes, where both steps are disabled.
void tst_stylepanels_label_commands::sizeStepsFromTheShownLabel()
{
    NativeLayer m;
    QVERIFY(m.open(7));
    const qint64 p = m.add(QStringLiteral("POINT (2 2)"), "a", markerContent(Qt::red).get());
    // 13 is no size of the box.
    m.provider->addLabelStyle(labelOfSize(13), {p});
    m.reopen();
    KaLabelingPannel pannel;
    pannel.setSelectFeature({{m.layer.get(), {p}}}, kMixedPoint);
    const LabelingControls c(pannel);
    QCOMPARE(c.sizeBox->currentIndex(), -1);
    QVERIFY(c.growAction->isEnabled());
    c.growAction->trigger();
    QCOMPARE(m.labelValue(p, kSize), QStringLiteral("14"));
    QCOMPARE(c.sizeBox->currentText(), QStringLiteral("14"));
    c.shrinkAction->trigger();
    c.shrinkAction->trigger();
    // Growing from 13 gave 14, the next larger size of the box. The two shrinks then went to 12
    // and to 11, passing over 13, which the box does not offer. Each step is an entry of its own,
    // hence three.
    QCOMPARE(m.labelValue(p, kSize), QStringLiteral("11"));
    QCOMPARE(stack()->count(), 3);
    // From the box.
    c.sizeBox->setCurrentIndex(c.sizeBox->findText(QStringLiteral("72")));
    QCOMPARE(m.labelValue(p, kSize), QStringLiteral("72"));
    // 72 is the largest size in the box, so only the step down remains.
    QVERIFY(!c.growAction->isEnabled());
    QVERIFY(c.shrinkAction->isEnabled());
    QCOMPARE(stack()->count(), 4);
}

void tst_stylepanels_label_commands::familyThatIsNotInstalledIsRefused()
{
    NativeLayer m;
    QVERIFY(m.open(7));
    const qint64 p = m.add(QStringLiteral("POINT (2 2)"), "a", markerContent(Qt::red).get());
    m.provider->addLabelStyle(labelOfSize(12), {p});
    m.reopen();
    KaLabelingPannel pannel;
    pannel.setSelectFeature({{m.layer.get(), {p}}}, kMixedPoint);
    const LabelingControls c(pannel);
    QString told;
    // The refusal opens a modal box whose event loop does not return to the test until the box is
    // closed. The timer is therefore queued before the key press: it fires inside that loop,
    // collects the text and closes the box. If no box is open the text stays empty and the check
    // below fails.
    QTimer::singleShot(0, this, [&told]() {
        QWidget* box = QApplication::activeModalWidget();
        if (box) {
            for (QLabel* label : box->findChildren<QLabel*>())
                told += label->text();
            box->close();
        }
    });
    c.familyBox->lineEdit()->setText(QStringLiteral("No Such Family XYZ"));
    QTest::keyClick(c.familyBox->lineEdit(), Qt::Key_Return);
    QVERIFY(told.contains(QStringLiteral("No Such Family XYZ")));
    QCOMPARE(stack()->count(), 0);
    // After the refusal the box shows the label's own family again and not the text that was
    // typed.
    QCOMPARE(c.familyBox->currentText(), QStringLiteral("DejaVu Sans"));
}

// The undo entry belongs to feature a while the pannel already shows b. Only b is bold, so the
// bold button tells which of the two the pannel is showing.
void tst_stylepanels_label_commands::undoWhileAnotherSelectionIsShown()
{
    NativeLayer m;
    QVERIFY(m.open(7));
    const qint64 a = m.add(QStringLiteral("POINT (2 2)"), "a", markerContent(Qt::red).get());
    const qint64 b = m.add(QStringLiteral("POINT (5 5)"), "b", markerContent(Qt::red).get());
    m.provider->addLabelStyle(labelOfSize(10), {a});
    m.provider->addLabelStyle(labelOfSize(14, true), {b});
    m.reopen();
    KaLabelingPannel pannel;
    pannel.setSelectFeature({{m.layer.get(), {a}}}, kMixedPoint);
    const LabelingControls c(pannel);
    c.italicAction->trigger();
    QCOMPARE(m.labelValue(a, QStringLiteral("$.paint.\"text-font\".italic")), QStringLiteral("1"));
    pannel.setSelectFeature({{m.layer.get(), {b}}}, kMixedPoint);
    QVERIFY(c.boldAction->isChecked());
    stack()->undo();
    QCOMPARE(m.labelValue(a, QStringLiteral("$.paint.\"text-font\".italic")), QStringLiteral("0"));
    // The pannel keeps showing b.
    QVERIFY(c.boldAction->isChecked());
    // The selection is kept as layer, then label content, then the ids that use that content; b
    // must still be the only id.
    QCOMPARE(pannel.selectedContents().value(m.layer.get()).first(), QList<qint64>{b});
}

void tst_stylepanels_label_commands::placementOnAFeature()
{
    NativeLayer m;
    QVERIFY(m.open(7));
    const qint64 p = m.add(QStringLiteral("POINT (2 2)"), "a", markerContent(Qt::red).get());
    const qint64 q = m.add(QStringLiteral("POINT (5 5)"), "b", markerContent(Qt::red).get());
    m.provider->addLabelStyle(labelOfSize(12), {p});
    m.provider->addLabelStyle(labelOfSize(16), {q});
    m.reopen();
    // The pannel's geometry type is 0 for points, 1 for lines and 2 for polygons. Bound to the
    // same point feature, the point pannel shows itself and the line pannel stays hidden.
    KaLabelPlacementPannel points(KaWkbTypes::GeometryType(0));
    KaLabelPlacementPannel lines(KaWkbTypes::GeometryType(1));
    points.setLayer(m.layer.get(), {p});
    lines.setLayer(m.layer.get(), {p});
    QVERIFY(points.isVisible());
    QVERIFY(!lines.isVisible());
    QSignalSpy changed(&points, &KaLabelPlacementPannel::sigLabelStyleChanged);
    SARibbonGalleryGroup* group = points.findChild<SARibbonGallery*>()->currentViewGroup();
    const QString before = m.labelOf(p), other = m.labelOf(q);
    // "Top" is the second item.
    group->triggerRow(1);
    QCOMPARE(stack()->count(), 1);
    QCOMPARE(stack()->command(0)->text(), QStringLiteral("label placement changed"));
    QCOMPARE(m.labelValue(p, kPlacement), QStringLiteral("OverPoint"));
    QCOMPARE(m.labelValue(p, kQuadrant), QStringLiteral("QuadrantAbove"));
    QCOMPARE(m.labelOf(q), other);
    QCOMPARE(changed.count(), 1);
    // Codes are not row numbers: the item in row 1 has code 2.
    QCOMPARE(points.codeOf(points.labelContents().firstKey().data()), 2);
    // The default for new mixed-layer points, not lines.
    const QJsonObject line = configJson(QStringLiteral("line_label"));
    QCOMPARE(configJson(QStringLiteral("point_label")).value("paint").toObject().value("position-quadrant").toString(),
             QStringLiteral("QuadrantAbove"));
    const QString after = m.labelOf(p);
    stack()->undo();
    QCOMPARE(m.labelOf(p), before);
    // The undo signals as well, so that other pannels can follow it.
    QCOMPARE(changed.count(), 2);
    stack()->redo();
    QCOMPARE(m.labelOf(p), after);
    QCOMPARE(configJson(QStringLiteral("line_label")), line);
    // Still bound to the one feature.
    QCOMPARE(points.labelContents().first(), QList<qint64>{p});
}

void tst_stylepanels_label_commands::pannelsReloadEachOther()
{
    NativeLayer m;
    QVERIFY(m.open(7));
    const qint64 p = m.add(QStringLiteral("POINT (2 2)"), "a", markerContent(Qt::red).get());
    m.provider->addLabelStyle(labelOfSize(12), {p});
    m.reopen();
    KaLabelingPannel labeling;
    KaLabelPlacementPannel points(KaWkbTypes::GeometryType(0));
    // Wired as the main window wires them.
    connect(&labeling, &KaLabelingPannel::sigLabelStyleChanged, [&points]() { points.reloadLayer(); });
    // With both connections each pannel's change reloads the other, so reloadLayer must not emit
    // sigLabelStyleChanged itself, or one edit would go round between the two.
    connect(&points, &KaLabelPlacementPannel::sigLabelStyleChanged, &labeling, &KaLabelingPannel::reloadLayer);
    labeling.setSelectFeature({{m.layer.get(), {p}}}, kMixedPoint);
    points.setLayer(m.layer.get(), {p});

    // "Top" is the second item: the labeling pannel now holds the stored placement.
    points.findChild<SARibbonGallery*>()->currentViewGroup()->triggerRow(1);
    QCOMPARE(m.labelValue(p, kQuadrant), QStringLiteral("QuadrantAbove"));
    QCOMPARE(labeling.selectedContents().size(), 1);
    // Reads through the layer and its first content to the label that the labeling pannel now
    // holds; code 2 shows that it was read again after the pick.
    QCOMPARE(points.codeOf(labeling.selectedContents().first().firstKey().data()), 2);

    // Bold from the labeling pannel: the placement pannel holds the stored bold label.
    const LabelingControls c(labeling);
    c.boldAction->trigger();
    QCOMPARE(m.labelValue(p, kBold), QStringLiteral("1"));
    QVERIFY(points.labelContents().firstKey()->bold());
    // The bold edit must not bring back the earlier placement: the label has the new weight and
    // still the code of "Top".
    QCOMPARE(points.codeOf(points.labelContents().firstKey().data()), 2);
    QCOMPARE(stack()->count(), 2);
}

// The extra value is read according to the other two columns: as a quadrant, as a predefined point
// position or as line placement flags. Expected codes are below 10 for points, above 100 for lines
// and above 200 for polygons; 0 is expected for labels that have no item of their own, such as a
// line placement without flags.
void tst_stylepanels_label_commands::placementItemsOfStoredLabels_data()
{
    QTest::addColumn<int>("geometry");
    QTest::addColumn<int>("placement");
    QTest::addColumn<int>("extra");
    QTest::addColumn<int>("code");
    QTest::newRow("over point centre") << 0 << 1 << 4 << 5;
    QTest::newRow("ordered top-left") << 0 << 6 << 0 << 1;
    QTest::newRow("ordered slightly left") << 0 << 6 << 1 << 0;
    QTest::newRow("line above and below") << 1 << 2 << 6 << 101;
    QTest::newRow("curved along") << 1 << 3 << 1 << 103;
    QTest::newRow("horizontal") << 1 << 4 << 0 << 106;
    QTest::newRow("line without flags") << 1 << 2 << 0 << 0;
    QTest::newRow("polygon free") << 2 << 5 << 0 << 201;
    QTest::newRow("polygon over point") << 2 << 1 << 0 << 0;
}

// No layer is needed, since codeOf works from the content alone. For "line above and below" the
// geometry is 1 and the placement 2, so 6 goes in as line placement flags and the code must be
// 101. Polygons take the same branch as lines.
void tst_stylepanels_label_commands::placementItemsOfStoredLabels()
{
    QFETCH(int, geometry);
    QFETCH(int, placement);
    QFETCH(int, extra);
    QFETCH(int, code);
    KaLabelPlacementPannel pannel{KaWkbTypes::GeometryType(geometry)};
    KaLabelSettingsContent content;
    content.setPlacement(KaLabeling::Placement(placement));
    if (geometry == 0 && placement == 1)
        content.setQuadrantPosition(KaLabeling::QuadrantPosition(extra));
    else if (geometry == 0)
        content.setPredefinedPositionOrder({KaLabeling::PredefinedPointPosition(extra)});
    else
        content.setLinePlacementFlags(KaLabeling::LinePlacementFlags(extra));
    QCOMPARE(pannel.codeOf(&content), code);
}

void tst_stylepanels_label_commands::labelCommandGivesALayerWithoutLabelingOne()
{
    KaVectorLayer layer(QStringLiteral("?geometry=Point&srs=EPSG:4326"), QStringLiteral("points"),
                        QStringLiteral("memory"));
    QVERIFY(layer.isValid());
    QVERIFY(!layer.labeling());
    KaLabelSelection contents;
    // The empty id list means the label of the layer itself rather than labels of single features.
    contents[&layer].insert(QSharedPointer<KaLabelSettingsContent>(new KaLabelSettingsContent(labelOfSize(12))), {});
    // Pushing a command also runs it, so the layer has its labeling as soon as this line returns.
    // The command is given no pannel and has to work without one.
    stack()->push(new KaLabelPannelChangedCommand(contents, KaLabelChangeFlags::Bold, true, nullptr));
    QVERIFY(layer.labeling());
    QVERIFY(layer.labeling()->settings(QString()).format().font().bold());
    stack()->undo();
    // Undo takes back the bold but not the labeling that the command created, so labeling() can
    // still be used here.
    QVERIFY(!layer.labeling()->settings(QString()).format().font().bold());
}

// A point Z layer without labeling takes the point default, found by its
// geometry class and not its raw type; a layer of no class contributes nothing.
void tst_stylepanels_label_commands::zLayerFindsTheDefaultOfItsClass()
{
    KaVectorLayer points(QStringLiteral("?geometry=PointZ&srs=EPSG:4326"), QStringLiteral("z"),
                         QStringLiteral("memory"));
    QVERIFY(points.isValid());
    KaLabelingPannel pannel;
    pannel.setSelectFeature({{&points, {}}}, KaSelectFeaturePannel::PointLayer_Point);
    QCOMPARE(pannel.selectedContents().size(), 1);
    // Binding the pannel is enough for the layer to have labeling; no edit was made.
    QVERIFY(points.labeling());
    KaLabelPlacementPannel placement(KaWkbTypes::GeometryType(0));
    // A second layer is used because the first already has the labeling that came with the font
    // pannel, and would not show whether the placement pannel finds the default too.
    KaVectorLayer other(QStringLiteral("?geometry=PointZ&srs=EPSG:4326"), QStringLiteral("z2"),
                        QStringLiteral("memory"));
    placement.setLayer(&other);
    QCOMPARE(placement.labelContents().size(), 1);
    QVERIFY(other.labeling());
}

void tst_stylepanels_label_commands::placementOnARemovedLayerOnlyLogs_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("point layer") << 1;
    QTest::newRow("mixed layer") << 7;
}

// The pannel stays bound while its layer is deleted (the ribbon shows it
// until the selection moves): a pick or a reload then touches nothing.
void tst_stylepanels_label_commands::placementOnARemovedLayerOnlyLogs()
{
    QFETCH(int, type);
    NativeLayer m;
    QVERIFY(m.open(type));
    const qint64 p = m.add(QStringLiteral("POINT (2 2)"), "a", type == 7 ? markerContent(Qt::red).get() : nullptr);
    if (type == 7)
        m.provider->addLabelStyle(labelOfSize(12), {p});
    m.reopen();
    KaLabelPlacementPannel points(KaWkbTypes::GeometryType(0));
    // Only the mixed layer keeps labels for single features. A point layer has one label of its
    // own, and an empty id list selects it.
    points.setLayer(m.layer.get(), type == 7 ? QList<qint64>{p} : QList<qint64>());
    QVERIFY(!points.labelContents().isEmpty());
    const QJsonObject pointDefault = configJson(QStringLiteral("point_label"));
    QSignalSpy changed(&points, &KaLabelPlacementPannel::sigLabelStyleChanged);
    m.layer.reset();
    // The pannel notices the deletion and reports null rather than the old address; the calls
    // below have to cope with that.
    QCOMPARE(points.layer(), nullptr);

    points.reloadLayer();
    points.updateEnable(true);
    // "Top" is the second item.
    points.findChild<SARibbonGallery*>()->currentViewGroup()->triggerRow(1);
    QCOMPARE(stack()->count(), 0);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(configJson(QStringLiteral("point_label")), pointDefault);
    m.reopen();
    // Counts labels with the picked quadrant in the file itself, so a write that bypassed the
    // stack would also be found.
    QCOMPARE(m.sql(QStringLiteral("SELECT count(*) FROM label WHERE json LIKE '%QuadrantAbove%';")),
             QStringLiteral("0"));
}

void tst_stylepanels_label_commands::labelingOnARemovedLayerOnlyLogs_data()
{
    // Columns and rows go to whichever test is being prepared, so calling the other data function
    // gives this test the same two rows.
    placementOnARemovedLayerOnlyLogs_data();
}

// As the placement pannel: the font pannel shows a deleted layer until the
// selection moves; a placement change reloading it, or an edit, touches nothing.
void tst_stylepanels_label_commands::labelingOnARemovedLayerOnlyLogs()
{
    QFETCH(int, type);
    NativeLayer m;
    QVERIFY(m.open(type));
    const qint64 p = m.add(QStringLiteral("POINT (2 2)"), "a", type == 7 ? markerContent(Qt::red).get() : nullptr);
    if (type == 7)
        m.provider->addLabelStyle(labelOfSize(12), {p});
    m.reopen();
    KaLabelingPannel pannel;
    pannel.setSelectFeature(
        {{m.layer.get(), type == 7 ? QList<qint64>{p} : QList<qint64>()}},
        type == 7 ? kMixedPoint : KaSelectFeaturePannel::LayerFeatureTypes(KaSelectFeaturePannel::PointLayer_Point));
    QVERIFY(pannel.isVisible());
    // Earlier runs leave their default in the program folder: the edit below must change it.
    KaStyleConfig::instance()->mixedLayerMarkerLabelContent()->setUnderline(false);
    const QJsonObject pointDefault = KaStyleConfig::instance()->mixedLayerMarkerLabelContent()->toJson();
    QSignalSpy changed(&pannel, &KaLabelingPannel::sigLabelStyleChanged);
    const LabelingControls c(pannel);
    // All labels joined into one text, so that a single comparison covers every row. It can be
    // read again after the layer is deleted, since the query needs only the file.
    const QString labels = m.sql(QStringLiteral("SELECT group_concat(json, '|') FROM label;"));
    m.layer.reset();

    pannel.reloadLayer();
    c.underlineAction->trigger();
    QCOMPARE(stack()->count(), 0);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(KaStyleConfig::instance()->mixedLayerMarkerLabelContent()->toJson(), pointDefault);
    QCOMPARE(m.sql(QStringLiteral("SELECT group_concat(json, '|') FROM label;")), labels);
}

void tst_stylepanels_label_commands::refusedLabelChangeKeepsItsStep_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("step");
    // Two kinds of layer with three steps each give six rows. An empty step is the edit itself;
    // the other two texts are also the words with which the message box has to begin.
    for (int type : {1, 7}) {
        const char* kind = type == 7 ? "mixed layer" : "point layer";
        QTest::addRow("%s change", kind) << type << QString();
        QTest::addRow("%s undo", kind) << type << QStringLiteral("Undoing");
        QTest::addRow("%s redo", kind) << type << QStringLiteral("Redoing");
    }
}

// Bold made, undone or redone while the layer file refuses writes (moved
// away while open): one box names the layer and why; the file, the layer's
// labels and the pannel keep what the file holds, and a refused undo or redo
// stays where it stood, to be tried again once the file is back.
void tst_stylepanels_label_commands::refusedLabelChangeKeepsItsStep()
{
    QFETCH(int, type);
    QFETCH(QString, step);
    NativeLayer m;
    QVERIFY(m.open(type));
    const qint64 p = m.add(QStringLiteral("POINT (2 2)"), "a", type == 7 ? markerContent(Qt::red).get() : nullptr);
    if (type == 7)
        m.provider->addLabelStyle(labelOfSize(12), {p});
    else
        QVERIFY(m.provider->updateLabelStyle(labelOfSize(12)));
    m.reopen();
    KaLabelingPannel pannel;
    pannel.setSelectFeature(
        {{m.layer.get(), type == 7 ? QList<qint64>{p} : QList<qint64>()}},
        type == 7 ? kMixedPoint : KaSelectFeaturePannel::LayerFeatureTypes(KaSelectFeaturePannel::PointLayer_Point));
    QVERIFY(pannel.isVisible());
    const LabelingControls c(pannel);
    // The ids are part of the text, so a label replaced by an equal one under a new id would count
    // as a change.
    const auto labels = [&m] { return m.sql(QStringLiteral("SELECT group_concat(id || json, '|') FROM label;")); };
    // A point layer draws its one label: the map follows the file.
    const auto drawnBold = [&m, type] {
        // A mixed layer always passes here, so for it the stored text and the button carry the
        // check; only the point layer's drawing is looked at.
        return type == 7 || m.layer->labeling()->settings(QString()).format().font().bold();
    };
    const auto drawnPlain = [&m, type] {
        return type == 7 || !m.layer->labeling()->settings(QString()).format().font().bold();
    };
    const QString plain = labels();

    if (step.isEmpty()) {
        QVERIFY(m.moveAway());
        // The watcher has to exist before the edit is made. The box comes up later, from the event
        // loop, which is why its text is waited for while the stack, the button and the drawing
        // are checked at once.
        KaTest::MessageBoxWatcher boxes;
        c.boldAction->trigger();
        QCOMPARE(stack()->count(), 0);
        QVERIFY(!c.boldAction->isChecked());
        QVERIFY(drawnPlain());
        QTRY_VERIFY2(isMovedAwayBox(boxes.texts, QStringLiteral("The label change")),
                     qPrintable(boxes.texts.join('|')));
        // The file is moved back before its labels are read, as the query needs it in its place.
        QVERIFY(m.moveBack());
        QCOMPARE(labels(), plain);
        return;
    }
    c.boldAction->trigger();
    QCOMPARE(stack()->count(), 1);
    const bool undoing = step == QLatin1String("Undoing");
    // For a redo the edit is made and undone first, so that the entry stands ready to be redone;
    // for an undo it is left applied.
    if (!undoing)
        stack()->undo();
    const QString stored = labels();
    QVERIFY(m.moveAway());
    {
        KaTest::MessageBoxWatcher boxes;
        undoOrRedo(stack(), undoing);
        // With one entry on the stack, index 1 means done and 0 undone. A refused undo stays at 1
        // and a refused redo at 0, and the button agrees with the index.
        QCOMPARE(stack()->index(), undoing ? 1 : 0);
        QCOMPARE(c.boldAction->isChecked(), undoing);
        QVERIFY(undoing ? drawnBold() : drawnPlain());
        QTRY_VERIFY2(isMovedAwayBox(boxes.texts, step + QStringLiteral(" \"label changed\"")),
                     qPrintable(boxes.texts.join('|')));
    }
    // The inner block has ended by now, so the watcher for the refusal is gone before the step is
    // tried again.
    QVERIFY(m.moveBack());
    QCOMPARE(labels(), stored);
    // Tried again with the file back, the step goes through.
    undoOrRedo(stack(), undoing);
    QCOMPARE(stack()->index(), undoing ? 0 : 1);
    QCOMPARE(c.boldAction->isChecked(), !undoing);
    QVERIFY(undoing ? drawnPlain() : drawnBold());
    // The mixed layer is asked for the label of this feature. The point layer has a single label
    // row, so its query needs no feature id.
    QCOMPARE(type == 7 ? m.labelValue(p, kBold)
                       : m.sql(QStringLiteral("SELECT json_extract(json, '%1') FROM label;").arg(kBold)),
             undoing ? QStringLiteral("0") : QStringLiteral("1"));
}

void tst_stylepanels_label_commands::refusedPlacementKeepsItsStep_data()
{
    // A shared helper adds the rows; they carry the step and the number of times it is tried while
    // the file is away.
    refusedStepRows();
}

// As the label change above, for a placement picked in the placement pannel.
void tst_stylepanels_label_commands::refusedPlacementKeepsItsStep()
{
    QFETCH(QString, step);
    QFETCH(int, tries);
    NativeLayer m;
    QVERIFY(m.open(7));
    const qint64 p = m.add(QStringLiteral("POINT (2 2)"), "a", markerContent(Qt::red).get());
    m.provider->addLabelStyle(labelOfSize(12), {p});
    m.reopen();
    KaLabelPlacementPannel points(KaWkbTypes::GeometryType(0));
    points.setLayer(m.layer.get(), {p});
    QVERIFY(points.isVisible());
    const auto shown = [&points] { return points.codeOf(points.labelContents().firstKey().data()); };
    // The code shown before any pick. It must not be 2, or picking "Top" would change nothing and
    // the test would prove nothing.
    const int plain = shown();
    // "Top" (code 2) is the second item.
    const auto pickTop = [&points] { points.findChild<SARibbonGallery*>()->currentViewGroup()->triggerRow(1); };
    const auto labels = [&m] { return m.sql(QStringLiteral("SELECT group_concat(id || json, '|') FROM label;")); };
    QVERIFY(plain != 2);
    const QString quadrant = m.labelValue(p, kQuadrant);

    if (step.isEmpty()) {
        const QString before = m.labelOf(p);
        QVERIFY(m.moveAway());
        KaTest::MessageBoxWatcher boxes;
        pickTop();
        QCOMPARE(stack()->count(), 0);
        QCOMPARE(shown(), plain);
        QTRY_VERIFY2(isMovedAwayBox(boxes.texts, QStringLiteral("The label change")),
                     qPrintable(boxes.texts.join('|')));
        QVERIFY(m.moveBack());
        QCOMPARE(m.labelOf(p), before);
        return;
    }
    pickTop();
    QCOMPARE(stack()->count(), 1);
    const bool undoing = step == QLatin1String("Undoing");
    if (!undoing)
        stack()->undo();
    const QString stored = labels();
    QVERIFY(m.moveAway());
    // Each try has a watcher of its own, so each refusal must show its own box. Index and shown
    // placement must be the same after every try: a second refusal may not move the step any
    // further than the first.
    for (int attempt = 0; attempt < tries; ++attempt) {
        KaTest::MessageBoxWatcher boxes;
        undoOrRedo(stack(), undoing);
        QCOMPARE(stack()->index(), undoing ? 1 : 0);
        QCOMPARE(shown(), undoing ? 2 : plain);
        QTRY_VERIFY2(isMovedAwayBox(boxes.texts, step + QStringLiteral(" \"label placement changed\"")),
                     qPrintable(boxes.texts.join('|')));
    }
    QVERIFY(m.moveBack());
    QCOMPARE(labels(), stored);
    // Tried again with the file back, the step goes through.
    undoOrRedo(stack(), undoing);
    QCOMPARE(stack()->index(), undoing ? 0 : 1);
    QCOMPARE(shown(), undoing ? plain : 2);
    // Undo gives back the quadrant read before the pick, whatever it was; redo gives the one that
    // belongs to "Top".
    QCOMPARE(m.labelValue(p, kQuadrant), undoing ? quadrant : QStringLiteral("QuadrantAbove"));
}

void tst_stylepanels_label_commands::labelsLockedBeforeEachWrite_data()
{
    QTest::addColumn<QString>("step");
    QTest::newRow("change") << QString();
    QTest::newRow("undo") << QStringLiteral("Undoing");
    QTest::newRow("redo") << QStringLiteral("Redoing");
}

// Italic on three features with labels of their own, another program
// taking the file's write lock before each write in turn: a refused step
// leaves the file, the pannel and the stack as they were and shows one box
// in the file's own words; once no write meets the lock the step is taken.
void tst_stylepanels_label_commands::labelsLockedBeforeEachWrite()
{
    QFETCH(QString, step);
    // The loop variable is the number of writes let through before the lock is taken. A step that
    // makes three writes is refused in rounds 0, 1 and 2 and goes through in round 3, where the
    // loop ends. Each round starts from a new layer, so nothing from a refused round reaches the
    // next.
    for (int after = 0;; ++after) {
        stack()->clear();
        NativeLayer m;
        QVERIFY(m.open(7));
        QList<qint64> ids;
        // Points at (2 2), (3 3) and (4 4) with sizes 10, 12 and 14. The sizes differ so that each
        // feature has a label of its own and the step has several labels to change.
        for (int i = 0; i < 3; ++i) {
            ids << m.add(QStringLiteral("POINT (%1 %1)").arg(i + 2), "a", markerContent(Qt::red).get());
            QVERIFY(m.provider->addLabelStyle(labelOfSize(10 + 2 * i), {ids.last()}) != -1);
        }
        m.reopen();
        KaLabelingPannel pannel;
        pannel.setSelectFeature({{m.layer.get(), ids}}, kMixedPoint);
        QVERIFY(pannel.isVisible());
        const LabelingControls c(pannel);
        // Takes in the labels and also which label each feature points to, so a step that stopped
        // between writing a label and linking it would show.
        const auto file = [&m] {
            return m.sql(QStringLiteral("SELECT group_concat(id || json, '|') FROM label;")) + '\n'
                   + m.sql(QStringLiteral("SELECT group_concat(fid || ':' || label_id) FROM feature;"));
        };
        if (!step.isEmpty()) {
            c.italicAction->trigger();
            QCOMPARE(stack()->count(), 1);
            if (step == QLatin1String("Redoing"))
                stack()->undo();
        }
        const QString before = file();
        const int index = stack()->index();
        const int count = stack()->count();
        const bool italic = c.italicAction->isChecked();
        KaTest::MessageBoxWatcher boxes;
        // Made only after the layer is set up and an undo or redo prepared, so just the writes of
        // the step itself are counted.
        KaTest::WriteLockAfter lock(m.path, after);
        if (step.isEmpty())
            c.italicAction->trigger();
        else
            undoOrRedo(stack(), step == QLatin1String("Undoing"));
        lock.release();
        // The lock must really have been taken, also in the last round; otherwise a step that met
        // no lock would say nothing.
        QVERIFY(lock.taken());
        const QString where = QStringLiteral("locked after %1 write(s)").arg(after);
        if (lock.met() == 0) {
            // In round 0 the very first write must meet the lock. Passing there would mean that
            // the step never wrote to the file.
            QVERIFY2(after > 0, "the step wrote nothing");
            QCOMPARE(c.italicAction->isChecked(), !italic);
            // The value turned round from where it stood: an undo starts with italic on and ends
            // with 0, a change or a redo starts with it off and ends with 1.
            for (qint64 id : ids)
                QCOMPARE(m.labelValue(id, kItalic), italic ? QStringLiteral("0") : QStringLiteral("1"));
            QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join('|')));
            break;
        }
        QVERIFY2(stack()->index() == index && stack()->count() == count, qPrintable(where));
        QVERIFY2(file() == before, qPrintable(where));
        QVERIFY2(c.italicAction->isChecked() == italic, qPrintable(where));
        QTRY_VERIFY2(!boxes.texts.isEmpty(), qPrintable(where));
        // Gives a second box the chance to appear before exactly one is required.
        QCoreApplication::processEvents();
        QVERIFY2(boxes.texts.size() == 1 && boxes.texts.first().contains(QStringLiteral(" could not be written to \""))
                     && boxes.texts.first().endsWith(QStringLiteral(": another program holds the file locked.")),
                 qPrintable(where + ": " + boxes.texts.join('|')));
    }
}

void tst_stylepanels_label_commands::changeOnAFullDisk_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("colour") << QStringLiteral("colour");
    QTest::newRow("label") << QStringLiteral("label");
}

// A colour or label change on a disk that filled up, with the settings file
// never made: one box of one line naming the layer and the full disk; the
// layer file keeps what it had, also when opened again, and the default for
// new features stays as it was (the settings file is still not made).
void tst_stylepanels_label_commands::changeOnAFullDisk()
{
    QFETCH(QString, change);
    KaTest::SmallDisk disk;
    if (disk.path().isEmpty())
        QSKIP(disk.skipReason());
    const QString savedConfig = KaConfigIni::configPath();
    // Back to the usual settings file, which takes the next change: a later
    // refusal is told anew.
    const auto restore = qScopeGuard([&savedConfig] {
        KaConfigIni::setConfigPath(savedConfig);
        KaConfigIni::setConfig(QStringLiteral("Test"), QStringLiteral("disk"), 1);
    });
    // Only the folder is made; the settings file itself must still not exist when the refused
    // change is over.
    QVERIFY(QDir(disk.path()).mkpath(QStringLiteral("config")));
    KaConfigIni::setConfigPath(disk.path() + QStringLiteral("/config/config.ini"));
    NativeLayer m(disk.path());
    QVERIFY(m.open(7));
    const qint64 p = m.add(QStringLiteral("POINT (2 2)"), "a", markerContent(Qt::red).get());
    QVERIFY(m.provider->addLabelStyle(labelOfSize(12), {p}) != -1);
    m.reopen();
    // sqlite3 started here, inside the small disk's mount namespace.
    const auto styles = [&m] {
        // One line with all symbols, labels and links between features and both, then a line with
        // the result of the integrity check. Comparing this text later covers the contents and the
        // soundness of the file together.
        return KaTest::runTool(QStringLiteral("sqlite3"),
                               {m.path, QStringLiteral("SELECT (SELECT group_concat(id || sld, '|') FROM style) || '/' "
                                                       "|| (SELECT group_concat(id || json, '|') FROM label) || '/' || "
                                                       "(SELECT group_concat(fid || ':' || style_id || ':' || "
                                                       "label_id) FROM feature); PRAGMA integrity_check;")});
    };
    const QString before = styles();
    QVERIFY2(before.trimmed().endsWith(QLatin1String("\nok")), qPrintable(before));
    // What the log holds goes into the file first, as any program may do.
    KaTest::runTool(QStringLiteral("sqlite3"), {m.path, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE);")});
    KaSymbolPannel symbols(KaWkbTypes::GeometryType(0));
    KaLabelingPannel labels;
    // Both pannels are bound while there is still room; only the edit itself meets the full disk.
    symbols.setSelectFeature({{m.layer.get(), {p}}});
    labels.setSelectFeature({{m.layer.get(), {p}}}, kMixedPoint);
    disk.fill();
    KaTest::MessageBoxWatcher boxes;
    if (change == QLatin1String("colour"))
        SymbolControls(symbols).colorButton->setSelectColor(QColor(0, 200, 0));
    else
        LabelingControls(labels).boldAction->trigger();
    QTRY_VERIFY(!boxes.texts.isEmpty());
    QCoreApplication::processEvents();
    const QString action =
        change == QLatin1String("colour") ? QStringLiteral("The style change") : QStringLiteral("The label change");
    // Comparing the whole list requires exactly one box with exactly this text, where "layer" is
    // the layer's name.
    QCOMPARE(boxes.texts,
             QStringList{QStringLiteral("%1 could not be written to \"layer\": the disk is full.").arg(action)});
    QCOMPARE(stack()->count(), 0);
    QVERIFY(!QFile::exists(KaConfigIni::configPath()));
    // Room is made before sqlite3 opens the file, since opening a database with a write-ahead log
    // may itself need space for a shared-memory file.
    disk.free();
    QCOMPARE(styles(), before);
    // Opened again, as after a restart: nothing of it lost or half-written.
    m.reopen();
    QCOMPARE(styles(), before);
    QVERIFY(m.layer->isValid());
}

QTEST_MAIN(tst_stylepanels_label_commands)
#include "tst_stylepanels_label_commands.moc"
