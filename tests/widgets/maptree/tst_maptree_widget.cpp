/*
 * Checks a map tree widget against small catalogues written as text, where brackets nest items:
 * "A[A1,A2],B" is a folder A with two children, then B. A test resets the program's shared state,
 * builds the catalogue and only then makes the widget, whose model is built from it. Edits go in
 * through the undo stack or the model and are observed as recorded signals or text dumps. The
 * expansion test replaces the widget but keeps the catalogue, so ids taken from the first tree
 * still fit the second.
 */
#include "TstMapTree.h"

#include "KaCore.h"
#include "KaItemAddCommand.h"
#include "KaLayerDataMetadata.h"
#include "KaMapLayerFolderItem.h"
#include "KaMapProviderRegistryManage.h"
#include "KaMapTreeItemKinds.h"
#include "KaMapTreeItemProviderRegistry.h"
#include "KaProviderRegister.h"

#include <QSignalSpy>

using namespace TstMapTree;

// Lets a QVariant hold the vector, so the argument a spy recorded can be read back with value().
Q_DECLARE_METATYPE(QVector<KaMapTreeDataItem*>)

// What the tree widget tells the application: its signals, the current item
// and the layers of the tree.
class TestMapTreeWidget : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TstTreeWidget> m_widget;

    // Asks the widget afresh on each call, so after m_widget is replaced both helpers look in the
    // new tree. Item pointers fetched earlier belong to the old one.
    KaMapTreeModel* model() const { return m_widget->mapTreeModel(); }
    KaMapTreeDataItem* item(const QString& name) const { return findItem(model(), name); }

    void start(const QString& text)
    {
        closeWidget(m_widget);
        resetProgram();
        buildCatalogue(text);
        m_widget = newWidget();
    }

private slots:
    void initTestCase()
    {
        KaCore::initialize();
        KaProviderRegister::instance()->registerMetadata(new KaLayerDataMetadata);
        KaMapTreeItemKinds::registerMetaTypes();
        // QSignalSpy can record an argument only if its type is registered by then, so this runs
        // before the first spy is made.
        qRegisterMetaType<QVector<KaMapTreeDataItem*>>();
    }

    // Runs even when a check fails and leaves its test early. m_widget is still empty after
    // initializesOncePerWidget(), which uses local widgets.
    void cleanup() { closeWidget(m_widget); }

    void initializesOncePerWidget()
    {
        resetProgram();
        buildCatalogue(QStringLiteral("A,B"));
        // Made directly instead of with newWidget(), so that the spy is listening before show()
        // triggers the initialization.
        std::unique_ptr<TstTreeWidget> widget(new TstTreeWidget);
        QSignalSpy initialized(widget.get(), &KaMapTreeWidget::sigInitialized);
        QVERIFY(!widget->model());
        widget->show();
        QCOMPARE(initialized.count(), 1);
        widget->initialize();
        widget->hide();
        widget->show();
        QCOMPARE(initialized.count(), 1);
        QCOMPARE(widget->mapTreeModel()->rootItems().size(), 2);
        QCOMPARE(widget->editTriggers(), QAbstractItemView::EditKeyPressed);
        QVERIFY(widget->isHeaderHidden());

        // A second widget in the same process builds its own tree, with one
        // native root on the same catalogue and the temporary root.
        std::unique_ptr<TstTreeWidget> second(new TstTreeWidget);
        // Never shown: initialize() alone has to build the model.
        second->initialize();
        QCOMPARE(second->mapTreeModel()->rootItems().size(), 2);
        QCOMPARE(treeDump(second->mapTreeModel()), QStringLiteral("A,B"));
        QCOMPARE(KaMapProviderRegistryManage::dataItemProviderRegistry()->providers().size(), 2);
        closeWidget(second);
        closeWidget(widget);
    }

    void signalsFollowTheModel()
    {
        start(QStringLiteral("A[A1,A2],B"));
        QSignalSpy added(m_widget.get(), &KaMapTreeWidget::sigOnAddItem);
        QSignalSpy deleted(m_widget.get(), &KaMapTreeWidget::sigOnDeleteItem);
        QSignalSpy current(m_widget.get(), &KaMapTreeWidget::sigCurrentItemChange);
        QSignalSpy data(m_widget.get(), &KaMapTreeWidget::sigItemDataChange);

        auto* folder = static_cast<KaMapLayerFolderItem*>(item(QStringLiteral("A")));
        auto* first = new KaMapLayerFolderItem(-1, QStringLiteral("n1"));
        auto* second = new KaMapLayerFolderItem(-1, QStringLiteral("n2"));
        // push() runs the command at once. Adding is reported once per item, in list order.
        KaCoreModule::undoStackInstance()->push(new KaItemAddCommand(folder, 1, {first, second}));
        QCOMPARE(added.count(), 2);
        QCOMPARE(added.at(0).at(0).value<KaMapTreeDataItem*>(), first);
        QCOMPARE(added.at(1).at(0).value<KaMapTreeDataItem*>(), second);

        KaCoreModule::undoStackInstance()->undo();
        // Removal is reported once for the whole batch, unlike adding.
        QCOMPARE(deleted.count(), 1);
        QCOMPARE(deleted.at(0).at(0).value<QVector<KaMapTreeDataItem*>>(),
                 (QVector<KaMapTreeDataItem*>{first, second}));

        m_widget->setCurrentItem(item(QStringLiteral("A2")));
        QCOMPARE(m_widget->currentItem(), item(QStringLiteral("A2")));
        QCOMPARE(current.last().at(0).value<KaMapTreeDataItem*>(), item(QStringLiteral("A2")));
        // A null item is ignored: A2 stays current.
        m_widget->setCurrentItem(static_cast<KaMapTreeDataItem*>(nullptr));
        QCOMPARE(m_widget->currentItem(), item(QStringLiteral("A2")));

        // Folders' checks and names are not layer changes.
        data.clear();
        QVERIFY(model()->setData(item(QStringLiteral("A"))->index(), Qt::Unchecked, Qt::CheckStateRole));
        QVERIFY(model()->setData(item(QStringLiteral("B"))->index(), QStringLiteral("BB"), Qt::EditRole));
        QCOMPARE(data.count(), 0);
        // Unchecking A reaches its children, so A, A1 and A2 carry the "-" and BB does not.
        QCOMPARE(catalogueDump(), QStringLiteral("A-[A1-,A2-],BB"));

        // Empty tree: no layers.
        QVERIFY(m_widget->layers(false).isEmpty());
        QVERIFY(m_widget->layers(true).isEmpty());
    }

    // The tree comes back as it was left: a new widget on the same catalogue
    // (a restart) given the paths expands exactly those items, down to
    // feature folders it has never read.
    void expandedItemsComeBack()
    {
        resetProgram();
        // start() won't do here, because M must be filled between building the catalogue and
        // making the widget.
        const QHash<QString, int> ids = buildCatalogue(QStringLiteral("A[B[m:M]],C[D]"));
        QVERIFY(fillLayer(ids.value("M"), KaMapCore::E_KA_LAYERS_MIXED, QStringLiteral("F1[a,F2[b]],c"), "M"));
        m_widget = newWidget();
        m_widget->collapseAll();
        // Outer items come before inner ones: B is in A, M in B, F1 in M and F2 in F1.
        for (const QString& name : {"KaLayer", "A", "B", "M", "F1", "F2", "C"})
            m_widget->expand(itemNamed(model(), name)->index());
        // Collapsed with their parent, B's items keep their own state; C is
        // closed again.
        m_widget->collapse(item(QStringLiteral("B"))->index());
        m_widget->collapse(item(QStringLiteral("C"))->index());

        // A path that leads to no item becomes "?", so it fails the comparison instead of
        // dereferencing null.
        auto names = [this](const QList<QVector<qint64>>& paths) {
            QStringList found;
            for (const QVector<qint64>& path : paths)
                found << (model()->item(path) ? model()->item(path)->name() : QStringLiteral("?"));
            return found;
        };
        const QList<QVector<qint64>> paths = m_widget->expandedPaths();
        QCOMPARE(names(paths), (QStringList{"KaLayer", "A", "M", "F1", "F2"}));

        closeWidget(m_widget);
        m_widget.reset(new TstTreeWidget);
        m_widget->resize(400, 800);
        m_widget->initialize();
        m_widget->show();
        // Expanded by someone before: the saved state wins. A path of an item
        // that is gone is passed over.
        m_widget->expand(item(QStringLiteral("A"))->index());
        m_widget->expand(item(QStringLiteral("C"))->index());
        // C is open but not in the paths, so it has to be closed again. The extra path starts at a
        // real item and then asks for 9999.
        m_widget->setExpandedPaths(paths + QList<QVector<qint64>>{{paths.first().first(), 9999}});
        QCOMPARE(names(m_widget->expandedPaths()), names(paths));
        QStringList shown;
        // Asks the view itself, so the result doesn't rest on expandedPaths() alone. Of the seven
        // names, B and C must be missing, while M stays open inside the closed B.
        for (const QString& name : {"KaLayer", "A", "B", "M", "F1", "F2", "C"})
            if (m_widget->isExpanded(itemNamed(model(), name)->index()))
                shown << name;
        QCOMPARE(shown, (QStringList{"KaLayer", "A", "M", "F1", "F2"}));
    }
};

QTEST_MAIN(TestMapTreeWidget)
#include "tst_maptree_widget.moc"
