// Pictures of the style pannels for people to look at, in the locale of the
// environment:
//   ka_style_panels_screenshots <output folder>

#include "KaConfigIni.h"
#include "KaCore.h"
#include "KaCoreModule.h"
#include "KaLabelPlacementPannel.h"
#include "KaLabelingPannel.h"
#include "KaLayerDataMetadata.h"
#include "KaProviderRegister.h"
#include "KaSymbolPannel.h"
#include "SARibbonComboBox.h"
#include "SARibbonGallery.h"
#include "SARibbonPannel.h"
#include "StylePanelControls.h"
#include "StylePanelsTestUtil.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace StyleTest;

bool shootAppliedPannels(const QString& out, NativeLayer& mixed, qint64 point, qint64 line);
bool shootSymbologyPannels(const QString& out);

namespace
{
// Writes one picture and reports it on stdout. A null widget gives false, which lets the callers
// pass shownPopup() or the active dialog without a check of their own.
bool save(QWidget* widget, const QString& folder, const QString& name)
{
    // A widget shown or changed just before needs its events handled to have its final layout in
    // the picture.
    QApplication::processEvents();
    const QString path = QDir(folder).filePath(name);
    const bool ok = widget && widget->grab().save(path);
    QTextStream(stdout) << (ok ? "wrote " : "failed ") << path << "\n";
    return ok;
}

// The popup or menu shown last: the visible top-level window that is not the main one.
QWidget* shownPopup(QWidget* besides)
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top != besides && top->isWindow() && (top->windowFlags() & Qt::Popup))
            return top;
    // With no popup open the caller's save() gets null, and the run ends with a failure code.
    return nullptr;
}
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The argument comes in the encoding of the locale, hence fromLocal8Bit; without an argument
    // the pictures go to the current folder.
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(out);
    KaTest::resetProgramDir();
    KaConfigIni::setConfigPath(QDir(KaCoreModule::GetConfigDir()).filePath(QStringLiteral("config.ini")));
    KaCore::initialize();
    // Registered before the first layer is opened below.
    KaProviderRegister::instance()->registerMetadata(new KaLayerDataMetadata);
    // Declared before the window, so the pannels, which are children of the window, are destroyed
    // while the layer still exists.
    NativeLayer m;
    if (!m.open(7))
        return 1;
    // The temporary content lives until the end of the whole statement, so the pointer from get()
    // stays valid during add().
    const qint64 point = m.add(QStringLiteral("POINT (2 2)"), "a", markerContent(Qt::red, 16).get());
    const qint64 line = m.add(QStringLiteral("LINESTRING (1 8,9 8)"), "b", lineContent(Qt::blue, 2).get());
    const qint64 polygon = m.add(QStringLiteral("POLYGON ((5 1,9 1,9 5,5 5,5 1))"), "c", fillContent(Qt::green).get());
    KaLabelSettingsContent label;
    label.setFamily(QStringLiteral("DejaVu Sans"));
    label.setPixelSize(10.5);
    label.setColor(QColor(148, 32, 33));
    label.setBufferColor(Qt::white);
    label.setBold(true);
    // One label style is given to the three features together, so the labeling pannel has a stored
    // label to show for the point.
    m.provider->addLabelStyle(label, {point, line, polygon});
    // From here on m.layer is a new object; the pannels get their pointers only after this.
    m.reopen();
    bool ok = true;

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    KaSymbolPannel* symbols[3];
    // The index is the geometry type: 0 point, 1 line, 2 polygon. The arrays ids, names and
    // placementNames below keep the same order, so one index fits them all.
    for (int type = 0; type < 3; ++type) {
        symbols[type] = new KaSymbolPannel(KaWkbTypes::GeometryType(type), &window);
        layout->addWidget(symbols[type]);
    }
    auto* labeling = new KaLabelingPannel(&window);
    layout->addWidget(labeling);
    KaLabelPlacementPannel* placements[3];
    auto* row = new QHBoxLayout();
    for (int type = 0; type < 3; ++type) {
        placements[type] = new KaLabelPlacementPannel(KaWkbTypes::GeometryType(type), &window);
        row->addWidget(placements[type]);
    }
    layout->addLayout(row);
    // As tall as a ribbon row.
    for (SARibbonPannel* pannel : window.findChildren<SARibbonPannel*>())
        pannel->setFixedHeight(104);
    window.resize(1200, 720);
    window.show();
    const qint64 ids[] = {point, line, polygon};
    for (int type = 0; type < 3; ++type) {
        // Each symbol pannel gets the one feature of its own type, for example symbols[1] the
        // line.
        symbols[type]->setSelectFeature({{m.layer.get(), {ids[type]}}});
        placements[type]->setLayer(m.layer.get(), {});
    }
    labeling->setSelectFeature({{m.layer.get(), {point}}}, KaSelectFeaturePannel::MixedLayer_Point);
    ok = save(&window, out, QStringLiteral("all_pannels.png")) && ok;
    const char* names[] = {"symbol_point.png", "symbol_line.png", "symbol_polygon.png"};
    for (int type = 0; type < 3; ++type)
        ok = save(symbols[type], out, QLatin1String(names[type])) && ok;

    // The line gallery's popup with every preset.
    const SymbolControls lines(*symbols[1]);
    lines.gallery->showMoreDetail();
    // The popup is a separate window and would be missing from a grab of the pannel, so it is
    // looked up among the top-level windows.
    ok = save(shownPopup(&window), out, QStringLiteral("symbol_gallery_popup.png")) && ok;
    lines.gallery->hidePopupWidget();

    // The size menu of the point pannel, open.
    const SymbolControls points(*symbols[0]);
    // The menu is found as the parent of its "Customize..." entry.
    QMenu* sizeMenu = qobject_cast<QMenu*>(points.customizeAction->parent());
    sizeMenu->popup(symbols[0]->mapToGlobal(QPoint(300, 60)));
    ok = save(sizeMenu, out, QStringLiteral("symbol_size_menu.png")) && ok;
    sizeMenu->hide();

    // "Customize..." with its dialog; grabbed and cancelled once it shows.
    QTimer::singleShot(300, [&]() {
        // Null when no dialog came up in time: the picture then counts as failed and there is
        // nothing to close.
        QWidget* dialog = QApplication::activeModalWidget();
        ok = save(dialog, out, QStringLiteral("symbol_customize_dialog.png")) && ok;
        if (dialog)
            dialog->close();
    });
    // The timer is started before this call because the dialog runs its own event loop inside
    // trigger(); the timer fires in that loop and closes the dialog, which lets trigger() return.
    points.customizeAction->trigger();

    ok = save(labeling, out, QStringLiteral("labeling.png")) && ok;
    const LabelingControls labels(*labeling);
    labels.sizeBox->showPopup();
    ok = save(labels.sizeBox->view()->window(), out, QStringLiteral("labeling_size_list.png")) && ok;
    labels.sizeBox->hidePopup();
    // The size list is hidden before the gallery opens, so that shownPopup() does not find the
    // wrong window.
    labels.gallery->showMoreDetail();
    ok = save(shownPopup(&window), out, QStringLiteral("labeling_gallery_popup.png")) && ok;
    labels.gallery->hidePopupWidget();

    const char* placementNames[] = {"placement_point.png", "placement_line.png", "placement_polygon.png"};
    for (int type = 0; type < 3; ++type)
        ok = save(placements[type], out, QLatin1String(placementNames[type])) && ok;
    // The mixed layer is lent to this call and has to stay open during it; the symbology pictures
    // make a layer of their own.
    ok = shootAppliedPannels(out, m, point, line) && ok;
    ok = shootSymbologyPannels(out) && ok;
    // The exit code is 0 only when every picture was written.
    return ok ? 0 : 1;
}
