#pragma once

#include "KaCommand.h"
#include "KaWidgetModuleGlobal.h"

#include <QIcon>
#include <QPointer>

class KaLayer;
class KaMultiGeometryDataProvider;
class KaVectorLayer;

// The changes of one accepted layer properties dialog; its children run in order on redo
// and in reverse order on undo. Each child writes its change into the layer's file at once;
// one the file refuses is shown. A first redo refused in part takes the others back and
// leaves no step; a later refused undo or redo of a child leaves the whole step where it
// stood, to be tried again.
class KAWIDGETMODULE_EXPORT KaLayerPropertiesUndoCommand : public KaCommand
{
public:
    explicit KaLayerPropertiesUndoCommand(QUndoCommand* parent = nullptr);
    QIcon icon() const override;
    void redoStep() override;

private:
    QIcon m_icon;
    bool m_pushed = false;
};

// A layer's new name; the layer's tree item writes it and restores the old one when the
// file refuses it. Child of a KaLayerPropertiesUndoCommand; the layer is watched, not owned.
class KAWIDGETMODULE_EXPORT KaLayerNameChangeCommand : public KaCommand
{
public:
    KaLayerNameChangeCommand(KaLayer* layer, const QString& newName, QUndoCommand* parent = nullptr);
    void undoStep() override;
    void redoStep() override;

private:
    // Whether the layer took the name.
    bool apply(const QString& name);

    QString m_newName;
    QString m_oldName;
    QPointer<KaLayer> m_layer;
};

// The field a mixed layer names its features by, written into the layer's file. Child of a
// KaLayerPropertiesUndoCommand; the provider is watched, not owned.
class KAWIDGETMODULE_EXPORT KaFeatureNameFieldChangeCommand : public KaCommand
{
public:
    KaFeatureNameFieldChangeCommand(KaMultiGeometryDataProvider* provider, const QString& newField,
                                    QUndoCommand* parent = nullptr);
    void undoStep() override;
    void redoStep() override;

private:
    // Whether the file took the field.
    bool write(const QString& field);

    QString m_newField;
    QString m_oldField;
    QPointer<KaMultiGeometryDataProvider> m_provider;
};

// Levels 0-22 of the tiling; -1 leaves that bound as it is.
struct KaVisibleScaleState
{
    bool alwaysVisible = true;
    int maxLevel = -1;
    int minLevel = -1;
};

// Whether a layer is drawn at all levels or only between two, on the layer and in a mixed
// layer's file; a refused state puts back the one before. Child of a
// KaLayerPropertiesUndoCommand; the layer is watched, not owned.
class KAWIDGETMODULE_EXPORT KaLayerVisibleScaleChangeCommand : public KaCommand
{
public:
    KaLayerVisibleScaleChangeCommand(KaLayer* layer, const KaVisibleScaleState& after,
                                     const KaVisibleScaleState& before, QUndoCommand* parent = nullptr);
    void undoStep() override;
    void redoStep() override;

private:
    void step(const KaVisibleScaleState& to, const KaVisibleScaleState& from, bool undoing);
    // Whether the layer's file took the state.
    bool apply(const KaVisibleScaleState& state);

    KaVisibleScaleState m_after;
    KaVisibleScaleState m_before;
    QPointer<KaLayer> m_layer;
};
