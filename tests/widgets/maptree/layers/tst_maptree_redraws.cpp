// The map after every way a feature leaves a layer or comes back: the
// tree's Delete key and its menu's Delete, several rows at once, the
// attribute table's "删除行" and "删除选择", a cut pasted onto another
// layer, a feature's check box, and the undo and redo of each. Every redraw,
// where the map stood (its layers' images kept) and after a pan (their
// shapes kept), looks pixel for pixel as a fresh map of the same files.

#include "KaTestSupport.h"
#include "TstMapTree.h"

#include "KaAttributeTableModel.h"
#include "KaAttributeTableWidget.h"
#include "KaBaseMapServices.h"
#include "KaCore.h"
#include "KaDrawingFixtures.h"
#include "KaLayerDataMetadata.h"
#include "KaLayerVectorLayer.h"
#include "KaMapGraphicsView.h"
#include "KaMapRendererJob.h"
#include "KaMapSettings.h"
#include "KaMapTreeItemKinds.h"
#include "KaMapViewManager.h"
#include "KaMapWidget.h"
#include "KaProviderRegister.h"
#include "KaSpatialReference.h"
#include "KaTestHttpServer.h"
#include "KaVectorLayer.h"
#include "TableWindowTestUtil.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QMenu>
#include <QSignalSpy>

#include <memory>
#include <vector>

using namespace TstMapTree;

namespace
{
using KaTest::differingPixels;

// The map's next drawing after everything queued so far, once no other
// runs: a layer the map keeps no image of is read again, the others not.
QImage redrawn(KaMapView* view)
{
    QCoreApplication::processEvents();
    QSignalSpy started(view, &KaMapView::renderStarting);
    QSignalSpy finished(view, &KaMapView::renderFinished);
    view->refresh();
    const QDeadlineTimer deadline(20000);
    while (started.isEmpty() || finished.count() < started.count() || view->isRendering()) {
        if (!finished.wait(int(std::max<qint64>(1, deadline.remainingTime()))))
            return QImage();
    }
    return view->renderedImage();
}
}

class TestMapTreeRedraws : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TstTreeWidget> m_widget;
    std::unique_ptr<KaMapWidget> m_map;
    std::unique_ptr<KaTest::HttpServer> m_server;
    QHash<QString, int> m_ids;
    KaRectangle m_home;

    KaMapTreeModel* model() const { return m_widget->mapTreeModel(); }
    QUndoStack* stack() const { return KaCoreModule::undoStackInstance(); }
    KaMapGraphicsView* view() const { return m_map->view(); }
    KaMapTreeDataItem* item(const QString& name) const { return itemNamed(model(), name); }

    KaVectorLayer* layerOf(const QString& name) const
    {
        for (KaLayer* layer : m_widget->layers(false)) {
            if (layer && KaMapTreeItemKinds::layerTreeItem(layer) == item(name))
                return qobject_cast<KaVectorLayer*>(layer);
        }
        return nullptr;
    }

    // A point layer P, a mixed layer M of points, a line and a polygon, and
    // a mixed layer N that cut features are pasted onto; the map beside the
    // tree as the application shell wires them.
    void start()
    {
        m_map.reset();
        closeWidget(m_widget);
        resetProgram();
        // The basemap asks a local server, which has no tiles.
        const QString group = QString::fromLatin1(KaBaseMapServices::kGroup);
        for (const char* key : {"ListServer", "WmtsOrigin", "MosaicOrigin"})
            KaConfigIni::setConfig(group, QString::fromLatin1(key), m_server->baseUrl());
        m_ids = buildCatalogue(QStringLiteral("p:P,m:M,m:N"));
        QVERIFY(fillLayer(m_ids.value("P"), KaMapCore::E_KA_LAYERS_POINT, QStringLiteral("p1,p2,p3,p4"), "P"));
        QVERIFY(
            fillLayer(m_ids.value("M"), KaMapCore::E_KA_LAYERS_MIXED, QStringLiteral("a,line b,poly c,d,e"), "M", 6));
        QVERIFY(fillLayer(m_ids.value("N"), KaMapCore::E_KA_LAYERS_MIXED, QStringLiteral("n1"), "N", 14));
        m_widget = newWidget();
        KaMapViewManager* manager = KaMapViewManager::instance();
        m_map.reset(manager->createMapWidget(nullptr));
        QVERIFY(m_map);
        m_map->resize(420, 360);
        m_map->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_map.get()));
        view()->setBackground(Qt::white);
        // Degrees 0 to 22 east and north, about 15 pixels a degree.
        m_home = KaRectangle(-1.0e5, -1.0e5, 2.5e6, 2.5e6);
        view()->setExtent(m_home);
        m_home = view()->extent();
        manager->setLayers(m_widget->layers(true));
        KaMapTreeWidget* tree = m_widget.get();
        connect(tree, &KaMapTreeWidget::sigItemDataChange, m_map.get(), [manager, tree] {
            manager->setLayers(tree->layers(true));
            manager->refresh();
        });
        QVERIFY(!redrawn(view()).isNull());
        stack()->clear();
    }

    // The map as a fresh one draws the same files in the same place: new
    // layers on the tree's files, every other layer of the map as it is.
    QImage freshDrawing()
    {
        std::vector<std::unique_ptr<KaVectorLayer>> fresh;
        QList<KaLayer*> layers;
        for (KaLayer* layer : view()->layers()) {
            auto* vector = qobject_cast<KaVectorLayer*>(layer);
            if (!vector || !KaMapTreeItemKinds::layerTreeItem(layer)) {
                layers << layer;
                continue;
            }
            fresh.push_back(std::make_unique<KaLayerVectorLayer>(vector->dataProvider()->dataSourceUri(),
                                                                 vector->name(), QStringLiteral("KA_LAYER"),
                                                                 KaVectorLayer::LayerOptions(true)));
            fresh.back()->selectByIDs(vector->selectedFeatureIDs());
            layers << fresh.back().get();
        }
        // The live map's very settings, its layers swapped.
        KaMapSettings settings = view()->mapSettings();
        settings.setLayers(layers);
        KaMapRendererJob job(settings);
        QSignalSpy done(&job, &KaMapRendererJob::finished);
        job.start();
        if (!job.isFinished() && !done.wait(KaTest::patienceMs()))
            return QImage();
        return job.renderedImage();
    }

    // Redrawn where it stood, then moved by a few pixels, then back: each
    // time as a fresh map. Fails the test with the pictures kept.
    void compareWithFresh(const QString& step)
    {
        const KaRectangle moved(m_home.xMin() + 37e3, m_home.yMin() - 21e3, m_home.xMax() + 37e3, m_home.yMax() - 21e3);
        for (const KaRectangle& extent : {m_home, moved}) {
            view()->setExtent(extent);
            const QImage drawn = redrawn(view());
            QVERIFY(!drawn.isNull());
            const QImage expected = freshDrawing();
            QVERIFY2(!expected.isNull(), "no fresh map");
            const int differing = differingPixels(drawn, expected);
            if (differing != 0) {
                const QString name = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-') + '-' + step;
                drawn.save(QDir::temp().filePath(name + QStringLiteral("-drawn.png")));
                expected.save(QDir::temp().filePath(name + QStringLiteral("-fresh.png")));
            }
            QVERIFY2(differing == 0, qPrintable(QStringLiteral("%1: %2 pixels differ from a fresh map%3")
                                                    .arg(step)
                                                    .arg(differing)
                                                    .arg(extent == m_home ? QString() : QStringLiteral(" (moved)"))));
        }
        view()->setExtent(m_home);
        QVERIFY(!redrawn(view()).isNull());
    }

    void selectRows(const QStringList& names)
    {
        m_widget->selectionModel()->clear();
        m_widget->setCurrentIndex(item(names.first())->index());
        for (const QString& name : names)
            m_widget->selectionModel()->select(item(name)->index(), QItemSelectionModel::Select);
    }

    // The attribute table of the layer, rows of the features selected (the
    // first also current), then the entry of its menu triggered.
    void deleteInTable(const QString& layer, const QStringList& names, const QString& entry)
    {
        KaVectorLayer* vector = layerOf(layer);
        QVERIFY(vector);
        KaAttributeWidget window(vector);
        KaAttributeTableWidget* table = window.attributeTableWidget();
        QSignalSpy thawed(table->attributeModel(), &KaAttributeTableModel::sigFrozenEnd);
        window.resize(800, 600);
        window.show();
        QVERIFY(thawed.wait(KaTest::patienceMs()));
        const QString path = layerFile(m_ids.value(layer));
        QAbstractItemModel* rows = table->model();
        bool first = true;
        for (const QString& name : names) {
            const int row = TableTest::rowOfFeature(rows, fidOf(path, name));
            QVERIFY2(row >= 0, qPrintable(name));
            TableTest::clickRow(table, row, first ? Qt::NoModifier : Qt::ControlModifier);
            if (first)
                table->setCurrentIndex(rows->index(row, 1));
            first = false;
        }
        QAction* action = TableTest::action(table, entry);
        QVERIFY2(action, qPrintable(entry));
        action->trigger();
        // The layer's item takes the deletion into the tree and the file
        // once the edit is over, as one step.
        QTRY_COMPARE(stack()->count(), 1);
    }

    void apply(const QString& way, const QString& layer, const QStringList& names)
    {
        if (way == QLatin1String("Delete key")) {
            selectRows(names);
            QTest::keyClick(m_widget.get(), Qt::Key_Delete);
        } else if (way == QLatin1String("menu")) {
            selectRows(names);
            const QRect row = m_widget->visualRect(item(names.first())->index());
            emit m_widget->customContextMenuRequested(row.center());
            QMenu* menu = m_widget->findChild<QMenu*>();
            QVERIFY(menu && menu->isVisible());
            QAction* remove = nullptr;
            for (QAction* action : menu->actions()) {
                if (action->text() == QLatin1String("Delete"))
                    remove = action;
            }
            menu->hide();
            QVERIFY(remove);
            remove->trigger();
        } else if (way == QStringLiteral("删除行") || way == QStringLiteral("删除选择")) {
            deleteInTable(layer, names, way);
            if (QTest::currentTestFailed())
                return;
        } else if (way == QLatin1String("cut")) {
            QList<qint64> ids;
            for (const QString& name : names)
                ids << fidOf(layerFile(m_ids.value(layer)), name);
            QVERIFY(m_widget->copyOrCutFeatures({{layerOf(layer), ids}}, true));
            m_widget->setCurrentIndex(item(QStringLiteral("N"))->index());
            m_widget->selectionModel()->select(item(QStringLiteral("N"))->index(), QItemSelectionModel::ClearAndSelect);
            QVERIFY(m_widget->pasteEnable() && m_widget->paste());
        } else if (way == QLatin1String("check box")) {
            for (const QString& name : names)
                QVERIFY(model()->setData(item(name)->index(), Qt::Unchecked, Qt::CheckStateRole));
        } else if (way == QLatin1String("sqlite3")) {
            const QString path = layerFile(m_ids.value(layer));
            for (const QString& name : names)
                sql(path, QStringLiteral("UPDATE feature SET deleted = 1 WHERE fid = %1;").arg(fidOf(path, name)));
        }
        QCOMPARE(stack()->count(), isUndoable(way) ? 1 : 0);
    }

    static bool isUndoable(const QString& way)
    {
        return way != QLatin1String("check box") && way != QLatin1String("sqlite3");
    }

private slots:
    void initTestCase()
    {
        KaCore::initialize();
        KaProviderRegister::instance()->registerMetadata(new KaLayerDataMetadata);
        KaMapTreeItemKinds::registerMetaTypes();
        m_server = std::make_unique<KaTest::HttpServer>();
    }

    void cleanup()
    {
        KaMapViewManager::instance()->setLayers({});
        m_map.reset();
        closeWidget(m_widget);
    }

    void mapFollowsEveryWayAFeatureGoes_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<QString>("layer");
        QTest::addColumn<QStringList>("names");
        // Features of a mixed layer are rows of the tree; those of a point
        // layer are not.
        QTest::newRow("mixed, a point by the Delete key") << "Delete key"
                                                          << "M" << QStringList{"d"};
        QTest::newRow("mixed, a polygon by the menu's Delete") << "menu"
                                                               << "M" << QStringList{"poly c"};
        QTest::newRow("mixed, three rows by the Delete key") << "Delete key"
                                                             << "M" << QStringList{"a", "line b", "e"};
        QTest::newRow("mixed, two rows by the menu's Delete") << "menu"
                                                              << "M" << QStringList{"a", "d"};
        QTest::newRow("mixed, a polygon by the table's 删除行") << "删除行"
                                                                << "M" << QStringList{"poly c"};
        QTest::newRow("mixed, two rows by the table's 删除选择") << "删除选择"
                                                                 << "M" << QStringList{"line b", "e"};
        QTest::newRow("points, a point by the table's 删除选择") << "删除选择"
                                                                 << "P" << QStringList{"p2"};
        QTest::newRow("mixed, cut and pasted onto N") << "cut"
                                                      << "M" << QStringList{"line b", "d"};
        QTest::newRow("mixed, hidden by their check boxes") << "check box"
                                                            << "M" << QStringList{"d", "poly c"};
        // Another program's write: the tree is not told, the map follows.
        QTest::newRow("mixed, deleted by sqlite3") << "sqlite3"
                                                   << "M" << QStringList{"a", "d"};
        QTest::newRow("points, deleted by sqlite3") << "sqlite3"
                                                    << "P" << QStringList{"p4"};
    }

    void mapFollowsEveryWayAFeatureGoes()
    {
        QFETCH(QString, way);
        QFETCH(QString, layer);
        QFETCH(QStringList, names);
        start();
        if (QTest::currentTestFailed())
            return;
        const QImage before = redrawn(view());
        apply(way, layer, names);
        if (QTest::currentTestFailed())
            return;
        // The change shows at all: the map is not the one before it.
        QVERIFY(differingPixels(freshDrawing(), before) > 20);
        compareWithFresh(QStringLiteral("gone"));
        if (QTest::currentTestFailed())
            return;
        if (way == QLatin1String("check box")) {
            for (const QString& name : names)
                QVERIFY(model()->setData(item(name)->index(), Qt::Checked, Qt::CheckStateRole));
            compareWithFresh(QStringLiteral("shown again"));
            return;
        }
        if (!isUndoable(way))
            return;
        stack()->undo();
        QCOMPARE(stack()->index(), 0);
        compareWithFresh(QStringLiteral("undone"));
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(differingPixels(redrawn(view()), before), 0);
        stack()->redo();
        QCOMPARE(stack()->index(), 1);
        compareWithFresh(QStringLiteral("redone"));
    }
};

QTEST_MAIN(TestMapTreeRedraws)
#include "tst_maptree_redraws.moc"
