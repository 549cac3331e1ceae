// Pictures of the layer symbology and unique value pannels on a point layer
// drawn by unique values, with the renderer menu and the value list open,
// written beside the other style pannel pictures.

#include "KaLayerSymbologyPannel.h"
#include "KaUniqueValuePannel.h"
#include "SARibbonComboBox.h"
#include "SARibbonGalleryGroup.h"
#include "StylePanelsTestUtil.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QTextStream>
#include <QWidgetAction>

using namespace StyleTest;

namespace
{
// Saves a grab of the widget under the name and prints whether it worked; null is reported as
// failed, not dereferenced.
bool saveShot(QWidget* widget, const QString& folder, const QString& name)
{
    QApplication::processEvents();
    const QString path = QDir(folder).filePath(name);
    const bool ok = widget && widget->grab().save(path);
    QTextStream(stdout) << (ok ? "wrote " : "failed ") << path << "\n";
    return ok;
}
}

// Returns false at once if the layer cannot be made; otherwise it goes through every picture and
// returns whether all were written.
bool shootSymbologyPannels(const QString& out)
{
    bool ok = true;
    NativeLayer points;
    if (!points.open(1))
        return false;
    const QStringList names{QStringLiteral("北京"), QStringLiteral("上海"), QStringLiteral("广州")};
    // Both %1 take the same number, so the names land at (1 1), (2 2) and (3 3), giving three
    // distinct values.
    for (int i = 0; i < names.size(); ++i)
        points.add(QStringLiteral("POINT (%1 %1)").arg(i + 1), names.at(i));
    points.reopen();

    QWidget window;
    auto* row = new QHBoxLayout(&window);
    auto* symbology = new KaLayerSymbologyPannel(&window);
    auto* values = new KaUniqueValuePannel(&window);
    for (QWidget* pannel : {static_cast<QWidget*>(symbology), static_cast<QWidget*>(values)}) {
        pannel->setFixedHeight(104);
        row->addWidget(pannel);
    }
    row->addStretch();
    window.resize(700, 120);
    window.show();
    // Connected before the layer is set and the renderer chosen, so the unique value pannel hears
    // of each change of renderer type that follows.
    QObject::connect(symbology, &KaLayerSymbologyPannel::sigLayerRendererTypeChanged, values,
                     &KaUniqueValuePannel::setLayer);
    symbology->setLayer(points.layer.get());

    // Unique values chosen from the renderer menu, which is shown open first.
    auto* menu = symbology->findChild<QMenu*>();
    menu->popup(symbology->mapToGlobal(QPoint(0, symbology->height())));
    ok = saveShot(menu, out, QStringLiteral("symbology_renderer_menu.png")) && ok;
    // The first menu entry is a widget action; the galleries with the renderer choices are inside
    // its default widget.
    auto* action = qobject_cast<QWidgetAction*>(menu->actions().value(0));
    // Triggers the first item of the second gallery group, as a click on it would.
    action->defaultWidget()->findChildren<SARibbonGalleryGroup*>().value(1)->triggerRow(0);
    menu->hide();
    // Taken after the menu is hidden, to show both pannels in the state the choice left them in.
    ok = saveShot(&window, out, QStringLiteral("symbology_pannels.png")) && ok;

    auto* list = values->findChild<SARibbonComboBox*>();
    list->showPopup();
    ok = saveShot(list->view()->window(), out, QStringLiteral("unique_value_list.png")) && ok;
    list->hidePopup();
    return ok;
}
