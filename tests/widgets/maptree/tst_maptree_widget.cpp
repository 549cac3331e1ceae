#include "TstMapTree.h"

#include "KaItemAddCommand.h"
#include "KaMapLayerFolderItem.h"
#include "KaMapProviderRegistryManage.h"
#include "KaMapTreeItemKinds.h"
#include "KaMapTreeItemProviderRegistry.h"

#include <QSignalSpy>

using namespace TstMapTree;

Q_DECLARE_METATYPE(QVector<KaMapTreeDataItem*>)

// What the tree widget tells the application: its signals, the current item
// and the layers of the tree.
class TestMapTreeWidget : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TstTreeWidget> m_widget;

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
        KaMapTreeItemKinds::registerMetaTypes();
        qRegisterMetaType<QVector<KaMapTreeDataItem*>>();
    }

    void cleanup()
    {
        closeWidget(m_widget);
    }

    void initializesOncePerWidget()
    {
        resetProgram();
        buildCatalogue(QStringLiteral("A,B"));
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
        KaCoreModule::undoStackInstance()->push(new KaItemAddCommand(folder, 1, {first, second}));
        QCOMPARE(added.count(), 2);
        QCOMPARE(added.at(0).at(0).value<KaMapTreeDataItem*>(), first);
        QCOMPARE(added.at(1).at(0).value<KaMapTreeDataItem*>(), second);

        KaCoreModule::undoStackInstance()->undo();
        QCOMPARE(deleted.count(), 1);
        QCOMPARE(deleted.at(0).at(0).value<QVector<KaMapTreeDataItem*>>(), (QVector<KaMapTreeDataItem*>{first, second}));

        m_widget->setCurrentItem(item(QStringLiteral("A2")));
        QCOMPARE(m_widget->currentItem(), item(QStringLiteral("A2")));
        QCOMPARE(current.last().at(0).value<KaMapTreeDataItem*>(), item(QStringLiteral("A2")));
        m_widget->setCurrentItem(static_cast<KaMapTreeDataItem*>(nullptr));
        QCOMPARE(m_widget->currentItem(), item(QStringLiteral("A2")));

        // Folders' checks and names are not layer changes.
        data.clear();
        QVERIFY(model()->setData(item(QStringLiteral("A"))->index(), Qt::Unchecked, Qt::CheckStateRole));
        QVERIFY(model()->setData(item(QStringLiteral("B"))->index(), QStringLiteral("BB"), Qt::EditRole));
        QCOMPARE(data.count(), 0);
        QCOMPARE(catalogueDump(), QStringLiteral("A-[A1-,A2-],BB"));

        // Empty tree: no layers.
        QVERIFY(m_widget->layers(false).isEmpty());
        QVERIFY(m_widget->layers(true).isEmpty());
    }
};

QTEST_MAIN(TestMapTreeWidget)
#include "tst_maptree_widget.moc"
