// Pictures of the data dialogs and small widgets for people to look at:
//   ka_dialogs_screenshots <output folder>

#include "KaAttributeTableSelectDialog.h"
#include "KaCalculateDialog.h"
#include "KaColorMenu.h"
#include "KaComboBox.h"
#include "KaCore.h"
#include "KaFieldDefnEditDialog.h"
#include "KaImportPropertyDialog.h"
#include "KaLayerDataMetadata.h"
#include "KaLayerPropertiesDialog.h"
#include "KaLayerVectorLayer.h"
#include "KaNumberInputDialog.h"
#include "KaProviderRegister.h"
#include "KaSlipButton.h"
#include "KaVectorDataProvider.h"
#include "LayerstoreTestUtil.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextStream>
#include <QToolButton>

using namespace LayerstoreTest;

namespace
{
// Saves a picture of one widget and reports the result on stdout. The image format follows the
// suffix of the name. The folder must exist already, as saving does not create it and would return
// false.
bool save(QWidget* widget, const QString& folder, const QString& name)
{
    widget->show();
    // Lets the pending layout and paint events run, so the grab shows the widget at its settled
    // size.
    QApplication::processEvents();
    const QString path = QDir(folder).filePath(name);
    const bool ok = widget->grab().save(path);
    QTextStream(stdout) << (ok ? "wrote " : "failed ") << path << "\n";
    widget->hide();
    return ok;
}
}

// Puts each dialog into a state worth looking at and saves it. A failure does not stop the run: ok
// collects the results, and the exit code is 1 if any step failed.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Without an argument the pictures go to the working directory.
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    KaCore::initialize();
    KaProviderRegister::instance()->registerMetadata(new KaLayerDataMetadata);
    bool ok = true;

    // Declared before the layer and the dialogs, so it is destroyed after them and the folder
    // outlives everything that uses its files.
    QTemporaryDir dir;
    {
        auto store =
            createLayer(dir.path(), 7, fields({field("height", KaFieldReal), field("note", KaFieldString)}), "roads");
        QList<KaFeature> features{feature(*store, "POINT(116.39 39.9)", {{"height", 43.5}}),
                                  feature(*store, "POINT(121.47 31.23)", {{"note", "上海"}})};
        // The call stands left of && so that it runs even when ok is already false; the saves
        // below keep the same order for that reason.
        ok = store->addFeatures(features) && ok;
    }
    KaLayerVectorLayer layer(layerPath(dir.path(), "roads"), "roads");

    KaFieldDefnEditDialog fieldsDialog(layer.dataProvider()->featureDefn(), "roads", 4);
    fieldsDialog.addButton()->click();
    // item() returns null for a cell without an item, so the table must have a second row here.
    fieldsDialog.tableWidget()->item(1, 0)->setCheckState(Qt::Checked);
    ok = save(&fieldsDialog, out, "fields-dialog.png") && ok;

    KaLayerPropertiesDialog properties(&layer);
    ok = save(&properties, out, "layer-properties-dialog.png") && ok;

    KaAttributeTableSelectDialog select(&layer);
    select.findChild<QPushButton*>("pushButton_Add")->click();
    ok = save(&select, out, "select-by-attributes-dialog.png") && ok;

    // Nothing here writes a roads.shp, so the dialog is pictured with the path of a file that is
    // not there.
    KaImportPropertyDialog import;
    import.setFile(QDir(dir.path()).filePath("roads.shp"));
    ok = save(&import, out, "import-dialog.png") && ok;

    KaCalculateDialog calculate(&layer);
    calculate.findChild<QPushButton*>("pushButton_Add")->click();
    ok = save(&calculate, out, "calculate-field-dialog.png") && ok;

    KaNumberInputDialog number;
    number.setValue(12);
    ok = save(&number, out, "number-input-dialog.png") && ok;

    // Owns the row, the button and the combo box through Qt's parent links, so none of them is
    // deleted by hand.
    QWidget small;
    auto* row = new QHBoxLayout(&small);
    auto* slip = new KaSlipButton(&small);
    slip->setText("Selected only");
    slip->setPillSize(QSizeF(28, 14));
    slip->setFixedSize(110, 22);
    slip->setChecked(true);
    auto* combo = new KaComboBox(&small);
    combo->addItem("height");
    // The first item added to an empty combo box becomes the current one; the placeholder shows
    // only when there is none.
    combo->setCurrentIndex(-1);
    combo->setPlaceholderText("Choose a field");
    row->addWidget(slip);
    row->addWidget(combo);
    ok = save(&small, out, "small-widgets.png") && ok;

    KaColorMenu menu;
    menu.setSelectedColor(QColor("#4874cb"));
    // popup() returns at once, where exec() would wait for the menu to close.
    menu.popup(QPoint(20, 20));
    ok = save(&menu, out, "colour-menu.png") && ok;
    return ok ? 0 : 1;
}
