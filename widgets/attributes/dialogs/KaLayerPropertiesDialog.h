#pragma once

#include "KaDialog.h"
#include "KaWidgetModuleGlobal.h"

#include <memory>

class KaVectorLayer;
class QVBoxLayout;
struct KaLayerPropertiesDialogPrivate;

// Modal dialog with the general properties of one vector layer. Apply and Ok push
// every change as one "Layer Properties changed" undo entry; Cancel drops what was
// not applied. The layer is not owned and must outlive the dialog.
class KAWIDGETMODULE_EXPORT KaLayerPropertiesDialog : public KaDialog
{
    Q_OBJECT
public:
    explicit KaLayerPropertiesDialog(KaVectorLayer* layer, QWidget* parent = nullptr);
    ~KaLayerPropertiesDialog() override;

private:
    // The constructor's phases, top to bottom: page buttons, pages, Apply/Ok/Cancel.
    void buildPageButtons(QWidget* central, QVBoxLayout* layout);
    void buildPages(QWidget* central, QVBoxLayout* layout);
    void buildButtonRow(QWidget* central, QVBoxLayout* layout);
    // The layer's name in the title and its properties on the page; Apply off.
    void showLayer(KaVectorLayer* layer);
    void connectControls();
    void fitToRows();

    void applyChanges();
    void updateTitle();

    std::unique_ptr<KaLayerPropertiesDialogPrivate> d;
};
