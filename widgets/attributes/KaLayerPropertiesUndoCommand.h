/*
 * Declares a group command and the single property changes that can be its children. Passing the
 * group as parent hands a child over to it, and the group then owns it and runs it. The single
 * changes keep both values, or one flag that is inverted, so redo and undo can be repeated in turn
 * without reading the layer again.
 */
#pragma once

#include "KaCommand.h"
#include "KaWidgetModuleGlobal.h"

#include <QIcon>
#include <QPointer>

class KaLayer;
class KaMultiGeometryDataProvider;
class KaVectorLayer;

// The changes of one accepted layer properties dialog; its children run in order on redo
// and in reverse order on undo.
class KAWIDGETMODULE_EXPORT KaLayerPropertiesUndoCommand : public KaCommand
{
public:
    explicit KaLayerPropertiesUndoCommand(QUndoCommand* parent = nullptr);
    QIcon icon() const override;

private:
    QIcon m_icon;
};

class KAWIDGETMODULE_EXPORT KaLayerNameChangeCommand : public KaCommand
{
public:
    KaLayerNameChangeCommand(KaLayer* layer, const QString& newName, QUndoCommand* parent = nullptr);
    void undo() override;
    void redo() override;

private:
    QString m_newName;
    QString m_oldName;
    // Becomes null by itself when the layer is destroyed, which can happen while the command is
    // still in the history.
    QPointer<KaLayer> m_layer;
};

class KAWIDGETMODULE_EXPORT KaFeatureNameFieldChangeCommand : public KaCommand
{
public:
    KaFeatureNameFieldChangeCommand(KaMultiGeometryDataProvider* provider, const QString& newField,
                                    QUndoCommand* parent = nullptr);
    void undo() override;
    void redo() override;

private:
    QString m_newField;
    QString m_oldField;
    // Tracks the provider and not its layer, so the command goes idle as soon as the provider is
    // destroyed.
    QPointer<KaMultiGeometryDataProvider> m_provider;
};

// Levels 0-22 of the tiling; -1 leaves that bound as it is.
struct KaVisibleScaleState
{
    // The defaults together switch the scale range off and touch neither bound.
    bool alwaysVisible = true;
    int maxLevel = -1;
    int minLevel = -1;
};

class KAWIDGETMODULE_EXPORT KaLayerVisibleScaleChangeCommand : public KaCommand
{
public:
    KaLayerVisibleScaleChangeCommand(KaLayer* layer, const KaVisibleScaleState& after, const KaVisibleScaleState& before,
                                     QUndoCommand* parent = nullptr);
    void undo() override;
    void redo() override;

private:
    // Shared by redo() with m_after and undo() with m_before.
    void apply(const KaVisibleScaleState& state);

    KaVisibleScaleState m_after;
    KaVisibleScaleState m_before;
    QPointer<KaLayer> m_layer;
};

class KAWIDGETMODULE_EXPORT KaLabelVisibleChangedCommand : public KaCommand
{
public:
    KaLabelVisibleChangedCommand(KaVectorLayer* layer, bool visible, QUndoCommand* parent = nullptr);
    void undo() override;
    void redo() override;
    QIcon icon() const override;

private:
    void apply(bool visible);

    QIcon m_icon;
    // The state redo() sets; undo() sets its inverse.
    bool m_visible;
    QPointer<KaVectorLayer> m_layer;
};
