#pragma once

#include "KaDialog.h"
#include "KaWidgetModuleGlobal.h"

class KaVectorLayer;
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
    void applyChanges();
    void updateTitle();

    KaLayerPropertiesDialogPrivate* d;
};
