/*
 * Drives the create dialog for folders and layers through its real modal loop and checks names,
 * layer kinds and chosen fields. Since exec() blocks, each answer is armed first as a polling
 * timer: runDialog arms the one for the dialog, and its callback arms further ones for a message
 * box or fields dialog before the click that opens it. The callbacks find child widgets by object
 * name, so renaming a widget in the dialog breaks them. Results are read from the dialog after
 * exec() returns, while it is still on the stack.
 */
#include "KaCore.h"
#include "KaCoreModule.h"
#include "KaFieldDefnEditDialog.h"
#include "KaMapCreateFolderOrLayer.h"
#include "KaMessageBox.h"
#include "KaTestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QTest>

#include <functional>

namespace
{
using Dialog = KaMapCreateFolderOrLayer;

// Runs fn once on the next visible modal dialog of type T (polling, so nested exec()
// loops are reached too).
template <typename T>
void whenModal(std::function<void(T*)> fn)
{
    // The timer has no parent and frees itself only once a matching dialog appears. Arm it just
    // when one is sure to open, or it polls on into later tests and answers a dialog there.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, fn]() {
        // The cast filters by type, so several pollers can wait at once: one armed for a message
        // box ignores the create dialog underneath it.
        auto* box = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        // Stopped before fn runs, because fn may open another modal loop in which this timer would
        // fire again and call fn twice.
        timer->stop();
        // Deferred deletion keeps the running lambda and its copy of fn alive: Qt frees the timer
        // only when control is back in the loop that called this slot, not in one nested inside
        // fn.
        timer->deleteLater();
        fn(box);
    });
    timer->start();
}

void answerBox(KaMessageBox::StandardButton button, QStringList* texts)
{
    whenModal<KaMessageBox>([button, texts](KaMessageBox* box) {
        // The text is read before the click, which ends the box. The list belongs to the caller
        // and must outlive the poller.
        texts->append(box->text());
        box->button(button)->click();
    });
}

QLineEdit* nameEdit(Dialog& d)
{
    return d.findChild<QLineEdit*>("lineEdit_name");
}

QComboBox* kindCombo(Dialog& d)
{
    return d.findChild<QComboBox*>("comboBox_layerType");
}

void click(Dialog& d, const char* button)
{
    d.findChild<QPushButton*>(button)->click();
}

// Runs the dialog modally; fn answers it from inside the loop. Returns exec()'s result.
int runDialog(Dialog& d, std::function<void(Dialog*)> fn)
{
    whenModal<Dialog>(fn);
    // A failed check inside fn leaves the dialog open: end it rather than hang.
    QTimer::singleShot(10000, &d, [&d]() { d.done(-1); });
    return d.exec();
}
} // namespace

// Lets the enum be a column type for addColumn and QFETCH in refusedNames; it has to stand at
// global scope, before that use.
Q_DECLARE_METATYPE(Dialog::E_KA_CREATE_TYPE)

class TestCreateDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KaTest::resetProgramDir();
        KaCore::initialize();
    }

    // One function: the remembered kind lives for the whole process.
    void kindIsRememberedAcrossDialogs()
    {
        {
            Dialog d(Dialog::E_KA_CREATE_LAYER, nullptr);
            // The tests choose kinds by position: 0 mixed, 1 point, 2 line, 3 polygon. Reordering
            // the combo box breaks them.
            QCOMPARE(kindCombo(d)->count(), 4);
            // Index 0 holds only while no layer dialog has been accepted in this process. Qt Test
            // runs slots in the order declared, so this function must stay ahead of those that
            // accept another kind.
            QCOMPARE(kindCombo(d)->currentIndex(), 0);
            QCOMPARE(nameEdit(d)->text(), QStringLiteral("New Mixed Layer"));
            QCOMPARE(d.GetSelectLayer(), int(KaMapCore::E_KA_LAYERS_MIXED));
            const int result = runDialog(d, [](Dialog* dlg) {
                kindCombo(*dlg)->setCurrentIndex(1);
                QCOMPARE(nameEdit(*dlg)->text(), QStringLiteral("New Point Layer"));
                click(*dlg, "pushButton_ok");
            });
            QCOMPARE(result, 1);
            QCOMPARE(d.GetSelectLayer(), int(KaMapCore::E_KA_LAYERS_POINT));
            QCOMPARE(d.GetCreateName(), QStringLiteral("New Point Layer"));
            QVERIFY(d.createLayerFeatureDefn().isEmpty());
        }
        {
            // A folder in between neither shows nor changes the kind.
            Dialog folder(Dialog::E_KA_CREATE_LAYER_FOLDER, nullptr);
            QVERIFY(kindCombo(folder)->isHidden());
            QVERIFY(folder.findChild<QPushButton*>("pushButton_Attribute")->isHidden());
            QVERIFY(folder.findChild<QLabel*>("label_2")->isHidden());
            QVERIFY(folder.findChild<QLabel*>("label")->text().isEmpty());
            QCOMPARE(nameEdit(folder)->text(), QStringLiteral("New Folder"));
            QCOMPARE(runDialog(folder, [](Dialog* dlg) { click(*dlg, "pushButton_ok"); }), 1);
            QCOMPARE(folder.GetCreateName(), QStringLiteral("New Folder"));
            QCOMPARE(folder.GetSelectLayer(), -1);
        }
        {
            // A cancelled layer dialog does not change it either.
            Dialog cancelled(Dialog::E_KA_CREATE_LAYER, nullptr);
            QCOMPARE(runDialog(cancelled,
                               [](Dialog* dlg) {
                                   kindCombo(*dlg)->setCurrentIndex(3);
                                   click(*dlg, "pushButton_cancel");
                               }),
                     0);
            QVERIFY(cancelled.GetCreateName().isEmpty());
        }
        Dialog next(Dialog::E_KA_CREATE_LAYER, nullptr);
        // Index 1 was accepted, index 3 was cancelled, and the folder had no kind, so the next
        // dialog opens at 1 with the matching default name.
        QCOMPARE(kindCombo(next)->currentIndex(), 1);
        QCOMPARE(nameEdit(next)->text(), QStringLiteral("New Point Layer"));
        QCOMPARE(next.GetSelectLayer(), int(KaMapCore::E_KA_LAYERS_POINT));
    }

    void typedNameSurvivesKindChange()
    {
        Dialog d(Dialog::E_KA_CREATE_LAYER, nullptr);
        QCOMPARE(runDialog(d,
                           [](Dialog* dlg) {
                               // setText emits textChanged but not textEdited, so the name must
                               // count as the user's own without the latter signal.
                               nameEdit(*dlg)->setText(QStringLiteral("道路"));
                               kindCombo(*dlg)->setCurrentIndex(2);
                               QCOMPARE(nameEdit(*dlg)->text(), QStringLiteral("道路"));
                               click(*dlg, "pushButton_ok");
                           }),
                 1);
        QCOMPARE(d.GetCreateName(), QStringLiteral("道路"));
        QCOMPARE(d.GetSelectLayer(), int(KaMapCore::E_KA_LAYERS_LINE));
    }

    void refusedNames_data()
    {
        QTest::addColumn<Dialog::E_KA_CREATE_TYPE>("type");
        QTest::addColumn<QString>("name");
        QTest::newRow("empty layer") << Dialog::E_KA_CREATE_LAYER << QString();
        QTest::newRow("blank layer") << Dialog::E_KA_CREATE_LAYER << QStringLiteral(" \t ");
        QTest::newRow("blank folder") << Dialog::E_KA_CREATE_LAYER_FOLDER << QStringLiteral("   ");
        QTest::newRow("empty feature folder") << Dialog::E_KA_CREATE_FEATURE_FOLDER << QString();
        // One past the limit: 255 of the same character pass in acceptedNames. The character takes
        // three bytes in UTF-8, so 255 of them are 765 bytes, which shows that the limit counts
        // characters, not bytes.
        QTest::newRow("256 characters") << Dialog::E_KA_CREATE_LAYER << QString(256, QChar(0x8DEF));
        QTest::newRow("256 characters folder") << Dialog::E_KA_CREATE_LAYER_FOLDER << QString(256, 'a');
    }

    // A refused name is answered with a message; the dialog stays open with the focus
    // on the name, and a good name is then accepted as typed.
    void refusedNames()
    {
        QFETCH(Dialog::E_KA_CREATE_TYPE, type);
        QFETCH(QString, name);
        Dialog d(type, nullptr);
        QStringList told;
        bool stayedOpen = false;
        bool focusBack = false;
        const int result = runDialog(d, [&](Dialog* dlg) {
            nameEdit(*dlg)->setText(name);
            nameEdit(*dlg)->clearFocus();
            // Focus is moved to the OK button first; otherwise the later focus check would pass
            // even if the dialog never set it back.
            dlg->findChild<QPushButton*>("pushButton_ok")->setFocus();
            answerBox(KaMessageBox::Ok, &told);
            click(*dlg, "pushButton_ok");
            // Kept in flags and checked after the loop: a failing QVERIFY here would only leave
            // the lambda, with the dialog open until the timeout.
            stayedOpen = dlg->isVisible() && dlg->result() == 0;
            focusBack = dlg->focusWidget() == nameEdit(*dlg);
            nameEdit(*dlg)->setText(QStringLiteral("ok name"));
            click(*dlg, "pushButton_ok");
        });
        QCOMPARE(told.size(), 1);
        QVERIFY(!told.first().isEmpty());
        QVERIFY(stayedOpen);
        QVERIFY(focusBack);
        QCOMPARE(result, 1);
        QCOMPARE(d.GetCreateName(), QStringLiteral("ok name"));
    }

    void acceptedNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("slash") << QStringLiteral("roads/2024");
        QTest::newRow("dot dot") << QStringLiteral("..");
        // Blanks around a name stay, although a name of nothing but blanks is refused.
        QTest::newRow("leading blanks") << QStringLiteral("  rivers ");
        QTest::newRow("255 characters") << QString(255, QChar(0x8DEF));
    }

    // Names are display names: kept exactly as typed, path characters included.
    void acceptedNames()
    {
        QFETCH(QString, name);
        Dialog d(Dialog::E_KA_CREATE_FEATURE_FOLDER, nullptr);
        QStringList told;
        // Answers any message box for as long as this test runs, and no longer.
        QTimer watcher;
        // whenModal would not do here: no box is expected, so its timer would outlive the test.
        // This one stops when it goes out of scope.
        watcher.setInterval(10);
        connect(&watcher, &QTimer::timeout, [&told]() {
            if (auto* box = qobject_cast<KaMessageBox*>(QApplication::activeModalWidget())) {
                told << box->text();
                box->button(KaMessageBox::Ok)->click();
            }
        });
        watcher.start();
        const int result = runDialog(d, [&](Dialog* dlg) {
            nameEdit(*dlg)->setText(name);
            click(*dlg, "pushButton_ok");
        });
        QCOMPARE(result, 1);
        QVERIFY(told.isEmpty());
        QCOMPARE(d.GetCreateName(), name);
    }

    // Fields start from the kind's system fields; changing the kind after choosing
    // fields asks first: No keeps kind and fields, Yes clears them.
    void fieldsAndKindChange()
    {
        Dialog d(Dialog::E_KA_CREATE_LAYER, nullptr);
        QStringList offered;
        QStringList told;
        int indexAfterNo = -1;
        int kindAfterNo = -1;
        int fieldsAfterNo = -1;
        bool clearedAfterYes = false;
        const int result = runDialog(d, [&](Dialog* dlg) {
            kindCombo(*dlg)->setCurrentIndex(1);
            // Cancelled fields dialog: nothing chosen.
            whenModal<KaFieldDefnEditDialog>([](KaFieldDefnEditDialog* f) { f->cancelButton()->click(); });
            click(*dlg, "pushButton_Attribute");
            // Returning early leaves the dialog open, so the timeout ends it with -1 and the
            // result check fails.
            if (!dlg->createLayerFeatureDefn().isEmpty())
                return;
            whenModal<KaFieldDefnEditDialog>([&](KaFieldDefnEditDialog* f) {
                // Taken before a field is added, so the count expected later is offered.size() +
                // 1.
                offered = f->featureDefn().names();
                f->addButton()->click();
                f->okButton()->click();
            });
            click(*dlg, "pushButton_Attribute");

            answerBox(KaMessageBox::No, &told);
            kindCombo(*dlg)->setCurrentIndex(3);
            indexAfterNo = kindCombo(*dlg)->currentIndex();
            kindAfterNo = dlg->GetSelectLayer();
            fieldsAfterNo = dlg->createLayerFeatureDefn().count();

            answerBox(KaMessageBox::Yes, &told);
            // This is a change again only because No put the combo back to 1; were it still at 3,
            // no signal would come and no question would be asked.
            kindCombo(*dlg)->setCurrentIndex(3);
            clearedAfterYes = dlg->createLayerFeatureDefn().isEmpty();
            click(*dlg, "pushButton_ok");
        });
        QCOMPARE(result, 1);
        QCOMPARE(offered, KaCoreModule::defaultSystemFeatureDefn(KaMapCore::E_KA_LAYERS_POINT).names());
        // One question for each of the two tries; the first kind change, made before fields were
        // chosen, asks nothing.
        QCOMPARE(told.size(), 2);
        QCOMPARE(told.first(), QStringLiteral("切换图层类型，将丢失当前图层新添加的字段，确认要切换吗？"));
        QCOMPARE(indexAfterNo, 1);
        QCOMPARE(kindAfterNo, int(KaMapCore::E_KA_LAYERS_POINT));
        QCOMPARE(fieldsAfterNo, offered.size() + 1);
        QVERIFY(clearedAfterYes);
        QCOMPARE(d.GetSelectLayer(), int(KaMapCore::E_KA_LAYERS_POLYGON));
        QVERIFY(d.createLayerFeatureDefn().isEmpty());
    }

    // Fields chosen and kept through to the result.
    void chosenFieldsAreTheResult()
    {
        Dialog d(Dialog::E_KA_CREATE_LAYER, nullptr);
        KaFeatureDefn chosen;
        const int result = runDialog(d, [&](Dialog* dlg) {
            kindCombo(*dlg)->setCurrentIndex(2);
            whenModal<KaFieldDefnEditDialog>([&](KaFieldDefnEditDialog* f) {
                f->addButton()->click();
                // Copied after the new field is added and before OK closes the fields dialog, so
                // it is exactly what the create dialog should hand back.
                chosen = f->featureDefn();
                f->okButton()->click();
            });
            click(*dlg, "pushButton_Attribute");
            click(*dlg, "pushButton_ok");
        });
        QCOMPARE(result, 1);
        QCOMPARE(d.GetSelectLayer(), int(KaMapCore::E_KA_LAYERS_LINE));
        // The test never adds this field itself: it comes with the system fields of the line kind
        // picked above.
        QVERIFY(chosen.contains(QStringLiteral("ka_length")));
        QVERIFY(chosen.contains(QStringLiteral("New Field")));
        QCOMPARE(d.createLayerFeatureDefn(), chosen);
        QCOMPARE(d.createLayerFeatureDefn().names(), chosen.names());
    }
};

QTEST_MAIN(TestCreateDialog)
#include "tst_maptree_create_dialog.moc"
