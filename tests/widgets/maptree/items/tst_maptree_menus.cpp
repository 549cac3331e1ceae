/*
 * Drives a live tree widget by emitting its signals, triggering menu actions and sending keys,
 * then compares the outcome with text dumps of the tree, the catalogue and the layer files, and
 * with the shared undo stack. Every test first calls start(), which builds the same small
 * catalogue and leaves the stack empty, so a step count is that of the action under test. menuOf()
 * opens a context menu and turns it into text; entry() goes through it to hand back one action to
 * trigger. Actions that open a modal dialog are answered by a timer started beforehand, since
 * trigger() does not return until the dialog closes.
 */
#include "TstMapTree.h"

#include "KaCore.h"
#include "KaLayerDataMetadata.h"
#include "KaMapCreateFolderOrLayer.h"
#include "KaMapGraphicsView.h"
#include "KaMapTempLayerItem.h"
#include "KaMapTreeItemKinds.h"
#include "KaMapViewManager.h"
#include "KaMapWidget.h"
#include "KaMessageBox.h"
#include "KaProviderRegister.h"
#include "KaRectangle.h"

#include <QClipboard>
#include <QComboBox>
#include <QSignalSpy>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrl>

using namespace TstMapTree;

// The tree's right-click menus and double click on a real tree: entries in
// order for every kind and for selections of one or two parents, and the
// entries that change the tree, undone.
class TestMapTreeMenus : public QObject
{
    Q_OBJECT

    std::unique_ptr<TstTreeWidget> m_widget;
    // One directory serves the whole run: start() writes T.geojson and T.shp to the same paths in
    // it for every test row.
    QTemporaryDir m_files;

    // Looked up on each call rather than kept, because start() replaces the widget and its model
    // with it. Usable only after start().
    KaMapTreeModel* model() const { return m_widget->mapTreeModel(); }
    // The temporary root is the second root item, after the native one. value(1) yields a null
    // pointer instead of asserting when there is no second root.
    KaMapTreeDataItem* tempRoot() const { return model()->rootItems().value(1); }
    QUndoStack* stack() const { return KaCoreModule::undoStackInstance(); }

    // A, P, L, G and M at the root; A holds B; M holds a folder F with c,
    // then the features pt1, line1 and poly1; one temporary layer T.
    void start()
    {
        // The old widget goes before the program state is reset, so the reset does not happen
        // under a tree that still shows the old catalogue.
        closeWidget(m_widget);
        resetProgram();
        // In this notation brackets hold children, a bare name is a folder, and a prefix gives the
        // layer kind: "p:P" is a point layer named P. catalogueDump() and treeDump() are compared
        // with the same notation. The result maps names to ids, which fillLayer() needs.
        const QHash<QString, int> ids = buildCatalogue(QStringLiteral("A[B],p:P,l:L,g:G,m:M"));
        QVERIFY(fillLayer(ids.value("P"), KaMapCore::E_KA_LAYERS_POINT, QStringLiteral("p1")));
        QVERIFY(fillLayer(ids.value("M"), KaMapCore::E_KA_LAYERS_MIXED, QStringLiteral("F[c],pt1,line1,poly1")));
        m_widget = newWidget();
        const QString json = m_files.filePath(QStringLiteral("T.geojson"));
        QFile file(json);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{"NAME":"t"},)"
                   R"("geometry":{"type":"Point","coordinates":[3,3]}}]})");
        // Closing flushes the text to disk; ogr2ogr runs as another process and would otherwise
        // read an incomplete file.
        file.close();
        const QString shp = m_files.filePath(QStringLiteral("T.shp"));
        // ogr2ogr takes the destination first, then the source.
        KaTest::runTool(QStringLiteral("ogr2ogr"), {shp, json});
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(shp)});
        // The temporary layer is created by dropping the shapefile's URL on the temporary root, so
        // T takes its name from the file.
        QVERIFY(tempRoot()->dropData(&data, -1, Qt::CopyAction));
        // M's children are fetched before the tree is expanded, and item() later finds pt1, line1
        // and poly1 by walking those rows.
        item("M")->fetchMore();
        m_widget->expandAll();
        // An empty clipboard keeps Paste out of the menus unless a test copies something itself.
        // The stack is cleared last, so no step from this setup is counted by a test.
        QApplication::clipboard()->clear();
        stack()->clear();
    }

    // Items by name; "root", "temp root", the temporary layer "T" and its
    // symbol "T/symbol", features of M by name.
    KaMapTreeDataItem* item(const QString& name) const
    {
        // The fixed names are settled first, so they never reach the search by name below.
        if (name == QLatin1String("root"))
            return model()->rootItems().value(0);
        if (name == QLatin1String("temp root"))
            return tempRoot();
        if (name == QLatin1String("T"))
            return tempRoot()->child(0);
        if (name == QLatin1String("T/symbol"))
            return tempRoot()->child(0)->child(0);
        // Catalogue items win over features: only a name not found here is looked for inside M.
        if (KaMapTreeDataItem* found = findItem(model(), name))
            return found;
        KaMapTreeDataItem* mixed = findItem(model(), QStringLiteral("M"));
        for (int row = 0; mixed && row < mixed->childCount(); ++row) {
            KaMapTreeDataItem* child = mixed->child(row);
            if (child->name() == name)
                return child;
            // A folder's content may not be loaded yet, so it is fetched before its rows are
            // counted; this is how "c" inside F can be found. The search goes two levels below M
            // and ends in null when nothing matches.
            child->fetchMore();
            for (int inner = 0; inner < child->childCount(); ++inner) {
                if (child->child(inner)->name() == name)
                    return child->child(inner);
            }
        }
        return nullptr;
    }

    QModelIndex indexOf(const QString& name) const { return model()->indexFromItem(item(name)); }

    // Selects the rows (the first current) and right-clicks the first; the
    // entries as shown: separators as "—" where the menu shows one (none
    // leading, trailing or doubled), submenus as "Name[...]".
    QString menuOf(const QStringList& names)
    {
        m_widget->selectionModel()->clear();
        // Setting the current index can itself change the selection, so it comes before the loop,
        // which only adds rows. The other way round, a selection of two could shrink to one.
        m_widget->setCurrentIndex(indexOf(names.first()));
        for (const QString& name : names)
            m_widget->selectionModel()->select(indexOf(name), QItemSelectionModel::Select);
        const QModelIndex clicked = indexOf(names.first());
        // visualRect() is empty for a row outside the viewport, so the row is scrolled into view
        // before its centre is used as the click position.
        m_widget->scrollTo(clicked);
        emit m_widget->customContextMenuRequested(m_widget->visualRect(clicked).center());
        // The menu is found as a child of the widget after the signal returns. This relies on the
        // handler showing the menu without blocking.
        QMenu* menu = m_widget->findChild<QMenu*>();
        if (!menu || !menu->isVisible())
            return QStringLiteral("<no menu>");
        const QString shown = entries(menu);
        // The menu is only hidden, not deleted, because entry() takes its actions afterwards.
        menu->hide();
        return shown;
    }

    // A separator is only remembered, and written when a later entry follows. Separator, Cut,
    // separator, separator, Copy, separator gives "Cut,—,Copy": the first is dropped as parts is
    // still empty, the pair collapses into one flag, and the last is never written.
    static QString entries(QMenu* menu)
    {
        QStringList parts;
        bool separator = false;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator()) {
                separator = !parts.isEmpty();
                continue;
            }
            if (separator)
                parts << QStringLiteral("—");
            separator = false;
            parts << (action->menu() ? action->text() + '[' + entries(action->menu()) + ']' : action->text());
        }
        return parts.join(',');
    }

    // Opens the menu for the selection through menuOf() and returns the top-level action with
    // exactly this text, or null. Entries of submenus are not searched; a caller must step into
    // action->menu() itself.
    QAction* entry(const QStringList& names, const QString& text)
    {
        menuOf(names);
        QMenu* menu = m_widget->findChild<QMenu*>();
        for (QAction* action : menu ? menu->actions() : QList<QAction*>()) {
            if (action->text() == text)
                return action;
        }
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        KaCore::initialize();
        KaProviderRegister::instance()->registerMetadata(new KaLayerDataMetadata);
        KaMapTreeItemKinds::registerMetaTypes();
        // A failure in initTestCase() makes Qt Test skip all the test functions, so none runs
        // without a directory to write to.
        QVERIFY(m_files.isValid());
    }

    // Qt Test calls this after every data row, also after a failed one, so no widget outlives its
    // row.
    void cleanup() { closeWidget(m_widget); }

    void entriesInOrder_data()
    {
        // The first name in the selection is the row that gets clicked. A layer named in "copied"
        // is put on the clipboard before the menu opens.
        QTest::addColumn<QStringList>("selection");
        QTest::addColumn<QString>("copied");
        QTest::addColumn<QString>("menu");

        const QString layerTail = QStringLiteral("Zoom To Layer,Open Attribute Table,—,Import,Export,—,Cut,Copy,—,"
                                                 "Rename,Delete,—,Properties");
        const QString add = QStringLiteral("Add[FeatureFolder,—,Point,Line,Polygon]");
        // Starts with the separator, so a row's own entries end in a comma and the two join as
        // "Locate,Style Settings,—,Cut,Copy" and so on.
        const QString featureTail = QStringLiteral("—,Cut,Copy,—,Rename,Delete,—,Properties");
        QTest::newRow("native root") << QStringList{"root"} << ""
                                     << "Add Folder,New Layer,—,Import,—,Delete All,Collapse All";
        // On the root Paste forms a group of its own, since there is no Cut or Copy there; on a
        // layer folder it joins their group.
        QTest::newRow("native root, layer copied") << QStringList{"root"} << "P"
                                                   << "Add Folder,New Layer,—,Import,—,Paste,—,Delete All,Collapse All";
        QTest::newRow("point layer") << QStringList{"P"} << ""
                                     << "Add Point," + layerTail;
        QTest::newRow("line layer") << QStringList{"L"} << ""
                                    << "Add Line," + layerTail;
        QTest::newRow("polygon layer") << QStringList{"G"} << ""
                                       << "Add Polygon," + layerTail;
        QTest::newRow("mixed layer") << QStringList{"M"} << "" << add + "," + layerTail;
        QTest::newRow("layer folder") << QStringList{"A"} << ""
                                      << "Add Folder,New Layer,—,Import,—,Cut,Copy,—,Rename,Delete";
        QTest::newRow("layer folder, layer copied") << QStringList{"A"} << "P"
                                                    << "Add Folder,New Layer,—,Import,—,Cut,Copy,Paste,—,Rename,Delete";
        QTest::newRow("point feature") << QStringList{"pt1"} << ""
                                       << "Locate,Style Settings," + featureTail;
        QTest::newRow("line feature") << QStringList{"line1"} << ""
                                      << "Locate,Style Settings,Continue Drawing[Forward Drawing,Reverse Drawing],"
                                             + featureTail;
        QTest::newRow("polygon feature") << QStringList{"poly1"} << ""
                                         << "Locate,Style Settings,Continue Drawing," + featureTail;
        QTest::newRow("feature folder") << QStringList{"F"} << "" << add + ",—,Import,—,Cut,Copy,—,Rename,Delete";
        QTest::newRow("temporary root") << QStringList{"temp root"} << ""
                                        << "Open,—,Clear All";
        QTest::newRow("temporary layer") << QStringList{"T"} << ""
                                         << "Zoom To Layer,Open Attribute Table,—,Delete,—,Properties";
        QTest::newRow("symbol") << QStringList{"T/symbol"} << ""
                                << "<no menu>";
        QTest::newRow("two of one parent") << QStringList{"P", "L"} << ""
                                           << "Cut,Copy,—,Delete";
        // Both features lie directly in M, not in its folder F, so they share one parent.
        QTest::newRow("two features of one folder") << QStringList{"pt1", "line1"} << ""
                                                    << "Cut,Copy,—,Delete";
        // B lies in A while P lies at the root. With two parents Cut and Copy disappear and Delete
        // alone remains.
        QTest::newRow("two of two parents") << QStringList{"B", "P"} << ""
                                            << "Delete";
    }

    void entriesInOrder()
    {
        QFETCH(QStringList, selection);
        QFETCH(QString, copied);
        QFETCH(QString, menu);
        start();
        // Checked first so that a missing item is reported by its name rather than as a menu that
        // differs.
        for (const QString& name : selection)
            QVERIFY2(item(name), qPrintable(name));
        // copy() is given the index directly, so it needs no selection, and menuOf() can set its
        // own afterwards.
        if (!copied.isEmpty())
            QVERIFY(m_widget->copy({indexOf(copied)}));
        QCOMPARE(menuOf(selection), menu);
    }

    // A double click on a feature zooms the maps to it; on a layer it does
    // not move them.
    void doubleClickZoomsToAFeature()
    {
        start();
        std::unique_ptr<KaMapWidget> map(KaMapViewManager::instance()->createMapWidget(nullptr));
        QVERIFY(map);
        map->resize(400, 300);
        // Taken after the resize, so that a change of size is not mistaken for a move of the map.
        const KaRectangle before = map->view()->extent();
        emit m_widget->doubleClicked(indexOf("P"));
        QCOMPARE(map->view()->extent().center().x(), before.center().x());
        emit m_widget->doubleClicked(indexOf("pt1"));
        // pt1 stands at (2, 2) degrees; the map shows web mercator metres,
        // as PROJ's cs2cs converts them.
        const QStringList metres =
            KaTest::runTool(QStringLiteral("sh"),
                            {QStringLiteral("-c"), QStringLiteral("echo '2 2' | cs2cs -f %.3f EPSG:4326 EPSG:3857")})
                .simplified()
                .split(' ');
        // Both input coordinates are 2, so the axis order of EPSG:4326 cannot matter. After
        // simplified() and split() the first two numbers are x and y; x is about 222638.98. One
        // metre of tolerance covers rounding.
        const KaRectangle after = map->view()->extent();
        QVERIFY2(qAbs(after.center().x() - metres.value(0).toDouble()) < 1.0,
                 qPrintable(QString::number(after.center().x())));
        QVERIFY2(qAbs(after.center().y() - metres.value(1).toDouble()) < 1.0,
                 qPrintable(QString::number(after.center().y())));
    }

    // Rename through the menu: a new name is one step that undo reverses;
    // Escape and an unchanged name push nothing.
    void renameIsOneStep_data()
    {
        // An empty "name" marks a row where nothing may be renamed: the test then expects no step
        // on the stack and the target's old name.
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("name");

        QTest::newRow("layer, Enter") << "P"
                                      << "P2" << int(Qt::Key_Return) << "P2";
        QTest::newRow("feature, Enter") << "pt1"
                                        << "名字" << int(Qt::Key_Return) << "名字";
        QTest::newRow("folder, Escape") << "A"
                                        << "A2" << int(Qt::Key_Escape) << "";
        QTest::newRow("unchanged") << "P"
                                   << "P" << int(Qt::Key_Return) << "";
    }

    void renameIsOneStep()
    {
        QFETCH(QString, target);
        QFETCH(QString, typed);
        QFETCH(int, key);
        QFETCH(QString, name);
        start();
        // The item itself is kept, because item(target) would no longer find it once its name has
        // changed.
        KaMapTreeDataItem* renamed = item(target);
        QAction* rename = entry({target}, QStringLiteral("Rename"));
        QVERIFY(rename);
        rename->trigger();
        // The inline editor is a child of the viewport, not of the tree widget directly.
        auto* editor = m_widget->viewport()->findChild<QLineEdit*>();
        QVERIFY(editor);
        editor->setText(typed);
        QTest::keyClick(editor, static_cast<Qt::Key>(key));
        // The editor may be deleted or merely hidden. The search comes first so that isVisible()
        // is not called on an editor that is already gone.
        QTRY_VERIFY(!m_widget->viewport()->findChild<QLineEdit*>() || !editor->isVisible());
        QCoreApplication::processEvents();
        QCOMPARE(stack()->count(), name.isEmpty() ? 0 : 1);
        QCOMPARE(renamed->name(), name.isEmpty() ? target : name);
        if (name.isEmpty())
            return;
        // Only P's row has its name in the catalogue; pt1 is a feature of M, and the folder's row
        // has already returned above.
        if (target == QLatin1String("P"))
            QCOMPARE(catalogueDump(), QStringLiteral("A[B],p:P2,l:L,g:G,m:M"));
        stack()->undo();
        QCOMPARE(renamed->name(), target);
        if (target == QLatin1String("P"))
            QCOMPARE(catalogueDump(), QStringLiteral("A[B],p:P,l:L,g:G,m:M"));
        stack()->redo();
        QCOMPARE(renamed->name(), name);
    }

    // A rename to an empty or blank name, through the menu or F2, keeps the
    // old name: no step, and the catalogue, the layer file's name, the
    // folder's name and the name field as they were (sqlite3).
    void blankNamesKeepTheOldName_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("menu");
        QTest::addColumn<QString>("typed");

        QTest::newRow("layer folder, menu") << "A" << true << "";
        QTest::newRow("layer folder, F2") << "A" << false << "   ";
        QTest::newRow("layer, menu") << "P" << true << " \t ";
        QTest::newRow("layer, F2") << "P" << false << "";
        QTest::newRow("feature folder, menu") << "F" << true << "  ";
        QTest::newRow("feature folder, F2") << "F" << false << "";
        QTest::newRow("feature, menu") << "pt1" << true << "";
        // U+3000 is the ideographic space, which Qt counts as whitespace. A check for ASCII blanks
        // alone would accept it as a name.
        QTest::newRow("feature, F2") << "pt1" << false << "\u3000";
    }

    void blankNamesKeepTheOldName()
    {
        QFETCH(QString, target);
        QFETCH(bool, menu);
        QFETCH(QString, typed);
        start();
        // The file paths are worked out from the ids once, so both snapshots read the same two
        // files.
        const QString pointFile = layerFile(int(item("P")->id()));
        const QString mixedFile = layerFile(int(item("M")->id()));
        // Joins everything a rename could write into one text, so a single comparison before and
        // after covers the catalogue, both layer files and the name kept inside P's file.
        auto stored = [&] {
            return QStringList{catalogueDump(), layerDump(mixedFile), layerDump(pointFile),
                               sql(pointFile, QStringLiteral("SELECT name FROM properties_schema"))}
                .join('\n');
        };
        const QString before = stored();
        KaMapTreeDataItem* renamed = item(target);
        QVERIFY(renamed);
        if (menu) {
            QAction* rename = entry({target}, QStringLiteral("Rename"));
            QVERIFY(rename);
            rename->trigger();
        } else {
            // F2 edits the current item, so the target has to be made current first; the menu
            // branch gets this from menuOf().
            m_widget->setCurrentIndex(indexOf(target));
            QTest::keyClick(m_widget.get(), Qt::Key_F2);
        }
        auto* editor = m_widget->viewport()->findChild<QLineEdit*>();
        QVERIFY(editor);
        editor->setText(typed);
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_VERIFY(!m_widget->viewport()->findChild<QLineEdit*>() || !editor->isVisible());
        QCoreApplication::processEvents();
        QCOMPARE(stack()->count(), 0);
        QCOMPARE(renamed->name(), target);
        // The text the model gives to views is checked apart from the item's name, since the two
        // are read in different ways.
        QCOMPARE(model()->data(indexOf(target)).toString(), target);
        QCOMPARE(stored(), before);
    }

    // Delete, Delete All and Clear All each take one step that undo reverses.
    void deletionsUndo_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("tempLayers");

        // Delete All empties the native tree and leaves the temporary layer; Clear All in the next
        // row does the reverse.
        QTest::newRow("Delete All") << "root"
                                    << "Delete All"
                                    << "" << 1;
        QTest::newRow("Clear All") << "temp root"
                                   << "Clear All"
                                   << "A[B],p:P,l:L,g:G,m:M" << 0;
        QTest::newRow("Delete layer") << "L"
                                      << "Delete"
                                      << "A[B],p:P,g:G,m:M" << 1;
        QTest::newRow("Delete temporary layer") << "T"
                                                << "Delete"
                                                << "A[B],p:P,l:L,g:G,m:M" << 0;
    }

    void deletionsUndo()
    {
        QFETCH(QString, target);
        QFETCH(QString, text);
        QFETCH(QString, after);
        QFETCH(int, tempLayers);
        start();
        QAction* action = entry({target}, text);
        QVERIFY(action);
        action->trigger();
        QCOMPARE(stack()->count(), 1);
        // The two bulk entries name their step exactly like the menu text; for a plain Delete the
        // step's text is not compared.
        if (text != QLatin1String("Delete"))
            QCOMPARE(stack()->undoText(), text);
        // The stored catalogue and the visible tree are compared separately, so a deletion that
        // reaches only one of them fails.
        QCOMPARE(catalogueDump(), after);
        QCOMPARE(treeDump(model()), after);
        QCOMPARE(tempRoot()->childCount(), tempLayers);
        stack()->undo();
        QCOMPARE(catalogueDump(), QStringLiteral("A[B],p:P,l:L,g:G,m:M"));
        QCOMPARE(treeDump(model()), QStringLiteral("A[B],p:P,l:L,g:G,m:M"));
        QCOMPARE(tempRoot()->childCount(), 1);
        // The row being back is not enough: the restored item must also hold its layer again. The
        // cast relies on the temporary root's first child being the temporary layer.
        QVERIFY(static_cast<KaMapTempLayerItem*>(tempRoot()->child(0))->layer());
    }

    // The entries not built yet say so and change nothing.
    void comingSoonEntries()
    {
        start();
        for (const QString& text : {QStringLiteral("Style Settings"), QStringLiteral("Properties")}) {
            QAction* action = entry({"pt1"}, text);
            QVERIFY(action);
            QString told;
            // The message box blocks inside trigger(), so the timer has to run before it. It fires
            // in the box's own event loop, notes the text and clicks Ok. Without a box, "told"
            // stays empty and the comparison fails.
            QTimer poll;
            poll.setInterval(10);
            connect(&poll, &QTimer::timeout, [&told]() {
                if (auto* box = qobject_cast<KaMessageBox*>(QApplication::activeModalWidget())) {
                    told = box->text();
                    box->button(KaMessageBox::Ok)->click();
                }
            });
            poll.start();
            action->trigger();
            QCOMPARE(told, QStringLiteral("当前功能即将开放，敬请期待。"));
            QCOMPARE(stack()->count(), 0);
        }
    }

    // The add entries ask a name and append one item in one step.
    void addEntriesAppend_data()
    {
        // A slash in "path" leads into a submenu. "kindIndex" is the row to pick in the dialog's
        // layer type box, and -1 means the entry creates a folder and no type is chosen.
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("kindIndex");
        QTest::addColumn<QString>("catalogue");
        QTest::addColumn<QString>("undoText");

        QTest::newRow("Add Folder") << "A"
                                    << "Add Folder" << -1 << "A[B,New Folder],p:P,l:L,g:G,m:M"
                                    << "created layer folder";
        QTest::newRow("New Layer") << "root"
                                   << "New Layer" << 2 << "A[B],p:P,l:L,g:G,m:M,l:New Line Layer"
                                   << "created layer";
        // The new folder is stored in M's layer file, so the catalogue is expected to stay the
        // same.
        QTest::newRow("Add Feature Folder") << "M"
                                            << "Add/FeatureFolder" << -1 << "A[B],p:P,l:L,g:G,m:M"
                                            << "created feature folder";
    }

    void addEntriesAppend()
    {
        QFETCH(QString, target);
        QFETCH(QString, path);
        QFETCH(int, kindIndex);
        QFETCH(QString, catalogue);
        QFETCH(QString, undoText);
        start();
        // For "Add/FeatureFolder" section 0 is "Add", the submenu's own entry, and section 1 is
        // "FeatureFolder" inside it. A path without a slash is its own section 0.
        QAction* action = entry({target}, path.section('/', 0, 0));
        QVERIFY(action);
        if (path.contains('/')) {
            const QList<QAction*> inner = action->menu()->actions();
            action = *std::find_if(inner.begin(), inner.end(),
                                   [&](QAction* a) { return a->text() == path.section('/', 1); });
        }
        QSignalSpy created(m_widget.get(), &KaMapTreeWidget::sigOnCreateLayer);
        QSignalSpy added(m_widget.get(), &KaMapTreeWidget::sigOnAddItem);
        // Records how many items had been added at the moment the creation signal arrived. 0 shows
        // that creation is announced before the item is added; -1 would mean the signal never
        // came.
        int addedWhenCreated = -1;
        connect(m_widget.get(), &KaMapTreeWidget::sigOnCreateLayer, this, [&]() { addedWhenCreated = added.count(); });
        QTimer poll;
        poll.setInterval(10);
        connect(&poll, &QTimer::timeout, [&]() {
            auto* dialog = qobject_cast<KaMapCreateFolderOrLayer*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            // Stopped before the click, so the timer cannot fire again and press the button twice
            // while the dialog closes.
            poll.stop();
            if (kindIndex >= 0)
                dialog->findChild<QComboBox*>(QStringLiteral("comboBox_layerType"))->setCurrentIndex(kindIndex);
            // The name field is left alone, so the results carry the dialog's own names, such as
            // "New Line Layer" once type 2 is picked.
            dialog->findChild<QPushButton*>(QStringLiteral("pushButton_ok"))->click();
        });
        poll.start();
        // Read before the trigger, so the check below can demand the old text plus exactly one
        // entry at its end.
        const QString layerBefore = layerDump(layerFile(int(item("M")->id())));
        action->trigger();
        QCOMPARE(stack()->count(), 1);
        QCOMPARE(stack()->undoText(), undoText);
        QCOMPARE(catalogueDump(), catalogue);
        QCOMPARE(created.count(), kindIndex >= 0 ? 1 : 0);
        if (kindIndex >= 0)
            QCOMPARE(addedWhenCreated, 0);
        // For M the effect and its undo show in the layer file, not in the catalogue, so this case
        // checks there and returns.
        if (target == QLatin1String("M")) {
            const QString layerAfter = layerDump(layerFile(int(item("M")->id())));
            QCOMPARE(layerAfter, layerBefore + ",1:New Folder");
            stack()->undo();
            QCOMPARE(layerDump(layerFile(int(item("M")->id()))), layerBefore);
            return;
        }
        stack()->undo();
        QCOMPARE(catalogueDump(), QStringLiteral("A[B],p:P,l:L,g:G,m:M"));
    }
};

// Supplies main() with a QApplication, which widgets need. The moc file is included because the
// Q_OBJECT class is declared in this source file rather than in a header.
QTEST_MAIN(TestMapTreeMenus)
#include "tst_maptree_menus.moc"
