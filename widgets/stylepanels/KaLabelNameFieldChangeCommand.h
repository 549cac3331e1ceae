#pragma once

#include "KaCommand.h"
#include "KaWidgetModuleGlobal.h"

#include <QIcon>
#include <QPointer>
#include <QString>

class KaVectorLayer;

// The label field of a layer. A field the layer's file refuses is shown and changes nothing;
// a refused undo or redo keeps the step.
class KAWIDGETMODULE_EXPORT KaLabelNameFieldChangeCommand : public KaCommand
{
public:
    KaLabelNameFieldChangeCommand(KaVectorLayer* layer, const QString& newField, const QString& oldField,
                                  QUndoCommand* parent = nullptr);
    void undoStep() override;
    void redoStep() override;
    QIcon icon() const override;

private:
    // Whether the layer (its file) took the field.
    bool apply(KaVectorLayer* layer, const QString& field);

    QIcon m_icon;
    QString m_newField;
    QString m_oldField;
    QPointer<KaVectorLayer> m_layer;
};
