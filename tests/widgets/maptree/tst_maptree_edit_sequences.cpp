#include "TstMapTree.h"

#include "KaCore.h"
#include "KaFeatureActionController.h"
#include "KaMapGraphicsView.h"
#include "KaFieldValueChangedCommand.h"
#include "KaFormatPainterCommand.h"
#include "KaItemAddCommand.h"
#include "KaItemRenameCommand.h"
#include "KaLabelSettingsContent.h"
#include "KaLayerDataMetadata.h"
#include "KaMapFeatureFolderItem.h"
#include "KaMapFeatureItem.h"
#include "KaMapMoveVertexCommand.h"
#include "KaMapTreeItemKinds.h"
#include "KaSpatialiteHandler.h"
#include "KaSvgSymbolLayerContent.h"
#include "KaLayerDataProvider.h"
#include "KaLayerSpatialiteDB.h"
#include "KaUndoModel.h"
#include "KaProviderRegister.h"
#include "KaVectorLayer.h"
#include "KaVectorTreeItem.h"
#include "KaWriteLockAfter.h"

#include <QDataStream>
#include <QItemSelectionModel>
#include <QRegularExpression>
#include <QMimeData>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <functional>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>
#include <memory>
#include <vector>

using namespace TstMapTree;

namespace
{
// Whether this process has a mount namespace of its own (as root), where
// the layer files can lie on a small disk the test fills.
bool& ownMounts()
{
    static bool own = false;
    return own;
}

// What a user expects of a mixed layer: its rows in order, each with what
// the file keeps of it. Texts of geometry, style and label rows are learned
// from the file when a feature is made or changed (after the change itself
// was checked), and must then stay exactly as they are through moves,
// copies, undo, redo and a new start.
struct Node
{
    bool folder = false;
    QString name;
    QString memo;
    QString geometry;
    QString style;
    QString label;
    QVector<Node> children;
};

// The rows of both layers, by layer name.
using State = QMap<QString, QVector<Node>>;
using Path = QVector<int>;

const int kUndoLimit = 20;

QVector<Node>& rowsAt(State& state, const QString& layer, const Path& container)
{
    QVector<Node>* rows = &state[layer];
    for (int row : container)
        rows = &(*rows)[row].children;
    return *rows;
}

Node& nodeAt(State& state, const QString& layer, const Path& path)
{
    return rowsAt(state, layer, path.mid(0, path.size() - 1))[path.last()];
}

// A path after the row at removed left: rows below it in its folder move up.
Path afterRemoval(Path path, const Path& removed)
{
    const int depth = removed.size() - 1;
    if (path.size() > depth && path.mid(0, depth) == removed.mid(0, depth) && path.at(depth) > removed.last())
        --path[depth];
    return path;
}

void collect(const QVector<Node>& rows, const Path& prefix, bool folders, QVector<Path>& out)
{
    for (int row = 0; row < rows.size(); ++row) {
        const Path path = prefix + Path{row};
        if (rows.at(row).folder == folders)
            out.append(path);
        collect(rows.at(row).children, path, folders, out);
    }
}

void expectedRows(const QVector<Node>& rows, int depth, QStringList& file, QStringList& tree)
{
    for (const Node& node : rows) {
        file << QStringList{QString::number(depth),
                            node.folder ? QStringLiteral("F") : QStringLiteral("f"),
                            node.name,
                            node.memo,
                            node.geometry,
                            node.style,
                            node.label,
                            node.folder ? QStringLiteral("0") : QStringLiteral("1")}
                    .join(QLatin1Char('|'));
        tree << QStringLiteral("%1:%2").arg(depth).arg(node.name);
        expectedRows(node.children, depth + 1, file, tree);
    }
}

int countOf(const QVector<Node>& rows, bool folders)
{
    int count = 0;
    for (const Node& node : rows)
        count += (node.folder == folders ? 1 : 0) + countOf(node.children, folders);
    return count;
}

// The rows of a layer as its file should hold them, its stored counts last,
// and as its tree should show them.
void expectedWithCounts(const QVector<Node>& rows, QStringList& file, QStringList& tree)
{
    expectedRows(rows, 1, file, tree);
    file << QStringLiteral("counts|%1|%2|0").arg(countOf(rows, false)).arg(countOf(rows, true));
}
}

// Long random sequences of edits of two mixed layer files (adds, vertex
// moves, deletions, renames, attribute edits, recolouring, new folders,
// drags, cut, copy and paste in the tree and on the map, within and across
// files, undo and redo, a new start) held against a model of what the user
// expects: after every step the tree, and both files as sqlite3 reads them
// (rows in order, names, attributes, geometry bytes, style and label rows,
// R-tree rows, stored counts), equal the model. Four seeds of 30 steps by
// default; KA_EDIT_SEQUENCE_SEEDS and KA_EDIT_SEQUENCE_STEPS give more.
class TestMapTreeEditSequences : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TstTreeWidget> m_widget;
    std::unique_ptr<BoxAnswerer> m_answerer;
    QHash<QString, int> m_ids;
    QHash<QString, QString> m_columns;
    QVector<State> m_history;
    int m_at = 0;
    // A step run while another program holds a layer file's lock.
    struct Outcome
    {
        const QUndoCommand* before = nullptr;
        State done;
        State twice;
    };
    bool m_underLock = false;
    Outcome m_outcome;
    // Names of new rows with quotes, semicolons and padding.
    bool m_oddNames = false;
    // A refused undo or redo left features in both places: the model holds
    // again once the next undo or redo went through.
    bool m_twiceUntilNext = false;
    int m_made = 0;
    // Feature items alive when the row began.
    int m_aliveBefore = 0;
    QString m_where;

    KaMapTreeModel* model() const { return m_widget->mapTreeModel(); }
    QUndoStack* stack() const { return KaCoreModule::undoStackInstance(); }
    State& now() { return m_history[m_at]; }
    QString file(const QString& layer) const { return layerFile(m_ids.value(layer)); }

    KaVectorTreeItem* layerItem(const QString& layer) const { return vectorItem(model(), layer); }
    KaVectorLayer* layerOf(const QString& layer) const { return vectorLayer(model(), layer); }

    QModelIndex indexAt(const QString& layer, const Path& path) const
    {
        QModelIndex index = layerItem(layer)->index();
        for (int row : path) {
            while (model()->canFetchMore(index))
                model()->fetchMore(index);
            index = model()->index(row, 0, index);
        }
        return index;
    }
    KaMapTreeDataItem* itemAt(const QString& layer, const Path& path) const
    {
        return model()->itemFromIndex(indexAt(layer, path));
    }
    qint64 fidAt(const QString& layer, const Path& path) const
    {
        auto* item = dynamic_cast<KaVectorTreeItem*>(itemAt(layer, path));
        return item ? item->nodeId() : -1;
    }

    // The attribute column of a field of a layer file.
    QString column(const QString& layer, const QString& field)
    {
        const QString key = layer + QLatin1Char('/') + field;
        if (!m_columns.contains(key))
            m_columns.insert(key, QStringLiteral("field_")
                                      + sql(file(layer), QStringLiteral("SELECT mapping FROM attribute_field WHERE "
                                                                        "name = '%1' AND field_deleted = 0")
                                                             .arg(field)));
        return m_columns.value(key);
    }

    // Rows of the file as the model writes them, in tree order, then a line
    // of the live features and folders as the file's stored counts give them
    // and the R-tree rows of rows the file no longer has (a soft-deleted
    // feature keeps its R-tree row for its undo). With a fid, that row alone
    // (at depth 0); with childrenOfFid, the rows under it (-1: the top), each
    // led by its own fid.
    QStringList fileRows(const QString& layer, qint64 fid = -1, bool childrenOfFid = false)
    {
        const QString select =
            QStringLiteral("SELECT %1, CASE WHEN fe.fid IS NULL THEN 'f' ELSE 'F' END, coalesce(fe.name, a.%2), "
                           "quote(a.%3), coalesce(hex(f.geom), ''), coalesce(hex(s.sld), ''), "
                           "coalesce(hex(l.json), ''), (SELECT group_concat(r.xmin || ',' || r.xmax || ',' || r.ymin "
                           "|| ',' || r.ymax, ';') FROM idx_feature_geom r WHERE r.pkid = f.fid) ")
                .arg(childrenOfFid ? QStringLiteral("t.fid")
                     : fid < 0     ? QStringLiteral("t.depth")
                                   : QStringLiteral("0"),
                     column(layer, "ka_name"), column(layer, "ka_memo"));
        const QString joins = QStringLiteral("JOIN feature f ON f.fid = t.fid LEFT JOIN folder_extent fe ON "
                                             "fe.fid = f.fid LEFT JOIN attribute a ON a.fid = f.fid LEFT JOIN style s "
                                             "ON s.id = f.style_id LEFT JOIN label l ON l.id = f.label_id ");
        QString statement;
        if (childrenOfFid) {
            // The live rows under fid in their order, each led by its fid.
            statement = select
                        + QStringLiteral("FROM (SELECT i.fid, i.index_id FROM index_data i JOIN feature g ON g.fid = "
                                         "i.fid AND g.deleted = 0 WHERE i.parent_fid = %1) t ")
                              .arg(fid)
                        + joins + QStringLiteral("ORDER BY t.index_id");
        } else if (fid >= 0) {
            statement = select + QStringLiteral("FROM (SELECT %1 AS fid) t ").arg(fid) + joins;
        } else {
            statement = QStringLiteral("WITH RECURSIVE t(fid, depth, k) AS (SELECT -1, 0, '' UNION ALL SELECT i.fid, "
                                       "t.depth + 1, t.k || printf('%08d.', i.index_id) FROM index_data i JOIN t ON "
                                       "i.parent_fid = t.fid JOIN feature f ON f.fid = i.fid AND f.deleted = 0) ")
                        + select + QStringLiteral("FROM t ") + joins
                        + QStringLiteral("WHERE t.fid != -1 ORDER BY t.k; SELECT 'counts', (SELECT coalesce(sum(live), "
                                         "0) FROM feature_count WHERE type != 100), (SELECT coalesce(sum(live), 0) "
                                         "FROM feature_count WHERE type = 100), (SELECT count(*) FROM "
                                         "idx_feature_geom WHERE pkid NOT IN (SELECT fid FROM feature))");
        }
        QStringList rows = sql(file(layer), statement).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (QString& row : rows) {
            if (row.startsWith(QLatin1String("counts|")))
                continue;
            QStringList fields = row.split(QLatin1Char('|'));
            if (fields.size() == 8)
                fields.last() = indexedOnce(fields.at(4), fields.at(7)) ? QStringLiteral("1") : QStringLiteral("0");
            row = fields.join(QLatin1Char('|'));
        }
        return rows;
    }

    // Whether a geometry (a SpatiaLite blob, in hex) has exactly one R-tree
    // row and that row's box holds the blob's own bounding box.
    static bool indexedOnce(const QString& geometry, const QString& boxes)
    {
        const QByteArray blob = QByteArray::fromHex(geometry.toLatin1());
        const QStringList box = boxes.split(QLatin1Char(','));
        if (blob.size() < 38 || blob.at(0) != 0 || box.size() != 4)
            return false;
        QDataStream stream(blob.mid(6, 32));
        stream.setByteOrder(blob.at(1) == 1 ? QDataStream::LittleEndian : QDataStream::BigEndian);
        double minX = 0, minY = 0, maxX = 0, maxY = 0;
        stream >> minX >> minY >> maxX >> maxY;
        return box.at(0).toDouble() <= minX && box.at(1).toDouble() >= maxX && box.at(2).toDouble() <= minY
               && box.at(3).toDouble() >= maxY;
    }

    QStringList treeRows(const QString& layer) const
    {
        QStringList rows;
        std::function<void(const QModelIndex&, int)> walk = [&](const QModelIndex& parent, int depth) {
            while (model()->canFetchMore(parent))
                model()->fetchMore(parent);
            for (int row = 0; row < model()->rowCount(parent); ++row) {
                const QModelIndex index = model()->index(row, 0, parent);
                KaMapTreeDataItem* item = model()->itemFromIndex(index);
                rows << QStringLiteral("%1:%2").arg(depth).arg(item ? item->name() : QStringLiteral("?"));
                if (item && item->type() == E_KA_TREE_ITEM_FEATURE_FOLDER)
                    walk(index, depth + 1);
            }
        };
        walk(layerItem(layer)->index(), 1);
        return rows;
    }

    // A node as the file holds the row of fid.
    Node learn(const QString& layer, qint64 fid)
    {
        const QStringList row = fileRows(layer, fid).value(0).split(QLatin1Char('|'));
        Node node;
        if (row.size() < 8)
            return node;
        node.folder = row.at(1) == QLatin1String("F");
        node.name = row.at(2);
        node.memo = row.at(3);
        node.geometry = row.at(4);
        node.style = row.at(5);
        node.label = row.at(6);
        return node;
    }

    QString pointText(const QString& layer, qint64 fid)
    {
        return sql(file(layer),
                   QStringLiteral("SELECT load_extension('mod_spatialite'); SELECT AsText(geom) FROM feature WHERE "
                                  "fid = %1")
                       .arg(fid));
    }

    // Whether the tree and both files hold state.
    bool holds(const State& state)
    {
        for (const QString& layer : {QStringLiteral("M"), QStringLiteral("N")}) {
            QStringList file;
            QStringList tree;
            expectedWithCounts(state.value(layer), file, tree);
            if (fileRows(layer) != file || treeRows(layer) != tree)
                return false;
        }
        return true;
    }

    // The tree, both files and the step counts against the model.
    // The tree and both files against state.
    void compareRows(const State& state)
    {
        for (const QString& layer : {QStringLiteral("M"), QStringLiteral("N")}) {
            QStringList file;
            QStringList tree;
            expectedWithCounts(state.value(layer), file, tree);
            QCOMPARE(fileRows(layer), file);
            QCOMPARE(treeRows(layer), tree);
        }
    }

    void compare()
    {
        compareRows(now());
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(stack()->count(), m_history.size() - 1);
        QCOMPARE(stack()->index(), m_at);
        QCOMPARE(m_answerer->texts, QStringList());
    }

    // The model after a step the stack took.
    void stepTaken(const State& state)
    {
        m_history.resize(m_at + 1);
        m_history.append(state);
        ++m_at;
        if (m_history.size() > kUndoLimit + 1) {
            m_history.removeFirst();
            --m_at;
        }
    }

    // A step done: taken by the stack as the model has it (done), or under a
    // held lock handed to the judge with what may stand instead (twice: a
    // move whose source file refused, its features in both places).
    void taken(const QUndoCommand* before, const State& done, const State& twice = State())
    {
        if (m_underLock) {
            m_outcome = {before, done, twice};
            return;
        }
        QVERIFY2(pushed(before), qPrintable(m_where));
        stepTaken(done);
    }

    // The step on top of the stack; a new one there is the step just taken
    // (also when the stack's limit dropped its first).
    const QUndoCommand* top() const { return stack()->index() > 0 ? stack()->command(stack()->index() - 1) : nullptr; }
    bool pushed(const QUndoCommand* before) const { return top() && top() != before; }

    // A step another program's lock refused whole: the caller judges it.
    bool refusedUnderLock(const QUndoCommand* before) const { return m_underLock && !pushed(before); }

    // The name of a new row or a rename; with quotes, semicolons and
    // padding while m_oddNames is set.
    QString madeName(const QString& prefix)
    {
        const int n = ++m_made;
        if (!m_oddNames)
            return prefix + QString::number(n);
        const QString odd[] = {QStringLiteral("%1;%2 DROP"), QStringLiteral("%1 \"q\" %2"), QStringLiteral("%1'; %2"),
                               QStringLiteral("  %1 padded %2  ")};
        return odd[n % 4].arg(prefix).arg(n);
    }

    void restart()
    {
        closeWidget(m_widget);
        m_widget = newWidget();
        stack()->setUndoLimit(kUndoLimit);
        const State state = now();
        m_history = {state};
        m_at = 0;
    }

    // The model starts as the files are; their rows are checked by name.
    void beginModel()
    {
        State state;
        for (const QString& layer : {QStringLiteral("M"), QStringLiteral("N")})
            state.insert(layer, learnRows(layer, -1));
        m_history = {state};
        m_at = 0;
        m_made = 0;
    }

    // The rows under a folder (-1: the layer's top) as the file holds them,
    // each learnt from the file with the rows below it.
    QVector<Node> learnRows(const QString& layer, qint64 parentFid)
    {
        QVector<Node> rows;
        // One query per folder: a large layer has hundreds of rows.
        const QStringList stored = fileRows(layer, parentFid, true);
        for (const QString& line : stored) {
            const QStringList row = line.split(QLatin1Char('|'));
            if (row.size() < 8)
                continue;
            Node node;
            node.folder = row.at(1) == QLatin1String("F");
            node.name = row.at(2);
            node.memo = row.at(3);
            node.geometry = row.at(4);
            node.style = row.at(5);
            node.label = row.at(6);
            if (node.folder)
                node.children = learnRows(layer, row.at(0).toLongLong());
            rows.append(node);
        }
        return rows;
    }

    // The catalogue folder on a disk of 64 MiB while m_smallDisk is set.
    bool m_smallDisk = false;
    QString m_diskAt;
    QString m_filler;

    void unmountDisk()
    {
        if (m_diskAt.isEmpty())
            return;
        umount2(m_diskAt.toLocal8Bit().constData(), MNT_DETACH);
        m_diskAt.clear();
    }

    // Fills the small disk: what the files' logs hold is written back and
    // the logs emptied first (as any program may do), so that the next
    // write needs room the disk no longer has.
    void fillDisk()
    {
        for (const QString& layer : {QStringLiteral("M"), QStringLiteral("N")}) {
            const QString log = file(layer) + QStringLiteral("-wal");
            for (int tries = 0; tries < 100 && QFileInfo(log).size() > 0; ++tries)
                sql(file(layer), QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        }
        m_filler = m_diskAt + QStringLiteral("/filler");
        QFile filler(m_filler);
        if (filler.open(QIODevice::WriteOnly)) {
            const QByteArray block(64 * 1024, 'x');
            while (filler.write(block) == block.size() && filler.flush()) {
            }
        }
    }

    void start(const QString& mContent = QString())
    {
        closeWidget(m_widget);
        unmountDisk();
        resetProgram();
        if (m_smallDisk) {
            m_diskAt = QFileInfo(catalogue()).absolutePath();
            if (mount("tmpfs", m_diskAt.toLocal8Bit().constData(), "tmpfs", 0, "size=64m") != 0)
                m_diskAt.clear();
            QVERIFY2(!m_diskAt.isEmpty(), "no small disk");
        }
        m_columns.clear();
        m_ids = buildCatalogue(QStringLiteral("m:M,m:N"));
        QVERIFY(fillLayer(m_ids.value("M"), KaMapCore::E_KA_LAYERS_MIXED,
                          mContent.isEmpty() ? QStringLiteral("F1[a1],b1") : mContent, "M", 10));
        QVERIFY(fillLayer(m_ids.value("N"), KaMapCore::E_KA_LAYERS_MIXED, QStringLiteral("G1[x1],y1"), "N", 20));
        m_widget = newWidget();
        stack()->setUndoLimit(kUndoLimit);
        m_answerer.reset(new BoxAnswerer);
        beginModel();
        if (mContent.isEmpty())
            QCOMPARE(layerDump(file(QStringLiteral("M"))), QStringLiteral("1:F1,2:a1,1:b1"));
        QCOMPARE(layerDump(file(QStringLiteral("N"))), QStringLiteral("1:G1,2:x1,1:y1"));
        compare();
    }

    void select(const QModelIndex& index)
    {
        m_widget->setCurrentIndex(index);
        m_widget->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
    }

    // ---------------------------------------------------------------------
    // The steps. Each does what the user does and tells the model what the
    // user expects.

    // A point drawn with the tools while the container is selected: it
    // comes last in the container.
    // A point added as the add tools' signal has it added: the point, its
    // place in the tree and its label go in one write of the file, stored
    // whole (a step, no box) or refused whole (nothing in the file, no step,
    // the tool's one box).
    void add(const QString& layer, const Path& container)
    {
        m_where = QStringLiteral("add to %1 %2").arg(layer, toText(container));
        const QString name = QStringLiteral("n%1").arg(++m_made);
        const int x = 40 + m_made;
        select(indexAt(layer, container));
        KaVectorLayer* vector = layerOf(layer);
        KaFeature f(vector->featureDefn());
        KaGeometry* point = KaGeometryFactory::fromWKT(QStringLiteral("POINT(%1 %1)").arg(x));
        f.setGeometry(point);
        KaGeometryFactory::destroyGeometry(point);
        f.setField(QStringLiteral("ka_name"), name);
        const QUndoCommand* before = top();
        {
            KaMapGraphicsView view;
            KaFeatureActionController* controller = KaFeatureActionController::instance(&view, nullptr);
            // As the tools do: a write the file refused may have ended editing.
            if (!vector->isEditable())
                vector->startEditing();
            QVERIFY(controller && vector->addFeature(f));
            QVERIFY(QMetaObject::invokeMethod(controller, "slotAddFeature", Qt::DirectConnection,
                                              Q_ARG(KaLayer*, vector), Q_ARG(KaFeature, f)));
        }
        if (m_underLock && !pushed(before)) {
            // Refused whole: the tool says so (the judge reads its box).
            QTRY_VERIFY2_WITH_TIMEOUT(!m_answerer->texts.isEmpty(), qPrintable(m_where + ": nothing told"), 60000);
            const QString told = m_answerer->texts.first();
            QVERIFY2(told.startsWith(QStringLiteral("The new feature could not be written to \"%1\": ").arg(layer)),
                     qPrintable(m_where + ": " + told));
            taken(before, now());
            return;
        }
        QVERIFY2(pushed(before), qPrintable(m_where));
        // Stored whole: no box follows.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QVERIFY2(m_answerer->texts.isEmpty(),
                 qPrintable(m_where + ": " + m_answerer->texts.join(QStringLiteral(" // "))));
        State state = now();
        QVector<Node>& rows = rowsAt(state, layer, container);
        const qint64 fid = fidAt(layer, container + Path{rows.size()});
        QCOMPARE(pointText(layer, fid), QStringLiteral("POINT(%1 %1)").arg(x));
        const Node made = learn(layer, fid);
        QCOMPARE(made.name, name);
        rows.append(made);
        taken(before, state);
    }

    void moveVertex(const QString& layer, const Path& path)
    {
        m_where = QStringLiteral("move vertex %1 %2").arg(layer, toText(path));
        const qint64 fid = fidAt(layer, path);
        const QStringList xy = pointText(layer, fid).section(QLatin1Char('('), 1).chopped(1).split(QLatin1Char(' '));
        QCOMPARE(xy.size(), 2);
        const double x = xy.at(0).toDouble();
        const double y = xy.at(1).toDouble();
        const QUndoCommand* before = top();
        stack()->push(new KaMapMoveVertexCommand(layerOf(layer), fid, 0, KaPoint(x + 0.5, y - 0.25), KaPoint(x, y)));
        if (refusedUnderLock(before))
            return;
        QVERIFY2(pushed(before), qPrintable(m_where));
        QCOMPARE(pointText(layer, fid), QStringLiteral("POINT(%1 %2)").arg(x + 0.5).arg(y - 0.25));
        State state = now();
        nodeAt(state, layer, path).geometry = learn(layer, fid).geometry;
        stepTaken(state);
    }

    void remove(const QString& layer, const Path& path)
    {
        m_where = QStringLiteral("delete %1 %2").arg(layer, toText(path));
        select(indexAt(layer, path));
        const QUndoCommand* before = top();
        m_widget->slotDeleteSelectItems();
        State state = now();
        rowsAt(state, layer, path.mid(0, path.size() - 1)).remove(path.last());
        taken(before, state);
    }

    // Rows selected together (of one or both files) and deleted with one
    // press: one step. Under a lock, the rows of a file that refused the
    // deletion stay and the others go, the step pushed.
    void removeMany(const QVector<QPair<QString, Path>>& rows)
    {
        QStringList where;
        for (const auto& row : rows)
            where << row.first + QLatin1Char(' ') + toText(row.second);
        m_where = QStringLiteral("delete %1").arg(where.join(QStringLiteral(", ")));
        m_widget->selectionModel()->clearSelection();
        for (const auto& row : rows)
            m_widget->selectionModel()->select(indexAt(row.first, row.second), QItemSelectionModel::Select);
        const QUndoCommand* before = top();
        m_widget->slotDeleteSelectItems();
        // The last first, so that the paths of the others still hold.
        QVector<QPair<QString, Path>> sorted = rows;
        std::sort(sorted.begin(), sorted.end(),
                  [](const QPair<QString, Path>& a, const QPair<QString, Path>& b) { return b.second < a.second; });
        State state = now();
        State partial = now();
        for (const auto& row : sorted) {
            rowsAt(state, row.first, row.second.mid(0, row.second.size() - 1)).remove(row.second.last());
            if (!refusing(row.first))
                rowsAt(partial, row.first, row.second.mid(0, row.second.size() - 1)).remove(row.second.last());
        }
        taken(before, state, partial);
    }

    // A feature deleted with the map's tools: the layer's edit, then its
    // commit as the tree files it (on the next turn of the event loop).
    void removeOnTheMap(const QString& layer, const Path& path)
    {
        m_where = QStringLiteral("delete on the map %1 %2").arg(layer, toText(path));
        KaVectorLayer* vector = layerOf(layer);
        const qint64 fid = fidAt(layer, path);
        const QUndoCommand* before = top();
        if (!vector->isEditable())
            vector->startEditing();
        QVERIFY2(vector->deleteFeature(fid), qPrintable(m_where));
        QCoreApplication::sendPostedEvents();
        State state = now();
        rowsAt(state, layer, path.mid(0, path.size() - 1)).remove(path.last());
        taken(before, state);
    }

    void rename(const QString& layer, const Path& path)
    {
        m_where = QStringLiteral("rename %1 %2").arg(layer, toText(path));
        KaMapTreeDataItem* item = itemAt(layer, path);
        const QString name = madeName(QStringLiteral("r"));
        const QUndoCommand* before = top();
        stack()->push(new KaItemRenameCommand(item, name, item->name(), nullptr));
        if (refusedUnderLock(before))
            return;
        QVERIFY2(pushed(before), qPrintable(m_where));
        State state = now();
        nodeAt(state, layer, path).name = name;
        stepTaken(state);
    }

    // A rename in a file another program replaced, before the program
    // found it: the write finds it and is refused, no step made (its name
    // would be written by an id of the file before).
    void renameUnseen(const QString& layer, const Path& path)
    {
        m_where = QStringLiteral("rename %1 %2 in the file replaced").arg(layer, toText(path));
        const QModelIndex index = indexAt(layer, path);
        KaMapTreeDataItem* item = model()->itemFromIndex(index);
        // A row the model reports has an item, also while it reads rows of
        // a file replaced that it has not shown anew yet.
        QVERIFY2(!index.isValid() || item, qPrintable(m_where + QStringLiteral(": a row without an item")));
        // Reading the rows on the way found the replacement: the row is no
        // longer shown, and nobody can rename it.
        if (!item)
            return;
        const QUndoCommand* before = top();
        stack()->push(new KaItemRenameCommand(item, madeName(QStringLiteral("r")), item->name(), nullptr));
        QVERIFY2(!pushed(before), qPrintable(m_where + QStringLiteral(": a step made")));
    }

    void editMemo(const QString& layer, const Path& path)
    {
        m_where = QStringLiteral("edit memo %1 %2").arg(layer, toText(path));
        KaVectorLayer* vector = layerOf(layer);
        const QString memo = QStringLiteral("memo %1 \"quoted\", 注记").arg(++m_made);
        const QUndoCommand* before = top();
        const QString old = nodeAt(now(), layer, path).memo;
        stack()->push(new KaFieldValueChangedCommand(vector, fidAt(layer, path),
                                                     vector->fieldIndex(QStringLiteral("ka_memo")), memo,
                                                     old == QLatin1String("NULL") ? QVariant() : unquoted(old)));
        QVERIFY2(pushed(before), qPrintable(m_where));
        State state = now();
        nodeAt(state, layer, path).memo =
            QStringLiteral("'%1'").arg(QString(memo).replace(QLatin1Char('\''), QStringLiteral("''")));
        stepTaken(state);
    }

    // The format painter's step onto one point: a symbol of a new colour and
    // the default label of a point.
    void recolour(const QString& layer, const Path& path, const QColor& colour)
    {
        m_where = QStringLiteral("recolour %1 %2").arg(layer, toText(path));
        KaStyleConfig* config = KaStyleConfig::instance();
        std::unique_ptr<KaSymbolContent> symbol(config->mixedLayerMarkerSymbolContent()->clone());
        auto* single = dynamic_cast<KaSingleSymbolContent*>(symbol.get());
        QVERIFY(single && single->symbolLayers().size() > 0);
        auto* marker = dynamic_cast<KaSvgSymbolLayerContent*>(single->symbolLayer(0));
        QVERIFY(marker);
        marker->setColor(colour);
        marker->setFillColor(colour);
        const qint64 fid = fidAt(layer, path);
        const QUndoCommand* before = top();
        stack()->push(new KaFormatPainterCommand({{layerOf(layer), {fid}}}, symbol.get(),
                                                 config->mixedLayerFeatureLabelContent(KaWkbTypes::PointGeometry),
                                                 KaWkbTypes::PointGeometry));
        QVERIFY2(pushed(before), qPrintable(m_where));
        const Node painted = learn(layer, fid);
        const KaSingleSymbolContent stored(QString::fromUtf8(QByteArray::fromHex(painted.style.toLatin1())));
        QVERIFY(stored.symbolLayers().size() > 0);
        const auto* storedMarker = dynamic_cast<const KaSvgSymbolLayerContent*>(stored.symbolLayer(0));
        QVERIFY(storedMarker);
        QCOMPARE(storedMarker->fillColor().name(), colour.name());
        QVERIFY(!painted.label.isEmpty());
        State state = now();
        nodeAt(state, layer, path).style = painted.style;
        nodeAt(state, layer, path).label = painted.label;
        stepTaken(state);
    }

    void newFolder(const QString& layer, const Path& container)
    {
        m_where = QStringLiteral("new folder %1 %2").arg(layer, toText(container));
        const QString name = madeName(QStringLiteral("D"));
        KaMapTreeDataItem* parent = container.isEmpty() ? layerItem(layer) : itemAt(layer, container);
        const QUndoCommand* before = top();
        stack()->push(new KaItemAddCommand(parent, -1, {new KaMapFeatureFolderItem(-1, name)}, nullptr));
        if (refusedUnderLock(before))
            return;
        QVERIFY2(pushed(before), qPrintable(m_where));
        State state = now();
        QVector<Node>& rows = rowsAt(state, layer, container);
        Node made = learn(layer, fidAt(layer, container + Path{rows.size()}));
        QCOMPARE(made.name, name);
        QVERIFY(made.folder);
        rows.append(made);
        stepTaken(state);
    }

    // A feature row dragged onto a folder before row; into another file it
    // is copied there and taken out here.
    void drag(const QString& from, const Path& path, const QString& to, const Path& container, int row)
    {
        drag({{from, path}}, to, container, row);
    }

    // Feature rows of one or both files dragged together, as one step: rows
    // of the target's file move before row, those of the other file are
    // copied after them and taken out there.
    void drag(const QVector<QPair<QString, Path>>& dragged, const QString& to, const Path& container, int row)
    {
        QStringList where;
        QModelIndexList indexes;
        QList<QPersistentModelIndex> sources;
        for (const auto& source : dragged) {
            where << source.first + QLatin1Char(' ') + toText(source.second);
            indexes << indexAt(source.first, source.second);
            sources << QPersistentModelIndex(indexes.last());
        }
        m_where = QStringLiteral("drag %1 to %2 %3 row %4")
                      .arg(where.join(QStringLiteral(", ")), to, toText(container))
                      .arg(row);
        std::unique_ptr<QMimeData> data(model()->mimeData(indexes));
        const QUndoCommand* before = top();
        const bool dropped = model()->dropMimeData(data.get(), Qt::MoveAction, row, 0, indexAt(to, container));
        QVERIFY2(dropped || m_underLock, qPrintable(m_where));
        m_widget->removeMovedPlaceholders(sources);
        State state = now();
        QVector<Node> same;
        QVector<Node> other;
        int above = 0;
        for (const auto& source : dragged) {
            (source.first == to ? same : other) << nodeAt(state, source.first, source.second);
            if (source.first == to && source.second.mid(0, source.second.size() - 1) == container
                && source.second.last() < row)
                ++above;
        }
        // The last first, so that the paths of the others still hold.
        QVector<QPair<QString, Path>> sorted = dragged;
        std::sort(sorted.begin(), sorted.end(),
                  [](const QPair<QString, Path>& a, const QPair<QString, Path>& b) { return b.second < a.second; });
        Path into = container;
        for (const auto& source : sorted) {
            rowsAt(state, source.first, source.second.mid(0, source.second.size() - 1)).remove(source.second.last());
            if (source.first == to)
                into = afterRemoval(into, source.second);
        }
        QVector<Node>& rows = rowsAt(state, to, into);
        int at = row - above;
        for (const Node& node : same + other)
            rows.insert(at++, node);
        // The other file kept its rows: the features stand in both places.
        State twice = state;
        for (const auto& source : dragged) {
            if (source.first != to)
                twice[source.first] = now().value(source.first);
        }
        taken(before, state, other.isEmpty() ? State() : twice);
    }

    // Rows put on the clipboard by the tree or the map, pasted onto a folder:
    // they come last there, in their order; a cut takes them out where they
    // were.
    void copyAndPaste(const QString& from, const QVector<Path>& paths, const QString& to, const Path& container,
                      bool cut, bool onTheMap)
    {
        QStringList where;
        for (const Path& path : paths)
            where << toText(path);
        m_where = QStringLiteral("%1 %2 %3 %4 onto %5 %6")
                      .arg(onTheMap ? QStringLiteral("map") : QStringLiteral("tree"),
                           cut ? QStringLiteral("cut") : QStringLiteral("copy"), from, where.join(QLatin1Char(' ')), to,
                           toText(container));
        if (onTheMap) {
            QList<qint64> ids;
            for (const Path& path : paths)
                ids << fidAt(from, path);
            QVERIFY2(m_widget->copyOrCutFeatures({{layerOf(from), ids}}, cut), qPrintable(m_where));
        } else {
            QList<QModelIndex> indexes;
            for (const Path& path : paths)
                indexes << indexAt(from, path);
            QVERIFY2(cut ? m_widget->cut(indexes) : m_widget->copy(indexes), qPrintable(m_where));
        }
        const QModelIndex onto = indexAt(to, container);
        select(onto);
        const QUndoCommand* before = top();
        const bool pasted = m_widget->paste({onto});
        QVERIFY2(pasted || m_underLock, qPrintable(m_where));
        State state = now();
        QVector<Node> copies;
        for (const Path& path : paths)
            copies << nodeAt(state, from, path);
        Path into = container;
        if (cut) {
            // The last first, so that the paths of the others still hold.
            QVector<Path> sorted = paths;
            std::sort(sorted.begin(), sorted.end(), [](const Path& a, const Path& b) { return b < a; });
            for (const Path& path : sorted) {
                rowsAt(state, from, path.mid(0, path.size() - 1)).remove(path.last());
                if (from == to)
                    into = afterRemoval(into, path);
            }
        }
        rowsAt(state, to, into) += copies;
        State twice = state;
        twice[from] = now().value(from);
        taken(before, state, cut && from != to ? twice : State());
    }

    // Shapefiles imported onto a folder before row, as one step: each comes
    // as a folder of its own holding its points, in the order given.
    void importFiles(const QString& layer, const Path& container, int row, const QStringList& files)
    {
        m_where =
            QStringLiteral("import %1 into %2 %3 row %4").arg(files.size()).arg(layer, toText(container)).arg(row);
        KaMapTreeDataItem* target = container.isEmpty() ? layerItem(layer) : itemAt(layer, container);
        QVERIFY2(target, qPrintable(m_where));
        const qint64 parentFid = container.isEmpty() ? -1 : fidAt(layer, container);
        QSignalSpy ended(m_widget.get(), &KaMapTreeWidget::sigEndImport);
        const QUndoCommand* before = top();
        m_widget->slotImportLayerActionTriggered(target, row, files);
        QVERIFY2(ended.count() == 1, qPrintable(m_where));
        // The import writes on a thread of its own, which the lock meets at
        // any row: the caller holds the tree to what the file took.
        if (m_underLock)
            return;
        QVERIFY2(pushed(before), qPrintable(m_where));
        State state = now();
        QVector<Node>& rows = rowsAt(state, layer, container);
        const QVector<Node> stored = learnRows(layer, parentFid);
        QCOMPARE(stored.size(), rows.size() + files.size());
        for (int i = 0; i < files.size(); ++i) {
            const Node& made = stored.at(row + i);
            QVERIFY2(made.folder, qPrintable(m_where));
            QCOMPARE(made.name, QFileInfo(files.at(i)).completeBaseName());
            rows.insert(row + i, made);
        }
        stepTaken(state);
    }

    void undo(int times)
    {
        for (int i = 0; i < times && m_at > 0; ++i) {
            m_where = QStringLiteral("undo");
            stack()->undo();
            --m_at;
            m_twiceUntilNext = false;
        }
    }

    void redo(int times)
    {
        for (int i = 0; i < times && m_at + 1 < m_history.size(); ++i) {
            m_where = QStringLiteral("redo");
            stack()->redo();
            ++m_at;
            m_twiceUntilNext = false;
        }
    }

    // ---------------------------------------------------------------------
    // Another program holding a layer file's write lock (a backup or sync
    // tool, a second program, a script): sqlite3 in a child process, with
    // BEGIN EXCLUSIVE, from the moment the step has begun a number of write
    // transactions on the file (0: before its first) to the step's end.

    enum class Kind
    {
        Step,
        Undo,
        Redo
    };

    struct Lock
    {
        QString layer;
        int after = 0;
        QString path;
        int begun = 0;
        // Write transactions begun while the lock was held: each refused.
        int met = 0;
        std::unique_ptr<QProcess> holder;
    };
    std::vector<Lock> m_locks;

    static bool hold(QProcess& holder, const QString& file) { return KaTest::WriteLockAfter::hold(holder, file); }
    static void letGo(QProcess& holder) { KaTest::WriteLockAfter::letGo(holder); }

    // Whether a layer's file has refused a write of the step under way.
    bool refusing(const QString& layer) const
    {
        for (const Lock& lock : m_locks) {
            if (lock.layer == layer && lock.met > 0)
                return true;
        }
        return false;
    }

    // Runs one step, undo or redo while the layers' files are locked as
    // given (layer, writes before the lock), then judges it against the
    // model: a step none of whose writes met a lock is taken as usual; a
    // refused one leaves the tree, both files and the stack as they were,
    // except a move whose source refused, whose features then stand in both
    // places with its step pushed; either way one box names a locked layer
    // and the reason.
    void underLock(const QVector<QPair<QString, int>>& locks, Kind kind, const std::function<void()>& step)
    {
        QStringList held;
        m_locks.clear();
        bool disk = false;
        for (const auto& lock : locks) {
            if (lock.first == QLatin1String("disk")) {
                disk = true;
                held << QStringLiteral("the disk full");
                continue;
            }
            m_locks.emplace_back();
            m_locks.back().layer = lock.first;
            m_locks.back().after = lock.second;
            m_locks.back().path = QFileInfo(file(lock.first)).canonicalFilePath();
            held << QStringLiteral("%1 after %2").arg(lock.first).arg(lock.second);
        }
        bool taken = true;
        // A refusal that tries again and again never ends while the lock is
        // held: past this many refused writes the lock goes, which ends it,
        // and the step fails.
        const int kMostRefused = 64;
        int refused = 0;
        KaSpatialiteHandler::setWriteBeginHook([this, &taken, &refused](const QString& path) {
            if (QThread::currentThread() != QCoreApplication::instance()->thread())
                return -1;
            if (refused > kMostRefused) {
                for (Lock& lock : m_locks) {
                    if (lock.holder && lock.holder->state() == QProcess::Running)
                        letGo(*lock.holder);
                }
                return -1;
            }
            const QString canonical = QFileInfo(path).canonicalFilePath();
            int wait = -1;
            for (Lock& lock : m_locks) {
                if (lock.path != canonical)
                    continue;
                if (!lock.holder && lock.begun == lock.after) {
                    lock.holder.reset(new QProcess);
                    taken = hold(*lock.holder, path) && taken;
                }
                // The usual wait would only make the test slow: the lock
                // stays until the step is over.
                if (lock.holder && lock.holder->state() == QProcess::Running) {
                    ++lock.met;
                    ++refused;
                    wait = 50;
                }
                ++lock.begun;
            }
            return wait;
        });
        const int index = stack()->index();
        const int count = stack()->count();
        if (disk)
            fillDisk();
        m_outcome = Outcome();
        m_underLock = true;
        if (kind == Kind::Step) {
            step();
        } else {
            m_where = kind == Kind::Undo ? QStringLiteral("undo") : QStringLiteral("redo");
            if (kind == Kind::Undo)
                stack()->undo();
            else
                stack()->redo();
        }
        m_underLock = false;
        KaSpatialiteHandler::setWriteBeginHook(nullptr);
        QStringList refusedBy;
        for (Lock& lock : m_locks) {
            if (lock.holder && lock.holder->state() == QProcess::Running)
                letGo(*lock.holder);
            if (lock.met > 0)
                refusedBy << lock.layer;
        }
        m_locks.clear();
        QVERIFY2(refused <= kMostRefused, qPrintable(m_where + ": the refused writes were tried again and again"));
        if (disk) {
            QFile::remove(m_filler);
            // A full disk refuses whatever write needs room, which the step
            // cannot know beforehand: it is refused when it says so. Its
            // notice comes on the next turn of the event loop.
            for (int turn = 0; turn < 3; ++turn) {
                QCoreApplication::sendPostedEvents();
                QCoreApplication::processEvents();
            }
            if (!m_answerer->texts.isEmpty())
                refusedBy << QStringLiteral("M") << QStringLiteral("N");
        }
        m_where += QStringLiteral(", %1 locked").arg(held.join(QStringLiteral(", ")));
        QVERIFY2(taken, qPrintable(m_where + ": the lock was not taken"));
        if (QTest::currentTestFailed())
            return;
        if (refusedBy.isEmpty()) {
            // Every write came before the lock: the step as usual.
            if (kind == Kind::Step) {
                QVERIFY2(pushed(m_outcome.before), qPrintable(m_where));
                stepTaken(m_outcome.done);
            } else {
                QCOMPARE(stack()->index(), kind == Kind::Undo ? index - 1 : index + 1);
                m_at += kind == Kind::Undo ? -1 : 1;
            }
            return;
        }
        // Told, once: one box, naming a locked layer and why.
        QTRY_VERIFY2_WITH_TIMEOUT(!m_answerer->texts.isEmpty(), qPrintable(m_where + ": nothing told"), 60000);
        const QStringList told = m_answerer->texts;
        m_answerer->texts.clear();
        QVERIFY2(told.size() == 1, qPrintable(m_where + ": " + told.join(QStringLiteral(" // "))));
        bool named = false;
        for (const QString& layer : refusedBy)
            named = named || told.first().contains(QLatin1Char('"') + layer + QLatin1Char('"'));
        const QString reason =
            disk ? QStringLiteral("the disk is full") : QStringLiteral("another program holds the file locked");
        QVERIFY2(named && told.first().contains(reason), qPrintable(m_where + ": " + told.first()));
        if (kind == Kind::Step && pushed(m_outcome.before)) {
            // Kept as designed: the move's source refused; twice, never nowhere.
            QVERIFY2(!m_outcome.twice.isEmpty(), qPrintable(m_where + ": a refused step was pushed"));
            stepTaken(m_outcome.twice);
            return;
        }
        QVERIFY2(stack()->index() == index && stack()->count() == count, qPrintable(m_where + ": the stack moved"));
        if (kind == Kind::Step || refusedBy.size() < 2 || holds(now()))
            return;
        // Both files refused: the step's own writes in one and their taking
        // back in the other. Each layer stands as before or as the step
        // would have left it, the features in both places, never nowhere;
        // the next undo or redo goes on from there.
        const State& other = m_history.at(kind == Kind::Undo ? m_at - 1 : m_at + 1);
        bool twice = false;
        for (int mix = 1; mix < 3 && !twice; ++mix) {
            State state = now();
            state[mix == 1 ? QStringLiteral("M") : QStringLiteral("N")] =
                other.value(mix == 1 ? QStringLiteral("M") : QStringLiteral("N"));
            twice = holds(state);
        }
        QVERIFY2(twice, qPrintable(m_where + ": the layers hold neither what they held nor the step's change"));
        m_twiceUntilNext = true;
    }

    static QVariant unquoted(const QString& quoted)
    {
        return quoted.mid(1, quoted.size() - 2).replace(QStringLiteral("''"), QStringLiteral("'"));
    }

    static QString toText(const Path& path)
    {
        QStringList rows;
        for (int row : path)
            rows << QString::number(row);
        return QLatin1Char('/') + rows.join(QLatin1Char('/'));
    }

    // One random step of the sequence of seed.
    void randomStep(QRandomGenerator& random)
    {
        const QString M = QStringLiteral("M");
        const QString N = QStringLiteral("N");
        const QStringList layers{M, N};
        const QString layer = layers.at(random.bounded(2));
        const QString other = layers.at(random.bounded(2));
        QVector<Path> features;
        collect(now().value(layer), {}, false, features);
        QVector<Path> containers{Path()};
        collect(now().value(other), {}, true, containers);
        const Path container = containers.at(random.bounded(containers.size()));
        QVector<Path> own{Path()};
        collect(now().value(layer), {}, true, own);
        const Path ownContainer = own.at(random.bounded(own.size()));
        const Path feature = features.isEmpty() ? Path() : features.at(random.bounded(features.size()));
        int kind = random.bounded(16);
        if (features.isEmpty() && kind >= 3 && kind <= 13)
            kind = 0;
        switch (kind) {
        case 0:
            add(layer, ownContainer);
            break;
        case 1:
            newFolder(layer, ownContainer);
            break;
        case 2: {
            QVector<Path> folders;
            collect(now().value(layer), {}, true, folders);
            if (!folders.isEmpty() && random.bounded(3) == 0)
                remove(layer, folders.at(random.bounded(folders.size())));
            else if (!features.isEmpty())
                remove(layer, feature);
            else
                add(layer, ownContainer);
            break;
        }
        case 3:
            moveVertex(layer, feature);
            break;
        case 4:
            rename(layer, feature);
            break;
        case 5:
            editMemo(layer, feature);
            break;
        case 6:
            recolour(layer, feature, QColor::fromHsv(random.bounded(360), 200, 200));
            break;
        case 7:
        case 8: {
            const int rows = rowsAt(now(), other, container).size();
            QVector<Path> elsewhere;
            collect(now().value(layer == M ? N : M), {}, false, elsewhere);
            if (kind == 8 && !elsewhere.isEmpty())
                drag({{layer, feature}, {layer == M ? N : M, elsewhere.at(random.bounded(elsewhere.size()))}}, other,
                     container, random.bounded(rows + 1));
            else
                drag(layer, feature, other, container, random.bounded(rows + 1));
            break;
        }
        case 9:
        case 10:
            copyAndPaste(layer, {feature}, other, container, kind == 10, false);
            break;
        case 11:
        case 12:
        case 13: {
            QVector<Path> paths{feature};
            const Path second = features.at(random.bounded(features.size()));
            if (second != feature && random.bounded(2) == 0)
                paths << second;
            copyAndPaste(layer, paths, other, container, kind != 11, true);
            break;
        }
        case 14:
            undo(1 + random.bounded(4));
            break;
        default:
            if (random.bounded(4) == 0)
                restart();
            else
                redo(1 + random.bounded(4));
            break;
        }
    }

    // One random step of a sequence with refusals: a drag, cut, copy or
    // paste across both files, a deletion, an undo or a redo, with one file
    // (now and then both) locked from a random write of it on; other edits
    // as in randomStep.
    void randomLockedStep(QRandomGenerator& random)
    {
        const QString M = QStringLiteral("M");
        const QString N = QStringLiteral("N");
        const QStringList layers{M, N};
        if (random.bounded(3) == 0) {
            randomStep(random);
            return;
        }
        QVector<QPair<QString, int>> locks{{layers.at(random.bounded(2)), int(random.bounded(3))}};
        if (random.bounded(5) == 0)
            locks.append({locks.first().first == M ? N : M, int(random.bounded(3))});
        else if (m_smallDisk && random.bounded(5) == 0)
            locks = {{QStringLiteral("disk"), 0}};
        const QString layer = layers.at(random.bounded(2));
        const QString other = layers.at(random.bounded(2));
        QVector<Path> features;
        collect(now().value(layer), {}, false, features);
        QVector<Path> containers{Path()};
        collect(now().value(other), {}, true, containers);
        const Path container = containers.at(random.bounded(containers.size()));
        const int kind = random.bounded(8);
        // An undo or redo with one file locked: both refusing may leave
        // features twice, which the next undo or redo mends (the rows
        // check that).
        const QVector<QPair<QString, int>> one{{layers.at(random.bounded(2)), int(random.bounded(3))}};
        if (kind == 6 && m_at > 0) {
            underLock(one, Kind::Undo, {});
            return;
        }
        if (kind == 7 && m_at + 1 < m_history.size()) {
            underLock(one, Kind::Redo, {});
            return;
        }
        if (features.isEmpty() || kind >= 6) {
            // A new point, now and then with its file locked before its one
            // write or after it.
            QVector<Path> own{Path()};
            collect(now().value(layer), {}, true, own);
            const Path into = own.at(random.bounded(own.size()));
            if (random.bounded(2) == 0)
                add(layer, into);
            else
                underLock({{layer, int(random.bounded(2))}}, Kind::Step, [&] { add(layer, into); });
            return;
        }
        const Path feature = features.at(random.bounded(features.size()));
        const Path second = features.at(random.bounded(features.size()));
        QVector<Path> paths{feature};
        if (second != feature)
            paths << second;
        const int rows = rowsAt(now(), other, container).size();
        QVector<Path> elsewhere;
        collect(now().value(layer == M ? N : M), {}, false, elsewhere);
        std::function<void()> step;
        switch (kind) {
        case 0:
            step = [&] { drag(layer, feature, other, container, random.bounded(rows + 1)); };
            break;
        case 1:
            step = [&] {
                QVector<QPair<QString, Path>> dragged{{layer, feature}};
                if (!elsewhere.isEmpty())
                    dragged.append({layer == M ? N : M, elsewhere.at(random.bounded(elsewhere.size()))});
                else if (second != feature)
                    dragged.append({layer, second});
                drag(dragged, other, container, random.bounded(rows + 1));
            };
            break;
        case 2:
            // The tree cuts rows of one folder at a time.
            if (paths.size() > 1 && paths.at(0).mid(0, paths.at(0).size() - 1) != second.mid(0, second.size() - 1))
                paths.removeLast();
            step = [&] { copyAndPaste(layer, paths, other, container, true, false); };
            break;
        case 3:
            step = [&] { copyAndPaste(layer, paths, other, container, random.bounded(2) == 0, true); };
            break;
        case 4:
            step = [&] { copyAndPaste(layer, {feature}, other, container, false, false); };
            break;
        default:
            step = [&] {
                const int how = random.bounded(3);
                if (how == 0) {
                    remove(layer, feature);
                } else if (how == 1) {
                    removeOnTheMap(layer, feature);
                } else {
                    // Rows of several folders, now and then of both files,
                    // deleted with one press.
                    QVector<QPair<QString, Path>> rows;
                    for (const Path& path : paths)
                        rows.append({layer, path});
                    if (!elsewhere.isEmpty() && random.bounded(2) == 0)
                        rows.append({layer == M ? N : M, elsewhere.at(random.bounded(elsewhere.size()))});
                    removeMany(rows);
                }
            };
            break;
        }
        underLock(locks, Kind::Step, step);
    }

    // ---------------------------------------------------------------------
    // Another program replacing the layer files under History (an older
    // copy, or a copy identical to the file, renamed over it). What the
    // steps on the stack did and when, for the judge: the layers whose rows
    // they changed and the replacements found before they were made.
    struct Made
    {
        QString text;
        QStringList layers;
        int at = 0;
    };
    QHash<const QUndoCommand*, Made> m_steps;
    // The number of the last replacement of each layer; all of them so far.
    QHash<QString, int> m_replacedAt;
    int m_replacements = 0;
    QHash<QString, QStringList> m_copies;
    int m_copyCount = 0;
    // The wide mix: also copies put in place with cp, two replacements in a
    // row, clicks on History's first and last rows.
    bool m_wide = false;
    std::unique_ptr<KaUndoModel> m_historyView;

    KaLayerSpatialiteDB* storeOf(const QString& layer) const
    {
        KaVectorLayer* vector = layerOf(layer);
        auto* provider = vector ? qobject_cast<KaLayerDataProvider*>(vector->dataProvider()) : nullptr;
        return provider ? provider->GetSpatialiteDb() : nullptr;
    }

    // Both layers as their files hold them now.
    State learned()
    {
        State state;
        for (const QString& layer : {QStringLiteral("M"), QStringLiteral("N")})
            state.insert(layer, learnRows(layer, -1));
        return state;
    }

    static QStringList rowsText(const QVector<Node>& rows)
    {
        QStringList file;
        QStringList tree;
        expectedRows(rows, 1, file, tree);
        return file;
    }

    // A copy of a file as sqlite3 makes it, log included.
    QString copyOf(const QString& path)
    {
        const QString copy = m_files.filePath(QStringLiteral("copy%1.db").arg(++m_copyCount));
        return QProcess::execute(QStringLiteral("sqlite3"), {path, QStringLiteral(".backup '%1'").arg(copy)}) == 0
                   ? copy
                   : QString();
    }

    // Another program renames a copy of source over the layer's file, or
    // (inPlace) empties the file's log into it and copies source over it
    // with cp; the layer is read until the tree has read the file anew,
    // unless the next action is to find it (found: false).
    void replace(const QString& layer, const QString& source, bool inPlace = false, bool found = true)
    {
        m_where = QStringLiteral("replace %1 with %2%3%4")
                      .arg(layer, QFileInfo(source).fileName(), inPlace ? QStringLiteral(" in place") : QString(),
                           found ? QString() : QStringLiteral(", found by the next action"));
        const QString copy = copyOf(source);
        QVERIFY2(!copy.isEmpty(), qPrintable(m_where));
        if (!m_unfound.contains(layer))
            m_unfound.insert(layer, storeOf(layer)->replacementsShown());
        // Past the clock tick of the file's last change.
        QThread::msleep(20);
        if (inPlace) {
            QVERIFY2(QProcess::execute(QStringLiteral("sh"),
                                       {QStringLiteral("-c"),
                                        QStringLiteral("sqlite3 \"$1\" \"PRAGMA wal_checkpoint(TRUNCATE)\" >/dev/null "
                                                       "&& sleep 0.02 && cp \"$2\" \"$1\""),
                                        QStringLiteral("sh"), file(layer), copy})
                         == 0,
                     qPrintable(m_where));
        } else {
            QVERIFY2(QProcess::execute(QStringLiteral("mv"), {copy, file(layer)}) == 0, qPrintable(m_where));
        }
        // Steps made so far are older than the file now there.
        m_replacedAt[layer] = ++m_replacements;
        if (!found)
            return;
        const QString where = m_where;
        const QStringList replaced = m_unfound.keys();
        followReplacements(where);
        // Told by the layer's name, if at all (a copy identical to the file
        // lacks nothing).
        for (const QString& told : m_answerer->texts) {
            QVERIFY2(std::any_of(replaced.cbegin(), replaced.cend(),
                                 [&told](const QString& one) {
                                     return told.startsWith(
                                         QStringLiteral("Another program replaced the file of \"%1\"").arg(one));
                                 }),
                     qPrintable(where + QStringLiteral(": ") + told));
        }
        m_answerer->texts.clear();
    }

    // The layers replaced whose replacement the tree has not shown yet,
    // with the replacements it had shown before.
    QHash<QString, quint64> m_unfound;
    // The replacements the action judged next is to find, for its report.
    QString m_replacing;
    // The wide mix's draws that leave the sequence as it was without them.
    QRandomGenerator m_sideRandom;

    // Reads each layer replaced until the tree has read its file anew.
    void followReplacements(const QString& where)
    {
        for (auto it = m_unfound.cbegin(); it != m_unfound.cend(); ++it) {
            const QString layer = it.key();
            const quint64 shown = it.value();
            auto readAll = [this, &layer] {
                KaFeatureIterator features = layerOf(layer)->features();
                KaFeature feature;
                while (features.next(feature)) {
                }
            };
            QTRY_VERIFY2_WITH_TIMEOUT(
                (readAll(), storeOf(layer) && storeOf(layer)->replacementsShown() > shown),
                qPrintable(where + QStringLiteral(": the replacement of %1 not shown").arg(layer)), 30000);
        }
        m_unfound.clear();
        for (int turn = 0; turn < 3; ++turn) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    // The steps of the stack, bottom first.
    QVector<const QUndoCommand*> commands() const
    {
        QVector<const QUndoCommand*> all;
        for (int i = 0; i < stack()->count(); ++i)
            all << stack()->command(i);
        return all;
    }

    // A step made before another program replaced a file it changed.
    bool outdated(const Made& made) const
    {
        for (const QString& layer : made.layers) {
            if (m_replacedAt.value(layer) > made.at)
                return true;
        }
        return false;
    }

    enum class Move
    {
        Edit,
        Undo,
        Redo,
        Click
    };

    // Runs one action of a sequence with replacements, now and then with
    // another program holding a file's lock from a write of it on, and
    // judges what the user sees: no box blames the layer tree, the file's
    // refusal or "ka_layer.db"; a step that left History is told in one
    // line, the replacement's for a step made before one; a step made
    // before a replacement of a file it changed leaves History when
    // reached; History moves only over steps done; a click reaches its
    // row; the tree shows each file's rows.
    void judged(Move move, const std::function<void()>& edit, int row, const QString& locked, int after)
    {
        const QVector<const QUndoCommand*> before = commands();
        const int index = stack()->index();
        const QUndoCommand* topBefore = top();
        // Not read under a replacement the action is to find: opened before
        // the program found it, the file is read with the log of the one
        // renamed away (SQLite's doing).
        const State was = move == Move::Edit && m_unfound.isEmpty() ? learned() : State();
        int met = 0;
        {
            std::unique_ptr<KaTest::WriteLockAfter> lock;
            if (!locked.isEmpty())
                lock.reset(new KaTest::WriteLockAfter(file(locked), after));
            m_underLock = lock != nullptr;
            m_answerer->texts.clear();
            switch (move) {
            case Move::Edit:
                edit();
                break;
            case Move::Undo:
                m_where = QStringLiteral("undo");
                stack()->undo();
                break;
            case Move::Redo:
                m_where = QStringLiteral("redo");
                stack()->redo();
                break;
            case Move::Click:
                m_where =
                    QStringLiteral("click on History's row %1 of %2 at %3").arg(row).arg(before.size()).arg(index);
                m_historyView->selectionModel()->setCurrentIndex(m_historyView->index(row, 0),
                                                                 QItemSelectionModel::ClearAndSelect);
                break;
            }
            m_underLock = false;
            met = lock ? lock->met() : 0;
            if (lock)
                QVERIFY2(lock->taken(), qPrintable(m_where + ": the lock was not taken"));
        }
        if (!locked.isEmpty())
            m_where += QStringLiteral(", %1 locked after %2").arg(locked).arg(after);
        m_where.prepend(m_replacing);
        m_replacing.clear();
        if (QTest::currentTestFailed())
            return;
        // Replacements this action was to find: shown by now, or read until
        // they are; each told by its layer's name.
        const QStringList unfound = m_unfound.keys();
        followReplacements(m_where);
        if (QTest::currentTestFailed())
            return;
        QList<Made> left;
        const QVector<const QUndoCommand*> now = commands();
        if (move != Move::Edit) {
            for (const QUndoCommand* command : before) {
                if (!now.contains(command))
                    left << m_steps.value(command);
            }
        }
        // What is told comes on the next turns of the event loop.
        if (!left.isEmpty() || met > 0)
            QTRY_VERIFY2_WITH_TIMEOUT(!m_answerer->texts.isEmpty(), qPrintable(m_where + ": nothing told"), 30000);
        for (int turn = 0; turn < 3; ++turn) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
        const QString told = m_answerer->texts.join(QLatin1Char('\n'));
        m_answerer->texts.clear();
        const QString where = m_where + QStringLiteral(": ") + told;
        const QStringList lines = told.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString& line : lines) {
            QVERIFY2(!line.contains(QLatin1String("no longer in the layer tree"))
                         && !line.contains(QLatin1String("the file refused the change"))
                         && !line.contains(QLatin1String("ka_layer.db")),
                     qPrintable(where));
        }
        // The lines of the steps that left History.
        static const QRegularExpression droppedLine(QStringLiteral(
            "^(Undoing|Redoing) \"(.*)\" was dropped: another program replaced the file of \"(.*)\""
            "(, which lacks \\d+ of the (features|folders) shown|, which lacks \\d+ of the features and \\d+ of the "
            "folders shown)?\\.$"));
        static const QRegularExpression goneLine(
            QStringLiteral("^Undoing \"(.*)\" was dropped: what it made is no longer where it put it in \"(.*)\"\\.$"));
        // A rename refused by a file replaced before anybody saw it.
        static const QRegularExpression unseenLine(
            QStringLiteral("^The new name could not be written to \"(.*)\": another program replaced the file(, which "
                           "lacks .*)?\\.$"));
        // A replacement found by the action.
        static const QRegularExpression foundLine(QStringLiteral(
            "^Another program replaced the file of \"(.*)\", which is shown as it now stands(; it lacks .*)?\\.$"));
        int refusals = 0;
        // Which step each line may tell: the replacement's line names a
        // layer replaced since the step was made; the line of a step whose
        // change is gone is that of a step made since the last replacement.
        QVector<QVector<bool>> fits;
        QStringList toldLines;
        for (const QString& line : lines) {
            const QRegularExpressionMatch dropped = droppedLine.match(line);
            const QRegularExpressionMatch gone = goneLine.match(line);
            const QRegularExpressionMatch found = foundLine.match(line);
            const QRegularExpressionMatch unseen = unseenLine.match(line);
            if (found.hasMatch() || unseen.hasMatch()) {
                QVERIFY2(unfound.contains(found.hasMatch() ? found.captured(1) : unseen.captured(1)),
                         qPrintable(where));
                continue;
            }
            if (!dropped.hasMatch() && !gone.hasMatch()) {
                // A write another program's lock refused, named.
                QVERIFY2(met > 0 && line.contains(QLatin1String("another program holds the file locked")),
                         qPrintable(where));
                ++refusals;
                continue;
            }
            const QString text = dropped.hasMatch() ? dropped.captured(2) : gone.captured(1);
            QVector<bool> fit;
            for (const Made& made : left)
                fit << (made.text == text
                        && (dropped.hasMatch() ? m_replacedAt.value(dropped.captured(3)) > made.at
                                               : made.at == m_replacements));
            fits << fit;
            toldLines << line;
        }
        // Each step that left, in one line of its own.
        QVector<int> lineOf(left.size(), -1);
        std::function<bool(int, QVector<bool>&)> match = [&](int line, QVector<bool>& seen) {
            for (int step = 0; step < left.size(); ++step) {
                if (!fits.at(line).at(step) || seen.at(step))
                    continue;
                seen[step] = true;
                if (lineOf.at(step) < 0 || match(lineOf.at(step), seen)) {
                    lineOf[step] = line;
                    return true;
                }
            }
            return false;
        };
        for (int line = 0; line < toldLines.size(); ++line) {
            QVector<bool> seen(left.size(), false);
            QVERIFY2(match(line, seen),
                     qPrintable(where + QStringLiteral(" // no step left for this line: ") + toldLines.at(line)));
        }
        QVERIFY2(!lineOf.contains(-1), qPrintable(where + QStringLiteral(" // a step left untold")));
        if (move == Move::Edit) {
            QVERIFY2(refusals == 0 || met > 0, qPrintable(where));
        } else {
            // Reached, a step made before a replacement of a file it changed
            // leaves; History moves over steps done only.
            int from = index;
            int to = index;
            if (move == Move::Undo)
                from = qMax(0, index - 1);
            else if (move == Move::Redo)
                to = qMin(before.size(), index + 1);
            else
                (row < index ? from : to) = row;
            const int expected = move == Move::Undo   ? (left.isEmpty() ? index - 1 : index - left.size())
                                 : move == Move::Redo ? (left.isEmpty() ? index + 1 : index)
                                 : row <= index       ? row
                                                      : row - left.size();
            const int reached = move == Move::Undo && index == 0               ? index
                                : move == Move::Redo && index == before.size() ? index
                                                                               : expected;
            if (refusals == 0) {
                QVERIFY2(
                    stack()->index() == reached,
                    qPrintable(where
                               + QStringLiteral(" // History at %1 of %2, not %3, beside \"%4\"")
                                     .arg(stack()->index())
                                     .arg(stack()->count())
                                     .arg(reached)
                                     .arg(stack()->text(stack()->index() + (reached < stack()->index() ? -1 : 0)))));
                for (int i = from; i < to; ++i) {
                    const QUndoCommand* command = before.at(i);
                    QVERIFY2(!now.contains(command) || !outdated(m_steps.value(command)),
                             qPrintable(where + QStringLiteral(" // \"%1\" stayed").arg(m_steps.value(command).text)));
                }
            } else if (move != Move::Click) {
                // Refused: where it stood, unless the step reached was made
                // before a replacement of a file it changed: it left.
                QVERIFY2(
                    from == to || now.contains(before.at(from)) == !outdated(m_steps.value(before.at(from))),
                    qPrintable(where + QStringLiteral(" // \"%1\" stayed").arg(m_steps.value(before.at(from)).text)));
                QVERIFY2(stack()->index() == index - (move == Move::Undo ? left.size() : 0),
                         qPrintable(where + QStringLiteral(" // History moved over a step refused")));
            }
        }
        // The tree shows what the files hold.
        const State state = learned();
        compareRows(state);
        if (QTest::currentTestFailed())
            return;
        // The steps held from now on.
        QHash<const QUndoCommand*, Made> steps;
        for (const QUndoCommand* command : now) {
            if (m_steps.contains(command))
                steps.insert(command, m_steps.value(command));
        }
        if (move == Move::Edit && top() && top() != topBefore) {
            Made made{top()->text(), {}, m_replacements};
            for (const QString& layer : {QStringLiteral("M"), QStringLiteral("N")}) {
                if (rowsText(was.value(layer)) != rowsText(state.value(layer)))
                    made.layers << layer;
            }
            steps.insert(top(), made);
        }
        m_steps = steps;
        m_history = {state};
        m_at = 0;
    }

    // One random action of a sequence with replacements: an edit (a new
    // point or folder, a rename, a drag within a file or across, a cut and
    // paste, an import into a folder, a deletion), an undo, a redo, a click
    // in History, a copy of a file kept, or another program putting a copy
    // in place of a file.
    void replacingStep(QRandomGenerator& random)
    {
        const QString M = QStringLiteral("M");
        const QString N = QStringLiteral("N");
        const QStringList layers{M, N};
        const QString layer = layers.at(random.bounded(2));
        const QString other = layers.at(random.bounded(2));
        int what = random.bounded(24);
        if (what < 2) {
            // An older copy, or one identical to the file; in the wide mix
            // also copied in place, and now and then a second replacement
            // before anything else.
            QString replaced = layer;
            bool again = true;
            for (int times = 0; again && !QTest::currentTestFailed(); ++times) {
                const QStringList copies = m_copies.value(replaced);
                const bool older = (times > 0 ? random.bounded(2) == 0 : what == 0) && !copies.isEmpty();
                const QString source = older ? copies.at(random.bounded(copies.size())) : file(replaced);
                const bool inPlace = m_wide && random.bounded(3) == 0;
                // In the wide mix, half the time the undo, redo or click
                // that comes next is what finds the replacement.
                const bool found = !m_wide || random.bounded(2) == 0;
                replace(replaced, source, inPlace, found);
                if (!found)
                    m_replacing += m_where + QStringLiteral("; ");
                again = m_wide && times == 0 && random.bounded(3) == 0;
                replaced = layers.at(m_wide ? random.bounded(2) : 0);
                // Any program reading a file renamed over another before
                // this one found it reads it with the log of the one before
                // (SQLite's own doing): the second is of the other layer.
                if (m_unfound.contains(replaced))
                    replaced = replaced == M ? N : M;
            }
            if (QTest::currentTestFailed())
                return;
            if (m_unfound.isEmpty()) {
                judged(
                    Move::Edit, [] {}, 0, QString(), 0);
                return;
            }
            // Now and then a rename in a file replaced first: its write
            // finds the replacement. Drawn apart, so that the sequence goes
            // on as without it.
            const QString unseen = m_unfound.contains(M) ? M : N;
            QVector<Path> named;
            collect(now().value(unseen), {}, false, named);
            if (m_sideRandom.bounded(3) == 0 && !named.isEmpty()) {
                const Path path = named.at(m_sideRandom.bounded(named.size()));
                judged(
                    Move::Edit, [=] { renameUnseen(unseen, path); }, 0, QString(), 0);
                if (QTest::currentTestFailed())
                    return;
            }
            what = 4 + random.bounded(8);
        }
        if (what < 4) {
            m_where = QStringLiteral("copy of %1 kept").arg(layer);
            const QString copy = copyOf(file(layer));
            QVERIFY2(!copy.isEmpty(), qPrintable(m_where));
            m_copies[layer] << copy;
            return;
        }
        const QString locked = random.bounded(6) == 0 ? layers.at(random.bounded(2)) : QString();
        const int after = random.bounded(2);
        if (what < 8) {
            judged(Move::Undo, {}, 0, locked, after);
            return;
        }
        if (what < 10) {
            judged(Move::Redo, {}, 0, locked, after);
            return;
        }
        if (what < 12) {
            // In the wide mix, half the clicks go to History's first or
            // last row.
            int row = random.bounded(stack()->count() + 1);
            if (m_wide && random.bounded(2) == 0)
                row = random.bounded(2) == 0 ? 0 : stack()->count();
            judged(Move::Click, {}, row, locked, after);
            return;
        }
        QVector<Path> features;
        collect(now().value(layer), {}, false, features);
        QVector<Path> folders;
        collect(now().value(layer), {}, true, folders);
        QVector<Path> own{Path()};
        own += folders;
        QVector<Path> containers{Path()};
        collect(now().value(other), {}, true, containers);
        const Path container = containers.at(random.bounded(containers.size()));
        const Path ownContainer = own.at(random.bounded(own.size()));
        const int rows = rowsAt(now(), other, container).size();
        const int at = random.bounded(rows + 1);
        int kind = random.bounded(10);
        if (features.isEmpty() && kind >= 3)
            kind = random.bounded(3);
        const Path feature = features.isEmpty() ? Path() : features.at(random.bounded(features.size()));
        QVector<Path> elsewhere;
        collect(now().value(layer == M ? N : M), {}, false, elsewhere);
        const Path otherFeature = elsewhere.isEmpty() ? Path() : elsewhere.at(random.bounded(elsewhere.size()));
        // Two files: one alone opens the import's dialog first.
        const QStringList files{pointsFile(QStringLiteral("few"), 3), pointsFile(QStringLiteral("two"), 2)};
        std::function<void()> edit;
        switch (kind) {
        case 0:
            edit = [=] { add(layer, ownContainer); };
            break;
        case 1:
            edit = [=] { newFolder(layer, ownContainer); };
            break;
        case 2:
            edit = [=] { importFiles(other, container, at, files); };
            break;
        case 3:
        case 4: {
            // A feature, or now and then a folder.
            const Path renamed =
                !folders.isEmpty() && random.bounded(4) == 0 ? folders.at(random.bounded(folders.size())) : feature;
            edit = [=] { rename(layer, renamed); };
            break;
        }
        case 5:
            if (!otherFeature.isEmpty() && random.bounded(2) == 0)
                edit = [=] { drag({{layer, feature}, {layer == M ? N : M, otherFeature}}, other, container, at); };
            else
                edit = [=] { drag(layer, feature, other, container, at); };
            break;
        case 6:
            edit = [=] { copyAndPaste(layer, {feature}, other, container, true, false); };
            break;
        case 7:
            edit = [=] { copyAndPaste(layer, {feature}, other, container, true, true); };
            break;
        case 8:
            if (random.bounded(2) == 0)
                edit = [=] { remove(layer, feature); };
            else
                edit = [=] { removeOnTheMap(layer, feature); };
            break;
        default:
            edit = [=] { moveVertex(layer, feature); };
            break;
        }
        judged(Move::Edit, edit, 0, locked, after);
    }

private slots:
    void initTestCase()
    {
        KaCore::initialize();
        KaProviderRegister::instance()->registerMetadata(new KaLayerDataMetadata);
        KaMapTreeItemKinds::registerMetaTypes();
    }

    void init() { m_aliveBefore = KaMapFeatureItem::aliveCount(); }

    void cleanup()
    {
        m_historyView.reset();
        m_oddNames = false;
        m_answerer.reset();
        closeWidget(m_widget);
        // Read before any turn of the event loop: the program may quit with
        // the tree, and no later turn frees what closing it left.
        const int alive = KaMapFeatureItem::aliveCount();
        KaSpatialiteHandler::setWriteBeginHook(nullptr);
        for (Lock& lock : m_locks) {
            if (lock.holder)
                letGo(*lock.holder);
        }
        m_locks.clear();
        if (!m_filler.isEmpty())
            QFile::remove(m_filler);
        m_smallDisk = false;
        m_twiceUntilNext = false;
        unmountDisk();
        // Last, so that a failure leaves nothing held. With the steps and the
        // tree gone, every feature item the row made is freed, those evicted
        // from the tree's cache too.
        QCOMPARE(alive, m_aliveBefore);
    }

    void sequences_data()
    {
        QTest::addColumn<int>("seed");
        QTest::addColumn<QString>("script");
        // Sequences that once left one item with two steps, or with a step
        // and the tree: releasing the steps freed it twice.
        QTest::newRow("map paste dragged back, undone and redone twice") << 0 << "dragged back";
        QTest::newRow("map paste undone and redone among other edits, then a new folder") << 0 << "new folder";
        QTest::newRow("map paste dragged back, undone and redone, then dropped by the limit") << 0 << "limit";
        // One drop of rows of both files is one step of two.
        QTest::newRow("rows of both files dragged at once") << 0 << "both files";
        // A feature without a label row stays without one in another file.
        QTest::newRow("tree copy of a feature without a label into another file") << 0 << "no label";
        const int seeds = qMax(1, qEnvironmentVariableIntValue("KA_EDIT_SEQUENCE_SEEDS"));
        const int count = qEnvironmentVariableIsSet("KA_EDIT_SEQUENCE_SEEDS") ? seeds : 4;
        for (int seed = 1; seed <= count; ++seed)
            QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed << QString();
    }

    void sequences()
    {
        QFETCH(int, seed);
        QFETCH(QString, script);

        start();
        if (QTest::currentTestFailed())
            return;
        const QString M = QStringLiteral("M");
        const QString N = QStringLiteral("N");
        // Each step is checked against the model before the next.
        const QVector<std::function<void()>> steps = [&]() -> QVector<std::function<void()>> {
            if (script == QLatin1String("both files"))
                return {[&] {
                            drag({{M, {1}}, {N, {1}}, {M, {0, 0}}}, M, {}, 1);
                        },
                        [&] { undo(1); },
                        [&] { redo(1); },
                        [&] { undo(1); },
                        [&] { newFolder(N, {}); },
                        [&] { restart(); }};
            if (script == QLatin1String("no label"))
                return {[&] { copyAndPaste(M, {{1}}, N, {}, false, false); },
                        [&] {
                            copyAndPaste(M, {{0, 0}}, N, {0}, true, false);
                        },
                        [&] { undo(2); }, [&] { redo(2); }, [&] { restart(); }};
            if (script.isEmpty())
                return {};
            // "a" is added last in M's root, and its copy lands last in N's.
            QVector<std::function<void()>> fixed{
                [&] { add(M, {}); },
                [&] { copyAndPaste(M, {{2}}, N, {}, false, true); },
                [&] { drag(N, {2}, M, {}, 3); },
                [&] { undo(2); },
                [&] { redo(2); },
            };
            if (script == QLatin1String("new folder"))
                fixed << [&] { undo(2); } << [&] { newFolder(M, {}); };
            if (script == QLatin1String("limit")) {
                // The paste and the move fall off the bottom of the history.
                for (int i = 0; i < kUndoLimit; ++i)
                    fixed << [&] { rename(M, {0}); };
                fixed << [&] { undo(3); };
            }
            fixed << [&] { restart(); };
            return fixed;
        }();
        for (const std::function<void()>& step : steps) {
            step();
            if (QTest::currentTestFailed())
                return;
            compare();
            if (QTest::currentTestFailed()) {
                qWarning() << "after" << m_where;
                return;
            }
        }
        if (!script.isEmpty())
            return;
        QRandomGenerator random{static_cast<quint32>(seed)};
        const int count = qMax(1, qEnvironmentVariableIntValue("KA_EDIT_SEQUENCE_STEPS"));
        const int length = qEnvironmentVariableIsSet("KA_EDIT_SEQUENCE_STEPS") ? count : 30;
        for (int step = 0; step < length; ++step) {
            randomStep(random);
            if (!QTest::currentTestFailed())
                compare();
            if (QTest::currentTestFailed()) {
                qWarning().noquote() << QStringLiteral("seed %1, step %2: %3").arg(seed).arg(step).arg(m_where);
                return;
            }
        }
        restart();
        compare();
    }

    // A layer whose top holds more rows than the tree reads at once (600
    // points), with folders made, points dragged into them, shapefiles
    // imported into them, undone and redone: after every step the tree shows
    // the file's rows, in order, on every page.
    void largeLayer_data()
    {
        QTest::addColumn<int>("seed");
        QTest::addColumn<int>("dragged");
        // A new folder last at the top, a point dragged into it, two files
        // imported into the folder: once the tree lost a row at the top and
        // showed another twice.
        QTest::newRow("first point into a new folder, then an import") << 0 << 0;
        QTest::newRow("point of the second page into a new folder, then an import") << 0 << 64;
        QTest::newRow("point of a middle page into a new folder, then an import") << 0 << 300;
        QTest::newRow("point of the last page into a new folder, then an import") << 0 << 577;
        const int seeds = qMax(1, qEnvironmentVariableIntValue("KA_EDIT_SEQUENCE_SEEDS"));
        const int count = qEnvironmentVariableIsSet("KA_EDIT_SEQUENCE_SEEDS") ? seeds : 2;
        for (int seed = 1; seed <= count; ++seed)
            QTest::newRow(qPrintable(QStringLiteral("random edits and imports, seed %1").arg(seed))) << seed << -1;
    }

    void largeLayer()
    {
        QFETCH(int, seed);
        QFETCH(int, dragged);
        const int points = 600;
        closeWidget(m_widget);
        resetProgram();
        m_columns.clear();
        m_ids = buildCatalogue(QStringLiteral("m:M,m:N"));
        QVERIFY(fillMixedPoints(m_ids.value("M"), points));
        QVERIFY(fillLayer(m_ids.value("N"), KaMapCore::E_KA_LAYERS_MIXED, QStringLiteral("G1[x1],y1"), "N", 20));
        m_widget = newWidget();
        stack()->setUndoLimit(kUndoLimit);
        m_answerer.reset(new BoxAnswerer);
        beginModel();
        QCOMPARE(now().value("M").size(), points);
        compare();
        QVERIFY(m_files.isValid());
        const QStringList files{pointsFile(QStringLiteral("many"), 70), pointsFile(QStringLiteral("few"), 3)};
        QVERIFY(!files.contains(QString()));

        const QString M = QStringLiteral("M");
        auto step = [&](const std::function<void()>& run) {
            run();
            if (!QTest::currentTestFailed())
                compare();
            if (QTest::currentTestFailed())
                qWarning().noquote() << "after" << m_where;
            return !QTest::currentTestFailed();
        };
        if (seed == 0) {
            // The issue's steps, then the imported rows moved about the pages.
            const QVector<std::function<void()>> steps{
                [&] { newFolder(M, {}); },
                [&] { drag(M, {dragged}, M, {points}, 0); },
                [&] { importFiles(M, {points - 1}, 1, files); },
                [&] {
                    drag(M, {points - 1, 1}, M, {}, 70);
                },
                [&] { drag(M, {520}, M, {70}, 40); },
                [&] { importFiles(M, {}, 200, files); },
                [&] { undo(3); },
                [&] { redo(2); },
                [&] { restart(); },
                [&] { redo(1); },
                [&] { undo(2); },
            };
            for (const std::function<void()>& run : steps) {
                if (!step(run))
                    return;
            }
            return;
        }
        // Random steps of both files, an import into a random folder of the
        // large one every fifth.
        QRandomGenerator random{static_cast<quint32>(seed)};
        const int count = qMax(1, qEnvironmentVariableIntValue("KA_EDIT_SEQUENCE_STEPS"));
        const int length = qEnvironmentVariableIsSet("KA_EDIT_SEQUENCE_STEPS") ? count : 30;
        for (int i = 0; i < length; ++i) {
            const bool imports = i % 5 == 1;
            if (!step([&] {
                    if (!imports) {
                        randomStep(random);
                        return;
                    }
                    QVector<Path> containers{Path()};
                    collect(now().value(M), {}, true, containers);
                    const Path container = containers.at(random.bounded(containers.size()));
                    importFiles(M, container, random.bounded(rowsAt(now(), M, container).size() + 1), files);
                })) {
                qWarning().noquote() << QStringLiteral("seed %1, step %2").arg(seed).arg(i);
                return;
            }
        }
        step([&] { restart(); });
    }

private:
    QTemporaryDir m_files;

    // A point shapefile of count points named "<name> <n>" (a ka_name field,
    // as the layer has), made by ogr2ogr.
    QString pointsFile(const QString& name, int count)
    {
        const QString shp = m_files.filePath(name + QStringLiteral(".shp"));
        if (QFileInfo::exists(shp))
            return shp;
        QStringList names;
        for (int i = 0; i < count; ++i)
            names << QStringLiteral("%1 %2").arg(name).arg(i);
        return KaTest::writePointShapefile(shp, names, {10, 20}, {0.5, -0.25}) ? shp : QString();
    }

private slots:
    // The steps of the first rows, each with another program holding a
    // file's lock from a write of the step on ("M1": M's file locked after
    // the step's first write of it), then undone and redone as usual and
    // released with a new start; random sequences with refusals after them.
    void refusedWrites_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("locks");
        QTest::addColumn<int>("seed");
        const QStringList scripts{QStringLiteral("drag"),
                                  QStringLiteral("drag undo"),
                                  QStringLiteral("drag redo"),
                                  QStringLiteral("drag both files undo"),
                                  QStringLiteral("drag both files redo"),
                                  QStringLiteral("tree cut undo"),
                                  QStringLiteral("tree cut redo"),
                                  QStringLiteral("map cut undo"),
                                  QStringLiteral("map cut redo"),
                                  QStringLiteral("tree paste"),
                                  QStringLiteral("map delete"),
                                  QStringLiteral("own folder"),
                                  QStringLiteral("own folder undo"),
                                  QStringLiteral("own folder redo"),
                                  QStringLiteral("cut within undo"),
                                  QStringLiteral("delete two folders undo"),
                                  QStringLiteral("delete two folders redo"),
                                  QStringLiteral("delete two parents undo"),
                                  QStringLiteral("delete two parents redo"),
                                  QStringLiteral("delete both files"),
                                  QStringLiteral("delete both files undo"),
                                  QStringLiteral("delete both files redo"),
                                  QStringLiteral("add"),
                                  QStringLiteral("add into a folder")};
        for (const QString& script : scripts) {
            // A new point: the file locked before each write the add made
            // when its commit, place, label and row were written apart.
            const QStringList locks = script.startsWith(QLatin1String("add"))
                                          ? QStringList{"M0", "M1", "M2", "M3", "M4", "M5", "disk"}
                                          : QStringList{"M0", "M1", "N0", "N1", "disk"};
            for (const QString& lock : locks)
                QTest::newRow(qPrintable(script + QLatin1Char(' ') + lock)) << script << lock << 0;
        }
        // Both files refuse: the copies' file takes them, the originals'
        // file refuses their take, and the copies' file their removal.
        QTest::newRow("drag redo M0 N1") << QStringLiteral("drag redo") << QStringLiteral("M0,N1") << 0;
        QTest::newRow("drag undo N0 M1") << QStringLiteral("drag undo") << QStringLiteral("N0,M1") << 0;
        const int seeds = qMax(1, qEnvironmentVariableIntValue("KA_EDIT_SEQUENCE_SEEDS"));
        const int count = qEnvironmentVariableIsSet("KA_EDIT_SEQUENCE_SEEDS") ? seeds : 3;
        for (int seed = 1; seed <= count; ++seed)
            QTest::newRow(qPrintable(QStringLiteral("refused seed %1").arg(seed))) << QString() << QString() << seed;
    }

    void refusedWrites()
    {
        QFETCH(QString, script);
        QFETCH(QString, locks);
        QFETCH(int, seed);

        m_smallDisk = locks == QLatin1String("disk") || (script.isEmpty() && ownMounts());
        if (m_smallDisk && !ownMounts())
            QSKIP("a full disk needs a mount namespace of the test's own (root)");
        start();
        if (QTest::currentTestFailed())
            return;
        const QString M = QStringLiteral("M");
        const QString N = QStringLiteral("N");
        QVector<QPair<QString, int>> held;
        for (const QString& lock : locks.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            if (lock == QLatin1String("disk"))
                held.append({lock, 0});
            else
                held.append({lock.left(1), lock.mid(1).toInt()});
        }
        // "a" and "b" of M: a1 in its folder F1, b1 in its root.
        const QVector<QPair<QString, Path>> ab{{M, {0, 0}}, {M, {1}}};
        auto dragAB = [&] { drag(ab, N, {}, 0); };
        // b1 of M and y1 of N to the top of N: a move within N and one from M.
        auto dragBoth = [&] { drag({{M, {1}}, {N, {1}}}, N, {}, 0); };
        // The tree cuts and copies rows of one folder at a time.
        auto treeCut = [&] { copyAndPaste(M, {{1}}, N, {}, true, false); };
        auto mapCut = [&] { copyAndPaste(M, {{0, 0}, {1}}, N, {}, true, true); };
        auto ownFolder = [&] { drag(M, {1}, M, {0}, 0); };
        QVector<std::function<void()>> steps;
        auto before = [&](const std::function<void()>& step, bool undone) {
            steps << step;
            if (undone)
                steps << [&] { undo(1); };
        };
        auto locked = [&](Kind kind, const std::function<void()>& step) {
            steps << [&, kind, step] { underLock(held, kind, step); };
        };
        if (script == QLatin1String("drag"))
            locked(Kind::Step, dragAB);
        else if (script == QLatin1String("drag undo"))
            before(dragAB, false), locked(Kind::Undo, {});
        else if (script == QLatin1String("drag redo"))
            before(dragAB, true), locked(Kind::Redo, {});
        else if (script == QLatin1String("drag both files undo"))
            before(dragBoth, false), locked(Kind::Undo, {});
        else if (script == QLatin1String("drag both files redo"))
            before(dragBoth, true), locked(Kind::Redo, {});
        else if (script == QLatin1String("tree cut undo"))
            before(treeCut, false), locked(Kind::Undo, {});
        else if (script == QLatin1String("tree cut redo"))
            before(treeCut, true), locked(Kind::Redo, {});
        else if (script == QLatin1String("map cut undo"))
            before(mapCut, false), locked(Kind::Undo, {});
        else if (script == QLatin1String("map cut redo"))
            before(mapCut, true), locked(Kind::Redo, {});
        else if (script == QLatin1String("tree paste"))
            locked(Kind::Step, [&] { copyAndPaste(M, {{1}}, N, {}, false, false); });
        else if (script == QLatin1String("map delete"))
            locked(Kind::Step, [&] { removeOnTheMap(M, {1}); });
        else if (script == QLatin1String("own folder"))
            locked(Kind::Step, ownFolder);
        else if (script == QLatin1String("own folder undo"))
            before(ownFolder, false), locked(Kind::Undo, {});
        else if (script == QLatin1String("own folder redo"))
            before(ownFolder, true), locked(Kind::Redo, {});
        else if (script == QLatin1String("cut within undo"))
            before([&] { copyAndPaste(M, {{1}}, M, {0}, true, false); }, false), locked(Kind::Undo, {});
        // b1 into a folder of its own: a1 and b1 in two folders of M.
        auto twoFolders = [&] {
            steps << [&] { newFolder(M, {}); } << [&] { drag(M, {1}, M, {2}, 0); };
            return [&] { removeMany({{M, {0, 0}}, {M, {1, 0}}}); };
        };
        auto twoParents = [&] { removeMany({{M, {0, 0}}, {M, {1}}}); };
        auto bothFiles = [&] { removeMany({{M, {1}}, {N, {0, 0}}, {N, {1}}}); };
        if (script == QLatin1String("delete two folders undo"))
            before(twoFolders(), false), locked(Kind::Undo, {});
        else if (script == QLatin1String("delete two folders redo"))
            before(twoFolders(), true), locked(Kind::Redo, {});
        else if (script == QLatin1String("delete two parents undo"))
            before(twoParents, false), locked(Kind::Undo, {});
        else if (script == QLatin1String("delete two parents redo"))
            before(twoParents, true), locked(Kind::Redo, {});
        else if (script == QLatin1String("delete both files"))
            locked(Kind::Step, bothFiles);
        else if (script == QLatin1String("delete both files undo"))
            before(bothFiles, false), locked(Kind::Undo, {});
        else if (script == QLatin1String("delete both files redo"))
            before(bothFiles, true), locked(Kind::Redo, {});
        else if (script == QLatin1String("add"))
            locked(Kind::Step, [&] { add(M, {}); });
        else if (script == QLatin1String("add into a folder"))
            locked(Kind::Step, [&] { add(M, {0}); });
        if (!script.isEmpty()) {
            // Once the files take writes again, the steps go on as usual, and
            // releasing them frees each item once.
            steps << [&] { undo(2); } << [&] { redo(2); } << [&] { undo(1); } << [&] { restart(); };
        }
        for (const std::function<void()>& step : steps) {
            step();
            if (!QTest::currentTestFailed() && !m_twiceUntilNext)
                compare();
            if (QTest::currentTestFailed()) {
                qWarning().noquote() << "after" << m_where;
                return;
            }
        }
        if (!script.isEmpty())
            return;
        QRandomGenerator random{static_cast<quint32>(1000 + seed)};
        const int count = qMax(1, qEnvironmentVariableIntValue("KA_EDIT_SEQUENCE_STEPS"));
        const int length = qEnvironmentVariableIsSet("KA_EDIT_SEQUENCE_STEPS") ? count : 30;
        for (int step = 0; step < length; ++step) {
            randomLockedStep(random);
            if (!QTest::currentTestFailed())
                compare();
            if (QTest::currentTestFailed()) {
                qWarning().noquote() << QStringLiteral("refused seed %1, step %2: %3").arg(seed).arg(step).arg(m_where);
                return;
            }
        }
        restart();
        compare();
    }

    // Random sequences of edits of two mixed layer files (renames, cuts,
    // drags and imports into folders, a folder larger than a page, names
    // with quotes, semicolons and padding), undos, redos and clicks in
    // History, now and then with another program holding a file's lock,
    // while another program puts copies in place of the files (an older
    // copy, or one identical to the file, renamed over it; in the wide mix
    // also copied over it in place, two in a row, and found by the undo,
    // redo or click that comes next rather than waited for): after every
    // action the judge (judged) holds. The rows: sequences that once failed.
    void replacements_data()
    {
        QTest::addColumn<int>("seed");
        QTest::addColumn<int>("steps");
        QTest::addColumn<bool>("wide");
        // A step left History naming "ka_layer.db" (the name of every layer
        // file) rather than the layer.
        QTest::newRow("a cut of a replaced file, named by its layer") << 2 << 75 << false;
        // A drag's undo took the rows at the place of its copies, which steps
        // that had left History had freed and put others in: the program's
        // memory was corrupted.
        QTest::newRow("a drag's copies gone with steps that left") << 10 << 120 << false;
        const int seeds = qMax(1, qEnvironmentVariableIntValue("KA_EDIT_SEQUENCE_SEEDS"));
        // More sequences: KA_EDIT_SEQUENCE_SEEDS of KA_EDIT_SEQUENCE_STEPS (120)
        // of each mix ("replaced": mv only; "wide": cp in place too, two
        // replacements in a row, clicks on the first and last rows).
        const int count = qEnvironmentVariableIsSet("KA_EDIT_SEQUENCE_SEEDS") ? seeds : 0;
        const int length = qEnvironmentVariableIsSet("KA_EDIT_SEQUENCE_STEPS")
                               ? qMax(1, qEnvironmentVariableIntValue("KA_EDIT_SEQUENCE_STEPS"))
                               : 120;
        for (int seed = 1; seed <= count; ++seed) {
            QTest::newRow(qPrintable(QStringLiteral("replaced seed %1").arg(seed))) << seed << length << false;
            QTest::newRow(qPrintable(QStringLiteral("wide seed %1").arg(seed))) << seed << length << true;
        }
    }

    void replacements()
    {
        QFETCH(int, seed);
        QFETCH(int, steps);
        QFETCH(bool, wide);
        m_wide = wide;
        // M: a folder of two pages of points besides F1 and b1.
        QStringList big;
        for (int i = 0; i < 70; ++i)
            big << QStringLiteral("p%1").arg(i);
        start(QStringLiteral("F1[a1],b1,B[%1]").arg(big.join(QLatin1Char(','))));
        if (QTest::currentTestFailed())
            return;
        QVERIFY(m_files.isValid());
        m_oddNames = true;
        m_steps.clear();
        m_replacedAt.clear();
        m_replacements = 0;
        m_copies.clear();
        m_unfound.clear();
        m_historyView = std::make_unique<KaUndoModel>();
        m_historyView->setStack(stack());
        QRandomGenerator random{static_cast<quint32>(2000 + seed)};
        m_sideRandom.seed(static_cast<quint32>(3000 + seed));
        QStringList done;
        for (int step = 0; step < steps; ++step) {
            replacingStep(random);
            done << m_where;
            if (QTest::currentTestFailed()) {
                qWarning().noquote() << QStringLiteral("%1 seed %2, step %3: %4\n  ")
                                                .arg(wide ? QStringLiteral("wide") : QStringLiteral("replaced"))
                                                .arg(seed)
                                                .arg(step)
                                                .arg(m_where)
                                            + done.join(QStringLiteral("\n  "));
                return;
            }
        }
    }
};

int main(int argc, char** argv)
{
    // The mounts this test makes stay its own and go with it.
    ownMounts() =
        geteuid() == 0 && unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    QApplication app(argc, argv);
    TestMapTreeEditSequences test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_maptree_edit_sequences.moc"
