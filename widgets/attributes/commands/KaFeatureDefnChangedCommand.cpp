/*
 * Removes and adds fields of a layer as one undoable step. redoStep() and undoStep() both go
 * through write(), whose result they report with the layer's refusal reason. The first accepted
 * write records which fields went and which came; later writes swap those two records and add no
 * new definitions. Two layer kinds are handled, one recording name-to-number mappings and the
 * other full field definitions, and any other kind is refused.
 */
#include "KaFeatureDefnChangedCommand.h"

#include "KaLayerDataProvider.h"
#include "KaLayerVectorLayer.h"
#include "KaMultiGeometryDataProvider.h"
#include "KaProVectorLayer.h"
#include "KaVectorDataProvider.h"

#include <QDebug>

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

void KaFeatureDefnChangedCommand::redoStep()
{
    if (!redoDue())
        return;
    KaVectorLayer* layer = m_layer.data();
    if (!layer) {
        qDebug() << "[KaFeatureDefnChangedCommand] the layer is closed";
        return;
    }
    const bool taken = write(layer, false);
    stepRedone(taken, layer->name(), KaLayerDataProvider::refusalReason(layer));
}

void KaFeatureDefnChangedCommand::undoStep()
{
    if (!undoDue())
        return;
    KaVectorLayer* layer = m_layer.data();
    if (!layer) {
        qDebug() << "[KaFeatureDefnChangedCommand] the layer is closed";
        return;
    }
    const bool taken = write(layer, true);
    stepUndone(taken, layer->name(), KaLayerDataProvider::refusalReason(layer));
}

// The direction counts only once m_recorded is set, so the first write must come from a redo.
bool KaFeatureDefnChangedCommand::write(KaVectorLayer* layer, bool undoing)
{
    // Checked on every call, since a layer may have become read-only between two steps.
    if (!layer->isSupportsEditing() || layer->isReadOnly())
        return false;
    if (!m_recorded)
        return writeFirst(layer);
    // The arguments are the fields to take out, the recorded fields to bring back, and new
    // definitions. After removing A and adding B, undo passes B then A, and redo passes A then B,
    // with no new definition either time.
    if (auto* native = dynamic_cast<KaLayerVectorLayer*>(layer)) {
        return undoing ? native->changeFields(m_addedMapping, m_removedMapping, KaFeatureDefn())
                       : native->changeFields(m_removedMapping, m_addedMapping, KaFeatureDefn());
    }
    if (auto* pro = dynamic_cast<KaProVectorLayer*>(layer)) {
        return undoing ? pro->changeFields(m_addedDefns, m_removedDefns, KaFeatureDefn())
                       : pro->changeFields(m_removedDefns, m_addedDefns, KaFeatureDefn());
    }
    return false;
}

// Fills the records only after changeFields() succeeded; a refused write leaves m_recorded unset,
// so the next try comes back here.
bool KaFeatureDefnChangedCommand::writeFirst(KaVectorLayer* layer)
{
    KaVectorDataProvider* provider = layer->dataProvider();
    if (!provider)
        return false;
    KaFeatureDefn added;
    QStringList addedNames;
    for (const KaFieldDefn& field : m_addedFields) {
        // An unsupported type is skipped and logged, and the remaining changes still go ahead.
        if (!provider->isSupportedFiledType(field)) {
            qDebug() << "添加字段不支持：" << field.name();
            continue;
        }
        added.addFieldDefn(field);
        addedNames.append(field.name());
    }
    if (auto* native = dynamic_cast<KaLayerVectorLayer*>(layer)) {
        const QMap<QString, int> removed = native->filedMapping(m_removedNames);
        // An added name already live (and not removed) names a field this command did not make.
        const QMap<QString, int> live = native->filedMapping(addedNames);
        if (!native->changeFields(removed, {}, added))
            return false;
        m_removedMapping = removed;
        const QMap<QString, int> after = native->filedMapping(addedNames);
        for (auto it = after.cbegin(); it != after.cend(); ++it) {
            // Compares numbers before and after: a name at 3 both times existed already and is
            // left out, so undo will not delete it. A name removed at 2 and added again at 5
            // differs and is recorded, as is one that was not live and so defaults to -1.
            if (live.value(it.key(), -1) != it.value())
                m_addedMapping.insert(it.key(), it.value());
        }
        m_recorded = true;
        return true;
    }
    if (auto* pro = dynamic_cast<KaProVectorLayer*>(layer)) {
        // A copy from before the change, used to collect the removed definitions and later to tell
        // new names from old ones.
        const KaFeatureDefn defn = provider->featureDefn();
        QList<KaFieldDefn> removed;
        for (const QString& name : m_removedNames) {
            const int index = defn.indexOf(name);
            // Names the layer does not have are passed over without failing the step.
            if (index >= 0)
                removed.append(defn.at(index));
        }
        if (!pro->changeFields(removed, {}, added))
            return false;
        m_removedDefns = removed;
        const KaFeatureDefn after = provider->featureDefn();
        for (const QString& name : addedNames) {
            const int index = after.indexOf(name);
            // A name counts as added if it was absent before or was removed in this same step. The
            // definition is taken from the layer after the write, so undo passes the field as the
            // provider now reports it.
            if (index >= 0 && (defn.indexOf(name) < 0 || m_removedNames.contains(name)))
                m_addedDefns.append(after.at(index));
        }
        m_recorded = true;
        return true;
    }
    return false;
}
