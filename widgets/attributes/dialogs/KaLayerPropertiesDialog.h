#pragma once

#include "KaDialog.h"
#include "KaWidgetModuleGlobal.h"

#include <memory>

class KaMapTreeDataItem;
class KaVectorLayer;
class QVBoxLayout;
struct KaLayerPropertiesDialogPrivate;

// Modal dialog with the general properties of one vector layer. Apply and Ok push
// every change as one "Layer Properties changed" undo entry; Cancel drops what was
// not applied. The layer is not owned: the tree may free it while the dialog
// waits (its layer list read anew), and another program may replace its file,
// whose values the dialog then no longer shows. Either way the dialog writes
// nothing and closes (at once for a freed layer, else at Apply or Ok), a
// change made in it told refused once, in the replacement's words.
class KAWIDGETMODULE_EXPORT KaLayerPropertiesDialog : public KaDialog
{
    Q_OBJECT
public:
    explicit KaLayerPropertiesDialog(KaVectorLayer* layer, QWidget* parent = nullptr);
    ~KaLayerPropertiesDialog() override;

    // The tree item that shows the layer, when opened from it: the dialog
    // writes only while the tree holds it as it was (a layer list read anew
    // may take it out and keep its layer).
    void holdItem(KaMapTreeDataItem* item);

private:
    // The constructor's phases, top to bottom: page buttons, pages, Apply/Ok/Cancel.
    void buildPageButtons(QWidget* central, QVBoxLayout* layout);
    void buildPages(QWidget* central, QVBoxLayout* layout);
    void buildButtonRow(QWidget* central, QVBoxLayout* layout);
    // The layer's name in the title and its properties on the page; Apply off.
    void showLayer(KaVectorLayer* layer);
    void connectControls();
    void fitToRows();

    // False when nothing could be written: the dialog is closed then.
    bool applyChanges(bool changed);
    void updateTitle();
    // Whether another program replaced the layer's file since the dialog
    // showed it.
    bool replacedSinceShown() const;
    // Closes the dialog over a freed layer or a replaced file; changed: the
    // user's change is told refused.
    void closeReplaced(bool changed);

    std::unique_ptr<KaLayerPropertiesDialogPrivate> d;
};
