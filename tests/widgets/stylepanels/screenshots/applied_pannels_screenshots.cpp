// Pictures of the applied-to, layer label, select feature and format painter
// pannels, written beside the other style pannel pictures.

#include "KaFormatPainter.h"
#include "KaLayerLabelPannel.h"
#include "KaSelectFeaturePannel.h"
#include "KaStyleAppliedToPannel.h"
#include "SARibbonComboBox.h"
#include "SARibbonMenu.h"
#include "SARibbonPannel.h"
#include "StylePanelsTestUtil.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHBoxLayout>
#include <QTextStream>

using namespace StyleTest;

namespace
{
// Grabs the widget into the folder as an image whose format follows the suffix of the name, and
// prints the path with the outcome on stdout. A null widget counts as a failed picture, so the
// result of a lookup can be passed in directly.
bool saveShot(QWidget* widget, const QString& folder, const QString& name)
{
    // The pending layout and paint events have to run first, or the grab could show the state
    // before the last change.
    QApplication::processEvents();
    const QString path = QDir(folder).filePath(name);
    const bool ok = widget && widget->grab().save(path);
    QTextStream(stdout) << (ok ? "wrote " : "failed ") << path << "\n";
    return ok;
}
}

// A picture that fails does not stop the later ones; false is returned at once only when the point
// layer cannot be made.
bool shootAppliedPannels(const QString& out, NativeLayer& mixed, qint64 point, qint64 line)
{
    bool ok = true;
    NativeLayer points;
    if (!points.open(1))
        return false;
    const qint64 first = points.add(QStringLiteral("POINT (1 1)"), QStringLiteral("a"));
    points.add(QStringLiteral("POINT (2 2)"), QStringLiteral("b"));
    // This replaces the layer object, so it has to come before the pannels are given points.layer.
    points.reopen();

    QWidget window;
    auto* row = new QHBoxLayout(&window);
    auto* symbolsTo = new KaStyleAppliedToPannel(KaStyleAppliedToPannel::Symbol, &window);
    auto* labelsTo = new KaStyleAppliedToPannel(KaStyleAppliedToPannel::Label, &window);
    auto* layerLabels = new KaLayerLabelPannel(&window);
    auto* select = new KaSelectFeaturePannel(&window);
    auto* painterPannel = new SARibbonPannel(&window);
    // On the stack although it has a parent: declared after the window, it is destroyed first and
    // takes itself out of the window's children, so it is not deleted twice.
    KaFormatPainterAction painterAction(&window);
    painterAction.setCheckable(true);
    painterPannel->addLargeWidget(painterAction.requestWidget(painterPannel));
    for (QWidget* pannel :
         {static_cast<QWidget*>(painterPannel), static_cast<QWidget*>(symbolsTo), static_cast<QWidget*>(labelsTo),
          static_cast<QWidget*>(layerLabels), static_cast<QWidget*>(select)}) {
        pannel->setFixedHeight(104);
        row->addWidget(pannel);
    }
    row->addStretch();
    window.resize(1100, 120);
    window.show();

    symbolsTo->setSelectFeature(mixed.layer.get(), point);
    labelsTo->setSelectFeature(mixed.layer.get(), line);
    layerLabels->setLayer(points.layer.get());
    select->setFeatures({{mixed.layer.get(), {point, line}}, {points.layer.get(), {first}}});
    // The painter armed, as after a click on its button.
    painterAction.setEnabled(true);
    painterAction.setChecked(true);
    // The call stands left of &&, so the picture is taken even when an earlier one failed.
    ok = saveShot(&window, out, QStringLiteral("applied_pannels.png")) && ok;

    auto* menu = symbolsTo->findChild<SARibbonMenu*>();
    menu->popup(symbolsTo->mapToGlobal(QPoint(0, symbolsTo->height())));
    ok = saveShot(menu, out, QStringLiteral("applied_to_menu.png")) && ok;
    menu->hide();

    auto* kinds = select->findChild<SARibbonComboBox*>(QStringLiteral("ComboBox_Layer"));
    kinds->showPopup();
    // The open list is in a top-level window of its own, reached through the view.
    ok = saveShot(kinds->view()->window(), out, QStringLiteral("select_feature_list.png")) && ok;
    kinds->hidePopup();
    return ok;
}
