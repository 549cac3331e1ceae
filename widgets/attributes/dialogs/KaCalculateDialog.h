#pragma once

#include "KaDialog.h"
#include "KaFieldDefn.h"
#include "KaWidgetModuleGlobal.h"

#include <memory>

class KaVectorLayer;
class KaCalculateDialogPrivate;
class QComboBox;
class QGridLayout;

// "Calculate Field": the target (an existing field or a new one with a name and a type)
// and its value as up to five operands joined by + - * / or as "=" and a typed
// expression, turned into each other when the mode switches. Accepts only an expression
// the parser reads as valid for the layer's fields; the opener reads expression() and
// fieldDefn() after an accepted exec(). Modal, GUI thread.
class KAWIDGETMODULE_EXPORT KaCalculateDialog : public KaDialog
{
    Q_OBJECT
public:
    KaCalculateDialog(KaVectorLayer* layer, QWidget* parent = nullptr);
    ~KaCalculateDialog() override;

    // The text after the leading "=" (rows written as text first on the rows page);
    // empty when the text does not start with "=".
    QString expression();
    KaFieldDefn fieldDefn() const;

private:
    // The constructor's phases: "Set" target, name, type and the mode switch.
    void buildTargetRow(QWidget* central, QGridLayout* gridLayout);
    // "Equal" and the first operand's box, which it returns.
    QComboBox* buildFirstOperandRow();
    // The layer's fields and the entry making a new one (named as the fields dialog
    // names it) as targets, none chosen; the four new-field types.
    void fillTargetChoices();
    void connectControls();

    friend class KaCalculateDialogPrivate;
    std::unique_ptr<KaCalculateDialogPrivate> d;
};
