#include "TstMapTree.h"

#include "KaCore.h"
#include "KaFailureNotice.h"
#include "KaItemAddCommand.h"
#include "KaItemDelCommand.h"
#include "KaItemRenameCommand.h"
#include "KaLayerDataMetadata.h"
#include "KaMapLayerFolderItem.h"
#include "KaMapFeatureFolderItem.h"
#include "KaMapTreeItemKinds.h"
#include "KaMessageBoxWatcher.h"
#include "KaProviderRegister.h"
#include "KaUndoModel.h"
#include "KaVectorLayer.h"
#include "KaVectorTreeItem.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QProcess>
#include <QThread>

#include <cstring>

using namespace TstMapTree;

// A step of the layer tree made before another program put another file in
// place of one it writes (an older copy of the layer file, another layer's
// file, the layer list): the tree reads that file anew and builds its rows
// afresh. Undone or redone then (a click in History, or a redo), the step
// finds its folders by their ids: it writes nothing into any file (sqlite3
// reads them all), the program goes on, and the user is told why.
class TestMapTreeReplacedSteps : public QObject
{
    Q_OBJECT

    std::unique_ptr<TstTreeWidget> m_widget;
    QHash<QString, int> m_ids;
    // What the file of M holds as the test begins.
    QString m_mThen;
    std::unique_ptr<KaUndoModel> m_history;

    KaMapTreeModel* model() const { return m_widget->mapTreeModel(); }
    KaMapTreeDataItem* item(const QString& name) const { return itemNamed(model(), name); }
    QModelIndex indexOf(const QString& name) const { return model()->indexFromItem(item(name)); }
    QUndoStack* stack() const { return KaCoreModule::undoStackInstance(); }
    QString fileOf(const QString& layer) const { return layerFile(m_ids.value(layer)); }

    // What the layer files and the layer list hold, as sqlite3 reads them.
    QString files() const
    {
        QStringList parts;
        for (const char* layer : {"M", "N"})
            parts << sql(fileOf(QLatin1String(layer)), QStringLiteral("SELECT * FROM feature; SELECT * FROM attribute; "
                                                                      "SELECT * FROM index_data"));
        parts << sql(catalogue(), QStringLiteral("SELECT * FROM layers"));
        return parts.join(QLatin1Char('\n'));
    }

    // A copy of the file at path as it now stands, its log included.
    static QString backup(const QString& path, const QString& suffix)
    {
        const QString copy = path + suffix;
        return QProcess::execute(QStringLiteral("sqlite3"), {path, QStringLiteral(".backup '%1'").arg(copy)}) == 0
                   ? copy
                   : QString();
    }

    // Renames copy over path as another program would, past the clock tick
    // of the file's last change.
    static bool renameOver(const QString& copy, const QString& path)
    {
        QThread::msleep(20);
        return QProcess::execute(QStringLiteral("mv"), {copy, path}) == 0;
    }

    // Reads the features of layer M, which finds a file put in its place.
    void readM() const
    {
        auto* layerItem = dynamic_cast<KaVectorTreeItem*>(item(QStringLiteral("M")));
        KaVectorLayer* layer = layerItem ? layerItem->layer() : nullptr;
        if (!layer)
            return;
        KaFeatureIterator features = layer->features();
        KaFeature feature;
        while (features.next(feature)) {
        }
    }

    // The step of the row, made on layer M (and for the batch and the move,
    // on N too); its text in History.
    QString makeStep(const QString& step)
    {
        if (step == QLatin1String("add")) {
            stack()->push(new KaItemAddCommand(item(QStringLiteral("F")), -1,
                                               {new KaMapFeatureFolderItem(-1, QStringLiteral("H"))}));
        } else if (step == QLatin1String("delete")) {
            stack()->push(new KaItemDelCommand(item(QStringLiteral("a"))));
        } else if (step == QLatin1String("batch delete")) {
            m_widget->selectionModel()->select(indexOf(QStringLiteral("a")), QItemSelectionModel::Select);
            m_widget->selectionModel()->select(indexOf(QStringLiteral("x")), QItemSelectionModel::Select);
            m_widget->slotDeleteSelectItems();
        } else if (step == QLatin1String("copy") || step == QLatin1String("cut") || step == QLatin1String("move")) {
            // Dragged: c into F of the same layer, or a out of F into G of N.
            const QString dragged = step == QLatin1String("move") ? QStringLiteral("a") : QStringLiteral("c");
            const QModelIndex target =
                indexOf(step == QLatin1String("move") ? QStringLiteral("G") : QStringLiteral("F"));
            const QPersistentModelIndex source = indexOf(dragged);
            std::unique_ptr<QMimeData> data(model()->mimeData({source}));
            const Qt::DropAction action = step == QLatin1String("copy") ? Qt::CopyAction : Qt::MoveAction;
            if (!model()->dropMimeData(data.get(), action, 0, 0, target))
                return QString();
            if (action == Qt::MoveAction)
                m_widget->removeMovedPlaceholders({source});
        } else if (step == QLatin1String("rename")) {
            stack()->push(
                new KaItemRenameCommand(item(QStringLiteral("a")), QStringLiteral("a2"), QStringLiteral("a")));
        } else if (step == QLatin1String("add folder")) {
            stack()->push(new KaItemAddCommand(model()->itemFromIndex(model()->index(0, 0)), -1,
                                               {new KaMapLayerFolderItem(-1, QStringLiteral("H"))}));
        } else if (step == QLatin1String("delete layer")) {
            stack()->push(new KaItemDelCommand(item(QStringLiteral("N"))));
        } else if (step == QLatin1String("rename layer")) {
            stack()->push(
                new KaItemRenameCommand(item(QStringLiteral("N")), QStringLiteral("N2"), QStringLiteral("N")));
        } else if (step == QLatin1String("cut layer")) {
            const QPersistentModelIndex source = indexOf(QStringLiteral("N"));
            std::unique_ptr<QMimeData> data(model()->mimeData({source}));
            if (!model()->dropMimeData(data.get(), Qt::MoveAction, 0, 0, indexOf(QStringLiteral("E"))))
                return QString();
            m_widget->removeMovedPlaceholders({source});
        }
        return stack()->count() == 1 ? stack()->command(0)->text() : QString();
    }

    // The step of the row made and, when a redo is to come, undone; History
    // shown over the stack. Its text in History, as makeStep.
    QString makeStepToRevisit(const QString& step, bool undoing)
    {
        const QString text = makeStep(step);
        if (!text.isEmpty() && !undoing)
            stack()->undo();
        m_history = std::make_unique<KaUndoModel>();
        m_history->setStack(stack());
        return text;
    }

    // The step undone by a click on History's first row, or redone.
    void revisit(bool undoing)
    {
        if (undoing)
            m_history->selectionModel()->setCurrentIndex(m_history->index(0, 0), QItemSelectionModel::ClearAndSelect);
        else
            stack()->redo();
    }

private slots:
    void initTestCase()
    {
        KaCore::initialize();
        KaProviderRegister::instance()->registerMetadata(new KaLayerDataMetadata);
        KaMapTreeItemKinds::registerMetaTypes();
    }

    void init()
    {
        resetProgram();
        m_ids = buildCatalogue(QStringLiteral("m:M,m:N,E"));
        QVERIFY(fillLayer(m_ids.value("M"), KaMapCore::E_KA_LAYERS_MIXED, QStringLiteral("F[a,b],c,d"), "M"));
        QVERIFY(fillLayer(m_ids.value("N"), KaMapCore::E_KA_LAYERS_MIXED, QStringLiteral("G[x],y"), "N", 10));
        m_mThen = layerDump(fileOf(QStringLiteral("M")));
        m_widget = newWidget();
        stack()->clear();
    }

    void cleanup()
    {
        m_history.reset();
        closeWidget(m_widget);
    }

    void aStepMadeBeforeAReplacementWritesNothing_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<bool>("undoing");
        for (const char* step : {"add", "delete", "batch delete", "copy", "cut", "move", "rename"}) {
            // Two replacements in a row for the steps that keep rows by their
            // place (a cut) or a folder's row (a rename).
            QStringList replacements{QStringLiteral("older copy"), QStringLiteral("another layer's file")};
            if (!strcmp(step, "cut") || !strcmp(step, "rename"))
                replacements << QStringLiteral("older copy, then another layer's file");
            for (const QString& replacement : replacements)
                for (bool undoing : {true, false})
                    QTest::addRow("%s, %s, %s", step, qPrintable(replacement),
                                  undoing ? "History click undoing it" : "redo")
                        << QString::fromLatin1(step) << replacement << undoing;
        }
    }

    void aStepMadeBeforeAReplacementWritesNothing()
    {
        QFETCH(QString, step);
        QFETCH(QString, replacement);
        QFETCH(bool, undoing);
        const QString older = backup(fileOf(QStringLiteral("M")), QStringLiteral(".older"));
        QVERIFY(!older.isEmpty());
        const QString text = makeStepToRevisit(step, undoing);
        QVERIFY2(!text.isEmpty(), "the step was not made");

        KaTest::MessageBoxWatcher boxes;
        // Each replacement found and told before the next.
        QStringList copies;
        if (replacement.startsWith(QLatin1String("older copy")))
            copies << older;
        if (replacement.endsWith(QLatin1String("another layer's file")))
            copies << QString();
        for (QString copy : copies) {
            if (copy.isEmpty())
                copy = backup(fileOf(QStringLiteral("N")), QStringLiteral(".other"));
            QVERIFY(!copy.isEmpty());
            const int told = boxes.texts.size();
            QVERIFY(renameOver(copy, fileOf(QStringLiteral("M"))));
            QTRY_VERIFY((readM(), boxes.texts.size() > told));
            QVERIFY2(boxes.texts.last().startsWith(QStringLiteral("Another program replaced the file of \"M\"")),
                     qPrintable(boxes.texts.last()));
        }
        // The rows read anew are built; the items of the old ones are freed.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QString held = files();
        const int told = boxes.texts.size();

        revisit(undoing);
        QTRY_VERIFY(boxes.texts.size() > told);
        QCoreApplication::processEvents();
        QCOMPARE(boxes.texts.size(), told + 1);
        const QString line = boxes.texts.last();
        QVERIFY2(line.startsWith(QStringLiteral("%1 \"%2\"").arg(undoing ? "Undoing" : "Redoing", text)),
                 qPrintable(line));
        QVERIFY2(line.contains(QStringLiteral("\"M\"")), qPrintable(line));
        QVERIFY2(line.contains(KaFailureNotice::replacedReason()), qPrintable(line));
        QCOMPARE(files(), held);
    }

    // The same of steps on the entries of the layer list, after another
    // program put an older copy of the list in place: told as the first
    // change after it, naming the list.
    void aListStepMadeBeforeTheListIsReplacedWritesNothing_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("undoing");
        for (const char* step : {"add folder", "delete layer", "rename layer", "cut layer"})
            for (bool undoing : {true, false})
                QTest::addRow("%s, %s", step, undoing ? "History click undoing it" : "redo")
                    << QString::fromLatin1(step) << undoing;
    }

    void aListStepMadeBeforeTheListIsReplacedWritesNothing()
    {
        QFETCH(QString, step);
        QFETCH(bool, undoing);
        const QString older = backup(catalogue(), QStringLiteral(".older"));
        QVERIFY(!older.isEmpty());
        const QString text = makeStepToRevisit(step, undoing);
        QVERIFY2(!text.isEmpty(), "the step was not made");
        // Read before it goes over the list: beside it, the program's log of
        // the list would be read with it.
        const QString listThen = sql(older, QStringLiteral("SELECT * FROM layers"));
        QVERIFY(renameOver(older, catalogue()));

        KaTest::MessageBoxWatcher boxes;
        revisit(undoing);
        QTRY_VERIFY(!boxes.texts.isEmpty());
        QCoreApplication::processEvents();
        const QString line = boxes.texts.join(QLatin1Char('\n'));
        QVERIFY2(line.contains(QStringLiteral("%1 \"%2\"").arg(undoing ? "Undoing" : "Redoing", text)),
                 qPrintable(line));
        QVERIFY2(line.contains(QStringLiteral("\"ka_layers.db\"")), qPrintable(line));
        QVERIFY2(line.contains(KaFailureNotice::replacedReason()), qPrintable(line));
        QCOMPARE(sql(catalogue(), QStringLiteral("SELECT * FROM layers")), listThen);
    }

    // A step on features of a layer whose file stays is undone as ever
    // after the list was replaced.
    void aFeatureStepIsUndoneAfterTheListIsReplaced()
    {
        const QString older = backup(catalogue(), QStringLiteral(".older"));
        QVERIFY(!older.isEmpty());
        QCOMPARE(makeStep(QStringLiteral("cut")), QStringLiteral("cut"));
        const QString cut = layerDump(fileOf(QStringLiteral("M")));
        QVERIFY(renameOver(older, catalogue()));
        KaTest::MessageBoxWatcher boxes;
        // The list found replaced by a change to it, told.
        item(QStringLiteral("E"))->setName(QStringLiteral("E2"));
        QTRY_VERIFY(!boxes.texts.isEmpty());

        KaUndoModel history;
        history.setStack(stack());
        history.selectionModel()->setCurrentIndex(history.index(0, 0), QItemSelectionModel::ClearAndSelect);
        QCOMPARE(stack()->index(), 0);
        QVERIFY(layerDump(fileOf(QStringLiteral("M"))) != cut);
        QCOMPARE(layerDump(fileOf(QStringLiteral("M"))), m_mThen);
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TestMapTreeReplacedSteps test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_maptree_replaced_steps.moc"
