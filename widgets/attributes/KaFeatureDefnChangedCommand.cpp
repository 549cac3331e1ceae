/*
 * Implements two undoable edits of a vector layer: removing and adding fields, and switching the
 * label field. Both commands hold the layer through a QPointer, log and give up once it is gone,
 * and choose their route by casting to the concrete layer kind. The field command records on each
 * run what the opposite run needs: field mappings for a KaLayerVectorLayer, whole field
 * definitions for a KaProVectorLayer. For this reason redo has to run before undo.
 */
#include "KaFeatureDefnChangedCommand.h"

#include "KaLabelSettings.h"
#include "KaLabelSettingsContent.h"
#include "KaLayerVectorLayer.h"
#include "KaMapViewManager.h"
#include "KaMultiGeometryDataProvider.h"
#include "KaProVectorLayer.h"
#include "KaStyleConfig.h"
#include "KaVectorDataProvider.h"
#include "KaVectorLayerSimpleLabeling.h"

#include <QDebug>

namespace
{
// The outcome goes only to the debug log. A failed commit is rolled back, so the rejected edits do
// not stay pending, and the caller carries on either way.
void commitOrRollback(KaVectorLayer* layer)
{
    if (!layer->commitChanges(false)) {
        qDebug() << "字段修改提交保存失败！Error:" << layer->lastError() << "CommitError:" << layer->commitErrors();
        layer->rollback(true);
    }
}
}

// Only stores its arguments; the layer is first touched in redo, which QUndoStack calls itself
// when the command is pushed.
KaFeatureDefnChangedCommand::KaFeatureDefnChangedCommand(KaVectorLayer* layer, const QStringList& removedFields,
                                                         const QList<KaFieldDefn>& addedFields, QUndoCommand* parent)
    : KaCommand(parent)
    , m_icon(KaCommand::commandIcon())
    , m_removedNames(removedFields)
    , m_addedFields(addedFields)
    , m_layer(layer)
{
    setText(KaCommand::tr("Layer FeatureDefn changed"));
}

QIcon KaFeatureDefnChangedCommand::icon() const
{
    return m_icon;
}

void KaFeatureDefnChangedCommand::redo()
{
    // The undo stack can outlive the layer, and QPointer turns null when the layer is destroyed.
    KaVectorLayer* layer = m_layer.data();
    if (!layer) {
        qDebug() << "[KaFeatureDefnChangedCommand] the layer is closed";
        return;
    }
    if (!layer->isSupportsEditing())
        return;
    if (auto* native = dynamic_cast<KaLayerVectorLayer*>(layer)) {
        KaVectorDataProvider* provider = layer->dataProvider();
        if (!provider)
            return;
        if (!layer->isEditable())
            layer->startEditing();
        QList<int> indexes;
        for (const QString& name : m_removedNames)
            indexes.append(provider->fieldIndex(name));
        // Must be taken while the fields still exist, since undo passes this mapping to
        // undoDeleteFields to bring them back. It is taken afresh on each redo.
        m_removedMapping = native->filedMapping(m_removedNames);
        if (!indexes.isEmpty())
            layer->deleteFields(indexes);
        // undo sets this flag and nothing clears it, so each redo after the first undo restores
        // the added fields instead of creating new, empty ones.
        if (m_undone) {
            // As in undo: the deletion is committed before the fields come back in the file.
            commitOrRollback(layer);
            native->undoDeleteFields(m_addedMapping);
            return;
        } else {
            // A field that is unsupported or fails to be added is logged and skipped. With three
            // fields and the second one unsupported, the first and third are still added.
            for (const KaFieldDefn& field : m_addedFields) {
                if (!provider->isSupportedFiledType(field))
                    qDebug() << "添加字段不支持：" << field.name();
                else if (!layer->addField(field))
                    qDebug() << "添加字段失败：" << field.name();
            }
        }
        commitOrRollback(layer);
        return;
    }
    if (auto* pro = dynamic_cast<KaProVectorLayer*>(layer)) {
        // Empty lists mark the first run, which fills them. Later runs replay the recorded
        // definitions and no longer look at the names.
        if (m_removedDefns.isEmpty() && m_addedDefns.isEmpty()) {
            layer->startEditing();
            // Read before any deletion, so all the collected indexes refer to the same field
            // layout.
            const KaFeatureDefn defn = layer->featureDefn();
            QList<int> indexes;
            for (const QString& name : m_removedNames) {
                const int index = defn.indexOf(name);
                // A name the layer does not have is left out of both the deletion and the record,
                // so undo will not try to restore it.
                if (index < 0)
                    continue;
                m_removedDefns.append(defn.at(index));
                indexes.append(index);
            }
            if (!indexes.isEmpty())
                layer->deleteFields(indexes);
            for (const KaFieldDefn& field : m_addedFields)
                layer->addField(field);
            layer->commitChanges(false);
            // Read again after the commit, so the record holds the definitions as the layer now
            // has them. A field that did not make it into the layer is not found here, and undo
            // leaves it alone.
            const KaFeatureDefn after = layer->featureDefn();
            for (const KaFieldDefn& field : m_addedFields) {
                const int index = after.indexOf(field.name());
                if (index >= 0)
                    m_addedDefns.append(after.at(index));
            }
        } else {
            pro->delFields(m_removedDefns);
            pro->undoDelFields(m_addedDefns);
        }
    }
}

void KaFeatureDefnChangedCommand::undo()
{
    KaVectorLayer* layer = m_layer.data();
    if (!layer) {
        qDebug() << "[KaFeatureDefnChangedCommand] the layer is closed";
        return;
    }
    if (!layer->isSupportsEditing())
        return;
    // Read by redo for KaLayerVectorLayer only; the KaProVectorLayer route goes by its recorded
    // lists.
    m_undone = true;
    if (auto* native = dynamic_cast<KaLayerVectorLayer*>(layer)) {
        if (!layer->isEditable())
            layer->startEditing();
        KaVectorDataProvider* provider = layer->dataProvider();
        if (!provider)
            return;
        QStringList names;
        QList<int> indexes;
        for (const KaFieldDefn& field : m_addedFields) {
            names.append(field.name());
            indexes.append(provider->fieldIndex(field.name()));
        }
        // Taken before the deletion, as in redo: the next redo needs it to bring the added fields
        // back.
        m_addedMapping = native->filedMapping(names);
        if (!indexes.isEmpty())
            layer->deleteFields(indexes);
        // The removed fields come back straight in the file: commit the deletion first so the
        // buffer's field indexes still match what it deletes.
        if (!layer->commitChanges(false)) {
            qDebug() << "字段修改提交保存失败！Error:" << layer->lastError();
            layer->rollback(true);
        }
        native->undoDeleteFields(m_removedMapping);
        return;
    }
    if (auto* pro = dynamic_cast<KaProVectorLayer*>(layer)) {
        // Added fields go first, so when a field was replaced by another of the same name, the new
        // one is gone before the old one returns.
        if (!m_addedDefns.isEmpty())
            pro->delFields(m_addedDefns);
        if (!m_removedDefns.isEmpty())
            pro->undoDelFields(m_removedDefns);
    }
}

KaLabelNameFieldChangeCommand::KaLabelNameFieldChangeCommand(KaVectorLayer* layer, const QString& newField,
                                                             const QString& oldField, QUndoCommand* parent)
    : KaCommand(parent)
    , m_icon(KaCommand::commandIcon())
    , m_newField(newField)
    , m_oldField(oldField)
    , m_layer(layer)
{
    setText(KaCommand::tr("Layer Label Field changed"));
}

QIcon KaLabelNameFieldChangeCommand::icon() const
{
    return m_icon;
}

void KaLabelNameFieldChangeCommand::redo()
{
    apply(m_newField);
}

void KaLabelNameFieldChangeCommand::undo()
{
    apply(m_oldField);
}

// Shared by redo and undo, which differ only in the field passed. The route depends on the layer:
// a native layer takes the field name directly, a layer with labeling gets changed settings, and a
// layer without labeling gets a new one.
void KaLabelNameFieldChangeCommand::apply(const QString& field)
{
    KaVectorLayer* layer = m_layer.data();
    if (!layer) {
        qDebug() << "[KaLabelNameFieldChangeCommand] the layer is closed";
        return;
    }
    if (auto* native = dynamic_cast<KaLayerVectorLayer*>(layer)) {
        if (auto* provider = dynamic_cast<KaMultiGeometryDataProvider*>(layer->dataProvider()))
            provider->setLabelNameField(field);
        native->setLabelField(field);
    } else if (KaAbsVectorLayerLabeling* labeling = layer->labeling()) {
        // Starts from the current settings, so only the field changes and the rest of the label
        // setup is kept.
        auto* settings = new KaLabelSettings(labeling->settings(QString()));
        settings->setFieldNameOrExpr(field);
        labeling->setSettings(settings, QString());
    } else {
        KaLabelSettings settings;
        // The default content for the layer's geometry type is optional; without it the settings
        // stay as constructed. The field is set afterwards so that the defaults cannot overwrite
        // it.
        if (KaLabelSettingsContent* content = KaStyleConfig::instance()->defaultFeatureLabelContent(layer->wkbType()))
            content->toKaLabelSettings(&settings);
        settings.setFieldNameOrExpr(field);
        layer->setLabeling(new KaVectorLayerSimpleLabeling(settings));
        layer->setLabelsEnabled(true);
    }
    layer->triggerRepaint(false);
    if (KaMapViewManager* manager = KaMapViewManager::instance())
        manager->refresh();
}
