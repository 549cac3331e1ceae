/*
 * Checks the export of a layer's attributes on two sides: the task that writes the file and the
 * dialog that sets it up. The task tests change the layer file with sqlite3 where needed, run the
 * task in the global thread pool, wait for its finish signal and compare the text on the progress
 * bar with the one in the message box. The dialog tests set paths and options directly and check
 * visibility, size, refusals and the question before replacing files. Signal spies and box
 * watchers must be in place before the task starts or the button is clicked.
 */
#include "KaTestSupport.h"
#include "KaConfigIni.h"
#include "KaExportPropertyDialog.h"
#include "KaExportTask.h"
#include "KaMessageBox.h"
#include "KaMessageBoxWatcher.h"
#include "KaLayerDataMetadata.h"
#include "KaProgressManagerBar.h"
#include "KaProviderRegister.h"
#include "TableTestUtil.h"
#include "TableWindowTestUtil.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QTranslator>
#include <QTest>

#include <csignal>
#include <functional>
#include <memory>
#include <vector>
#include <sys/resource.h>

using namespace TableTest;

// The progress bar belongs to a shared instance, so its text carries over between tests. The task
// tests wait until it shows the new text.
class TestAttributesExport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KaTest::resetProgramDir();
        KaCore::initialize();
        KaProviderRegister::instance()->registerMetadata(new KaLayerDataMetadata);
    }

    // A file-size limit makes the export fail part-way: no file is left, the
    // bar and a box say so and why, in the user's language (Chinese under the
    // shipped translation).
    void failedExportLeavesNoFile_data()
    {
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<QString>("shown");
        // "Export" stays untranslated in the Chinese message because it is the task's name, which
        // the test sets; only the words after it come from the translation.
        QTest::newRow("English") << false << QStringLiteral("Export Failed: the disk is full");
        QTest::newRow("Chinese") << true << QStringLiteral("Export失败：磁盘已满");
    }

    void failedExportLeavesNoFile()
    {
        QFETCH(bool, chinese);
        QFETCH(QString, shown);
        QTemporaryDir dir;
        // Must be large enough to pass the 20000-byte limit set below. With 3000 records, the .shx
        // index of a shapefile alone takes 100 + 3000 * 8 = 24100 bytes.
        auto layer = makeNativeLayer(dir.path(), 3000);
        QVERIFY(layer);
        const QString out = QDir(dir.path()).filePath("big.shp");
        auto* task = KaExportPropertyDialog::createExportTask(this);
        task->setTaskName("Export");
        task->setExportName(out);
        task->setExportEpsg(4326);
        task->setExportEncoding("UTF-8");
        task->setSourceProvider(layer->dataProvider());
        // The words are made as the task fails and as it is shown: the
        // translations stay until the box is.
        std::vector<std::unique_ptr<QTranslator>> translations;
        // Runs on every way out, a failed check included, so later tests see English again. It is
        // declared after the vector and therefore runs before the translators are destroyed.
        const auto english = qScopeGuard([&translations] {
            for (const auto& translator : translations)
                QCoreApplication::removeTranslator(translator.get());
        });
        if (chinese) {
            // The .qm files are built from the .ts sources into the temporary folder, so the test
            // reads the current translations and needs the source folder from the environment.
            const QString sources =
                QString::fromLocal8Bit(qgetenv("KA_TEST_SOURCE_DIR")) + QStringLiteral("/../../../../translations/");
            for (const char* module : {"core", "widgets"}) {
                const QString qm = dir.filePath(QLatin1String(module) + QStringLiteral("_zh_CN.qm"));
                KaTest::runTool(
                    QStringLiteral("lrelease"),
                    {sources + QLatin1String(module) + QStringLiteral("_zh_CN.ts"), QStringLiteral("-qm"), qm});
                translations.emplace_back(new QTranslator);
                QVERIFY(translations.back()->load(qm));
                QCoreApplication::installTranslator(translations.back().get());
            }
        }
        // By default this signal ends the process when a write passes the limit. Ignored, the
        // write fails with an error that the export can report.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit tiny = old;
        // Only the soft limit is lowered. An unprivileged process can raise it again up to the
        // hard limit, which stays as it was.
        tiny.rlim_cur = 20000;
        QVERIFY(setrlimit(RLIMIT_FSIZE, &tiny) == 0);
        KaTest::MessageBoxWatcher boxes;
        // Connected before the start, since the task may finish at once on its worker thread. The
        // task pointer is not used after the start.
        QSignalSpy finished(task->kaSignals(), &KaExportTaskSignalEmitter::sigOnFinish);
        QThreadPool::globalInstance()->start(task);
        QVERIFY(finished.wait(KaTest::patienceMs()));
        // The signal can arrive while the worker is still finishing, so wait for the pool to be
        // idle before looking at the folder.
        QThreadPool::globalInstance()->waitForDone();
        // The limit holds for the whole process, so it is lifted before the checks below.
        setrlimit(RLIMIT_FSIZE, &old);
        QCOMPARE(finished.first().first().toBool(), false);
        // The pattern covers the whole set, .shx and .dbf included, not just the .shp.
        QCOMPARE(QDir(dir.path()).entryList({"big.*"}, QDir::Files), QStringList());
        auto* bar = KaProgressManagerBar::instance()->findChild<QProgressBar*>();
        // The text reaches the bar through the event loop, so the comparison is retried until it
        // matches or times out.
        QTRY_COMPARE(bar->format(), shown);
        // Comparing the whole list also shows that no second box came up.
        QTRY_COMPARE(boxes.texts, QStringList{shown});
    }

    // What the export's finished message on the bar says: why a failed one
    // failed (the layer, the field and the reason) and how many values a
    // finished shapefile holds rounded. The values are written into the
    // layer file with sqlite3, as another program might.
    void finishedMessageSaysWhatHappened_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value"); // SQL
        QTest::addColumn<QString>("shown");
        // sqlite3 keeps a text that is no number as text even in an integer column, which is how
        // such a value gets into the file.
        QTest::newRow("text in an integer column, shapefile")
            << "out.shp"
            << "i"
            << "'北京市朝阳区'"
            << "Export Failed. Layer 'roads': Value '北京市朝阳区' does not fit the integer field 'i'";
        QTest::newRow("text in an integer column, CSV")
            << "out.csv"
            << "i"
            << "'北京市朝阳区'"
            << "Export Failed. Layer 'roads': Value '北京市朝阳区' does not fit the integer field 'i'";
        // The value is the largest a double can hold. The export still completes, and the expected
        // message speaks only of the time of day, which a dBASE date field has no room for.
        QTest::newRow("a real fixed-point text cannot hold")
            << "out.shp"
            << "r"
            << "1.7976931348623157e308"
            << "Export Completed. A shapefile keeps only the date: the time of day in d was not written.";
    }

    void finishedMessageSaysWhatHappened()
    {
        QFETCH(QString, name);
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QString, shown);
        QTemporaryDir dir;
        auto layer = makeNativeLayer(dir.path(), 3);
        QVERIFY(layer);
        const QString path = layerPath(dir.path());
        // Changes the first row only; changes() returning 1 proves that the column was found and
        // one row updated.
        QCOMPARE(sqlite(path, QStringLiteral("UPDATE attribute SET %1 = %2 WHERE fid = (SELECT min(fid) FROM "
                                             "attribute); SELECT changes();")
                                  .arg(columnOf(path, field), value)),
                 QStringLiteral("1"));
        // Opened again under the name that the failure message must quote, with the changed value
        // in the file.
        layer = std::make_unique<KaLayerVectorLayer>(path, QStringLiteral("roads"));
        QVERIFY(layer->isValid());
        auto* task = KaExportPropertyDialog::createExportTask(this);
        task->setTaskName("Export");
        task->setLayerName(layer->name());
        task->setExportName(QDir(dir.path()).filePath(name));
        task->setExportEpsg(4326);
        task->setExportEncoding("UTF-8");
        task->setWriteWKT(false);
        task->setSourceProvider(layer->dataProvider());
        KaTest::MessageBoxWatcher boxes;
        QSignalSpy finished(task->kaSignals(), &KaExportTaskSignalEmitter::sigOnFinish);
        QThreadPool::globalInstance()->start(task);
        QVERIFY(finished.wait(KaTest::patienceMs()));
        QThreadPool::globalInstance()->waitForDone();
        auto* bar = KaProgressManagerBar::instance()->findChild<QProgressBar*>();
        QTRY_COMPARE(bar->format(), shown);
        // Why an export failed, and what a finished one left out or renamed, stays in a box until read.
        QTRY_COMPARE(boxes.texts, QStringList{shown});
    }

    // The finished message names each field the file holds under another
    // name, with that name (CSV readers take a quote out of a column's
    // name). The fields are renamed in the layer file with
    // sqlite3, as another program might.
    void finishedMessageNamesRenamedFields_data()
    {
        QTest::addColumn<QString>("name");
        // A flat list read in pairs: "i", "T" gives field i the name T.
        QTest::addColumn<QStringList>("renames"); // field, new name in the layer, ...
        QTest::addColumn<QString>("shown");
        // T comes from i and keeps its name; t equals it but for case and becomes t_1. The field
        // named wkt gives way to the geometry column, and the quote is dropped from x"y'z.
        QTest::newRow("CSV: equal but for case, the geometry's name")
            << "out.csv" << QStringList{"i", "T", "d", "wkt"}
            << "Export Completed. Fields stored under another name: t as t_1, wkt as wkt_1, x\"y'z as xy'z.";
        // Each of these characters takes three bytes in UTF-8, so ten bytes hold three of them:
        // 名称名. The second name would be cut to the same text, and 名称名_1 would need 11 bytes, so it
        // becomes 名称_1 with 8.
        QTest::newRow("shapefile: names cut to ten bytes")
            << "out.shp" << QStringList{"t", "名称名称一", "a b", "名称名称二"}
            << "Export Completed. A shapefile keeps only the date: the time of day in d was not written. Fields "
               "stored under another name: 名称名称一 as 名称名, 名称名称二 as 名称_1.";
        QTest::newRow("CSV: a blank name") << "out.csv" << QStringList{"t", ""}
                                           << "Export Completed. Fields stored under another name: (no name) as "
                                              "field_3, x\"y'z as xy'z.";
    }

    void finishedMessageNamesRenamedFields()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, renames);
        QFETCH(QString, shown);
        QTemporaryDir dir;
        auto layer = makeNativeLayer(dir.path(), 3);
        QVERIFY(layer);
        const QString path = layerPath(dir.path());
        // Closed before the names change, so the layer opened below reads them from the file.
        layer.reset();
        // Only the name in the field table changes, not the column that holds the values. The
        // count of 1 catches a misspelt field, which would otherwise leave the test without its
        // rename.
        for (int i = 0; i + 1 < renames.size(); i += 2)
            QCOMPARE(sqlite(path, QStringLiteral("UPDATE attribute_field SET name = '%1' WHERE name = '%2'; "
                                                 "SELECT changes();")
                                      .arg(renames.at(i + 1), renames.at(i))),
                     QStringLiteral("1"));
        layer = std::make_unique<KaLayerVectorLayer>(path, QStringLiteral("roads"));
        QVERIFY(layer->isValid());
        auto* task = KaExportPropertyDialog::createExportTask(this);
        task->setTaskName("Export");
        task->setLayerName(layer->name());
        task->setExportName(QDir(dir.path()).filePath(name));
        task->setExportEpsg(4326);
        task->setExportEncoding("UTF-8");
        // Adds the geometry column to a CSV, which the field named wkt collides with.
        task->setWriteWKT(true);
        task->setSourceProvider(layer->dataProvider());
        KaTest::MessageBoxWatcher boxes;
        QSignalSpy finished(task->kaSignals(), &KaExportTaskSignalEmitter::sigOnFinish);
        QThreadPool::globalInstance()->start(task);
        QVERIFY(finished.wait(KaTest::patienceMs()));
        QThreadPool::globalInstance()->waitForDone();
        auto* bar = KaProgressManagerBar::instance()->findChild<QProgressBar*>();
        QTRY_COMPARE(bar->format(), shown);
        // Why an export failed, and what a finished one left out or renamed, stays in a box until read.
        QTRY_COMPARE(boxes.texts, QStringList{shown});
    }

    void exportDialog()
    {
        QTemporaryDir settings;
        // Accepting the dialog saves the folder, so the settings go to a temporary file instead of
        // the user's own. This has to come before the dialog is built.
        KaConfigIni::setConfigPath(QDir(settings.path()).filePath("config.ini"));
        KaExportPropertyDialog dialog;
        dialog.setSaveFIleName("layer.shp");
        const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        QCOMPARE(dialog.saveFile(), QDir::toNativeSeparators(desktop + "/layer.shp"));
        QCOMPARE(dialog.exportExtent(), KaExportPropertyDialog::AllFeatures);
        dialog.setSupportExportExtent(true);
        dialog.setHasExportSelected(false);
        auto* extent = dialog.findChild<QComboBox*>("comboBox_ExportExtent");
        // With nothing selected only the entry for all features is left; once there is a
        // selection, it becomes the choice by itself.
        QCOMPARE(extent->count(), 1);
        dialog.setHasExportSelected(true);
        QCOMPARE(dialog.exportExtent(), KaExportPropertyDialog::SelectedFeatures);
        // A ".csv" name preset before showing arrives checked; ".shp" hides the box.
        dialog.setSaveFile("/tmp/x.CSV");
        QVERIFY(dialog.exportCsvWkt());
        dialog.show();
        QVERIFY(dialog.findChild<QCheckBox*>("checkBox")->isVisible());
        dialog.setSaveFile("/tmp/x.shp");
        QVERIFY(!dialog.findChild<QCheckBox*>("checkBox")->isVisible());
        // Hiding the box does not uncheck it, so the choice is still there when the name goes back
        // to .csv.
        QVERIFY(dialog.exportCsvWkt());
        QCOMPARE(dialog.epsg(), 4326);
        QCOMPARE(dialog.encoding(), QStringLiteral("UTF-8"));
        // Refused inputs keep the dialog open.
        for (const QString& bad : {QString(), QStringLiteral("/tmp/x.txt")}) {
            dialog.setSaveFile(bad);
            QString told;
            // Prepared before the click, which would otherwise block on the box.
            answerMessage(&told);
            dialog.findChild<QPushButton*>("pushButton_Ok")->click();
            QVERIFY(!told.isEmpty());
            QVERIFY(dialog.isVisible());
        }
        QTemporaryDir dir;
        // Neither folder exists yet, so Ok has to create both. The upper-case suffix must be
        // accepted like .shp.
        const QString fresh = QDir(dir.path()).filePath("new/folder/x.SHP");
        dialog.setSaveFile(fresh);
        dialog.findChild<QPushButton*>("pushButton_Ok")->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(QDir(QFileInfo(fresh).path()).exists());
        // What is remembered is the folder, without the file name.
        QCOMPARE(KaConfigIni::config("Export", "SavePath").toString(), QFileInfo(fresh).absolutePath());
    }

    // An export that would replace files asks first, naming the file: "No"
    // keeps the dialog open and the files as they are, "Yes" accepts.
    // The dialog keeps its width and grows and shrinks with the rows it
    // shows: the extent row and the CSV option; its buttons stay right below.
    void exportDialogFitsItsRows()
    {
        QTemporaryDir settings;
        KaConfigIni::setConfigPath(QDir(settings.path()).filePath("config.ini"));
        KaExportPropertyDialog dialog;
        dialog.setSaveFIleName("layer.shp");
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* ok = dialog.findChild<QPushButton*>("pushButton_Ok");
        auto* encoding = dialog.findChild<QComboBox*>("comboBox_Encoding");
        // Distance between the tops of the last plain row and the Ok button, both mapped to the
        // dialog's coordinates because they may have different parents.
        auto gapBelowRows = [&] { return ok->mapTo(&dialog, QPoint()).y() - encoding->mapTo(&dialog, QPoint()).y(); };
        // The size with no optional row shown, which must come back exactly at the end.
        const QSize plain = dialog.size();
        QCOMPARE(plain.width(), 380);
        QVERIFY2(dialog.height() < 260, qPrintable(QString::number(dialog.height())));
        const int gap = gapBelowRows();
        // The limit allows the height of the encoding row plus 40 pixels, so empty space between
        // the rows and the buttons fails the test.
        QVERIFY2(gap < encoding->height() + 40, qPrintable(QString::number(gap)));

        dialog.setSupportExportExtent(true);
        auto* extent = dialog.findChild<QComboBox*>("comboBox_ExportExtent");
        // The layout adjusts through the event loop, so the height is polled.
        QTRY_VERIFY(dialog.height() >= plain.height() + extent->height());
        QCOMPARE(dialog.width(), 380);
        dialog.setSaveFile("/tmp/x.csv");
        auto* option = dialog.findChild<QCheckBox*>("checkBox");
        QVERIFY(option->isVisible());
        QTRY_VERIFY(ok->mapTo(&dialog, QPoint()).y() > option->mapTo(&dialog, QPoint()).y() + option->height());
        // The lower edge of Ok must lie inside the dialog, which fails if the option pushes the
        // buttons out without the dialog growing.
        QVERIFY(ok->mapTo(&dialog, QPoint(0, ok->height())).y() <= dialog.height());

        dialog.setSaveFile("/tmp/x.shp");
        dialog.setSupportExportExtent(false);
        // Both optional rows are gone again, so the dialog must have shrunk and not merely have
        // stopped growing.
        QTRY_COMPARE(dialog.size(), plain);
    }

    void asksBeforeReplacingFiles_data()
    {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("named"); // empty: nothing asked
        QTest::newRow("shapefile set") << QStringList{"roads.shp", "roads.shx", "roads.dbf"} << "roads.shp"
                                       << "roads.shp";
        // Any part of the set that would be overwritten counts, and the question names the part
        // that exists, not the name chosen.
        QTest::newRow("its table only") << QStringList{"roads.dbf"} << "roads.shp"
                                        << "roads.dbf";
        // A layer of mixed geometries is written to several files with a suffix such as _line, so
        // these must be looked for as well.
        QTest::newRow("a mixed layer's set") << QStringList{"roads_line.shp"} << "roads.shp"
                                             << "roads_line.shp";
        QTest::newRow("CSV") << QStringList{"table.csv"} << "table.csv"
                             << "table.csv";
        // road is only the beginning of roads, so a search by prefix would ask here by mistake.
        QTest::newRow("another name") << QStringList{"roads.shp", "table.csv"} << "road.shp"
                                      << "";
        // The same base name with another format's suffix is no conflict.
        QTest::newRow("CSV beside a shapefile") << QStringList{"roads.shp"} << "roads.csv"
                                                << "";
    }

    void asksBeforeReplacingFiles()
    {
        QFETCH(QStringList, existing);
        QFETCH(QString, chosen);
        QFETCH(QString, named);
        QTemporaryDir dir;
        for (const QString& name : existing) {
            QFile file(QDir(dir.path()).filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Known content, to show later that the files were not touched.
            file.write("earlier");
        }
        KaExportPropertyDialog dialog;
        dialog.show();
        dialog.setSaveFile(QDir(dir.path()).filePath(chosen));
        QStringList asked;
        // Nothing to replace: accepted at once (a box would block the click).
        const QList<KaMessageBox::StandardButton> answers =
            named.isEmpty() ? QList<KaMessageBox::StandardButton>()
                            : QList<KaMessageBox::StandardButton>{KaMessageBox::No, KaMessageBox::Yes};
        for (auto answer : answers) {
            // Registered anew for each click, before it, because the click returns only after the
            // box has closed.
            whenModal([&asked, answer](QWidget* modal) {
                if (auto* box = qobject_cast<KaMessageBox*>(modal)) {
                    asked << box->text();
                    box->button(answer)->click();
                }
            });
            dialog.findChild<QPushButton*>("pushButton_Ok")->click();
            // "No" must leave the dialog open, so the same dialog can be asked again and accepted
            // with "Yes".
            QCOMPARE(dialog.isVisible(), answer == KaMessageBox::No);
        }
        if (named.isEmpty())
            dialog.findChild<QPushButton*>("pushButton_Ok")->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        const QString question = QStringLiteral("%1 already exists. Do you want to replace it?").arg(named);
        // One question per click, so two in total. An empty list shows that nothing was asked.
        QCOMPARE(asked, named.isEmpty() ? QStringList() : (QStringList{question, question}));
        for (const QString& name : existing) {
            QFile file(QDir(dir.path()).filePath(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            // Holds after "Yes" too: the dialog only asks, and the replacing is left to the
            // export.
            QCOMPARE(file.readAll(), QByteArray("earlier"));
        }
    }

    // The file written stays in the chosen folder: separators in the name are
    // dropped, a missing folder or a name that is no file gives no path.
    void exportPathStaysInTheFolder_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "x.shp"
                               << "x.shp";
        // The backslash and the colon are dropped and the rest is joined, so a\b:c.shp becomes
        // abc.shp.
        QTest::newRow("separators in the name") << "a\\b:c.shp"
                                                << "abc.shp";
        QTest::newRow("missing folder") << "missing/x.shp"
                                        << "";
        // Both .. and . name a folder and not a file, so there is nothing to write to.
        QTest::newRow("parent") << ".."
                                << "";
        QTest::newRow("dot") << "."
                             << "";
        QTest::newRow("no name") << ""
                                 << "";
    }
    void exportPathStaysInTheFolder()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        KaExportPropertyDialog dialog;
        dialog.setSaveFile(dir.path() + "/" + chosen);
        // The expected path is built from the chosen folder, so a file that landed elsewhere would
        // fail. An empty expectation means no path at all.
        QCOMPARE(dialog.exportPath(), expected.isEmpty() ? QString() : dir.path() + "/" + expected);
    }
};

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// here.
QTEST_MAIN(TestAttributesExport)
#include "tst_attributes_export.moc"
