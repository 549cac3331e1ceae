#include "KaBaseMapTestSupport.h"
#include "KaCustomMapInfoEditDialog.h"
#include "KaDialogTestSupport.h"
#include "KaLayersManagerDialog.h"
#include "KaMapURLInfoEditWidget.h"
#include "KaTestHttpServer.h"

#include <QImage>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QToolButton>

using namespace KaDialogTest;

namespace
{
QTableWidget* tableOf(KaLayersManagerDialog& dialog)
{
    return dialog.findChild<QTableWidget*>(QStringLiteral("tableWidget"));
}

// Fills the next add or edit form and presses OK.
void fillNextForm(const QString& name, const QString& url, const QString& icon = QString())
{
    whenModal<KaCustomMapInfoEditDialog>([=](KaCustomMapInfoEditDialog* form) {
        form->findChild<QLineEdit*>(QStringLiteral("lineEdit_MapName"))->setText(name);
        if (!url.isNull())
            form->findChild<KaMapURLInfoEditWidget*>(QStringLiteral("widget_Satellite"))->setMapUrl(url);
        if (!icon.isEmpty())
            form->findChild<QToolButton*>(QStringLiteral("toolButton_MapIcon"))->setProperty("Map_Icon", icon);
        form->findChild<QPushButton*>(QStringLiteral("pushButton_Ok"))->click();
    });
}

QString md5sum(const QString& path)
{
    return KaTest::runTool(QStringLiteral("md5sum"), {path}).section(QLatin1Char(' '), 0, 0);
}

KaCustomMapInfo source(int id, const QString& name, const QString& icon = QString())
{
    KaCustomMapInfo info;
    info.setId(id);
    info.setName(name);
    info.setUrl(2, QStringLiteral("https://user.example.com/%1/{z}/{x}/{y}").arg(id));
    if (!icon.isEmpty())
        info.setIconPath(icon);
    return info;
}

QList<int> customIds()
{
    QList<int> ids;
    for (const KaCustomMapInfo& info : KaMapManager::instance()->customMaps())
        ids << info.id();
    return ids;
}
}

class TestMapSourceManager : public QObject
{
    Q_OBJECT
    KaTest::HttpServer m_server;
    QString m_outside; // a folder outside the user map-icon folder

    void resetCatalogue(const QList<KaCustomMapInfo>& sources)
    {
        KaMapManager* manager = KaMapManager::instance();
        for (int id : customIds())
            manager->removeCustomMapInfo(id);
        for (const KaCustomMapInfo& info : sources)
            QCOMPARE(manager->appendCustomMapInfo(info), info.id());
    }

private slots:
    void initTestCase()
    {
        KaTest::resetProgramDir();
        KaBaseMapTest::useSettingsFile();
        KaBaseMapTest::setService("ListServer", m_server.baseUrl());
        KaBaseMapTest::waitForRefresh(KaMapManager::instance());
        QCOMPARE(KaMapManager::instance()->maps().size(), 3);
        m_outside = KaCoreModule::GetDataDir() + QStringLiteral("/outside");
        QDir().mkpath(m_outside);
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(m_outside + QStringLiteral("/icon.png")));
    }

    void init() { resetCatalogue({}); }

    void listsBuiltInAndUserMaps()
    {
        resetCatalogue({source(1000, "a"), source(1001, "b")});
        KaLayersManagerDialog dialog;
        QTableWidget* table = tableOf(dialog);
        QCOMPARE(table->rowCount(), 5);
        QCOMPARE(table->item(0, 1)->text(), QStringLiteral("卫星影像全国一张图"));
        QCOMPARE(table->item(0, 3)->text(), QStringLiteral("(System)"));
        QCOMPARE(table->item(2, 3)->data(Qt::UserRole + 1).toInt(), 3);
        QCOMPARE(table->item(3, 3)->data(Qt::UserRole + 2).toInt(), 1);
        QCOMPARE(table->item(4, 0)->text(), QStringLiteral("5"));
        QCOMPARE(KaMapViewTestSeam::nextMapSourceId(dialog), 1002);
    }

    void addEditDeleteAndApply()
    {
        resetCatalogue({source(1000, "keep"), source(1001, "change"), source(1002, "drop")});
        KaLayersManagerDialog dialog;
        dialog.show();
        QSignalSpy selected(&dialog, &KaLayersManagerDialog::sigSelectMap);
        QSignalSpy updated(KaMapManager::instance(), &KaMapManager::sigUpdateCustomMapInfo);
        QTableWidget* table = tableOf(dialog);

        fillNextForm(QStringLiteral("new"), QStringLiteral("https://new.example.com/{z}/{x}/{y}"),
                     m_outside + QStringLiteral("/icon.png"));
        dialog.slotAddCustomMap();
        QCOMPARE(table->rowCount(), 7);
        QCOMPARE(table->item(6, 3)->data(Qt::UserRole + 2).toInt(), 2);
        QCOMPARE(table->item(6, 3)->data(Qt::UserRole + 1).toInt(), 1003);

        fillNextForm(QStringLiteral("changed"), QString());
        dialog.slotItemClicked(table->item(4, 3));
        QCOMPARE(table->item(4, 1)->text(), QStringLiteral("changed"));
        QCOMPARE(table->item(4, 3)->data(Qt::UserRole + 2).toInt(), 3);
        // A click on another column opens nothing.
        dialog.slotItemClicked(table->item(4, 1));

        table->clearSelection();
        table->selectRow(5);
        answerMessage(nullptr, KaMessageBox::Yes);
        dialog.slotDelCustomMap();
        QCOMPARE(table->rowCount(), 6);
        QCOMPARE(customIds(), (QList<int>{1000, 1001, 1002})); // nothing written yet

        dialog.slotApply();
        QCOMPARE(customIds(), (QList<int>{1000, 1001, 1003}));
        QCOMPARE(KaMapManager::instance()->customMapInfo(1001).name(), QStringLiteral("changed"));
        QCOMPARE(updated.count(), 1);
        QCOMPARE(selected.count(), 1);
        QVERIFY(dialog.isChanged());
        // The icon was copied into the user map-icon folder.
        const QString icon = KaMapManager::instance()->customMapInfo(1003).iconPath();
        QVERIFY2(icon.startsWith(KaCoreModule::GetUserCustomMapIconDir() + "/"), qPrintable(icon));
        QVERIFY(icon.endsWith(".png"));
        QCOMPARE(md5sum(icon), md5sum(m_outside + QStringLiteral("/icon.png")));
        QCOMPARE(KaBaseMapTest::jq(KaMapViewTestSeam::customMapPath(), "[.map_list[].id]"),
                 QStringLiteral("[1000,1001,1003]"));
        // The table shows the catalogue again.
        QCOMPARE(table->rowCount(), 6);
        QCOMPARE(table->item(5, 3)->data(Qt::UserRole + 2).toInt(), 1);
    }

    void deleteTakesTheSelectedRow()
    {
        resetCatalogue({source(1000, "a"), source(1001, "b"), source(1002, "c")});
        KaLayersManagerDialog dialog;
        dialog.show();
        QTableWidget* table = tableOf(dialog);
        table->setCurrentCell(3, 1);
        table->clearSelection();
        table->selectionModel()->select(table->model()->index(5, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QString question;
        answerMessage(&question, KaMessageBox::Yes);
        dialog.slotDelCustomMap();
        QCOMPARE(question, QStringLiteral("确认要删除\"c\"图源吗?"));
        dialog.slotApply();
        QCOMPARE(customIds(), (QList<int>{1000, 1001}));
    }

    void pendingChangesThatNeverReachTheCatalogue()
    {
        resetCatalogue({source(1000, "a")});
        const QByteArray before = KaBaseMapTest::readAll(KaMapViewTestSeam::customMapPath());
        {
            // Added, then deleted before Apply.
            KaLayersManagerDialog dialog;
            dialog.show();
            fillNextForm(QStringLiteral("temp"), QStringLiteral("https://t.example.com/{z}"));
            dialog.slotAddCustomMap();
            tableOf(dialog)->clearSelection();
            tableOf(dialog)->selectRow(4);
            answerMessage(nullptr, KaMessageBox::Yes);
            dialog.slotDelCustomMap();
            QSignalSpy selected(&dialog, &KaLayersManagerDialog::sigSelectMap);
            dialog.slotApply();
            QCOMPARE(selected.count(), 1);
            QVERIFY(!dialog.isChanged());
        }
        {
            // Changes, then Cancel.
            KaLayersManagerDialog dialog;
            dialog.show();
            QSignalSpy selected(&dialog, &KaLayersManagerDialog::sigSelectMap);
            fillNextForm(QStringLiteral("temp"), QStringLiteral("https://t.example.com/{z}"));
            dialog.slotAddCustomMap();
            tableOf(dialog)->clearSelection();
            tableOf(dialog)->selectRow(3);
            answerMessage(nullptr, KaMessageBox::Yes);
            dialog.slotDelCustomMap();
            dialog.slotCancel();
            QCOMPARE(selected.count(), 0);
        }
        {
            // Deletion not confirmed.
            KaLayersManagerDialog dialog;
            dialog.show();
            tableOf(dialog)->selectRow(3);
            answerMessage(nullptr, KaMessageBox::No);
            dialog.slotDelCustomMap();
            QCOMPARE(tableOf(dialog)->rowCount(), 4);
        }
        QCOMPARE(KaBaseMapTest::readAll(KaMapViewTestSeam::customMapPath()), before);
        QCOMPARE(customIds(), QList<int>{1000});
    }

    void changedThenDeletedIsUpdatedThenRemoved()
    {
        resetCatalogue({source(1000, "a"), source(1001, "b")});
        KaLayersManagerDialog dialog;
        dialog.show();
        QSignalSpy updated(KaMapManager::instance(), &KaMapManager::sigUpdateCustomMapInfo);
        QSignalSpy removed(KaMapManager::instance(), &KaMapManager::sigRemoveCustomMapInfo);
        fillNextForm(QStringLiteral("b2"), QString());
        dialog.slotItemDoubleClicked(tableOf(dialog)->item(4, 0));
        tableOf(dialog)->clearSelection();
        tableOf(dialog)->selectRow(4);
        answerMessage(nullptr, KaMessageBox::Yes);
        dialog.slotDelCustomMap();
        dialog.slotApply();
        QCOMPARE(updated.count(), 1);
        QCOMPARE(removed.count(), 1);
        QCOMPARE(customIds(), QList<int>{1000});
    }

    void builtInRowsStayPut()
    {
        KaLayersManagerDialog dialog;
        dialog.show();
        auto* del = dialog.findChild<QPushButton*>(QStringLiteral("pushButton_Del"));
        tableOf(dialog)->selectRow(1);
        QVERIFY(!del->isEnabled());
        dialog.slotDelCustomMap();
        dialog.slotItemClicked(tableOf(dialog)->item(1, 3));
        QCOMPARE(tableOf(dialog)->rowCount(), 3);
        tableOf(dialog)->clearSelection();
        QVERIFY(del->isEnabled());
    }

    void limitOfOneHundredRows()
    {
        QList<KaCustomMapInfo> sources;
        for (int i = 0; i < 96; ++i)
            sources << source(1000 + i, QStringLiteral("s%1").arg(i));
        resetCatalogue(sources);
        KaLayersManagerDialog dialog;
        dialog.show();
        fillNextForm(QStringLiteral("97th"), QStringLiteral("https://t.example.com/{z}"));
        dialog.slotAddCustomMap();
        QCOMPARE(tableOf(dialog)->rowCount(), 100);
        const QString limit = QStringLiteral("The maximum number of maps has been reached, no more maps can be added.");
        QString message;
        answerMessage(&message);
        dialog.slotAddCustomMap();
        QCOMPARE(message, limit);
        message.clear();
        answerMessage(&message);
        dialog.slotScanCodeAdd();
        QCOMPARE(message, limit);
        QCOMPARE(tableOf(dialog)->rowCount(), 100);
    }

    void iconCleanUpStaysInItsFolder()
    {
        const QString folder = KaCoreModule::GetUserCustomMapIconDir();
        const QString outsideFile = m_outside + QStringLiteral("/precious.png");
        const QString linkedFile = m_outside + QStringLiteral("/linked.png");
        QVERIFY(QFile::copy(m_outside + QStringLiteral("/icon.png"), outsideFile));
        QVERIFY(QFile::copy(m_outside + QStringLiteral("/icon.png"), linkedFile));
        QVERIFY(QFile::link(linkedFile, folder + QStringLiteral("/link.png")));
        const QString ownCopy = folder + QStringLiteral("/own.png");
        const QString sharedCopy = folder + QStringLiteral("/shared.png");
        QVERIFY(QFile::copy(m_outside + QStringLiteral("/icon.png"), ownCopy));
        QVERIFY(QFile::copy(m_outside + QStringLiteral("/icon.png"), sharedCopy));
        resetCatalogue({source(1000, "dots", folder + QStringLiteral("/../outside/precious.png")),
                        source(1001, "link", folder + QStringLiteral("/link.png")), source(1002, "own", ownCopy),
                        source(1003, "shared a", sharedCopy), source(1004, "shared b", sharedCopy)});
        KaLayersManagerDialog dialog;
        dialog.show();
        tableOf(dialog)->selectAll();
        tableOf(dialog)->clearSelection();
        for (int row : {3, 4, 5, 6}) {
            tableOf(dialog)->selectionModel()->select(tableOf(dialog)->model()->index(row, 0),
                                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        answerMessage(nullptr, KaMessageBox::Yes);
        dialog.slotDelCustomMap();
        dialog.slotApply();
        QCOMPARE(customIds(), QList<int>{1004});
        QVERIFY(QFile::exists(outsideFile));
        QVERIFY(QFile::exists(linkedFile));
        QVERIFY(!QFile::exists(ownCopy));
        QVERIFY(QFile::exists(sharedCopy)); // still named by source 1004
        QFile::remove(folder + QStringLiteral("/link.png"));
        QFile::remove(sharedCopy);
    }
};

QTEST_MAIN(TestMapSourceManager)
#include "tst_mapsource_manager.moc"
