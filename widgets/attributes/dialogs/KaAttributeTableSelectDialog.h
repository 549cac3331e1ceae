#pragma once

#include "KaDialog.h"
#include "KaWidgetModuleGlobal.h"

#include <memory>

class KaVectorLayer;
class KaAttributeTableSelectDialogPrivate;

// "Select by Attributes": up to five conditions (field, operator, value, joined by And
// or Or) or a typed expression, turned into each other when the mode switches. Accepts
// only an expression the parser reads as valid for the layer's fields; the opener reads
// expression() after an accepted exec(). Names and values are written so that they stay
// names and values whatever they hold. Modal, GUI thread.
class KAWIDGETMODULE_EXPORT KaAttributeTableSelectDialog : public KaDialog
{
    Q_OBJECT
public:
    KaAttributeTableSelectDialog(KaVectorLayer* layer, QWidget* parent = nullptr);
    ~KaAttributeTableSelectDialog() override;

    // The editor's text; when it is empty, the rows written as text first.
    QString expression();

private:
    friend class KaAttributeTableSelectDialogPrivate;
    std::unique_ptr<KaAttributeTableSelectDialogPrivate> d;
};
