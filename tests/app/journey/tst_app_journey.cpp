// A user's first hour, as the user has it: the real program started through
// its launcher under a virtual X server of the test's own, driven only by X
// input (clicks, keys, menus), the screen grabbed and the layer file read
// with sqlite3 after every step. In English and in Chinese.

#include "KaConfigIni.h"
#include "KaCore.h"
#include "KaFieldType.h"
#include "KaGreyPictureStyle.h"
#include "KaHeldShownStates.h"
#include "KaMapAppWindow.h"
#include "KaOrdinaryUserChild.h"
#include "KaRunTiles.h"
#include "KaShapefileBytes.h"
#include "KaTestHttpServer.h"
#include "KaXInput.h"
#include "KaXRibbon.h"
#include "KaXSession.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSvgRenderer>
#include <QTest>
#include <QTextCodec>

#include <functional>
#include <memory>

using namespace KaRun;

namespace
{
const QString kTitle = QStringLiteral("Kalmora 5");
const QSize kScreen(1280, 800);
// A new line's default style in a mixed layer: blue.
const QColor kLineColour(33, 150, 243);

bool near(QRgb pixel, const QColor& colour, int tolerance = 30)
{
    return qAbs(qRed(pixel) - colour.red()) <= tolerance && qAbs(qGreen(pixel) - colour.green()) <= tolerance
           && qAbs(qBlue(pixel) - colour.blue()) <= tolerance;
}

// The served tiles' green, their seams included.
bool onTiles(QRgb pixel)
{
    return qGreen(pixel) > qRed(pixel) + 50 && qGreen(pixel) > qBlue(pixel) + 30;
}

// The map: where the served tiles show (their one colour), as a rectangle.
QRect mapArea(const QImage& screen)
{
    // Along the middle row and column of the tiles' widest stretch.
    int bestLength = 0;
    QRect best;
    for (int y = screen.height() / 4; y < screen.height() * 3 / 4; y += 40) {
        int start = -1;
        for (int x = 0; x <= screen.width(); ++x) {
            const bool tile = x < screen.width() && onTiles(screen.pixel(x, y));
            if (tile && start < 0)
                start = x;
            if (!tile && start >= 0) {
                if (x - start > bestLength) {
                    bestLength = x - start;
                    best = QRect(start, y, x - start, 1);
                }
                start = -1;
            }
        }
    }
    if (bestLength < 200)
        return QRect();
    // Up and down the tallest of three columns: a drawn point's pin or label
    // may cut one of them.
    QRect tallest;
    for (const int x : {best.left() + best.width() / 4, best.center().x(), best.right() - best.width() / 4}) {
        int top = best.top();
        int bottom = best.top();
        while (top > 0 && onTiles(screen.pixel(x, top - 1)))
            --top;
        while (bottom + 1 < screen.height() && onTiles(screen.pixel(x, bottom + 1)))
            ++bottom;
        if (bottom - top + 1 > tallest.height())
            tallest = QRect(best.left(), top, best.width(), bottom - top + 1);
    }
    return tallest;
}

// Pixels of a colour about a place of the screen.
int pixelsNear(const QImage& screen, const QPoint& at, int radius, const std::function<bool(QRgb)>& match)
{
    int count = 0;
    for (int y = at.y() - radius; y <= at.y() + radius; ++y)
        for (int x = at.x() - radius; x <= at.x() + radius; ++x)
            count += screen.rect().contains(x, y) && match(screen.pixel(x, y));
    return count;
}

// The lines of dark ink inside area, top down: each line's ink bounds.
QList<QRect> inkLines(const QImage& screen, const QRect& area)
{
    QList<QRect> lines;
    QRect line;
    for (int y = area.top(); y <= area.bottom() + 1; ++y) {
        QRect ink;
        for (int x = area.left(); x <= area.right() && y <= area.bottom(); ++x)
            if (qGray(screen.pixel(x, y)) < 160)
                ink |= QRect(x, y, 1, 1);
        if (!ink.isNull()) {
            line |= ink;
        } else if (!line.isNull()) {
            lines << line;
            line = QRect();
        }
    }
    return lines;
}

// What runs the program and the tools a phase runs beside it as an ordinary
// user, null for the test's own user. Root ignores file modes: a phase where
// they count runs all of them as an ordinary user, who also owns every file
// they make.
std::unique_ptr<KaTest::OrdinaryUserChild> g_user;

// Runs what follows as an ordinary user; why it cannot, else null.
const char* asOrdinaryUser()
{
    g_user = std::make_unique<KaTest::OrdinaryUserChild>(QStringLiteral(KA_LAUNCHER_PATH));
    return g_user->skipReason();
}

// A tool run as the program's user.
void startTool(QProcess& tool, const QString& program, const QStringList& arguments)
{
    if (g_user)
        g_user->startTool(tool, program, arguments);
    else
        tool.start(program, arguments);
}

// A tool run as the program's user: its exit code.
int runAsUser(const QString& program, const QStringList& arguments)
{
    QProcess tool;
    startTool(tool, program, arguments);
    if (!tool.waitForFinished(busy(20000)) || tool.exitStatus() != QProcess::NormalExit)
        return -1;
    return tool.exitCode();
}

QString sqlite(const QString& file, const QString& sql)
{
    QProcess tool;
    startTool(tool, QStringLiteral("sqlite3"), {file, sql});
    tool.waitForFinished(busy(20000));
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}
}

class TestAppJourney : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    // A failed phase leaves its last screen beside its files.
    void cleanup()
    {
        if (QTest::currentTestFailed() && m_x)
            m_x->grab().save(m_home.root + QStringLiteral("/failed.png"));
        // The program runs from the copies the runner removes.
        if (g_user)
            stopProgram(m_program);
        g_user.reset();
    }
    // Every phase in English and in Chinese.
    void firstHour_data() { locales(); }
    void firstHour();
    void tableAndStyles_data() { locales(); }
    void tableAndStyles();
    void aThousandPoints_data() { locales(); }
    void aThousandPoints();
    void startAgainAsLeft_data() { locales(); }
    void startAgainAsLeft();
    void wordsInTheUsersLanguage_data() { locales(); }
    void wordsInTheUsersLanguage();
    void importIntoOtherFields_data() { locales(); }
    void importIntoOtherFields();
    void startWithALayerFileMissing_data();
    void startWithALayerFileMissing();
    void deleteFromTree_data() { locales(); }
    void deleteFromTree();
    void letterSelectsAPointInTheTree_data() { locales(); }
    void letterSelectsAPointInTheTree();
    void calculatorSaysWhy_data() { locales(); }
    void calculatorSaysWhy();
    void placeSearchSaysWhy_data() { locales(); }
    void placeSearchSaysWhy();
    void zoomToSaysWhy_data() { locales(); }
    void zoomToSaysWhy();
    void formatPainterSaysWhy_data() { locales(); }
    void formatPainterSaysWhy();
    void uniqueValuesColourEachPoint_data() { locales(); }
    void uniqueValuesColourEachPoint();
    void tooltipsShowWords_data() { locales(); }
    void tooltipsShowWords();
    void textsAsWritten_data() { locales(); }
    void textsAsWritten();
    void boundsOfOnePoint_data() { locales(); }
    void boundsOfOnePoint();
    void failedExportSaysWhy_data() { locales(); }
    void failedExportSaysWhy();
    void renamedFieldsAreSaid_data() { locales(); }
    void renamedFieldsAreSaid();
    // American English writes years in two digits by default.
    void tinyRealsAndYearsShown_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::newRow("English") << QStringLiteral("en_US.UTF-8");
        QTest::newRow("Chinese") << QStringLiteral("zh_CN.UTF-8");
    }
    void tinyRealsAndYearsShown();
    void importShowsItsSystem_data() { locales(); }
    void importShowsItsSystem();
    void importIsDrawnAtOnce_data() { locales(); }
    void importIsDrawnAtOnce();
    void historyHighlightsTheStep_data() { locales(); }
    void historyHighlightsTheStep();
    void calculatorNamesItsNewField_data() { locales(); }
    void calculatorNamesItsNewField();
    // The layer category's label field box and label switch show what the
    // layer uses after each undo and redo by keys.
    void labelBoxesFollowUndo_data() { locales(); }
    void labelBoxesFollowUndo();
    // Another program puts an older layer list with an entry of its own over
    // the one the window shows; the list read-only at a start, then writable.
    void layerListReplacedAndWritableAgain_data() { locales(); }
    void layerListReplacedAndWritableAgain();
    // Another program puts an older layer list over the one the window
    // shows: Ctrl+Z and History clicks undo the points of a layer, and a
    // step of the list leaves History with a line.
    void historyGoesOnAfterTheListIsReplaced_data() { locales(); }
    void historyGoesOnAfterTheListIsReplaced();
    void halfDrawnPolygonGoesIntoTheLayerChosen_data() { locales(); }
    void halfDrawnPolygonGoesIntoTheLayerChosen();
    // A date typed into an empty date-time cell is stored as its editor
    // showed it; a number no field holds is refused with a box saying why.
    void cellsKeepWhatIsTyped_data() { locales(); }
    void cellsKeepWhatIsTyped();
    void dateLineClicksAreKeptOrTold_data() { locales(); }
    void dateLineClicksAreKeptOrTold();
    // A line's width and its label's placement changed from the ribbon and
    // undone by keys: the line drawn after a new start takes the defaults
    // as they were, in width and pixels.
    void undoneStyleStaysUndoneAfterARestart_data() { locales(); }
    void undoneStyleStaysUndoneAfterARestart();
    // A line bent into a V, its name put above it along its shape by Line
    // Labeling's "Curve Above Line": every character shows whole, as much
    // of the name's white as the straight label along the line shows.
    void curvedLabelShowsEveryCharacter_data() { locales(); }
    void curvedLabelShowsEveryCharacter();
    // Another program renames a copy of another point layer's file over
    // that of the point layer "Three2": its table opened, one box tells the
    // replacement and how many of the points shown the file lacks.
    void pointLayerReplacedSaysWhatItLacks_data() { locales(); }
    void pointLayerReplacedSaysWhatItLacks();
    // A shapefile that declares no encoding, its names in GBK, opened by
    // File ▸ Open File as a temporary layer, four times with one in UTF-8
    // of the same names: its table shows the names as written, its labels
    // look as the UTF-8 file's, and the fourth read-only notice says what
    // its check box does.
    void undeclaredChineseNamesShown_data() { locales(); }
    void undeclaredChineseNamesShown();

    // A mixed layer's feature folder; another program's copy of the layer
    // file, lacking a point, renamed over it; the folder's Import
    // chosen, the replacement found while its dialog is open: the import
    // is refused in one box, and the program goes on.
    void folderImportWhileItsFileIsReplaced_data() { locales(); }
    void folderImportWhileItsFileIsReplaced();
    // A mixed layer's feature folder kept by another program's copy of the
    // layer file that lacks the point added into it: one box tells the
    // replacement and that the file lacks 1 of the features shown.
    void folderOfAReplacedLayerSaysWhatItLacks_data() { locales(); }
    void folderOfAReplacedLayerSaysWhatItLacks();
    // A shapefile of 49,152 points imported into a mixed layer, and another
    // program's identical copy of the layer file renamed over it as soon as
    // the file holds them: no box says the import could not be written, the
    // tree lists its folder once, as the file holds it, and Ctrl+Z drops the
    // step made before the replacement in one box.
    void largeImportUnderAnIdenticalCopy();
    // A layer's properties opened from its row's menu, a new name typed;
    // another program renames an older copy of the layer file over it while
    // the dialog is open. Ok: one box says the change could not be written,
    // the dialog closes, and nothing is written; a rename undone before the
    // copy came, redone, leaves History naming the layer as shown.
    void propertiesOverAReplacedFile_data() { locales(); }
    void propertiesOverAReplacedFile();

private:
    static void locales();
    // A program folder of its own (name), tiles served, the program started;
    // with holdShownStates, holding each state it shows only for a moment
    // until m_held has grabbed it.
    void start(const QString& name, const QString& locale = QStringLiteral("C.UTF-8"), bool holdShownStates = false);
    void startAgain();
    // File ▸ New Layer of the kind whose words are given (empty: the
    // dialog's first, a mixed layer), named name; its file in m_layerFile.
    void newLayer(const QString& kind = QString(), const QString& name = QStringLiteral("Survey"));
    // Three points (m_points) by three clicks, stored and drawn.
    void addPoints();
    // Started and a new layer made, in the row's locale; false when either failed.
    bool newLayerStarted(const QString& name, bool holdShownStates = false);
    // The same, and points added; false when a step failed.
    bool layerWithPoints(const QString& name, bool holdShownStates = false);
    // The window's foot as the program held it once the next task's
    // finished text showed (the screens held before dropped by the caller
    // first, m_held->take()); none when it never showed.
    QList<QImage> heldFinishedText();
    // A real "depth" and a date-time "surveyed" field entered into the
    // layer file as another program would (the program closed): the
    // columns their values go in; none when the file took neither.
    QStringList depthAndSurveyedFields();
    // An attribute table docks under the map, where the map's lower left
    // shows the served tiles otherwise.
    bool tableShown() const { return !onTiles(m_x->grab().pixel(m_map.left() + 100, m_map.bottom() - 60)); }
    // A row of the layer tree as the default layout shows it (0: KaLayer).
    QPoint treeRow(int row) const { return QPoint(105, 150 + 18 * row); }
    // The n-th ribbon category (0: Map) as the words right of File.
    void openCategory(int n);
    // The ribbon category whose words are blue (the open one), -1 for none.
    int openedCategory() const;
    // The first point in red: its row chosen, the red pin of its style category.
    void recolourFirstPoint();
    // How many of m_points show their label (white words on a black
    // outline) right of them.
    int labelledPoints(const QImage& screen) const
    {
        return std::count_if(m_points.begin(), m_points.end(), [&](const QPoint& p) {
            return pixelsNear(screen, p + QPoint(45, 0), 12,
                              [](QRgb c) { return qRed(c) > 240 && qGreen(c) > 240 && qBlue(c) > 240; })
                   > 10;
        });
    }
    // Everything of the window but what follows the pointer: the map, the
    // tree and the current-layer bar.
    QImage steadyView();
    // The History list's rows as the screen shows them: the middle of each
    // line of words, top down, in the list whose first row's words are at
    // first (found once History is shown).
    QList<int> historyRows(const QImage& screen, const QRect& first) const;
    // The middle of the highlighted band of that list, -1 when none is.
    int historyHighlight(const QImage& screen, const QRect& first) const;
    // Widget ▸ History: the words of its first row ("<empty>"), found in the
    // right third of the window; null when it does not show.
    QRect openHistory();
    // The Calculate Field dialog of the open table, target (an entry of its
    // target list) set to text by an expression; entries, when given, are
    // each shown in the target list first.
    void calculateInto(const QString& target, const QString& text, const QStringList& entries = QStringList());
    // keys: key names apart by spaces, pressed one after another.
    void key(const QString& keys)
    {
        xdotool(*m_x, QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60")}
                          + keys.split(QLatin1Char(' ')));
    }
    void type(const QString& text)
    {
        xdotool(*m_x, {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), text});
    }
    QString mainWindow() const { return m_x->windows(kTitle).value(0); }
    // The layer's features by kind, read from its file: "kind:count" lines.
    QMap<int, int> stored() const;
    // The lower left corner of the layer's features as spatialite reads the
    // file: "x, y" with six decimals.
    QString storedLowerLeft() const;
    QPoint findButton(const QString& svg, int timeoutMs = 15000) { return findRibbonButton(*m_x, svg, timeoutMs); }
    // The row's words: the sources' English, or the Chinese the program shows for them.
    static QString said(const char* english, const char* chinese)
    {
        return QString::fromUtf8(QByteArray(QTest::currentDataTag()).startsWith("Chinese") ? chinese : english);
    }
    // Where words show inside area once they do, or a null rectangle.
    QRect waitForWords(const QString& words, const QRect& area, int timeoutMs = 10000);
    // Each of the words shown inside area (a dialog); the screen kept as name.png.
    void expectWords(const QStringList& words, const QRect& area, const QString& name);
    // A click (of button) at opener brings up a menu: its entry found by its
    // words and clicked; the menu gone. Each click confirmed before the next.
    void chooseFromMenu(const QPoint& opener, int button, const QString& entry);
    // File ▸ Exit: the program gone, with nothing to complain of.
    void quitFromMenu();
    // Return on a box: confirmed by gone() (the box went), sent again while
    // the box is still up with the program idle; failed with stayed.
    void answerBox(const std::function<bool()>& gone, const QString& stayed);
    // box, one window, shows each of the words (the screen kept as name.png)
    // and goes on Return.
    void answerOneBox(const QList<Window>& box, const QStringList& words, const QString& name);
    // older.db in the home folder: a copy of the layer file by sqlite3 that
    // lacks the layer's first point; empty when sqlite3 refused.
    QString copyLackingAPoint() const;
    // Another program renames copy over Survey's file while the windows
    // shown are open (a dialog among them); the main window made a little
    // smaller and back, so that the map draws the layer again and its reads
    // find the copy. The box that tells it over them names Survey (the
    // screen kept as name.png) and is answered.
    void replaceWhileOpen(const QString& copy, const QList<Window>& shown, const QString& name);
    // Import from the menu of a tree row, path typed into its dialog: the
    // dialog gone.
    void importFromTree(int row, const QString& path);
    // Export from the menu of a tree row of the window as it stands, into
    // path typed into its dialog.
    void exportFromTree(int row, const QString& path);
    void clickRibbonButton(const QString& svg);
    // A line of three vertices about centre, drawn with the Line tool of the
    // first category and ended with a double click: its vertices.
    QList<QPoint> drawLine(const QPoint& centre);
    // name.shp in the home folder, written by ogr2ogr from the CSV text of
    // points (columns x and y in degrees), keeping the columns select names;
    // with typed, numbers as numbers.
    QString writePointShapefile(const QString& name, const QByteArray& text, const QString& select, bool typed);
    // The first layer's menu ▸ Import, the path typed into its dialog and
    // Return; false when the test failed on the way.
    bool importFromLayerMenu(const QString& shapefile);
    // File ▸ Open File, path typed into its dialog: the one box that follows,
    // checked for words unless none are given (the screen kept as name.png),
    // answered with Return and gone. The windows shown before the menu.
    QList<Window> openFileAnswering(const QString& path, const QString& words = QString(),
                                    const QString& name = QString());
    // The File button: the rows of blue that begin at the window's left.
    static QRect fileButton(const QImage& screen) { return findFileButton(screen); }
    // The status bar says words once they show there; the screen kept as
    // name.png.
    void expectNotice(const QString& words, const QString& name);
    // Style ▸ Symbology ▸ Unique Values for the layer of the tree's row at.
    void chooseUniqueValues(const QPoint& row);
    // The Zoom To menu of the Map category: its entry chosen.
    void zoomToEntry(const QString& entry);
    // The first point chosen with the Select tool of the Map category.
    void selectFirstPoint();
    // Resting on at shows a tool tip that reads words and not marked; the
    // screen kept as name.png.
    void expectTip(const QPoint& at, const QString& words, const QString& marked, const QString& name);
    // A click on the check box of the tree's row named name (inside tree),
    // which must show it; false when it does not.
    bool toggleCheckBox(const QString& name, const QRect& tree);
    // The width of the n-th line of the layer (0: the first drawn) and the
    // placement of its label, as its file holds them: "width|placement".
    QString storedLineStyle(int n) const;
    // The same of the mixed-layer line defaults the settings file holds.
    QString savedLineDefaults() const;

    std::unique_ptr<XServer> m_x;
    std::unique_ptr<KaTest::HttpServer> m_tiles;
    QProcess m_program;
    // Set while the program runs with its shown states held.
    std::unique_ptr<HeldShownStates> m_held;
    QProcessEnvironment m_env;
    Home m_home;
    QString m_layerFile;
    // The layer files made by newLayer since the start.
    QStringList m_madeLayers;
    QRect m_main;
    QRect m_map;
    QList<QPoint> m_points;
};

void TestAppJourney::initTestCase()
{
    // The ribbon's icons are looked for on the screen as the modules hold them.
    QVERIFY(KaMapAppWindow::staticMetaObject.className());
    QVERIFY(QSvgRenderer(QStringLiteral(":/style/toolbar_edit/Line.svg")).isValid());
    KaCore::initialize();
    m_x.reset(new XServer);
    QVERIFY2(m_x->start(QStringLiteral("%1x%2x24").arg(kScreen.width()).arg(kScreen.height())), "Xvfb did not start");
}

void TestAppJourney::cleanupTestCase()
{
    stopProgram(m_program);
    m_held.reset();
}

QMap<int, int> TestAppJourney::stored() const
{
    QMap<int, int> counts;
    const QString rows =
        sqlite(m_layerFile, QStringLiteral("SELECT type, count(*) FROM feature WHERE deleted = 0 GROUP BY type;"));
    for (const QString& row : rows.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        counts[row.section(QLatin1Char('|'), 0, 0).toInt()] = row.section(QLatin1Char('|'), 1, 1).toInt();
    return counts;
}

QString TestAppJourney::storedLowerLeft() const
{
    return runTool(QStringLiteral("spatialite"),
                   {m_layerFile, QStringLiteral("SELECT printf('%.6f, %.6f', min(ST_X(geom)), min(ST_Y(geom))) FROM "
                                                "feature WHERE deleted = 0;")},
                   m_x->display())
        .trimmed()
        .split(QLatin1Char('\n'))
        .last();
}

void TestAppJourney::clickRibbonButton(const QString& svg)
{
    const QPoint at = findButton(svg);
    if (at.isNull())
        m_x->grab().save(m_home.root + QStringLiteral("/no-button.png"));
    QVERIFY2(!at.isNull(), qPrintable(svg));
    clickAt(*m_x, at);
}

QString TestAppJourney::writePointShapefile(const QString& name, const QByteArray& text, const QString& select,
                                            bool typed)
{
    const QString csv = m_home.root + QLatin1Char('/') + name + QStringLiteral(".csv");
    QFile file(csv);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return QString();
    file.close();
    const QString shapefile = m_home.root + QLatin1Char('/') + name + QStringLiteral(".shp");
    runTool(QStringLiteral("ogr2ogr"),
            QStringList{QStringLiteral("-f"), QStringLiteral("ESRI Shapefile"), QStringLiteral("-a_srs"),
                        QStringLiteral("EPSG:4326"), QStringLiteral("-oo"), QStringLiteral("X_POSSIBLE_NAMES=x"),
                        QStringLiteral("-oo"), QStringLiteral("Y_POSSIBLE_NAMES=y")}
                + (typed ? QStringList{QStringLiteral("-oo"), QStringLiteral("AUTODETECT_TYPE=YES")} : QStringList())
                + QStringList{QStringLiteral("-sql"), QStringLiteral("SELECT %1 FROM %2").arg(select, name), shapefile,
                              csv},
            m_x->display());
    return shapefile;
}

bool TestAppJourney::importFromLayerMenu(const QString& shapefile)
{
    const QList<Window> before = viewableWindows(*m_x);
    chooseFromMenu(treeRow(1), 3, said("Import", "导入"));
    if (QTest::currentTestFailed())
        return false;
    [&] { QVERIFY2(!waitForNewWindow(*m_x, before, 10000).isEmpty(), "no Import File"); }();
    if (QTest::currentTestFailed())
        return false;
    type(shapefile);
    key(QStringLiteral("Return"));
    return true;
}

QList<Window> TestAppJourney::openFileAnswering(const QString& path, const QString& words, const QString& name)
{
    const QList<Window> before = viewableWindows(*m_x);
    chooseFromMenu(fileButton(m_x->grab()).center(), 1, said("Open File", "打开文件"));
    if (QTest::currentTestFailed())
        return before;
    [&] {
        QVERIFY2(!waitForNewWindow(*m_x, before, 10000).isEmpty(), "no file dialog");
        type(path);
        key(QStringLiteral("Return"));
        QVERIFY2(waitUntil([&] { return newWindows(*m_x, before).size() == 1; }, 10000),
                 qPrintable(QStringLiteral("no box after %1 was opened").arg(path)));
        if (!words.isEmpty()) {
            expectWords({words}, newWindows(*m_x, before).value(0).rect, name);
            if (QTest::currentTestFailed())
                return;
        }
        answerBox([&] { return newWindows(*m_x, before).isEmpty(); },
                  QStringLiteral("the box after %1 was opened stayed").arg(path));
    }();
    return before;
}

QRect TestAppJourney::waitForWords(const QString& words, const QRect& area, int timeoutMs)
{
    QRect at;
    waitUntil([&] { return !(at = findText(m_x->grab(), words, area)).isNull(); }, timeoutMs);
    return at;
}

void TestAppJourney::expectWords(const QStringList& words, const QRect& area, const QString& name)
{
    for (const QString& w : words) {
        if (waitForWords(w, area).isNull()) {
            m_x->grab().save(m_home.root + QLatin1Char('/') + name + QStringLiteral(".png"));
            QFAIL(qPrintable(QStringLiteral("\"%1\" is not shown in %2").arg(w, name)));
        }
    }
    m_x->grab().save(m_home.root + QLatin1Char('/') + name + QStringLiteral(".png"));
}

void TestAppJourney::chooseFromMenu(const QPoint& opener, int button, const QString& entry)
{
    QString failed;
    const QList<Window> before = viewableWindows(*m_x);
    QVERIFY2(
        !clickForWindow(*m_x, opener, button, QStringLiteral("the click for the menu with \"%1\"").arg(entry), &failed)
             .isEmpty(),
        qPrintable(QStringLiteral("no menu with \"%1\": %2").arg(entry, failed)));
    Window menu;
    const QRect at = wordsInNewWindow(*m_x, before, entry, &menu);
    if (at.isNull())
        m_x->grab().save(m_home.root + QStringLiteral("/no-entry.png"));
    QVERIFY2(!at.isNull(), qPrintable(QStringLiteral("no entry \"%1\" in the menu").arg(entry)));
    failed = clickMenuEntry(*m_x, menu.id, at.center(), entry);
    QVERIFY2(failed.isEmpty(), qPrintable(QStringLiteral("the menu stayed: ") + failed));
}

void TestAppJourney::answerBox(const std::function<bool()>& gone, const QString& stayed)
{
    const QString failed = confirmedStep(
        *m_x, QStringLiteral("Return on a box"), [&] { key(QStringLiteral("Return")); }, gone);
    QVERIFY2(failed.isEmpty(), qPrintable(stayed + QStringLiteral(": ") + failed));
}

void TestAppJourney::answerOneBox(const QList<Window>& box, const QStringList& words, const QString& name)
{
    QCOMPARE(box.size(), 1);
    expectWords(words, box.first().rect, name);
    if (QTest::currentTestFailed())
        return;
    answerBox([&] { return !stillShown(*m_x, box.first().id); }, name + QStringLiteral(": the box stayed"));
}

QString TestAppJourney::copyLackingAPoint() const
{
    const QString older = m_home.root + QStringLiteral("/older.db");
    if (!sqlite(m_layerFile, QStringLiteral(".backup '%1'").arg(older)).isEmpty())
        return QString();
    const QString refused =
        sqlite(older, QStringLiteral("CREATE TEMP TABLE gone AS SELECT min(fid) AS fid FROM feature WHERE type = 1; "
                                     "DELETE FROM index_data WHERE fid IN gone; "
                                     "UPDATE feature SET deleted = 1 WHERE fid IN gone;"));
    return refused.isEmpty() ? older : QString();
}

void TestAppJourney::replaceWhileOpen(const QString& copy, const QList<Window>& shown, const QString& name)
{
    QCOMPARE(runAsUser(QStringLiteral("mv"), {copy, m_layerFile}), 0);
    for (int shrink : {1, 0})
        xdotool(*m_x, {QStringLiteral("windowsize"), mainWindow(), QString::number(m_main.width() - 40 * shrink),
                       QString::number(m_main.height())});
    QList<Window> box;
    QVERIFY2(!(box = waitForNewWindow(*m_x, shown, 60000)).isEmpty(),
             "the replacement was not told while the dialog was open");
    expectWords({QStringLiteral("Survey"), said("replaced the file", "替换了")}, box.first().rect, name);
    if (QTest::currentTestFailed())
        return;
    answerBox([&] { return !stillShown(*m_x, box.first().id); }, QStringLiteral("the replacement's box stayed"));
}

void TestAppJourney::quitFromMenu()
{
    chooseFromMenu(fileButton(m_x->grab()).center(), 1, said("Exit", "退出"));
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(finished(m_program, busy(20000)), 0);
}

void TestAppJourney::importFromTree(int row, const QString& path)
{
    const QList<Window> windows = viewableWindows(*m_x);
    chooseFromMenu(treeRow(row), 3, said("Import", "导入"));
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(!waitForNewWindow(*m_x, windows, 10000).isEmpty(), "no Import File");
    type(path);
    key(QStringLiteral("Return"));
    QVERIFY2(waitUntil([&] { return newWindows(*m_x, windows).isEmpty(); }, 10000), "the dialog stayed");
}

void TestAppJourney::exportFromTree(int row, const QString& path)
{
    const QList<Window> before = viewableWindows(*m_x);
    // Where the window stands: started again, it may stand lower.
    chooseFromMenu(treeRow(row) + m_main.topLeft(), 3, said("Export", "导出"));
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(!waitForNewWindow(*m_x, before, 10000).isEmpty(), "no Export");
    // The path box holds the last folder used.
    key(QStringLiteral("ctrl+a"));
    type(path);
    key(QStringLiteral("Return"));
}

QList<QPoint> TestAppJourney::drawLine(const QPoint& centre)
{
    openCategory(0);
    clickRibbonButton(QStringLiteral(":/style/toolbar_edit/Line.svg"));
    const QList<QPoint> line{centre + QPoint(-220, 40), centre + QPoint(-120, 120), centre + QPoint(-20, 40)};
    clickAt(*m_x, line[0]);
    clickAt(*m_x, line[1]);
    xdotool(*m_x, {QStringLiteral("mousemove"), QString::number(line[2].x()), QString::number(line[2].y()),
                   QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("1")});
    return line;
}

void TestAppJourney::openCategory(int n)
{
    // The categories as words right of File, once two grabs agree (they come
    // and go with the current item): their left and right ends.
    auto categories = [](const QImage& screen) {
        const QRect file = fileButton(screen);
        if (file.width() <= 20)
            return QList<QPair<int, int>>();
        return ribbonCategories(screen, file);
    };
    // The pointer off the ribbon: over File it would cut the button's rows.
    xdotool(*m_x,
            {QStringLiteral("mousemove"), QString::number(kScreen.width() - 1), QString::number(kScreen.height() - 1)});
    QList<QPair<int, int>> seen;
    QImage screen;
    const bool steady = waitUntil(
        [&] {
            const QList<QPair<int, int>> before = seen;
            seen = categories(screen = m_x->grab());
            return seen.size() > n && seen == before;
        },
        10000);
    if (!steady)
        screen.save(m_home.root + QStringLiteral("/no-category.png"));
    QVERIFY2(steady, qPrintable(QStringLiteral("no category %1 beside File").arg(n)));
    // Confirmed by its words turning blue, as the open category's are.
    const int row = fileButton(screen).center().y();
    auto open = [&] {
        const QImage now = m_x->grab();
        int blue = 0;
        for (int y = row - 5; y <= row + 3; ++y)
            for (int x = seen[n].first; x <= seen[n].second; ++x) {
                const QColor c = now.pixelColor(x, y);
                blue += c.blue() - c.red() > 60;
            }
        return blue >= 6;
    };
    const QString failed = confirmedStep(
        *m_x, QStringLiteral("a click on ribbon category %1").arg(n),
        [&] {
            clickAt(*m_x, QPoint((seen[n].first + seen[n].second) / 2, row));
            // Off the ribbon again, where the pointer would light the words up.
            xdotool(*m_x, {QStringLiteral("mousemove"), QString::number(kScreen.width() - 1),
                           QString::number(kScreen.height() - 1)});
        },
        open);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
}

void TestAppJourney::locales()
{
    addLocaleRows();
}

void TestAppJourney::start(const QString& name, const QString& locale, bool holdShownStates)
{
    cleanupTestCase();
    m_home = makeHome(name, m_x->display(), g_user ? g_user->folder() : QString());
    m_madeLayers.clear();
    m_home.copyTranslations(QStringLiteral(KA_BUILD_BIN_DIR "/translations"));
    m_tiles.reset(new KaTest::HttpServer);
    KaConfigIni::setConfigPath(m_home.configPath());
    serveTiles(*m_tiles);
    m_env = m_home.environment(locale);
    if (holdShownStates)
        m_env.insert(QStringLiteral("KA_HOLD_SHOWN_STATES"), QStringLiteral("1"));
    if (g_user)
        QVERIFY(g_user->handAll(m_home.root));
    startAgain();
}

void TestAppJourney::startAgain()
{
    m_held.reset();
    if (!g_user) {
        startProgram(m_program, m_env);
    } else {
        m_program.setProcessChannelMode(QProcess::MergedChannels);
        g_user->start(m_program, m_env);
        m_program.waitForStarted(60000);
    }
    // The launcher is the program (setpriv starts it in its own place).
    if (m_env.contains(QStringLiteral("KA_HOLD_SHOWN_STATES")))
        m_held = std::make_unique<HeldShownStates>(*m_x, m_program.processId());
    // The window, its map drawn.
    QVERIFY2(waitUntil([this] { return !mainWindow().isEmpty(); }), m_program.readAll().constData());
    // Input goes on once the program has read the input before it.
    m_x->follow(mainWindow());
    // Measured once it holds still: while the splash is still up over the
    // window, the map shows only below it.
    const bool drawn = waitUntil([&] {
        const QRect first = mapArea(m_x->grab());
        QThread::msleep(300);
        m_map = mapArea(m_x->grab());
        return m_map == first && m_map.width() > 400 && m_map.height() > 300;
    });
    m_x->grab().save(m_home.root + QStringLiteral("/0-start.png"));
    QVERIFY2(drawn, "no map drawn");
    for (const Window& w : viewableWindows(*m_x))
        if (QString::number(w.id.toULongLong(nullptr, 16)) == mainWindow())
            m_main = w.rect;
    QVERIFY(m_main.isValid());
}

void TestAppJourney::newLayer(const QString& kind, const QString& name)
{
    // File ▸ New Layer, a name typed, Return.
    {
        const QRect file = fileButton(m_x->grab());
        QVERIFY2(file.width() > 20, "no File button");
        const QList<Window> before = viewableWindows(*m_x);
        chooseFromMenu(file.center(), 1, said("New Layer", "新建图层"));
        if (QTest::currentTestFailed())
            return;
        QList<Window> dialog;
        QVERIFY2(!(dialog = waitForNewWindow(*m_x, before, 10000)).isEmpty(), "no Create Layer dialog");
        // Centred on the main window and drawn at once.
        const QRect box = dialog.first().rect;
        const QPoint offset = box.center() - m_main.center();
        QVERIFY2(qAbs(offset.x()) <= 2 && qAbs(offset.y()) <= 2,
                 qPrintable(QStringLiteral("dialog at %1,%2").arg(box.x()).arg(box.y())));
        QImage shot;
        const bool painted = waitUntil(
            [&] {
                shot = m_x->grab();
                return pixelsNear(shot, box.center(), qMin(box.width(), box.height()) / 2 - 1,
                                  [](QRgb c) { return (c & 0xffffff) == 0; })
                       < 50;
            },
            2000);
        shot.save(m_home.root + QStringLiteral("/0-dialog.png"));
        QVERIFY2(painted, "the dialog is not drawn");
        if (!kind.isEmpty()) {
            const QRect shown = waitForWords(said("Mixed Layer", "混合图层"), box);
            QVERIFY2(!shown.isNull(), "no kind of layer in the dialog");
            chooseFromMenu(shown.center(), 1, kind);
            if (QTest::currentTestFailed())
                return;
            // The name follows the kind, chosen for the typing to replace.
        }
        key(QStringLiteral("ctrl+a"));
        type(name);
        key(QStringLiteral("Return"));
        // Closed once the layer file is made (most of it a table of
        // references, a few megabytes written).
        const bool closed = waitUntil([&] { return newWindows(*m_x, before).isEmpty(); }, 30000);
        m_x->grab().save(m_home.root + QStringLiteral("/0-layer.png"));
        QVERIFY2(closed, "the dialog stayed");
    }
    // One more layer file than the layers made before.
    QStringList files;
    QVERIFY(waitUntil([&] {
        files.clear();
        QDirIterator it(m_home.programDir() + QStringLiteral("/data"), {QStringLiteral("ka_layer.db")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            if (!m_madeLayers.contains(file))
                files << file;
        }
        return files.size() == 1;
    }));
    m_layerFile = files.first();
    m_madeLayers << m_layerFile;
    // Named as typed, once the creation's last write is in.
    QVERIFY2(
        waitUntil([&] { return sqlite(m_layerFile, QStringLiteral("SELECT name FROM properties_schema;")) == name; },
                  10000),
        qPrintable(sqlite(m_layerFile, QStringLiteral("SELECT name FROM properties_schema;"))));
}

void TestAppJourney::addPoints()
{
    // Three points with three clicks: the new layer is drawn on at once.
    const QPoint centre = m_map.center();
    m_points = {centre + QPoint(-220, -120), centre + QPoint(-120, -150), centre + QPoint(-20, -120)};
    const QList<QPoint>& points = m_points;
    for (int n = 0; n < points.size(); ++n) {
        clickAt(*m_x, points[n]);
        QVERIFY2(waitUntil([&] { return stored().value(1) == n + 1; }, 15000),
                 qPrintable(QStringLiteral("point %1: %2 stored").arg(n + 1).arg(stored().value(1))));
    }
    QImage screen;
    QVERIFY2(waitUntil(
                 [&] {
                     screen = m_x->grab();
                     return std::all_of(points.begin(), points.end(), [&](const QPoint& p) {
                         return pixelsNear(screen, p, 14, [](QRgb c) { return !onTiles(c); }) > 20;
                     });
                 },
                 15000),
             "not every point drawn");
    screen.save(m_home.root + QStringLiteral("/1-points.png"));
}

bool TestAppJourney::newLayerStarted(const QString& name, bool holdShownStates)
{
    QFETCH(QString, locale);
    start(name + QLatin1Char('-') + QString::fromLatin1(QTest::currentDataTag()), locale, holdShownStates);
    if (!QTest::currentTestFailed())
        newLayer();
    return !QTest::currentTestFailed();
}

bool TestAppJourney::layerWithPoints(const QString& name, bool holdShownStates)
{
    if (newLayerStarted(name, holdShownStates))
        addPoints();
    return !QTest::currentTestFailed();
}

QList<QImage> TestAppJourney::heldFinishedText()
{
    QList<QImage> feet;
    if (!m_held || !waitUntil([&] { return m_held->kept() > 0; }, 60000))
        return feet;
    const QRect foot(m_main.left(), m_main.bottom() - 40, m_main.width(), 41);
    for (const QImage& screen : m_held->take())
        feet << screen.copy(foot);
    return feet;
}

void TestAppJourney::firstHour()
{
    if (!layerWithPoints(QStringLiteral("journey")))
        return;
    const QPoint centre = m_map.center();
    QImage screen;

    // A line in the default style: the add buttons are in the
    // first category; the new point's own style category is open now.
    const QList<QPoint> line = drawLine(centre);
    QVERIFY2(waitUntil([&] { return stored().value(2) == 1; }, 15000), "no line stored");
    // The new line stays under its editor's handles until Escape ends the edit.
    key(QStringLiteral("Escape"));
    const QPoint lineMiddle = line[1] + (line[2] - line[1]) / 4;
    const bool lineDrawn = waitUntil(
        [&] {
            screen = m_x->grab();
            return pixelsNear(screen, lineMiddle, 4, [](QRgb c) { return near(c, kLineColour); }) > 0;
        },
        15000);
    screen.save(m_home.root + QStringLiteral("/2-line.png"));
    QVERIFY2(lineDrawn, "the line is not drawn in its default colour");

    // A polygon in the default style: a quarter-white fill over the map, a
    // black outline of one pixel (smoothed over two rows).
    openCategory(0);
    clickRibbonButton(QStringLiteral(":/style/toolbar_edit/Polygon.svg"));
    const QList<QPoint> polygon{centre + QPoint(80, 20), centre + QPoint(280, 20), centre + QPoint(280, 160),
                                centre + QPoint(80, 160)};
    for (int n = 0; n + 1 < polygon.size(); ++n)
        clickAt(*m_x, polygon[n]);
    xdotool(*m_x,
            {QStringLiteral("mousemove"), QString::number(polygon.last().x()), QString::number(polygon.last().y()),
             QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("1")});
    QVERIFY2(waitUntil([&] { return stored().value(3) == 1; }, 15000), "no polygon stored");
    key(QStringLiteral("Escape"));
    const QColor fill(qRound(kTileColour.red() * 0.75 + 255 * 0.25), qRound(kTileColour.green() * 0.75 + 255 * 0.25),
                      qRound(kTileColour.blue() * 0.75 + 255 * 0.25));
    const QPoint inside = centre + QPoint(180, 110);
    const QPoint edge = centre + QPoint(180, 160);
    const bool polygonDrawn = waitUntil(
        [&] {
            screen = m_x->grab();
            return pixelsNear(screen, inside, 10, [&](QRgb c) { return near(c, fill, 12); }) > 400
                   && pixelsNear(screen, edge, 3, [](QRgb c) { return qGreen(c) < 100 && qRed(c) < 50; }) >= 7;
        },
        15000);
    screen.save(m_home.root + QStringLiteral("/3-polygon.png"));
    QVERIFY2(polygonDrawn, "the polygon is not drawn in its default style");
    // The line is still there, in its own colour.
    QVERIFY(pixelsNear(screen, lineMiddle, 4, [](QRgb c) { return near(c, kLineColour); }) > 0);

    // Undo twice, redo once, by keys: the polygon and the line go, the line
    // comes back; the file and the map follow each step. A click on the
    // layer's row puts the keyboard in the window.
    clickAt(*m_x, treeRow(1));
    auto shapes = [&](int lines, int polygons) {
        return waitUntil([&] { return stored().value(2) == lines && stored().value(3) == polygons; }, 15000);
    };
    key(QStringLiteral("ctrl+z"));
    QVERIFY2(shapes(1, 0), "the first undo did not take the polygon away");
    key(QStringLiteral("ctrl+z"));
    QVERIFY2(shapes(0, 0), "the second undo did not take the line away");
    key(QStringLiteral("ctrl+shift+z"));
    QVERIFY2(shapes(1, 0), "redo did not bring the line back");
    QCOMPARE(stored().value(1), 3);
    const bool followed = waitUntil(
        [&] {
            screen = m_x->grab();
            return pixelsNear(screen, lineMiddle, 4, [](QRgb c) { return near(c, kLineColour); }) > 0
                   && pixelsNear(screen, inside, 10, [&](QRgb c) { return near(c, fill, 12); }) == 0;
        },
        15000);
    screen.save(m_home.root + QStringLiteral("/4-undone.png"));
    QVERIFY2(followed, "the map does not show the line without the polygon");
}

void TestAppJourney::recolourFirstPoint()
{
    // Its row in the tree; the point's style category comes up beside the
    // layer's: Map, Widget, Helps, Mixed Layer, Point Style.
    clickAt(*m_x, treeRow(2));
    openCategory(4);
    // The red pin of the gallery: the ribbon's biggest patch of red.
    QPoint red;
    waitUntil(
        [&] {
            const QImage screen = m_x->grab();
            int best = 0;
            for (int y = 35; y < 110; y += 2)
                for (int x = 0; x < kScreen.width(); x += 2) {
                    const int count = pixelsNear(screen, QPoint(x, y), 5, [](QRgb c) {
                        return qRed(c) > 180 && qGreen(c) < 80 && qBlue(c) < 80;
                    });
                    if (count > best) {
                        best = count;
                        red = QPoint(x, y);
                    }
                }
            return best > 40;
        },
        10000);
    QVERIFY2(!red.isNull(), "no red pin in the point's style category");
    clickAt(*m_x, red);
    QImage screen;
    const bool redNow = waitUntil(
        [&] {
            screen = m_x->grab();
            return pixelsNear(screen, m_points[0] + QPoint(0, -16), 14,
                              [](QRgb c) { return qRed(c) > 180 && qGreen(c) < 90 && qBlue(c) < 90; })
                   > 40;
        },
        15000);
    screen.save(m_home.root + QStringLiteral("/red.png"));
    QVERIFY2(redNow, "the first point is not drawn red");
    QVERIFY(sqlite(m_layerFile, QStringLiteral("SELECT s.sld FROM feature f JOIN style s ON s.id = f.style_id "
                                               "WHERE f.fid = (SELECT min(fid) FROM feature WHERE type = 1);"))
                .contains(QLatin1String("red")));
}

void TestAppJourney::tableAndStyles()
{
    if (!layerWithPoints(QStringLiteral("table")))
        return;

    // The attribute table from the layer's menu (its third entry); a value
    // typed into the first row's ka_memo cell reaches the file.
    const QList<Window> before = viewableWindows(*m_x);
    chooseFromMenu(treeRow(1), 3, said("Open Attribute Table", "打开属性表"));
    if (QTest::currentTestFailed())
        return;
    // The table docks under the map: its header row is light grey on white;
    // the count of its rows under them.
    const QPoint memo(672, 352);
    QVERIFY2(waitUntil([&] { return tableShown(); }, 10000), "no attribute table");
    // The count begins at the table's left edge, whose line would pass for
    // ink, and sits under the map's own bar (which the map's rectangle leaves out).
    expectWords({said("of 3 selected", "选择 0 项，共 3 项")}, QRect(m_map.left() - 4, m_map.bottom() - 10, 400, 40),
                QStringLiteral("1-table-count"));
    if (QTest::currentTestFailed())
        return;
    xdotool(*m_x, {QStringLiteral("mousemove"), QString::number(memo.x()), QString::number(memo.y()),
                   QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("1")});
    type(QStringLiteral("Well 7"));
    key(QStringLiteral("Return"));
    const QString column =
        sqlite(m_layerFile, QStringLiteral("SELECT 'field_' || mapping FROM attribute_field WHERE name = 'ka_memo';"));
    QVERIFY2(waitUntil(
                 [&] {
                     return sqlite(m_layerFile,
                                   QStringLiteral("SELECT %1 FROM attribute ORDER BY fid LIMIT 1;").arg(column))
                            == QLatin1String("Well 7");
                 },
                 10000),
             "the value is not in the file");
    m_x->grab().save(m_home.root + QStringLiteral("/1-table.png"));
    // The table's tab closed: the map has its room again.
    clickAt(*m_x, QPoint(351, 299));
    QVERIFY2(waitUntil([&] { return !tableShown(); }, 10000), "the table stayed");

    recolourFirstPoint();
    if (QTest::currentTestFailed())
        return;

    // Labels off and on again with the layer's "Visible Feature Label": the
    // words (white on a black outline) right of each point go and come back.
    // The box is found by its words, a click on which turns it too.
    clickAt(*m_x, treeRow(1));
    openCategory(3);
    const QPoint box = waitForWords(said("Visible Feature Label", "显示要素标注"), QRect(0, 35, 400, 75)).center();
    QVERIFY2(!box.isNull(), "no Visible Feature Label in the layer's category");
    QImage screen;
    clickAt(*m_x, box);
    QVERIFY2(waitUntil([&] { return labelledPoints(screen = m_x->grab()) == 0; }, 10000), "labels stayed");
    screen.save(m_home.root + QStringLiteral("/2-no-labels.png"));
    clickAt(*m_x, box);
    QVERIFY2(waitUntil([&] { return labelledPoints(screen = m_x->grab()) == 3; }, 10000), "labels did not come back");
    screen.save(m_home.root + QStringLiteral("/3-labels.png"));

    // A distance measured from one click to a double click: the measured
    // line and its total in orange on the map.
    openCategory(0);
    clickRibbonButton(QStringLiteral(":/style/toolbar_start/Measure_Distance.svg"));
    const QPoint from = m_map.center() + QPoint(-200, 100);
    const QPoint to = m_map.center() + QPoint(150, 100);
    clickAt(*m_x, from);
    xdotool(*m_x, {QStringLiteral("mousemove"), QString::number(to.x()), QString::number(to.y()),
                   QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("1")});
    // The line is orange over the green map; the total's figures orange on white.
    auto line = [](QRgb c) { return qRed(c) > 110 && qBlue(c) < 90 && qRed(c) + 20 > qGreen(c); };
    auto figures = [](QRgb c) { return qRed(c) > 230 && qGreen(c) > 120 && qGreen(c) < 200 && qBlue(c) < 140; };
    const bool measured = waitUntil(
        [&] {
            screen = m_x->grab();
            return pixelsNear(screen, (from + to) / 2, 3, line) > 0
                   && pixelsNear(screen, to + QPoint(60, 12), 40, figures) > 20;
        },
        10000);
    screen.save(m_home.root + QStringLiteral("/4-measured.png"));
    QVERIFY2(measured, "no measured line and total");
}

void TestAppJourney::aThousandPoints()
{
    if (!layerWithPoints(QStringLiteral("thousand")))
        return;

    // 1,000 points in degrees over the served tiles, written by ogr2ogr: num
    // runs 37, 74, … so that sorting by it puts p1000 (num 0) first.
    QByteArray text("x,y,num,name\n");
    for (int i = 1; i <= 1000; ++i)
        text += QStringLiteral("%1,%2,%3,p%4\n")
                    .arg(100.0 + 20.0 * ((i * 7919) % 1000) / 1000.0, 0, 'f', 5)
                    .arg(20.0 + 20.0 * ((i * 104729) % 997) / 997.0, 0, 'f', 5)
                    .arg((i * 37) % 1000)
                    .arg(i, 4, 10, QLatin1Char('0'))
                    .toUtf8();
    const QString shapefile = writePointShapefile(QStringLiteral("points"), text, QStringLiteral("num, name"), true);
    QVERIFY2(!shapefile.isEmpty(), "the CSV was not written");
    QVERIFY(
        runTool(QStringLiteral("ogrinfo"), {QStringLiteral("-so"), shapefile, QStringLiteral("points")}, m_x->display())
            .contains(QLatin1String("Feature Count: 1000")));

    // File ▸ Open File, the path typed; the read-only notice answered. (The
    // English runs on over a second line.)
    QList<Window> before =
        openFileAnswering(shapefile, said("Temporary layer is in read-only mode", "临时图层为只读，不能编辑要素。"),
                          QStringLiteral("1-notice"));
    if (QTest::currentTestFailed())
        return;

    // Its attribute table from the layer's own category (Map, Widget, Helps,
    // Point Layer), sorted by num.
    openCategory(3);
    clickRibbonButton(QStringLiteral(":/Resource/attribute.svg"));
    QVERIFY2(waitUntil([&] { return tableShown(); }, 10000), "no attribute table");
    clickAt(*m_x, QPoint(569, 325));
    // Select by Attributes: name contains "p10", which only p1000 does.
    clickRibbonButton(QStringLiteral(":/style/toolbar_attribute_table/attribute_selected.svg"));
    QList<Window> dialog;
    QVERIFY2(!(dialog = waitForNewWindow(*m_x, before, 10000)).isEmpty(), "no Select by Attributes");
    expectWords({said("Select by Attributes", "按属性选择"), said("Contains", "包含"), said("Expression", "表达式"),
                 said("Add", "添加"), said("OK", "确定"), said("Cancel", "取消")},
                dialog.first().rect, QStringLiteral("1-select-dialog"));
    if (QTest::currentTestFailed())
        return;
    clickAt(*m_x, dialog.first().rect.topLeft() + QPoint(363, 95));
    type(QStringLiteral("p10"));
    key(QStringLiteral("Return"));
    QVERIFY2(waitUntil([&] { return newWindows(*m_x, before).isEmpty(); }, 10000), "the dialog stayed");
    // The first row (p1000, num 0 after the sort) shows selected, the second not.
    QImage screen;
    const QColor selectedRow(0xF1, 0xF6, 0xFF);
    const bool shown = waitUntil(
        [&] {
            screen = m_x->grab();
            return near(screen.pixel(470, 345), selectedRow, 2) && near(screen.pixel(470, 373), Qt::white, 2);
        },
        10000);
    screen.save(m_home.root + QStringLiteral("/1-selected.png"));
    QVERIFY2(shown, "the sorted table does not show p1000 first and selected");
    clickAt(*m_x, QPoint(338, 299));
    QVERIFY2(waitUntil([&] { return !tableShown(); }, 10000), "the table stayed");

    // Imported into the layer from its menu (fourth entry), then undone.
    auto points = [&] {
        return sqlite(m_layerFile, QStringLiteral("SELECT count(*) FROM feature WHERE type = 1 AND deleted = 0;"))
            .toInt();
    };
    chooseFromMenu(treeRow(1), 3, said("Import", "导入"));
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(!(dialog = waitForNewWindow(*m_x, before, 10000)).isEmpty(), "no Import File");
    expectWords({said("Import File", "导入文件"), said("File Path:", "文件路径："), said("Projection:", "投影："),
                 said("Encoding:", "编码："), said("OK", "确定"), said("Cancel", "取消")},
                dialog.first().rect, QStringLiteral("2-import-dialog"));
    if (QTest::currentTestFailed())
        return;
    type(shapefile);
    key(QStringLiteral("Return"));
    QVERIFY2(waitUntil([&] { return points() == 1003; }, 30000), qPrintable(QString::number(points())));
    // The layer lacks the file's fields: the box that names them, answered.
    QVERIFY2(waitUntil(
                 [&] {
                     const QList<Window> box = newWindows(*m_x, before);
                     return !box.isEmpty()
                            && !findText(m_x->grab(), QFileInfo(shapefile).fileName(), box.last().rect).isNull();
                 },
                 10000),
             "no box names the fields left out");
    key(QStringLiteral("Return"));
    QVERIFY(waitUntil([&] { return newWindows(*m_x, before).isEmpty(); }, 10000));
    m_x->grab().save(m_home.root + QStringLiteral("/2-imported.png"));
    clickAt(*m_x, treeRow(1));
    key(QStringLiteral("ctrl+z"));
    QVERIFY2(waitUntil([&] { return points() == 3; }, 30000), qPrintable(QString::number(points())));
    // The layer's label field box holds the whole name of its field, though
    // the opened file's shorter names had the box first: ground between the
    // name and the box's arrow, where a cut name runs into it.
    const QRect field = waitForWords(QStringLiteral("ka_name"), QRect(0, 35, 400, 75));
    QVERIFY2(!field.isNull(), "no label field in the layer's category");
    screen = m_x->grab();
    int arrow = field.right() + 1;
    auto inked = [&](int x) {
        for (int y = field.top(); y <= field.bottom(); ++y)
            if (qGray(screen.pixel(x, y)) < 200)
                return true;
        return false;
    };
    while (arrow < field.right() + 40 && !inked(arrow))
        ++arrow;
    screen.save(m_home.root + QStringLiteral("/2-field-box.png"));
    QVERIFY2(
        arrow - field.right() > 8,
        qPrintable(QStringLiteral("the field's name is cut: %1 px before the arrow").arg(arrow - field.right() - 1)));

    // Zoom to the opened layer from its menu (first entry: nothing is added
    // to an opened file): every pin inside the map, none cut by its edges.
    chooseFromMenu(treeRow(6), 3, said("Zoom To Layer", "缩放至图层"));
    if (QTest::currentTestFailed())
        return;
    auto pin = [](QRgb c) { return qBlue(c) > 200 && qRed(c) < 80 && qGreen(c) > 100 && qGreen(c) < 170; };
    auto onEdge = [&](const QImage& image) {
        int count = 0;
        for (int x = m_map.left(); x <= m_map.right(); ++x)
            count += pin(image.pixel(x, m_map.top() + 1)) + pin(image.pixel(x, m_map.bottom() - 1));
        for (int y = m_map.top(); y <= m_map.bottom(); ++y)
            count += pin(image.pixel(m_map.left() + 1, y)) + pin(image.pixel(m_map.right() - 1, y));
        return count;
    };
    const bool held = waitUntil(
        [&] {
            screen = m_x->grab();
            return pixelsNear(screen, m_map.center(), 100, pin) > 500 && onEdge(screen) == 0;
        },
        15000);
    screen.save(m_home.root + QStringLiteral("/3-zoomed.png"));
    QVERIFY2(held, qPrintable(QStringLiteral("%1 pin pixels on the map's edges").arg(onEdge(screen))));
}

QImage TestAppJourney::steadyView()
{
    xdotool(*m_x,
            {QStringLiteral("mousemove"), QString::number(kScreen.width() - 1), QString::number(kScreen.height() - 1)});
    QImage screen = m_x->grab();
    QPainter painter(&screen);
    // The status bar's pointer position and the ribbon (its open category) left out.
    painter.fillRect(QRect(m_map.left(), m_map.bottom() - 22, m_map.width(), 24), Qt::black);
    return screen;
}

void TestAppJourney::startAgainAsLeft()
{
    if (!layerWithPoints(QStringLiteral("again")))
        return;
    recolourFirstPoint();
    if (QTest::currentTestFailed())
        return;
    // The layer current again (its row, the tree left open on its points).
    clickAt(*m_x, treeRow(1));
    // A closer look: two wheel steps over the middle point.
    const QImage far = steadyView();
    // Until the new drawing is in, the map shows the last one scaled: its pin
    // over the middle point four times as tall. The view is left once that
    // pin is back to its own size.
    auto pinPixels = [&](const QImage& screen) {
        return pixelsNear(screen, m_points[1] + QPoint(0, -16), 30, [](QRgb c) { return near(c, kLineColour, 40); });
    };
    const int pin = pinPixels(far);
    QVERIFY2(pin > 40, qPrintable(QString::number(pin)));
    xdotool(*m_x, {QStringLiteral("mousemove"), QString::number(m_points[1].x()), QString::number(m_points[1].y()),
                   QStringLiteral("click"), QStringLiteral("4"), QStringLiteral("click"), QStringLiteral("4")});
    QImage left;
    QVERIFY(waitUntil(
        [&] {
            const QImage a = steadyView();
            QThread::msleep(300);
            left = steadyView();
            return a == left && left != far && pinPixels(left) < 2 * pin;
        },
        60000));
    left.save(m_home.root + QStringLiteral("/1-left.png"));

    // Quit from the menu (File's last entry).
    quitFromMenu();
    if (QTest::currentTestFailed())
        return;
    const QRect leftWindow = m_main;
    const QRect map = m_map.translated(-leftWindow.topLeft());

    // Started again: the same layers, styles, labels, extent, layout,
    // current layer and tree (the layer open on its points), pixel for pixel.
    startAgain();
    if (QTest::currentTestFailed())
        return;
    // Compared within the window, wherever the screen has it: with no window
    // manager the restored window may stand a title bar's height lower.
    const QPoint moved = m_main.topLeft() - leftWindow.topLeft();
    const QRect bar(0, leftWindow.height() - 20, 400, 18);
    const QRect tree =
        QRect(treeRow(0) - QPoint(100, 9), treeRow(5) + QPoint(140, 9)).translated(-leftWindow.topLeft());
    // The current row's name wears a focus frame only while the tree has the
    // keys, which a start does not give back; its arrow and box count.
    const QRect focusFrame =
        QRect(treeRow(1) - QPoint(25, 9), treeRow(1) + QPoint(140, 8)).translated(-leftWindow.topLeft());
    QImage again;
    auto differing = [&] {
        int count = 0;
        for (const QRect& area : {map, bar, tree})
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x) {
                    const QPoint at = leftWindow.topLeft() + QPoint(x, y);
                    if (area == tree && focusFrame.contains(x, y))
                        continue;
                    count += !near(left.pixel(at), again.pixel(at + moved), 8);
                }
        return count;
    };
    const bool same = waitUntil(
        [&] {
            again = steadyView();
            return differing() < 50;
        },
        60000);
    again.save(m_home.root + QStringLiteral("/2-again.png"));
    QVERIFY2(same, qPrintable(QStringLiteral("%1 pixels differ").arg(differing())));

    // A second start under another program's window raises the first.
    QProcess cover;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_x->display());
    cover.setProcessEnvironment(env);
    cover.start(QStringLiteral("xclock"),
                {QStringLiteral("-geometry"), QStringLiteral("%1x%2+0+0").arg(kScreen.width()).arg(kScreen.height())});
    QVERIFY(
        waitUntil([&] { return m_x->stacking().value(m_x->stacking().size() - 1) == QLatin1String("xclock"); }, 10000));
    QProcess second;
    startProgram(second, m_env);
    QCOMPARE(finished(second, busy(15000)), 0);
    const bool raised = waitUntil(
        [&] {
            again = steadyView();
            return differing() < 50;
        },
        10000);
    cover.kill();
    cover.waitForFinished();
    QVERIFY2(raised, "the first window is not raised");
}

void TestAppJourney::wordsInTheUsersLanguage()
{
    QFETCH(QString, locale);
    start(QStringLiteral("words-") + QString::fromLatin1(QTest::currentDataTag()), locale);
    if (QTest::currentTestFailed())
        return;

    // The tree's roots by their names, not by internal ones.
    expectWords({said("My Layers", "我的图层"), said("Temporary Layers", "临时图层")},
                QRect(treeRow(0) - QPoint(100, 12), treeRow(2) + QPoint(200, 12)), QStringLiteral("1-tree"));
    if (QTest::currentTestFailed())
        return;

    // A KML file chosen in File ▸ Open File is named as no shapefile.
    const QString kml = m_home.root + QStringLiteral("/places.kml");
    {
        QFile file(kml);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<?xml version=\"1.0\"?><kml xmlns=\"http://www.opengis.net/kml/2.2\"><Placemark><Point>"
                   "<coordinates>110,30</coordinates></Point></Placemark></kml>\n");
    }
    const QList<Window> before =
        openFileAnswering(kml, said("places.kml is not a shapefile", "places.kml 不是 Shapefile 文件"),
                          QStringLiteral("2-not-a-shapefile"));
    if (QTest::currentTestFailed())
        return;

    // Three points as a shapefile, opened; its table names the geometry column
    // and kinds in the user's language.
    const QString shapefile = writePointShapefile(QStringLiteral("points"), "x,y,num\n110,30,1\n111,31,2\n112,32,3\n",
                                                  QStringLiteral("num"), true);
    QVERIFY2(!shapefile.isEmpty(), "the CSV was not written");
    QVERIFY(QFile::exists(shapefile));
    openFileAnswering(shapefile);
    if (QTest::currentTestFailed())
        return;
    openCategory(3);
    clickRibbonButton(QStringLiteral(":/Resource/attribute.svg"));
    QVERIFY2(waitUntil([&] { return tableShown(); }, 10000), "no attribute table");
    // The table docks in the map's place.
    const QRect table = m_map;
    expectWords({said("Shape", "几何类型"), said("Point", "点")}, table, QStringLiteral("3-table"));
    if (QTest::currentTestFailed())
        return;

    // Select by Attributes with a text that does not parse: the box says what
    // is wrong and where, under its request.
    clickRibbonButton(QStringLiteral(":/style/toolbar_attribute_table/attribute_selected.svg"));
    QList<Window> dialog;
    QVERIFY2(!(dialog = waitForNewWindow(*m_x, before, 10000)).isEmpty(), "no Select by Attributes");
    const QRect expression = waitForWords(said("Expression", "表达式"), dialog.first().rect);
    QVERIFY2(!expression.isNull(), "no Expression switch");
    clickAt(*m_x, expression.center());
    QThread::msleep(500);
    clickAt(*m_x, dialog.first().rect.center());
    type(QStringLiteral("num >> 3 AND (("));
    const QRect ok = waitForWords(said("OK", "确定"), dialog.first().rect);
    QVERIFY2(!ok.isNull(), "no Ok");
    const QList<Window> withDialog = viewableWindows(*m_x);
    clickAt(*m_x, ok.center());
    QList<Window> box;
    QVERIFY2(!(box = waitForNewWindow(*m_x, withDialog, 10000)).isEmpty(), "no box");
    expectWords({said("Please complete the query condition", "请完善查询条件"),
                 said("The expression cannot be read:", "表达式无法解析：意外的")},
                box.first().rect, QStringLiteral("4-refused"));
    if (QTest::currentTestFailed())
        return;
    answerBox([&] { return newWindows(*m_x, withDialog).isEmpty(); }, QStringLiteral("the box stayed"));
}

// Whether words show in a picture of the status bar, dark on its light
// ground or light on a progress bar's coloured chunk (turned into dark on
// light here, as findText reads them). With barAlone the bar is measured
// by its own row of colour, not by all the blue of the strip (the website's
// link beside it is blue too).
bool shownInStatusBar(const QImage& strip, const QString& words, bool barAlone = false)
{
    if (!findText(strip, words, strip.rect()).isNull())
        return true;
    // The chunk's blue, in the status bar's own rows (the map's green above).
    auto chunk = [](QRgb c) { return qBlue(c) > qRed(c) + 60 && qBlue(c) > qGreen(c) + 20; };
    QRect bar;
    for (int y = qMax(0, strip.height() - 24); y < strip.height(); ++y)
        for (int x = 0; x < strip.width(); ++x)
            if (chunk(strip.pixel(x, y)))
                bar |= QRect(x, y, 1, 1);
    if (bar.width() < 20)
        return false;
    QImage turned(strip.size(), QImage::Format_RGB32);
    turned.fill(Qt::white);
    for (int y = bar.top(); y <= bar.bottom(); ++y)
        for (int x = bar.left(); x <= bar.right(); ++x)
            if (qGray(strip.pixel(x, y)) > 180)
                turned.setPixel(x, y, qRgb(0x33, 0x33, 0x33));
    if (!findText(turned, words, turned.rect()).isNull())
        return true;
    if (barAlone) {
        // Its longest unbroken run of colour: the rows above and below its
        // words hold nothing else.
        int longest = 0;
        int start = bar.left();
        for (int y = bar.top(); y <= bar.bottom(); ++y) {
            int run = 0;
            for (int x = bar.left(); x <= bar.right(); ++x) {
                run = chunk(strip.pixel(x, y)) ? run + 1 : 0;
                if (run > longest) {
                    longest = run;
                    start = x - run + 1;
                }
            }
        }
        bar.setLeft(start);
        bar.setWidth(longest);
    }
    // A running task's bar is 120 px wide: the words' ink as wide as they are
    // drawn, inside a bar widened to them.
    QFont font(QStringLiteral("WenQuanYi Micro Hei"));
    font.setPixelSize(12);
    const int wide = QFontMetrics(font).horizontalAdvance(words);
    int left = turned.width();
    int right = -1;
    for (int y = bar.top(); y <= bar.bottom(); ++y)
        for (int x = bar.left(); x <= bar.right(); ++x)
            if (qGray(turned.pixel(x, y)) < 150) {
                left = qMin(left, x);
                right = qMax(right, x);
            }
    return bar.width() > wide && right - left > wide;
}

// How wide the words on the status bar's progress chunk are inked, in
// pixels; 0 when no chunk shows. The chunk is the leftmost column of its blue
// at least 14 px tall, which a link's blue letters and underline are not, and
// its top row to the right; its words are dark inside its border.
int progressInkWidth(const QImage& strip)
{
    auto chunk = [&strip](int x, int y) {
        const QRgb c = strip.pixel(x, y);
        return qBlue(c) > qRed(c) + 60 && qBlue(c) > qGreen(c) + 20;
    };
    QRect bar;
    for (int x = 0; x < strip.width() && bar.isNull(); ++x)
        for (int y = qMax(0, strip.height() - 24); y < strip.height(); ++y) {
            if (!chunk(x, y))
                continue;
            int bottom = y;
            while (bottom + 1 < strip.height() && chunk(x, bottom + 1))
                ++bottom;
            if (bottom - y + 1 >= 14) {
                int right = x;
                while (right + 1 < strip.width() && chunk(right + 1, y + 1))
                    ++right;
                bar = QRect(QPoint(x, y), QPoint(right, bottom)).adjusted(2, 2, -2, -2);
                break;
            }
            y = bottom;
        }
    int left = strip.width();
    int right = -1;
    for (int y = bar.top(); y <= bar.bottom(); ++y)
        for (int x = bar.left(); x <= bar.right(); ++x)
            if (qGray(strip.pixel(x, y)) < 100) {
                left = qMin(left, x);
                right = qMax(right, x);
            }
    return right < 0 ? 0 : right - left + 1;
}

// How wide words are inked as the program draws them, in pixels.
int inkWidth(const QString& words)
{
    QFont font(QStringLiteral("WenQuanYi Micro Hei"));
    font.setPixelSize(12);
    const QFontMetrics metrics(font);
    QImage picture(metrics.horizontalAdvance(words) + 8, metrics.height() + 4, QImage::Format_RGB32);
    picture.fill(Qt::white);
    {
        QPainter painter(&picture);
        painter.setFont(font);
        painter.setPen(QColor(0x33, 0x33, 0x33));
        painter.drawText(QPointF(4, 2 + metrics.ascent()), words);
    }
    int left = picture.width();
    int right = -1;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (qGray(picture.pixel(x, y)) < 100) {
                left = qMin(left, x);
                right = qMax(right, x);
            }
    return right < 0 ? 0 : right - left + 1;
}

void TestAppJourney::importIntoOtherFields()
{
    if (!layerWithPoints(QStringLiteral("fields"), true))
        return;
    // 20 points with the fields id, name and val, written by ogr2ogr: the
    // layer made in the program has its own fields and none of these.
    QByteArray text("x,y,id,name,val\n");
    for (int i = 1; i <= 20; ++i)
        text += QStringLiteral("%1,%2,%3,well %3,%4\n")
                    .arg(105.0 + i * 0.2, 0, 'f', 3)
                    .arg(30.0 + i * 0.1, 0, 'f', 3)
                    .arg(i)
                    .arg(i * 1.5)
                    .toUtf8();
    const QString shapefile =
        writePointShapefile(QStringLiteral("survey"), text, QStringLiteral("id, name, val"), false);
    QVERIFY2(!shapefile.isEmpty(), "the CSV was not written");
    const QString info = runTool(QStringLiteral("ogrinfo"),
                                 {QStringLiteral("-so"), shapefile, QStringLiteral("survey")}, m_x->display());
    QVERIFY2(info.contains(QLatin1String("Feature Count: 20")) && info.contains(QLatin1String("val:")),
             qPrintable(info));
    const QString fieldsQuery = QStringLiteral("SELECT name FROM attribute_field ORDER BY name;");
    const QString fieldsBefore = sqlite(m_layerFile, fieldsQuery);
    QVERIFY(!fieldsBefore.isEmpty());
    auto points = [&] {
        return sqlite(m_layerFile, QStringLiteral("SELECT count(*) FROM feature WHERE type = 1 AND deleted = 0;"))
            .toInt();
    };

    // A file imported from the menu of a tree row: the window's foot as the
    // program held it with the finished text, once stored() holds; the
    // dialog gone, and the box that says boxWords answered.
    auto importFrom = [&](int row, const QString& file, const std::function<bool()>& stored, const QString& boxWords) {
        QList<QImage> shots;
        const QList<Window> before = viewableWindows(*m_x);
        chooseFromMenu(treeRow(row), 3, said("Import", "导入"));
        if (QTest::currentTestFailed())
            return shots;
        if (waitForNewWindow(*m_x, before, 10000).isEmpty()) {
            QTest::qFail("no Import File", __FILE__, __LINE__);
            return shots;
        }
        type(file);
        m_held->take();
        key(QStringLiteral("Return"));
        shots = heldFinishedText();
        if (shots.isEmpty()) {
            QTest::qFail("no finished text was shown", __FILE__, __LINE__);
            return shots;
        }
        if (!waitUntil(stored, 60000)) {
            QTest::qFail("the import stored nothing", __FILE__, __LINE__);
            return shots;
        }
        // What was left out or renamed stays in a box until answered.
        const bool boxed = waitUntil(
            [&] {
                const QList<Window> box = newWindows(*m_x, before);
                return !box.isEmpty() && !findText(m_x->grab(), boxWords, box.last().rect).isNull();
            },
            10000);
        if (!boxed) {
            m_x->grab().save(m_home.root + QStringLiteral("/no-box.png"));
            QTest::qFail(qPrintable(QStringLiteral("no box says \"%1\"").arg(boxWords)), __FILE__, __LINE__);
            return shots;
        }
        key(QStringLiteral("Return"));
        if (!waitUntil([&] { return newWindows(*m_x, before).isEmpty(); }, 10000))
            QTest::qFail("the dialog or the box stayed", __FILE__, __LINE__);
        return shots;
    };
    // The finished text in a bar as wide as the text: white on the bar's
    // blue, matched letter for letter or, where the letters' edges differ too
    // much for that, as ink that wide in the bar.
    auto expectInBar = [&](const QList<QImage>& shots, const QString& words, const QString& name, bool barAlone) {
        const bool named = std::any_of(shots.begin(), shots.end(),
                                       [&](const QImage& shot) { return shownInStatusBar(shot, words, barAlone); });
        if (!named) {
            for (int i = 0; i < shots.size(); ++i)
                shots[i].save(m_home.root + QStringLiteral("/%1-%2.png").arg(name).arg(i));
        }
        QVERIFY2(
            named,
            qPrintable(
                QStringLiteral("\"%1\" is not shown in the status bar (%2 pictures)").arg(words).arg(shots.size())));
    };

    // Imported into the layer from its menu.
    const QString leftOut =
        said("fields the layer lacks were left out: id, name, val", "图层没有的字段未导入：id, name, val");
    const QList<QImage> shots = importFrom(
        1, shapefile, [&] { return points() == 23; }, QStringLiteral("id, name, val"));
    if (QTest::currentTestFailed())
        return;
    // The rule stays: the layer's fields are the ones it had.
    QCOMPARE(sqlite(m_layerFile, fieldsQuery), fieldsBefore);
    // The finished text names the fields left out.
    expectInBar(shots, leftOut, QStringLiteral("1-foot"), false);
    if (QTest::currentTestFailed())
        return;

    // A file with a column named like the layer's own label field, imported
    // at the top of the tree: a new layer keeps the column under a new name,
    // and the finished text says so.
    const QString labels =
        writePointShapefile(QStringLiteral("labels"), "x,y,ka_label,name\n110,30,north,a\n111,31,south,b\n",
                            QStringLiteral("ka_label, name"), false);
    QVERIFY2(!labels.isEmpty(), "the CSV was not written");
    const QDir layers = QFileInfo(QFileInfo(m_layerFile).absolutePath()).absoluteDir();
    auto labelled = [&] {
        for (const QString& folder : layers.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QString file = layers.filePath(folder + QStringLiteral("/") + QFileInfo(m_layerFile).fileName());
            if (QFileInfo(file) != QFileInfo(m_layerFile) && QFileInfo::exists(file)
                && sqlite(file, QStringLiteral("SELECT name FROM attribute_field WHERE name = 'ka_label_1';"))
                       == QLatin1String("ka_label_1"))
                return sqlite(file, QStringLiteral("SELECT count(*) FROM feature WHERE type = 1 AND deleted = 0;"))
                           .toInt()
                       == 2;
        }
        return false;
    };
    const QString renamed = said("2 features imported; fields stored under another name: ka_label as ka_label_1",
                                 "已导入 2 个要素；以其他名称存储的字段：ka_label 存为 ka_label_1");
    expectInBar(importFrom(0, labels, labelled, QStringLiteral("ka_label_1")), renamed, QStringLiteral("2-foot"), true);
}

void TestAppJourney::importShowsItsSystem()
{
    if (!layerWithPoints(QStringLiteral("ownsystem")))
        return;
    // Two points in metres of UTM zone 50N, the file's .prj written by ogr2ogr.
    const QString csv = m_home.root + QStringLiteral("/utm.csv");
    QFile file(csv);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("x,y,id\n500000,4400000,1\n441000.5,4427000.25,2\n") > 0);
    file.close();
    const QString shapefile = m_home.root + QStringLiteral("/utm.shp");
    runTool(QStringLiteral("ogr2ogr"),
            {QStringLiteral("-a_srs"), QStringLiteral("EPSG:32650"), QStringLiteral("-oo"),
             QStringLiteral("X_POSSIBLE_NAMES=x"), QStringLiteral("-oo"), QStringLiteral("Y_POSSIBLE_NAMES=y"),
             QStringLiteral("-sql"), QStringLiteral("SELECT id FROM utm"), shapefile, csv},
            m_x->display());
    QVERIFY2(QFileInfo::exists(shapefile), "the shapefile was not written");
    auto points = [&] {
        return sqlite(m_layerFile, QStringLiteral("SELECT count(*) FROM feature WHERE type = 1 AND deleted = 0;"))
            .toInt();
    };

    // Imported into the layer from its menu: once the path is entered, the
    // projection row shows the file's own system, which the import uses.
    const QList<Window> before = viewableWindows(*m_x);
    chooseFromMenu(treeRow(1), 3, said("Import", "导入"));
    if (QTest::currentTestFailed())
        return;
    QList<Window> dialog;
    QVERIFY2(!(dialog = waitForNewWindow(*m_x, before, 10000)).isEmpty(), "no Import File");
    type(shapefile);
    key(QStringLiteral("Tab"));
    expectWords({QStringLiteral("WGS 84 / UTM zone 50N")}, dialog.first().rect, QStringLiteral("1-own-system"));
    if (QTest::currentTestFailed())
        return;
    key(QStringLiteral("shift+Tab"));
    key(QStringLiteral("Return"));
    QVERIFY2(waitUntil([&] { return points() == 5; }, 30000), qPrintable(QString::number(points())));
    // The layer has no field id: the box that says so, answered.
    QVERIFY2(waitUntil(
                 [&] {
                     const QList<Window> box = newWindows(*m_x, before);
                     return !box.isEmpty()
                            && !findText(m_x->grab(), QStringLiteral("utm.shp"), box.last().rect).isNull();
                 },
                 10000),
             "no box names the field left out");
    key(QStringLiteral("Return"));
    QVERIFY2(waitUntil([&] { return newWindows(*m_x, before).isEmpty(); }, 10000), "the dialog or the box stayed");

    // In degrees where ogr2ogr puts them.
    const QStringList stored =
        runTool(QStringLiteral("spatialite"),
                {QStringLiteral("-silent"), m_layerFile,
                 QStringLiteral("SELECT printf('%.7f,%.7f', ST_X(geom), ST_Y(geom)) FROM feature WHERE type = 1 AND "
                                "deleted = 0 AND ST_X(geom) > 116 ORDER BY ST_X(geom) DESC;")},
                m_x->display())
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QStringList gdal = runTool(QStringLiteral("ogr2ogr"),
                                     {QStringLiteral("-f"), QStringLiteral("CSV"), QStringLiteral("/vsistdout/"),
                                      shapefile, QStringLiteral("-t_srs"), QStringLiteral("EPSG:4326"),
                                      QStringLiteral("-lco"), QStringLiteral("GEOMETRY=AS_XY")},
                                     m_x->display())
                                 .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                 .mid(1);
    QCOMPARE(stored.size(), 2);
    QCOMPARE(gdal.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const QStringList ours = stored[i].trimmed().split(QLatin1Char(','));
        const QStringList theirs = gdal[i].split(QLatin1Char(','));
        QVERIFY2(ours.size() == 2 && theirs.size() >= 2 && qAbs(ours[0].toDouble() - theirs[0].toDouble()) < 1e-6
                     && qAbs(ours[1].toDouble() - theirs[1].toDouble()) < 1e-6,
                 qPrintable(stored[i] + QStringLiteral(" / ") + gdal[i]));
    }
}

// The layer's file deleted, or changed by another program to a geometry type
// no version writes: the box says which of the two.
void TestAppJourney::startWithALayerFileMissing_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("damage");
    // The reason's words as the row's language shows them (a long reason
    // wraps where the path leaves it).
    QTest::addColumn<QStringList>("reason");
    // Words of the English reason that a box in Chinese must not show
    // (none that the layer file's path holds).
    QTest::addColumn<QStringList>("english");
    const QStringList none;
    QTest::newRow("English") << QStringLiteral("C.UTF-8") << QString() << QStringList{QStringLiteral("exist")} << none;
    QTest::newRow("Chinese") << QStringLiteral("zh_CN.UTF-8") << QString() << QStringList{QStringLiteral("不存在")}
                             << QStringList{QStringLiteral("does not exist")};
    const QString kind = QStringLiteral("UPDATE properties_schema SET layer_type = 99;");
    QTest::newRow("English-unknown-kind")
        << QStringLiteral("C.UTF-8") << kind << QStringList{QStringLiteral("geometry"), QStringLiteral("(99)")} << none;
    QTest::newRow("Chinese-unknown-kind")
        << QStringLiteral("zh_CN.UTF-8") << kind << QStringList{QStringLiteral("不认识"), QStringLiteral("99")}
        << QStringList{QStringLiteral("geometry"), QStringLiteral("type"), QStringLiteral("this"),
                       QStringLiteral("does")};
    // A field of a type no version writes: another program's, or damage.
    const QString field = QStringLiteral("UPDATE attribute_field SET type = 99;");
    QTest::newRow("English-unknown-field")
        << QStringLiteral("C.UTF-8") << field << QStringList{QStringLiteral("is of a type"), QStringLiteral("(99)")}
        << none;
    QTest::newRow("Chinese-unknown-field")
        << QStringLiteral("zh_CN.UTF-8") << field << QStringList{QStringLiteral("不认识"), QStringLiteral("99")}
        << QStringList{QStringLiteral("type"), QStringLiteral("this"), QStringLiteral("does")};
}

void TestAppJourney::startWithALayerFileMissing()
{
    QFETCH(QString, damage);
    QFETCH(QStringList, reason);
    QFETCH(QStringList, english);
    if (!layerWithPoints(QStringLiteral("missing")))
        return;
    // Quit from the menu; the layer's file deleted, or damaged by another
    // program, while the program is closed.
    chooseFromMenu(fileButton(m_x->grab()).center(), 1, said("Exit", "退出"));
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(finished(m_program, busy(20000)), 0);
    const QString folder = QFileInfo(m_layerFile).absolutePath();
    if (damage.isEmpty()) {
        for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QFile::remove(m_layerFile + suffix);
    } else {
        QCOMPARE(runAsUser(QStringLiteral("sqlite3"), {m_layerFile, damage}), 0);
    }
    // The layer file as it stands, or empty when there is none.
    auto fileBytes = [this] {
        QFile file(m_layerFile);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray damaged = fileBytes();
    QCOMPARE(damaged.isEmpty(), damage.isEmpty());
    auto listing = [&folder] {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join(QLatin1Char(','));
    };
    const QString left = listing();

    // Started again: a box names the layer and why its file did not open
    // (over the map, which is why the start is not measured as usual).
    startProgram(m_program, m_env);
    QVERIFY2(waitUntil([this] { return !mainWindow().isEmpty(); }), m_program.readAll().constData());
    m_x->follow(mainWindow());
    QList<Window> notice;
    const bool shown = waitUntil(
        [&] {
            notice.clear();
            for (const Window& w : viewableWindows(*m_x))
                if (QString::number(w.id.toULongLong(nullptr, 16)) != mainWindow() && w.rect.width() < 900
                    && w.rect.height() < 600 && w.rect.width() > 200)
                    notice << w;
            return !notice.isEmpty();
        },
        30000);
    m_x->grab().save(m_home.root + QStringLiteral("/1-notice.png"));
    QVERIFY2(shown, "no notice at start");
    // Shown whole, or broken where the box wraps its line (Chinese wraps
    // between any two characters, where the path before it leaves off):
    // the start ends one line, the rest begins the next (lines stand closer
    // than the font's height, so the next one's top is below the start's
    // middle, not its bottom).
    auto inBox = [&](const QString& words) {
        const QImage screen = m_x->grab();
        const QRect box = windowRect(*m_x, notice.first().id);
        if (!findText(screen, words, box).isNull())
            return true;
        for (int cut = 1; cut < words.size(); ++cut) {
            const QRect start = findText(screen, words.left(cut), box);
            const QRect rest = start.isNull() ? QRect() : findText(screen, words.mid(cut), box);
            if (!rest.isNull() && rest.top() > start.center().y() && rest.left() < start.left())
                return true;
        }
        return false;
    };
    // Read where the box stands at each grab: it may still grow to its
    // words after it came up.
    for (const QString& words : QStringList{said("cannot be opened", "无法打开"), QStringLiteral("Survey")} + reason) {
        const bool told = waitUntil([&] { return inBox(words); }, 10000);
        m_x->grab().save(m_home.root + QStringLiteral("/1-notice.png"));
        QVERIFY2(told, qPrintable(QStringLiteral("\"%1\" is not shown in 1-notice").arg(words)));
    }
    // Wholly in the user's language: the reason too, not only the words
    // around it (the box has grown to its words by now).
    for (const QString& words : english)
        QVERIFY2(findText(m_x->grab(), words, windowRect(*m_x, notice.first().id)).isNull(),
                 qPrintable(QStringLiteral("\"%1\" is shown in 1-notice").arg(words)));
    answerBox([&] { return !stillShown(*m_x, notice.first().id); }, QStringLiteral("the notice stayed"));
    if (QTest::currentTestFailed())
        return;
    // The layer is still listed; nothing stands in for its file.
    QVERIFY2(!waitForWords(QStringLiteral("Survey"), QRect(0, 120, 300, 120)).isNull(), "the layer is not listed");
    QVERIFY(fileBytes() == damaged);
    QCOMPARE(listing(), left);

    // Nor after the quit.
    chooseFromMenu(fileButton(m_x->grab()).center(), 1, said("Exit", "退出"));
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(finished(m_program, busy(20000)), 0);
    QVERIFY(fileBytes() == damaged);
    QCOMPARE(listing(), left);
}

// A point's row chosen in the tree and the Delete key pressed: the row
// goes, the file marks the feature deleted and the map no longer draws its
// pin, while the others stay; undo brings it back, redo takes it again.
void TestAppJourney::deleteFromTree()
{
    if (!layerWithPoints(QStringLiteral("delete")))
        return;
    // A pin is drawn above its point in the default blue.
    auto pin = [&](const QImage& screen, int n) {
        return pixelsNear(screen, m_points[n] + QPoint(0, -16), 14, [](QRgb c) { return near(c, kLineColour, 40); });
    };
    auto pins = [&](const QImage& screen) {
        return QStringLiteral("%1,%2,%3").arg(pin(screen, 0) > 20).arg(pin(screen, 1) > 20).arg(pin(screen, 2) > 20);
    };
    auto deleted = [&] { return sqlite(m_layerFile, QStringLiteral("SELECT count(*) FROM feature WHERE deleted;")); };
    QImage screen = steadyView();
    screen.save(m_home.root + QStringLiteral("/1-before.png"));
    QCOMPARE(pins(screen), QStringLiteral("1,1,1"));
    // The second point's row (rows under the layer in the order drawn).
    clickAt(*m_x, treeRow(3));
    key(QStringLiteral("Delete"));
    QVERIFY2(waitUntil([&] { return stored().value(1) == 2 && deleted() == QLatin1String("1"); }, 15000),
             qPrintable(QStringLiteral("%1 points stored").arg(stored().value(1))));
    const bool gone = waitUntil(
        [&] {
            screen = steadyView();
            return pins(screen) == QLatin1String("1,0,1");
        },
        15000);
    screen.save(m_home.root + QStringLiteral("/2-deleted.png"));
    QVERIFY2(gone, qPrintable(QStringLiteral("pins after the Delete key: %1").arg(pins(screen))));
    // Its pixels are the map's own again: the served tiles around the point.
    QCOMPARE(pixelsNear(screen, m_points[1] + QPoint(0, -16), 14, [](QRgb c) { return !onTiles(c); }), 0);

    key(QStringLiteral("ctrl+z"));
    QVERIFY2(waitUntil([&] { return stored().value(1) == 3; }, 15000), "undo did not bring the point back");
    const bool back = waitUntil(
        [&] {
            screen = steadyView();
            return pins(screen) == QLatin1String("1,1,1");
        },
        15000);
    screen.save(m_home.root + QStringLiteral("/3-undone.png"));
    QVERIFY2(back, qPrintable(QStringLiteral("pins after undo: %1").arg(pins(screen))));

    key(QStringLiteral("ctrl+shift+z"));
    QVERIFY2(waitUntil([&] { return stored().value(1) == 2; }, 15000), "redo did not take the point again");
    const bool again = waitUntil(
        [&] {
            screen = steadyView();
            return pins(screen) == QLatin1String("1,0,1");
        },
        15000);
    screen.save(m_home.root + QStringLiteral("/4-redone.png"));
    QVERIFY2(again, qPrintable(QStringLiteral("pins after redo: %1").arg(pins(screen))));
}

// Points imported into a layer, their folder opened in the tree and a
// point's row clicked: a letter typed selects the row of the next point whose
// name starts with it, painted as the clicked row was, and the Delete key then
// deletes that point alone.
void TestAppJourney::letterSelectsAPointInTheTree()
{
    if (!newLayerStarted(QStringLiteral("typeahead")))
        return;
    const QString shapefile = writePointShapefile(
        QStringLiteral("sites"), "x,y,ka_name\n110,30,alpha\n111,31,bravo\n112,32,charlie\n113,33,delta\n114,34,echo\n",
        QStringLiteral("ka_name"), false);
    QVERIFY2(!shapefile.isEmpty(), "the CSV was not written");
    importFromTree(1, shapefile);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(waitUntil([&] { return stored().value(1) == 5; }, 20000), "the points were not imported");
    const QRect tree(QPoint(5, 140), QPoint(245, 560));
    // The imported points' folder, opened by the key a tree opens a row with.
    const QRect folder = waitForWords(QStringLiteral("sites"), tree);
    QVERIFY2(!folder.isNull(), "no folder of the imported points");
    clickAt(*m_x, folder.center());
    key(QStringLiteral("Right"));
    const QRect alpha = waitForWords(QStringLiteral("alpha"), tree);
    const QRect delta = waitForWords(QStringLiteral("delta"), tree);
    QVERIFY2(!alpha.isNull() && !delta.isNull(), "the folder did not open on its points");
    clickAt(*m_x, alpha.center());
    // A point of each row right of its words: the selection paints the
    // whole row.
    const QPoint alphaSide(alpha.right() + 40, alpha.center().y());
    const QPoint deltaSide(alpha.right() + 40, delta.center().y());
    QImage screen;
    QVERIFY2(waitUntil(
                 [&] {
                     screen = m_x->grab();
                     return screen.pixel(alphaSide) != screen.pixel(deltaSide);
                 },
                 10000),
             "the clicked row is not painted as selected");
    screen.save(m_home.root + QStringLiteral("/1-clicked.png"));
    const QRgb selectedColour = screen.pixel(alphaSide);
    const QRgb plainColour = screen.pixel(deltaSide);

    key(QStringLiteral("d"));
    const bool moved = waitUntil(
        [&] {
            screen = m_x->grab();
            return screen.pixel(deltaSide) == selectedColour && screen.pixel(alphaSide) == plainColour;
        },
        10000);
    screen.save(m_home.root + QStringLiteral("/2-typed.png"));
    QVERIFY2(moved, "the letter did not select the row of delta");

    key(QStringLiteral("Delete"));
    const QString column = QStringLiteral("field_")
                           + sqlite(m_layerFile, QStringLiteral("SELECT mapping FROM attribute_field WHERE name = "
                                                                "'ka_name' AND NOT field_deleted;"));
    const QString deleted =
        QStringLiteral("SELECT group_concat(a.%1) FROM feature f JOIN attribute a ON a.fid = f.fid WHERE f.deleted;")
            .arg(column);
    QVERIFY2(waitUntil([&] { return sqlite(m_layerFile, deleted) == QLatin1String("delta"); }, 15000),
             qPrintable(QStringLiteral("deleted: %1").arg(sqlite(m_layerFile, deleted))));
    QCOMPARE(stored().value(1), 4);
}

// The field calculator's text page: each text typed and Ok clicked, the
// box's request and, under it, the reason Select by Attributes gives; an
// empty text gets the request alone.
void TestAppJourney::calculatorSaysWhy()
{
    if (!layerWithPoints(QStringLiteral("calculator")))
        return;
    const QList<Window> before = viewableWindows(*m_x);
    chooseFromMenu(treeRow(1), 3, said("Open Attribute Table", "打开属性表"));
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(waitUntil([&] { return tableShown(); }, 10000), "no attribute table");
    clickRibbonButton(QStringLiteral(":/style/toolbar_attribute_table/calculate.svg"));
    QList<Window> dialog;
    QVERIFY2(!(dialog = waitForNewWindow(*m_x, before, 10000)).isEmpty(), "no Calculate Field");
    // The rows page as it opens, ka_name set to a value left empty: OK asks
    // to complete the expression, as the text page does for nothing after "=".
    {
        const QRect ok = waitForWords(said("OK", "确定"), dialog.first().rect);
        QVERIFY2(!ok.isNull(), "no OK");
        const QList<Window> withDialog = viewableWindows(*m_x);
        clickAt(*m_x, ok.center());
        QList<Window> box;
        QVERIFY2(!(box = waitForNewWindow(*m_x, withDialog, 10000)).isEmpty(),
                 "an empty value is taken without a word");
        expectWords({said("Please complete the expression", "请完善算式")}, box.first().rect,
                    QStringLiteral("0-empty-value"));
        if (QTest::currentTestFailed())
            return;
        key(QStringLiteral("Return"));
        QVERIFY2(waitUntil([&] { return newWindows(*m_x, withDialog).isEmpty(); }, 10000), "the box stayed");
    }
    const QRect expression = waitForWords(said("Expression", "表达式"), dialog.first().rect);
    QVERIFY2(!expression.isNull(), "no Expression switch");
    clickAt(*m_x, expression.center());
    QThread::msleep(500);
    const QRect ok = waitForWords(said("OK", "确定"), dialog.first().rect);
    QVERIFY2(!ok.isNull(), "no OK");
    const QList<Window> withDialog = viewableWindows(*m_x);
    const QString request = said("Please complete the expression", "请完善算式");
    struct Row
    {
        const char* text;
        const char* english;
        const char* chinese;
    };
    // The reasons' first words: the box wraps its lines.
    const Row rows[] = {
        {"= nosuchfunc(\"ka_name\")", "The expression cannot be read: Function", "表达式无法解析：未知函数"},
        {"= \"nofield\" + 1", "no field named \"nofield\".", "没有名为 \"nofield\" 的字段。"},
        {"= \"ka_name\" || ((", "Unexpected 'end of expression'", "表达式无法解析：意外的"},
        {"", nullptr, nullptr},
    };
    for (const Row& row : rows) {
        const QString name = QStringLiteral("%1-refused").arg(&row - rows + 1);
        clickAt(*m_x, dialog.first().rect.center());
        key(QStringLiteral("ctrl+a BackSpace"));
        if (*row.text)
            type(QString::fromUtf8(row.text));
        clickAt(*m_x, ok.center());
        QList<Window> box;
        QVERIFY2(!(box = waitForNewWindow(*m_x, withDialog, 10000)).isEmpty(), qPrintable(name));
        const QRect area = box.first().rect;
        if (row.english) {
            expectWords({request, said(row.english, row.chinese)}, area, name);
        } else {
            expectWords({request}, area, name);
            const QImage screen = m_x->grab();
            for (const QString& reason :
                 {said("cannot be read", "无法解析"), said("no field", "没有名为"), said("must start", "须以")})
                QVERIFY2(findText(screen, reason, area).isNull(), "an empty text is given a reason");
        }
        if (QTest::currentTestFailed())
            return;
        answerBox([&] { return newWindows(*m_x, withDialog).isEmpty(); }, QStringLiteral("the box stayed"));
        if (QTest::currentTestFailed())
            return;
    }
}

void TestAppJourney::expectNotice(const QString& words, const QString& name)
{
    const QRect foot(m_main.left(), m_main.bottom() - 40, m_main.width(), 41);
    QImage shot;
    // Dark words on the bar's light ground, read as they are. A notice shows
    // for some seconds only: a program started holding its shown states is
    // read in the screens it held, however slowly they were grabbed.
    const bool said = waitUntil(
        [&] {
            QList<QImage> screens = m_held ? m_held->take() : QList<QImage>();
            screens << m_x->grab();
            return std::any_of(screens.begin(), screens.end(), [&](const QImage& screen) {
                return !findText(shot = screen.copy(foot), words, QRect(0, 0, foot.width(), foot.height())).isNull();
            });
        },
        m_held ? KaTest::patienceMs() : 15000);
    (m_held ? shot : m_x->grab()).save(m_home.root + QLatin1Char('/') + name + QStringLiteral(".png"));
    QVERIFY2(said, qPrintable(QStringLiteral("the status bar does not say \"%1\"").arg(words)));
}

void TestAppJourney::zoomToEntry(const QString& entry)
{
    openCategory(0);
    if (QTest::currentTestFailed())
        return;
    const QPoint zoomTo = findButton(QStringLiteral(":/style/toolbar_start/Zoom_To.svg"));
    if (zoomTo.isNull())
        m_x->grab().save(m_home.root + QStringLiteral("/no-button.png"));
    QVERIFY2(!zoomTo.isNull(), "no Zoom To button");
    chooseFromMenu(zoomTo, 1, entry);
}

void TestAppJourney::selectFirstPoint()
{
    openCategory(0);
    if (QTest::currentTestFailed())
        return;
    clickRibbonButton(QStringLiteral(":/style/toolbar_edit/Select.svg"));
    QThread::msleep(300);
    clickAt(*m_x, m_points[0]);
    QThread::msleep(500);
}

void TestAppJourney::expectTip(const QPoint& at, const QString& words, const QString& marked, const QString& name)
{
    // Away first, so that a tip shown before goes.
    xdotool(*m_x,
            {QStringLiteral("mousemove"), QString::number(m_map.center().x()), QString::number(m_map.bottom() - 20)});
    QThread::msleep(800);
    const QList<Window> before = viewableWindows(*m_x);
    xdotool(*m_x, {QStringLiteral("mousemove"), QString::number(at.x() - 3), QString::number(at.y())});
    QThread::msleep(100);
    xdotool(*m_x, {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
    const QList<Window> tip = waitForNewWindow(*m_x, before, 10000);
    QVERIFY2(!tip.isEmpty(), qPrintable(QStringLiteral("no tool tip for \"%1\"").arg(words)));
    // Read inside the tip's border in the system's font (the style sheet
    // does not reach tool tips) at the sizes it may take: the words found,
    // and found closer than the words with their mnemonic marker.
    auto reads = [&] {
        const QImage inside = m_x->grab().copy(tip.first().rect.adjusted(1, 1, -1, -1));
        QImage padded(inside.size() + QSize(8, 8), QImage::Format_RGB32);
        padded.fill(inside.pixel(0, 0));
        QPainter(&padded).drawImage(4, 4, inside);
        for (int pixels = 11; pixels <= 14; ++pixels) {
            QFont font(QStringLiteral("DejaVu Sans"));
            font.setPixelSize(pixels);
            double plain = 1;
            double withMarker = 1;
            if (findText(padded, words, padded.rect(), font, &plain).isNull())
                continue;
            findText(padded, marked, padded.rect(), font, &withMarker);
            return plain < withMarker;
        }
        return false;
    };
    const bool read = waitUntil(reads, 5000);
    m_x->grab().save(m_home.root + QLatin1Char('/') + name + QStringLiteral(".png"));
    QVERIFY2(read, qPrintable(QStringLiteral("the tool tip does not read \"%1\"").arg(words)));
}

// A place search whose service fails: the list says that the service
// failed, not that the place is unknown; a search the service answered
// without a place keeps the words that ask for another text.
void TestAppJourney::placeSearchSaysWhy()
{
    QFETCH(QString, locale);
    cleanupTestCase();
    m_home = makeHome(QStringLiteral("search-") + QString::fromLatin1(QTest::currentDataTag()), m_x->display());
    m_madeLayers.clear();
    m_home.copyTranslations(QStringLiteral(KA_BUILD_BIN_DIR "/translations"));
    m_tiles.reset(new KaTest::HttpServer);
    KaConfigIni::setConfigPath(m_home.configPath());
    serveTiles(*m_tiles);
    // The place search asks the same server on this machine; its tips
    // first answer with an HTTP error.
    KaConfigIni::setConfig(QStringLiteral("PlaceSearchService"), QStringLiteral("Origin"), m_tiles->baseUrl());
    const QString tips = QStringLiteral("/v3/assistant/inputtips");
    m_tiles->setRoute(tips, 503, "busy");
    m_env = m_home.environment(locale);
    startAgain();
    if (QTest::currentTestFailed())
        return;
    const QRect top(m_main.left(), m_map.top() - 20, 520, 90);
    const QRect field = waitForWords(said("Search Maps", "搜索地图"), top);
    QVERIFY2(!field.isNull(), "no search field over the map");
    clickAt(*m_x, field.center());
    type(QStringLiteral("Beijing"));
    key(QStringLiteral("Return"));
    const QRect list(m_main.left(), m_map.top(), 560, 320);
    const QString unknown = said("The map cannot find \"Beijing\"", "地图上找不到“Beijing”");
    // Each letter typed asked for tips first: the search runs after them.
    const QString failed = said("The place search service answered with an error", "地点搜索服务返回了错误");
    const bool named = !waitForWords(failed, list, 60000).isNull();
    m_x->grab().save(m_home.root + QStringLiteral("/1-service-error.png"));
    QVERIFY2(named, qPrintable(QStringLiteral("\"%1\" is not shown").arg(failed)));
    QVERIFY2(findText(m_x->grab(), unknown, list).isNull(), "a failed search is blamed on the words");

    // Answered without a place: the words that ask for another text.
    m_tiles->setRoute(tips, 200, "{\"status\":\"1\",\"info\":\"OK\",\"count\":\"0\",\"tips\":[]}");
    clickAt(*m_x, field.center());
    key(QStringLiteral("End Return"));
    expectWords({unknown}, list, QStringLiteral("2-nothing-found"));
    if (QTest::currentTestFailed())
        return;

    // No answer at all: the search gives up after its time and says the
    // service cannot be reached.
    KaTest::HttpRoute silent;
    silent.stall = true;
    m_tiles->setRoute(tips, silent);
    clickAt(*m_x, field.center());
    key(QStringLiteral("End Return"));
    const QString unreachable = said("The place search cannot reach its service", "地点搜索无法连接其服务");
    const bool told = !waitForWords(unreachable, list, 30000).isNull();
    m_x->grab().save(m_home.root + QStringLiteral("/3-unreachable.png"));
    QVERIFY2(told, qPrintable(QStringLiteral("\"%1\" is not shown").arg(unreachable)));
    QVERIFY2(findText(m_x->grab(), unknown, list).isNull(), "an unreachable service is blamed on the words");
}

// Zoom To entries with nothing to zoom to say so on the status bar; one
// selected point is zoomed to (the map centred on it).
void TestAppJourney::zoomToSaysWhy()
{
    if (!layerWithPoints(QStringLiteral("zoomto"), true))
        return;
    zoomToEntry(said("Temporary Layer Extent", "临时图层范围"));
    if (QTest::currentTestFailed())
        return;
    expectNotice(said("There is nothing to zoom to: no temporary layer with features is shown.",
                      "无可缩放的范围：没有显示含要素的临时图层。"),
                 QStringLiteral("1-no-temporary-layer"));
    if (QTest::currentTestFailed())
        return;

    selectFirstPoint();
    if (QTest::currentTestFailed())
        return;
    const QPoint centre = m_map.center();
    auto drawnAtCentre = [&] { return pixelsNear(m_x->grab(), centre, 14, [](QRgb c) { return !onTiles(c); }) > 20; };
    QVERIFY2(!drawnAtCentre(), "a point is drawn at the map's centre before the zoom");
    zoomToEntry(said("Zoom to Selected Features", "缩放至所选要素"));
    if (QTest::currentTestFailed())
        return;
    const bool centred = waitUntil(drawnAtCentre, 15000);
    m_x->grab().save(m_home.root + QStringLiteral("/2-selected.png"));
    QVERIFY2(centred, "the map is not centred on the one selected point");
}

// The Format Painter taken from a point of a point layer drawn by unique
// values and clicked on another of its points says why nothing changes.
void TestAppJourney::formatPainterSaysWhy()
{
    QFETCH(QString, locale);
    start(QStringLiteral("painter-") + QString::fromLatin1(QTest::currentDataTag()), locale, true);
    if (!QTest::currentTestFailed())
        newLayer(said("Point Layer", "点图层"));
    if (!QTest::currentTestFailed())
        addPoints();
    if (QTest::currentTestFailed())
        return;
    chooseUniqueValues(treeRow(1));
    if (QTest::currentTestFailed())
        return;
    QThread::msleep(1000);

    selectFirstPoint();
    if (QTest::currentTestFailed())
        return;
    openCategory(0);
    if (QTest::currentTestFailed())
        return;
    clickRibbonButton(QStringLiteral(":/style/toolbar_edit/Format_Brush.svg"));
    if (QTest::currentTestFailed())
        return;
    // The click was read: past the double-click interval (400 ms) from then
    // on, the program's timer is due, and the program once idle again has
    // armed the painter (a click sent before would go to the previous tool).
    QThread::msleep(1000);
    QVERIFY(m_x->caughtUp(m_x->followed(), busy(30000)));
    m_held->take();
    clickAt(*m_x, m_points[1]);
    expectNotice(said("'Survey' is drawn by unique values", "“Survey”按唯一值绘制"), QStringLiteral("1-painter"));
}

// Points imported with a text field of many values, drawn by unique values
// from the Style category: the pins take the colours of their classes, many
// hues where one showed before. And so do grey pictures, once another
// program gave the layer a picture marker: each takes its class's colour as
// its tint.
void TestAppJourney::uniqueValuesColourEachPoint()
{
    QFETCH(QString, locale);
    start(QStringLiteral("unique-") + QString::fromLatin1(QTest::currentDataTag()), locale);
    if (QTest::currentTestFailed())
        return;
    // 30 points, each of its own value, 6 rows of 5 (in degrees).
    QByteArray csv = "x,y,name\n";
    for (int i = 0; i < 30; ++i)
        csv += QStringLiteral("%1,%2,v%3\n").arg(100 + (i % 5) * 2).arg(20 + (i / 5) * 2).arg(i).toUtf8();
    const QString shapefile = writePointShapefile(QStringLiteral("sites"), csv, QStringLiteral("name"), false);
    QVERIFY2(!shapefile.isEmpty(), "the CSV was not written");
    // The map's own drawing, the status bar left out: the hues of the
    // coloured pixels that are no tiles, in buckets of 20 degrees, each
    // counted once it holds 20 pixels.
    auto hues = [&](const QImage& screen) {
        const QRect map(m_map.left(), m_map.top(), m_map.width(), m_map.height() - 26);
        QMap<int, int> pixels;
        for (int y = map.top(); y <= map.bottom(); ++y)
            for (int x = map.left(); x <= map.right(); ++x) {
                const QColor c(screen.pixel(x, y));
                if (!onTiles(c.rgb()) && c.hsvSaturation() > 120 && c.value() > 100)
                    ++pixels[c.hsvHue() / 20];
            }
        int count = 0;
        for (const int n : pixels)
            count += n >= 20;
        return count;
    };
    // Imported into a new layer from the native root's menu: drawn.
    importFromTree(0, shapefile);
    if (QTest::currentTestFailed())
        return;
    int before = 0;
    QVERIFY2(waitUntil([&] { return (before = hues(m_x->grab())) >= 1; }, 20000), "no point drawn");
    m_x->grab().save(m_home.root + QStringLiteral("/1-imported.png"));
    // The random colours of unique values: ten hues over the classes.
    chooseUniqueValues(treeRow(1));
    if (QTest::currentTestFailed())
        return;
    int after = 0;
    bool coloured = waitUntil([&] { return (after = hues(m_x->grab())) >= before + 4; }, 20000);
    m_x->grab().save(m_home.root + QStringLiteral("/2-pins.png"));
    QVERIFY2(coloured, qPrintable(QStringLiteral("pins: %1 hues drawn, %2 before").arg(after).arg(before)));

    // Quit; the layer's style rewritten by another program: one picture, a
    // grey disc, for every point.
    const QPoint corner = m_main.topLeft();
    quitFromMenu();
    if (QTest::currentTestFailed())
        return;
    QString layerFile;
    QDirIterator files(m_home.programDir() + QStringLiteral("/data"), {QStringLiteral("ka_layer.db")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        if (sqlite(file, QStringLiteral("SELECT count(*) FROM feature;")) == QLatin1String("30"))
            layerFile = file;
    }
    QVERIFY2(!layerFile.isEmpty(), "no layer file holds the import");
    const std::unique_ptr<KaSingleSymbolContent> single =
        KaTest::greyPictureStyle(m_home.root + QStringLiteral("/disc.png"), 24);
    QVERIFY(single);
    const QByteArray text = QJsonDocument(single->toJson()).toJson(QJsonDocument::Compact);
    sqlite(layerFile,
           QStringLiteral("UPDATE style SET style_md5 = '%1', sld = '%2' WHERE id = (SELECT min(id) FROM style);")
               .arg(QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex()),
                    QString::fromUtf8(text)));
    QCOMPARE(sqlite(layerFile,
                    QStringLiteral("SELECT json_extract(sld, '$.paint[0].type') FROM style ORDER BY id LIMIT 1;")),
             QStringLiteral("RasterMarker"));

    // Started again: grey discs, no hue; then unique values once more. With
    // no window manager the window may stand a title bar's height lower.
    startAgain();
    if (QTest::currentTestFailed())
        return;
    auto greyPixels = [&](const QImage& screen) {
        const QRect map(m_map.left(), m_map.top(), m_map.width(), m_map.height() - 26);
        int count = 0;
        for (int y = map.top(); y <= map.bottom(); ++y)
            for (int x = map.left(); x <= map.right(); ++x)
                count += near(screen.pixel(x, y), KaTest::pictureGrey(), 6);
        return count;
    };
    QVERIFY2(waitUntil([&] { return greyPixels(m_x->grab()) > 3000; }, 20000), "no grey disc drawn");
    QCOMPARE(hues(m_x->grab()), 0);
    chooseUniqueValues(treeRow(1) + (m_main.topLeft() - corner));
    if (QTest::currentTestFailed())
        return;
    coloured = waitUntil([&] { return (after = hues(m_x->grab())) >= 4; }, 20000);
    m_x->grab().save(m_home.root + QStringLiteral("/3-pictures.png"));
    QVERIFY2(coloured, qPrintable(QStringLiteral("pictures: %1 hues drawn").arg(after)));
}

void TestAppJourney::chooseUniqueValues(const QPoint& row)
{
    // The layer current.
    clickAt(*m_x, row);
    // The layer's Style category comes up with it, else its tab is clicked.
    const QRect ribbon(m_main.left(), m_main.top() + 30, m_main.width(), 150);
    QRect symbology = waitForWords(said("Symbology", "符号系统"), ribbon, 5000);
    if (symbology.isNull()) {
        const QRect tabs(m_main.left(), m_main.top(), m_main.width(), 40);
        const QRect style = waitForWords(said("Style", "样式"), tabs);
        QVERIFY2(!style.isNull(), "no Style tab");
        clickAt(*m_x, style.center());
        symbology = waitForWords(said("Symbology", "符号系统"), ribbon);
    }
    QVERIFY2(!symbology.isNull(), "no Symbology button");
    chooseFromMenu(symbology.center(), 1, said("Unique Values", "唯一值"));
}

// Tool tips name the actions without their mnemonic marker; the Format
// Painter names itself too.
void TestAppJourney::tooltipsShowWords()
{
    if (!layerWithPoints(QStringLiteral("tips")))
        return;
    // One point selected: the Format Painter is enabled and drawn as such.
    selectFirstPoint();
    if (QTest::currentTestFailed())
        return;
    openCategory(0);
    if (QTest::currentTestFailed())
        return;
    const QPoint pan = findButton(QStringLiteral(":/style/toolbar_start/Pan.svg"));
    const QPoint zoom = findButton(QStringLiteral(":/style/toolbar_start/Zoom.svg"));
    const QPoint painter = findButton(QStringLiteral(":/style/toolbar_edit/Format_Brush.svg"));
    QVERIFY2(!pan.isNull() && !zoom.isNull() && !painter.isNull(), "no Pan, Zoom or Format Painter button");
    expectTip(pan, said("Pan", "平移"), said("&Pan", "平移(&P)"), QStringLiteral("1-pan"));
    if (QTest::currentTestFailed())
        return;
    expectTip(zoom, said("Zoom", "缩放"), said("&Zoom", "缩放(&Z)"), QStringLiteral("2-zoom"));
    if (QTest::currentTestFailed())
        return;
    expectTip(painter, said("Format Painter", "格式刷"), said("&Format Painter", "格式刷(&F)"),
              QStringLiteral("3-painter"));
}

// What a new user reads after drawing three points: the history of the
// steps taken, Layer Properties, an export's finished text, then on a new
// point layer the refusal to draw a line on it and the label presets, each
// in the words of the user's language.
void TestAppJourney::textsAsWritten()
{
    if (!layerWithPoints(QStringLiteral("texts"), true))
        return;
    const bool english = qstrcmp(QTest::currentDataTag(), "English") == 0;
    const QList<Window> before = viewableWindows(*m_x);

    // History beside the map: the new features, and the first point's row
    // dragged onto its layer's, each step named as a step.
    openCategory(1);
    clickRibbonButton(QStringLiteral(":/style/toolbar_view/History.svg"));
    const QRect right(m_main.left() + m_main.width() * 2 / 3, m_main.top() + 100, m_main.width() / 3,
                      m_main.height() - 100);
    expectWords({said("Create feature", "新建要素")}, right, QStringLiteral("1-history"));
    if (QTest::currentTestFailed())
        return;
    // The drag in steps, each read by the program before the next; sent
    // again when the program read it all and nothing moved.
    const QPoint from = treeRow(2);
    const QPoint to = treeRow(1);
    const QString moved = said("Move features", "移动要素");
    const QString failed = confirmedStep(
        *m_x, QStringLiteral("the drag of the first point onto its layer"),
        [&] {
            xdotool(*m_x, {QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()),
                           QStringLiteral("mousedown"), QStringLiteral("1")});
            for (int step = 1; step <= 10; ++step) {
                const QPoint at = from + (to - from) * step / 10 + QPoint(step, 0);
                xdotool(*m_x, {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
                QThread::msleep(50);
            }
            xdotool(*m_x, {QStringLiteral("mousemove"), QString::number(to.x()), QString::number(to.y()),
                           QStringLiteral("mouseup"), QStringLiteral("1")});
        },
        [&] { return !findText(m_x->grab(), moved, right).isNull(); });
    if (!failed.isEmpty())
        m_x->grab().save(m_home.root + QStringLiteral("/2-moved.png"));
    QVERIFY2(failed.isEmpty(), qPrintable(QStringLiteral("\"%1\" is not shown in 2-moved: %2").arg(moved, failed)));
    expectWords({moved}, right, QStringLiteral("2-moved"));
    if (QTest::currentTestFailed())
        return;

    // Layer Properties from the layer's menu: its levels, its lower left
    // corner as the file has it, its buttons.
    chooseFromMenu(treeRow(1), 3, said("Properties", "属性"));
    if (QTest::currentTestFailed())
        return;
    QList<Window> dialog;
    QVERIFY2(!(dialog = waitForNewWindow(*m_x, before, 10000)).isEmpty(), "no Layer Properties");
    const QString corner = storedLowerLeft();
    QVERIFY2(corner.contains(QLatin1String(", ")), qPrintable(corner));
    expectWords({corner}, dialog.first().rect, QStringLiteral("3-properties"));
    if (QTest::currentTestFailed())
        return;
    // The levels are greyed out while the layer shows at every level.
    const QString level = said("Level 0", "0 级");
    QVERIFY2(waitUntil([&] { return !findText(darkened(m_x->grab()), level, dialog.first().rect).isNull(); }, 10000),
             qPrintable(QStringLiteral("\"%1\" is not shown in 3-properties").arg(level)));
    const QImage properties = m_x->grab();
    QVERIFY2(readsAs(properties, corner, QString(corner).remove(QLatin1Char(' ')), dialog.first().rect),
             "the corner has no space after its comma");
    if (english) {
        QVERIFY2(
            readsAs(darkened(properties), QStringLiteral("Level 0"), QStringLiteral("0 Level"), dialog.first().rect),
            "the level is not named as in English");
        QVERIFY2(readsAs(properties, QStringLiteral("OK"), QStringLiteral("Ok"), dialog.first().rect),
                 "the button does not read OK");
    }
    const QRect cancel = waitForWords(said("Cancel", "取消"), dialog.first().rect);
    QVERIFY2(!cancel.isNull(), "no Cancel");
    clickAt(*m_x, cancel.center());
    QVERIFY2(waitUntil([&] { return newWindows(*m_x, before).isEmpty(); }, 10000), "Layer Properties stayed");

    // Exported from the layer's menu: the finished text reads as a sentence.
    m_held->take();
    exportFromTree(1, m_home.root + QStringLiteral("/survey.shp"));
    if (QTest::currentTestFailed())
        return;
    const QString done = said("Export completed", "导出已完成");
    const QString spaced = said("Export Completed", "导出 已完成");
    const QList<QImage> shots = heldFinishedText();
    QVERIFY2(!shots.isEmpty(), "no finished text was shown");
    // A mixed layer's points go to a file of their own beside it.
    QVERIFY2(!QDir(m_home.root).entryList({QStringLiteral("survey*.dbf")}).isEmpty(), "nothing exported");
    // Shown, and inked as wide as the finished words (not the running task's
    // name), in Chinese without a blank between them: the letters on the
    // bar's blue are too rough to match closer than that.
    const int wide = inkWidth(done);
    const int wider = inkWidth(spaced);
    QStringList widths;
    const bool read = std::any_of(shots.begin(), shots.end(), [&](const QImage& shot) {
        const int inked = progressInkWidth(shot);
        widths << QString::number(inked);
        return shownInStatusBar(shot, done)
               && (qAbs(inked - wide) <= 1 && (english || qAbs(inked - wide) < qAbs(inked - wider)));
    });
    if (!read) {
        for (int i = 0; i < shots.size(); ++i)
            shots[i].save(m_home.root + QStringLiteral("/4-foot-%1.png").arg(i));
    }
    QVERIFY2(read, qPrintable(QStringLiteral("\"%1\" (%2 px) is not shown in the status bar: %3 px inked")
                                  .arg(done)
                                  .arg(wide)
                                  .arg(widths.join(QLatin1Char(' ')))));
    const QList<Window> afterExport = viewableWindows(*m_x);

    // A point layer, current once made: a line on it is refused in a box
    // that quotes the layer's name as it is.
    newLayer(said("Point Layer", "点图层"), QStringLiteral("Wells"));
    if (QTest::currentTestFailed())
        return;
    openCategory(0);
    clickRibbonButton(QStringLiteral(":/style/toolbar_edit/Line.svg"));
    QList<Window> box;
    QVERIFY2(!(box = waitForNewWindow(*m_x, afterExport, 10000)).isEmpty(), "no box for a line on a point layer");
    const QString quoted = said("layer \"Wells\".", "当前图层“Wells”只能添加点要素。");
    const bool named = waitUntil(
        [&] {
            return readsAs(m_x->grab(), quoted, said("layer \" Wells\".", "当前图层“ Wells”只能添加点要素。"),
                           box.first().rect);
        },
        10000);
    m_x->grab().save(m_home.root + QStringLiteral("/5-only-points.png"));
    QVERIFY2(named, qPrintable(quoted));
    answerBox([&] { return newWindows(*m_x, afterExport).isEmpty(); }, QStringLiteral("the box stayed"));
    if (QTest::currentTestFailed())
        return;

    // Its labeling category (Map, Widget, Help, Point Layer, Style,
    // Labeling): the presets by their names.
    openCategory(5);
    expectWords({said("Large city abroad", "国外重要城市")}, QRect(0, 35, kScreen.width(), 110),
                QStringLiteral("6-presets"));
}

// Layer Properties of a layer holding a single point: its Min Bound and Max
// Bound rows both show the point as the file has it (a point is bounds of no
// width, which showed none).
void TestAppJourney::boundsOfOnePoint()
{
    if (!newLayerStarted(QStringLiteral("bounds")))
        return;
    clickAt(*m_x, m_map.center() + QPoint(-120, -100));
    QVERIFY2(waitUntil([&] { return stored().value(1) == 1; }, 15000), "no point stored");
    const QList<Window> before = viewableWindows(*m_x);
    chooseFromMenu(treeRow(1), 3, said("Properties", "属性"));
    if (QTest::currentTestFailed())
        return;
    QList<Window> dialog;
    QVERIFY2(!(dialog = waitForNewWindow(*m_x, before, 10000)).isEmpty(), "no Layer Properties");
    const QString corner = storedLowerLeft();
    QVERIFY2(corner.contains(QLatin1String(", ")), qPrintable(corner));
    const QRect box = dialog.first().rect;
    for (const QString& label : {said("Min Bound:", "最小边界："), said("Max Bound:", "最大边界：")}) {
        const QRect at = waitForWords(label, box);
        QVERIFY2(!at.isNull(), qPrintable(QStringLiteral("no \"%1\" in Layer Properties").arg(label)));
        const QRect row(at.right(), at.top() - 6, box.right() - at.right(), at.height() + 12);
        expectWords({corner}, row, QStringLiteral("1-bounds"));
        if (QTest::currentTestFailed())
            return;
    }
    const QRect cancel = waitForWords(said("Cancel", "取消"), box);
    QVERIFY2(!cancel.isNull(), "no Cancel");
    clickAt(*m_x, cancel.center());
    QVERIFY2(waitUntil([&] { return newWindows(*m_x, before).isEmpty(); }, 10000), "Layer Properties stayed");
}

// A layer whose field of whole numbers holds a text, written there by
// another program: its export to a shapefile fails, and the status bar says
// which layer, which field and why, readable whole, and so does a box.
void TestAppJourney::failedExportSaysWhy()
{
    if (!layerWithPoints(QStringLiteral("failed"), true))
        return;
    quitFromMenu();
    if (QTest::currentTestFailed())
        return;
    sqlite(m_layerFile,
           QStringLiteral("INSERT INTO attribute_field (name, type) VALUES ('homes', %1);").arg(int(KaFieldInteger)));
    const QString mapping =
        sqlite(m_layerFile, QStringLiteral("SELECT mapping FROM attribute_field WHERE name = 'homes';"));
    QVERIFY2(!mapping.isEmpty(), "no field added");
    QCOMPARE(sqlite(m_layerFile, QStringLiteral("ALTER TABLE attribute ADD COLUMN field_%1 INTEGER; "
                                                "UPDATE attribute SET field_%1 = 'about forty' "
                                                "WHERE fid = (SELECT min(fid) FROM attribute); SELECT changes();")
                                     .arg(mapping)),
             QStringLiteral("1"));
    startAgain();
    if (QTest::currentTestFailed())
        return;

    const QList<Window> beforeExport = viewableWindows(*m_x);
    m_held->take();
    exportFromTree(1, m_home.root + QStringLiteral("/survey.shp"));
    if (QTest::currentTestFailed())
        return;
    // The writer's reason in the user's language, the value and the field
    // as the layer has them.
    const QString failed = said("Export Failed. Layer 'Survey':", "导出失败。图层“Survey”：");
    const QString reason =
        said("Value 'about forty' does not fit the integer field 'homes'", "值“about forty”不能存入整数字段“homes”");
    // Inked as wide as the whole message: nothing of it cut off (mixed
    // scripts on the bar's blue come within 2 px of the drawn width).
    const QString whole = failed + said(" ", "") + reason;
    const int wide = inkWidth(whole);
    const QList<QImage> shots = heldFinishedText();
    QVERIFY2(!shots.isEmpty(), "no finished text was shown");
    QStringList widths;
    const bool told = std::any_of(shots.begin(), shots.end(), [&](const QImage& shot) {
        const int inked = progressInkWidth(shot);
        widths << QString::number(inked);
        return shownInStatusBar(shot, reason, true) && shownInStatusBar(shot, failed, true) && qAbs(inked - wide) <= 2;
    });
    if (!told) {
        for (int i = 0; i < shots.size(); ++i)
            shots[i].save(m_home.root + QStringLiteral("/1-foot-%1.png").arg(i));
    }
    QVERIFY2(told, qPrintable(QStringLiteral("\"%1\" (%2 px) is not shown in the status bar: %3 px inked")
                                  .arg(whole)
                                  .arg(wide)
                                  .arg(widths.join(QLatin1Char(' ')))));
    // And a box says so until it is answered: the bar's text goes.
    const bool boxed = waitUntil(
        [&] {
            const QImage screen = m_x->grab();
            for (const Window& added : newWindows(*m_x, beforeExport))
                if (!findText(screen, failed, added.rect).isNull())
                    return true;
            return false;
        },
        busy(60000));
    if (!boxed)
        m_x->grab().save(m_home.root + QStringLiteral("/2-no-box.png"));
    QVERIFY2(boxed, "no box says the export failed");
    answerBox([&] { return newWindows(*m_x, beforeExport).isEmpty(); }, QStringLiteral("the box stayed"));
    // Nothing half written is left where the user looks.
    QCOMPARE(QDir(m_home.root).entryList({QStringLiteral("survey*")}), QStringList());
}

// A layer with two fields whose names are longer than a shapefile holds,
// added by another program: the export finishes and the status bar names
// each with the name the file gives it, readable whole.
void TestAppJourney::renamedFieldsAreSaid()
{
    if (!layerWithPoints(QStringLiteral("renamed"), true))
        return;
    quitFromMenu();
    if (QTest::currentTestFailed())
        return;
    for (const QString& name : {QStringLiteral("名称名称一"), QStringLiteral("名称名称二")}) {
        sqlite(m_layerFile, QStringLiteral("INSERT INTO attribute_field (name, type) VALUES ('%1', %2);")
                                .arg(name)
                                .arg(int(KaFieldString)));
        const QString mapping =
            sqlite(m_layerFile, QStringLiteral("SELECT mapping FROM attribute_field WHERE name = '%1';").arg(name));
        QVERIFY2(!mapping.isEmpty(), "no field added");
        sqlite(m_layerFile, QStringLiteral("ALTER TABLE attribute ADD COLUMN field_%1 TEXT;").arg(mapping));
    }
    startAgain();
    if (QTest::currentTestFailed())
        return;

    m_held->take();
    exportFromTree(1, m_home.root + QStringLiteral("/survey.shp"));
    if (QTest::currentTestFailed())
        return;
    const QString done = said("Export Completed.", "导出完成。");
    const QString renamed = said("Fields stored under another name: 名称名称一 as 名称名, 名称名称二 as 名称_1.",
                                 "以其他名称存储的字段：名称名称一 存为 名称名、名称名称二 存为 名称_1。");
    const QString whole = done + said(" ", "") + renamed;
    const int wide = inkWidth(whole);
    const QList<QImage> shots = heldFinishedText();
    QVERIFY2(!shots.isEmpty(), "no finished text was shown");
    QStringList widths;
    const bool told = std::any_of(shots.begin(), shots.end(), [&](const QImage& shot) {
        const int inked = progressInkWidth(shot);
        widths << QString::number(inked);
        // Glyphs of two scripts round apart by a pixel or so each; a message
        // cut short falls a whole word or more behind.
        return shownInStatusBar(shot, renamed, true) && shownInStatusBar(shot, done, true)
               && qAbs(inked - wide) <= qMax(2, wide / 100);
    });
    if (!told) {
        for (int i = 0; i < shots.size(); ++i)
            shots[i].save(m_home.root + QStringLiteral("/1-foot-%1.png").arg(i));
    }
    QVERIFY2(told, qPrintable(QStringLiteral("\"%1\" (%2 px) is not shown in the status bar: %3 px inked")
                                  .arg(whole)
                                  .arg(wide)
                                  .arg(widths.join(QLatin1Char(' ')))));
    QVERIFY(!QDir(m_home.root).entryList({QStringLiteral("survey*.dbf")}).isEmpty());
}

QStringList TestAppJourney::depthAndSurveyedFields()
{
    QStringList columns;
    for (const auto& field : {qMakePair(QStringLiteral("depth"), int(KaFieldReal)),
                              qMakePair(QStringLiteral("surveyed"), int(KaFieldDateTime))}) {
        sqlite(m_layerFile, QStringLiteral("INSERT INTO attribute_field (name, type) VALUES ('%1', %2);")
                                .arg(field.first)
                                .arg(field.second));
        const QString mapping = sqlite(
            m_layerFile, QStringLiteral("SELECT mapping FROM attribute_field WHERE name = '%1';").arg(field.first));
        if (mapping.isEmpty()) {
            QTest::qFail("no field added", __FILE__, __LINE__);
            return QStringList();
        }
        columns << QStringLiteral("field_") + mapping;
    }
    return columns;
}

// A real too small for six decimals and a date of another century, written
// by another program: the table shows the one as itself, not 0, and the
// other with its four-digit year; the real's editor opens on the value, and
// its last digit deleted and typed again changes nothing in the file.
void TestAppJourney::tinyRealsAndYearsShown()
{
    if (!layerWithPoints(QStringLiteral("tiny")))
        return;
    quitFromMenu();
    if (QTest::currentTestFailed())
        return;
    const QStringList columns = depthAndSurveyedFields();
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(sqlite(m_layerFile, QStringLiteral("ALTER TABLE attribute ADD COLUMN %1 REAL; "
                                                "ALTER TABLE attribute ADD COLUMN %2 TEXT; "
                                                "UPDATE attribute SET %1 = 1.5e-14, %2 = '1999-12-31 23:59:00'; "
                                                "SELECT changes();")
                                     .arg(columns[0], columns[1])),
             QStringLiteral("3"));
    auto tinyKept = [&] {
        return sqlite(m_layerFile, QStringLiteral("SELECT count(*) FROM attribute WHERE typeof(%1) = 'real' "
                                                  "AND %1 = 1.5e-14;")
                                       .arg(columns[0]));
    };
    startAgain();
    if (QTest::currentTestFailed())
        return;

    // Where the window stands: started again, it may stand lower.
    chooseFromMenu(treeRow(1) + m_main.topLeft(), 3, said("Open Attribute Table", "打开属性表"));
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(waitUntil([&] { return tableShown(); }, 10000), "no attribute table");
    // The table's part of the window: the lower half of the map's place.
    const QRect table(m_map.left(), m_map.center().y(), m_map.width(), m_map.bottom() - m_map.center().y());
    expectWords({QStringLiteral("1.5e-14"), said("12/31/1999", "1999/12/31")}, table, QStringLiteral("1-shown"));
    if (QTest::currentTestFailed())
        return;

    // The first tiny cell's editor: End and BackSpace leave "1.5e-1" in it
    // (an editor that rounded would hold zeros); the 4 typed back and Return.
    const QRect tiny = findText(m_x->grab(), QStringLiteral("1.5e-14"), table);
    const QRect cell = tiny.adjusted(-8, -6, 60, 6);
    xdotool(*m_x, {QStringLiteral("mousemove"), QString::number(tiny.center().x()), QString::number(tiny.center().y()),
                   QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("1")});
    // The pointer off the cell, whose text it would cover.
    xdotool(*m_x,
            {QStringLiteral("mousemove"), QString::number(kScreen.width() - 1), QString::number(kScreen.height() - 1)});
    key(QStringLiteral("End BackSpace"));
    QImage screen;
    const bool opened = waitUntil(
        [&] { return readsAs(screen = m_x->grab(), QStringLiteral("1.5e-1"), QStringLiteral("1.5e-14"), cell); },
        10000);
    screen.save(m_home.root + QStringLiteral("/2-editor.png"));
    QVERIFY2(opened, "the editor does not hold the cell's value");
    key(QStringLiteral("4 Return"));
    QVERIFY2(waitUntil([&] { return readsAs(m_x->grab(), QStringLiteral("1.5e-14"), QStringLiteral("1.5e-1"), cell); },
                       10000),
             "the cell does not show its value again");
    // A text typed into the same row's ka_memo: once it is in the file, so
    // is whatever the Return above wrote.
    const QRect memoHeader = findText(m_x->grab(), QStringLiteral("ka_memo"), table);
    QVERIFY2(!memoHeader.isNull(), "no ka_memo column");
    const QString memo =
        sqlite(m_layerFile, QStringLiteral("SELECT 'field_' || mapping FROM attribute_field WHERE name = 'ka_memo';"));
    xdotool(*m_x,
            {QStringLiteral("mousemove"), QString::number(memoHeader.center().x()), QString::number(tiny.center().y()),
             QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("1")});
    type(QStringLiteral("checked"));
    key(QStringLiteral("Return"));
    QVERIFY2(waitUntil(
                 [&] {
                     return sqlite(m_layerFile,
                                   QStringLiteral("SELECT count(*) FROM attribute WHERE %1 = 'checked';").arg(memo))
                            == QLatin1String("1");
                 },
                 10000),
             "the memo is not in the file");
    m_x->grab().save(m_home.root + QStringLiteral("/3-retyped.png"));
    QCOMPARE(tinyKept(), QStringLiteral("3"));
}

int TestAppJourney::openedCategory() const
{
    const QImage screen = m_x->grab();
    const QRect file = fileButton(screen);
    if (file.width() <= 20)
        return -1;
    const QList<QPair<int, int>> seen = ribbonCategories(screen, file);
    const int row = file.center().y();
    for (int n = 0; n < seen.size(); ++n) {
        int blue = 0;
        for (int y = row - 5; y <= row + 3; ++y)
            for (int x = seen[n].first; x <= seen[n].second; ++x) {
                const QColor c = screen.pixelColor(x, y);
                blue += c.blue() - c.red() > 60;
            }
        if (blue >= 6)
            return n;
    }
    return -1;
}

void TestAppJourney::importIsDrawnAtOnce()
{
    QFETCH(QString, locale);
    start(QStringLiteral("drawn-") + QString::fromLatin1(QTest::currentDataTag()), locale);
    if (QTest::currentTestFailed())
        return;
    // The map's own drawing, the status bar left out: symbols are
    // coloured, label words black (their halo white).
    const QRect map(m_map.left(), m_map.top(), m_map.width(), m_map.height() - 26);
    auto coloured = [](QRgb c) { return !onTiles(c) && QColor(c).saturation() > 120 && QColor(c).value() > 100; };
    auto black = [](QRgb c) { return qRed(c) < 70 && qGreen(c) < 70 && qBlue(c) < 70; };
    // Where the screen shows symbols.
    auto symbols = [&](const QImage& screen) {
        QSet<int> at;
        for (int y = map.top(); y <= map.bottom(); ++y)
            for (int x = map.left(); x <= map.right(); ++x)
                if (coloured(screen.pixel(x, y)))
                    at.insert(y * screen.width() + x);
        return at;
    };
    // Black pixels beside the given symbols (right of and below a pin,
    // where its label stands), in cells of 20 px.
    auto wordsBeside = [&](const QImage& screen, const QSet<int>& pins) {
        QSet<QPair<int, int>> cells;
        for (const int at : pins)
            cells.insert({at % screen.width() / 20, at / screen.width() / 20});
        int count = 0;
        for (int y = map.top(); y <= map.bottom(); ++y)
            for (int x = map.left(); x <= map.right(); ++x) {
                if (!black(screen.pixel(x, y)))
                    continue;
                bool beside = false;
                for (int dy = -2; dy <= 1 && !beside; ++dy)
                    for (int dx = -5; dx <= 1 && !beside; ++dx)
                        beside = cells.contains({x / 20 + dx, y / 20 + dy});
                count += beside;
            }
        return count;
    };
    // The user is on the Widget category first.
    openCategory(1);
    if (QTest::currentTestFailed())
        return;

    // Three points (CSV rows of x, y and the column) imported from the
    // menu of a tree row: drawn with their labels without any other
    // action, symbols where none showed before with words beside them; the
    // ribbon on the category given (-1: the one open before).
    auto importAt = [&](const QString& name, const QString& column, const QByteArray& points, int row,
                        int expectedCategory = -1) {
        const QString shapefile =
            writePointShapefile(name, QStringLiteral("x,y,%1\n").arg(column).toUtf8() + points, column, false);
        QVERIFY2(!shapefile.isEmpty(), "the CSV was not written");
        const int category = openedCategory();
        // The symbols shown once the map holds still.
        QImage still;
        waitUntil([&] {
            const QImage first = m_x->grab();
            QThread::msleep(300);
            return (still = m_x->grab()) == first;
        });
        const QSet<int> shownBefore = symbols(still);
        importFromTree(row, shapefile);
        if (QTest::currentTestFailed())
            return;
        QImage screen;
        int moved = 0;
        int words = 0;
        // The earlier symbols gone (the map zoomed to the import), new ones
        // and words drawn.
        const bool drawn = waitUntil(
            [&] {
                screen = m_x->grab();
                const QSet<int> shown = symbols(screen);
                const QSet<int> fresh = shown - shownBefore;
                moved = fresh.size();
                words = wordsBeside(screen, fresh);
                return (shownBefore - shown).size() >= shownBefore.size() / 2 && moved > 60 && words > 60;
            },
            20000);
        screen.save(m_home.root + QStringLiteral("/%1-imported.png").arg(name));
        QVERIFY2(drawn,
                 qPrintable(QStringLiteral("%1: %2 symbol and %3 label pixels drawn").arg(name).arg(moved).arg(words)));
        QCOMPARE(openedCategory(), expectedCategory < 0 ? category : expectedCategory);
    };
    // Each file's points far from the others' (the map zooms to each
    // import: the earlier ones leave the view) and in another figure.
    // Into a new layer from the native root (row 0).
    importAt(QStringLiteral("wells"), QStringLiteral("name"), "104,30,WWWW\n106,31,MMMM\n108,30,HHHH\n", 0);
    if (QTest::currentTestFailed())
        return;
    // Into that point layer (row 1), from its own category.
    openCategory(3);
    if (QTest::currentTestFailed())
        return;
    importAt(QStringLiteral("springs"), QStringLiteral("name"), "60,-10,WWWW\n62,-10.1,MMMM\n64,-10,HHHH\n", 1);
    if (QTest::currentTestFailed())
        return;
    // Into a mixed layer, made above it, from the Map category; its label
    // field is the one column it shares with the file. (The imported
    // layer's file is not the one made.)
    QDirIterator files(m_home.programDir() + QStringLiteral("/data"), {QStringLiteral("ka_layer.db")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext())
        m_madeLayers << files.next();
    newLayer();
    if (QTest::currentTestFailed())
        return;
    openCategory(0);
    if (QTest::currentTestFailed())
        return;
    importAt(QStringLiteral("caves"), QStringLiteral("ka_name"), "-40,50,WWWW\n-40.1,51,MMMM\n-40,52,HHHH\n", 1);
    if (QTest::currentTestFailed())
        return;
    // The layer's attribute table opened from its category and closed; then
    // a file imported from the native root, whose choice takes the layer's
    // categories away: the ribbon goes back to the category the user chose
    // last before them (Map), not to one the table's coming and going left.
    openCategory(3);
    if (QTest::currentTestFailed())
        return;
    // The table's own category comes and goes with it (the map shows no
    // tiles here to tell the table by).
    auto categories = [&] {
        const QImage screen = m_x->grab();
        return ribbonCategories(screen, fileButton(screen)).size();
    };
    const int withoutTable = categories();
    clickRibbonButton(QStringLiteral(":/Resource/attribute.svg"));
    QVERIFY2(waitUntil([&] { return categories() == withoutTable + 1; }, 10000), "no attribute table");
    clickAt(*m_x, QPoint(338, 299));
    QVERIFY2(waitUntil([&] { return categories() == withoutTable; }, 10000), "the table stayed");
    importAt(QStringLiteral("lakes"), QStringLiteral("name"), "20,-30,WWWW\n20.5,-31,MMMM\n21,-30,HHHH\n", 0, 0);
}

QList<int> TestAppJourney::historyRows(const QImage& screen, const QRect& first) const
{
    // Lines of ink (black words, grey undone ones; not the highlight's blue)
    // across the words' column, apart by at least three blank lines.
    const int left = first.left();
    const int right = qMin(first.left() + 100, screen.width() - 1);
    QList<int> rows;
    int top = -1;
    int blank = 0;
    for (int y = first.top() - 4; y < m_main.bottom() - 40; ++y) {
        int ink = 0;
        for (int x = left; x <= right; ++x)
            ink += qGray(screen.pixel(x, y)) < 200;
        if (ink > 0) {
            if (top < 0)
                top = y;
            blank = 0;
        } else if (top >= 0 && ++blank >= 3) {
            rows << (top + y - blank) / 2;
            top = -1;
        }
    }
    return rows;
}

int TestAppJourney::historyHighlight(const QImage& screen, const QRect& first) const
{
    // The middle of the tallest run of lines in the selection's light blue
    // (#E6EDFB, shaded darker downwards while the list has the focus).
    auto selected = [](QRgb c) { return qRed(c) >= 195 && qBlue(c) - qRed(c) >= 12; };
    int best = -1;
    int bestLength = 0;
    int top = -1;
    for (int y = first.top() - 10; y <= m_main.bottom() - 40; ++y) {
        int band = 0;
        for (int x = first.left() - 20; x <= first.left() + 140 && y < m_main.bottom() - 40; ++x)
            band += selected(screen.pixel(x, y));
        if (band > 40) {
            if (top < 0)
                top = y;
        } else if (top >= 0) {
            if (y - top > bestLength) {
                bestLength = y - top;
                best = (top + y - 1) / 2;
            }
            top = -1;
        }
    }
    return best;
}

QRect TestAppJourney::openHistory()
{
    openCategory(1);
    clickRibbonButton(QStringLiteral(":/style/toolbar_view/History.svg"));
    const QRect right(m_main.left() + m_main.width() * 2 / 3, m_main.top() + 100, m_main.width() / 3,
                      m_main.height() - 100);
    return waitForWords(said("<empty>", "<空>"), right);
}

// Steps chosen in History with a click: whatever the rows' pictures, the
// row highlighted is the step the stack is at, and the next undo takes
// that step back.
void TestAppJourney::historyHighlightsTheStep()
{
    if (!layerWithPoints(QStringLiteral("history")))
        return;
    const QPoint centre = m_map.center();
    auto vertices = [&] {
        return runTool(QStringLiteral("spatialite"),
                       {m_layerFile, QStringLiteral("SELECT ST_NumPoints(geom) FROM feature WHERE type = 2 AND "
                                                    "deleted = 0;")},
                       m_x->display())
            .trimmed()
            .split(QLatin1Char('\n'))
            .last()
            .toInt();
    };
    // A line of three vertices, then two more dragged out of its editor's
    // midpoints: three steps after the three points'.
    const QList<QPoint> line = drawLine(centre);
    QVERIFY2(waitUntil([&] { return vertices() == 3; }, 15000), "no line of three vertices stored");
    for (int n = 0; n < 2; ++n) {
        const QPoint from = n == 0 ? (line[0] + line[1]) / 2 : (line[1] + line[2]) / 2;
        const QPoint to = from + QPoint(0, 40);
        xdotool(*m_x, {QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()),
                       QStringLiteral("mousedown"), QStringLiteral("1")});
        for (int step = 1; step <= 5; ++step) {
            const QPoint at = from + (to - from) * step / 5;
            xdotool(*m_x, {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
        }
        xdotool(*m_x, {QStringLiteral("mouseup"), QStringLiteral("1")});
        QVERIFY2(waitUntil([&] { return vertices() == 4 + n; }, 15000),
                 qPrintable(QStringLiteral("vertex %1 not added: %2 stored").arg(n + 4).arg(vertices())));
    }
    key(QStringLiteral("Escape"));

    // History beside the map: the empty row and eight steps (the layer's
    // first), the last one highlighted.
    const QRect empty = openHistory();
    QVERIFY2(!empty.isNull(), "no History");
    QList<int> rows;
    QImage screen;
    // The row highlighted once the list holds still.
    auto highlighted = [&] {
        const QList<int> before = rows;
        screen = m_x->grab();
        rows = historyRows(screen, empty);
        const int band = historyHighlight(screen, empty);
        if (rows != before || band < 0)
            return -1;
        for (int r = 0; r < rows.size(); ++r)
            if (qAbs(rows[r] - band) <= 4)
                return r;
        return -2;
    };
    auto expectHighlighted = [&](int row, const QString& name) {
        // The pointer off the list, where it would cut its lines of words.
        xdotool(*m_x, {QStringLiteral("mousemove"), QString::number(kScreen.width() - 1),
                       QString::number(kScreen.height() - 1)});
        int at = -1;
        waitUntil([&] { return (at = highlighted()) == row; }, 10000);
        screen.save(m_home.root + QLatin1Char('/') + name + QStringLiteral(".png"));
        QStringList shown;
        for (const int y : qAsConst(rows))
            shown << QString::number(y);
        QVERIFY2(at == row,
                 qPrintable(QStringLiteral("%1: row %2 of %3 highlighted, not %4 (rows at %5, highlight at %6)")
                                .arg(name)
                                .arg(at)
                                .arg(rows.size())
                                .arg(row)
                                .arg(shown.join(QLatin1Char(' ')))
                                .arg(historyHighlight(screen, empty))));
    };
    expectHighlighted(7, QStringLiteral("1-history"));
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(rows.size(), 8);

    // Back to the three points: the line goes.
    clickAt(*m_x, QPoint(empty.center().x(), rows[4]));
    QVERIFY2(waitUntil([&] { return stored().value(2) == 0; }, 15000), "the line stayed");
    expectHighlighted(4, QStringLiteral("2-points"));
    if (QTest::currentTestFailed())
        return;
    // The last row, further down: redone up to its step, and that row
    // highlighted, reading as the step it is.
    clickAt(*m_x, QPoint(empty.center().x(), rows[7]));
    QVERIFY2(waitUntil([&] { return stored().value(2) == 1 && vertices() == 5; }, 15000),
             "the line and its vertices are not back");
    expectHighlighted(7, QStringLiteral("3-redone"));
    if (QTest::currentTestFailed())
        return;
    const QString added = said("Add vertex", "添加节点");
    QVERIFY2(!findText(screen, added, QRect(empty.left() - 30, rows[7] - 12, 200, 24)).isNull(),
             "the highlighted row does not read as the step taken");
    // The next undo takes that step back, and the highlight goes up a row.
    key(QStringLiteral("ctrl+z"));
    QVERIFY2(waitUntil([&] { return vertices() == 4; }, 15000), "the undo did not take the last vertex back");
    expectHighlighted(6, QStringLiteral("4-undone"));
    QCOMPARE(stored().value(2), 1);
}

void TestAppJourney::calculateInto(const QString& target, const QString& text, const QStringList& entries)
{
    const QList<Window> before = viewableWindows(*m_x);
    clickRibbonButton(QStringLiteral(":/style/toolbar_attribute_table/calculate.svg"));
    if (QTest::currentTestFailed())
        return;
    QList<Window> dialog;
    QVERIFY2(!(dialog = waitForNewWindow(*m_x, before, 10000)).isEmpty(), "no Calculate Field");
    const QRect box = dialog.first().rect;
    // The target list opens on the field chosen first.
    const QRect first = waitForWords(QStringLiteral("ka_name"), box);
    QVERIFY2(!first.isNull(), "no target shown");
    QString failed;
    const QList<Window> list = clickForWindow(*m_x, first.center(), 1, QStringLiteral("the target list"), &failed);
    QVERIFY2(!list.isEmpty(), qPrintable(QStringLiteral("no target list: ") + failed));
    for (const QString& entry : entries) {
        if (waitForWords(entry, list.first().rect).isNull()) {
            m_x->grab().save(m_home.root + QStringLiteral("/no-target.png"));
            QFAIL(qPrintable(QStringLiteral("\"%1\" is not in the target list").arg(entry)));
        }
    }
    if (!entries.isEmpty()) {
        // The list's last entries, as wide as their words: two words that
        // read alike would be inked alike. The pointer off the list first.
        xdotool(*m_x, {QStringLiteral("mousemove"), QString::number(kScreen.width() - 1),
                       QString::number(kScreen.height() - 1)});
        const QImage screen = m_x->grab();
        const QList<QRect> lines = inkLines(screen, list.first().rect.adjusted(2, 2, -2, -2));
        QVERIFY2(lines.size() >= entries.size(), "the target list shows too few entries");
        for (int n = 0; n < entries.size(); ++n) {
            const QRect line = lines[lines.size() - entries.size() + n];
            if (qAbs(line.width() - inkWidth(entries[n])) > 2) {
                screen.save(m_home.root + QStringLiteral("/target-list.png"));
                QFAIL(qPrintable(QStringLiteral("entry %1 of the target list is %2 pixels wide, not as \"%3\"")
                                     .arg(lines.size() - entries.size() + n)
                                     .arg(line.width())
                                     .arg(entries[n])));
            }
        }
    }
    const QRect at = waitForWords(target, list.first().rect);
    QVERIFY2(!at.isNull(), qPrintable(QStringLiteral("no target \"%1\"").arg(target)));
    failed = clickMenuEntry(*m_x, list.first().id, at.center(), target);
    QVERIFY2(failed.isEmpty(), qPrintable(QStringLiteral("the target list stayed: ") + failed));
    const QRect expression = waitForWords(said("Expression", "表达式"), box);
    QVERIFY2(!expression.isNull(), "no Expression switch");
    clickAt(*m_x, expression.center());
    QThread::msleep(500);
    const QRect ok = waitForWords(said("OK", "确定"), box);
    QVERIFY2(!ok.isNull(), "no OK");
    clickAt(*m_x, box.center());
    key(QStringLiteral("ctrl+a BackSpace"));
    type(text);
    clickAt(*m_x, ok.center());
    const bool closed = waitUntil([&] { return newWindows(*m_x, before).isEmpty(); }, 15000);
    if (!closed)
        m_x->grab().save(m_home.root + QStringLiteral("/calculate.png"));
    QVERIFY2(closed, "Calculate Field stayed");
}

// Beside a field named as a new field would be, the calculator's entry that
// makes a field reads as the field it makes, and picking it makes that
// field and leaves the other as it was.
void TestAppJourney::calculatorNamesItsNewField()
{
    if (!layerWithPoints(QStringLiteral("newfield")))
        return;
    chooseFromMenu(treeRow(1), 3, said("Open Attribute Table", "打开属性表"));
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(waitUntil([&] { return tableShown(); }, 10000), "no attribute table");
    auto values = [&](const QString& field) {
        const QString column =
            sqlite(m_layerFile,
                   QStringLiteral("SELECT 'field_' || mapping FROM attribute_field WHERE name = '%1';").arg(field));
        if (column.isEmpty())
            return QString();
        return sqlite(m_layerFile, QStringLiteral("SELECT group_concat(%1) FROM attribute;").arg(column));
    };
    const QString plain = said("New Field", "新建字段");
    const QString numbered = said("New Field 1", "新建字段 1");
    calculateInto(plain, QStringLiteral("= 'one'"));
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(waitUntil([&] { return values(plain) == QLatin1String("one,one,one"); }, 10000),
             qPrintable(values(plain)));
    // Now the list holds the field and, apart from it, the entry making "New Field 1".
    calculateInto(numbered, QStringLiteral("= 'two'"), {plain, numbered});
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(waitUntil([&] { return values(numbered) == QLatin1String("two,two,two"); }, 10000),
             qPrintable(values(numbered)));
    QCOMPARE(values(plain), QStringLiteral("one,one,one"));
}

void TestAppJourney::labelBoxesFollowUndo()
{
    if (!layerWithPoints(QStringLiteral("labels")))
        return;
    // The layer's category (Map, Widget, Helps, Mixed Layer): its label
    // switch, and below it the field box with the field the labels show.
    clickAt(*m_x, treeRow(1));
    openCategory(3);
    const QRect pannel(0, 35, 600, 80);
    const QRect words = waitForWords(said("Visible Feature Label", "显示要素标注"), pannel);
    QVERIFY2(!words.isNull(), "no Visible Feature Label in the layer's category");
    const QRect named = waitForWords(QStringLiteral("ka_name"), pannel);
    QVERIFY2(!named.isNull(), "the field box does not show ka_name");
    const QRect fieldBox = named.adjusted(-8, -4, 40, 4);
    // The switch's square, left of its words.
    const QRect square(words.left() - 24, words.top() - 3, 22, words.height() + 6);
    QImage screen;
    auto labels = [&](int count, const QString& name) {
        const bool shown = waitUntil([&] { return labelledPoints(screen = m_x->grab()) == count; }, 15000);
        screen.save(m_home.root + QLatin1Char('/') + name + QStringLiteral(".png"));
        return shown;
    };
    // What the box shows, read on a screen with the pointer off the ribbon.
    auto boxReads = [&](const QString& field, const QString& other) {
        xdotool(*m_x, {QStringLiteral("mousemove"), QString::number(kScreen.width() - 1),
                       QString::number(kScreen.height() - 1)});
        return waitUntil([&] { return readsAs(m_x->grab(), field, other, fieldBox); }, 10000);
    };
    auto switchShown = [&]() {
        xdotool(*m_x, {QStringLiteral("mousemove"), QString::number(kScreen.width() - 1),
                       QString::number(kScreen.height() - 1)});
        QImage last;
        waitUntil([&] {
            const QImage now = m_x->grab().copy(square);
            const bool still = now == last;
            last = now;
            return still;
        });
        return last;
    };
    QVERIFY2(labels(3, QStringLiteral("1-labels")), "the points are not labelled");
    const QImage switchOn = switchShown();

    // ka_memo, empty on every point, picked in the box: the labels go.
    chooseFromMenu(named.center(), 1, QStringLiteral("ka_memo"));
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(labels(0, QStringLiteral("2-memo")), "the labels stayed with ka_memo");
    QVERIFY2(boxReads(QStringLiteral("ka_memo"), QStringLiteral("ka_name")), "the box does not show ka_memo");
    // Undone and redone by keys: the box follows the labels each time.
    key(QStringLiteral("ctrl+z"));
    QVERIFY2(labels(3, QStringLiteral("3-undone")), "undo did not bring the labels back");
    QVERIFY2(boxReads(QStringLiteral("ka_name"), QStringLiteral("ka_memo")), "after undo the box shows ka_memo");
    key(QStringLiteral("ctrl+shift+z"));
    QVERIFY2(labels(0, QStringLiteral("4-redone")), "redo did not take the labels away");
    QVERIFY2(boxReads(QStringLiteral("ka_memo"), QStringLiteral("ka_name")), "after redo the box shows ka_name");
    key(QStringLiteral("ctrl+z"));
    QVERIFY2(labels(3, QStringLiteral("5-undone")), "undo did not bring the labels back");

    // The switch alike: off by a click, on again by undo, off by redo.
    clickAt(*m_x, words.center());
    QVERIFY2(labels(0, QStringLiteral("6-off")), "the labels stayed");
    const QImage switchOff = switchShown();
    QVERIFY2(switchOff != switchOn, "the switch looks the same off");
    key(QStringLiteral("ctrl+z"));
    QVERIFY2(labels(3, QStringLiteral("7-on")), "undo did not bring the labels back");
    QVERIFY2(switchShown() == switchOn, "after undo the switch shows off");
    key(QStringLiteral("ctrl+shift+z"));
    QVERIFY2(labels(0, QStringLiteral("8-off")), "redo did not take the labels away");
    QVERIFY2(switchShown() == switchOff, "after redo the switch shows on");
}

bool TestAppJourney::toggleCheckBox(const QString& name, const QRect& tree)
{
    const QRect row = waitForWords(name, tree);
    if (row.isNull())
        return false;
    // Left of the layer's icon.
    clickAt(*m_x, QPoint(row.left() - 36, row.center().y()));
    return true;
}

// Another program (a sync tool) puts an older layer list with a folder of
// its own over the one the window shows, which has a layer of points since.
// The first change the user makes is refused and one box tells it, the tree
// and the map show the file as it now stands, and the next change goes into
// it. Then the list is read-only at a start and made writable meanwhile: the
// change after it goes in without a restart. Run as an ordinary user, for
// whom file modes count; the files read with sqlite3 as that user.
void TestAppJourney::layerListReplacedAndWritableAgain()
{
    QFETCH(QString, locale);
    if (const char* reason = asOrdinaryUser())
        QSKIP(reason);
    start(QStringLiteral("listreplaced-") + QString::fromLatin1(QTest::currentDataTag()), locale);
    if (QTest::currentTestFailed())
        return;
    newLayer(QString(), QStringLiteral("Base"));
    if (QTest::currentTestFailed())
        return;
    const QString list = m_home.programDir() + QStringLiteral("/data/user/temp/ka_layers.db");
    QVERIFY(QFileInfo::exists(list));
    // The other program's copy: the list as it stands now, and a folder added.
    const QString older = m_home.root + QStringLiteral("/older.db");
    QCOMPARE(sqlite(list, QStringLiteral(".backup '%1'").arg(older)), QString());
    QCOMPARE(sqlite(older, QStringLiteral("INSERT INTO layers (name, path, type, parent_id, prev_id, next_id) SELECT "
                                          "'Archive', '', 0, -1, id, -1 FROM layers WHERE parent_id = -1 AND next_id = "
                                          "-1 AND deleted = 0; UPDATE layers SET next_id = last_insert_rowid() WHERE "
                                          "id = (SELECT prev_id FROM layers WHERE id = last_insert_rowid());")),
             QString());
    const QString entries = QStringLiteral(
        "SELECT id, name, path, type, parent_id, prev_id, next_id, visible, deleted FROM layers ORDER BY id;");
    const QString left = sqlite(older, entries);
    QVERIFY2(left.contains(QLatin1String("|Archive|")), qPrintable(left));
    // And with Base unchecked, as the user's change after the box leaves it.
    const QString unchecked = m_home.root + QStringLiteral("/unchecked.db");
    QCOMPARE(runAsUser(QStringLiteral("cp"), {older, unchecked}), 0);
    QCOMPARE(sqlite(unchecked, QStringLiteral("UPDATE layers SET visible = 0 WHERE name = 'Base';")), QString());
    const QString leftAndUnchecked = sqlite(unchecked, entries);
    // The layer the copy lacks, its points drawn.
    newLayer(QString(), QStringLiteral("Survey"));
    if (!QTest::currentTestFailed())
        addPoints();
    if (QTest::currentTestFailed())
        return;
    const QRect tree(0, 120, 300, 200);
    QVERIFY(!waitForWords(QStringLiteral("Survey"), tree).isNull());
    QVERIFY(findText(m_x->grab(), QStringLiteral("Archive"), tree).isNull());
    m_x->grab().save(m_home.root + QStringLiteral("/2-before.png"));

    // Copied beside it and renamed over it, as such tools do.
    QCOMPARE(runAsUser(QStringLiteral("cp"), {older, list + QStringLiteral(".part")}), 0);
    QCOMPARE(runAsUser(QStringLiteral("mv"), {list + QStringLiteral(".part"), list}), 0);
    // (Not read here: sqlite3 would take the program's log, left beside the
    // new file, for the new file's own.)

    // The first change, Base's check box: refused, and one box says why and
    // how many of the entries shown the file lacks (Survey).
    const QList<Window> before = viewableWindows(*m_x);
    QVERIFY(toggleCheckBox(QStringLiteral("Base"), tree));
    QList<Window> box;
    QVERIFY2(!(box = waitForNewWindow(*m_x, before, 15000)).isEmpty(), "no box after the first change");
    QCOMPARE(box.size(), 1);
    expectWords(
        {QStringLiteral("ka_layers.db"), said("replaced the file", "替换了"), said("lacks 1 of", "文件夹中的 1")},
        box.first().rect, QStringLiteral("3-box"));
    if (QTest::currentTestFailed())
        return;
    QVERIFY(
        readsAs(m_x->grab(), said("lacks 1 of", "文件夹中的 1"), said("lacks 2 of", "文件夹中的 2"), box.first().rect));
    answerBox([&] { return !stillShown(*m_x, box.first().id); }, QStringLiteral("the box stayed"));
    if (QTest::currentTestFailed())
        return;
    // The tree shows the file's entries: Survey and its points gone, the
    // other program's folder there; the map no longer draws the points.
    QImage screen;
    const bool followed = waitUntil(
        [&] {
            screen = steadyView();
            return findText(screen, QStringLiteral("Survey"), tree).isNull()
                   && !findText(screen, QStringLiteral("Archive"), tree).isNull()
                   && std::all_of(m_points.begin(), m_points.end(), [&](const QPoint& p) {
                          return pixelsNear(screen, p + QPoint(0, -16), 14, [](QRgb c) { return !onTiles(c); }) == 0;
                      });
        },
        15000);
    screen.save(m_home.root + QStringLiteral("/4-followed.png"));
    QVERIFY2(followed, "the tree or the map does not show the list as the other program left it");
    // The file as the other program left it: the refused change is not in.
    QCOMPARE(sqlite(list, entries), left);

    // The next change goes into it, and no other box comes.
    QVERIFY(toggleCheckBox(QStringLiteral("Base"), tree));
    QVERIFY2(waitUntil([&] { return sqlite(list, entries) == leftAndUnchecked; }, 15000),
             qPrintable(sqlite(list, entries)));
    QVERIFY(m_x->caughtUp(m_x->followed(), busy(30000)));
    QVERIFY2(newWindows(*m_x, before).isEmpty(), "another box came");

    // Read-only at the next start: a change is refused and told. The other
    // program took Survey's folder too, which the list no longer names.
    quitFromMenu();
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(runAsUser(QStringLiteral("rm"), {QStringLiteral("-r"), QFileInfo(m_layerFile).absolutePath()}), 0);
    QCOMPARE(runAsUser(QStringLiteral("chmod"), {QStringLiteral("0444"), list}), 0);
    startAgain();
    if (QTest::currentTestFailed())
        return;
    const QList<Window> started = viewableWindows(*m_x);
    QVERIFY(toggleCheckBox(QStringLiteral("Base"), tree));
    QVERIFY2(!(box = waitForNewWindow(*m_x, started, 15000)).isEmpty(), "no box after a change to a read-only list");
    expectWords({QStringLiteral("ka_layers.db"), said("the file is read", "只读")}, box.first().rect,
                QStringLiteral("5-read-only"));
    if (QTest::currentTestFailed())
        return;
    answerBox([&] { return !stillShown(*m_x, box.first().id); }, QStringLiteral("the box stayed"));
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(sqlite(list, entries), leftAndUnchecked);
    // Made writable while the program runs: the next change goes in.
    QCOMPARE(runAsUser(QStringLiteral("chmod"), {QStringLiteral("0644"), list}), 0);
    QVERIFY(toggleCheckBox(QStringLiteral("Base"), tree));
    QVERIFY2(waitUntil([&] { return sqlite(list, entries) == left; }, 15000), qPrintable(sqlite(list, entries)));
    QVERIFY(m_x->caughtUp(m_x->followed(), busy(30000)));
    QVERIFY2(newWindows(*m_x, started).isEmpty(), "a box came for the change to the writable list");
}

// Three points in Survey with History beside the map, then Base made;
// another program renames an older list (without Base) over the one shown.
// Ctrl+Z right after the Create Layer dialog reaches Base's creation, which
// leaves History, told in one line; Ctrl+Z and a click undo Survey's points;
// a click on the first row reaches Survey's creation, which leaves History
// too. History's rows are read off the screen after each step. There is no
// window manager here: where a dialog or a box went, the test gives the
// main window the keyboard as one would.
void TestAppJourney::historyGoesOnAfterTheListIsReplaced()
{
    if (!layerWithPoints(QStringLiteral("historyreplaced")))
        return;
    const QRect empty = openHistory();
    QVERIFY2(!empty.isNull(), "no History");
    QList<int> rows;
    auto rowsSettle = [&](int count) {
        rows.clear();
        return waitUntil(
            [&] {
                const QList<int> was = rows;
                rows = historyRows(m_x->grab(), empty);
                return rows.size() == count && rows == was;
            },
            15000);
    };
    auto expectRows = [&](int count, const QString& after) {
        // The pointer off the list, where it would cut its lines of words.
        xdotool(*m_x, {QStringLiteral("mousemove"), QString::number(kScreen.width() - 1),
                       QString::number(kScreen.height() - 1)});
        QVERIFY2(
            rowsSettle(count),
            qPrintable(QStringLiteral("%1 rows in History after %2, not %3").arg(rows.size()).arg(after).arg(count)));
    };
    // The empty row, Survey's creation and its three points.
    expectRows(5, QStringLiteral("the points"));
    if (QTest::currentTestFailed())
        return;
    const QString survey = m_layerFile;
    const QString list = m_home.programDir() + QStringLiteral("/data/user/temp/ka_layers.db");
    const QString older = m_home.root + QStringLiteral("/older.db");
    QCOMPARE(sqlite(list, QStringLiteral(".backup '%1'").arg(older)), QString());
    newLayer(QString(), QStringLiteral("Base"));
    if (QTest::currentTestFailed())
        return;
    m_layerFile = survey;
    expectRows(6, QStringLiteral("Base"));
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(QProcess::execute(QStringLiteral("cp"), {older, list + QStringLiteral(".part")}), 0);
    QCOMPARE(QProcess::execute(QStringLiteral("mv"), {list + QStringLiteral(".part"), list}), 0);
    const QString main = mainWindow();
    auto keysToTheWindow = [&] { xdotool(*m_x, {QStringLiteral("windowfocus"), QStringLiteral("--sync"), main}); };

    // Ctrl+Z right after the dialog: Base's creation leaves History,
    // nothing written, one box whose one line also tells what the list
    // lacks (Base).
    const QList<Window> before = viewableWindows(*m_x);
    const QString droppedWords = said("was dropped", "移出历史记录");
    const QString listWords = said("\"ka_layers.db\"", "替换了“ka_layers.db”的文件");
    keysToTheWindow();
    key(QStringLiteral("ctrl+z"));
    QList<Window> box;
    QVERIFY2(!(box = waitForNewWindow(*m_x, before, 15000)).isEmpty(), "no box after Ctrl+Z");
    QCOMPARE(box.size(), 1);
    expectWords({listWords, droppedWords, said("lacks 1 of the layers", "文件夹中的 1 个")}, box.first().rect,
                QStringLiteral("1-dropped"));
    if (QTest::currentTestFailed())
        return;
    QVERIFY(
        readsAs(m_x->grab(), said("lacks 1 of", "文件夹中的 1"), said("lacks 2 of", "文件夹中的 2"), box.first().rect));
    answerBox([&] { return !stillShown(*m_x, box.first().id); }, QStringLiteral("the box stayed"));
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(stored().value(1), 3);
    expectRows(5, QStringLiteral("the first Ctrl+Z"));
    if (QTest::currentTestFailed())
        return;

    // The steps below stay undoable: Ctrl+Z takes the third point back, a
    // click on Survey's row the other two; their rows stay, greyed.
    keysToTheWindow();
    key(QStringLiteral("ctrl+z"));
    QVERIFY2(waitUntil([&] { return stored().value(1) == 2; }, 15000), "Ctrl+Z did not undo the third point");
    expectRows(5, QStringLiteral("the second Ctrl+Z"));
    if (QTest::currentTestFailed())
        return;
    clickAt(*m_x, QPoint(empty.center().x(), rows[1]));
    QVERIFY2(waitUntil([&] { return stored().value(1) == 0; }, 15000), "a click did not undo the points");
    QVERIFY2(newWindows(*m_x, before).isEmpty(), "a box came for undoing the points");
    expectRows(5, QStringLiteral("the click on Survey's row"));
    if (QTest::currentTestFailed())
        return;
    // The empty row: Survey's creation, a step of the list, leaves too.
    clickAt(*m_x, QPoint(empty.center().x(), rows[0]));
    QVERIFY2(!(box = waitForNewWindow(*m_x, before, 15000)).isEmpty(), "no box after the click");
    expectWords({listWords, droppedWords}, box.first().rect, QStringLiteral("2-dropped"));
    if (QTest::currentTestFailed())
        return;
    answerBox([&] { return !stillShown(*m_x, box.first().id); }, QStringLiteral("the box stayed"));
    if (QTest::currentTestFailed())
        return;
    expectRows(4, QStringLiteral("the click on the empty row"));
}

// A polygon half drawn on the mixed layer, then a polygon layer chosen in
// the tree: the polygon tool stays on and the layer now current takes
// polygons, so the drawing stays on the map and, finished, goes into that
// layer.
void TestAppJourney::halfDrawnPolygonGoesIntoTheLayerChosen()
{
    QFETCH(QString, locale);
    start(QStringLiteral("halfdrawn-") + QString::fromLatin1(QTest::currentDataTag()), locale);
    if (!QTest::currentTestFailed())
        newLayer();
    if (!QTest::currentTestFailed())
        newLayer(said("Polygon Layer", "面图层"), QStringLiteral("Lakes"));
    if (QTest::currentTestFailed())
        return;
    const QString lakes = m_layerFile;
    const QString survey = m_madeLayers.first();
    // The mixed layer current again, its row found by its name.
    const QRect tree(0, 120, 260, 200);
    QRect row = waitForWords(QStringLiteral("Survey"), tree);
    QVERIFY2(!row.isNull(), "Survey is not listed");
    clickAt(*m_x, row.center());
    const QRect foot(m_main.left(), m_main.bottom() - 40, m_main.width() / 3, 41);
    QVERIFY2(!waitForWords(QStringLiteral("Survey"), foot).isNull(), "Survey is not the current layer");
    // The polygon tool, which the new polygon layer turned on, stays on.
    const QPoint centre = m_map.center();
    const QList<QPoint> corners{centre + QPoint(-200, -100), centre + QPoint(-60, -100), centre + QPoint(-60, 20)};
    for (const QPoint& corner : corners)
        clickAt(*m_x, corner);
    // The corners marked on the map.
    auto marked = [&](const QImage& screen) {
        return std::count_if(corners.begin(), corners.end(), [&](const QPoint& p) {
            return pixelsNear(screen, p, 5, [](QRgb c) { return !onTiles(c); }) > 8;
        });
    };
    QImage screen;
    const bool drawn = waitUntil(
        [&] {
            screen = steadyView();
            return marked(screen) == corners.size();
        },
        15000);
    screen.save(m_home.root + QStringLiteral("/1-drawn.png"));
    QVERIFY2(drawn, "the half-drawn polygon is not shown");

    // Lakes chosen: the current layer once the status bar names it, the
    // drawing still shown.
    row = waitForWords(QStringLiteral("Lakes"), tree);
    QVERIFY2(!row.isNull(), "Lakes is not listed");
    clickAt(*m_x, row.center());
    QVERIFY2(!waitForWords(QStringLiteral("Lakes"), foot).isNull(), "Lakes is not the current layer");
    screen = steadyView();
    screen.save(m_home.root + QStringLiteral("/2-lakes.png"));
    QCOMPARE(marked(screen), corners.size());

    // Finished with a double click: a polygon of Lakes, none of Survey.
    const QPoint last = centre + QPoint(-200, 20);
    xdotool(*m_x, {QStringLiteral("mousemove"), QString::number(last.x()), QString::number(last.y()),
                   QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("1")});
    QVERIFY2(waitUntil([&] { return stored().value(3) == 1; }, 15000), "no polygon stored in Lakes");
    m_layerFile = survey;
    QCOMPARE(stored().value(3), 0);
    m_layerFile = lakes;
}

void TestAppJourney::cellsKeepWhatIsTyped()
{
    if (!layerWithPoints(QStringLiteral("cells")))
        return;
    quitFromMenu();
    if (QTest::currentTestFailed())
        return;
    const QStringList columns = depthAndSurveyedFields();
    if (QTest::currentTestFailed())
        return;
    // Every depth 2.5, no survey date yet.
    QCOMPARE(sqlite(m_layerFile, QStringLiteral("ALTER TABLE attribute ADD COLUMN %1 REAL; "
                                                "ALTER TABLE attribute ADD COLUMN %2 TEXT; "
                                                "UPDATE attribute SET %1 = 2.5; SELECT changes();")
                                     .arg(columns[0], columns[1])),
             QStringLiteral("3"));
    // The survey dates stored, one a line.
    auto dates = [&] {
        return sqlite(m_layerFile, QStringLiteral("SELECT %1 FROM attribute WHERE %1 IS NOT NULL;").arg(columns[1]));
    };
    startAgain();
    if (QTest::currentTestFailed())
        return;
    chooseFromMenu(treeRow(1) + m_main.topLeft(), 3, said("Open Attribute Table", "打开属性表"));
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(waitUntil([&] { return tableShown(); }, 10000), "no attribute table");
    const QRect table(m_map.left(), m_map.center().y(), m_map.width(), m_map.bottom() - m_map.center().y());
    const QRect depth = waitForWords(QStringLiteral("2.5"), table);
    const QRect surveyed = waitForWords(QStringLiteral("surveyed"), table);
    QVERIFY2(!depth.isNull() && !surveyed.isNull(), "no depth or surveyed column");
    m_x->grab().save(m_home.root + QStringLiteral("/1-shown.png"));
    auto doubleClick = [&](const QPoint& at) {
        xdotool(*m_x, {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                       QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("1")});
    };

    // A survey date typed into an empty cell (the day alone in English,
    // whose editor shows seconds; the date as it is written in Chinese, the
    // time of day left as the editor opens): the file holds what the editor
    // showed, with no fractions of a second or seconds it did not show of
    // the time it was opened.
    const QPoint surveyedCell(surveyed.center().x(), depth.center().y());
    doubleClick(surveyedCell);
    type(said("25", "2024/12/25"));
    key(QStringLiteral("Return"));
    const QRegularExpression kept(QRegularExpression::anchoredPattern(
        said("\\d{4}-\\d\\d-25 \\d\\d:\\d\\d:\\d\\d", "2024-12-25 \\d\\d:\\d\\d:00")));
    QVERIFY2(waitUntil([&] { return !dates().isEmpty(); }, 10000), "the date is not in the file");
    QVERIFY2(kept.match(dates()).hasMatch(), qPrintable(QStringLiteral("the file holds %1").arg(dates())));
    const QString shown = QLocale::c().toString(QDate::fromString(dates().left(10), Qt::ISODate), "d MMM yyyy");
    expectWords({said(qPrintable(shown), "2024/12/25")}, table, QStringLiteral("2-date"));
    if (QTest::currentTestFailed())
        return;

    // 1e400 typed into the same row's depth, which no real holds: Return, and
    // then a click on another cell, each bring a box that names the field
    // and says why; the file keeps 2.5.
    const struct
    {
        const char* name;
        std::function<void()> leave;
    } ways[] = {
        {"3-refused-on-Return", [&] { key(QStringLiteral("Return")); }},
        {"4-refused-on-a-click", [&] { clickAt(*m_x, surveyedCell); }},
    };
    for (const auto& way : ways) {
        doubleClick(depth.center());
        key(QStringLiteral("ctrl+a"));
        type(QStringLiteral("1e400"));
        const QList<Window> before = viewableWindows(*m_x);
        way.leave();
        QList<Window> box;
        QVERIFY2(!(box = waitForNewWindow(*m_x, before, 10000)).isEmpty(),
                 qPrintable(QStringLiteral("%1: nothing is said").arg(way.name)));
        expectWords({QStringLiteral("depth"), said("beyond", "超出了")}, box.first().rect,
                    QString::fromLatin1(way.name));
        if (QTest::currentTestFailed())
            return;
        answerBox([&] { return newWindows(*m_x, before).isEmpty(); }, QStringLiteral("the box stayed"));
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(sqlite(m_layerFile, QStringLiteral("SELECT count(*) FROM attribute WHERE %1 = 2.5;").arg(columns[0])),
                 QStringLiteral("3"));
    }
}

// The map centred on the date line by a search for "180,0": a point clicked
// east of it goes in where the status bar reads it (the longitude folded
// into -180..180), one clicked west likewise; a line drawn across it is
// refused with a box that says why, one drawn wholly east of it is stored
// folded. Nothing drawn goes without a word.
void TestAppJourney::dateLineClicksAreKeptOrTold()
{
    if (!newLayerStarted(QStringLiteral("dateline")))
        return;
    const QRect top(m_main.left(), m_map.top() - 20, 520, 90);
    const QRect field = waitForWords(said("Search Maps", "搜索地图"), top);
    QVERIFY2(!field.isNull(), "no search field over the map");
    clickAt(*m_x, field.center());
    type(QStringLiteral("180,0"));
    key(QStringLiteral("Return"));
    const QPoint centre = m_map.center();
    // Centred on the place found: its red pin in the middle of the map.
    const bool centred = waitUntil(
        [&] {
            return pixelsNear(steadyView(), centre, 20,
                              [](QRgb c) { return qRed(c) > 180 && qGreen(c) < 90 && qBlue(c) < 90; })
                   > 20;
        },
        30000);
    m_x->grab().save(m_home.root + QStringLiteral("/1-centred.png"));
    QVERIFY2(centred, "the map is not centred on the date line");

    // A click east and a click west of the date line (the point tool the
    // new layer turned on): each stored where the status bar reads it.
    const QList<QPoint> clicks{centre + QPoint(150, 60), centre + QPoint(-150, 60)};
    for (int n = 0; n < clicks.size(); ++n) {
        clickAt(*m_x, clicks[n]);
        QVERIFY2(waitUntil([&] { return stored().value(1) == n + 1; }, 15000),
                 qPrintable(QStringLiteral("point %1 is not stored").arg(n + 1)));
        const QString x = runTool(QStringLiteral("spatialite"),
                                  {m_layerFile, QStringLiteral("SELECT printf('%.8f', X(geom)) FROM feature WHERE "
                                                               "deleted = 0 ORDER BY fid DESC LIMIT 1;")},
                                  m_x->display())
                              .trimmed()
                              .split(QLatin1Char('\n'))
                              .last();
        // 150 pixels from 180 degrees at this level: within a hundredth of
        // a degree of it, on the side clicked, as the status bar reads it.
        QVERIFY2(n == 0 ? x.startsWith(QStringLiteral("-179.99")) : x.startsWith(QStringLiteral("179.99")),
                 qPrintable(x));
        m_x->grab().save(m_home.root + QStringLiteral("/2-point-%1.png").arg(n + 1));
    }

    // A line across the date line: refused, and a box says why.
    openCategory(0);
    clickRibbonButton(QStringLiteral(":/style/toolbar_edit/Line.svg"));
    if (QTest::currentTestFailed())
        return;
    const QList<Window> before = viewableWindows(*m_x);
    const QList<QPoint> across{centre + QPoint(-200, -120), centre + QPoint(-60, -60), centre + QPoint(120, -120)};
    clickAt(*m_x, across[0]);
    clickAt(*m_x, across[1]);
    xdotool(*m_x, {QStringLiteral("mousemove"), QString::number(across[2].x()), QString::number(across[2].y()),
                   QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("1")});
    const QList<Window> box = waitForNewWindow(*m_x, before, 20000);
    if (box.isEmpty())
        m_x->grab().save(m_home.root + QStringLiteral("/3-no-box.png"));
    QVERIFY2(!box.isEmpty(), "no box for the line across the date line");
    expectWords({said("it would cross the 180° meridian", "它会跨过180°经线"), QStringLiteral("Survey")},
                box.first().rect, QStringLiteral("3-refused"));
    if (QTest::currentTestFailed())
        return;
    answerBox([&] { return newWindows(*m_x, before).isEmpty(); }, QStringLiteral("the box stayed"));
    QCOMPARE(stored().value(2), 0);

    // A line wholly east of it: stored, folded.
    const QList<QPoint> east{centre + QPoint(40, -120), centre + QPoint(120, -60), centre + QPoint(200, -120)};
    clickAt(*m_x, east[0]);
    clickAt(*m_x, east[1]);
    xdotool(*m_x, {QStringLiteral("mousemove"), QString::number(east[2].x()), QString::number(east[2].y()),
                   QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("1")});
    QVERIFY2(waitUntil([&] { return stored().value(2) == 1; }, 15000), "the line east of the date line is not stored");
    const QString span = runTool(QStringLiteral("spatialite"),
                                 {m_layerFile, QStringLiteral("SELECT MbrMinX(geom) > -180 AND MbrMaxX(geom) < -179.99 "
                                                              "FROM feature WHERE deleted = 0 AND type = 2;")},
                                 m_x->display())
                             .trimmed()
                             .split(QLatin1Char('\n'))
                             .last();
    QCOMPARE(span, QStringLiteral("1"));
    QVERIFY2(newWindows(*m_x, before).isEmpty(), "a box came for the line east of the date line");
    m_x->grab().save(m_home.root + QStringLiteral("/4-line.png"));
}

QString TestAppJourney::storedLineStyle(int n) const
{
    return sqlite(m_layerFile, QStringLiteral("SELECT json_extract(s.sld, '$.paint[0].\"line-width\"') || '|' || "
                                              "json_extract(l.json, '$.paint.\"text-placement\"') FROM feature f "
                                              "JOIN style s ON s.id = f.style_id JOIN label l ON l.id = f.label_id "
                                              "WHERE f.type = 2 AND f.deleted = 0 ORDER BY f.fid LIMIT 1 OFFSET %1;")
                                   .arg(n));
}

QString TestAppJourney::savedLineDefaults() const
{
    // Read from the file as it stands: the program writes it at each change.
    QSettings settings(m_home.configPath(), QSettings::IniFormat);
    const QJsonObject symbol =
        QJsonDocument::fromJson(settings.value(QStringLiteral("Style/line_symbol")).toString().toUtf8()).object();
    const QJsonObject label =
        QJsonDocument::fromJson(settings.value(QStringLiteral("Style/line_label")).toString().toUtf8()).object();
    const QJsonValue width = symbol.value(QStringLiteral("paint")).toArray().at(0).toObject().value("line-width");
    const QJsonValue placement = label.value(QStringLiteral("paint")).toObject().value("text-placement");
    return QStringLiteral("%1|%2").arg(width.isUndefined() ? QString() : QString::number(width.toDouble()),
                                       placement.toString());
}

void TestAppJourney::undoneStyleStaysUndoneAfterARestart()
{
    if (!newLayerStarted(QStringLiteral("undone")))
        return;
    const QPoint centre = m_map.center();
    drawLine(centre);
    QVERIFY2(waitUntil([&] { return stored().value(2) == 1; }, 15000), "no line stored");
    key(QStringLiteral("Escape"));
    const QString drawn = storedLineStyle(0);
    QCOMPARE(drawn, QStringLiteral("1|Line"));

    // The line's row; its style category (Map, Widget, Helps, Mixed Layer,
    // Line Style, Line Labeling). English: Width ▸ Customize... 128;
    // Chinese: Width ▸ 16.
    clickAt(*m_x, treeRow(2));
    openCategory(4);
    if (QTest::currentTestFailed())
        return;
    const bool english = !QByteArray(QTest::currentDataTag()).startsWith("Chinese");
    const QString width = english ? QStringLiteral("128") : QStringLiteral("16");
    const QPoint widthButton = findButton(QStringLiteral(":/style/toolbar_feature/Line_Width.svg"));
    QVERIFY2(!widthButton.isNull(), "no Width in the line's style category");
    const QList<Window> before = viewableWindows(*m_x);
    chooseFromMenu(widthButton, 1, english ? QStringLiteral("Customize...") : QStringLiteral("16"));
    if (QTest::currentTestFailed())
        return;
    if (english) {
        QVERIFY2(!waitForNewWindow(*m_x, before, 10000).isEmpty(), "no Customize Width");
        key(QStringLiteral("ctrl+a"));
        type(width);
        key(QStringLiteral("Return"));
        QVERIFY2(waitUntil([&] { return newWindows(*m_x, before).isEmpty(); }, 10000), "the dialog stayed");
    }
    auto follows = [&](const QString& line, const QString& saved) {
        return waitUntil([&] { return storedLineStyle(0) == line && savedLineDefaults() == saved; }, 15000);
    };
    QVERIFY2(follows(width + QStringLiteral("|Line"), width + QStringLiteral("|")),
             qPrintable(storedLineStyle(0) + QStringLiteral(" / ") + savedLineDefaults()));

    // Line Labeling ▸ Curve Along Line, right of the label presets (in
    // English its words fill two rows).
    openCategory(5);
    if (QTest::currentTestFailed())
        return;
    const QRect curve =
        waitForWords(said("Curve", "沿线弯曲"), QRect(kScreen.width() / 2, 35, kScreen.width() / 2, 80));
    if (curve.isNull())
        m_x->grab().save(m_home.root + QStringLiteral("/no-curve.png"));
    QVERIFY2(!curve.isNull(), "no Curve Along Line in the line's label category");
    clickAt(*m_x, curve.center());
    QVERIFY2(follows(width + QStringLiteral("|Curved"), width + QStringLiteral("|Curved")),
             qPrintable(storedLineStyle(0) + QStringLiteral(" / ") + savedLineDefaults()));

    // Undone twice, redone and undone again by keys: the settings file
    // follows the line's file each time.
    key(QStringLiteral("ctrl+z"));
    QVERIFY2(
        follows(width + QStringLiteral("|Line"), width + QStringLiteral("|Line")),
        qPrintable(QStringLiteral("first undo: ") + storedLineStyle(0) + QStringLiteral(" / ") + savedLineDefaults()));
    key(QStringLiteral("ctrl+z"));
    QVERIFY2(
        follows(QStringLiteral("1|Line"), QStringLiteral("1|Line")),
        qPrintable(QStringLiteral("second undo: ") + storedLineStyle(0) + QStringLiteral(" / ") + savedLineDefaults()));
    key(QStringLiteral("ctrl+shift+z"));
    QVERIFY2(follows(width + QStringLiteral("|Line"), width + QStringLiteral("|Line")),
             qPrintable(QStringLiteral("redo: ") + storedLineStyle(0) + QStringLiteral(" / ") + savedLineDefaults()));
    key(QStringLiteral("ctrl+z"));
    QVERIFY2(
        follows(QStringLiteral("1|Line"), QStringLiteral("1|Line")),
        qPrintable(QStringLiteral("last undo: ") + storedLineStyle(0) + QStringLiteral(" / ") + savedLineDefaults()));

    // Started again: a line drawn now takes the defaults as they were, one
    // pixel wide on the map as the first line was.
    quitFromMenu();
    if (QTest::currentTestFailed())
        return;
    startAgain();
    if (QTest::currentTestFailed())
        return;
    // Right of the first line.
    const QList<QPoint> line = drawLine(m_map.center() + QPoint(250, 0));
    QVERIFY2(waitUntil([&] { return stored().value(2) == 2; }, 15000), "no line stored after the new start");
    key(QStringLiteral("Escape"));
    QCOMPARE(storedLineStyle(1), drawn);
    // Across the middle of its second segment, which runs at 45 degrees: a
    // line one pixel wide, smoothed, inks a few pixels of a column; one of 16
    // or 128 pixels inks far more.
    const QPoint middle = (line[1] + line[2]) / 2;
    QImage screen;
    auto inked = [&](const QImage& shot) {
        int count = 0;
        for (int y = middle.y() - 40; y <= middle.y() + 40; ++y)
            count += near(shot.pixel(middle.x(), y), kLineColour, 40);
        return count;
    };
    const bool thin = waitUntil(
        [&] {
            screen = steadyView();
            const int count = inked(screen);
            return count > 0 && count <= 4;
        },
        15000);
    screen.save(m_home.root + QStringLiteral("/1-again.png"));
    QVERIFY2(thin, qPrintable(QStringLiteral("the new line inks %1 pixels across").arg(inked(screen))));
}

void TestAppJourney::curvedLabelShowsEveryCharacter()
{
    if (!newLayerStarted(QStringLiteral("curved")))
        return;
    // A V of two 200 px legs, in the default style and label: the name
    // (未命名线) straight along the first leg.
    const QPoint centre = m_map.center();
    openCategory(0);
    clickRibbonButton(QStringLiteral(":/style/toolbar_edit/Line.svg"));
    const QList<QPoint> v{centre + QPoint(-300, -80), centre + QPoint(-160, 60), centre + QPoint(-20, -80)};
    clickAt(*m_x, v[0]);
    clickAt(*m_x, v[1]);
    xdotool(*m_x, {QStringLiteral("mousemove"), QString::number(v[2].x()), QString::number(v[2].y()),
                   QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("1")});
    QVERIFY2(waitUntil([&] { return stored().value(2) == 1; }, 15000), "no line stored");
    key(QStringLiteral("Escape"));
    // The label's white (a black halo around it) about the V.
    const QRect around = QRect(v[0], v[2]).normalized().united(QRect(v[1], QSize(1, 1))).adjusted(-60, -60, 60, 60);
    auto white = [&](const QImage& screen) {
        int count = 0;
        for (int y = around.top(); y <= around.bottom(); ++y)
            for (int x = around.left(); x <= around.right(); ++x) {
                const QRgb c = screen.pixel(x, y);
                count += qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) > 200;
            }
        return count;
    };
    // The label's length: the farthest apart two of its white pixels lie.
    auto whiteLength = [&](const QImage& screen) {
        QVector<QPoint> points;
        for (int y = around.top(); y <= around.bottom(); ++y)
            for (int x = around.left(); x <= around.right(); ++x) {
                const QRgb c = screen.pixel(x, y);
                if (qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) > 200)
                    points << QPoint(x, y);
            }
        double longest = 0;
        for (int i = 0; i < points.size(); ++i)
            for (int j = i + 1; j < points.size(); ++j)
                longest = std::max(
                    longest, std::hypot(double(points[i].x() - points[j].x()), double(points[i].y() - points[j].y())));
        return longest;
    };
    // Read once two grabs a moment apart agree.
    auto steadyWhite = [&](QImage* screen, const std::function<bool(int)>& wanted) {
        int count = -1;
        return waitUntil(
            [&] {
                const int before = count;
                QThread::msleep(300);
                count = white(*screen = steadyView());
                return count == before && wanted(count);
            },
            15000);
    };
    QImage straight;
    const bool labelled = steadyWhite(&straight, [](int count) { return count > 40; });
    straight.save(m_home.root + QStringLiteral("/1-straight.png"));
    QVERIFY2(labelled, qPrintable(QStringLiteral("no label along the line: %1 white pixels").arg(white(straight))));
    const int whole = white(straight);

    // The line's own row, its Line Labeling category, "Curve Above Line".
    clickAt(*m_x, treeRow(2));
    openCategory(5);
    if (QTest::currentTestFailed())
        return;
    // "Curve Above Line" shows once the gallery's row of "Curve Along Line"
    // is turned by the arrow right of it (or its whole list opens there),
    // its icon made smaller by a caption of two lines.
    const QPoint last = findButton(QStringLiteral(":/Resource/line_placement/curve_along_line.svg"));
    QVERIFY2(!last.isNull(), "no Curve Along Line in the Line Labeling category");
    const QRect gallery(last.x() - 240, 35, 320, 240);
    const QImage before = m_x->grab().copy(gallery);
    clickAt(*m_x, last + QPoint(40, 13));
    QVERIFY2(waitUntil([&] { return m_x->grab().copy(gallery) != before; }, 10000), "the gallery did not turn");
    QPoint curveAbove;
    waitUntil(
        [&] {
            const QImage screen = m_x->grab();
            for (int size = 32; size >= 14 && curveAbove.isNull(); --size) {
                QImage icon(size, size, QImage::Format_ARGB32_Premultiplied);
                icon.fill(Qt::transparent);
                {
                    QPainter painter(&icon);
                    QSvgRenderer(QStringLiteral(":/Resource/line_placement/curve_above_line.svg")).render(&painter);
                }
                const QPoint at = findPicture(screen, onBackground(icon, Qt::white), gallery);
                if (!at.isNull())
                    curveAbove = at + QPoint(size / 2, size / 2);
            }
            return !curveAbove.isNull();
        },
        10000);
    m_x->grab().save(m_home.root + QStringLiteral("/2-placements.png"));
    QVERIFY2(!curveAbove.isNull(), "no Curve Above Line in the Line Labeling category");
    clickAt(*m_x, curveAbove);
    // Stored as the line's label style.
    const QString labelStyle = QStringLiteral(
        "SELECT l.json FROM feature f JOIN label l ON l.id = f.label_id WHERE f.type = 2 AND f.deleted = 0;");
    QVERIFY2(waitUntil(
                 [&] {
                     const QString json = sqlite(m_layerFile, labelStyle);
                     return json.contains(QLatin1String("\"Curved\"")) && json.contains(QLatin1String("AboveLine"));
                 },
                 10000),
             qPrintable(sqlite(m_layerFile, labelStyle)));
    // Moved off the line, above it: the straight label's place left.
    QImage curved;
    const bool moved =
        steadyWhite(&curved, [&](int count) { return count > 40 && curved.copy(around) != straight.copy(around); });
    curved.save(m_home.root + QStringLiteral("/2-curved.png"));
    QVERIFY2(moved, "the label did not move");
    const int shown = white(curved);
    QVERIFY2(shown >= whole * 0.85 && shown <= whole * 1.15,
             qPrintable(QStringLiteral("%1 white pixels curved, %2 straight").arg(shown).arg(whole)));
    // As long as the straight label: characters over one another shorten it.
    const double length = whiteLength(curved), straightLength = whiteLength(straight);
    QVERIFY2(length >= straightLength * 0.85 && length <= straightLength * 1.15,
             qPrintable(QStringLiteral("%1 px long curved, %2 straight").arg(length).arg(straightLength)));
}

// Two point layers: "Two" of two points, then "Three2" of three points
// elsewhere. sqlite3 copies Two's file beside Three2's and the copy is
// renamed over it, as such tools do. Three2's table opened: one box says
// that another program replaced its file, shown as it now stands, and that
// the file lacks the 3 points shown; the table then counts 2.
void TestAppJourney::pointLayerReplacedSaysWhatItLacks()
{
    QFETCH(QString, locale);
    start(QStringLiteral("proreplaced-") + QString::fromLatin1(QTest::currentDataTag()), locale);
    if (!QTest::currentTestFailed())
        newLayer(said("Point Layer", "点图层"), QStringLiteral("Two"));
    if (QTest::currentTestFailed())
        return;
    const QString two = m_layerFile;
    const QPoint centre = m_map.center();
    const QList<QPoint> twoPoints{centre + QPoint(-220, 80), centre + QPoint(-60, 80)};
    for (int n = 0; n < twoPoints.size(); ++n) {
        clickAt(*m_x, twoPoints[n]);
        QVERIFY2(waitUntil([&] { return stored().value(1) == n + 1; }, 15000),
                 qPrintable(QStringLiteral("point %1 of Two not stored").arg(n + 1)));
    }
    // The dialog offers the kind made last.
    newLayer(QString(), QStringLiteral("Three2"));
    if (!QTest::currentTestFailed())
        addPoints();
    if (QTest::currentTestFailed())
        return;
    const QString three = m_layerFile;
    QCOMPARE(sqlite(two, QStringLiteral(".backup '%1'").arg(three + QStringLiteral(".part"))), QString());
    QCOMPARE(runAsUser(QStringLiteral("mv"), {three + QStringLiteral(".part"), three}), 0);

    // Three2's table from its row's menu.
    const QRect tree(0, 120, 300, 200);
    const QRect row = waitForWords(QStringLiteral("Three2"), tree);
    QVERIFY2(!row.isNull(), "Three2 is not listed");
    const QList<Window> before = viewableWindows(*m_x);
    chooseFromMenu(row.center(), 3, said("Open Attribute Table", "打开属性表"));
    if (QTest::currentTestFailed())
        return;
    QList<Window> box;
    QVERIFY2(!(box = waitForNewWindow(*m_x, before, 15000)).isEmpty(), "no box after the table opened");
    QCOMPARE(box.size(), 1);
    expectWords({QStringLiteral("Three2"), said("replaced the file", "替换了"),
                 said("lacks 3 of the features", "所显示要素中的 3 个")},
                box.first().rect, QStringLiteral("1-box"));
    if (QTest::currentTestFailed())
        return;
    // The count, not another, where it stands on one line with the words
    // before it (the Chinese line wraps between them).
    if (!QByteArray(QTest::currentDataTag()).startsWith("Chinese"))
        QVERIFY(readsAs(m_x->grab(), QStringLiteral("lacks 3 of"), QStringLiteral("lacks 2 of"), box.first().rect));
    answerBox([&] { return !stillShown(*m_x, box.first().id); }, QStringLiteral("the box stayed"));
    if (QTest::currentTestFailed())
        return;
    expectWords({said("of 2 selected", "选择 0 项，共 2 项")}, QRect(m_map.left() - 4, m_map.bottom() - 10, 400, 40),
                QStringLiteral("2-table-count"));
    if (QTest::currentTestFailed())
        return;
    QVERIFY(m_x->caughtUp(m_x->followed(), busy(30000)));
    QVERIFY2(newWindows(*m_x, before).isEmpty(), "another box came");
}

void TestAppJourney::undeclaredChineseNamesShown()
{
    QFETCH(QString, locale);
    start(QStringLiteral("undeclared-") + QString::fromLatin1(QTest::currentDataTag()), locale);
    if (QTest::currentTestFailed())
        return;
    // Two point files of one extent, their corners unnamed, "北京市" at the
    // middle's latitude: left of the middle in GBK with no .cpg and no code
    // page, right of it in UTF-8 said so.
    const QString name = QStringLiteral("北京市");
    auto write = [&](const QString& file, QTextCodec* codec, double x) {
        const QString base = m_home.root + QLatin1Char('/') + file;
        KaTest::writeShapes(base, 1,
                            {KaTest::pointShape(116, 39), KaTest::pointShape(117, 40), KaTest::pointShape(x, 39.5)});
        // The headers' bounds are the points', which the map zooms to.
        for (const QString& suffix : {QStringLiteral(".shp"), QStringLiteral(".shx")}) {
            QFile part(base + suffix);
            QVERIFY(part.open(QIODevice::ReadWrite) && part.seek(36));
            part.write(KaTest::doubles({116, 39, 117, 40}));
        }
        QFile prj(base + QStringLiteral(".prj"));
        QVERIFY(prj.open(QIODevice::WriteOnly));
        prj.write("GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\",6378137.0,298.257223563]],"
                  "PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]");
        QFile dbf(base + QStringLiteral(".dbf"));
        QVERIFY(dbf.open(QIODevice::WriteOnly));
        dbf.write(KaTest::dbfBytes({{codec->fromUnicode(QStringLiteral("名称")), 'C', 20}},
                                   {{""}, {""}, {codec->fromUnicode(name)}}));
    };
    write(QStringLiteral("gbk"), QTextCodec::codecForName("GBK"), 116.25);
    write(QStringLiteral("utf8"), QTextCodec::codecForName("UTF-8"), 116.7);
    if (QTest::currentTestFailed())
        return;
    QFile cpg(m_home.root + QStringLiteral("/utf8.cpg"));
    QVERIFY(cpg.open(QIODevice::WriteOnly) && cpg.write("UTF-8") == 5);
    cpg.close();

    // File ▸ Open File, the path typed: three plain notices, then the
    // fourth with its check box, which says what ticking it does.
    const QString notice = said("Temporary layer is in read-only mode", "临时图层为只读，不能编辑要素。");
    const QString gbk = m_home.root + QStringLiteral("/gbk.shp");
    const QString utf8 = m_home.root + QStringLiteral("/utf8.shp");
    QList<Window> before;
    int n = 0;
    for (const QString& path : {utf8, gbk, utf8}) {
        before = openFileAnswering(path, notice, QStringLiteral("1-notice-%1").arg(++n));
        if (QTest::currentTestFailed())
            return;
    }
    before = openFileAnswering(gbk, said("Don't show this again", "不再提示"), QStringLiteral("2-fourth-notice"));
    if (QTest::currentTestFailed())
        return;

    // The labels: white words right of each named point, the GBK file's left
    // of the map's middle and the UTF-8 file's right of it, alike.
    auto white = [](QRgb c) { return qRed(c) > 230 && qGreen(c) > 230 && qBlue(c) > 230; };
    auto ink = [&](const QImage& screen, const QRect& area) {
        QRect box;
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (white(screen.pixel(x, y))) {
                    box |= QRect(x, y, 1, 1);
                    ++count;
                }
        return qMakePair(box, count);
    };
    // A band about the middle's latitude: the named points' pins and
    // labels, not the corners'.
    const QPoint middle = m_map.center();
    const QRect left(m_map.left() + 2, middle.y() - 45, middle.x() - m_map.left() - 2, 75);
    const QRect right(middle.x(), middle.y() - 45, m_map.right() - 2 - middle.x(), 75);
    QImage screen;
    QPair<QRect, int> ours;
    QPair<QRect, int> theirs;
    auto alike = [&] {
        const int before = ours.second + theirs.second;
        QThread::msleep(300);
        screen = steadyView();
        ours = ink(screen, left);
        theirs = ink(screen, right);
        // A label of some words, no white ground; the two drawn at other
        // fractions of a pixel ("������" would be twice as wide).
        return ours.second + theirs.second == before && theirs.second > 30 && theirs.first.width() < 150
               && ours.second > 0.75 * theirs.second && ours.second < 1.33 * theirs.second
               && ours.first.width() > 0.8 * theirs.first.width() && ours.first.width() < 1.25 * theirs.first.width()
               && qAbs(ours.first.height() - theirs.first.height()) <= 4;
    };
    const bool labelled = waitUntil(alike, 15000);
    screen.save(m_home.root + QStringLiteral("/3-labels.png"));
    QVERIFY2(labelled, qPrintable(QStringLiteral("GBK label %1x%2 (%3 px), UTF-8 label %4x%5 (%6 px)")
                                      .arg(ours.first.width())
                                      .arg(ours.first.height())
                                      .arg(ours.second)
                                      .arg(theirs.first.width())
                                      .arg(theirs.first.height())
                                      .arg(theirs.second)));

    // The GBK layer's table from its own category (Map, Widget, Helps,
    // Point Layer): its field's name and its value as written.
    openCategory(3);
    clickRibbonButton(QStringLiteral(":/Resource/attribute.svg"));
    QVERIFY2(waitUntil([&] { return tableShown(); }, 10000), "no attribute table");
    expectWords({QStringLiteral("名称"), name}, m_map, QStringLiteral("4-table"));
}

// Survey's three points, then a shapefile of one point imported into it: a
// feature folder "folderA" of its own. sqlite3 copies Survey's file and the
// copy loses a point. folderA's Import chosen; while its dialog is open the
// copy is renamed over the file, the map draws anew, its reads find the copy
// and one box tells it. The path typed and Return: one box says the import
// could not be written to Survey because another program replaced the
// file; the file stays as the copy holds it, and the program goes on.
void TestAppJourney::folderImportWhileItsFileIsReplaced()
{
    if (!layerWithPoints(QStringLiteral("folderimport")))
        return;
    const QString shapefile =
        writePointShapefile(QStringLiteral("folderA"), "x,y,id\n105.2,30.1,1\n", QStringLiteral("id"), false);
    QVERIFY(QFileInfo::exists(shapefile));
    const QRect tree(0, 120, 300, 200);
    {
        const QList<Window> before = viewableWindows(*m_x);
        if (!importFromLayerMenu(shapefile))
            return;
        QVERIFY2(waitUntil([&] { return stored().value(1) == 4; }, 60000), "the import stored nothing");
        // What the layer lacks of the file's fields is told in a box.
        QVERIFY2(waitUntil([&] { return newWindows(*m_x, before).size() == 1; }, 15000), "no box for the import");
        answerBox([&] { return newWindows(*m_x, before).isEmpty(); }, QStringLiteral("the import's box stayed"));
        if (QTest::currentTestFailed())
            return;
    }
    // The copy lacks the first point (the program's own changes since are
    // another way to the same).
    const QString older = copyLackingAPoint();
    QVERIFY(!older.isEmpty());
    const QString copyHolds = sqlite(older, QStringLiteral("SELECT count(*) FROM feature WHERE deleted = 0;"));

    const QRect folder = waitForWords(QStringLiteral("folderA"), tree);
    QVERIFY2(!folder.isNull(), "folderA is not listed");
    const QList<Window> before = viewableWindows(*m_x);
    chooseFromMenu(folder.center(), 3, said("Import", "导入"));
    if (QTest::currentTestFailed())
        return;
    QList<Window> dialog;
    QVERIFY2(!(dialog = waitForNewWindow(*m_x, before, 10000)).isEmpty(), "no Import File");
    replaceWhileOpen(older, dialog + before, QStringLiteral("1-replaced"));
    if (QTest::currentTestFailed())
        return;
    QList<Window> box;
    xdotool(*m_x, {QStringLiteral("windowfocus"), QStringLiteral("--sync"), dialog.first().id});
    type(shapefile);
    key(QStringLiteral("Return"));
    QVERIFY2(waitUntil([&] { return !stillShown(*m_x, dialog.first().id); }, 15000), "the dialog stayed");
    QVERIFY2(!(box = waitForNewWindow(*m_x, before, 15000)).isEmpty(), "no box after the import");
    answerOneBox(box,
                 {said("Importing", "导入"), QStringLiteral("folderA.shp"), QStringLiteral("Survey"),
                  said("replaced the file", "另一程序替换了该文件")},
                 QStringLiteral("2-refused"));
    if (QTest::currentTestFailed())
        return;
    // Nothing written, and the program still answers: a point is drawn.
    QCOMPARE(sqlite(m_layerFile, QStringLiteral("SELECT count(*) FROM feature WHERE deleted = 0;")), copyHolds);
    QVERIFY(m_x->caughtUp(m_x->followed(), busy(30000)));
    QVERIFY2(newWindows(*m_x, before).isEmpty(), "another box came");
}

// A mixed layer "Mixed" with a feature folder "fA" (made by an import of
// one point into the layer). sqlite3 copies the layer's file aside; the user
// selects and opens fA and adds a point, which goes into fA; the copy is
// renamed over the file. One box tells the replacement and that the file
// lacks 1 of the features shown, the point: fA and the point imported, both
// still in the file, are none it lacks.
void TestAppJourney::folderOfAReplacedLayerSaysWhatItLacks()
{
    QFETCH(QString, locale);
    start(QStringLiteral("folderreplaced-") + QString::fromLatin1(QTest::currentDataTag()), locale);
    if (!QTest::currentTestFailed())
        newLayer(QString(), QStringLiteral("Mixed"));
    if (QTest::currentTestFailed())
        return;
    const QString shapefile =
        writePointShapefile(QStringLiteral("fA"), "x,y,name\n104,30,P1\n", QStringLiteral("name"), false);
    QVERIFY2(!shapefile.isEmpty(), "the CSV was not written");
    // Imported from Mixed's menu; a box then names the field left out.
    {
        const QList<Window> windows = viewableWindows(*m_x);
        if (!importFromLayerMenu(shapefile))
            return;
        QVERIFY2(waitUntil([&] { return !waitForWords(QStringLiteral("name"), m_main, 1000).isNull(); }, 20000),
                 "no box after the import");
        answerBox([&] { return newWindows(*m_x, windows).isEmpty(); }, QStringLiteral("the box stayed"));
        if (QTest::currentTestFailed())
            return;
    }
    const QString folderOfPoints = QStringLiteral(
        "SELECT group_concat(coalesce(fe.name, '-'), ',') FROM feature f JOIN index_data i ON i.fid = f.fid "
        "LEFT JOIN folder_extent fe ON fe.fid = i.parent_fid WHERE f.type = 1 AND f.deleted = 0;");
    QVERIFY2(waitUntil([&] { return sqlite(m_layerFile, folderOfPoints) == QLatin1String("fA"); }, 20000),
             qPrintable(sqlite(m_layerFile, folderOfPoints)));
    const QRect tree(0, 120, 300, 200);
    const QRect folder = waitForWords(QStringLiteral("fA"), tree);
    QVERIFY2(!folder.isNull(), "fA is not listed");
    const QString older = m_home.root + QStringLiteral("/older.db");
    QCOMPARE(sqlite(m_layerFile, QStringLiteral(".backup '%1'").arg(older)), QString());

    // fA selected and opened, a point added on the map: it goes into fA.
    clickAt(*m_x, folder.center());
    key(QStringLiteral("Right"));
    // The imported point's row below fA, its blue pin drawn (it has no name).
    QVERIFY2(waitUntil(
                 [&] {
                     return pixelsNear(m_x->grab(), QPoint(folder.left(), folder.center().y() + 18), 8,
                                       [](QRgb c) { return qBlue(c) > 150 && qRed(c) < 120; })
                            > 5;
                 },
                 10000),
             "fA does not open");
    openCategory(0);
    if (QTest::currentTestFailed())
        return;
    clickRibbonButton(QStringLiteral(":/style/toolbar_edit/Point.svg"));
    if (QTest::currentTestFailed())
        return;
    clickAt(*m_x, m_map.center() + QPoint(-120, -120));
    QVERIFY2(waitUntil([&] { return sqlite(m_layerFile, folderOfPoints) == QLatin1String("fA,fA"); }, 15000),
             qPrintable(sqlite(m_layerFile, folderOfPoints)));
    QThread::msleep(20);
    QCOMPARE(runAsUser(QStringLiteral("mv"), {older, m_layerFile}), 0);

    // The map's next drawing finds it and tells it; else opening Mixed's
    // table does.
    const QList<Window> before = viewableWindows(*m_x);
    QList<Window> box = waitForNewWindow(*m_x, before, 3000);
    if (box.isEmpty()) {
        const QRect row = waitForWords(QStringLiteral("Mixed"), tree);
        QVERIFY2(!row.isNull(), "Mixed is not listed");
        chooseFromMenu(row.center(), 3, said("Open Attribute Table", "打开属性表"));
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(!(box = waitForNewWindow(*m_x, before, 15000)).isEmpty(), "no box after the table opened");
    }
    QCOMPARE(box.size(), 1);
    expectWords({QStringLiteral("Mixed"), said("replaced the file", "替换了"),
                 said("lacks 1 of the features", "所显示要素中的 1 个")},
                box.first().rect, QStringLiteral("1-box"));
    if (QTest::currentTestFailed())
        return;
    // The count, not another.
    QVERIFY(readsAs(m_x->grab(), said("lacks 1 of", "要素中的 1"), said("lacks 2 of", "要素中的 2"), box.first().rect));
    answerBox([&] { return !stillShown(*m_x, box.first().id); }, QStringLiteral("the box stayed"));
    if (QTest::currentTestFailed())
        return;
    QVERIFY(m_x->caughtUp(m_x->followed(), busy(30000)));
    QVERIFY2(newWindows(*m_x, before).isEmpty(), "another box came");
}

// "Mixed", a mixed layer; a shapefile of 49,152 points "many" imported into
// it: a feature folder "many". sqlite3 copies the layer's file as soon as
// the file holds the points and the copy is renamed over the file, while
// the import may still be ending. Whatever the boxes tell (fields the layer
// left out, the replacement), none says the import could not be written;
// the file holds the folder and the tree lists it once. Ctrl+Z then drops
// the import's step, made before the replacement, in one box, and the
// folder stays in the file and the tree.
void TestAppJourney::largeImportUnderAnIdenticalCopy()
{
    start(QStringLiteral("largeimport"));
    if (!QTest::currentTestFailed())
        newLayer(QString(), QStringLiteral("Mixed"));
    if (QTest::currentTestFailed())
        return;
    QByteArray points("x,y,name\n");
    for (int i = 0; i < 49152; ++i)
        points += QByteArray::number(104.0 + (i % 256) * 0.001, 'f', 3) + ','
                  + QByteArray::number(30.0 + (i / 256) * 0.001, 'f', 3) + ",i" + QByteArray::number(i) + '\n';
    const QString shapefile = writePointShapefile(QStringLiteral("many"), points, QStringLiteral("name"), false);
    QVERIFY(QFileInfo::exists(shapefile));
    const QString rootRows = QStringLiteral("SELECT count(*) FROM index_data i JOIN feature f ON f.fid = i.fid "
                                            "AND f.deleted = 0 WHERE i.parent_fid = -1;");
    const QString features = QStringLiteral("SELECT count(*) FROM feature WHERE deleted = 0 AND type = 1;");
    const QList<Window> before = viewableWindows(*m_x);
    if (!importFromLayerMenu(shapefile))
        return;
    QVERIFY2(waitUntil([&] { return sqlite(m_layerFile, features) == QLatin1String("49152"); }, 120000),
             qPrintable(sqlite(m_layerFile, features)));
    const QString copy = m_home.root + QStringLiteral("/copy.db");
    QCOMPARE(sqlite(m_layerFile, QStringLiteral(".backup '%1'").arg(copy)), QString());
    QCOMPARE(runAsUser(QStringLiteral("mv"), {copy, m_layerFile}), 0);
    // The main window made a little smaller and back: the map draws the
    // layer again and its reads find the copy.
    const QString main = mainWindow();
    for (int shrink : {1, 0})
        xdotool(*m_x, {QStringLiteral("windowsize"), main, QString::number(m_main.width() - 40 * shrink),
                       QString::number(m_main.height())});

    // Every box read and answered until the replacement's has come and no
    // other comes for a while.
    const QString refused = said("could not be written", "未能写入");
    bool replacementTold = false;
    for (int boxes = 0; boxes < 4; ++boxes) {
        const QList<Window> box = waitForNewWindow(*m_x, before, replacementTold ? 5000 : 60000);
        if (box.isEmpty())
            break;
        QVERIFY2(waitForWords(refused, box.first().rect, 1500).isNull(), "a box says the import was refused");
        replacementTold =
            replacementTold || !waitForWords(said("replaced the file", "替换了"), box.first().rect, 1500).isNull();
        answerBox([&] { return !stillShown(*m_x, box.first().id); }, QStringLiteral("a box stayed"));
        if (QTest::currentTestFailed())
            return;
    }
    QVERIFY2(replacementTold, "the replacement was not found");
    QCOMPARE(sqlite(m_layerFile, features), QStringLiteral("49152"));
    QCOMPARE(sqlite(m_layerFile, rootRows), QStringLiteral("1"));
    // Mixed opened: "many" listed once below it, nothing below "many".
    const QRect tree(0, 120, 300, 200);
    clickAt(*m_x, treeRow(1));
    key(QStringLiteral("Right"));
    xdotool(*m_x,
            {QStringLiteral("mousemove"), QString::number(kScreen.width() - 1), QString::number(kScreen.height() - 1)});
    const QRect folder = waitForWords(QStringLiteral("many"), tree);
    QVERIFY2(!folder.isNull(), "many is not listed");
    QVERIFY2(waitForWords(QStringLiteral("many"),
                          QRect(tree.left(), folder.bottom() + 2, tree.width(), tree.bottom() - folder.bottom()), 1000)
                 .isNull(),
             "many is listed twice");

    // The import's step was made before the replacement: Ctrl+Z drops it
    // from History with the replacement's line, and the file and the tree
    // keep the folder.
    clickAt(*m_x, treeRow(1));
    key(QStringLiteral("ctrl+z"));
    QList<Window> box;
    QVERIFY2(!(box = waitForNewWindow(*m_x, before, 30000)).isEmpty(), "no box after Ctrl+Z");
    QCOMPARE(box.size(), 1);
    expectWords({QStringLiteral("Import file"), QStringLiteral("was dropped"), QStringLiteral("Mixed")},
                box.first().rect, QStringLiteral("undo-dropped"));
    if (QTest::currentTestFailed())
        return;
    answerBox([&] { return !stillShown(*m_x, box.first().id); }, QStringLiteral("the undo's box stayed"));
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(sqlite(m_layerFile, rootRows), QStringLiteral("1"));
    QCOMPARE(sqlite(m_layerFile, features), QStringLiteral("49152"));
    xdotool(*m_x,
            {QStringLiteral("mousemove"), QString::number(kScreen.width() - 1), QString::number(kScreen.height() - 1)});
    QVERIFY2(!waitForWords(QStringLiteral("many"), tree).isNull(), "many is no longer listed");
}

// Survey's three points, renamed "Second" by its Properties and the rename
// undone by keys; sqlite3 copies its file, and the copy lacks a point.
// Survey's Properties from its row's menu, "Renamed" typed as its name; the
// copy renamed over the file and found by the map's next drawing, told over
// the dialog. Ok: one box says the change could not be written to Survey
// because another program replaced the file, and the dialog goes. The redo
// by keys: one box says it left History, naming Survey as the tree does.
// The tree and the layer list still name Survey, and the file is the copy
// as it was.
void TestAppJourney::propertiesOverAReplacedFile()
{
    if (!layerWithPoints(QStringLiteral("propsreplaced")))
        return;
    const QRect tree(0, 120, 300, 200);
    const QList<Window> before = viewableWindows(*m_x);
    const QString list = QFileInfo(m_layerFile).dir().absoluteFilePath(QStringLiteral("../ka_layers.db"));
    const QString listed = QStringLiteral("SELECT name FROM layers WHERE deleted = 0;");
    // The dialog from the layer's row, name typed into its Name field.
    auto properties = [&](const QString& name) {
        QList<Window> dialog;
        chooseFromMenu(treeRow(1), 3, said("Properties", "属性"));
        if (QTest::currentTestFailed())
            return dialog;
        dialog = waitForNewWindow(*m_x, before, 10000);
        const QRect label = dialog.isEmpty() ? QRect() : waitForWords(said("Name:", "名称："), dialog.first().rect);
        if (label.isNull())
            return QList<Window>();
        clickAt(*m_x, QPoint(label.right() + 120, label.center().y()));
        key(QStringLiteral("ctrl+a"));
        type(name);
        if (waitForWords(name, dialog.first().rect).isNull())
            return QList<Window>();
        return dialog;
    };
    auto keysToTheWindow = [&](const QString& keys) {
        xdotool(*m_x, {QStringLiteral("windowfocus"), QStringLiteral("--sync"), mainWindow()});
        key(keys);
    };
    QVERIFY2(!properties(QStringLiteral("Second")).isEmpty(), "no Layer Properties with the name typed");
    key(QStringLiteral("Return"));
    QVERIFY2(waitUntil([&] { return sqlite(list, listed) == QLatin1String("Second"); }, 15000), "Second not written");
    keysToTheWindow(QStringLiteral("ctrl+z"));
    QVERIFY2(waitUntil([&] { return sqlite(list, listed) == QLatin1String("Survey"); }, 15000),
             "the rename not undone");

    const QString older = copyLackingAPoint();
    QVERIFY(!older.isEmpty());
    const QString copyHolds = sqlite(older, QStringLiteral(".dump"));

    const QList<Window> dialog = properties(QStringLiteral("Renamed"));
    QVERIFY2(!dialog.isEmpty(), "no Layer Properties with the name typed");
    replaceWhileOpen(older, dialog + before, QStringLiteral("1-replaced"));
    if (QTest::currentTestFailed())
        return;

    QVERIFY2(stillShown(*m_x, dialog.first().id), "the dialog closed before Ok");
    const QRect ok = waitForWords(said("OK", "确定"), dialog.first().rect);
    QVERIFY2(!ok.isNull(), "no Ok in the dialog");
    clickAt(*m_x, ok.center());
    QVERIFY2(waitUntil([&] { return !stillShown(*m_x, dialog.first().id); }, 15000), "the dialog stayed");
    QList<Window> box;
    QVERIFY2(!(box = waitForNewWindow(*m_x, before, 15000)).isEmpty(), "no box after Ok");
    answerOneBox(box,
                 {said("The change could not be written to", "此项修改未能写入"), QStringLiteral("Survey"),
                  said("another program replaced the file", "另一程序替")},
                 QStringLiteral("2-refused"));
    if (QTest::currentTestFailed())
        return;

    keysToTheWindow(QStringLiteral("ctrl+shift+z"));
    QVERIFY2(!(box = waitForNewWindow(*m_x, before, 15000)).isEmpty(), "no box after the redo");
    answerOneBox(box, {said("Redoing", "重做"), QStringLiteral("Survey")}, QStringLiteral("3-redo"));
    if (QTest::currentTestFailed())
        return;

    expectWords({QStringLiteral("Survey")}, tree, QStringLiteral("4-tree"));
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(waitForWords(QStringLiteral("Renamed"), tree, 1000).isNull(), "the tree shows the name typed");
    QCOMPARE(sqlite(m_layerFile, QStringLiteral(".dump")), copyHolds);
    QCOMPARE(sqlite(list, listed), QStringLiteral("Survey"));
    QVERIFY(m_x->caughtUp(m_x->followed(), busy(30000)));
    QVERIFY2(newWindows(*m_x, before).isEmpty(), "another box came");
}

QTEST_MAIN(TestAppJourney)
#include "tst_app_journey.moc"
