#pragma once

#include "KaDialog.h"
#include "KaFeatureDefn.h"
#include "KaMapCore.h"
#include "KaWidgetModuleGlobal.h"

#include <memory>

struct KaMapCreateFolderOrLayerPrivate;

// Asks for the name of a new layer folder, feature folder or layer, and for a layer
// also its kind and optionally its fields. It creates nothing: the caller runs exec()
// on a stack instance and, when accepted, reads the results. Blank names and names
// longer than kMaxNameLength are refused with a message while the dialog stays open.
class KAWIDGETMODULE_EXPORT KaMapCreateFolderOrLayer : public KaDialog
{
    Q_OBJECT
public:
    enum E_KA_CREATE_TYPE
    {
        E_KA_CREATE_LAYER = 0,
        E_KA_CREATE_LAYER_FOLDER = 1,
        E_KA_CREATE_FEATURE_FOLDER = 2
    };

    // Longest name accepted, in characters: the catalogue stores it as a display name
    // and the export proposes it as a file name.
    static const int kMaxNameLength = 255;

    KaMapCreateFolderOrLayer(E_KA_CREATE_TYPE type, QWidget* parent);
    ~KaMapCreateFolderOrLayer() override;

    // The name field's text when OK was accepted, as typed.
    QString GetCreateName();
    // The chosen KaMapCore::E_KA_LAYERS_TYPE (1 point, 2 line, 3 polygon, 4 mixed);
    // -1 for the folder kinds, which have no layer kind.
    int GetSelectLayer();
    // The fields chosen with the fields button; empty when none were chosen.
    KaFeatureDefn createLayerFeatureDefn() const;

private slots:
    void SlotPushButtonOkClicked();
    void SlotPushButtonCancelClicked();
    void SlotCurrentLayerTypeChange(int index);

private:
    void setupForm();
    void editFields();
    // False, after telling the user and focusing the name field, when the name is refused.
    bool checkName(const QString& name);

    std::unique_ptr<KaMapCreateFolderOrLayerPrivate> d;
};
