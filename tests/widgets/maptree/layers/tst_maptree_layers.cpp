#include "KaTestSupport.h"
#include "TstMapTree.h"

#include "KaAttributeTableWidget.h"
#include "KaBaseMapServices.h"
#include "KaCore.h"
#include "KaDrawingFixtures.h"
#include "KaFeatureActionController.h"
#include "KaGeometryFactory.h"
#include "KaMapFeatureClipboard.h"
#include "KaMapFeatureFolderItem.h"
#include "KaMapGraphicsView.h"
#include "KaMapViewManager.h"
#include "KaMapWidget.h"
#include "KaTestHttpServer.h"
#include "KaItemAddCommand.h"
#include "KaItemRenameCommand.h"
#include "KaLayerDataMetadata.h"
#include "KaLayerSpatialiteDB.h"
#include "KaMapTreeItemKinds.h"
#include "KaMessageBoxWatcher.h"
#include "KaProviderRegister.h"
#include "KaProgressManagerBar.h"
#include "KaVectorLayer.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDateTime>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <limits>

using namespace TstMapTree;

// A failed comparison inside the helper ends the test function too.
#define COMPARE_BOTH(expected)                                                                                         \
    do {                                                                                                               \
        compareBoth(expected);                                                                                         \
        if (QTest::currentTestFailed())                                                                                \
            return;                                                                                                    \
    } while (false)

// Folders and the four layer kinds in one tree, with real layer files: the
// catalogue (sqlite3) and each layer file (sqlite3) against what the tree
// shows, through restarts, drops, renames, deletions and check boxes.
class TestMapTreeLayers : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TstTreeWidget> m_widget;
    QHash<QString, int> m_ids;

    KaMapTreeModel* model() const { return m_widget->mapTreeModel(); }
    KaMapTreeDataItem* item(const QString& name) const { return findItem(model(), name); }
    QUndoStack* stack() const { return KaCoreModule::undoStackInstance(); }

    // Folders A and B, a point, a line and a polygon layer and a mixed layer
    // with sub-folders; every layer file filled.
    void start()
    {
        closeWidget(m_widget);
        resetProgram();
        m_ids = buildCatalogue(QStringLiteral("A[p:P,l:L,B[g:G]],m:M-"));
        QVERIFY(fillLayer(m_ids.value("P"), KaMapCore::E_KA_LAYERS_POINT, QStringLiteral("p1,p2,p3"), "P"));
        QVERIFY(fillLayer(m_ids.value("L"), KaMapCore::E_KA_LAYERS_LINE, QStringLiteral("l1,l2"), "L", 10));
        QVERIFY(fillLayer(m_ids.value("G"), KaMapCore::E_KA_LAYERS_POLYGON, QStringLiteral("g1"), "G", 20));
        QVERIFY(fillLayer(m_ids.value("M"), KaMapCore::E_KA_LAYERS_MIXED,
                          QStringLiteral("F1[a,F11[line b,c]],d,poly e,F2[f]"), "M", 30));
        m_widget = newWidget();
    }

    void restart()
    {
        closeWidget(m_widget);
        m_widget = newWidget();
    }

    QPoint pointFor(const QString& name, const QString& where) const
    {
        const QRect rect = m_widget->visualRect(item(name)->index());
        if (where == QLatin1String("above"))
            return QPoint(rect.center().x(), rect.top() + 1);
        if (where == QLatin1String("below"))
            return QPoint(rect.center().x(), rect.bottom() - 1);
        return rect.center();
    }

    bool drag(const QStringList& names, const QString& target, const QString& where, Qt::DropAction action)
    {
        QVector<KaMapTreeDataItem*> items;
        for (const QString& name : names)
            items << item(name);
        return drag(items, target, where, action);
    }

    bool drag(const QVector<KaMapTreeDataItem*>& items, const QString& target, const QString& where,
              Qt::DropAction action)
    {
        QModelIndexList indexes;
        QList<QPersistentModelIndex> sources;
        for (KaMapTreeDataItem* dragged : items) {
            indexes << dragged->index();
            sources << QPersistentModelIndex(indexes.last());
        }
        std::unique_ptr<QMimeData> data(model()->mimeData(indexes));
        const QPoint at = pointFor(target, where);
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_widget->viewport(), &enter);
        QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_widget->viewport(), &move);
        QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        drop.setDropAction(action);
        QApplication::sendEvent(m_widget->viewport(), &drop);
        const bool accepted = drop.isAccepted() && drop.dropAction() != Qt::IgnoreAction;
        if (accepted && action == Qt::MoveAction)
            m_widget->removeMovedPlaceholders(sources);
        QCoreApplication::processEvents();
        return accepted;
    }

    void compareBoth(const QString& expected)
    {
        QCOMPARE(treeDump(model()), expected);
        QCOMPARE(catalogueDump(), expected);
    }

    KaVectorLayer* layerOf(const QString& name) const
    {
        for (KaLayer* layer : m_widget->layers(false)) {
            if (layer && KaMapTreeItemKinds::layerTreeItem(layer) == item(name))
                return qobject_cast<KaVectorLayer*>(layer);
        }
        return nullptr;
    }

    // Whether the rendered map has ink within 2 px of a point given in degrees.
    static bool inkAt(KaMapGraphicsView* view, const QImage& image, double lon, double lat)
    {
        const double r = 6378137.0;
        const double x = lon * M_PI / 180.0 * r;
        const double y = std::log(std::tan(M_PI / 4.0 + lat * M_PI / 360.0)) * r;
        const QPointF at = view->mapToPixel().locationToScreen(KaPointXY(x, y));
        for (int dx = -2; dx <= 2; ++dx) {
            for (int dy = -2; dy <= 2; ++dy) {
                const QPoint p(qRound(at.x()) + dx, qRound(at.y()) + dy);
                if (image.rect().contains(p) && image.pixelColor(p) != QColor(Qt::white))
                    return true;
            }
        }
        return false;
    }

    // Every feature row of a mixed layer as the view shows it, in the form of
    // the file's dump ("depth:name").
    QString featureRows(const QModelIndex& parent, int depth = 1)
    {
        QStringList parts;
        for (int row = 0; row < model()->rowCount(parent); ++row) {
            const QModelIndex index = model()->index(row, 0, parent);
            parts << QString::number(depth) + QLatin1Char(':') + model()->data(index).toString();
            const QString below = featureRows(index, depth + 1);
            if (!below.isEmpty())
                parts << below;
        }
        return parts.join(QLatin1Char(','));
    }

    // The live features of a layer file by name, without their check marks.
    static QString storedRows(const QString& path)
    {
        return layerDump(path).remove(QRegularExpression(QStringLiteral("-(?=,|$)")));
    }

    // Names of the rows under an item as the view shows them.
    QStringList rowsOf(KaMapTreeDataItem* parent)
    {
        QStringList names;
        const QModelIndex index = parent->index();
        for (int row = 0; row < model()->rowCount(index); ++row)
            names << model()->data(model()->index(row, 0, index)).toString();
        return names;
    }

    // Reads every feature of the layer: the read finds a file another
    // program put in place of its own. Always true.
    bool readLayer(const QString& name) const
    {
        KaFeatureIterator features = layerOf(name)->features();
        KaFeature feature;
        while (features.next(feature)) {
        }
        return true;
    }

    // What the new file lacks of the rows the tree shows of a mixed layer
    // with feature folders, or of a point layer, as sqlite3 reads the file
    // shown and the new one: the features shown whose id names no live
    // feature there of the same layer made at the time the row shown was
    // made (a feature renamed, moved or edited since is still there;
    // another program's that took its id is not), and the folders
    // likewise. A folder the file still holds is no feature it lacks; one
    // it lacks is told as a folder.
    static QPair<int, int> lackedOfShown(const QVector<QPair<qint64, bool>>& shown, const QString& before,
                                         const QString& after)
    {
        const auto births = [](const QString& path) {
            QHash<qint64, QString> made;
            const QString rows =
                sql(path, QStringLiteral("SELECT fid || '|' || (SELECT name || '|' || created_time FROM "
                                         "properties_schema) || '|' || type || '|' || created_time FROM feature "
                                         "WHERE deleted = 0"));
            for (const QString& row : rows.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                made.insert(row.section(QLatin1Char('|'), 0, 0).toLongLong(), row.section(QLatin1Char('|'), 1));
            return made;
        };
        const QHash<qint64, QString> then = births(before);
        const QHash<qint64, QString> now = births(after);
        QPair<int, int> lacked{0, 0};
        for (const auto& row : shown) {
            const bool held = then.contains(row.first) && now.value(row.first) == then.value(row.first);
            if (row.second)
                lacked.second += held ? 0 : 1;
            else
                lacked.first += held ? 0 : 1;
        }
        return lacked;
    }

    // Every item the model shows below index, every folder open, each a
    // folder or not, in the order shown.
    QVector<QPair<KaMapTreeDataItem*, bool>> itemsShownBelow(const QModelIndex& parent) const
    {
        QVector<QPair<KaMapTreeDataItem*, bool>> shown;
        while (model()->canFetchMore(parent))
            model()->fetchMore(parent);
        for (int row = 0; row < model()->rowCount(parent); ++row) {
            const QModelIndex index = model()->index(row, 0, parent);
            KaMapTreeDataItem* child = model()->itemFromIndex(index);
            if (!child)
                continue;
            const bool folder = child->type() == E_KA_TREE_ITEM_FEATURE_FOLDER;
            shown.append({child, folder});
            if (folder)
                shown += itemsShownBelow(index);
        }
        return shown;
    }

    // The ids of the rows the model shows below index, each a folder or not.
    QVector<QPair<qint64, bool>> shownIdsBelow(const QModelIndex& parent) const
    {
        QVector<QPair<qint64, bool>> shown;
        for (const auto& row : itemsShownBelow(parent))
            shown.append({row.first->id(), row.second});
        return shown;
    }

    // Every row the model shows below index, by name, each a folder or not.
    QVector<QPair<QString, bool>> shownBelow(const QModelIndex& parent) const
    {
        QVector<QPair<QString, bool>> shown;
        for (const auto& row : itemsShownBelow(parent))
            shown.append({row.first->name(), row.second});
        return shown;
    }

    // The words of a box or a line telling what the new file lacks.
    static QString lackWords(const QPair<int, int>& lacked)
    {
        if (lacked.second == 0)
            return QStringLiteral("%1 of the features shown").arg(lacked.first);
        if (lacked.first == 0)
            return QStringLiteral("%1 of the folders shown").arg(lacked.second);
        return QStringLiteral("%1 of the features and %2 of the folders shown").arg(lacked.first).arg(lacked.second);
    }

    // Every row the model reports below parent has an item, and rows the
    // model reports are those the items hold, down every folder shown.
    void checkEveryRowHasAnItem(const QModelIndex& parent, const QString& where)
    {
        const int rows = model()->rowCount(parent);
        KaMapTreeDataItem* parentItem = model()->itemFromIndex(parent);
        for (int row = 0; row < rows; ++row) {
            const QModelIndex index = model()->index(row, 0, parent);
            QVERIFY2(index.isValid(),
                     qPrintable(QStringLiteral("%1: no index at row %2 of %3").arg(where).arg(row).arg(rows)));
            KaMapTreeDataItem* child = model()->itemFromIndex(index);
            QVERIFY2(child, qPrintable(QStringLiteral("%1: no item at row %2 of %3").arg(where).arg(row).arg(rows)));
            QCOMPARE(child->parent(), parentItem);
            if (child->type() == E_KA_TREE_ITEM_FEATURE_FOLDER && child->childCount() < 100)
                checkEveryRowHasAnItem(index, where + QLatin1Char('/') + child->name());
        }
    }

private slots:
    void initTestCase()
    {
        KaCore::initialize();
        KaProviderRegister::instance()->registerMetadata(new KaLayerDataMetadata);
        KaMapTreeItemKinds::registerMetaTypes();
    }

    void cleanup() { closeWidget(m_widget); }

    void kindsAndFoldersAsInTheCatalogue()
    {
        start();
        const QString expected = QStringLiteral("A[p:P,l:L,B[g:G]],m:M-");
        for (int run = 0; run < 2; ++run) {
            COMPARE_BOTH(expected);
            QCOMPARE(item(QStringLiteral("P"))->type(), E_KA_TREE_ITEM_POINT_LAYER);
            QCOMPARE(item(QStringLiteral("M"))->type(), E_KA_TREE_ITEM_MIXED_LAYER);
            KaMapTreeDataItem* mixed = item(QStringLiteral("M"));
            m_widget->expand(mixed->index());
            QCOMPARE(rowsOf(mixed), (QStringList{"F1", "d", "poly e", "F2"}));
            QCOMPARE(m_widget->layers(false).size(), 4);
            // The unchecked mixed layer is left out of the shown layers.
            QCOMPARE(m_widget->layers(true).size(), 3);
            for (KaLayer* layer : m_widget->layers(false))
                QVERIFY(layer && layer->isValid());
            restart();
        }
        QCOMPARE(layerDump(layerFile(m_ids.value("P"))), QStringLiteral("p1,p2,p3"));
    }

    void featuresAreBuiltOnlyForShownRows()
    {
        closeWidget(m_widget);
        resetProgram();
        m_ids = buildCatalogue(QStringLiteral("m:Big,m:Nested"));
        QVERIFY(fillMixedPoints(m_ids.value("Big"), 10000));
        QVERIFY(fillMixedPoints(m_ids.value("Nested"), 10000, 10));
        m_widget = newWidget();
        m_widget->collapseAll();
        auto* big = dynamic_cast<KaMapFeatureFolderItem*>(item(QStringLiteral("Big")));
        QVERIFY(big);
        QCOMPARE(big->aliveFeatureItems(), 0);
        m_widget->expand(big->index());
        m_widget->viewport()->repaint();
        QCoreApplication::processEvents();
        const int shown = m_widget->viewport()->height() / m_widget->sizeHintForRow(0) + 2;
        QCOMPARE(model()->rowCount(big->index()), 10000);
        QVERIFY2(big->aliveFeatureItems() <= shown, qPrintable(QString::number(big->aliveFeatureItems())));
        m_widget->scrollToBottom();
        m_widget->viewport()->repaint();
        QCoreApplication::processEvents();
        QCOMPARE(model()->data(model()->index(9999, 0, big->index())).toString(), QStringLiteral("pt 9999"));
        // Walking every row keeps at most a cache's worth alive.
        for (int row = 0; row < 10000; row += 7)
            model()->data(model()->index(row, 0, big->index()));
        QCoreApplication::processEvents();
        QVERIFY2(big->aliveFeatureItems() <= KaMapFeatureFolderItem::kCacheCapacity,
                 qPrintable(QString::number(big->aliveFeatureItems())));

        // A feature of a never expanded sub-folder is reached by id.
        auto* nested = dynamic_cast<KaMapFeatureFolderItem*>(item(QStringLiteral("Nested")));
        KaVectorLayer* layer = nested->layer();
        const qint64 fid = fidOf(layerFile(m_ids.value("Nested")), QStringLiteral("pt 9876"));
        m_widget->setCurrentItem(layer, fid);
        QVERIFY(m_widget->currentItem());
        QCOMPARE(m_widget->currentItem()->name(), QStringLiteral("pt 9876"));
        QCOMPARE(m_widget->currentItem()->parent()->name(), QStringLiteral("folder 9"));
        QCOMPARE(m_widget->currentIndex().row(), 876);
    }

    void checksReachCatalogueAndLayerFiles()
    {
        start();
        QSignalSpy changed(m_widget.get(), &KaMapTreeWidget::sigItemDataChange);
        QVERIFY(model()->setData(item(QStringLiteral("P"))->index(), Qt::Unchecked, Qt::CheckStateRole));
        QCOMPARE(layerDump(layerFile(m_ids.value("P"))), QStringLiteral("p1-,p2-,p3-"));
        QCOMPARE(catalogueDump(), QStringLiteral("A~[p:P-,l:L,B[g:G]],m:M-"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().at(0).value<KaMapTreeDataItem*>(), item(QStringLiteral("P")));

        // A folder hands the state to its layers, each into its own file.
        QVERIFY(model()->setData(item(QStringLiteral("A"))->index(), Qt::Unchecked, Qt::CheckStateRole));
        QCOMPARE(layerDump(layerFile(m_ids.value("L"))), QStringLiteral("l1-,l2-"));
        QCOMPARE(layerDump(layerFile(m_ids.value("G"))), QStringLiteral("g1-"));
        QCOMPARE(catalogueDump(), QStringLiteral("A-[p:P-,l:L-,B-[g:G-]],m:M-"));
        QVERIFY(model()->setData(item(QStringLiteral("A"))->index(), Qt::Checked, Qt::CheckStateRole));
        QCOMPARE(layerDump(layerFile(m_ids.value("P"))), QStringLiteral("p1,p2,p3"));
        QCOMPARE(catalogueDump(), QStringLiteral("A[p:P,l:L,B[g:G]],m:M-"));
        restart();
        COMPARE_BOTH(QStringLiteral("A[p:P,l:L,B[g:G]],m:M-"));
    }

    // Another program renames the file of a new, empty layer over a layer's
    // file: the layer is shown empty and told, and its check box stays as
    // the user left it, in the tree, in the layer list and at the next
    // start. sqlite3 reads the layer list.
    void anEmptyFileOverALayerKeepsItsCheckBox()
    {
        closeWidget(m_widget);
        resetProgram();
        m_ids = buildCatalogue(QStringLiteral("p:P,p:E"));
        QVERIFY(fillLayer(m_ids.value("P"), KaMapCore::E_KA_LAYERS_POINT, QStringLiteral("p1,p2"), "P"));
        QVERIFY(fillLayer(m_ids.value("E"), KaMapCore::E_KA_LAYERS_POINT, QString(), "E"));
        const QString path = layerFile(m_ids.value("P"));
        const QString empty = path + QStringLiteral(".empty");
        QVERIFY(QFile::copy(layerFile(m_ids.value("E")), empty));
        m_widget = newWidget();
        COMPARE_BOTH(QStringLiteral("p:P,p:E"));
        auto* provider = qobject_cast<KaLayerDataProvider*>(layerOf(QStringLiteral("P"))->dataProvider());
        QVERIFY(provider && provider->GetSpatialiteDb());
        const quint64 before = provider->GetSpatialiteDb()->replacements();

        KaTest::MessageBoxWatcher boxes;
        QCOMPARE(std::rename(QFile::encodeName(empty).constData(), QFile::encodeName(path).constData()), 0);
        QCOMPARE(provider->GetSpatialiteDb()->replacements(), before + 1);
        QTRY_COMPARE(boxes.texts.size(), 1);
        QVERIFY2(boxes.texts.first().startsWith(QStringLiteral("Another program replaced the file of \"P\"")),
                 qPrintable(boxes.texts.first()));
        QCOMPARE(item(QStringLiteral("P"))->childCount(), 0);
        COMPARE_BOTH(QStringLiteral("p:P,p:E"));
        restart();
        COMPARE_BOTH(QStringLiteral("p:P,p:E"));
    }

    // Another program renames a file over a mixed layer of three points of
    // one name: the box counts the features shown that the file lacks.
    // Another layer's file of two such points lacks all three, though its
    // ids are theirs; a copy from before a point was moved
    // holds it (shown as it now stands), as a copy of the file as it
    // stands does.
    void aReplacementCountsWhatItLacksOfTheFeaturesShown_data()
    {
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<int>("lacking");
        QTest::newRow("another layer's file") << QStringLiteral("other") << 3;
        QTest::newRow("a copy from before a move") << QStringLiteral("older") << 0;
        QTest::newRow("a copy after a move") << QStringLiteral("same") << 0;
    }

    void aReplacementCountsWhatItLacksOfTheFeaturesShown()
    {
        QFETCH(QString, replacement);
        QFETCH(int, lacking);
        closeWidget(m_widget);
        resetProgram();
        m_ids = buildCatalogue(QStringLiteral("m:M,m:N"));
        QVERIFY(fillLayer(m_ids.value("M"), KaMapCore::E_KA_LAYERS_MIXED, QStringLiteral("pt,pt,pt"), "M"));
        QVERIFY(fillLayer(m_ids.value("N"), KaMapCore::E_KA_LAYERS_MIXED, QStringLiteral("pt,pt"), "N", 10));
        const QString path = layerFile(m_ids.value("M"));
        const QString aside = path + QStringLiteral(".aside");
        const auto backup = [&aside](const QString& file) {
            return QProcess::execute(QStringLiteral("sqlite3"), {file, QStringLiteral(".backup '%1'").arg(aside)}) == 0;
        };
        if (replacement != QLatin1String("same"))
            QVERIFY(backup(replacement == QLatin1String("other") ? layerFile(m_ids.value("N")) : path));
        m_widget = newWidget();
        KaMapTreeDataItem* layerItem = item(QStringLiteral("M"));
        QVERIFY(layerItem);
        while (model()->canFetchMore(layerItem->index()))
            model()->fetchMore(layerItem->index());
        QCOMPARE(rowsOf(layerItem), (QStringList{"pt", "pt", "pt"}));
        if (replacement != QLatin1String("other")) {
            const qint64 second =
                sql(path, QStringLiteral("SELECT fid FROM feature WHERE deleted = 0 ORDER BY fid LIMIT 1 OFFSET 1"))
                    .toLongLong();
            const QString shape = QStringLiteral("SELECT hex(geom) FROM feature WHERE fid = %1").arg(second);
            const QString before = sql(path, shape);
            KaGeometry* moved = KaGeometryFactory::fromWKT(QStringLiteral("POINT (7 7)"));
            QVERIFY(layerOf(QStringLiteral("M"))->changeGeometry(second, moved));
            KaGeometryFactory::destroyGeometry(moved);
            QVERIFY(sql(path, shape) != before);
        }
        if (replacement == QLatin1String("same"))
            QVERIFY(backup(path));
        auto* provider = qobject_cast<KaLayerDataProvider*>(layerOf(QStringLiteral("M"))->dataProvider());
        QVERIFY(provider && provider->GetSpatialiteDb());

        KaTest::MessageBoxWatcher boxes;
        QCOMPARE(std::rename(QFile::encodeName(aside).constData(), QFile::encodeName(path).constData()), 0);
        QCOMPARE(provider->GetSpatialiteDb()->replacements(), quint64(1));
        QTRY_COMPARE(boxes.texts.size(), 1);
        QCOMPARE(boxes.texts.first(),
                 lacking == 0 ? QStringLiteral("Another program replaced the file of \"M\", which is shown as it now "
                                               "stands.")
                              : QStringLiteral("Another program replaced the file of \"M\", which is shown as it now "
                                               "stands; it lacks %1 of the features shown.")
                                    .arg(lacking));
    }

    // Another program takes a copy of a layer's file (sqlite3 .backup), the
    // user makes changes, then the copy (changed by that program, or not) is
    // renamed over the file. The count told is that of the features shown
    // that the copy lacks, as sqlite3 counts them, and a folder it lacks is
    // told as a folder: in the box of the replacement, in the line of the
    // undo of the point added before it, and in the refusal of an import
    // into a folder, whichever finds it. A feature or folder the copy holds
    // under an older name or shape is not lacking; a point the other program
    // added to the copy, which took the id of the one added here, does not
    // stand for it.
    void whatAReplacementLacksIsToldAlikeInEveryBox_data()
    {
        QTest::addColumn<QString>("kind");
        // What the user does after the copy, and what the other program
        // changes in the copy before it puts it back.
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("inCopy");
        QTest::addColumn<QString>("box");
        // The features and folders lacking.
        QTest::addColumn<int>("features");
        QTest::addColumn<int>("folders");
        struct Case
        {
            const char* name;
            const char* kind;
            const char* after;
            const char* inCopy;
            int features;
            int folders;
        };
        const Case cases[] = {
            {"folder kept, a point added into it", "mixed", "point into F", "", 1, 0},
            {"folder gone", "mixed", "folder H, point into H", "", 1, 1},
            {"feature in a folder gone", "mixed", "point into F", "delete a", 2, 0},
            {"nested folder gone", "mixed", "folder H into K, point into H", "", 1, 1},
            {"nested folder gone in the copy", "mixed", "point into F", "delete K", 3, 1},
            {"single-geometry layer", "point", "point", "delete p2", 2, 0},
            {"a feature renamed, the copy holds its older name", "mixed", "rename a to a2, point into F", "", 1, 0},
            {"a feature moved, the copy holds its older shape", "mixed", "move a, point into F", "", 1, 0},
            {"a feature in a nested folder renamed", "mixed", "rename e to e2, point into F", "", 1, 0},
            {"a folder renamed, the copy holds its older name", "mixed", "rename F to F2, point into F", "", 1, 0},
            {"a feature deleted, a point added since", "mixed", "delete c, point into F", "", 1, 0},
            {"another program's point took the id of the point added", "mixed", "point into F", "add q", 1, 0},
            {"single-geometry layer, a feature renamed", "point", "rename p1 to p9, point", "", 1, 0},
            {"single-geometry layer, another program's point took the id", "point", "point", "add q", 1, 0},
        };
        for (const Case& c : cases)
            for (const char* box : {"replacement", "undo", "import into a folder"}) {
                if (!strcmp(c.kind, "point") && !strcmp(box, "import into a folder"))
                    continue;
                QTest::addRow("%s, %s", c.name, box)
                    << QString::fromLatin1(c.kind) << QString::fromLatin1(c.after) << QString::fromLatin1(c.inCopy)
                    << QString::fromLatin1(box) << c.features << c.folders;
            }
    }

    void whatAReplacementLacksIsToldAlikeInEveryBox()
    {
        QFETCH(QString, kind);
        QFETCH(QString, after);
        QFETCH(QString, inCopy);
        QFETCH(QString, box);
        QFETCH(int, features);
        QFETCH(int, folders);
        closeWidget(m_widget);
        resetProgram();
        const bool mixed = kind == QLatin1String("mixed");
        m_ids = buildCatalogue(mixed ? QStringLiteral("m:M") : QStringLiteral("p:M"));
        const QString path = layerFile(m_ids.value("M"));
        QVERIFY(
            mixed ? fillLayer(m_ids.value("M"), KaMapCore::E_KA_LAYERS_MIXED, QStringLiteral("F[a,b,K[e,f]],c,d"), "M")
                  : fillLayer(m_ids.value("M"), KaMapCore::E_KA_LAYERS_POINT, QStringLiteral("p1,p2,p3"), "M"));
        QTemporaryDir dir;
        // Two files: the import asks nothing of either.
        QStringList lines;
        for (int i : {1, 2}) {
            lines << dir.filePath(QStringLiteral("l%1.shp").arg(i));
            QVERIFY(KaTest::writeWithOgr2ogr(lines.last(), {QStringLiteral("LINESTRING(%1 0,%1 1)").arg(i)},
                                             {QStringLiteral("-f"), QStringLiteral("ESRI Shapefile"),
                                              QStringLiteral("-a_srs"), QStringLiteral("EPSG:4326")}));
        }
        m_widget = newWidget();
        // The rows read anew keep the model's rules throughout.
        QAbstractItemModelTester tester(model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        KaMapTreeDataItem* layerItem = item(QStringLiteral("M"));
        QVERIFY(layerItem);
        const QString aside = path + QStringLiteral(".aside");
        QCOMPARE(QProcess::execute(QStringLiteral("sqlite3"), {path, QStringLiteral(".backup '%1'").arg(aside)}), 0);

        // The user's changes: a folder made, then a point added into the
        // folder selected, through the layer as the drawing tool adds it.
        KaMapTreeDataItem* folderF = mixed ? itemNamed(model(), QStringLiteral("F")) : nullptr;
        KaMapTreeDataItem* into = mixed ? folderF : layerItem;
        const QStringList steps = after.split(QStringLiteral(", "));
        for (const QString& step : steps) {
            const QString what = step.section(QLatin1Char(' '), 1, 1);
            if (step.startsWith(QLatin1String("rename "))) {
                const QString name = step.section(QLatin1Char(' '), 3, 3);
                if (!mixed) {
                    KaVectorLayer* layer = layerOf(QStringLiteral("M"));
                    const int field = layer->featureDefn().indexOf(KaCoreModule::defaultFeatureNameField());
                    QVERIFY(layer->changeFieldValue(fidOf(path, what), field, name) && layer->commitChanges(false));
                } else {
                    KaMapTreeDataItem* renamed = itemNamed(model(), what);
                    QVERIFY(renamed);
                    stack()->push(new KaItemRenameCommand(renamed, name, renamed->name(), nullptr));
                }
                // Written: the name is the file's, of a feature or of a folder.
                QCOMPARE(
                    what == QLatin1String("F")
                        ? sql(path, QStringLiteral("SELECT count(*) FROM folder_extent WHERE name = '%1'").arg(name))
                        : sql(path, QStringLiteral("SELECT count(*) FROM attribute WHERE %1 = '%2'")
                                        .arg(nameColumn(path), name)),
                    QStringLiteral("1"));
                continue;
            }
            if (step.startsWith(QLatin1String("move ")) || step.startsWith(QLatin1String("delete "))) {
                KaVectorLayer* layer = layerOf(QStringLiteral("M"));
                const qint64 fid = fidOf(path, what);
                QVERIFY(fid > 0);
                if (step.startsWith(QLatin1String("move "))) {
                    KaGeometry* moved = KaGeometryFactory::fromWKT(QStringLiteral("POINT (7 7)"));
                    const bool changed = layer->changeGeometry(fid, moved);
                    KaGeometryFactory::destroyGeometry(moved);
                    QVERIFY(changed && layer->commitChanges(false));
                } else {
                    // Deleted in the tree, as the user deletes a row.
                    m_widget->selectionModel()->select(itemNamed(model(), what)->index(),
                                                       QItemSelectionModel::ClearAndSelect);
                    m_widget->slotDeleteSelectItems();
                    QCOMPARE(sql(path, QStringLiteral("SELECT deleted FROM feature WHERE fid = %1").arg(fid)),
                             QStringLiteral("1"));
                }
                continue;
            }
            if (step.startsWith(QLatin1String("folder "))) {
                const QString name = step.section(QLatin1Char(' '), 1, 1);
                KaMapTreeDataItem* parent =
                    step.endsWith(QLatin1String(" into K")) ? itemNamed(model(), QStringLiteral("K")) : layerItem;
                stack()->push(new KaItemAddCommand(parent, -1, {new KaMapFeatureFolderItem(-1, name)}));
                into = itemNamed(model(), name);
                QVERIFY(into);
                continue;
            }
            model()->setCurrentSelectItem(into->index());
            // Shown open, its rows built, as the user sees it.
            m_widget->show();
            m_widget->expand(into->index());
            shownBelow(layerItem->index());
            KaVectorLayer* layer = layerOf(QStringLiteral("M"));
            KaFeature feature(layer->featureDefn());
            KaGeometry* point = KaGeometryFactory::fromWKT(QStringLiteral("POINT (3 4)"));
            feature.setGeometry(point);
            KaGeometryFactory::destroyGeometry(point);
            feature.setField(KaCoreModule::defaultFeatureNameField(), QStringLiteral("p"));
            QVERIFY(layer->addFeature(feature) && layer->commitChanges(false));
        }
        QTRY_COMPARE(stack()->text(stack()->count() - 1), QStringLiteral("created Feature"));
        if (mixed) {
            QVERIFY(itemNamed(model(), QStringLiteral("p")));
            // Shown once, in the folder it went into.
            int times = 0;
            for (const auto& row : shownBelow(layerItem->index()))
                times += row.first == QLatin1String("p") ? 1 : 0;
            QCOMPARE(times, 1);
        }
        if (inCopy == QLatin1String("add q")) {
            // The other program adds a point to its copy, after the second
            // the point here was made in: it gets the same id.
            const QString newest = QStringLiteral("SELECT max(fid) FROM feature");
            const QString made =
                sql(path, QStringLiteral("SELECT created_time FROM feature WHERE fid = (%1)").arg(newest));
            QTRY_VERIFY(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) > made);
            {
                KaLayerSpatialiteDB other(aside);
                KaFeature q(other.featureDefn());
                KaGeometry* point = KaGeometryFactory::fromWKT(QStringLiteral("POINT (5 6)"));
                q.setGeometry(point);
                KaGeometryFactory::destroyGeometry(point);
                q.setField(KaCoreModule::defaultFeatureNameField(), QStringLiteral("q"));
                QList<KaFeature> one{q};
                QVERIFY(other.addFeatures(one, -1));
            }
            QCOMPARE(sql(aside, newest), sql(path, newest));
        } else if (!inCopy.isEmpty()) {
            const QString gone = inCopy.section(QLatin1Char(' '), 1);
            QString ids = QString::number(fidOf(aside, gone));
            if (gone == QLatin1String("K"))
                ids = sql(aside, QStringLiteral("SELECT group_concat(fid) FROM folder_extent WHERE name = 'K'")) + ','
                      + QString::number(fidOf(aside, QStringLiteral("e"))) + ','
                      + QString::number(fidOf(aside, QStringLiteral("f")));
            QCOMPARE(
                QProcess::execute(QStringLiteral("sqlite3"),
                                  {aside, QStringLiteral("UPDATE feature SET deleted = 1 WHERE fid IN (%1)").arg(ids)}),
                0);
        }
        // What the tree shows, every folder open: a point layer lists none
        // of its features, which its attribute table shows.
        QVector<QPair<qint64, bool>> shown;
        if (mixed) {
            shown = shownIdsBelow(layerItem->index());
        } else {
            const QString live = sql(path, QStringLiteral("SELECT fid FROM feature WHERE deleted = 0"));
            for (const QString& id : live.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                shown.append({id.toLongLong(), false});
        }
        const QPair<int, int> lacked = lackedOfShown(shown, path, aside);
        QCOMPARE(lacked, qMakePair(features, folders));

        KaTest::MessageBoxWatcher boxes;
        QThread::msleep(20);
        QCOMPARE(QProcess::execute(QStringLiteral("mv"), {aside, path}), 0);
        QString expected;
        if (box == QLatin1String("replacement")) {
            // A read of the layer finds the file put in its place (reads
            // look at the file now and then).
            QTRY_VERIFY(readLayer(QStringLiteral("M")) && !boxes.texts.isEmpty());
            expected = QStringLiteral("Another program replaced the file of \"M\", which is shown as it now stands; "
                                      "it lacks %1.")
                           .arg(lackWords(lacked));
        } else if (box == QLatin1String("undo")) {
            stack()->undo();
            expected = QStringLiteral("Undoing \"created Feature\" was dropped: another program replaced the file of "
                                      "\"M\", which lacks %1.")
                           .arg(lackWords(lacked));
        } else {
            m_widget->slotImportLayerActionTriggered(folderF, -1, lines);
            expected =
                QStringLiteral(
                    "Importing \"l1.shp\", \"l2.shp\" could not be written to \"M\": another program replaced the "
                    "file, which lacks %1.")
                    .arg(lackWords(lacked));
        }
        QTRY_VERIFY(!boxes.texts.isEmpty());
        QCoreApplication::processEvents();
        QCOMPARE(boxes.texts.join(QLatin1Char('\n')), expected);
        checkEveryRowHasAnItem(model()->indexFromItem(item(QStringLiteral("M"))), QStringLiteral("M"));
    }

    // A shapefile of 49,152 points imported into a mixed layer N, then
    // another program renames an identical copy of N's file over it (or
    // copies it over in place, or a copy with one feature less): the model
    // of the tree never reports a row it has no item for, as Qt's model
    // tester checks throughout, and N shows the rows its file holds. The
    // copy may also go over the file once the import has written it but
    // before the tree goes on (found by a read then, or shown already), or
    // after the import's undo: an import the copy holds is done as the file
    // now stands, never told refused, and its undo takes it out again.
    void noRowWithoutAnItemAfterALargeImportAndAReplacement_data()
    {
        QTest::addColumn<QString>("content");
        // Whether the tree had shown N's rows before the import.
        QTest::addColumn<bool>("opened");
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<QString>("when");
        QTest::newRow("empty, closed, identical copy renamed over it") << QString() << false << "identical"
                                                                       << "after";
        QTest::newRow("rows, opened, identical copy renamed over it") << "G[x],y" << true << "identical"
                                                                      << "after";
        QTest::newRow("rows, opened, copy with a feature less renamed over it") << "G[x],y" << true << "lacking"
                                                                                << "after";
        QTest::newRow("empty, closed, identical copy renamed over it as the import ends, found by a read")
            << QString() << false << "identical"
            << "ending, found";
        QTest::newRow("rows, opened, identical copy renamed over it as the import ends, shown before it goes on")
            << "G[x],y" << true << "identical"
            << "ending, shown";
        QTest::newRow("rows, opened, identical copy renamed over it after the import's undo")
            << "G[x],y" << true << "identical"
            << "undone";
        QTest::newRow("rows, opened, copy made before the import renamed over it as the import ends")
            << "G[x],y" << true << "older"
            << "ending, found";
    }

    void noRowWithoutAnItemAfterALargeImportAndAReplacement()
    {
        QFETCH(QString, content);
        QFETCH(bool, opened);
        QFETCH(QString, replacement);
        QFETCH(QString, when);
        closeWidget(m_widget);
        resetProgram();
        m_ids = buildCatalogue(QStringLiteral("m:N"));
        const QString path = layerFile(m_ids.value("N"));
        QVERIFY(fillLayer(m_ids.value("N"), KaMapCore::E_KA_LAYERS_MIXED, content, "N"));
        // Written once for every row.
        static QTemporaryDir dir;
        const QString points = dir.filePath(QStringLiteral("many.shp"));
        if (!QFileInfo::exists(points)) {
            QStringList names;
            for (int i = 0; i < 49152; ++i)
                names << QStringLiteral("i%1").arg(i);
            QVERIFY(KaTest::writePointShapefile(points, names, {5, 6}, {0.001, -0.001}));
        }
        m_widget = newWidget();
        QAbstractItemModelTester tester(model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        KaMapTreeDataItem* layerItem = item(QStringLiteral("N"));
        QVERIFY(layerItem);
        if (opened) {
            m_widget->expand(layerItem->index());
            QCOMPARE(shownBelow(layerItem->index()).size(), content.isEmpty() ? 0 : 3);
        }
        const QString liveRows = QStringLiteral("SELECT count(*) FROM index_data i JOIN feature f ON f.fid = i.fid "
                                                "AND f.deleted = 0 WHERE i.parent_fid = -1");
        const int rowsBefore = sql(path, liveRows).toInt();

        KaTest::MessageBoxWatcher boxes;
        // Another program's copy of the file as it stands, log included,
        // renamed over it.
        const QString aside = path + QStringLiteral(".aside");
        const auto copyAside = [&] {
            sql(path, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
            QCOMPARE(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-p"), path, aside}), 0);
        };
        // Made before the import: it lacks all the import wrote.
        if (replacement == QLatin1String("older"))
            copyAside();
        const auto replace = [&] {
            if (replacement != QLatin1String("older"))
                copyAside();
            if (replacement == QLatin1String("lacking")) {
                const qint64 y = fidOf(aside, QStringLiteral("y"));
                sql(aside, QStringLiteral("UPDATE feature SET deleted = 1 WHERE fid = %1; "
                                          "DELETE FROM index_data WHERE fid = %1")
                               .arg(y));
            }
            QCOMPARE(QProcess::execute(QStringLiteral("mv"), {aside, path}), 0);
        };
        // The import has written and committed when the progress bar hears
        // of its end; the tree goes on once the wait for it is over.
        QMetaObject::Connection ending;
        if (when.startsWith(QLatin1String("ending")))
            ending = connect(KaProgressManagerBar::instance(), &KaProgressManagerBar::sigTaskFinished, this, [&] {
                disconnect(ending);
                replace();
                readLayer(QStringLiteral("N"));
                if (when.endsWith(QLatin1String("shown")))
                    QTRY_VERIFY(!boxes.texts.isEmpty());
            });

        // One file: the import asks for its reference system first.
        QSignalSpy ended(m_widget.get(), &KaMapTreeWidget::sigEndImport);
        QTimer::singleShot(0, this, [] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                dialog->accept();
        });
        m_widget->slotImportLayerActionTriggered(layerItem, -1, {points});
        QTRY_COMPARE(ended.count(), 1);
        disconnect(ending);
        if (QTest::currentTestFailed())
            return;
        if (replacement == QLatin1String("older")) {
            // Refused, once, and the copy stays as it was.
            QTRY_VERIFY(!boxes.texts.isEmpty());
            QCoreApplication::processEvents();
            QCOMPARE(boxes.texts.filter(QStringLiteral("could not be written")),
                     QStringList{QStringLiteral(
                         "Importing \"many.shp\" could not be written to \"N\": another program replaced the file.")});
            QCOMPARE(stack()->count(), 0);
            QCOMPARE(sql(path, liveRows).toInt(), rowsBefore);
            checkEveryRowHasAnItem(model()->indexFromItem(item(QStringLiteral("N"))), QStringLiteral("N"));
            QCOMPARE(model()->rowCount(model()->indexFromItem(item(QStringLiteral("N")))), rowsBefore);
            return;
        }
        QCOMPARE(sql(path, QStringLiteral("SELECT count(*) FROM feature WHERE deleted = 0 AND type != 100")),
                 QString::number(content.isEmpty() ? 49152 : 49154));
        QCOMPARE(stack()->count(), 1);
        if (when == QLatin1String("undone")) {
            stack()->undo();
            QCOMPARE(stack()->index(), 0);
            QCOMPARE(sql(path, liveRows).toInt(), rowsBefore);
        }
        if (!when.startsWith(QLatin1String("ending"))) {
            replace();
            if (QTest::currentTestFailed())
                return;
        }
        if (replacement == QLatin1String("lacking") || when.startsWith(QLatin1String("ending")))
            QTRY_VERIFY(readLayer(QStringLiteral("N")) && !boxes.texts.isEmpty());
        for (int i = 0; i < 5; ++i) {
            readLayer(QStringLiteral("N"));
            QTest::qWait(50);
            checkEveryRowHasAnItem(model()->indexFromItem(item(QStringLiteral("N"))), QStringLiteral("N"));
            if (QTest::currentTestFailed())
                return;
        }
        // An identical copy changes nothing the user made: no step is told
        // refused for it.
        for (const QString& box : qAsConst(boxes.texts))
            QVERIFY2(!box.contains(QLatin1String("could not be written")), qPrintable(box));
        const QModelIndex n = model()->indexFromItem(item(QStringLiteral("N")));
        QCOMPARE(model()->rowCount(n), sql(path, liveRows).toInt());
        const int expected = when == QLatin1String("undone")           ? rowsBefore
                             : replacement == QLatin1String("lacking") ? 2
                                                                       : rowsBefore + 1;
        QCOMPARE(model()->rowCount(n), expected);
        if (when == QLatin1String("undone"))
            return;
        QVERIFY(itemNamed(model(), QStringLiteral("many")));
        if (!when.startsWith(QLatin1String("ending")))
            return;
        // Done as the file now stands: its undo takes the folder out of it.
        QCOMPARE(stack()->count(), 1);
        stack()->undo();
        QCOMPARE(stack()->index(), 0);
        QCOMPARE(sql(path, liveRows).toInt(), rowsBefore);
        QCOMPARE(model()->rowCount(model()->indexFromItem(item(QStringLiteral("N")))), rowsBefore);
        checkEveryRowHasAnItem(model()->indexFromItem(item(QStringLiteral("N"))), QStringLiteral("N"));
    }

    // A folder's rows counted from the file before, more than the tree
    // keeps built, then a copy lacking most of them put over the file: rows
    // not built are read of the file now in place before the tree reads it
    // anew. Each row the model reports has an item all the while.
    void noRowWithoutAnItemWhileAReplacementIsNotShownYet()
    {
        closeWidget(m_widget);
        resetProgram();
        m_ids = buildCatalogue(QStringLiteral("m:N"));
        const QString path = layerFile(m_ids.value("N"));
        QStringList names;
        const int inG = KaMapFeatureFolderItem::kCacheCapacity + 100;
        for (int i = 0; i < inG; ++i)
            names << QStringLiteral("g%1").arg(i);
        QVERIFY(fillLayer(m_ids.value("N"), KaMapCore::E_KA_LAYERS_MIXED,
                          QStringLiteral("G[%1],y").arg(names.join(QLatin1Char(','))), "N"));
        m_widget = newWidget();
        QAbstractItemModelTester tester(model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        KaMapTreeDataItem* layerItem = item(QStringLiteral("N"));
        QVERIFY(layerItem);
        const QModelIndex n = layerItem->index();
        while (model()->canFetchMore(n))
            model()->fetchMore(n);
        QCOMPARE(model()->rowCount(n), 2);
        const QModelIndex g = model()->index(0, 0, n);
        QCOMPARE(model()->data(g).toString(), QStringLiteral("G"));
        while (model()->canFetchMore(g))
            model()->fetchMore(g);
        QCOMPARE(model()->rowCount(g), inG);

        // Another program's copy, all but the first row of G taken out of
        // it, renamed over the file.
        const QString aside = path + QStringLiteral(".aside");
        QCOMPARE(QProcess::execute(QStringLiteral("sqlite3"), {path, QStringLiteral(".backup '%1'").arg(aside)}), 0);
        const QString others = QStringLiteral("SELECT fid FROM index_data WHERE parent_fid = %1 AND fid != %2")
                                   .arg(sql(aside, QStringLiteral("SELECT fid FROM folder_extent WHERE name = 'G'")))
                                   .arg(fidOf(aside, QStringLiteral("g0")));
        sql(aside, QStringLiteral("UPDATE feature SET deleted = 1 WHERE fid IN (%1); "
                                  "DELETE FROM index_data WHERE fid IN (%1)")
                       .arg(others));
        QCOMPARE(sql(aside, QStringLiteral("SELECT count(*) FROM (%1)").arg(others)), QStringLiteral("0"));
        KaTest::MessageBoxWatcher boxes;
        QCOMPARE(QProcess::execute(QStringLiteral("mv"), {aside, path}), 0);

        // A read of the layer (a map drawn, say) finds the copy and follows
        // it; the tree reads the file anew on the next turn of the event
        // loop, and a view paints G before that.
        const qint64 interval = KaLayerSpatialiteDB::setReadLookInterval(0);
        const auto restore = qScopeGuard([interval] { KaLayerSpatialiteDB::setReadLookInterval(interval); });
        readLayer(QStringLiteral("N"));
        const int rows = model()->rowCount(g);
        for (int row = 0; row < rows; ++row) {
            const QModelIndex index = model()->index(row, 0, g);
            QVERIFY2(index.isValid(), qPrintable(QStringLiteral("no index at row %1 of %2").arg(row).arg(rows)));
            KaMapTreeDataItem* child = model()->itemFromIndex(index);
            QVERIFY2(child, qPrintable(QStringLiteral("no item at row %1 of %2").arg(row).arg(rows)));
            // Nothing is written through a row the file no longer gives.
            if (row > 0)
                QVERIFY(!child->writeName(QStringLiteral("renamed")));
        }

        // Read anew, as the file now stands: G holds one row.
        QTRY_VERIFY(!boxes.texts.isEmpty());
        QCoreApplication::processEvents();
        const QModelIndex shown = model()->indexFromItem(item(QStringLiteral("N")));
        checkEveryRowHasAnItem(shown, QStringLiteral("N"));
        KaMapTreeDataItem* folder = itemNamed(model(), QStringLiteral("G"));
        QVERIFY(folder);
        QCOMPARE(folder->childCount(), 1);
        QCOMPARE(folder->child(0)->name(), QStringLiteral("g0"));
        QCOMPARE(sql(path, QStringLiteral("SELECT count(*) FROM attribute WHERE %1 = 'renamed'").arg(nameColumn(path))),
                 QStringLiteral("0"));
    }

    void mapDrawsExactlyTheCheckedFeatures()
    {
        KaTest::HttpServer server;
        const QString group = QString::fromLatin1(KaBaseMapServices::kGroup);
        for (const char* key : {"ListServer", "WmtsOrigin", "MosaicOrigin"})
            KaConfigIni::setConfig(group, QString::fromLatin1(key), server.baseUrl());
        start();
        std::unique_ptr<KaMapWidget> map(KaMapViewManager::instance()->createMapWidget(nullptr));
        QVERIFY(map);
        map->resize(400, 400);
        map->show();
        KaMapGraphicsView* view = map->view();
        view->setBackground(Qt::white);
        view->setExtent(KaRectangle(-1.0e5, -1.0e5, 4.5e6, 4.5e6));
        // As the application shell wires them: the maps show the layers whose
        // check box is on and repaint when a check box or a name changes.
        KaMapViewManager* manager = KaMapViewManager::instance();
        manager->setLayers(m_widget->layers(true));
        KaMapTreeWidget* tree = m_widget.get();
        connect(tree, &KaMapTreeWidget::sigItemDataChange, manager, [manager, tree] {
            manager->setLayers(tree->layers(true));
            manager->refresh();
        });

        QSignalSpy started(view, &KaMapView::renderStarting);
        QSignalSpy finished(view, &KaMapView::renderFinished);
        // The drawing of the click: one started after it that ended with no
        // other running. A drawing another refresh cancelled also ends with
        // renderFinished, leaving the image before the click on screen.
        auto render = [&](const QModelIndex& index, Qt::CheckState state) {
            started.clear();
            finished.clear();
            model()->setData(index, state, Qt::CheckStateRole);
            const QDeadlineTimer deadline(20000);
            while (started.isEmpty() || finished.isEmpty() || view->isRendering()) {
                finished.clear();
                if (!finished.wait(int(std::max<qint64>(1, deadline.remainingTime()))))
                    return QImage();
            }
            return view->renderedImage();
        };
        // The mixed layer was stored unchecked with visible features: a check
        // makes it whole.
        QImage image = render(item(QStringLiteral("M"))->index(), Qt::Checked);
        QVERIFY(!image.isNull());
        const QVector<QPair<QString, double>> spots{{"p1", 1}, {"p2", 2}, {"p3", 3}, {"a", 31},
                                                    {"c", 33}, {"d", 34}, {"f", 36}};
        auto shown = [&](const QImage& picture) {
            QStringList names;
            for (const auto& spot : spots) {
                if (inkAt(view, picture, spot.second, spot.second))
                    names << spot.first;
            }
            return names.join(QLatin1Char(','));
        };
        QCOMPARE(shown(image), QStringLiteral("p1,p2,p3,a,c,d,f"));
        image = render(item(QStringLiteral("P"))->index(), Qt::Unchecked);
        QCOMPARE(shown(image), QStringLiteral("a,c,d,f"));
        KaMapTreeDataItem* mixed = item(QStringLiteral("M"));
        m_widget->expand(mixed->index());
        KaMapTreeDataItem* f1 = mixed->child(0);
        m_widget->expand(f1->index());
        KaMapTreeDataItem* f11 = f1->child(1);
        QCOMPARE(f11->name(), QStringLiteral("F11"));
        image = render(f11->index(), Qt::Unchecked);
        QCOMPARE(shown(image), QStringLiteral("a,d,f"));
        QCOMPARE(mixed->checkState(), Qt::PartiallyChecked);
        image = render(item(QStringLiteral("P"))->index(), Qt::Checked);
        QCOMPARE(shown(image), QStringLiteral("p1,p2,p3,a,d,f"));
        manager->setLayers({});
        map.reset();
    }

    void layerDropsMirrorCatalogueAndFiles()
    {
        start();
        const QString before = catalogueDump();

        // Move a layer into another folder: the catalogue row moves, the file
        // stays where it is.
        const QString file = layerFile(m_ids.value("P"));
        QVERIFY(drag({QStringLiteral("P")}, QStringLiteral("B"), QStringLiteral("on"), Qt::MoveAction));
        const QString moved = QStringLiteral("A[l:L,B[g:G,p:P]],m:M-");
        COMPARE_BOTH(moved);
        QCOMPARE(layerFile(m_ids.value("P")), file);
        stack()->undo();
        COMPARE_BOTH(before);
        stack()->redo();
        COMPARE_BOTH(moved);

        // Copy a folder holding a layer: the copy has its own file with the
        // same features.
        QVERIFY(drag({QStringLiteral("B")}, QStringLiteral("M"), QStringLiteral("below"), Qt::CopyAction));
        const QString copied = QStringLiteral("A[l:L,B[g:G,p:P]],m:M-,B[g:G,p:P]");
        COMPARE_BOTH(copied);
        const QModelIndex copy = model()->index(2, 0, model()->index(0, 0));
        KaMapTreeDataItem* copiedPoint = model()->itemFromIndex(model()->index(1, 0, copy));
        QVERIFY(copiedPoint->id() != m_ids.value("P"));
        QCOMPARE(layerDump(layerFile(static_cast<int>(copiedPoint->id()))), QStringLiteral("p1,p2,p3"));
        stack()->undo();
        COMPARE_BOTH(moved);

        // A layer dragged into a layer's place among folders only: the mixed
        // layer takes no layer item.
        QVERIFY(!drag({QStringLiteral("L")}, QStringLiteral("M"), QStringLiteral("on"), Qt::MoveAction));
        COMPARE_BOTH(moved);
        restart();
        COMPARE_BOTH(moved);
    }

    void refusedKindsStayAndAreDeselected()
    {
        start();
        KaMapTreeDataItem* mixed = item(QStringLiteral("M"));
        m_widget->expand(mixed->index());
        KaMapTreeDataItem* feature = mixed->child(1);
        QCOMPARE(feature->name(), QStringLiteral("d"));
        const QString layerBefore = layerDump(layerFile(m_ids.value("M")));
        // A point layer and a feature dragged onto a layer folder: the folder
        // takes the layer only; the feature is marked refused, deselected,
        // and stays in its layer.
        const QPersistentModelIndex featureIndex(feature->index());
        m_widget->selectionModel()->select(item(QStringLiteral("P"))->index(), QItemSelectionModel::Select);
        m_widget->selectionModel()->select(featureIndex, QItemSelectionModel::Select);
        QVERIFY(drag(QVector<KaMapTreeDataItem*>{item(QStringLiteral("P")), feature}, QStringLiteral("B"),
                     QStringLiteral("on"), Qt::MoveAction));
        COMPARE_BOTH(QStringLiteral("A[l:L,B[g:G,p:P]],m:M-"));
        QVERIFY(featureIndex.isValid());
        QCOMPARE(model()->itemFromIndex(featureIndex)->name(), QStringLiteral("d"));
        QVERIFY(model()->data(featureIndex, DropRefusedRole).toBool());
        QVERIFY(!m_widget->selectionModel()->isSelected(featureIndex));
        QCOMPARE(layerDump(layerFile(m_ids.value("M"))), layerBefore);
        stack()->undo();
        COMPARE_BOTH(QStringLiteral("A[p:P,l:L,B[g:G]],m:M-"));
    }

    void renameReachesCatalogueAndLayerFile()
    {
        start();
        KaMapTreeDataItem* point = item(QStringLiteral("P"));
        m_widget->setCurrentItem(point);
        QTest::keyClick(m_widget.get(), Qt::Key_F2);
        auto* editor = m_widget->viewport()->findChild<QLineEdit*>();
        QVERIFY(editor);
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("Wells'; --"));
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE(point->name(), QStringLiteral("Wells'; --"));
        QCOMPARE(catalogueDump(), QStringLiteral("A[p:Wells'; --,l:L,B[g:G]],m:M-"));
        QCOMPARE(sql(layerFile(m_ids.value("P")), QStringLiteral("SELECT name FROM properties_schema")),
                 QStringLiteral("Wells'; --"));
        QCOMPARE(layerOf(QStringLiteral("Wells'; --"))->name(), QStringLiteral("Wells'; --"));

        stack()->push(new KaItemRenameCommand(point, QStringLiteral("Q"), point->name(), nullptr));
        stack()->undo();
        QCOMPARE(sql(layerFile(m_ids.value("P")), QStringLiteral("SELECT name FROM properties_schema")),
                 QStringLiteral("Wells'; --"));
        restart();
        compareBoth(QStringLiteral("A[p:Wells'; --,l:L,B[g:G]],m:M-"));
    }

    void deleteKeepsFilesAndUndoes()
    {
        start();
        const QString pointFile = layerFile(m_ids.value("P"));
        const QString mixedFile = layerFile(m_ids.value("M"));
        m_widget->setCurrentItem(item(QStringLiteral("P")));
        m_widget->selectionModel()->select(item(QStringLiteral("M"))->index(), QItemSelectionModel::Select);
        QTest::keyClick(m_widget.get(), Qt::Key_Delete);
        COMPARE_BOTH(QStringLiteral("A[l:L,B[g:G]]"));
        QVERIFY(QFileInfo::exists(pointFile));
        QVERIFY(QFileInfo::exists(mixedFile));
        QCOMPARE(m_widget->layers(false).size(), 2);
        stack()->undo();
        COMPARE_BOTH(QStringLiteral("A[p:P,l:L,B[g:G]],m:M-"));
        QCOMPARE(m_widget->layers(false).size(), 4);
        QCOMPARE(layerDump(pointFile), QStringLiteral("p1,p2,p3"));
        stack()->redo();
        restart();
        COMPARE_BOTH(QStringLiteral("A[l:L,B[g:G]]"));
    }

    // A layer whose file is gone at start (a drive not mounted yet, say) keeps
    // its entry and its row without features, and nothing fills its place
    // with an empty file that would hide the real one: not the start, a draw,
    // its attribute table, an edit or a paste into it (each refused with a
    // box naming the layer and the reason).
    void aMissingLayerFileIsNeverMade_data()
    {
        QTest::addColumn<bool>("folderToo");
        QTest::newRow("file gone") << false;
        QTest::newRow("its folder gone too") << true;
    }

    void aMissingLayerFileIsNeverMade()
    {
        QFETCH(bool, folderToo);
        KaTest::HttpServer server;
        const QString group = QString::fromLatin1(KaBaseMapServices::kGroup);
        for (const char* key : {"ListServer", "WmtsOrigin", "MosaicOrigin"})
            KaConfigIni::setConfig(group, QString::fromLatin1(key), server.baseUrl());
        start();
        const QString pointFile = layerFile(m_ids.value("P"));
        const QString folder = QFileInfo(pointFile).absolutePath();
        closeWidget(m_widget);
        if (folderToo) {
            QVERIFY(QDir(folder).removeRecursively());
        } else {
            for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
                QFile::remove(pointFile + suffix);
        }
        // What the layer's folder holds: nothing may come of any step below.
        auto listing = [&folder] {
            return QDir(folder).exists() ? QDir(folder)
                                               .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                                               .join(QLatin1Char(','))
                                         : QStringLiteral("(no folder)");
        };
        const QString left = listing();
        QCOMPARE(left, folderToo ? QStringLiteral("(no folder)") : QString());

        m_widget = newWidget();
        COMPARE_BOTH(QStringLiteral("A[p:P,l:L,B[g:G]],m:M-"));
        QCOMPARE(listing(), left);
        QVERIFY(rowsOf(item(QStringLiteral("P"))).isEmpty());
        KaVectorLayer* point = layerOf(QStringLiteral("P"));
        QVERIFY(point);
        QVERIFY(!point->isValid());
        QCOMPARE(layerDump(layerFile(m_ids.value("L"))), QStringLiteral("l1,l2"));

        // Drawn with the others.
        {
            std::unique_ptr<KaMapWidget> map(KaMapViewManager::instance()->createMapWidget(nullptr));
            QVERIFY(map);
            map->resize(300, 300);
            map->show();
            KaMapGraphicsView* view = map->view();
            view->setExtent(KaRectangle(-1.0e5, -1.0e5, 4.5e6, 4.5e6));
            QSignalSpy finished(view, &KaMapView::renderFinished);
            KaMapViewManager::instance()->setLayers(m_widget->layers(true));
            KaMapViewManager::instance()->refresh();
            QVERIFY(finished.wait(KaTest::patienceMs()));
            QTRY_VERIFY_WITH_TIMEOUT(!view->isRendering(), 20000);
            KaMapViewManager::instance()->setLayers({});
        }
        QCOMPARE(listing(), left);

        // Its attribute table.
        {
            KaAttributeWidget table(point);
            table.show();
            QTest::qWait(300);
        }
        QCOMPARE(listing(), left);

        // A feature added by the tools.
        BoxAnswerer boxes;
        {
            KaMapGraphicsView view;
            KaFeatureActionController* controller = KaFeatureActionController::instance(&view, nullptr);
            QVERIFY(controller);
            point->startEditing();
            KaFeature f(point->featureDefn());
            KaGeometry* geometry = KaGeometryFactory::fromWKT(QStringLiteral("POINT (5 6)"));
            f.setGeometry(geometry);
            KaGeometryFactory::destroyGeometry(geometry);
            point->addFeature(f);
            QVERIFY(QMetaObject::invokeMethod(controller, "slotAddFeature", Qt::DirectConnection,
                                              Q_ARG(KaLayer*, point), Q_ARG(KaFeature, f)));
            QTRY_COMPARE(boxes.texts, QStringList{QStringLiteral("The new feature could not be written to \"P\": "
                                                                 "the file is no longer on disk.")});
        }
        QCOMPARE(listing(), left);

        // A point of the mixed layer copied on the map and pasted into it.
        boxes.texts.clear();
        KaVectorLayer* mixed = layerOf(QStringLiteral("M"));
        QVERIFY(mixed);
        QVERIFY(
            m_widget->copyOrCutFeatures({{mixed, {fidOf(layerFile(m_ids.value("M")), QStringLiteral("d"))}}}, false));
        const int steps = stack()->count();
        QVERIFY(!KaMapFeatureClipboard::paste(model(), QApplication::clipboard()->mimeData(), Qt::CopyAction, 0,
                                              item(QStringLiteral("P"))->index()));
        QTRY_COMPARE(boxes.texts, QStringList{QStringLiteral("The paste could not be written to \"P\": "
                                                             "the file is no longer on disk.")});
        QCOMPARE(stack()->count(), steps);
        QCOMPARE(listing(), left);

        // Started again: still listed, still nothing made.
        restart();
        COMPARE_BOTH(QStringLiteral("A[p:P,l:L,B[g:G]],m:M-"));
        QCOMPARE(listing(), left);
    }

    // Items copied or cut and deleted before the paste: nothing is pasted,
    // and the tree still shows what the files hold.
    void deletedBeforeThePasteIsNotPasted_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("cut");
        QTest::newRow("feature, cut") << "d" << true;
        QTest::newRow("feature, copy") << "d" << false;
        QTest::newRow("feature folder, cut") << "F2" << true;
        QTest::newRow("layer, cut") << "P" << true;
        QTest::newRow("folder, copy") << "B" << false;
    }

    void deletedBeforeThePasteIsNotPasted()
    {
        QFETCH(QString, name);
        QFETCH(bool, cut);
        start();
        KaMapTreeDataItem* mixed = item(QStringLiteral("M"));
        m_widget->expand(mixed->index());
        KaMapTreeDataItem* dragged = itemNamed(model(), name);
        QVERIFY(dragged);
        m_widget->setCurrentItem(dragged);
        QTest::keyClick(m_widget.get(), cut ? Qt::Key_X : Qt::Key_C, Qt::ControlModifier);
        QTest::keyClick(m_widget.get(), Qt::Key_Delete);
        const QString catalogueAfter = catalogueDump();
        const QString mixedFile = layerFile(m_ids.value("M"));
        const QString featuresAfter = storedRows(mixedFile);
        QCOMPARE(featureRows(mixed->index()), featuresAfter);
        const int steps = stack()->count();

        m_widget->setCurrentItem(mixed);
        QTest::keyClick(m_widget.get(), Qt::Key_V, Qt::ControlModifier);
        QCoreApplication::processEvents();
        QCOMPARE(stack()->count(), steps);
        COMPARE_BOTH(catalogueAfter);
        QCOMPARE(storedRows(mixedFile), featuresAfter);
        QCOMPARE(featureRows(mixed->index()), featuresAfter);
        restart();
        COMPARE_BOTH(catalogueAfter);
        m_widget->expand(item(QStringLiteral("M"))->index());
        QCOMPARE(featureRows(item(QStringLiteral("M"))->index()), featuresAfter);
    }

    // A copied layer or folder keeps the check boxes of what it copies, as
    // the catalogue and the copied files store them.
    void copiesKeepTheirCheckBoxes_data()
    {
        QTest::addColumn<QString>("unchecked");
        QTest::addColumn<QString>("copied");
        QTest::addColumn<QString>("expected");
        QTest::newRow("unchecked layer") << "P"
                                         << "P"
                                         << "A~[p:P-,l:L,B[g:G]],m:M-,p:P-";
        QTest::newRow("unchecked folder") << "B"
                                          << "B"
                                          << "A~[p:P,l:L,B-[g:G-]],m:M-,B-[g:G-]";
        QTest::newRow("partly checked folder") << "G"
                                               << "A"
                                               << "A~[p:P,l:L,B-[g:G-]],m:M-,A~[p:P,l:L,B-[g:G-]]";
    }

    void copiesKeepTheirCheckBoxes()
    {
        QFETCH(QString, unchecked);
        QFETCH(QString, copied);
        QFETCH(QString, expected);
        start();
        QVERIFY(model()->setData(item(unchecked)->index(), Qt::Unchecked, Qt::CheckStateRole));
        QVERIFY(drag({copied}, QStringLiteral("M"), QStringLiteral("below"), Qt::CopyAction));
        COMPARE_BOTH(expected);
        const int copiedRow = model()->rowCount(model()->index(0, 0)) - 1;
        const QModelIndex copy = model()->index(copiedRow, 0, model()->index(0, 0));
        QCOMPARE(model()->data(copy).toString(), copied);
        // The copied layer files hide what the originals hide.
        std::function<QStringList(const QModelIndex&)> files = [&](const QModelIndex& index) {
            KaMapTreeDataItem* at = model()->itemFromIndex(index);
            if (at->type() != E_KA_TREE_ITEM_LAYER_FOLDER)
                return QStringList{layerDump(layerFile(int(at->id())))};
            QStringList dumps;
            for (int row = 0; row < model()->rowCount(index); ++row)
                dumps << files(model()->index(row, 0, index));
            return dumps;
        };
        const QStringList copies = files(copy);
        QStringList originals;
        for (const QString& name : copies.isEmpty() ? QStringList() : QStringList{copied})
            originals = files(item(name)->index());
        QCOMPARE(copies, originals);
        restart();
        COMPARE_BOTH(expected);
    }

    void currentItemOfLayerAndFeature()
    {
        start();
        KaVectorLayer* point = layerOf(QStringLiteral("P"));
        KaVectorLayer* mixed = layerOf(QStringLiteral("M"));
        QVERIFY(point && mixed);
        m_widget->collapseAll();
        m_widget->setCurrentItem(point, 2);
        QCOMPARE(m_widget->currentItem(), item(QStringLiteral("P")));
        m_widget->setCurrentItem(mixed, std::numeric_limits<qint64>::min());
        QCOMPARE(m_widget->currentItem(), item(QStringLiteral("M")));

        // A feature deep in a never expanded sub-folder, and one directly
        // under the layer.
        const qint64 c = fidOf(layerFile(m_ids.value("M")), QStringLiteral("c"));
        const qint64 d = fidOf(layerFile(m_ids.value("M")), QStringLiteral("d"));
        m_widget->setCurrentItem(mixed, c);
        QVERIFY(m_widget->currentItem());
        QCOMPARE(m_widget->currentItem()->name(), QStringLiteral("c"));
        QCOMPARE(m_widget->currentItem()->id(), c);
        QCOMPARE(m_widget->currentItem()->parent()->name(), QStringLiteral("F11"));
        m_widget->setCurrentItem(mixed, d);
        QCOMPARE(m_widget->currentItem()->name(), QStringLiteral("d"));
        // An id that is no feature of the layer changes nothing.
        m_widget->setCurrentItem(mixed, 9999);
        QCOMPARE(m_widget->currentItem()->name(), QStringLiteral("d"));
    }
};

QTEST_MAIN(TestMapTreeLayers)
#include "tst_maptree_layers.moc"
