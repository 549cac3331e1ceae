// Pictures of the attribute table's widgets for people to look at:
//   ka_attributes_screenshots <output folder>

#include "KaAttributeTableModel.h"
#include "KaAttributeTablePannels.h"
#include "KaAttributeTableWidget.h"
#include "KaExportPropertyDialog.h"
#include "KaLayerDataMetadata.h"
#include "KaProgressManagerBar.h"
#include "KaProviderRegister.h"
#include "TableTestUtil.h"

#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace
{
// Pending events are run first so that layout and repaints still queued are in the picture. The
// image format follows from the suffix in name, and false means that the file could not be
// written.
bool save(QWidget* widget, const QString& folder, const QString& name)
{
    QApplication::processEvents();
    const QString path = QDir(folder).filePath(name);
    const bool ok = widget->grab().save(path);
    QTextStream(stdout) << (ok ? "wrote " : "failed ") << path << "\n";
    return ok;
}

// Sends a real mouse click to the middle of the row's header section. The position is relative to
// the header's viewport, so the row must be scrolled into view.
void clickRow(KaAttributeTableWidget* table, int row, Qt::KeyboardModifiers modifiers)
{
    QHeaderView* header = table->verticalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, modifiers,
                      QPoint(header->width() / 2, header->sectionViewportPosition(row) + header->sectionSize(row) / 2));
}
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    // Creates missing parent folders too; save() itself creates none.
    QDir().mkpath(out);
    KaTest::resetProgramDir();
    KaCore::initialize();
    KaProviderRegister::instance()->registerMetadata(new KaLayerDataMetadata);
    // Declared before layer, so it is destroyed after it and the layer's files outlive the layer
    // object.
    QTemporaryDir dir;
    auto layer = TableTest::makeNativeLayer(dir.path(), 40, QStringLiteral("城市点"));
    if (!layer)
        return 1;
    bool ok = true;

    KaAttributeWidget window(layer.get());
    window.resize(900, 520);
    window.show();
    QSignalSpy thawed(window.attributeTableWidget()->attributeModel(), &KaAttributeTableModel::sigFrozenEnd);
    // Runs the event loop until the model signals, for at most 10 seconds; the clicks below need
    // rows to land on.
    thawed.wait(10000);
    KaAttributeTableWidget* table = window.attributeTableWidget();
    // With the usual extended selection, the plain click picks row 2, Shift extends it to 5 and
    // Ctrl adds 9, giving rows 2 to 5 and 9.
    clickRow(table, 2, Qt::NoModifier);
    clickRow(table, 5, Qt::ShiftModifier);
    clickRow(table, 9, Qt::ControlModifier);
    QTest::qWait(100);
    // save() stands left of && so that an earlier failure does not skip this picture.
    ok = save(&window, out, QStringLiteral("attribute-window-selection.png")) && ok;

    KaExportPropertyDialog dialog;
    dialog.setSupportExportExtent(true);
    dialog.setHasExportSelected(true);
    dialog.setSaveFIleName(QStringLiteral("城市点.shp"));
    dialog.show();
    ok = save(&dialog, out, QStringLiteral("export-dialog.png")) && ok;
    dialog.hide();

    QWidget statusWindow;
    auto* layout = new QVBoxLayout(&statusWindow);
    auto* status = new QStatusBar(&statusWindow);
    layout->addStretch();
    layout->addWidget(status);
    status->addWidget(KaProgressManagerBar::instance(), 0);
    statusWindow.resize(420, 80);
    statusWindow.show();
    KaProgressManagerBar::instance()->addTask(1, QStringLiteral("Export"), 100);
    // The 1 is the id given to addTask above; both calls must use the same one.
    KaProgressManagerBar::instance()->updateTaskProgress(1, 42);
    QApplication::processEvents();
    ok = save(&statusWindow, out, QStringLiteral("progress-bar-task.png")) && ok;

    KaAttributeTableStylePannel pannel;
    pannel.setAttributeTableWidget(table);
    pannel.show();
    QToolButton* button = pannel.findChild<QToolButton*>();
    QMenu* menu = button ? button->menu() : nullptr;
    if (menu) {
        // popup() returns at once, whereas exec() would block here until the menu closed and
        // nothing could be grabbed.
        menu->popup(pannel.mapToGlobal(QPoint(0, pannel.height())));
        QTest::qWait(100);
        ok = save(menu, out, QStringLiteral("row-height-menu.png")) && ok;
        menu->hide();
    } else
        ok = false;
    return ok ? 0 : 1;
}
