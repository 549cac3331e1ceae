#include "KaAttributeTablePannels.h"
#include "KaAttributeTableModel.h"
#include "SARibbonGalleryGroup.h"
#include "KaAttributeTableWidget.h"
#include "KaConfigIni.h"
#include "KaCoreModule.h"
#include "KaExportPropertyDialog.h"
#include "KaExportTask.h"
#include "KaLayerDataMetadata.h"
#include "KaMessageBox.h"
#include "KaProgressManagerBar.h"
#include "KaProviderRegister.h"
#include "TableTestUtil.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QUndoStack>
#include <QtTest>

#include <csignal>
#include <functional>
#include <sys/resource.h>

using namespace TableTest;

namespace
{
// Runs once the next modal dialog is up (message box or export dialog).
void whenModal(std::function<void(QWidget*)> act)
{
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, act]() {
        if (QWidget* modal = QApplication::activeModalWidget())
        {
            timer->stop();
            timer->deleteLater();
            act(modal);
        }
    });
    timer->start();
}

// Answers the next message box with Ok and records its text.
void answerMessage(QString* text)
{
    whenModal([text](QWidget* box) {
        QStringList texts;
        for (QLabel* label : box->findChildren<QLabel*>())
            texts << label->text();
        *text = texts.join('\n');
        if (auto* dialog = qobject_cast<QDialog*>(box))
            dialog->accept();
    });
}
}

class TestAttributesPannels : public QObject
{
    Q_OBJECT

    QString m_openLog;
    QTemporaryDir m_bin;

    struct Table
    {
        std::unique_ptr<KaAttributeWidget> window;
        KaAttributeTableWidget* table = nullptr;
    };
    static bool show(Table& t, KaVectorLayer* layer)
    {
        t.window.reset(new KaAttributeWidget(layer));
        t.table = t.window->attributeTableWidget();
        t.window->resize(800, 600);
        t.window->show();
        QSignalSpy thawed(t.table->attributeModel(), &KaAttributeTableModel::sigFrozenEnd);
        return thawed.wait(10000) && t.table->isEnabled();
    }
    static QAction* action(KaAttributeTableWidget* table, const QString& text)
    {
        for (QAction* a : table->findChildren<QAction*>())
            if (a->text() == text)
                return a;
        return nullptr;
    }
    static void clickRow(KaAttributeTableWidget* table, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QHeaderView* header = table->verticalHeader();
        const QPoint at(header->width() / 2, header->sectionViewportPosition(row) + header->sectionSize(row) / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, modifiers, at);
    }
    static QList<qint64> rowIds(KaAttributeTableWidget* table, QList<int> rows)
    {
        QList<qint64> ids;
        for (int row : rows)
            ids << table->model()->data(table->model()->index(row, 0)).toLongLong();
        return ids;
    }
    // The delegate's editor open in the table.
    static QWidget* openEditor(KaAttributeTableWidget* table)
    {
        for (QWidget* child : table->viewport()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (child->isVisible())
                return child;
        return nullptr;
    }
    static QString labelText(Table& t) { return t.window->findChild<QLabel*>("label")->text(); }

private slots:
    void initTestCase()
    {
        KaTest::resetProgramDir();
        KaCore::initialize();
        KaProviderRegister::instance()->registerMetadata(new KaLayerDataMetadata);
    }

    void exportPannelRefusesTemporaryLayers()
    {
        QTemporaryDir dir;
        auto layer = openShapefile(makeShapefile(dir.path(), 4), true);
        QVERIFY(layer);
        Table t;
        QVERIFY(show(t, layer.get()));
        KaAttributeTableExportPannel pannel;
        pannel.setAttributeTableWidget(t.table);
        QString told;
        answerMessage(&told);
        pannel.findChild<QToolButton*>()->defaultAction()->trigger();
        QVERIFY(told.contains("This function is not supported for temporary layers"));
    }

    void pannels()
    {
        QTemporaryDir dir;
        auto layer = makeNativeLayer(dir.path(), 5);
        QVERIFY(layer);
        Table a;
        QVERIFY(show(a, layer.get()));
        Table b;
        QVERIFY(show(b, layer.get()));
        b.table->setTableStyle(2);
        KaAttributeTableStylePannel style;
        auto* gallery = style.findChild<SARibbonGalleryGroup*>();
        QVERIFY(gallery);
        QCOMPARE(gallery->actionCount(), 3);
        style.setAttributeTableWidget(a.table);
        // Choosing "Double" makes rows 56 pixels high.
        emit gallery->triggered(gallery->actionAt(1));
        QCOMPARE(a.table->tableStyle(), 1);
        QCOMPARE(a.table->verticalHeader()->defaultSectionSize(), 56);
        style.setAttributeTableWidget(b.table);
        QCOMPARE(gallery->currentIndex().row(), 2);
        QVERIFY(gallery->actionAt(2)->isChecked());
        style.setAttributeTableWidget(nullptr);
        QCOMPARE(gallery->currentIndex().row(), 2);
        // Without a bound table the row actions do nothing.
        KaAttributeTableRowPannel rows;
        for (QToolButton* button : rows.findChildren<QToolButton*>())
            button->defaultAction()->trigger();
        QCOMPARE(rows.attributeTableWidget(), nullptr);
    }

};

QTEST_MAIN(TestAttributesPannels)
#include "tst_attributes_pannels.moc"
