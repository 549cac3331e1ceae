// A letter typed in the layer tree (its type-ahead) with a row in the middle
// of a flat mixed layer of 10,000 or 100,000 points current, the points
// named "<letter> <n>" with the letters a to t in turn: the key event
// handled and the window painted, for a letter the next rows start with
// ("near") and for one no row starts with ("none").
// Each round is a new tree widget with the layer expanded, as the first
// letter a user types. The reference is plain SQLite on the same file: the
// query finding the next name with the letter after the current row (for
// either letter), and
// the query reading every name of the layer in tree order; and Qt's tree
// view alone over the same names in memory.
// Each round takes both sizes; within it ours and the reference alternate,
// the reference going first too. Each round is held against the goal (the
// letter within 50 ms at 100,000, set beside 10,000), then the medians of
// five and the machine's load are printed.
//
//   bench_maptree_typeahead [folder]
// The folder, when given, keeps the program folder with the layer files made.
#include "KaBenchMixedLayers.h"
#include "KaBenchPlainRows.h"
#include "KaBenchStats.h"
#include "KaCore.h"
#include "KaLayerDataMetadata.h"
#include "KaMapKaLayersProvider.h"
#include "KaMapTreeModel.h"
#include "KaMapTreeWidget.h"
#include "KaMapVectorRootItem.h"
#include "KaProviderRegister.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTreeView>

#include <sqlite3.h>

#include <cstdlib>
#include <map>
#include <memory>

using namespace KaBenchMixedLayers;

namespace
{
const int kLetters = 20;

// Each timed step starts from a settled heap (see bench_maptree_expand).
void settleHeap()
{
    std::free(std::malloc(64 * 1024));
}

QString pointName(int n)
{
    return QStringLiteral("%1 %2").arg(QChar(QLatin1Char('a' + n % kLetters))).arg(n);
}

// The current row of a round: the middle of the layer.
int currentRow(int points)
{
    return points / 2;
}

// A letter the rows after the current one start with a few rows on.
QChar nearLetter(int points)
{
    return QChar(QLatin1Char('a' + (currentRow(points) + 7) % kLetters));
}

const QChar kNoneLetter = QLatin1Char('x');

// The key of a small letter pressed and released in view, and the window
// painted: ms.
double typeKey(QWidget& view, QChar letter)
{
    const int key = Qt::Key_A + (letter.unicode() - 'a');
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(letter));
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(letter));
    settleHeap();
    QElapsedTimer timer;
    timer.start();
    QApplication::sendEvent(&view, &press);
    QApplication::sendEvent(&view, &release);
    QApplication::processEvents();
    return timer.nsecsElapsed() / 1e6;
}

// Ours: a new tree widget, the layer expanded with its middle row current and
// shown; then the key pressed and released, and the window painted. -1 when
// the letter did not take the current row where it should.
double typeLetter(const QString& layerName, int points, QChar letter)
{
    KaMapTreeWidget widget;
    const QModelIndex layer = openLayer(widget, layerName);
    if (!layer.isValid())
        return -1;
    const QModelIndex current = widget.mapTreeModel()->index(currentRow(points), 0, layer);
    widget.setCurrentIndex(current);
    widget.scrollTo(current);
    QApplication::processEvents();
    widget.setFocus();
    const double ms = typeKey(widget, letter);
    const QModelIndex now = widget.currentIndex();
    const bool found = letter == kNoneLetter ? now == current
                                             : now.parent() == layer && now.row() > currentRow(points)
                                                   && now.data().toString().startsWith(letter);
    KaCoreModule::undoStackRelease();
    return found ? ms : -1;
}

// Qt's tree view alone over the same names in memory (KaBenchPlainRows),
// set up and typed in as ours: what the view itself spends on a letter.
double typeLetterPlainView(int points, QChar letter)
{
    PlainRows model(points, pointName);
    QTreeView view;
    view.setHeaderHidden(true);
    view.setUniformRowHeights(true);
    view.setModel(&model);
    view.resize(360, 900);
    view.show();
    const QModelIndex layer = model.index(0, 0, model.index(0, 0, QModelIndex()));
    view.expandAll();
    QApplication::processEvents();
    const QModelIndex current = model.index(currentRow(points), 0, layer);
    view.setCurrentIndex(current);
    view.scrollTo(current);
    QApplication::processEvents();
    const double ms = typeKey(view, letter);
    return (letter == kNoneLetter) == (view.currentIndex() == current) ? ms : -1;
}

// The reference, on its own connection to the same file.
class PlainNames
{
public:
    explicit PlainNames(const QString& path)
    {
        sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READONLY, nullptr);
        const QString column =
            QStringLiteral("field_%1")
                .arg(single("SELECT mapping FROM attribute_field WHERE name = 'ka_name' AND NOT field_deleted",
                            QVariantList())
                         .toLongLong());
        m_next = prepare(QStringLiteral("SELECT i.index_id FROM index_data i LEFT JOIN attribute a ON a.fid = i.fid "
                                        "WHERE i.parent_fid = -1 AND i.index_id > ? AND a.%1 LIKE ? "
                                        "ORDER BY i.index_id LIMIT 1")
                             .arg(column));
        m_all = prepare(QStringLiteral("SELECT a.%1 FROM index_data i LEFT JOIN attribute a ON a.fid = i.fid "
                                       "WHERE i.parent_fid = -1 ORDER BY i.index_id")
                            .arg(column));
    }
    ~PlainNames()
    {
        sqlite3_finalize(m_next);
        sqlite3_finalize(m_all);
        sqlite3_close(m_db);
    }

    // The order key of a row, found beforehand as a tree knows it.
    qint64 keyOfRow(int row)
    {
        return single("SELECT index_id FROM index_data WHERE parent_fid = -1 ORDER BY index_id LIMIT 1 OFFSET ?", {row})
            .toLongLong();
    }
    // The next name with letter after the row of key (LIKE: either case,
    // as the tree): ms, -1 when one was found for the letter no name
    // starts with or none for another.
    double next(qint64 key, QChar letter)
    {
        const QByteArray pattern = QString(letter).toUtf8() + '%';
        settleHeap();
        QElapsedTimer timer;
        timer.start();
        sqlite3_reset(m_next);
        sqlite3_bind_int64(m_next, 1, key);
        sqlite3_bind_text(m_next, 2, pattern.constData(), pattern.size(), SQLITE_TRANSIENT);
        const bool found = sqlite3_step(m_next) == SQLITE_ROW;
        const double ms = timer.nsecsElapsed() / 1e6;
        sqlite3_reset(m_next);
        return found == (letter != kNoneLetter) ? ms : -1;
    }
    // Every name in tree order, each read as text: ms, -1 when fewer came.
    double all(int points)
    {
        settleHeap();
        QElapsedTimer timer;
        timer.start();
        sqlite3_reset(m_all);
        int rows = 0;
        qint64 bytes = 0;
        while (sqlite3_step(m_all) == SQLITE_ROW) {
            sqlite3_column_text(m_all, 0);
            bytes += sqlite3_column_bytes(m_all, 0);
            ++rows;
        }
        const double ms = timer.nsecsElapsed() / 1e6;
        return rows == points && bytes > 0 ? ms : -1;
    }

private:
    sqlite3_stmt* prepare(const QString& sql)
    {
        sqlite3_stmt* stmt = nullptr;
        const QByteArray text = sql.toUtf8();
        sqlite3_prepare_v2(m_db, text.constData(), text.size(), &stmt, nullptr);
        return stmt;
    }
    QVariant single(const char* sql, const QVariantList& values)
    {
        sqlite3_stmt* stmt = prepare(QString::fromLatin1(sql));
        for (int i = 0; i < values.size(); ++i)
            sqlite3_bind_int64(stmt, i + 1, values.at(i).toLongLong());
        QVariant value;
        if (sqlite3_step(stmt) == SQLITE_ROW)
            value = QVariant(qint64(sqlite3_column_int64(stmt, 0)));
        sqlite3_finalize(stmt);
        return value;
    }

    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_next = nullptr;
    sqlite3_stmt* m_all = nullptr;
};

// The first letter's goal, in ms.
const int kGoalMs = 50;

double ratio(double big, double little)
{
    return big >= 0 && little > 0 ? big / little : 0.0;
}
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir temporary;
    const QString programDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temporary.path();
    QDir(programDir).removeRecursively();
    QDir().mkpath(programDir);
    qputenv("KALMORA_PROGRAM_DIR", programDir.toLocal8Bit());
    QApplication app(argc, argv);
    KaCore::initialize();
    KaProviderRegister::instance()->registerMetadata(new KaLayerDataMetadata);
    QTextStream out(stdout);
    const QString cataloguePath = KaMapVectorRootItem::cataloguePath();
    QDir().mkpath(QFileInfo(cataloguePath).absolutePath());
    const QList<int> sizes{10000, 100000};
    QMap<int, QString> paths;
    {
        KaMapKaLayersProvider catalogue(cataloguePath);
        for (int points : sizes) {
            const int id =
                catalogue.insert(QStringLiteral("points %1").arg(points), KaMapCore::E_KA_LAYERS_MIXED, -1, -1);
            QDir().mkpath(catalogue.GetPath(id));
            paths.insert(points, catalogue.GetPath(id) + QStringLiteral("/ka_layer.db"));
        }
    }
    for (int points : sizes) {
        if (!fillPoints(paths.value(points), points, pointName)) {
            out << "could not write the layer of " << points << " points\n";
            return 1;
        }
    }

    // Rounds go over both sizes, so that each round holds the goal's
    // comparison of 100,000 against 10,000 made at the same time.
    struct Layer
    {
        std::unique_ptr<PlainNames> plain;
        qint64 key = 0;
        QVector<double> near, none, plainNext, plainNone, plainAll, viewNear, viewNone;
    };
    std::map<int, Layer> layers;
    for (int points : sizes) {
        Layer& layer = layers[points];
        layer.plain = std::make_unique<PlainNames>(paths.value(points));
        layer.key = layer.plain->keyOfRow(currentRow(points));
        // Warm-up: the file's pages in the system's cache for both.
        typeLetter(QStringLiteral("points %1").arg(points), points, nearLetter(points));
        layer.plain->all(points);
    }
    bool goalHeld = true;
    for (int r = 0; r < 5; ++r) {
        for (int points : sizes) {
            Layer& layer = layers[points];
            const QString layerName = QStringLiteral("points %1").arg(points);
            const QChar letter = nearLetter(points);
            auto ours = [&] {
                layer.near << typeLetter(layerName, points, letter);
                layer.none << typeLetter(layerName, points, kNoneLetter);
            };
            auto reference = [&] {
                layer.plainNext << layer.plain->next(layer.key, letter);
                layer.plainNone << layer.plain->next(layer.key, kNoneLetter);
                layer.plainAll << layer.plain->all(points);
                layer.viewNear << typeLetterPlainView(points, letter);
                layer.viewNone << typeLetterPlainView(points, kNoneLetter);
            };
            if (r % 2 == 0) {
                ours();
                reference();
            } else {
                reference();
                ours();
            }
            out << QStringLiteral("%1 points, round %2: near %3 ms (plain next %4 ms, Qt view alone %5 ms), none "
                                  "%6 ms (plain next %7 ms, plain all names %8 ms, Qt view alone %9 ms), load %10\n")
                       .arg(points)
                       .arg(r + 1)
                       .arg(layer.near.last(), 0, 'f', 2)
                       .arg(layer.plainNext.last(), 0, 'f', 3)
                       .arg(layer.viewNear.last(), 0, 'f', 2)
                       .arg(layer.none.last(), 0, 'f', 2)
                       .arg(layer.plainNone.last(), 0, 'f', 2)
                       .arg(layer.plainAll.last(), 0, 'f', 2)
                       .arg(layer.viewNone.last(), 0, 'f', 2)
                       .arg(kaBenchLoad());
            out.flush();
        }
        const Layer& small = layers[sizes.first()];
        const Layer& large = layers[sizes.last()];
        // A letter answered is a letter answered at all: -1 marks a wrong row.
        const auto held = [](double big, double little) { return big >= 0 && little >= 0 && big <= kGoalMs; };
        const bool round = held(large.near.last(), small.near.last()) && held(large.none.last(), small.none.last());
        goalHeld = goalHeld && round;
        out << QStringLiteral("round %1: 100,000 against 10,000: near %2 / %3 ms (x%4), none %5 / %6 ms (x%7); "
                              "within %8 ms: %9\n")
                   .arg(r + 1)
                   .arg(large.near.last(), 0, 'f', 2)
                   .arg(small.near.last(), 0, 'f', 2)
                   .arg(ratio(large.near.last(), small.near.last()), 0, 'f', 2)
                   .arg(large.none.last(), 0, 'f', 2)
                   .arg(small.none.last(), 0, 'f', 2)
                   .arg(ratio(large.none.last(), small.none.last()), 0, 'f', 2)
                   .arg(kGoalMs)
                   .arg(round ? QStringLiteral("yes") : QStringLiteral("NO"));
        out.flush();
    }
    for (int points : sizes) {
        const Layer& layer = layers[points];
        out << QStringLiteral("%1 points, medians: near %2 ms (plain next %3 ms, Qt view alone %4 ms), none %5 ms "
                              "(plain next %6 ms, plain all names %7 ms, Qt view alone %8 ms), load %9\n")
                   .arg(points)
                   .arg(kaBenchMedian(layer.near), 0, 'f', 2)
                   .arg(kaBenchMedian(layer.plainNext), 0, 'f', 3)
                   .arg(kaBenchMedian(layer.viewNear), 0, 'f', 2)
                   .arg(kaBenchMedian(layer.none), 0, 'f', 2)
                   .arg(kaBenchMedian(layer.plainNone), 0, 'f', 2)
                   .arg(kaBenchMedian(layer.plainAll), 0, 'f', 2)
                   .arg(kaBenchMedian(layer.viewNone), 0, 'f', 2)
                   .arg(kaBenchLoad());
    }
    const Layer& small = layers[sizes.first()];
    const Layer& large = layers[sizes.last()];
    out << QStringLiteral("medians, 100,000 against 10,000: near %1 / %2 ms (x%3; Qt view alone x%4), none %5 / %6 "
                          "ms (x%7; Qt view alone x%8); goal: within %9 ms and no slower than at 10,000, every "
                          "round within %9 ms: %10\n")
               .arg(kaBenchMedian(large.near), 0, 'f', 2)
               .arg(kaBenchMedian(small.near), 0, 'f', 2)
               .arg(ratio(kaBenchMedian(large.near), kaBenchMedian(small.near)), 0, 'f', 2)
               .arg(ratio(kaBenchMedian(large.viewNear), kaBenchMedian(small.viewNear)), 0, 'f', 2)
               .arg(kaBenchMedian(large.none), 0, 'f', 2)
               .arg(kaBenchMedian(small.none), 0, 'f', 2)
               .arg(ratio(kaBenchMedian(large.none), kaBenchMedian(small.none)), 0, 'f', 2)
               .arg(ratio(kaBenchMedian(large.viewNone), kaBenchMedian(small.viewNone)), 0, 'f', 2)
               .arg(kGoalMs)
               .arg(goalHeld ? QStringLiteral("yes") : QStringLiteral("NO"));
    return 0;
}
