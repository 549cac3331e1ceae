// Select by attributes and the field calculator on a native point layer (default
// 1,000,000 features) against plain SQLite in the same run:
// - select: a condition on a text and a number field typed into the dialog, from the
//   Ok click to the table's selection signal, against the same WHERE run through the
//   SQLite C API on the same file (ids collected);
// - calculate: "value" * 2 written into the existing real field "value" of every
//   feature through the undo command the calculator pushes, against a loop that reads
//   each row, evaluates the same KaExpression and writes the result with a prepared
//   UPDATE in one transaction.
// Runs are interleaved; prints the median of five, the ratios and the peak memory.
//
//   bench_attribute_select [rows] [folder]
// The folder keeps the layer file for later runs.

#include "KaAttributeTableSelectDialog.h"
#include "KaAttributeTableSelectPannel.h"
#include "KaAttributeTableWidget.h"
#include "KaCalculateFieldValueCommand.h"
#include "KaCore.h"
#include "KaCoreModule.h"
#include "KaExpression.h"
#include "KaExpressionContext.h"
#include "KaFeature.h"
#include "KaGeometry.h"
#include "KaGeometryFactory.h"
#include "KaLayerDataMetadata.h"
#include "KaLayerSpatialiteDB.h"
#include "KaLayerVectorLayer.h"
#include "KaProviderRegister.h"
#include "KaSlipButton.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QToolButton>
#include <QUndoStack>

#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <vector>

namespace
{
// The first part compares text, not numbers: "memo 50" and "memo 6" pass, while "memo 10" and
// "memo 5" itself do not. Both sides use this condition, the peer with its column names replaced.
const char* const kCondition = "memo > 'memo 5' AND kind < 5";

// On Linux ru_maxrss is in kilobytes. It is a high-water mark that never falls, so a later reading
// includes everything before it.
long peakMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

KaFeatureDefn userFields()
{
    KaFeatureDefn defn;
    defn.addFieldDefn(KaFieldDefn(QStringLiteral("code"), KaFieldInteger64));
    defn.addFieldDefn(KaFieldDefn(QStringLiteral("name"), KaFieldString));
    defn.addFieldDefn(KaFieldDefn(QStringLiteral("value"), KaFieldReal));
    defn.addFieldDefn(KaFieldDefn(QStringLiteral("kind"), KaFieldInteger));
    defn.addFieldDefn(KaFieldDefn(QStringLiteral("memo"), KaFieldString));
    return defn;
}

// Fills a new layer in batches of 20,000, so that only one batch of features is held in this list
// at a time. The points form a grid 3400 wide: feature 999,999 is in column 399 of row 294, at
// longitude -130.1 and latitude -65.3. The kind and memo values repeat every 17 and 1000 features,
// which fixes how many match the condition.
bool createNative(const QString& path, int rows)
{
    KaLayerSpatialiteDB store(path);
    KaLayer_Spatialite::ST_KA_LAYER_PROPERTIES properties;
    properties.name = QStringLiteral("points");
    properties.layerType = 1;
    properties.fields = userFields();
    if (!store.isValid() || !store.InitKaLayerDbOnCreate(properties))
        return false;
    const KaFeatureDefn defn = store.featureDefn();
    for (int from = 0; from < rows; from += 20000) {
        QList<KaFeature> batch;
        for (int n = from; n < std::min(rows, from + 20000); ++n) {
            KaFeature f(defn);
            KaGeometry* point = KaGeometryFactory::fromWKT(
                QStringLiteral("POINT(%1 %2)").arg(-170 + (n % 3400) * 0.1).arg(-80 + (n / 3400) * 0.05));
            f.setGeometry(point);
            KaGeometryFactory::destroyGeometry(point);
            f.setField(QStringLiteral("code"), qint64(n) * 3);
            f.setField(QStringLiteral("name"), QStringLiteral("n%1").arg((n * 7919) % 100003));
            f.setField(QStringLiteral("value"), n * 0.25);
            f.setField(QStringLiteral("kind"), n % 17);
            f.setField(QStringLiteral("memo"), QStringLiteral("memo %1").arg(n % 1000));
            batch.append(f);
        }
        if (!store.addFeatures(batch))
            return false;
    }
    return true;
}

// The table does not name its columns after the fields: attribute_field maps each live field name
// to a number, so a mapping of 3 gives "field_3". The result is empty when no such field is found.
QString columnOf(sqlite3* db, const char* name)
{
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT mapping FROM attribute_field WHERE name = ?1 AND NOT field_deleted;", -1, &stmt,
                       nullptr);
    sqlite3_bind_text(stmt, 1, name, -1, SQLITE_STATIC);
    QString column;
    if (sqlite3_step(stmt) == SQLITE_ROW)
        column = QStringLiteral("field_%1").arg(sqlite3_column_int64(stmt, 0));
    sqlite3_finalize(stmt);
    return column;
}

// Needs at least one value, since the middle element is read without a check.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Ok clicked in a dialog holding the condition, until the table's selection signal.
double selectOurs(KaAttributeTableSelectPannel& pannel, KaAttributeTableWidget& table, int* selected)
{
    // Started only just before the Ok click; the elapsed time is read inside the signal handler,
    // so closing the dialog afterwards is not counted. The result stays -1 if the signal never
    // comes.
    QElapsedTimer t;
    double ms = -1;
    auto connection =
        QObject::connect(&table, &KaAttributeTableWidget::sigSelectRowsChanged, [&](const QList<qint64>& ids) {
            ms = t.nsecsElapsed() / 1e6;
            *selected = ids.size();
        });
    // Queued before the action is triggered because the dialog is modal: the trigger below does
    // not return while it is open, and this timer fires in the dialog's own event loop.
    QTimer::singleShot(0, [&t]() {
        auto* dialog = qobject_cast<KaAttributeTableSelectDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        dialog->findChild<KaSlipButton*>("pushButton_SQL")->click();
        dialog->findChild<QPlainTextEdit*>("plainTextEdit")->setPlainText(QString::fromUtf8(kCondition));
        // Text entry is over by now, so the measured time begins with the click, which runs its
        // handlers before returning.
        t.start();
        dialog->findChild<QPushButton*>("pushButton_Ok")->click();
    });
    pannel.findChild<QToolButton*>()->defaultAction()->trigger();
    // The handler refers to local variables of this call while the table lives on into the next
    // run, so the connection must not outlast the function.
    QObject::disconnect(connection);
    return ms;
}

// The time covers opening the file, preparing, stepping through all rows and closing. Reading
// every id matters, because SQLite produces rows only as they are stepped.
double selectPeer(const QString& path, const QString& where, int* selected)
{
    QElapsedTimer t;
    t.start();
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    const QByteArray sql = QStringLiteral("SELECT f.fid FROM feature f JOIN attribute a ON a.fid = f.fid "
                                          "WHERE f.deleted = 0 AND (%1);")
                               .arg(where)
                               .toUtf8();
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr);
    QList<qint64> ids;
    while (sqlite3_step(stmt) == SQLITE_ROW)
        ids.append(sqlite3_column_int64(stmt, 0));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    *selected = ids.size();
    return t.nsecsElapsed() / 1e6;
}

// Pushing a command makes the undo stack run its redo at once, so timing the push times the whole
// calculation. The empty id set selects no subset: every feature is calculated.
double calculateOurs(KaLayerVectorLayer& layer)
{
    KaFieldDefn target = layer.featureDefn().at(QStringLiteral("value"));
    QElapsedTimer t;
    t.start();
    KaCoreModule::undoStackInstance()->push(
        new KaCalculateFieldValueCommand(&layer, target, QStringLiteral("\"value\" * 2"), QSet<qint64>()));
    const double ms = t.nsecsElapsed() / 1e6;
    // Deletes the command without undoing it, and outside the measured time. The new values
    // therefore stay, and the next run starts from them.
    KaCoreModule::undoStackInstance()->clear();
    return ms;
}

double calculatePeer(const QString& path, const QString& valueColumn, const KaFeatureDefn& defn, int* written)
{
    QElapsedTimer t;
    t.start();
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    // Without an explicit transaction SQLite would commit after each UPDATE, and the loop would
    // mostly measure those commits.
    sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr);
    sqlite3_stmt* read = nullptr;
    sqlite3_prepare_v2(
        db,
        QStringLiteral("SELECT a.fid, a.%1 FROM attribute a JOIN feature f ON f.fid = a.fid WHERE f.deleted = 0;")
            .arg(valueColumn)
            .toUtf8()
            .constData(),
        -1, &read, nullptr);
    sqlite3_stmt* update = nullptr;
    sqlite3_prepare_v2(
        db, QStringLiteral("UPDATE attribute SET %1 = ?1 WHERE fid = ?2;").arg(valueColumn).toUtf8().constData(), -1,
        &update, nullptr);
    // The expression is parsed and prepared once, after the context knows the fields; within the
    // loop only the feature changes.
    KaExpression expression(QStringLiteral("\"value\" * 2"));
    KaExpressionContext context;
    context.setFeatureDefn(defn);
    expression.prepare(&context);
    KaFeature feature(defn);
    const int index = defn.indexOf(QStringLiteral("value"));
    int n = 0;
    while (sqlite3_step(read) == SQLITE_ROW) {
        feature.setFID(sqlite3_column_int64(read, 0));
        // A stored NULL is passed on as an empty value, because sqlite3_column_double would turn
        // it into 0.
        feature.setField(index, sqlite3_column_type(read, 1) == SQLITE_NULL ? QVariant()
                                                                            : QVariant(sqlite3_column_double(read, 1)));
        context.setFeature(feature);
        const QVariant v = expression.evaluate(&context);
        if (v.isNull())
            sqlite3_bind_null(update, 1);
        else
            sqlite3_bind_double(update, 1, v.toDouble());
        sqlite3_bind_int64(update, 2, feature.FID());
        sqlite3_step(update);
        // A statement must be reset before it can be bound and stepped again for the next row.
        sqlite3_reset(update);
        ++n;
    }
    // Both statements are finalized first, as sqlite3_close refuses to close a connection that
    // still has open ones. The commit falls within the measured time.
    sqlite3_finalize(read);
    sqlite3_finalize(update);
    sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    *written = n;
    return t.nsecsElapsed() / 1e6;
}
}

int main(int argc, char** argv)
{
    // Qt chooses its platform plugin while QApplication is constructed, so this has to come first;
    // no display is needed then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Debug lines off, as in a release log: the layer store writes one per iterator.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type != QtDebugMsg)
            fprintf(stderr, "%s\n", qPrintable(text));
    });
    QApplication app(argc, argv);
    const int rows = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 1000000;
    QTemporaryDir temp;
    const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : temp.path();
    KaCore::initialize();
    KaProviderRegister::instance()->registerMetadata(new KaLayerDataMetadata);
    QDir(folder).mkpath(QStringLiteral("native"));
    const QString path = QDir(folder).filePath(QStringLiteral("native/ka_layer.db"));
    QTextStream out(stdout);
    // A layer file already in the folder is used as it is, including values changed by earlier
    // runs. The row count only takes effect when the file is created.
    if (!QFileInfo::exists(path) && !createNative(path, rows))
        return 1;
    // Plain replacement also hits the word inside the literal. With memo in field_5 and kind in
    // field_4, the text becomes a.field_5 > 'a.field_5 5' AND a.field_4 < 5, and the last
    // replacement turns the literal back into 'memo 5'.
    QString where = QString::fromUtf8(kCondition);
    QString valueColumn;
    {
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        where.replace(QStringLiteral("memo"), QStringLiteral("a.") + columnOf(db, "memo"))
            .replace(QStringLiteral("kind"), QStringLiteral("a.") + columnOf(db, "kind"));
        // Both quoted names went in; the literal 'memo 5' must stay as it was.
        where.replace(QStringLiteral("'a.") + columnOf(db, "memo") + QStringLiteral(" 5'"), QStringLiteral("'memo 5'"));
        valueColumn = columnOf(db, "value");
        sqlite3_close(db);
    }
    out << "rows " << rows << ", file ready, peak " << peakMb() << " MB\n";
    out << "condition: " << kCondition << "  /  peer WHERE: " << where << "\n";
    out.flush();

    KaLayerVectorLayer layer(path, QStringLiteral("points"));
    if (!layer.isValid())
        return 1;
    // Only the variable's presence counts, not its value.
    const bool onlyCalculate = qEnvironmentVariableIsSet("KA_BENCH_CALCULATE_ONLY");
    std::vector<double> selOurs, selPeer, calcOurs, calcPeer;
    int selectedOurs = 0, selectedPeer = 0, written = 0;
    {
        // The table and its panel live only in this block, so they are gone before the
        // calculations change the layer.
        KaAttributeTableWidget table(&layer);
        KaAttributeTableSelectPannel pannel;
        pannel.setAttributeTableWidget(&table);
        // The table's own loading is done before the runs start.
        QElapsedTimer settle;
        // Events are processed for the full three seconds, whether or not loading ends sooner.
        settle.start();
        while (settle.elapsed() < 3000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        for (int run = 0; run < 5 && !onlyCalculate; ++run) {
            selOurs.push_back(selectOurs(pannel, table, &selectedOurs));
            selPeer.push_back(selectPeer(path, where, &selectedPeer));
            fprintf(stderr, "select run %d: %.1f / %.1f ms\n", run, selOurs.back(), selPeer.back());
        }
    }
    // Read here because the mark never falls: the difference from the final reading is what the
    // calculations added to the peak.
    const long peakBeforeCalculate = peakMb();
    const KaFeatureDefn defn = layer.featureDefn();
    for (int run = 0; run < 5; ++run) {
        calcOurs.push_back(calculateOurs(layer));
        calcPeer.push_back(calculatePeer(path, valueColumn, defn, &written));
        fprintf(stderr, "calculate run %d: %.0f / %.0f ms\n", run, calcOurs.back(), calcPeer.back());
    }
    // Empty when only the calculations were asked for, and median cannot take an empty list.
    if (!selOurs.empty()) {
        const double o = median(selOurs), p = median(selPeer);
        out << QStringLiteral("select (%1 vs %2 features): ours %3 ms, SQLite %4 ms, ratio %5 (goal <= 1.5)\n")
                   .arg(selectedOurs)
                   .arg(selectedPeer)
                   .arg(o, 0, 'f', 1)
                   .arg(p, 0, 'f', 1)
                   .arg(o / p, 0, 'f', 2);
    }
    // The rate is the plain loop's time as a share of ours, so higher is better, unlike the
    // selection ratio. For 1,000,000 features, 4000 ms against 1000 ms prints 250000 /s, 1000000
    // /s and 25 %.
    const double co = median(calcOurs), cp = median(calcPeer);
    out << QStringLiteral(
               "calculate %1 features: ours %2 ms (%3 /s), plain loop %4 ms (%5 /s), rate %6 % (goal >= 30 %)\n")
               .arg(written)
               .arg(co, 0, 'f', 0)
               .arg(written / co * 1000, 0, 'f', 0)
               .arg(cp, 0, 'f', 0)
               .arg(written / cp * 1000, 0, 'f', 0)
               .arg(cp / co * 100, 0, 'f', 0);
    out << "peak memory " << peakMb() << " MB (before the calculations " << peakBeforeCalculate << " MB)\n";
    return 0;
}
