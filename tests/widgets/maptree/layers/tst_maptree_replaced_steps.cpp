#include "TstMapTree.h"

#include "KaCore.h"
#include "KaDrawingFixtures.h"
#include "KaFailureNotice.h"
#include "KaFieldValueChangedCommand.h"
#include "KaImportPropertyDialog.h"
#include "KaItemAddCommand.h"
#include "KaItemDelCommand.h"
#include "KaItemRenameCommand.h"
#include "KaLayerPropertiesDialog.h"
#include "KaLayerPropertiesUndoCommand.h"
#include "KaLayerDataMetadata.h"
#include "KaLayerDataProvider.h"
#include "KaMapCreateFolderOrLayer.h"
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
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstring>
#include <functional>

using namespace TstMapTree;

namespace
{
// Qt's complaints of rows announced at indexes the model no longer has.
QStringList invalidIndexWarnings;
QtMessageHandler previousHandler = nullptr;

void noteInvalidIndexes(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.contains(QLatin1String("Invalid index")))
        invalidIndexWarnings << message;
    if (previousHandler)
        previousHandler(type, context, message);
}

// Acts once on the first dialog of kind Dialog that comes up (and that
// chosen takes), from within its loop.
template <typename Dialog>
class WhileOpen : public QObject
{
public:
    explicit WhileOpen(
        std::function<void(Dialog*)> act, std::function<bool(Dialog*)> chosen = [](Dialog*) { return true; })
        : m_act(std::move(act))
    {
        connect(&m_timer, &QTimer::timeout, this, [this, chosen] {
            auto* dialog = dynamic_cast<Dialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible() || !chosen(dialog))
                return;
            m_timer.stop();
            m_act(dialog);
            ++acted;
        });
        m_timer.start(5);
    }
    int acted = 0;

private:
    std::function<void(Dialog*)> m_act;
    QTimer m_timer;
};

// The entry of a menu at path (the texts of its submenus, then its own).
QAction* menuEntry(QMenu* menu, const QStringList& path)
{
    for (QAction* action : menu ? menu->actions() : QList<QAction*>()) {
        if (action->text() != path.first())
            continue;
        return path.size() == 1 ? action : menuEntry(action->menu(), path.mid(1));
    }
    return nullptr;
}
}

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

    // What the layer files and the layer list hold, as sqlite3 reads them;
    // M's from the file at mPath when given.
    QString files(const QString& mPath = QString()) const
    {
        QStringList parts;
        for (const char* layer : {"M", "N"}) {
            const QString path = layer == QLatin1String("M") && !mPath.isEmpty() ? mPath : fileOf(QLatin1String(layer));
            parts << sql(path, QStringLiteral("SELECT * FROM feature; SELECT * FROM attribute; "
                                              "SELECT * FROM index_data"));
        }
        parts << sql(catalogue(), QStringLiteral("SELECT * FROM layers"));
        return parts.join(QLatin1Char('\n'));
    }

    // How many times the tree read M's file anew.
    quint64 mShown() const
    {
        auto* layerItem = dynamic_cast<KaVectorTreeItem*>(item(QStringLiteral("M")));
        KaLayerDataProvider* store = layerItem ? layerItem->store() : nullptr;
        return store ? store->GetSpatialiteDb()->replacementsShown() : 0;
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

    // The program started anew over the layers of text: M and N filled as
    // init() fills them, the others by fillOthers.
    bool restart(const QString& text, const std::function<bool()>& fillOthers)
    {
        closeWidget(m_widget);
        resetProgram();
        m_ids = buildCatalogue(text);
        if (!fillLayer(m_ids.value("M"), KaMapCore::E_KA_LAYERS_MIXED, QStringLiteral("F[a,b],c,d"), "M")
            || !fillLayer(m_ids.value("N"), KaMapCore::E_KA_LAYERS_MIXED, QStringLiteral("G[x],y"), "N", 10)
            || !fillOthers())
            return false;
        m_widget = newWidget();
        stack()->clear();
        return true;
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

    // Renames copy over M's file while a wait runs and waits until the tree
    // has shown it and told it: the items of M's rows before are freed then.
    bool replaceMAndShow(const QString& copy, const QStringList& boxes)
    {
        const quint64 shown = mShown();
        const int told = boxes.size();
        if (!renameOver(copy, fileOf(QStringLiteral("M"))))
            return false;
        if (!QTest::qWaitFor([&] { return readM(), mShown() > shown; }, 60000))
            return false;
        if (!QTest::qWaitFor([&] { return boxes.size() > told; }, 60000))
            return false;
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return true;
    }

    // The step revisited (undoing or not): the one box it brought (empty
    // when none, or more than one).
    QString revisitTold(bool undoing, const QStringList& boxes)
    {
        const int told = boxes.size();
        revisit(undoing);
        QTest::qWaitFor([&] { return boxes.size() > told; }, 60000);
        QCoreApplication::processEvents();
        return boxes.size() == told + 1 ? boxes.last() : QString();
    }

    // The context menu a right click on the row of the item named opens.
    QMenu* openMenuOn(const QString& name)
    {
        const QModelIndex index = indexOf(name);
        m_widget->scrollTo(index);
        const QPoint at = m_widget->visualRect(index).center();
        QMetaObject::invokeMethod(m_widget.get(), "slotShowContextMenu", Q_ARG(QPoint, at));
        for (QMenu* menu : m_widget->findChildren<QMenu*>()) {
            if (menu->isVisible())
                return menu;
        }
        return nullptr;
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
        } else if (step.endsWith(QLatin1String(", then its row deleted"))
                   || step.endsWith(QLatin1String(", then its row cut away"))) {
            // A second step takes the first one's row away: undone first,
            // it finds the replacement, and the tree has yet to show it
            // when the first step looks for its row.
            if (makeStep(step.section(QLatin1Char(','), 0, 0)).isEmpty())
                return QString();
            const QString text = stack()->text(0);
            const QString row = step.startsWith(QLatin1String("cut")) ? QStringLiteral("c") : QStringLiteral("a2");
            if (step.endsWith(QLatin1String("deleted"))) {
                stack()->push(new KaItemDelCommand(item(row)));
            } else {
                const QPersistentModelIndex source = indexOf(row);
                std::unique_ptr<QMimeData> data(model()->mimeData({source}));
                if (!model()->dropMimeData(data.get(), Qt::MoveAction, 0, 0, indexOf(QStringLiteral("M"))))
                    return QString();
                m_widget->removeMovedPlaceholders({source});
            }
            return stack()->count() == 2 ? text : QString();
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
        // Whether the tree shows the file put in place before the step is
        // revisited, or the step's own look is the first to find it.
        QTest::addColumn<bool>("shownFirst");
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
                        << QString::fromLatin1(step) << replacement << undoing << true;
        }
        for (const char* step : {"cut", "rename"})
            for (const char* replacement : {"older copy", "another layer's file"})
                for (bool undoing : {true, false})
                    QTest::addRow("%s, %s, %s, first to find it", step, replacement,
                                  undoing ? "History click undoing it" : "redo")
                        << QString::fromLatin1(step) << QString::fromLatin1(replacement) << undoing << false;
        // A click on the first row: the second step finds the replacement.
        for (const char* step :
             {"cut, then its row deleted", "cut, then its row cut away", "rename, then its row cut away"})
            for (const char* replacement : {"older copy", "another layer's file"})
                QTest::addRow("%s, %s, History click, the second step finds it", step, replacement)
                    << QString::fromLatin1(step) << QString::fromLatin1(replacement) << true << false;
    }

    void aStepMadeBeforeAReplacementWritesNothing()
    {
        QFETCH(QString, step);
        QFETCH(QString, replacement);
        QFETCH(bool, undoing);
        QFETCH(bool, shownFirst);
        const QString older = backup(fileOf(QStringLiteral("M")), QStringLiteral(".older"));
        QVERIFY(!older.isEmpty());
        const QString text = makeStepToRevisit(step, undoing);
        QVERIFY2(!text.isEmpty(), "the step was not made");

        KaTest::MessageBoxWatcher boxes;
        if (!shownFirst) {
            const QString copy = replacement == QLatin1String("older copy")
                                     ? older
                                     : backup(fileOf(QStringLiteral("N")), QStringLiteral(".other"));
            QVERIFY(!copy.isEmpty());
            // Read before it goes over M: beside it, the program's log of
            // M would be read with it.
            const QString held = files(copy);
            const quint64 shown = mShown();
            const int steps = stack()->count();
            QVERIFY(renameOver(copy, fileOf(QStringLiteral("M"))));
            revisit(undoing);
            // The steps left, and the click reached its row.
            QCOMPARE(stack()->count(), 0);
            QCOMPARE(stack()->index(), 0);
            QTRY_VERIFY(!boxes.texts.isEmpty());
            QCoreApplication::processEvents();
            QCOMPARE(boxes.texts.size(), 1);
            // A line for each step, the first step's last.
            const QStringList lines = boxes.texts.first().split(QLatin1Char('\n'));
            QCOMPARE(lines.size(), steps);
            for (const QString& line : lines)
                QVERIFY2(line.startsWith(QStringLiteral("%1 \"").arg(undoing ? "Undoing" : "Redoing"))
                             && line.contains(QStringLiteral("\" was dropped: another program replaced the file of "
                                                             "\"M\"")),
                         qPrintable(line));
            QVERIFY2(lines.last().startsWith(QStringLiteral("%1 \"%2\"").arg(undoing ? "Undoing" : "Redoing", text)),
                     qPrintable(lines.last()));
            QTRY_VERIFY(mShown() > shown);
            QCOMPARE(files(), held);
            return;
        }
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

    // A paste into folder G of N (a copy of M's c, or N's own y cut, in the
    // tree or on the map), then
    // a's drag out of M's F to G's first row, and an older copy of M's file
    // put in place: a History click undoing both drops the drag, which
    // keeps a in G, and finds the paste's copy no longer at its row. The
    // paste leaves History too, with the replacement's line, and takes
    // nothing of G (x stood where the copy stood before the drag).
    void aPasteTakesOnlyItsOwnRows_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("onTheMap");
        for (bool onTheMap : {false, true}) {
            const char* where = onTheMap ? "copied on the map" : "copied in the tree";
            QTest::addRow("copy of M's c, %s", where) << "copy" << onTheMap;
            QTest::addRow("cut of N's y, %s", where) << "cut" << onTheMap;
        }
    }

    void aPasteTakesOnlyItsOwnRows()
    {
        QFETCH(QString, how);
        QFETCH(bool, onTheMap);
        const QString older = backup(fileOf(QStringLiteral("M")), QStringLiteral(".older"));
        QVERIFY(!older.isEmpty());
        const bool cut = how == QLatin1String("cut");
        const QString from = cut ? QStringLiteral("y") : QStringLiteral("c");
        if (onTheMap) {
            auto* layerItem = dynamic_cast<KaVectorTreeItem*>(item(cut ? QStringLiteral("N") : QStringLiteral("M")));
            QVERIFY(layerItem && layerItem->layer());
            QVERIFY(m_widget->copyOrCutFeatures({{layerItem->layer(), {item(from)->id()}}}, cut));
        } else {
            const QPersistentModelIndex source = indexOf(from);
            QVERIFY(cut ? m_widget->cut({source}) : m_widget->copy({source}));
        }
        QVERIFY(m_widget->paste({indexOf(QStringLiteral("G"))}));
        QCOMPARE(stack()->count(), 1);
        const QPersistentModelIndex a = indexOf(QStringLiteral("a"));
        std::unique_ptr<QMimeData> data(model()->mimeData({a}));
        QVERIFY(model()->dropMimeData(data.get(), Qt::MoveAction, 0, 0, indexOf(QStringLiteral("G"))));
        m_widget->removeMovedPlaceholders({a});
        QCOMPARE(stack()->count(), 2);
        m_history = std::make_unique<KaUndoModel>();
        m_history->setStack(stack());

        KaTest::MessageBoxWatcher boxes;
        QVERIFY(replaceMAndShow(older, boxes.texts));
        const QString held = files();
        const QStringList lines = revisitTold(true, boxes.texts).split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 2);
        for (const QString& line : lines)
            QVERIFY2(
                line.startsWith(QStringLiteral("Undoing \""))
                    && line.endsWith(QStringLiteral("\" was dropped: another program replaced the file of \"M\".")),
                qPrintable(line));
        QCOMPARE(stack()->count(), 0);
        QCOMPARE(files(), held);
    }

    // The rows below the item named, as the tree shows them ("G[x],y").
    QString rowsBelow(const QString& name)
    {
        std::function<QString(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
            while (model()->canFetchMore(parent))
                model()->fetchMore(parent);
            QStringList parts;
            for (int row = 0; row < model()->rowCount(parent); ++row) {
                const QModelIndex index = model()->index(row, 0, parent);
                QString part = model()->itemFromIndex(index)->name();
                const QString below = walk(index);
                if (!below.isEmpty())
                    part += QLatin1Char('[') + below + QLatin1Char(']');
                parts << part;
            }
            return parts.join(QLatin1Char(','));
        };
        return walk(indexOf(name));
    }

    // M's a dragged to the first row of N or of N's G, then a second step
    // on N's rows below it: the copy, or G's x after it, deleted on the map,
    // cut and pasted into O's H, or dragged there. Both undone, a copy of
    // M's file put in place (older, or identical to it): the drag's redo
    // leaves History and keeps its copy out of N, so the second step's row
    // holds another row (G) or none (x moved up). Its redo takes nothing of
    // N's or O's and leaves History with the replacement's line, once.
    void aRedoTakesOnlyItsOwnRows_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("intoG");
        QTest::addColumn<bool>("identical");
        for (const char* how : {"deleted on the map", "cut on the map, pasted into H", "cut in the tree, pasted into H",
                                "dragged into H"})
            for (bool intoG : {false, true})
                for (bool identical : {false, true})
                    QTest::addRow("%s, %s, %s", intoG ? "x after the copy in G" : "the copy at N's first row", how,
                                  identical ? "identical copy" : "older copy")
                        << QString::fromLatin1(how) << intoG << identical;
    }

    void aRedoTakesOnlyItsOwnRows()
    {
        QFETCH(QString, how);
        QFETCH(bool, intoG);
        QFETCH(bool, identical);
        QVERIFY(restart(QStringLiteral("m:M,m:N,m:O"), [this] {
            return fillLayer(m_ids.value("O"), KaMapCore::E_KA_LAYERS_MIXED, QStringLiteral("H[z]"), "O", 20);
        }));
        const QString older = backup(fileOf(QStringLiteral("M")), QStringLiteral(".older"));
        QVERIFY(!older.isEmpty());

        const QPersistentModelIndex a = indexOf(QStringLiteral("a"));
        std::unique_ptr<QMimeData> data(model()->mimeData({a}));
        QVERIFY(model()->dropMimeData(data.get(), Qt::MoveAction, 0, 0,
                                      indexOf(intoG ? QStringLiteral("G") : QStringLiteral("N"))));
        m_widget->removeMovedPlaceholders({a});
        QCOMPARE(stack()->count(), 1);
        QCOMPARE(rowsBelow(QStringLiteral("N")), intoG ? QStringLiteral("G[a,x],y") : QStringLiteral("a,G[x],y"));
        KaMapTreeDataItem* row = item(intoG ? QStringLiteral("x") : QStringLiteral("a"));
        QVERIFY(row);
        auto* n = dynamic_cast<KaVectorTreeItem*>(item(QStringLiteral("N")));
        QVERIFY(n && n->layer());
        if (how == QLatin1String("deleted on the map")) {
            if (!n->layer()->isEditable())
                n->layer()->startEditing();
            QVERIFY(n->layer()->deleteFeature(row->id()));
            QCoreApplication::sendPostedEvents();
        } else if (how == QLatin1String("dragged into H")) {
            const QPersistentModelIndex source = model()->indexFromItem(row);
            std::unique_ptr<QMimeData> rowData(model()->mimeData({source}));
            QVERIFY(model()->dropMimeData(rowData.get(), Qt::MoveAction, 0, 0, indexOf(QStringLiteral("H"))));
            m_widget->removeMovedPlaceholders({source});
        } else {
            if (how.contains(QLatin1String("on the map")))
                QVERIFY(m_widget->copyOrCutFeatures({{n->layer(), {row->id()}}}, true));
            else
                QVERIFY(m_widget->cut({QPersistentModelIndex(model()->indexFromItem(row))}));
            QVERIFY(m_widget->paste({indexOf(QStringLiteral("H"))}));
        }
        QCOMPARE(stack()->count(), 2);
        const QString second = stack()->text(1);
        stack()->undo();
        stack()->undo();
        QCOMPARE(rowsBelow(QStringLiteral("N")), QStringLiteral("G[x],y"));

        KaTest::MessageBoxWatcher boxes;
        const QString copy = identical ? backup(fileOf(QStringLiteral("M")), QStringLiteral(".same")) : older;
        QVERIFY(!copy.isEmpty());
        const quint64 shown = mShown();
        QVERIFY(renameOver(copy, fileOf(QStringLiteral("M"))));
        QTRY_VERIFY((readM(), mShown() > shown));
        // An older copy is told; one identical to the file changes nothing shown.
        if (!identical)
            QTRY_VERIFY(!boxes.texts.isEmpty());
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QString held = files() + layerDump(fileOf(QStringLiteral("O")));
        const QString rowsThen = rowsBelow(QStringLiteral("N")) + QLatin1Char(';') + rowsBelow(QStringLiteral("O"));
        const int told = boxes.texts.size();

        stack()->redo();
        QTRY_VERIFY(boxes.texts.size() > told);
        QCoreApplication::processEvents();
        QCOMPARE(boxes.texts.size(), told + 1);
        QVERIFY2(boxes.texts.last().startsWith(QStringLiteral("Redoing \"cut\" was dropped: another program "
                                                              "replaced the file of \"M\"")),
                 qPrintable(boxes.texts.last()));
        QCOMPARE(stack()->count(), 1);
        QCOMPARE(stack()->index(), 0);
        QCOMPARE(rowsBelow(QStringLiteral("N")), QStringLiteral("G[x],y"));

        const QString line = revisitTold(false, boxes.texts);
        QCOMPARE(line,
                 QStringLiteral("Redoing \"%1\" was dropped: another program replaced the file of \"M\".").arg(second));
        QCOMPARE(stack()->count(), 0);
        QCOMPARE(rowsBelow(QStringLiteral("N")) + QLatin1Char(';') + rowsBelow(QStringLiteral("O")), rowsThen);
        QCOMPARE(files() + layerDump(fileOf(QStringLiteral("O"))), held);
    }

    // Point layer Q dragged onto point layer P (its feature's copy known by
    // id in P's file, Q taken out of the list), then the copy cut on the map
    // and pasted into M's F, then an older copy of M's file put in place: a
    // History click undoing both drops the paste, which keeps the copy out
    // of P, and the drag finds its copy gone. It leaves History too, with
    // the replacement's line, and brings Q back nowhere.
    void aDragIntoALayerWithoutRowsFindsItsCopiesByIdFirst()
    {
        QVERIFY(restart(QStringLiteral("m:M,m:N,p:P,p:Q"), [this] {
            return fillLayer(m_ids.value("P"), KaMapCore::E_KA_LAYERS_POINT, QStringLiteral("p1"), "P", 20)
                   && fillLayer(m_ids.value("Q"), KaMapCore::E_KA_LAYERS_POINT, QStringLiteral("q1"), "Q", 30);
        }));
        const QString older = backup(fileOf(QStringLiteral("M")), QStringLiteral(".older"));
        QVERIFY(!older.isEmpty());
        auto* p = dynamic_cast<KaVectorTreeItem*>(item(QStringLiteral("P")));
        QVERIFY(p && p->layer());
        const auto pIds = [p] {
            QList<qint64> ids;
            KaFeatureIterator features = p->layer()->features();
            KaFeature feature;
            while (features.next(feature))
                ids << feature.id();
            std::sort(ids.begin(), ids.end());
            return ids;
        };
        const QList<qint64> before = pIds();
        const QPersistentModelIndex q = indexOf(QStringLiteral("Q"));
        std::unique_ptr<QMimeData> data(model()->mimeData({q}));
        QVERIFY(model()->dropMimeData(data.get(), Qt::MoveAction, -1, 0, indexOf(QStringLiteral("P"))));
        m_widget->removeMovedPlaceholders({q});
        QCOMPARE(stack()->count(), 1);
        QVERIFY(!item(QStringLiteral("Q")));
        const QList<qint64> after = pIds();
        QCOMPARE(after.size(), before.size() + 1);
        QVERIFY(m_widget->copyOrCutFeatures({{p->layer(), {after.last()}}}, true));
        // The fields of P and M differ: pasted all the same.
        WhileOpen<KaMessageBox> question([](KaMessageBox* box) { box->button(KaMessageBox::Yes)->click(); },
                                         [](KaMessageBox* box) { return box->button(KaMessageBox::Yes) != nullptr; });
        QVERIFY(m_widget->paste({indexOf(QStringLiteral("F"))}));
        QCOMPARE(question.acted, 1);
        QCOMPARE(stack()->count(), 2);
        QCOMPARE(pIds(), before);
        m_history = std::make_unique<KaUndoModel>();
        m_history->setStack(stack());

        KaTest::MessageBoxWatcher boxes;
        QVERIFY(replaceMAndShow(older, boxes.texts));
        const QString held = files() + layerDump(fileOf(QStringLiteral("P")));
        const QStringList lines = revisitTold(true, boxes.texts).split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 2);
        for (const QString& line : lines)
            QVERIFY2(line.startsWith(QStringLiteral("Undoing \"cut\" was dropped: another program replaced the file "
                                                    "of \"M\"")),
                     qPrintable(line));
        QCOMPARE(stack()->count(), 0);
        QCOMPARE(files() + layerDump(fileOf(QStringLiteral("P"))), held);
        QCOMPARE(pIds(), before);
        QVERIFY(!item(QStringLiteral("Q")));
    }

    // A rename of a feature on the second page of a big folder of M, then
    // an older copy of M's file (made before the rename) put in place: the
    // copy holds the old name, so an undo that judged its write by the
    // name the row shows took a refused write for done. The undo leaves
    // History with the replacement's line alone, and writes nothing; so
    // does a redo. The rename made in the tree or in the attribute table,
    // to a padded name, of a layer named with padding; undone by a click in
    // History or by Ctrl+Z (what the Edit menu's entry runs); the folder
    // open or collapsed once renamed.
    void anUndoOfARenameOnALaterPageOfAReplacedFile_data()
    {
        QTest::addColumn<bool>("shownFirst");
        // "click": History's first row, "undo": Ctrl+Z, "redo".
        QTest::addColumn<QString>("how");
        // Made in the tree's editor or in the attribute table.
        QTest::addColumn<bool>("inTable");
        QTest::addColumn<QString>("newName");
        QTest::addColumn<QString>("layerName");
        QTest::addColumn<bool>("collapsed");
        for (bool shownFirst : {true, false})
            for (const char* how : {"click", "redo"})
                QTest::addRow("%s, %s", shownFirst ? "the replacement shown before" : "the step finds it",
                              how == QLatin1String("click") ? "History click undoing it" : how)
                    << shownFirst << how << false << "p65 renamed"
                    << "M" << false;
        QTest::newRow("the step finds it, Ctrl+Z, padded name, folder collapsed")
            << false << "undo" << false << "  padded  169"
            << "M" << true;
        QTest::newRow("the step finds it, Ctrl+Z, layer named with padding")
            << false << "undo" << false << "p65 renamed"
            << "  padded  169" << false;
        QTest::newRow("attribute table, the replacement shown before, Ctrl+Z")
            << true << "undo" << true << "  padded  169"
            << "M" << false;
        QTest::newRow("attribute table, the step finds it, History click, folder collapsed")
            << false << "click" << true << "p65 renamed"
            << "M" << true;
        QTest::newRow("attribute table, the step finds it, redo") << false << "redo" << true << "p65 renamed"
                                                                  << "M" << false;
    }

    void anUndoOfARenameOnALaterPageOfAReplacedFile()
    {
        QFETCH(bool, shownFirst);
        QFETCH(QString, how);
        QFETCH(bool, inTable);
        QFETCH(QString, newName);
        QFETCH(QString, layerName);
        QFETCH(bool, collapsed);
        const bool undoing = how != QLatin1String("redo");
        closeWidget(m_widget);
        resetProgram();
        m_ids = buildCatalogue(QStringLiteral("m:M,m:N,E"));
        QStringList big;
        for (int i = 0; i < 70; ++i)
            big << QStringLiteral("p%1").arg(i);
        QVERIFY(fillLayer(m_ids.value("M"), KaMapCore::E_KA_LAYERS_MIXED,
                          QStringLiteral("B[%1],c").arg(big.join(QLatin1Char(','))), "M"));
        QVERIFY(fillLayer(m_ids.value("N"), KaMapCore::E_KA_LAYERS_MIXED, QStringLiteral("G[x],y"), "N", 10));
        m_widget = newWidget();
        auto* layerItem = dynamic_cast<KaVectorTreeItem*>(item(QStringLiteral("M")));
        QVERIFY(layerItem);
        if (layerName != QLatin1String("M"))
            QVERIFY(layerItem->writeName(layerName));
        stack()->clear();
        const QString older = backup(fileOf(QStringLiteral("M")), QStringLiteral(".older"));
        QVERIFY(!older.isEmpty());
        KaMapTreeDataItem* renamed = item(QStringLiteral("p65"));
        QVERIFY(renamed);
        if (inTable) {
            // What the table pushes for an edited cell of the name column.
            KaVectorLayer* layer = layerItem->layer();
            const int field = layer->fieldIndex(layerItem->store()->featureNameField());
            stack()->push(new KaFieldValueChangedCommand(layer, renamed->id(), field, newName, QStringLiteral("p65")));
            QTRY_VERIFY(item(newName));
        } else {
            stack()->push(new KaItemRenameCommand(renamed, newName, QStringLiteral("p65")));
        }
        QCOMPARE(stack()->count(), 1);
        QVERIFY(item(newName));
        if (collapsed)
            m_widget->collapse(indexOf(QStringLiteral("B")));
        if (!undoing)
            stack()->undo();
        QCOMPARE(stack()->index(), undoing ? 1 : 0);
        m_history = std::make_unique<KaUndoModel>();
        m_history->setStack(stack());

        // The renamed feature shown is told as one the copy lacks.
        const QRegularExpression droppedLine(
            QStringLiteral("^%1 \"%2\" was dropped: another program replaced the file of \"%3\""
                           "(, which lacks 1 of the features shown)?\\.$")
                .arg(undoing ? "Undoing" : "Redoing",
                     inTable ? QStringLiteral("Layer Field Value Changed") : QStringLiteral("renamed"),
                     QRegularExpression::escape(layerName)));
        const auto revisitAs = [&] {
            if (how == QLatin1String("undo"))
                stack()->undo();
            else
                revisit(undoing);
        };
        KaTest::MessageBoxWatcher boxes;
        if (shownFirst) {
            QVERIFY(replaceMAndShow(older, boxes.texts));
        } else {
            // Read before it goes over M: beside it, the program's log of M
            // would be read with it.
            const QString copyHolds = files(older);
            QVERIFY(renameOver(older, fileOf(QStringLiteral("M"))));
            boxes.texts.clear();
            revisitAs();
            QTRY_VERIFY(!boxes.texts.isEmpty());
            QCoreApplication::processEvents();
            QCOMPARE(boxes.texts.size(), 1);
            QVERIFY2(droppedLine.match(boxes.texts.first()).hasMatch(), qPrintable(boxes.texts.first()));
            QCOMPARE(stack()->count(), 0);
            QCOMPARE(files(), copyHolds);
            return;
        }
        const QString held = files();
        const int told = boxes.texts.size();
        revisitAs();
        QTRY_VERIFY(boxes.texts.size() > told);
        QCoreApplication::processEvents();
        QCOMPARE(boxes.texts.size(), told + 1);
        QVERIFY2(droppedLine.match(boxes.texts.last()).hasMatch(), qPrintable(boxes.texts.last()));
        QCOMPARE(stack()->count(), 0);
        QCOMPARE(files(), held);
    }

    // Two line shapefiles imported into folder F of M right after another
    // program renamed an older copy over M's file (the import meets the
    // replacement), or once the tree has shown that copy: refused, in one
    // line that tells of the replacement too, and the copy stays as it was;
    // or imported into F as the file now stands. Nothing reads an item that
    // the rows read anew replaced.
    void anImportIntoAFolderOfAReplacedFile_data()
    {
        QTest::addColumn<bool>("shownFirst");
        QTest::newRow("the import meets the replacement") << false;
        QTest::newRow("the replacement shown before") << true;
    }

    void anImportIntoAFolderOfAReplacedFile()
    {
        QFETCH(bool, shownFirst);
        QTemporaryDir dir;
        QStringList shapefiles;
        for (int i : {1, 2}) {
            shapefiles << dir.filePath(QStringLiteral("l%1.shp").arg(i));
            QVERIFY(KaTest::writeWithOgr2ogr(
                shapefiles.last(),
                {QStringLiteral("LINESTRING(%1 0,%1 1)").arg(i), QStringLiteral("LINESTRING(%1 2,%1 3)").arg(i)},
                {QStringLiteral("-f"), QStringLiteral("ESRI Shapefile"), QStringLiteral("-a_srs"),
                 QStringLiteral("EPSG:4326")}));
        }
        const QString older = backup(fileOf(QStringLiteral("M")), QStringLiteral(".older"));
        QVERIFY(!older.isEmpty());
        // The copy lacks a change made since.
        item(QStringLiteral("d"))->setName(QStringLiteral("d2"));
        QVERIFY(layerDump(fileOf(QStringLiteral("M"))).contains(QStringLiteral("d2")));
        const QString copyHolds = layerDump(older);
        QVERIFY(renameOver(older, fileOf(QStringLiteral("M"))));

        KaTest::MessageBoxWatcher boxes;
        if (shownFirst) {
            QTRY_VERIFY((readM(), !boxes.texts.isEmpty()));
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            boxes.texts.clear();
        }
        invalidIndexWarnings.clear();
        previousHandler = qInstallMessageHandler(noteInvalidIndexes);
        QSignalSpy ended(m_widget.get(), &KaMapTreeWidget::sigEndImport);
        m_widget->slotImportLayerActionTriggered(item(QStringLiteral("F")), -1, shapefiles);
        QCOMPARE(ended.count(), 1);
        // The rows read anew are built; the items of the old ones are freed.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        qInstallMessageHandler(previousHandler);
        QVERIFY2(invalidIndexWarnings.isEmpty(), qPrintable(invalidIndexWarnings.join(QLatin1Char('\n'))));

        if (!shownFirst) {
            QTRY_VERIFY(!boxes.texts.isEmpty());
            QCoreApplication::processEvents();
            QCOMPARE(boxes.texts.size(), 1);
            const QString line = boxes.texts.first();
            QVERIFY2(line.startsWith(QStringLiteral("Importing \"l1.shp\", \"l2.shp\" could not be written to "
                                                    "\"M\": another program replaced the file")),
                     qPrintable(line));
            QVERIFY2(!line.contains(QLatin1Char('\n')), qPrintable(line));
            QCOMPARE(stack()->count(), 0);
            QCOMPARE(layerDump(fileOf(QStringLiteral("M"))), copyHolds);
            return;
        }
        // Into F as the copy holds it, one step.
        QCOMPARE(stack()->count(), 1);
        KaMapTreeDataItem* f = item(QStringLiteral("F"));
        QVERIFY(f && item(QStringLiteral("l1")) && item(QStringLiteral("l2")));
        QCOMPARE(item(QStringLiteral("l1"))->parent(), f);
        QCOMPARE(item(QStringLiteral("l2"))->parent(), f);
        const QString imported = layerDump(fileOf(QStringLiteral("M")));
        QVERIFY2(imported.contains(QStringLiteral("2:l1")) && imported.contains(QStringLiteral("2:l2")),
                 qPrintable(imported));
        stack()->undo();
        QCOMPARE(layerDump(fileOf(QStringLiteral("M"))), copyHolds);
    }

    // A wait in which the event loop runs (a dialog, a context menu) begun
    // on an item of M's rows, while another program renames an older copy
    // over M's file and the tree shows it, which frees the items of the rows
    // before. After the wait nothing reads them (the test runs under the
    // allocator's checks): the entry chosen is refused, told once in the
    // replacement's words (nothing told for an entry that writes nothing),
    // and M's file stays as the copy holds it.
    void aWaitOverAReplacementReadsNoFreedItem_data()
    {
        QTest::addColumn<QString>("item");
        // The entries of the item's context menu chosen, empty for none; the
        // dialog opened, at the replacement while open.
        QTest::addColumn<QStringList>("entry");
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("told");
        const QString replaced = QStringLiteral("could not be written to \"M\": another program replaced the file.");
        QTest::newRow("import dialog of folder F")
            << "F" << QStringList() << "import" << QStringLiteral("Importing \"l1.shp\" ") + replaced;
        QTest::newRow("F's menu, Import") << "F" << QStringList{"Import"} << ""
                                          << "The change " + replaced;
        QTest::newRow("F's menu, Delete") << "F" << QStringList{"Delete"} << ""
                                          << "The deletion " + replaced;
        QTest::newRow("F's menu, Rename") << "F" << QStringList{"Rename"} << ""
                                          << "The change " + replaced;
        QTest::newRow("F's menu, Add, FeatureFolder") << "F" << QStringList{"Add", "FeatureFolder"} << ""
                                                      << "The change " + replaced;
        QTest::newRow("F's menu, Add, FeatureFolder: its dialog")
            << "F" << QStringList{"Add", "FeatureFolder"} << "name"
            << "The change " + replaced;
        QTest::newRow("F's menu, Import: its dialog")
            << "F" << QStringList{"Import"} << "import" << QStringLiteral("Importing \"l1.shp\" ") + replaced;
        QTest::newRow("a's menu, Locate") << "a" << QStringList{"Locate"} << ""
                                          << "";
        // Asked for while an import into N's folder G runs, F's import waits
        // for it.
        QTest::newRow("import into F waiting for another")
            << "F" << QStringList() << "another import"
            << QStringLiteral("Importing \"l1.shp\", \"l2.shp\" ") + replaced;
    }

    void aWaitOverAReplacementReadsNoFreedItem()
    {
        QFETCH(QString, item);
        QFETCH(QStringList, entry);
        QFETCH(QString, dialog);
        QFETCH(QString, told);
        QTemporaryDir dir;
        QStringList shapefiles;
        for (int i : {1, 2}) {
            shapefiles << dir.filePath(QStringLiteral("l%1.shp").arg(i));
            QVERIFY(KaTest::writeWithOgr2ogr(shapefiles.last(), {QStringLiteral("LINESTRING(%1 0,%1 1)").arg(i)},
                                             {QStringLiteral("-f"), QStringLiteral("ESRI Shapefile"),
                                              QStringLiteral("-a_srs"), QStringLiteral("EPSG:4326")}));
        }
        const QString shapefile = shapefiles.first();
        const QString older = backup(fileOf(QStringLiteral("M")), QStringLiteral(".older"));
        QVERIFY(!older.isEmpty());
        // The copy lacks a change made since.
        this->item(QStringLiteral("d"))->setName(QStringLiteral("d2"));
        const QString copyHolds = layerDump(older);
        QVERIFY(layerDump(fileOf(QStringLiteral("M"))) != copyHolds);

        KaTest::MessageBoxWatcher boxes;
        bool shown = false;
        WhileOpen<KaImportPropertyDialog> importDialog([&](KaImportPropertyDialog* open) {
            shown = replaceMAndShow(older, boxes.texts);
            open->setFile(shapefile);
            open->accept();
        });
        WhileOpen<KaMapCreateFolderOrLayer> nameDialog([&](KaMapCreateFolderOrLayer* open) {
            shown = replaceMAndShow(older, boxes.texts);
            open->findChild<QLineEdit*>()->setText(QStringLiteral("H"));
            QMetaObject::invokeMethod(open, "SlotPushButtonOkClicked");
        });
        if (dialog == QLatin1String("another import")) {
            QObject running;
            connect(m_widget.get(), &KaMapTreeWidget::sigBeginImport, &running, [&] {
                QTimer::singleShot(0, &running, [&] {
                    m_widget->slotImportLayerActionTriggered(this->item(item), -1, shapefiles);
                    shown = replaceMAndShow(older, boxes.texts);
                });
                disconnect(m_widget.get(), &KaMapTreeWidget::sigBeginImport, &running, nullptr);
            });
            QSignalSpy ended(m_widget.get(), &KaMapTreeWidget::sigEndImport);
            m_widget->slotImportLayerActionTriggered(this->item(QStringLiteral("G")), -1, shapefiles);
            QVERIFY(shown);
            QCOMPARE(ended.count(), 1);
        } else if (entry.isEmpty()) {
            m_widget->slotImportLayerActionTriggered(this->item(item), -1, QStringList());
        } else {
            QMenu* menu = openMenuOn(item);
            QVERIFY(menu);
            QAction* action = menuEntry(menu, entry);
            QVERIFY(action);
            if (dialog.isEmpty())
                QVERIFY(replaceMAndShow(older, boxes.texts));
            action->trigger();
            menu->hide();
        }
        if (!dialog.isEmpty() && dialog != QLatin1String("another import")) {
            QCOMPARE(dialog == QLatin1String("import") ? importDialog.acted : nameDialog.acted, 1);
            QVERIFY(shown);
        }
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The replacement's box, then the refusal's (and the notes of the
        // import into G).
        if (!told.isEmpty())
            QTRY_VERIFY(boxes.texts.last().contains(QLatin1String("could not be written")));
        QCoreApplication::processEvents();
        boxes.texts.erase(std::remove_if(boxes.texts.begin(), boxes.texts.end(),
                                         [](const QString& text) { return text.contains(" was imported: "); }),
                          boxes.texts.end());
        QVERIFY2(boxes.texts.size() == (told.isEmpty() ? 1 : 2), qPrintable(boxes.texts.join(QLatin1Char('|'))));
        QVERIFY2(boxes.texts.first().contains(QLatin1String("\"M\"")), qPrintable(boxes.texts.first()));
        if (!told.isEmpty())
            QCOMPARE(boxes.texts.last(), told);
        // Only the import into G is done.
        QCOMPARE(stack()->count(), dialog == QLatin1String("another import") ? 1 : 0);
        QCOMPARE(layerDump(fileOf(QStringLiteral("M"))), copyHolds);
        QVERIFY(this->item(QStringLiteral("F")));
    }

    // M's properties open from its menu, a new name typed or none, while
    // another program puts an older copy of M's file, or a copy of the
    // layer list without M, in place and the tree shows it: the dialog
    // shows values of the file before, and with the list the tree frees
    // M's layer. The dialog reads
    // no freed layer (under the allocator's checks) and writes nothing:
    // closed by the freed layer or by Ok, it tells a typed change refused
    // once, in the replacement's words.
    void thePropertiesDialogOverAReplacement_data()
    {
        QTest::addColumn<bool>("list");
        QTest::addColumn<bool>("typed");
        for (bool list : {false, true})
            for (bool typed : {true, false})
                QTest::addRow("%s, %s", list ? "the layer list" : "M's file", typed ? "a name typed" : "nothing typed")
                    << list << typed;
    }

    void thePropertiesDialogOverAReplacement()
    {
        QFETCH(bool, list);
        QFETCH(bool, typed);
        const QString older = backup(list ? catalogue() : fileOf(QStringLiteral("M")), QStringLiteral(".older"));
        QVERIFY(!older.isEmpty());
        // The list's copy lacks M: the tree frees M's item and layer.
        if (list)
            sql(older, QStringLiteral("UPDATE layers SET prev_id = -1 WHERE prev_id = %1; "
                                      "UPDATE layers SET deleted = 1 WHERE id = %1")
                           .arg(m_ids.value("M")));
        const QString names = QStringLiteral("SELECT name FROM layers WHERE deleted = 0 ORDER BY id");
        KaTest::MessageBoxWatcher boxes;
        bool shown = false;
        bool closedByItself = false;
        WhileOpen<KaLayerPropertiesDialog> dialog([&](KaLayerPropertiesDialog* open) {
            const QPointer<KaLayerPropertiesDialog> held(open);
            if (typed)
                open->findChild<QLineEdit*>(QStringLiteral("lineEdit_Name"))->setText(QStringLiteral("M9"));
            if (list) {
                QVERIFY(renameOver(older, catalogue()));
                // The list found replaced by a change to it.
                item(QStringLiteral("E"))->setName(QStringLiteral("E2"));
                shown = QTest::qWaitFor([&] { return !boxes.texts.isEmpty(); }, 60000);
            } else {
                shown = replaceMAndShow(older, boxes.texts);
            }
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            closedByItself = !held || !held->isVisible();
            if (!closedByItself)
                held->findChild<QPushButton*>(QStringLiteral("pushButton_Ok"))->click();
        });
        const QString listThen = list ? sql(older, names) : QString();
        const QString mThen = list ? QString() : layerDump(older);
        QMenu* menu = openMenuOn(QStringLiteral("M"));
        QVERIFY(menu);
        QAction* properties = menuEntry(menu, {QStringLiteral("Properties")});
        QVERIFY(properties);
        properties->trigger();
        menu->hide();
        QCOMPARE(dialog.acted, 1);
        QVERIFY(shown);
        QCoreApplication::processEvents();
        QVERIFY(!QApplication::activeModalWidget());
        // The replacement's box, then the refusal's.
        if (typed)
            QTRY_VERIFY(boxes.texts.last().contains(QLatin1String("could not be written")));
        QCoreApplication::processEvents();
        QVERIFY2(boxes.texts.size() == (typed ? 2 : 1), qPrintable(boxes.texts.join(QLatin1Char('|'))));
        if (typed)
            QCOMPARE(boxes.texts.last(), QStringLiteral("The change could not be written to \"%1\": another "
                                                        "program replaced the file.")
                                             .arg(list ? QStringLiteral("ka_layers.db") : QStringLiteral("M")));
        QCOMPARE(stack()->count(), 0);
        if (list)
            QCOMPARE(sql(catalogue(), names), listThen);
        else
            QCOMPARE(layerDump(fileOf(QStringLiteral("M"))), mThen);
        QVERIFY(!sql(catalogue(), names).contains(QStringLiteral("M9")));
    }

    // M renamed M9 by its properties' step, undone; an older copy of M's
    // file put over it: the redo leaves History naming the layer as the tree
    // shows it, not by the name the step would give it.
    void aRenameRedoneOverAReplacementNamesTheLayerAsShown()
    {
        auto* layerItem = dynamic_cast<KaVectorTreeItem*>(item(QStringLiteral("M")));
        QVERIFY(layerItem && layerItem->layer());
        auto* step = new KaLayerPropertiesUndoCommand(nullptr);
        new KaLayerNameChangeCommand(layerItem->layer(), QStringLiteral("M9"), step);
        stack()->push(step);
        QVERIFY(item(QStringLiteral("M9")));
        stack()->undo();
        QVERIFY(item(QStringLiteral("M")));
        const QString older = backup(fileOf(QStringLiteral("M")), QStringLiteral(".older"));
        QVERIFY(!older.isEmpty());
        sql(older, QStringLiteral("UPDATE feature SET deleted = 1 WHERE fid = (SELECT min(fid) FROM feature)"));
        const QString copyHolds = layerDump(older);
        KaTest::MessageBoxWatcher boxes;
        QVERIFY(replaceMAndShow(older, boxes.texts));
        QCOMPARE(revisitTold(false, boxes.texts),
                 QStringLiteral("Redoing \"%1\" was dropped: another program replaced the file of \"M\".")
                     .arg(step->text()));
        QCOMPARE(stack()->count(), 0);
        QVERIFY(item(QStringLiteral("M")));
        QCOMPARE(layerDump(fileOf(QStringLiteral("M"))), copyHolds);
    }

    // A's name being edited (Rename from its menu, a new name typed) while
    // the tree shows an older copy of M's file: nothing reads a's freed
    // item, and the next rename (of b) is one step as ever.
    void aNameEditedOverAReplacementReadsNoFreedItem()
    {
        const QString older = backup(fileOf(QStringLiteral("M")), QStringLiteral(".older"));
        QVERIFY(!older.isEmpty());
        item(QStringLiteral("d"))->setName(QStringLiteral("d2"));
        const QString copyHolds = layerDump(older);
        KaTest::MessageBoxWatcher boxes;
        auto rename = [&](const QString& name) -> QLineEdit* {
            QMenu* menu = openMenuOn(name);
            QAction* action = menuEntry(menu, {QStringLiteral("Rename")});
            if (!action)
                return nullptr;
            action->trigger();
            menu->hide();
            auto* line = qobject_cast<QLineEdit*>(m_widget->indexWidget(indexOf(name)));
            if (line)
                line->setText(name + QStringLiteral("3"));
            return line;
        };
        QVERIFY(rename(QStringLiteral("a")));
        QVERIFY(replaceMAndShow(older, boxes.texts));
        QVERIFY(!m_widget->indexWidget(indexOf(QStringLiteral("a"))));
        QCoreApplication::processEvents();
        QCOMPARE(stack()->count(), 0);
        QCOMPARE(layerDump(fileOf(QStringLiteral("M"))), copyHolds);

        QLineEdit* line = rename(QStringLiteral("b"));
        QVERIFY(line);
        // As Return in the editor commits it.
        QAbstractItemDelegate* delegate = m_widget->itemDelegate();
        emit delegate->commitData(line);
        emit delegate->closeEditor(line, QAbstractItemDelegate::SubmitModelCache);
        QCOMPARE(stack()->count(), 1);
        QVERIFY(item(QStringLiteral("b3")));
        QVERIFY(layerDump(fileOf(QStringLiteral("M"))).contains(QStringLiteral("b3")));
        QCoreApplication::processEvents();
        QVERIFY2(boxes.texts.size() <= 2, qPrintable(boxes.texts.join(QLatin1Char('|'))));
    }

    // The same of the question a drop or a paste of N's feature y into
    // folder F of M asks in its middle, for the field N has that M lacks:
    // answered yes once the tree has shown the older copy of M's file.
    void aQuestionOverAReplacementReadsNoFreedItem_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("told");
        const QString replaced = QStringLiteral("could not be written to \"M\": another program replaced the file.");
        QTest::newRow("drop of a copy") << "copy"
                                        << "The change " + replaced;
        QTest::newRow("drop of a move") << "move"
                                        << "The change " + replaced;
        QTest::newRow("paste of a copy") << "paste"
                                         << "The change " + replaced;
        QTest::newRow("paste of features copied on the map") << "features"
                                                             << "The paste " + replaced;
    }

    void aQuestionOverAReplacementReadsNoFreedItem()
    {
        QFETCH(QString, how);
        QFETCH(QString, told);
        KaFeatureDefn extra;
        extra.addFieldDefn(KaFieldDefn(QStringLiteral("extra"), KaFieldString));
        auto* n = dynamic_cast<KaVectorTreeItem*>(item(QStringLiteral("N")));
        QVERIFY(n && n->store() && n->store()->addFeatureDefn(extra));
        const QString older = backup(fileOf(QStringLiteral("M")), QStringLiteral(".older"));
        QVERIFY(!older.isEmpty());
        const QString copyHolds = layerDump(older);
        const QString nHolds = layerDump(fileOf(QStringLiteral("N")));

        QString asked;
        // The boxes that come up over the question are answered with OK.
        QStringList replacementTold;
        QTimer others;
        connect(&others, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<KaMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || !box->button(KaMessageBox::Ok))
                return;
            replacementTold << box->text();
            box->button(KaMessageBox::Ok)->click();
        });
        WhileOpen<KaMessageBox> question(
            [&](KaMessageBox* box) {
                asked = box->text();
                others.start(5);
                const bool shown = replaceMAndShow(older, replacementTold);
                others.stop();
                if (shown)
                    box->button(KaMessageBox::Yes)->click();
                else
                    box->reject();
            },
            [](KaMessageBox* box) { return box->button(KaMessageBox::Yes) != nullptr; });
        const QPersistentModelIndex source = indexOf(QStringLiteral("y"));
        if (how == QLatin1String("paste") || how == QLatin1String("features")) {
            if (how == QLatin1String("paste"))
                QVERIFY(m_widget->copy({source}));
            else
                QVERIFY(m_widget->copyOrCutFeatures({{n->layer(), {item(QStringLiteral("y"))->id()}}}, false));
            QVERIFY(!m_widget->paste({indexOf(QStringLiteral("F"))}));
        } else {
            std::unique_ptr<QMimeData> data(model()->mimeData({source}));
            const Qt::DropAction action = how == QLatin1String("copy") ? Qt::CopyAction : Qt::MoveAction;
            QVERIFY(!model()->dropMimeData(data.get(), action, 0, 0, indexOf(QStringLiteral("F"))));
            m_widget->removeMovedPlaceholders({source});
        }
        QCOMPARE(question.acted, 1);
        QVERIFY2(asked.contains(QStringLiteral("字段不匹配")), qPrintable(asked));
        QVERIFY2(replacementTold.size() == 1, qPrintable(replacementTold.join(QLatin1Char('|'))));
        KaTest::MessageBoxWatcher boxes;
        QTRY_COMPARE(boxes.texts.size(), 1);
        QCoreApplication::processEvents();
        QCOMPARE(boxes.texts, QStringList{told});
        QCOMPARE(stack()->count(), 0);
        QCOMPARE(layerDump(fileOf(QStringLiteral("M"))), copyHolds);
        QCOMPARE(layerDump(fileOf(QStringLiteral("N"))), nHolds);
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
