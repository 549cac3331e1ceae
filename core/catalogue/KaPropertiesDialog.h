#pragma once

#include "KaCoreModuleGlobal.h"
#include "KaDialog.h"

#include <QMap>

#include <memory>

class KaLayer;
class KaMapGraphicsView;
class KaPropertiesDialogForm;

// The core module's dialog of one vector layer's properties: name, fields,
// extent, feature count and the level range it is drawn in, plus the map
// bubble page. Apply writes back only the name and, with a level range, the
// layer's scales. The layer and view are borrowed.
class KACOREMODULE_EXPORT KaPropertiesDialog : public KaDialog
{
    Q_OBJECT

public:
    KaPropertiesDialog(KaLayer* layer, KaMapGraphicsView* view, QWidget* parent = nullptr);
    ~KaPropertiesDialog() override;

private slots:
    void SlotLineEditLayerNameTextEdited(const QString& text);
    void SlotPushButtonPropertyFieldClicked();
    void SlotComboBoxAnnotationFieldCurrentIndexChanged(int index);
    void SlotComboBoxMinLevelCurrentIndexChanged(int level);
    void SlotComboBoxMAXLevelCurrentIndexChanged(int level);
    void SlotRadioButtonAllDisplayClicked();
    void SlotRadioButtonRangeDisplayClicked();
    void SlotComboBoxBubbleContentCurrentIndexChanged(int index);
    void SlotComboBoxBubbleFieldCurrentIndexChanged(int index);
    void SlotRadioButtonBubbleTextClicked();
    void SlotRadioButtonBubbleWebUrlClicked();
    void SlotRadioButtonBubbleRTSPUrlClicked();
    void SlotPushButtonApplyClicked();
    void SlotPushButtonOkClicked();
    void SlotPushButtonRoutineClicked();
    void SlotPushButtonStyleClicked();
    void SlotPushButtonBubbleClicked();

private:
    void InitPropertiesDialog(KaLayer* layer);
    void InitPropertiesDialogSlots();
    void InitVisibilityOfScaleRange();
    void SetLayerLabelScale(int minLevel, int maxLevel) const;
    void SetBubblePageButtonVisible(bool visible) const;
    void enableApply();
    QString scaleText(int level) const;

    // The form's widgets are the dialog's children; the form only names them.
    std::unique_ptr<KaPropertiesDialogForm> m_form;
    QMap<int, double> m_levelScales; // every level the boxes offer, 0 to 21
    KaLayer* m_layer;
    KaMapGraphicsView* m_view;
};
