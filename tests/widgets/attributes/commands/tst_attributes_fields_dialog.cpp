/*
 * Qt Test cases that drive the field definition dialog through its own table, buttons and menu,
 * then through a real layer file with undo, and lastly check the field panel and the key filter
 * for field inputs. Dialogs and message boxes block in their own event loop, so a test arms a
 * polling timer first and then makes the click that opens the box; the timer answers it from
 * inside that loop. Texts of answered boxes land in a list owned by the test, which is compared
 * after the click returns. Expected rows and counts build on a fixed set of four stored fields.
 */
#include "KaCheckBoxHeaderView.h"
#include "KaCore.h"
#include "KaCoreModule.h"
#include "KaFieldDefnEditDialog.h"
#include "KaFieldInputFilter.h"
#include "KaFieldPannel.h"
#include "KaLayerDataMetadata.h"
#include "KaLayerVectorLayer.h"
#include "KaMessageBox.h"
#include "KaMultiGeometryDataProvider.h"
#include "KaProviderRegister.h"
#include "LayerstoreTestUtil.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTranslator>
#include <QUndoStack>
#include <QTest>

#include <functional>

using namespace LayerstoreTest;

namespace
{
// Runs fn on the next modal dialog of type T once it is shown (polling, so nested
// exec() loops are reached too).
template <typename T>
void whenModal(std::function<void(T*)> fn)
{
    // Has no parent and deletes itself after one hit, so one call serves one dialog. Call it just
    // before the blocking action, since nothing after that action runs until the dialog closes.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, fn]() {
        auto* box = qobject_cast<T*>(QApplication::activeModalWidget());
        // Another widget type, or a dialog still being shown, leaves the timer running for a new
        // try 10 ms later.
        if (!box || !box->isVisible())
            return;
        // Stopped before fn runs, because fn may click something that opens a nested modal loop,
        // and a running timer would then fire again. The deferred deletion is not carried out
        // inside such a nested loop, so the timer and the captured fn outlive the call.
        timer->stop();
        timer->deleteLater();
        fn(box);
    });
    timer->start();
}

// Answers the next message box with the given button and records its text.
void answerBox(KaMessageBox::StandardButton button, QStringList* texts)
{
    // Keeps the bare pointer, so the list must live until the box has been answered. The text is
    // taken before the click because the click closes the box.
    whenModal<KaMessageBox>([button, texts](KaMessageBox* box) {
        texts->append(box->text());
        box->button(button)->click();
    });
}

// Builds a field that counts as already stored. Provider origin is what sets it apart from fields
// added in the dialog, which carry the edit origin: its name cell is locked and its deletion
// raises a question.
KaFieldDefn providerField(const QString& name, KaFieldType type)
{
    KaFieldDefn f(name, type);
    f.setOrigin(KaFieldOriginProvider);
    return f;
}

// The order fixes the row numbers used below: ka_name 0, height 1, note 2, count 3. The first
// field added in a dialog therefore lands in row 4.
KaFeatureDefn existingFields()
{
    return fields({providerField("ka_name", KaFieldString), providerField("height", KaFieldReal),
                   providerField("note", KaFieldString), providerField("count", KaFieldInteger64)});
}

// Column 0 holds the check box. Setting its state emits the table's change signal, through which
// the dialog can update the delete button and header.
void checkRow(KaFieldDefnEditDialog& dialog, int row, bool on = true)
{
    dialog.tableWidget()->item(row, 0)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

// Column 2 holds the name; column 1 is the running number and column 3 the type.
QStringList tableNames(KaFieldDefnEditDialog& dialog)
{
    QStringList names;
    for (int row = 0; row < dialog.tableWidget()->rowCount(); ++row)
        names << dialog.tableWidget()->item(row, 2)->text();
    return names;
}
}

// Test slots build their own dialogs, so they share no table state. The application's undo stack
// is shared, and the layer test clears it before and after use.
class TestFieldsDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KaTest::resetProgramDir();
        KaCore::initialize();
        KaProviderRegister::instance()->registerMetadata(new KaLayerDataMetadata);
        qRegisterMetaType<Qt::CheckState>();
    }

    void addNamesAndSystemFields()
    {
        // The third argument is the geometry kind: the checks below tie 1 to the point set of
        // system fields, 3 to the polygon set, 4 to all of them and -1 to none.
        KaFieldDefnEditDialog dialog(existingFields(), "roads", 1);
        QCOMPARE(dialog.size(), QSize(460, 300));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("[roads] Fields"));
        QCOMPARE(dialog.tableWidget()->rowCount(), 4);
        QCOMPARE(dialog.tableWidget()->item(1, 3)->text(), QStringLiteral("Double"));
        QCOMPARE(dialog.tableWidget()->item(3, 3)->text(), QStringLiteral("Int"));
        QVERIFY(!dialog.deleteButton()->isEnabled());
        // Three clicks give rows 4 to 6. The first takes the plain default name and the next two
        // get the suffixes 1 and 2, so names stay unique without the user's help; the last added
        // row becomes current.
        for (int i = 0; i < 3; ++i)
            dialog.addButton()->click();
        QCOMPARE(tableNames(dialog).mid(4), (QStringList{"New Field", "New Field 1", "New Field 2"}));
        QCOMPARE(dialog.addedFieldDefns().size(), 3);
        QCOMPARE(dialog.addedFieldDefns().at(0).type(), KaFieldString);
        QCOMPARE(dialog.tableWidget()->currentRow(), 6);
        QVERIFY(dialog.tableWidget()->item(6, 2)->flags() & Qt::ItemIsEditable);
        QVERIFY(!(dialog.tableWidget()->item(0, 2)->flags() & Qt::ItemIsEditable));

        // System fields follow the geometry kind.
        QStringList offered;
        for (QAction* a : dialog.addButton()->menu()->actions())
            offered << a->text();
        // Compares names and order, so the menu must list the fields in the sequence of the
        // default definition.
        QCOMPARE(offered, KaCoreModule::defaultSystemFeatureDefn(KaMapCore::E_KA_LAYERS_POINT).names());
        KaFieldDefnEditDialog polygon(KaFeatureDefn(), "p", 3);
        QStringList polygonOffered;
        for (QAction* a : polygon.addButton()->menu()->actions())
            polygonOffered << a->text();
        QCOMPARE(polygonOffered, KaCoreModule::defaultSystemFeatureDefn(KaMapCore::E_KA_LAYERS_POLYGON).names());
        KaFieldDefnEditDialog mixed(KaFeatureDefn(), "m", 4);
        QCOMPARE(mixed.addButton()->menu()->actions().size(), KaCoreModule::systemFeatureDefn().count());
        KaFieldDefnEditDialog none(KaFeatureDefn(), "n", -1);
        QVERIFY(none.addButton()->menu()->actions().isEmpty());

        // A system field in use is refused; a free one gets a row with a locked type.
        QStringList told;
        // Must be armed before the trigger, which does not return until the box is closed.
        answerBox(KaMessageBox::Ok, &told);
        dialog.addButton()->menu()->actions().first()->trigger(); // ka_name exists
        QCOMPARE(told, QStringList{"操作无法完成，已存在 ka_name 属性字段"});
        // Still 4 stored plus 3 added rows: the refusal leaves the table alone.
        QCOMPARE(dialog.tableWidget()->rowCount(), 7);
        const QString memo = "ka_memo";
        for (QAction* a : dialog.addButton()->menu()->actions()) {
            if (a->text() == memo)
                a->trigger();
        }
        QCOMPARE(dialog.tableWidget()->rowCount(), 8);
        QCOMPARE(dialog.addedFieldDefns().last().name(), memo);
        QCOMPARE(dialog.addedFieldDefns().last().origin(), KaFieldOriginEdit);
        QVERIFY(!(dialog.tableWidget()->item(7, 3)->flags() & Qt::ItemIsEditable));
    }

    // Edits name cells directly. The dialog reacts to the change signal before setText returns,
    // which is why the next line can already check the corrected text.
    void renameRules()
    {
        KaFieldDefnEditDialog dialog(existingFields(), "l", 1);
        dialog.addButton()->click();
        QTableWidget* table = dialog.tableWidget();
        QTableWidgetItem* name = table->item(4, 2);

        // The name of a remaining field is put back.
        name->setText("note");
        QCOMPARE(name->text(), QStringLiteral("New Field"));
        QCOMPARE(dialog.addedFieldDefns().first().name(), QStringLiteral("New Field"));

        // A field deleted in the same dialog frees its name.
        QStringList told;
        checkRow(dialog, 2);
        answerBox(KaMessageBox::Yes, &told);
        dialog.deleteButton()->click();
        QCOMPARE(told.size(), 1);
        QCOMPARE(dialog.removedFieldNames(), QStringList{"note"});
        // Fetched again because removing row 2 moves the added field from row 4 to row 3, and the
        // old item pointer should not be relied on after the table changed.
        name = table->item(3, 2);
        name->setText("note");
        QCOMPARE(name->text(), QStringLiteral("note"));
        QCOMPARE(dialog.addedFieldDefns().first().name(), QStringLiteral("note"));

        // A system name fixes the type and locks it; another name unlocks but keeps it.
        name->setText("ka_x");
        // The added field started as a string, so the real type here comes from the system field
        // of that name.
        QCOMPARE(dialog.addedFieldDefns().first().type(), KaFieldReal);
        QCOMPARE(table->item(3, 3)->text(), QStringLiteral("Double"));
        QVERIFY(!(table->item(3, 3)->flags() & Qt::ItemIsEditable));
        name->setText("width");
        QVERIFY(table->item(3, 3)->flags() & Qt::ItemIsEditable);
        // Leaving the system name does not bring back the string type the field had at first.
        QCOMPARE(dialog.addedFieldDefns().first().type(), KaFieldReal);

        // Retyping through the type cell.
        table->item(3, 3)->setData(Qt::UserRole, int(KaFieldDateTime));
        // The type cell keeps its value as an int under Qt::UserRole; writing that role changes
        // the definition, just as an edit of the cell would.
        QCOMPARE(dialog.addedFieldDefns().first().type(), KaFieldDateTime);

        // The result is the stored fields less the removed ones, in their old order, followed by
        // the added ones: note is gone and width comes last.
        const KaFeatureDefn result = dialog.featureDefn();
        QCOMPARE(result.names(), (QStringList{"ka_name", "height", "count", "width"}));
        QCOMPARE(result.at("width").type(), KaFieldDateTime);
    }

    // The list of texts is shared by the blocks and keeps growing, hence the checks on its last
    // entry.
    void deleteQuestions()
    {
        QStringList told;
        {
            // An added field goes without a question.
            KaFieldDefnEditDialog dialog(existingFields(), "l", 1);
            dialog.addButton()->click();
            checkRow(dialog, 4);
            QVERIFY(dialog.deleteButton()->isEnabled());
            // No answer is armed here on purpose: a question would keep this click from returning.
            dialog.deleteButton()->click();
            QVERIFY(dialog.addedFieldDefns().isEmpty());
            QCOMPARE(dialog.tableWidget()->rowCount(), 4);
            QVERIFY(!dialog.deleteButton()->isEnabled());
        }
        {
            // Several stored fields: one question with the count; No keeps them.
            KaFieldDefnEditDialog dialog(existingFields(), "l", 1);
            checkRow(dialog, 1);
            checkRow(dialog, 3);
            auto* header = static_cast<KaCheckBoxHeaderView*>(dialog.tableWidget()->horizontalHeader());
            // Two of four rows are checked, so the header shows the partial state.
            QCOMPARE(header->checkState(), Qt::PartiallyChecked);
            answerBox(KaMessageBox::No, &told);
            dialog.deleteButton()->click();
            QCOMPARE(told.last(), QStringLiteral("删除字段将导致数据丢失，确认要删除这 2 项吗？"));
            QVERIFY(dialog.removedFieldNames().isEmpty());
            answerBox(KaMessageBox::Yes, &told);
            // The rows are not checked again: answering No left both check marks in place, so a
            // second click asks about the same two fields.
            dialog.deleteButton()->click();
            // The order is part of the expectation: count from row 3 comes before height from row
            // 1.
            QCOMPARE(dialog.removedFieldNames(), (QStringList{"count", "height"}));
            QCOMPARE(tableNames(dialog), (QStringList{"ka_name", "note"}));
            // Running numbers close up after a deletion: note had number 3 and now, in row 1, has
            // 2.
            QCOMPARE(dialog.tableWidget()->item(1, 1)->text(), QStringLiteral("2"));
            QCOMPARE(header->checkState(), Qt::Unchecked);
        }
        {
            // One stored field: named in the question.
            KaFieldDefnEditDialog dialog(existingFields(), "l", 1);
            checkRow(dialog, 2);
            answerBox(KaMessageBox::Yes, &told);
            dialog.deleteButton()->click();
            QCOMPARE(told.last(), QStringLiteral("删除\"note\"字段，将导致该字段的数据丢失，确认要删除吗？"));
        }
        {
            // The name field refuses the whole deletion; the label field asks first.
            KaFieldDefnEditDialog dialog(existingFields(), "l", 1);
            dialog.setNameField("ka_name");
            dialog.setLabelField("note");
            checkRow(dialog, 0);
            // height could be deleted by itself; it is checked too in order to show that one
            // refused field stops the whole selection.
            checkRow(dialog, 1);
            answerBox(KaMessageBox::Ok, &told);
            dialog.deleteButton()->click();
            QCOMPARE(told.last(), QStringLiteral("操作无法完成，因为\"ka_name\"字段已用于要素名称显示"));
            QVERIFY(dialog.removedFieldNames().isEmpty());
            // Both marks are cleared so that note is the sole selected field and the label
            // question is the one that appears.
            checkRow(dialog, 0, false);
            checkRow(dialog, 1, false);
            checkRow(dialog, 2);
            answerBox(KaMessageBox::No, &told);
            dialog.deleteButton()->click();
            QCOMPARE(told.last(), QStringLiteral("字段\"note\"已用于地图标注显示，确定要删除吗？"));
            QVERIFY(dialog.removedFieldNames().isEmpty());
        }
        {
            // The header's check box checks every row.
            KaFieldDefnEditDialog dialog(existingFields(), "l", 1);
            auto* header = static_cast<KaCheckBoxHeaderView*>(dialog.tableWidget()->horizontalHeader());
            // Emitted by hand in place of a mouse click on the header's check box.
            emit header->sigCheckStateChanged(Qt::Checked);
            for (int row = 0; row < 4; ++row)
                QCOMPARE(dialog.tableWidget()->item(row, 0)->checkState(), Qt::Checked);
            QVERIFY(dialog.deleteButton()->isEnabled());
        }
    }

    // Read-only mode disables the buttons, not the check marks, so both ways of checking rows are
    // tried: a single row and the header. An empty name, unlike a duplicate one, is not put back
    // in the cell but is stopped when OK is pressed.
    void readOnlyAndEmptyName()
    {
        KaFieldDefnEditDialog readOnly(existingFields(), "l", 1, nullptr, true);
        QVERIFY(!readOnly.addButton()->isEnabled());
        checkRow(readOnly, 1);
        QVERIFY(!readOnly.deleteButton()->isEnabled());
        auto* header = static_cast<KaCheckBoxHeaderView*>(readOnly.tableWidget()->horizontalHeader());
        emit header->sigCheckStateChanged(Qt::Checked);
        QVERIFY(!readOnly.deleteButton()->isEnabled());

        KaFieldDefnEditDialog dialog(existingFields(), "l", 1);
        dialog.addButton()->click();
        dialog.tableWidget()->item(4, 2)->setText(QString());
        QStringList told;
        bool accepted = false;
        // Watches the signal itself, since this dialog is never run with exec() and so has no
        // return value to test.
        connect(&dialog, &QDialog::accepted, [&accepted]() { accepted = true; });
        answerBox(KaMessageBox::Ok, &told);
        dialog.okButton()->click();
        QCOMPARE(told, QStringList{"操作无法完成，属性字段名不能为空"});
        QVERIFY(!accepted);

        // Under English the same box speaks English.
        QTranslator english;
        QVERIFY(english.load(QStringLiteral(KA_BUILD_BIN_DIR "/translations/widgets_en_US.qm")));
        // Installed while the dialog already exists, so the message must be looked up when the box
        // opens, not when the dialog is built.
        QCoreApplication::installTranslator(&english);
        answerBox(KaMessageBox::Ok, &told);
        dialog.okButton()->click();
        // Taken out before the comparison, because a failed QCOMPARE leaves the method at once;
        // the expectations elsewhere use the untranslated texts.
        QCoreApplication::removeTranslator(&english);
        QCOMPARE(told.last(),
                 QStringLiteral("The operation cannot be completed: the attribute field name cannot be empty"));
        QVERIFY(!accepted);
    }

    // The whole path on a layer file: the pushed command changes the file and undo
    // brings the values back.
    void openOnLayerPushesCommand()
    {
        QTemporaryDir dir;
        {
            // The inner scope ends the use of the store before the layer opens the same file.
            auto store =
                createLayer(dir.path(), 1, fields({field("height", KaFieldReal), field("note", KaFieldString)}));
            QVERIFY(store);
            // Gives heights 1.25, 2.25 and 3.25. The notes hold an apostrophe and a non-ASCII
            // character, so a value pasted unescaped into an SQL literal would not survive the way
            // through delete and undo.
            QList<KaFeature> features;
            for (int n = 1; n <= 3; ++n)
                features.append(feature(*store, QStringLiteral("POINT(%1 1)").arg(n),
                                        {{"height", n + 0.25}, {"note", QStringLiteral("它's %1").arg(n)}}));
            QVERIFY(store->addFeatures(features));
        }
        const QString path = layerPath(dir.path());
        KaLayerVectorLayer layer(path, "layer");
        QVERIFY(layer.isValid());
        // Shared by the application, so it is emptied first to make the count below speak for this
        // test alone.
        QUndoStack* stack = KaCoreModule::undoStackInstance();
        stack->clear();
        // Finds the data column of the live note field through its mapping. It is asked again
        // after the undo, so the check does not depend on the field returning to the same column.
        auto noteColumn = [&path]() {
            return QStringLiteral("field_")
                   + sqlite(path, "SELECT mapping FROM attribute_field WHERE name = 'note' AND NOT field_deleted;");
        };
        const QString before =
            sqlite(path, QStringLiteral("SELECT group_concat(%1, '|') FROM attribute;").arg(noteColumn()));
        QCOMPARE(before, QStringLiteral("它's 1|它's 2|它's 3"));

        QStringList told;
        // Runs inside the dialog's modal loop, started by the call further down. The delete click
        // opens a second loop for the question, so its answer is armed here, within the callback,
        // and the remaining steps go on once that box is closed.
        whenModal<KaFieldDefnEditDialog>([&told](KaFieldDefnEditDialog* dialog) {
            // Looked up by name rather than by a fixed row, so other rows in the layer's table do
            // not matter.
            const int row = dialog->tableWidget()->findItems("note", Qt::MatchExactly).first()->row();
            checkRow(*dialog, row);
            answerBox(KaMessageBox::Yes, &told);
            dialog->deleteButton()->click();
            dialog->addButton()->click();
            // A new field is appended, so the last row is the one just added.
            dialog->tableWidget()->item(dialog->tableWidget()->rowCount() - 1, 2)->setText("width");
            dialog->okButton()->click();
        });
        openFieldDefnEditDialog(&layer, nullptr);
        QCOMPARE(told.size(), 1);
        // The deletion and the addition travel in one command, so the single undo below has to
        // take back both.
        QCOMPARE(stack->count(), 1);
        QCOMPARE(sqlite(path, "SELECT count(*) FROM attribute_field WHERE name = 'note' AND NOT field_deleted;"),
                 QStringLiteral("0"));
        QCOMPARE(sqlite(path, "SELECT count(*) FROM attribute_field WHERE name = 'width' AND NOT field_deleted;"),
                 QStringLiteral("1"));
        stack->undo();
        QCOMPARE(sqlite(path, "SELECT count(*) FROM attribute_field WHERE name = 'width' AND NOT field_deleted;"),
                 QStringLiteral("0"));
        QCOMPARE(sqlite(path, QStringLiteral("SELECT group_concat(%1, '|') FROM attribute;").arg(noteColumn())),
                 before);

        // Cancelled: nothing is pushed.
        whenModal<KaFieldDefnEditDialog>([](KaFieldDefnEditDialog* dialog) {
            dialog->addButton()->click();
            dialog->cancelButton()->click();
        });
        openFieldDefnEditDialog(&layer, nullptr);
        QCOMPARE(stack->count(), 1);
        // With a null layer the call must return by itself: the earlier callback is used up and
        // nothing is left to close a dialog.
        openFieldDefnEditDialog(nullptr, nullptr);
        // Drops the commands before the local layer they were made for goes out of scope.
        stack->clear();
    }

    void pannelWithoutLayerOnlyLogs()
    {
        KaFieldPannel pannel;
        QCOMPARE(pannel.fieldAction()->objectName(), QStringLiteral("Field"));
        QVERIFY(!pannel.layer());
        // Has to come before the trigger. It also makes the test fail if the warning is never
        // printed.
        QTest::ignoreMessage(QtWarningMsg, "Unable to open the properties dialog: no layer selected.");
        pannel.fieldAction()->trigger();
        QVERIFY(!QApplication::activeModalWidget());
    }

    // Rows for inputFilter, which Qt Test pairs with this method by name: the numeric field type,
    // the keys typed and the text that must remain.
    void inputFilter_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        // The second point is dropped and typing goes on: after -12.5 the point is ignored and the
        // 3 is appended, giving -12.53.
        QTest::newRow("real digits and one point") << 3 << "-12.5.3"
                                                   << "-12.53";
        QTest::newRow("real minus only first") << 3 << "1-2"
                                               << "12";
        QTest::newRow("real letters swallowed") << 3 << "1a2"
                                                << "12";
        // Letters pass while the text is the start of a listed field name; he begins height,
        // whereas the a in 1a2 begins nothing.
        QTest::newRow("real field name prefix") << 3 << "he"
                                                << "he";
        QTest::newRow("listed name takes no more") << 3 << "height7"
                                                   << "height";
        QTest::newRow("integer no point") << 11 << "4.2"
                                          << "42";
        // The listed name is count, so matching ignores case and the text stays as typed.
        QTest::newRow("integer field name") << 1 << "Count"
                                            << "Count";
        QTest::newRow("text not filtered") << 5 << "a.b.c"
                                           << "a.b.c";
    }
    void inputFilter()
    {
        QFETCH(int, type);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QComboBox box;
        box.setEditable(true);
        // The filter takes its rules from these two properties of the combo box, so they are set
        // before any key arrives.
        box.setProperty("field_type", type);
        box.setProperty("fields", QStringList{"height", "count"});
        KaFieldInputFilter filter;
        // Installed on both objects so that a key is seen whichever of them receives it; the test
        // sends its keys to the box.
        box.lineEdit()->installEventFilter(&filter);
        box.installEventFilter(&filter);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QTest::keyClicks(&box, typed);
        QCOMPARE(box.lineEdit()->text(), shown);
        // A complete name blocks further characters, yet editing keys must still work. Backspace
        // leaves heigh with the cursor at 5, and Left moves it to 4.
        if (shown == "height") {
            QTest::keyClick(&box, Qt::Key_Backspace);
            QCOMPARE(box.lineEdit()->text(), QStringLiteral("heigh"));
            QTest::keyClick(&box, Qt::Key_Left);
            QCOMPARE(box.lineEdit()->cursorPosition(), 4);
        }
    }
};

// Supplies main() with a widget application and runs the private slots in order of declaration,
// initTestCase first. The .moc include below is needed because the Q_OBJECT class is defined in a
// source file.
QTEST_MAIN(TestFieldsDialog)
#include "tst_attributes_fields_dialog.moc"
