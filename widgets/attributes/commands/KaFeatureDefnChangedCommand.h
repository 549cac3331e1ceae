#pragma once

#include "KaCommand.h"
#include "KaFieldDefn.h"
#include "KaWidgetModuleGlobal.h"

#include <QIcon>
#include <QMap>
#include <QPointer>
#include <QStringList>

class KaVectorLayer;

// Fields removed and added by one accepted fields dialog. Undo brings removed fields back
// with their values; redo after an undo brings the added fields back the same way. Each step
// is one write of the layer's file; a step the file refuses is shown and stays where it stood
// (a refused first redo leaves no step).
class KAWIDGETMODULE_EXPORT KaFeatureDefnChangedCommand : public KaCommand
{
public:
    KaFeatureDefnChangedCommand(KaVectorLayer* layer, const QStringList& removedFields,
                                const QList<KaFieldDefn>& addedFields, QUndoCommand* parent = nullptr);
    void undoStep() override;
    void redoStep() override;
    QIcon icon() const override;

private:
    // Writes the step into the layer's file; whether the file took it.
    bool write(KaVectorLayer* layer, bool undoing);
    bool writeFirst(KaVectorLayer* layer);

    QIcon m_icon;
    QStringList m_removedNames;
    QList<KaFieldDefn> m_addedFields;
    // The first redo recorded the fields below.
    bool m_recorded = false;
    // Layer files: name → mapping of the removed and the added fields.
    QMap<QString, int> m_removedMapping;
    QMap<QString, int> m_addedMapping;
    // Pro layers: the removed and the added field rows.
    QList<KaFieldDefn> m_removedDefns;
    QList<KaFieldDefn> m_addedDefns;
    QPointer<KaVectorLayer> m_layer;
};
