// The style pannels on a native mixed layer of 100,000 points in three symbol
// and three label styles, 9,999 of them selected, in one run:
// - select: the symbol pannel's setSelectFeature against reading the same
//   features by id through features();
// - size: a pick in the size menu until the push returns (style stored, the
//   features reassigned), and its undo, against a plain
//   UPDATE feature SET style_id = ? WHERE fid IN (...) in one transaction
//   through the SQLite C API;
// - label: bold on the labeling pannel and its undo against the same UPDATE
//   of label_id.
// Runs are interleaved; prints the median of five and the ratios.
//
//   bench_style_pannels [rows]

#include "KaCore.h"
#include "KaCoreModule.h"
#include "KaFeature.h"
#include "KaFeatureIterator.h"
#include "KaFeatureRequest.h"
#include "KaGeometry.h"
#include "KaGeometryFactory.h"
#include "KaLabelSettingsContent.h"
#include "KaLabelingPannel.h"
#include "KaLayerDataMetadata.h"
#include "KaLayerDataProvider.h"
#include "KaLayerSpatialiteDB.h"
#include "KaLayerVectorLayer.h"
#include "KaMarkerSymbol.h"
#include "KaProviderRegister.h"
#include "KaSimpleMarkerSymbolLayer.h"
#include "KaSingleSymbolContent.h"
#include "KaSymbolPannel.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>
#include <QUndoStack>

#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace
{
// Takes the samples by value, so sorting leaves the caller's vector in round order. Five samples
// give index 2, the third smallest; an even count gives the upper of the two middle values. The
// vector must not be empty.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::unique_ptr<KaSingleSymbolContent> marker(const QColor& color)
{
    KaMarkerSymbol symbol({new KaSimpleMarkerSymbolLayer(KaSimpleMarkerSymbolLayerBase::Circle, 12, 0,
                                                         KaMapping::DEFAULT_SCALE_METHOD, color, color)});
    return std::make_unique<KaSingleSymbolContent>(&symbol);
}

KaLabelSettingsContent label(double size)
{
    KaLabelSettingsContent content;
    content.setFamily(QStringLiteral("DejaVu Sans"));
    content.setPixelSize(size);
    return content;
}

// Builds the layer file in two steps, schema first and then features, and appends the feature ids
// to `ids` in insertion order, which the thirds below and the selection in main() index into.
// False means the store could not be set up or a batch failed; `ids` may then be partly filled.
bool createMixed(const QString& path, int rows, QList<qint64>* ids)
{
    {
        // The inner scope destroys this store before the provider opens the same path.
        KaLayerSpatialiteDB store(path);
        KaLayer_Spatialite::ST_KA_LAYER_PROPERTIES properties;
        properties.name = QStringLiteral("mixed");
        properties.layerType = 7;
        if (!store.isValid() || !store.InitKaLayerDbOnCreate(properties))
            return false;
    }
    KaLayerDataProvider provider(path);
    KaLayerSpatialiteDB* store = provider.GetSpatialiteDb();
    const KaFeatureDefn defn = store->featureDefn();
    // Batches bound the number of features held in memory; std::min cuts the last one short, so
    // 50,000 rows go in as 20,000, 20,000 and 10,000.
    for (int from = 0; from < rows; from += 20000) {
        QList<KaFeature> batch;
        for (int n = from; n < std::min(rows, from + 20000); ++n) {
            KaFeature f(defn);
            // Grid of 3,400 points per row: the remainder gives the column and the integer
            // division the row. For n = 99,999 that is column 1,399 and row 29, so about
            // POINT(-30.1 -78.55).
            KaGeometry* point = KaGeometryFactory::fromWKT(
                QStringLiteral("POINT(%1 %2)").arg(-170 + (n % 3400) * 0.1).arg(-80 + (n / 3400) * 0.05));
            f.setGeometry(point);
            KaGeometryFactory::destroyGeometry(point);
            batch.append(f);
        }
        if (!store->addFeatures(batch))
            return false;
        // The ids are read after addFeatures() because the features are built here without one.
        for (const KaFeature& f : batch)
            ids->append(f.FID());
    }
    // Three symbol and three label styles, in thirds.
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue};
    for (int part = 0; part < 3; ++part) {
        QSet<qint64> third;
        // Every third id from `part` on: 100,000 ids split into 33,334, 33,333 and 33,333. One set
        // serves both calls below, so each symbol colour always goes with the same label size (10,
        // 11 or 12).
        for (int i = part; i < ids->size(); i += 3)
            third.insert(ids->at(i));
        provider.addSymbolStyle(marker(colours[part]).get(), third);
        provider.addLabelStyle(label(10 + part), third);
    }
    return true;
}

// The plain peer: one UPDATE of the column for the ids in one transaction.
double plainUpdate(const QString& path, const char* column, qint64 value, const QList<qint64>& ids)
{
    // The clock covers opening the connection, building the SQL, binding, the commit and the
    // close, not just the UPDATE itself.
    QElapsedTimer t;
    t.start();
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    // A column name can't be a bound parameter in SQL, so it is spliced into the text; pass only
    // fixed names here. The ids are bound, one placeholder each.
    QString sql = QStringLiteral("UPDATE feature SET %1 = ? WHERE fid IN (").arg(QLatin1String(column));
    for (int i = 0; i < ids.size(); ++i)
        sql += i ? QStringLiteral(",?") : QStringLiteral("?");
    sql += QLatin1Char(')');
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &stmt, nullptr);
    sqlite3_bind_int64(stmt, 1, value);
    // SQLite numbers parameters from 1 and the new value holds that place, so ids start at 2.
    // 9,999 ids make 10,000 parameters, which has to stay within SQLite's limit on variables per
    // statement.
    for (int i = 0; i < ids.size(); ++i)
        sqlite3_bind_int64(stmt, i + 2, ids.at(i));
    sqlite3_step(stmt);
    // The statement has to be finalized before sqlite3_close(), which refuses to close a
    // connection with open statements.
    sqlite3_finalize(stmt);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return t.nsecsElapsed() / 1e6;
}

// Finds the first action with this text that also belongs to an action group; actions with the
// same text outside a group are passed over. Null if there is none.
QAction* entryOf(QWidget& pannel, const QString& text)
{
    for (QAction* action : pannel.findChildren<QAction*>())
        if (action->text() == text && action->actionGroup())
            return action;
    return nullptr;
}
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int rows = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 100000;
    QTemporaryDir dir;
    qputenv("KALMORA_PROGRAM_DIR", dir.path().toUtf8());
    KaCore::initialize();
    KaProviderRegister::instance()->registerMetadata(new KaLayerDataMetadata);
    QDir(dir.path()).mkpath(QStringLiteral("mixed"));
    const QString path = QDir(dir.path()).filePath(QStringLiteral("mixed/ka_layer.db"));
    QList<qint64> all;
    if (!createMixed(path, rows, &all))
        return 1;
    QList<qint64> selected;
    // Since 7 % 3 is 1, successive picks walk through the three style thirds (indexes 0, 7, 14
    // fall in thirds 0, 1, 2), so the selection mixes all styles. Reaching 9,999 takes at least
    // 69,987 rows; 50,000 rows give 7,143.
    for (int i = 0; i < all.size() && selected.size() < 9999; i += 7)
        selected.append(all.at(i));

    KaLayerVectorLayer layer(path, QStringLiteral("mixed"));
    KaSymbolPannel symbols(KaWkbTypes::GeometryType(0));
    symbols.show();
    KaLabelingPannel labels;
    QUndoStack* stack = KaCoreModule::undoStackInstance();
    const QMap<KaVectorLayer*, QList<qint64>> selection{{&layer, selected}};
    // Looked up once, outside the timings, and triggered again in every round.
    QAction* size64 = entryOf(symbols, QStringLiteral("64"));

    std::vector<double> select, selectPeer, change, changeUndo, changePeer, bold, boldUndo, labelPeer;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer t;
        t.start();
        symbols.setSelectFeature(selection);
        select.push_back(t.nsecsElapsed() / 1e6);

        t.restart();
        // Building the id set and the request counts towards the peer's time, as does fetching
        // each geometry.
        KaFeatureRequest request;
        request.setFilterFIDs(QSet<qint64>(selected.cbegin(), selected.cend()));
        KaFeatureIterator it = layer.features(request);
        KaFeature feature;
        int read = 0;
        while (it.next(feature))
            read += feature.geometry() ? 1 : 0;
        selectPeer.push_back(t.nsecsElapsed() / 1e6);
        // A short count means the peer did less work than the pannel, so its ratio would mislead;
        // the run only reports it and goes on.
        if (read != selected.size())
            QTextStream(stderr) << "read " << read << " of " << selected.size() << "\n";

        t.restart();
        size64->trigger();
        change.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        stack->undo();
        changeUndo.push_back(t.nsecsElapsed() / 1e6);
        // Runs after the undo, on its own connection and outside the undo stack, so nothing
        // reverts it. The value goes 1, 2, 3, 1, 2 over the rounds, so each UPDATE writes a
        // different style from the round before.
        changePeer.push_back(plainUpdate(path, "style_id", 1 + round % 3, selected));
        stack->clear();
        // Selects again, untimed, after the column was rewritten behind the pannel's back.
        symbols.setSelectFeature(selection);

        labels.setSelectFeature(selection, KaSelectFeaturePannel::MixedLayer_Point);
        QAction* boldAction = nullptr;
        // Matched by tool tip rather than text, after the selection is set and before the clock
        // restarts, so the search isn't measured.
        for (QAction* action : labels.findChildren<QAction*>())
            if (action->toolTip() == QStringLiteral("Bold"))
                boldAction = action;
        t.restart();
        boldAction->trigger();
        bold.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        stack->undo();
        boldUndo.push_back(t.nsecsElapsed() / 1e6);
        labelPeer.push_back(plainUpdate(path, "label_id", 1 + round % 3, selected));
        stack->clear();
    }
    QTextStream out(stdout);
    out << "rows " << rows << ", selected " << selected.size() << ", median of 5 (ms)\n";
    out << "select   ours " << median(select) << "  features() " << median(selectPeer) << "  ratio "
        << median(select) / median(selectPeer) << "  (goal <= 1.5)\n";
    // Both ratios divide by the same UPDATE median: a change of 80 ms and an undo of 60 ms against
    // 50 ms print 1.6 / 1.2.
    out << "size     ours " << median(change) << "  undo " << median(changeUndo) << "  UPDATE " << median(changePeer)
        << "  ratio " << median(change) / median(changePeer) << " / " << median(changeUndo) / median(changePeer)
        << "  (goal <= 2)\n";
    out << "label    ours " << median(bold) << "  undo " << median(boldUndo) << "  UPDATE " << median(labelPeer)
        << "  ratio " << median(bold) / median(labelPeer) << " / " << median(boldUndo) / median(labelPeer)
        << "  (goal <= 2)\n";
    return 0;
}
