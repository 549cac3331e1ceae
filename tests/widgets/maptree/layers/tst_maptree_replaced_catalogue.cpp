#include "TstMapTree.h"

#include "KaCore.h"
#include "KaFailureNotice.h"
#include "KaItemRenameCommand.h"
#include "KaLayerDataMetadata.h"
#include "KaMapTreeItemKinds.h"
#include "KaProviderRegister.h"
#include "KaVectorTreeItem.h"

#include <QApplication>
#include <QMimeData>
#include <QProcess>
#include <QSignalSpy>
#include <QUuid>

using namespace TstMapTree;

// Another program puts another layer list in place while the tree shows the
// one it read: after the first change, which the list refuses and tells, the
// tree shows what the file now holds (sqlite3 reads it), entries it kept
// keep their items, and neither that change nor a step made before it
// writes by an id the new file gives to another entry.
class TestMapTreeReplacedCatalogue : public QObject
{
    Q_OBJECT

    std::unique_ptr<TstTreeWidget> m_widget;

    KaMapTreeModel* model() const { return m_widget->mapTreeModel(); }
    KaMapTreeDataItem* item(const QString& name) const { return findItem(model(), name); }
    QUndoStack* stack() const { return KaCoreModule::undoStackInstance(); }

    static QString liveNamesById(const QString& path = catalogue())
    {
        return sql(path, QStringLiteral("SELECT group_concat(id || ' ' || name, ',') FROM (SELECT id, name FROM "
                                        "layers WHERE deleted = 0 ORDER BY id)"));
    }

    static QString backup(const QString& suffix)
    {
        const QString copy = catalogue() + suffix;
        return QProcess::execute(QStringLiteral("sqlite3"), {catalogue(), QStringLiteral(".backup '%1'").arg(copy)})
                       == 0
                   ? copy
                   : QString();
    }

private slots:
    void initTestCase()
    {
        KaCore::initialize();
        KaProviderRegister::instance()->registerMetadata(new KaLayerDataMetadata);
        KaMapTreeItemKinds::registerMetaTypes();
        qRegisterMetaType<QVector<KaMapTreeDataItem*>>();
    }

    void cleanup() { closeWidget(m_widget); }

    void aReplacedListIsShownAsItStands_data()
    {
        QTest::addColumn<QString>("copy");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("missing");
        QTest::addColumn<bool>("p2Kept");
        // The older copy lacks P2 and G; the other copy gives their ids 4 and
        // 5 to a layer Q of another folder and a folder N; the moved one
        // holds the same entries in another order; the last ones file A into
        // F and P2 into G, and P2 into a new folder H.
        QTest::newRow("older copy") << QStringLiteral("older") << QStringLiteral("A[p:P1],F") << 2 << false;
        QTest::newRow("other entries") << QStringLiteral("other") << QStringLiteral("A[p:P1],F,p:Q,N") << 2 << false;
        QTest::newRow("identical copy") << QStringLiteral("same") << QStringLiteral("A[p:P1],F,p:P2b,G") << 0 << true;
        QTest::newRow("entries moved") << QStringLiteral("moved") << QStringLiteral("F,A[p:P1],p:P2b,G") << 0 << true;
        QTest::newRow("entries in other folders")
            << QStringLiteral("elsewhere") << QStringLiteral("F[A[p:P1]],G[p:P2b]") << 0 << true;
        QTest::newRow("entry in a new folder")
            << QStringLiteral("new folder") << QStringLiteral("A[p:P1],F,G,H[p:P2b]") << 0 << true;
    }

    void aReplacedListIsShownAsItStands()
    {
        QFETCH(QString, copy);
        QFETCH(QString, after);
        QFETCH(int, missing);
        QFETCH(bool, p2Kept);
        resetProgram();
        const QHash<QString, int> ids = buildCatalogue(QStringLiteral("A[p:P1],F"));
        QVERIFY(fillLayer(ids.value("P1"), KaMapCore::E_KA_LAYERS_POINT, QStringLiteral("a"), "P1"));
        const QString older = backup(QStringLiteral(".older"));
        const QString other = backup(QStringLiteral(".other"));
        QVERIFY(!older.isEmpty() && !other.isEmpty());
        const QString qDirectory = QUuid::createUuid().toString();
        QCOMPARE(sql(other, QStringLiteral("INSERT INTO layers (id, name, path, type, parent_id, prev_id, next_id) "
                                           "VALUES (4, 'Q', '%1', 1, -1, 3, 5), (5, 'N', '', 0, -1, 4, -1); "
                                           "UPDATE layers SET next_id = 4 WHERE id = 3")
                                .arg(qDirectory)),
                 QString());
        {
            KaMapKaLayersProvider list(catalogue());
            QCOMPARE(list.insert(QStringLiteral("P2"), KaMapCore::E_KA_LAYERS_POINT, -1, 3), 4);
            QCOMPARE(list.addFolder(QStringLiteral("G"), -1), 5);
        }
        QVERIFY(fillLayer(4, KaMapCore::E_KA_LAYERS_POINT, QStringLiteral("b"), "P2"));

        m_widget = newWidget();
        KaMapTreeDataItem* p2 = item(QStringLiteral("P2"));
        QVERIFY(p2);
        // A step made before the replacement, on the entry of id 4.
        stack()->push(new KaItemRenameCommand(p2, QStringLiteral("P2b"), QStringLiteral("P2")));
        QCOMPARE(treeDump(model()), QStringLiteral("A[p:P1],F,p:P2b,G"));
        const QString same = backup(QStringLiteral(".same"));
        const QString moved = backup(QStringLiteral(".moved"));
        const QString elsewhere = backup(QStringLiteral(".elsewhere"));
        const QString newFolder = backup(QStringLiteral(".newfolder"));
        QVERIFY(!same.isEmpty() && !moved.isEmpty() && !elsewhere.isEmpty() && !newFolder.isEmpty());
        QCOMPARE(sql(moved, QStringLiteral("UPDATE layers SET prev_id = -1, next_id = 1 WHERE id = 3; UPDATE layers "
                                           "SET prev_id = 3, next_id = 4 WHERE id = 1; UPDATE layers SET prev_id = 1 "
                                           "WHERE id = 4")),
                 QString());
        QCOMPARE(
            sql(elsewhere, QStringLiteral("UPDATE layers SET prev_id = -1, next_id = 5 WHERE id = 3; UPDATE layers "
                                          "SET prev_id = 3 WHERE id = 5; UPDATE layers SET parent_id = 3, next_id "
                                          "= -1 WHERE id = 1; UPDATE layers SET parent_id = 5, prev_id = -1, "
                                          "next_id = -1 WHERE id = 4")),
            QString());
        QCOMPARE(
            sql(newFolder, QStringLiteral("INSERT INTO layers (id, name, path, type, parent_id, prev_id, next_id) "
                                          "VALUES (6, 'H', '', 0, -1, 5, -1); UPDATE layers SET next_id = 5 WHERE "
                                          "id = 3; UPDATE layers SET prev_id = 3, next_id = 6 WHERE id = 5; UPDATE "
                                          "layers SET parent_id = 6, prev_id = -1, next_id = -1 WHERE id = 4")),
            QString());
        m_widget->setCurrentIndex(p2->index());
        KaMapTreeDataItem* folderA = item(QStringLiteral("A"));
        KaMapTreeDataItem* p1 = item(QStringLiteral("P1"));
        QVERIFY(m_widget->isExpanded(folderA->index()));
        QSignalSpy removed(m_widget.get(), &KaMapTreeWidget::sigOnDeleteItem);

        // The layer Q's folder comes with the other list.
        const QString folder = QFileInfo(catalogue()).absolutePath();
        QVERIFY(QDir(folder).mkpath(qDirectory));
        QVERIFY(QFile::copy(layerFile(ids.value("P1")), folder + QLatin1Char('/') + qDirectory + "/ka_layer.db"));
        const QString replacing =
            QHash<QString, QString>{{QStringLiteral("older"), older},         {QStringLiteral("other"), other},
                                    {QStringLiteral("same"), same},           {QStringLiteral("moved"), moved},
                                    {QStringLiteral("elsewhere"), elsewhere}, {QStringLiteral("new folder"), newFolder}}
                .value(copy);
        // Read before: sqlite3 reading it beside the program's log would take
        // that log for the new file's own.
        const QString namesThen = liveNamesById(replacing);
        QCOMPARE(QProcess::execute(QStringLiteral("mv"), {replacing, catalogue()}), 0);

        // The first change is refused, and so is any other before the tree
        // has read the file anew; one box tells it all.
        BoxAnswerer boxes;
        item(QStringLiteral("F"))->setName(QStringLiteral("F1"));
        p2->setName(QStringLiteral("P2c"));
        const QString replaced = KaFailureNotice::replacedReason();
        const QString reason =
            missing > 0
                ? QStringLiteral("%1, which lacks %2 of the layers and folders shown").arg(replaced).arg(missing)
                : replaced;
        QTRY_COMPARE(boxes.texts, QStringList{KaFailureNotice::text(QStringLiteral("The change to the layer list"),
                                                                    QStringLiteral("ka_layers.db"), reason)});
        QCOMPARE(treeDump(model()), after);
        QCOMPARE(catalogueDump(), after);
        QCOMPARE(liveNamesById(), namesThen);
        // Entries the file keeps keep their items; a layer gone left the tree
        // through its removal, which closes what shows it.
        QCOMPARE(item(QStringLiteral("A")), folderA);
        QCOMPARE(item(QStringLiteral("P1")), p1);
        QVERIFY(m_widget->isExpanded(folderA->index()));
        bool p2Removed = false;
        for (const QList<QVariant>& signal : qAsConst(removed))
            p2Removed = p2Removed || signal.at(0).value<QVector<KaMapTreeDataItem*>>().contains(p2);
        QCOMPARE(p2Removed, !p2Kept);
        if (p2Kept) {
            QCOMPARE(item(QStringLiteral("P2b")), p2);
            // Rows the file brings in are made current, as any rows inserted.
            if (copy != QLatin1String("new folder"))
                QCOMPARE(model()->itemFromIndex(m_widget->currentIndex()), p2);
        }
        if (p2Removed)
            QVERIFY(!m_widget->currentIndex().isValid() || model()->itemFromIndex(m_widget->currentIndex()) != p2);

        // The step made before names id 4 of the old file: its undo writes
        // nothing, and is told (whether an entry shown has that id or not).
        stack()->undo();
        QCOMPARE(liveNamesById(), namesThen);
        QTRY_COMPARE(boxes.texts.size(), 2);
        QCOMPARE(catalogueDump(), after);

        // A later change lands on the entry shown.
        KaMapTreeDataItem* last = model()->itemFromIndex(
            model()->index(model()->rowCount(model()->index(0, 0)) - 1, 0, model()->index(0, 0)));
        QVERIFY(last);
        stack()->push(new KaItemRenameCommand(last, QStringLiteral("later"), last->name()));
        QCOMPARE(sql(catalogue(), QStringLiteral("SELECT name FROM layers WHERE id = %1").arg(last->id())),
                 QStringLiteral("later"));
        QCOMPARE(treeDump(model()), catalogueDump());
        QCOMPARE(boxes.texts.size(), 2);
    }

    void aCopyTakenBeforeAReplacementIsNotPastedByItsIds_data()
    {
        QTest::addColumn<QString>("copied");
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("later");
        // The list put in place gives P2's id to a layer Q and G's to a folder N.
        QTest::newRow("layer copied") << QStringLiteral("P2") << QStringLiteral("copy")
                                      << QStringLiteral("A[p:P1],F[p:Q],p:Q,N");
        QTest::newRow("layer cut") << QStringLiteral("P2") << QStringLiteral("cut")
                                   << QStringLiteral("A[p:P1],F[p:Q],N");
        QTest::newRow("folder copied") << QStringLiteral("G") << QStringLiteral("copy")
                                       << QStringLiteral("A[p:P1],F[N],p:Q,N");
        QTest::newRow("layer dragged") << QStringLiteral("P2") << QStringLiteral("drop")
                                       << QStringLiteral("A[p:P1],F[p:Q],p:Q,N");
        QTest::newRow("map features copied")
            << QStringLiteral("P2") << QStringLiteral("features") << QStringLiteral("A[p:P1],F,p:Q,N");
    }

    // A copy names its items by ids: one taken before another program put a
    // list in place that gives those ids to other entries is refused, told,
    // and nothing changes; one taken after pastes what it names then.
    void aCopyTakenBeforeAReplacementIsNotPastedByItsIds()
    {
        QFETCH(QString, copied);
        QFETCH(QString, how);
        QFETCH(QString, later);
        resetProgram();
        const QHash<QString, int> ids = buildCatalogue(QStringLiteral("A[p:P1],F,p:P2,G"));
        QVERIFY(fillLayer(ids.value("P1"), KaMapCore::E_KA_LAYERS_POINT, QStringLiteral("a"), "P1"));
        QVERIFY(fillLayer(ids.value("P2"), KaMapCore::E_KA_LAYERS_POINT, QStringLiteral("b,c"), "P2"));
        const QString other = backup(QStringLiteral(".other"));
        QVERIFY(!other.isEmpty());
        const QString qDirectory = QUuid::createUuid().toString();
        QCOMPARE(sql(other, QStringLiteral("UPDATE layers SET name = 'Q', path = '%1' WHERE id = %2; UPDATE layers SET "
                                           "name = 'N' WHERE id = %3")
                                .arg(qDirectory)
                                .arg(ids.value("P2"))
                                .arg(ids.value("G"))),
                 QString());
        const QString folder = QFileInfo(catalogue()).absolutePath();
        // Read before: another opening of the list files directories it lacks.
        const QString p1File = layerFile(ids.value("P1"));
        QVERIFY(QDir(folder).mkpath(qDirectory));
        QVERIFY(QFile::copy(p1File, folder + QLatin1Char('/') + qDirectory + "/ka_layer.db"));

        m_widget = newWidget();
        BoxAnswerer boxes;
        const auto take = [&](KaMapTreeDataItem* source) -> std::unique_ptr<QMimeData> {
            if (how == QLatin1String("drop"))
                return std::unique_ptr<QMimeData>(model()->mimeData({source->index()}));
            if (how == QLatin1String("features")) {
                auto* layer = dynamic_cast<KaVectorTreeItem*>(source);
                if (!layer || !m_widget->copyOrCutFeatures({{layer->layer(), {1}}}, false))
                    return nullptr;
            } else if (!(how == QLatin1String("cut") ? m_widget->cut({source->index()})
                                                     : m_widget->copy({source->index()}))) {
                return nullptr;
            }
            return std::make_unique<QMimeData>();
        };
        // Features go onto the layer P1, the rest into the folder F.
        const auto paste = [&](const std::unique_ptr<QMimeData>& data) {
            KaMapTreeDataItem* onto =
                item(how == QLatin1String("features") ? QStringLiteral("P1") : QStringLiteral("F"));
            if (how == QLatin1String("drop"))
                return model()->dropMimeData(data.get(), Qt::CopyAction, 0, 0, onto->index());
            return m_widget->paste({onto->index()});
        };
        std::unique_ptr<QMimeData> before = take(item(copied));
        QVERIFY(before);

        const QString namesThen = liveNamesById(other);
        QCOMPARE(QProcess::execute(QStringLiteral("mv"), {other, catalogue()}), 0);
        // The change that finds the replacement is refused; the tree reads
        // the file anew.
        item(QStringLiteral("F"))->setName(QStringLiteral("F1"));
        QTRY_COMPARE(boxes.texts.size(), 1);
        const QString now = QStringLiteral("A[p:P1],F,p:Q,N");
        QCOMPARE(treeDump(model()), now);
        const QStringList directories = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        const QString p1Then = layerDump(p1File);

        QVERIFY(!paste(before));
        QTRY_COMPARE(boxes.texts.size(), 2);
        QCOMPARE(boxes.texts.last(),
                 KaFailureNotice::text(how == QLatin1String("drop") ? QStringLiteral("The drop")
                                                                    : QStringLiteral("The paste"),
                                       QStringLiteral("ka_layers.db"), KaFailureNotice::replacedReason()));
        QCOMPARE(treeDump(model()), now);
        QCOMPARE(catalogueDump(), now);
        QCOMPARE(liveNamesById(), namesThen);
        QCOMPARE(QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot), directories);
        QCOMPARE(layerDump(p1File), p1Then);

        // Taken now, the same ids name what the tree shows.
        std::unique_ptr<QMimeData> after =
            take(model()->itemFromIndex(model()->index(copied == QLatin1String("G") ? 3 : 2, 0, model()->index(0, 0))));
        QVERIFY(after);
        QVERIFY(paste(after));
        QCOMPARE(treeDump(model()), later);
        QCOMPARE(catalogueDump(), later);
        if (how == QLatin1String("features"))
            QCOMPARE(sql(p1File, QStringLiteral("SELECT count(*) FROM feature WHERE deleted = 0 AND type != 100")),
                     QStringLiteral("2"));
        QCOMPARE(boxes.texts.size(), 2);
    }

    void featuresTakenBeforeTheirFileWasReplacedAreNotPasted_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<bool>("pastedFirst");
        for (const char* how : {"copy", "cut", "tree cut", "drag", "drag with a feature of P3"}) {
            for (const char* replacement : {"another layer's file", "older copy"})
                QTest::addRow("%s, %s", how, replacement)
                    << QString::fromLatin1(how) << QString::fromLatin1(replacement) << false;
        }
        // The paste is what finds the replacement.
        for (const char* how : {"copy", "cut"}) {
            for (const char* replacement : {"another layer's file", "older copy"})
                QTest::addRow("%s, %s, pasted first", how, replacement)
                    << QString::fromLatin1(how) << QString::fromLatin1(replacement) << true;
        }
    }

    // Features of P2 taken (copied or cut as map features, cut or dragged in
    // the tree) before another program put a file over P2's are named by
    // row ids the new file gives to other features or to none: once the
    // layer was read anew, their paste into P1 is refused whole (a feature
    // of P3 dragged with them stays too) in one box naming P2 and the
    // reason, and no file changes; where the paste is what finds the
    // replacement, that box also says how many features shown the file
    // lacks. Taken after, they paste.
    void featuresTakenBeforeTheirFileWasReplacedAreNotPasted()
    {
        QFETCH(QString, how);
        QFETCH(QString, replacement);
        QFETCH(bool, pastedFirst);
        resetProgram();
        const QHash<QString, int> ids = buildCatalogue(QStringLiteral("m:P1,m:P2,m:P3"));
        QVERIFY(fillLayer(ids.value("P1"), KaMapCore::E_KA_LAYERS_MIXED, QStringLiteral("a"), "P1"));
        QVERIFY(fillLayer(ids.value("P2"), KaMapCore::E_KA_LAYERS_MIXED, QStringLiteral("b"), "P2"));
        QVERIFY(fillLayer(ids.value("P3"), KaMapCore::E_KA_LAYERS_MIXED, QStringLiteral("d"), "P3"));
        const QString p1File = layerFile(ids.value("P1"));
        const QString p2File = layerFile(ids.value("P2"));
        const QString aside = p2File + QStringLiteral(".aside");
        const bool older = replacement == QLatin1String("older copy");
        if (older)
            QCOMPARE(QProcess::execute(QStringLiteral("sqlite3"), {p2File, QStringLiteral(".backup '%1'").arg(aside)}),
                     0);
        else
            QVERIFY(QFile::copy(layerFile(ids.value("P3")), aside));
        qint64 cId = -1;
        {
            // c comes after the older copy was taken.
            KaLayerSpatialiteDB store(p2File);
            KaFeature c(store.featureDefn());
            KaGeometry* point = KaGeometryFactory::fromWKT(QStringLiteral("POINT(2 2)"));
            c.setGeometry(point);
            KaGeometryFactory::destroyGeometry(point);
            c.setField(KaCoreModule::defaultFeatureNameField(), QStringLiteral("c"));
            QList<KaFeature> one{c};
            QVERIFY(store.addFeatures(one, -1));
            cId = one.first().id();
        }
        KaLayerDataProvider symbols(p2File);
        QVERIFY(symbols.addSymbolStyle(
                    KaStyleConfig::instance()->defaultFeatureSymbolContent(KaWkbTypes::PointGeometry), {cId})
                >= 0);
        // The feature taken: one whose id the older copy lacks, or one whose
        // id names d in the other file.
        const QString taken = older ? QStringLiteral("c") : QStringLiteral("b");
        const QString fileRows =
            QStringLiteral("SELECT * FROM feature; SELECT * FROM attribute; SELECT * FROM index_data");
        const bool dragged = how.startsWith(QLatin1String("drag"));

        m_widget = newWidget();
        BoxAnswerer boxes;
        auto* p1 = dynamic_cast<KaVectorTreeItem*>(item(QStringLiteral("P1")));
        auto* p2 = dynamic_cast<KaVectorTreeItem*>(item(QStringLiteral("P2")));
        KaMapTreeDataItem* p3 = item(QStringLiteral("P3"));
        QVERIFY(p1 && p2 && p2->layer() && p3);
        const auto rowsOf = [this](KaMapTreeDataItem* layer) {
            if (model()->canFetchMore(layer->index()))
                model()->fetchMore(layer->index());
            QStringList names;
            for (int row = 0; row < layer->childCount(); ++row)
                names << layer->child(row)->name();
            return names.join(QLatin1Char(','));
        };
        QCOMPARE(rowsOf(p2), QStringLiteral("b,c"));
        QCOMPARE(rowsOf(p3), QStringLiteral("d"));
        const auto take = [&](const QString& name, bool withP3) -> std::unique_ptr<QMimeData> {
            KaMapTreeDataItem* feature = nullptr;
            for (int row = 0; row < p2->childCount(); ++row) {
                if (p2->child(row)->name() == name)
                    feature = p2->child(row);
            }
            if (!feature)
                return nullptr;
            if (dragged) {
                QModelIndexList indexes{feature->index()};
                if (withP3)
                    indexes << p3->child(0)->index();
                return std::unique_ptr<QMimeData>(model()->mimeData(indexes));
            }
            const bool done =
                how == QLatin1String("tree cut")
                    ? m_widget->cut({feature->index()})
                    : m_widget->copyOrCutFeatures({{p2->layer(), {feature->id()}}}, how == QLatin1String("cut"));
            return done ? std::make_unique<QMimeData>() : nullptr;
        };
        const auto paste = [&](const std::unique_ptr<QMimeData>& data) {
            if (dragged)
                return model()->dropMimeData(data.get(), Qt::MoveAction, 0, 0, p1->index());
            return m_widget->paste({p1->index()});
        };
        std::unique_ptr<QMimeData> before = take(taken, how.endsWith(QLatin1String("P3")));
        QVERIFY(before);

        // Read before it goes over P2's: beside it, P2's log would be read
        // with it.
        const QString replacedRows = sql(aside, fileRows);
        const QString p1Rows = sql(p1File, fileRows);
        const QString p3Rows = sql(layerFile(ids.value("P3")), fileRows);
        QCOMPARE(QProcess::execute(QStringLiteral("mv"), {aside, p2File}), 0);
        // Else a write finds the replacement, refused and told; the layer
        // reads the file anew.
        const QString now = older ? QStringLiteral("b") : QStringLiteral("d");
        if (!pastedFirst) {
            model()->setData(p2->child(0)->index(), QStringLiteral("renamed"));
            QTRY_COMPARE(boxes.texts.size(), 1);
            QTRY_COMPARE(rowsOf(p2), now);
        }
        const int told = pastedFirst ? 1 : 2;

        QVERIFY(!paste(before));
        QTRY_COMPARE(boxes.texts.size(), told);
        const QString reason = pastedFirst ? QStringLiteral("another program replaced the file, which lacks %1 of "
                                                            "the features shown")
                                                 .arg(older ? 1 : 2)
                                           : KaFailureNotice::replacedReason();
        QCOMPARE(boxes.texts.last(),
                 KaFailureNotice::text(dragged ? QStringLiteral("The drop") : QStringLiteral("The paste"),
                                       QStringLiteral("P2"), reason));
        QTRY_COMPARE(rowsOf(p2), now);
        QCOMPARE(sql(p1File, fileRows), p1Rows);
        QCOMPARE(sql(layerFile(ids.value("P3")), fileRows), p3Rows);
        QCOMPARE(rowsOf(p3), QStringLiteral("d"));
        QCOMPARE(sql(p2File, fileRows), replacedRows);
        QCOMPARE(rowsOf(p1), QStringLiteral("a"));
        QCOMPARE(rowsOf(p2), now);

        // Taken now, the id names the feature shown.
        std::unique_ptr<QMimeData> after = take(now, false);
        QVERIFY(after);
        QVERIFY(paste(after));
        QCoreApplication::processEvents();
        // A drop goes where it falls (the first row), a paste after the rows.
        QCOMPARE(layerDump(p1File),
                 dragged ? QStringLiteral("1:%1,1:a").arg(now) : QStringLiteral("1:a,1:%1").arg(now));
        QCOMPARE(layerDump(p2File), how == QLatin1String("copy") ? QStringLiteral("1:%1").arg(now) : QString());
        QCOMPARE(boxes.texts.size(), told);
    }
};

QTEST_MAIN(TestMapTreeReplacedCatalogue)
#include "tst_maptree_replaced_catalogue.moc"
