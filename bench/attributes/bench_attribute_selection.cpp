// Selecting rows in the attribute table of a native point layer (default
// 100,000 features), each from the menu entry or header click until the table
// has painted, against plain SQLite doing the same work on a copy of the file:
// - "全选": the ids of every feature (one SELECT);
// - "反选" of every other row: the same SELECT, the selected ids left out;
// - "仅显示选中项" with every other row selected: one SELECT of those ids;
// - Shift-click from the first row to the last: the ids in row order (one SELECT);
// - "删除选择" of every other row, committed as the layer item does, until the
//   table shows the rest: one UPDATE ... WHERE fid IN (...) in a transaction.
// Rounds alternate which goes first; every round, the median of five, the
// ratios and the machine's load are printed.
//
//   bench_attribute_selection [rows]

#include "KaAttributeTableModel.h"
#include "KaAttributeTableWidget.h"
#include "KaBenchStats.h"
#include "KaCore.h"
#include "KaFeature.h"
#include "KaGeometry.h"
#include "KaGeometryFactory.h"
#include "KaLayerDataMetadata.h"
#include "KaLayerSpatialiteDB.h"
#include "KaLayerVectorLayer.h"
#include "KaProviderRegister.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QMenu>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <sqlite3.h>

#include <functional>
#include <map>
#include <memory>

namespace
{
// Returns false when the store cannot be opened, cannot create its tables or refuses a batch. The
// store is local, so it is destroyed before the caller copies the file. With zero rows the loop is
// skipped and an empty layer counts as success.
bool createNative(const QString& path, int rows)
{
    KaLayerSpatialiteDB store(path);
    KaLayer_Spatialite::ST_KA_LAYER_PROPERTIES properties;
    properties.name = QStringLiteral("points");
    properties.layerType = 1;
    KaFeatureDefn defn;
    defn.addFieldDefn(KaFieldDefn(QStringLiteral("name"), KaFieldString));
    defn.addFieldDefn(KaFieldDefn(QStringLiteral("value"), KaFieldReal));
    defn.addFieldDefn(KaFieldDefn(QStringLiteral("parity"), KaFieldInteger));
    properties.fields = defn;
    if (!store.isValid() || !store.InitKaLayerDbOnCreate(properties))
        return false;
    // The features are built on the definition read back from the store after creation, not on the
    // three-field one passed in.
    const KaFeatureDefn full = store.featureDefn();
    // Batches keep at most 20,000 features in memory: 50,000 rows go in as 20,000, 20,000 and
    // 10,000.
    for (int from = 0; from < rows; from += 20000) {
        QList<KaFeature> batch;
        for (int n = from; n < std::min(rows, from + 20000); ++n) {
            KaFeature f(full);
            // The points fill a grid 3,400 wide, and the integer division picks the grid row: n =
            // 3401 gives x = -169.9 and y = -79.95.
            KaGeometry* point = KaGeometryFactory::fromWKT(
                QStringLiteral("POINT(%1 %2)").arg(-170 + (n % 3400) * 0.1).arg(-80 + (n / 3400) * 0.05));
            f.setGeometry(point);
            KaGeometryFactory::destroyGeometry(point);
            f.setField(QStringLiteral("name"), QStringLiteral("n%1").arg(n));
            f.setField(QStringLiteral("value"), n * 0.25);
            // Even n get 0, so the condition in main matches the first row and every second one
            // after it: 3 of 5 rows, or 50,000 of 100,000.
            f.setField(QStringLiteral("parity"), n % 2);
            batch.append(f);
        }
        if (!store.addFeatures(batch))
            return false;
    }
    return true;
}

// Returns the first action whose text matches exactly, or null. Callers use the result directly,
// so the step names in main must stay equal to the action texts.
QAction* action(QWidget* table, const QString& text)
{
    for (QAction* a : table->findChildren<QAction*>()) {
        if (a->text() == text)
            return a;
    }
    return nullptr;
}

// Handles events for the full time given, whether or not the table is ready earlier. The 20 ms
// limit caps one pass, so a stream of events cannot overrun the deadline by much.
void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Until the table has painted what the step changed.
void painted(KaAttributeTableWidget& table)
{
    // repaint() paints at once, whereas update() would only queue the work and let it fall outside
    // the timed span.
    table.viewport()->repaint();
    // The header draws in a viewport of its own, which repainting the table's viewport does not
    // cover.
    table.verticalHeader()->viewport()->repaint();
    QCoreApplication::processEvents();
}

void clickRow(KaAttributeTableWidget* table, int row, Qt::KeyboardModifiers modifiers)
{
    // Scrolling has to come first: the section position below is relative to the visible part, so
    // a row out of view would give a point outside the viewport.
    table->scrollTo(table->model()->index(row, 0));
    QHeaderView* header = table->verticalHeader();
    // The middle of the row's header section: a section at 60 that is 30 high is clicked at y =
    // 75.
    const QPoint at(header->width() / 2, header->sectionViewportPosition(row) + header->sectionSize(row) / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, modifiers, at);
}

// Plain SQLite on its own copy of the file.
class Peer
{
public:
    explicit Peer(const QString& path) { sqlite3_open(path.toUtf8().constData(), &m_db); }
    ~Peer() { sqlite3_close(m_db); }

    // Collects the first column of every row returned, so the peer also pays for storing the ids
    // and not just for stepping through them.
    QVector<qint64> ids(const QString& sql) const
    {
        QVector<qint64> out;
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &stmt, nullptr);
        while (sqlite3_step(stmt) == SQLITE_ROW)
            out.append(sqlite3_column_int64(stmt, 0));
        sqlite3_finalize(stmt);
        return out;
    }
    bool exec(const QString& sql) const
    {
        return sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }

private:
    sqlite3* m_db = nullptr;
};

// Ids 1, 3 and 5 become "1,3,5", ready to go between the brackets of IN (...).
QString idList(const QList<qint64>& ids)
{
    QStringList parts;
    parts.reserve(ids.size());
    for (qint64 id : ids)
        parts << QString::number(id);
    return parts.join(QLatin1Char(','));
}
}

// Exits with 1 only when the source layer cannot be created. A step with a wrong result is
// reported on stderr and the run goes on.
int main(int argc, char** argv)
{
    // Must be set before QApplication is constructed, because that is when Qt chooses its platform
    // plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type != QtDebugMsg)
            fprintf(stderr, "%s\n", qPrintable(text));
    });
    QApplication app(argc, argv);
    const int rows = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;
    // Declared before the peer, so it is destroyed after it: the peer's connection is closed
    // before the folder is removed.
    QTemporaryDir temp;
    KaCore::initialize();
    KaProviderRegister::instance()->registerMetadata(new KaLayerDataMetadata);
    QTextStream out(stdout);
    const QString source = temp.filePath(QStringLiteral("source.db"));
    if (!createNative(source, rows))
        return 1;
    const QString peerPath = temp.filePath(QStringLiteral("peer.db"));
    QFile::copy(source, peerPath);
    Peer peer(peerPath);
    // The steps append " AND ..." or " ORDER BY ..." to this text, so it must end inside its WHERE
    // clause.
    const QString live = QStringLiteral("SELECT fid FROM feature WHERE deleted = 0 AND type != 100");

    // A fresh copy of the layer for each round: the delete changes it.
    int copies = 0;
    // Each copy gets its own folder because the file name stays the same and QFile::copy does not
    // overwrite an existing file.
    auto freshLayer = [&]() {
        const QString dir = temp.filePath(QStringLiteral("round%1").arg(copies++));
        QDir().mkpath(dir);
        const QString path = dir + QStringLiteral("/ka_layer.db");
        QFile::copy(source, path);
        return std::unique_ptr<KaLayerVectorLayer>(new KaLayerVectorLayer(path, QStringLiteral("points")));
    };

    // Every other row, the state the inversion, the filter and the delete start from.
    const QString condition = QStringLiteral("\"parity\" = 0");
    // The ids are read once from the source and hold for the peer and every round, since all of
    // them work on copies of that file. The inner block closes this store before the rounds start
    // copying.
    QList<qint64> everyOther;
    {
        KaLayerSpatialiteDB store(source);
        everyOther = store.expressionFilterFeatures(condition);
        std::sort(everyOther.begin(), everyOther.end());
    }
    const QString everyOtherList = idList(everyOther);
    std::map<QString, QVector<double>> ours, plain;
    // These texts are the action names, the map keys and, by position, the branches below.
    // Deletion must stay last in a round: the steps before it expect all rows to be present.
    const QStringList steps{QStringLiteral("全选"), QStringLiteral("反选"), QStringLiteral("仅显示选中项"),
                            QStringLiteral("Shift-select"), QStringLiteral("删除选择")};
    // Six rounds with the first one dropped leave five; the peer goes first in rounds 1, 3 and 5.
    for (int round = 0; round < 6; ++round) {
        std::map<QString, double> a, b;
        auto layer = freshLayer();
        auto table = std::make_unique<KaAttributeTableWidget>(layer.get());
        table->resize(1200, 900);
        table->show();
        // Gives the table time to load and paint before anything is timed.
        settle(800);
        QElapsedTimer t;
        const bool peerFirst = round % 2 == 1;

        auto runPeer = [&](const QString& step) {
            t.start();
            if (step == steps.at(0))
                peer.ids(live);
            else if (step == steps.at(1)) {
                // The lookup set is built on the clock, as part of the peer's cost of inverting.
                const QSet<qint64> selected(everyOther.cbegin(), everyOther.cend());
                QVector<qint64> inverted;
                for (qint64 id : peer.ids(live)) {
                    if (!selected.contains(id))
                        inverted.append(id);
                }
            } else if (step == steps.at(2))
                peer.ids(live + QStringLiteral(" AND fid IN (%1) ORDER BY fid").arg(everyOtherList));
            else if (step == steps.at(3))
                peer.ids(live + QStringLiteral(" ORDER BY fid LIMIT %1").arg(rows));
            else {
                peer.exec(QStringLiteral("BEGIN"));
                peer.exec(QStringLiteral("UPDATE feature SET deleted = 1 WHERE fid IN (%1)").arg(everyOtherList));
                peer.exec(QStringLiteral("COMMIT"));
            }
            b[step] = t.nsecsElapsed() / 1e6;
            // The peer's file serves all rounds, so the deletion is undone once its time is taken.
            // Otherwise the next round would select only the 50,000 remaining rows of 100,000.
            if (step == steps.at(4))
                peer.exec(QStringLiteral("UPDATE feature SET deleted = 0"));
        };
        // Prepares the starting state off the clock, times the action up to the finished paint,
        // checks the result and then restores the table for the next step.
        auto runOurs = [&](const QString& step) {
            auto* model = table->attributeModel();
            if (step == steps.at(1) || step == steps.at(2) || step == steps.at(4)) {
                table->setSelectExpression(condition);
                painted(*table);
            }
            // The plain click sets the first row as the start of the range; only the Shift-click
            // that extends it is timed.
            if (step == steps.at(3)) {
                clickRow(table.get(), 0, Qt::NoModifier);
                painted(*table);
            }
            if (step == steps.at(4))
                layer->startEditing();
            t.start();
            if (step == steps.at(0) || step == steps.at(1))
                action(table.get(), step)->trigger();
            else if (step == steps.at(2)) {
                QAction* only = action(table.get(), step);
                // setChecked() emits toggled but not triggered, so the signal a menu click would
                // send is emitted by hand, after the state has changed.
                only->setChecked(true);
                emit only->triggered(true);
            } else if (step == steps.at(3))
                clickRow(table.get(), model->rowCount() - 1, Qt::ShiftModifier);
            else {
                action(table.get(), step)->trigger();
                layer->commitChanges(false);
                // Events are handled until the model has dropped the deleted rows, from 100,000 to
                // 50,000 by default, so that refresh counts towards the time.
                while (model->rowCount() != rows - everyOther.size())
                    QCoreApplication::processEvents();
            }
            painted(*table);
            a[step] = t.nsecsElapsed() / 1e6;
            // What each step must have done.
            const int expected = step == steps.at(0)   ? rows
                                 : step == steps.at(1) ? rows - everyOther.size()
                                 : step == steps.at(2) ? everyOther.size()
                                 : step == steps.at(3) ? rows
                                                       : 0;
            if (table->selectRowsCount() != expected || (step == steps.at(2) && model->rowCount() != everyOther.size()))
                fprintf(stderr, "%s: %d selected, %d rows\n", qPrintable(step), table->selectRowsCount(),
                        model->rowCount());
            // The filter is taken off again, off the clock, because the Shift-click step needs
            // every row back in the table.
            if (step == steps.at(2)) {
                QAction* only = action(table.get(), step);
                only->setChecked(false);
                emit only->triggered(false);
                painted(*table);
            }
            action(table.get(), QStringLiteral("清除"))->trigger();
            painted(*table);
        };
        // Both sides run a step back to back, so a change in the machine's load tends to affect
        // them alike.
        for (const QString& step : steps) {
            if (peerFirst) {
                runPeer(step);
                runOurs(step);
            } else {
                runOurs(step);
                runPeer(step);
            }
        }
        // The table was built on a plain pointer to the layer, so it has to go first.
        table.reset();
        layer.reset();
        // The first round warms the caches and is not counted.
        if (round == 0)
            continue;
        out << QStringLiteral("round %1 (load %2):").arg(round).arg(kaBenchLoad());
        for (const QString& step : steps) {
            ours[step].append(a[step]);
            plain[step].append(b[step]);
            out << QStringLiteral(" %1 %2/%3 ms").arg(step).arg(a[step], 0, 'f', 1).arg(b[step], 0, 'f', 1);
        }
        out << "\n";
        out.flush();
    }
    for (const QString& step : steps) {
        // The ratio divides the two medians, which may come from different rounds: 30 ms against
        // 12 ms prints 2.50. The goal is only printed and does not affect the exit code.
        const double o = kaBenchMedian(ours[step]), p = kaBenchMedian(plain[step]);
        out << QStringLiteral("%1 on %2 rows: ours %3 ms, plain SQLite %4 ms, ratio %5 (goal <= 3 and < 1000 ms)\n")
                   .arg(step)
                   .arg(rows)
                   .arg(o, 0, 'f', 1)
                   .arg(p, 0, 'f', 1)
                   .arg(o / p, 0, 'f', 2);
    }
    out << "load " << kaBenchLoad() << "\n";
    return 0;
}
