#pragma once

#include "KaCommand.h"
#include "KaWidgetModuleGlobal.h"

#include <QIcon>
#include <QPointer>
#include <QVariant>

class KaVectorLayer;

// One edited attribute cell: redo writes the new value, undo the old one, each committed at once.
// When the first write fails the command makes itself obsolete, so pushing it adds no step; a
// later undo or redo the layer refuses leaves the value and the step where they were. Each
// refusal is shown.
class KAWIDGETMODULE_EXPORT KaFieldValueChangedCommand : public KaCommand
{
public:
    KaFieldValueChangedCommand(KaVectorLayer* layer, qint64 featureId, int fieldIndex, const QVariant& newValue,
                               const QVariant& oldValue, QUndoCommand* parent = nullptr);
    ~KaFieldValueChangedCommand() override;

    void undoStep() override;
    void redoStep() override;
    QIcon icon() const override;

private:
    bool write(const QVariant& value, bool isUndo);

    QIcon m_icon;
    qint64 m_featureId;
    int m_fieldIndex;
    QVariant m_newValue;
    QVariant m_oldValue;
    // The cell holds the new value.
    bool m_applied = false;
    bool m_pushed = false;
    // The layer may close while the command is still in the history.
    QPointer<KaVectorLayer> m_layer;
};
