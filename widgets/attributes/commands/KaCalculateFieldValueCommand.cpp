/*
 * Evaluates an expression for the chosen features, writes the results into a new or existing
 * field, and can undo and redo that. The first redoStep() evaluates everything into maps, then
 * writes: a KaLayerVectorLayer in one call, other layers in committed batches. Later redo calls do
 * not evaluate again but go through reapply() with the stored values. m_pushed tells the first run
 * from later ones, and m_undone tells whether the change is currently taken back; it flips only
 * when the layer accepts the write. The helpers use m_layer unchecked and rely on redoStep() and
 * undoStep() having tested it.
 */
#include "KaCalculateFieldValueCommand.h"

#include "KaExpression.h"
#include "KaExpressionContext.h"
#include "KaFeatureIterator.h"
#include "KaFeatureRequest.h"
#include "KaLayerDataProvider.h"
#include "KaLayerVectorLayer.h"
#include "KaMessageBox.h"
#include "KaVectorDataProvider.h"
#include "KaVectorLayer.h"

#include <QDebug>

#include <algorithm>

namespace
{
// The edit buffer never holds more than this many uncommitted changes.
constexpr int kBatchLimit = 10000;

// Returned by reference so that setFailureNotifier() can replace the function held in the static.
// It is created on first use, with the message box as default.
std::function<void(const QString&)>& notifier()
{
    static std::function<void(const QString&)> n = [](const QString& text) { KaMessageBox::warning(nullptr, text); };
    return n;
}
}

KaCalculateFieldValueCommand::KaCalculateFieldValueCommand(KaVectorLayer* layer, const KaFieldDefn& field,
                                                           const QString& expression, const QSet<qint64>& featureIds,
                                                           QUndoCommand* parent)
    : KaCommand(parent)
    , m_featureIds(featureIds)
    , m_field(field)
    , m_expression(expression)
    , m_layer(layer)
{
    m_icon = KaCommand::commandIcon();
    setText(KaCommand::tr("Calculate Field Value"));
}

KaCalculateFieldValueCommand::~KaCalculateFieldValueCommand() = default;

QIcon KaCalculateFieldValueCommand::icon() const
{
    return m_icon;
}

// An empty function is allowed and silences the message, since fail() tests for it; the warning is
// still logged.
void KaCalculateFieldValueCommand::setFailureNotifier(std::function<void(const QString&)> n)
{
    notifier() = std::move(n);
}

// Ends a failed first run. m_fieldLeft must be settled before this call, because it selects the
// message the user sees.
void KaCalculateFieldValueCommand::fail(const QString& reason)
{
    qWarning().noquote() << "[KaCalculateFieldValueCommand]" << reason;
    // Gone from the history: the undo stack deletes an obsolete command after this step.
    setObsolete(true);
    if (!notifier())
        return;
    // Passing both texts to one arg() call fills the places in a single pass, so a "%2" inside a
    // field name is not taken for a placeholder.
    if (m_fieldLeft)
        notifier()(KaCommand::tr("The field \"%1\" could not be calculated: %2. The new field could not be "
                                 "removed again and stays in the layer, without values.")
                       .arg(m_field.name(), reason));
    else
        notifier()(KaCommand::tr("The field \"%1\" could not be calculated: %2. The layer was left as it was.")
                       .arg(m_field.name(), reason));
}

// With rollback true this only discards the pending edits. With false it commits, and a failed
// commit is rolled back here, so callers find no rest of it in the edit buffer.
bool KaCalculateFieldValueCommand::commit(bool rollback)
{
    KaVectorLayer* layer = m_layer.data();
    if (rollback)
        return layer->rollback(true);
    if (layer->commitChanges(false))
        return true;
    qDebug() << "[KaCalculateFieldValueCommand::commit] Error:" << layer->lastError()
             << "CommitError:" << layer->commitErrors();
    layer->rollback(true);
    return false;
}

// Writes the values in ascending id, one batch per commit. When a batch or a commit
// fails, the uncommitted rest is rolled back and the batches already committed get their
// values from restore, so the layer ends as it was before the run.
bool KaCalculateFieldValueCommand::writeValues(const QMap<qint64, QVariant>& values, int index,
                                               const QMap<qint64, QVariant>& restore)
{
    // With 25,000 values the batches hold 10,000, 10,000 and 5,000. If the third fails, the first
    // two are already committed and 20,000 values are written back from restore, in two batches.
    // An empty map writes nothing and counts as success.
    KaVectorLayer* layer = m_layer.data();
    QList<qint64> committed;
    bool failed = false;
    for (auto it = values.cbegin(); it != values.cend() && !failed;) {
        QMap<qint64, QVariant> batch;
        for (; it != values.cend() && batch.size() < kBatchLimit; ++it)
            batch.insert(it.key(), it.value());
        // Tested before every batch, so the loop also works if a commit has ended the edit
        // session.
        if (!layer->isEditable())
            layer->startEditing();
        if (!layer->changeFieldValues(index, batch)) {
            qWarning() << "[KaCalculateFieldValueCommand::changeFieldValues] Failed!" << layer->lastError();
            failed = true;
        } else if (!commit(false)) {
            failed = true;
        } else {
            // Added only after the commit succeeded, so committed lists exactly the features whose
            // values have to be put back.
            committed += batch.keys();
        }
    }
    if (!failed)
        return true;
    // Needed when changeFieldValues() refused a batch; after a failed commit, commit() has already
    // rolled back.
    commit(true);
    if (committed.isEmpty())
        return false;
    // Put the committed batches back.
    bool restored = true;
    for (int from = 0; from < committed.size(); from += kBatchLimit) {
        QMap<qint64, QVariant> batch;
        // For a newly added field restore is empty, so value() yields invalid variants here;
        // writeField() then drops the whole field anyway.
        for (int i = from; i < std::min<int>(committed.size(), from + kBatchLimit); ++i)
            batch.insert(committed.at(i), restore.value(committed.at(i)));
        if (!layer->isEditable())
            layer->startEditing();
        // restored stands last on purpose: placed first, one failed batch would short-circuit the
        // expression and the later batches would not be tried.
        restored = layer->changeFieldValues(index, batch) && commit(false) && restored;
    }
    if (!restored)
        qWarning() << "[KaCalculateFieldValueCommand] the earlier values could not all be written back";
    return false;
}

// Returns true when the field is gone afterwards, which includes the case that it was not there to
// begin with. The index is looked up afresh by name.
bool KaCalculateFieldValueCommand::dropNewField()
{
    KaVectorLayer* layer = m_layer.data();
    const int index = layer->dataProvider()->fieldIndex(m_field.name());
    if (index < 0)
        return true;
    if (!layer->isEditable())
        layer->startEditing();
    if (!layer->deleteField(index)) {
        layer->destroyEditMacro();
        return false;
    }
    return commit(false);
}

// Expects the layer to be in edit mode already. The field is committed by itself before any value,
// as writeField() then looks up its index by name.
bool KaCalculateFieldValueCommand::addNewField()
{
    KaVectorLayer* layer = m_layer.data();
    if (!layer->dataProvider()->isSupportedFiledType(m_field)) {
        qDebug() << "添加字段不支持：" << m_field.name();
        return false;
    }
    if (!layer->addField(m_field)) {
        qDebug() << "添加字段失败：" << m_field.name();
        return false;
    }
    if (!layer->commitChanges(false)) {
        qDebug() << "添加计算字段提交失败！Error:" << layer->lastError() << "CommitError:" << layer->commitErrors();
        layer->rollback(true);
        return false;
    }
    return true;
}

bool KaCalculateFieldValueCommand::writeField(const QMap<qint64, QVariant>& values,
                                              const QMap<qint64, QVariant>& restore, bool newField, QString& reason)
{
    KaVectorLayer* layer = m_layer.data();
    const int index = layer->dataProvider()->fieldIndex(m_field.name());
    if (index < 0) {
        layer->destroyEditMacro();
        reason = KaCommand::tr("the field was not found");
        return false;
    }
    if (!writeValues(values, index, restore)) {
        // The reason is taken before dropNewField() writes to the layer again, so that it speaks
        // of the refused values and not of the removal.
        reason = KaLayerDataProvider::refusalReason(layer);
        // The removal is itself a write the layer may refuse: then the field is left and said to be.
        if (newField && !dropNewField())
            m_fieldLeft = true;
        return false;
    }
    return true;
}

// An empty definition means that no field is added and only the values are written.
bool KaCalculateFieldValueCommand::writeNative(KaLayerVectorLayer* native, bool addField,
                                               const QMap<qint64, QVariant>& values)
{
    KaFeatureDefn add;
    if (addField)
        add.addFieldDefn(m_field);
    return native->writeFieldValues(add, m_field.name(), values);
}

// Repeats the change after an undo. A KaLayerVectorLayer gets its deleted field back through the
// mapping undoStep() saved, so no values are written for it; an existing field gets m_newValues
// again.
bool KaCalculateFieldValueCommand::reapply()
{
    KaVectorLayer* layer = m_layer.data();
    const bool newField = m_field.origin() == KaFieldOriginEdit;
    if (auto* native = dynamic_cast<KaLayerVectorLayer*>(layer))
        return newField ? native->undoDeleteFields(m_fieldMapping) : writeNative(native, false, m_newValues);
    if (newField) {
        // Other layers cannot bring a dropped field back: add it again and write its values.
        if (!addNewField())
            return false;
    }
    QString reason;
    return writeField(m_newValues, m_oldValues, newField, reason);
}

void KaCalculateFieldValueCommand::redoStep()
{
    KaVectorLayer* layer = m_layer.data();
    if (!layer) {
        qDebug() << "[KaCalculateFieldValueCommand] the layer is closed; nothing calculated";
        return;
    }
    if (!layer->dataProvider())
        return;
    // addNewField() does not start editing itself, so both the first run and reapply() depend on
    // this.
    if (!layer->isEditable())
        layer->startEditing();

    KaExpressionContext context;
    context.setFeatureDefn(layer->featureDefn());
    KaExpression expression(m_expression);
    expression.prepare(&context);
    if (!expression.isValid()) {
        qWarning() << m_expression << "evaluateError:" << expression.evaluateError();
        qWarning() << m_expression << "parserError:" << expression.parserError();
        return;
    }
    // The field's origin decides between the two modes: an edit origin means this command adds the
    // field, and undo then removes it instead of restoring values.
    const bool newField = m_field.origin() == KaFieldOriginEdit;

    if (m_pushed) {
        // Called again to put the stack back after a refused undo: the values stand.
        if (!m_undone)
            return;
        // On a refusal m_undone stays true, so a following undoStep() knows there is nothing to
        // take back.
        if (reapply())
            m_undone = false;
        else
            redoRefused(layer->name(), KaLayerDataProvider::refusalReason(layer));
        return;
    }
    m_pushed = true;

    // First run: evaluate everything before writing, so an evaluation error changes nothing.
    QMap<qint64, QVariant> oldValues;
    QMap<qint64, QVariant> newValues;
    {
        // The inner block ends the iterator's life before the first write to the layer.
        KaFeatureRequest request;
        // An empty id set sets no filter, so the run covers all features the layer returns.
        if (!m_featureIds.isEmpty())
            request.setFilterFIDs(m_featureIds);
        KaFeatureIterator it = layer->features(request);
        KaFeature feature;
        while (it.next(feature)) {
            context.setFeature(feature);
            if (!expression.prepare(&context)) {
                qWarning() << m_expression << ":" << feature.FID() << "parserError:" << expression.parserError();
                fail(KaCommand::tr("the expression could not be prepared"));
                return;
            }
            const QVariant result = expression.evaluate(&context);
            // A NULL result is a value; only an evaluation error stops the run.
            if (!expression.evaluateError().isEmpty()) {
                qWarning() << m_expression << ":" << feature.FID() << "evaluateError:" << expression.evaluateError();
                // The id goes in first: for feature 7 the text becomes "feature 7: %2", and a
                // number cannot bring in a placeholder of its own.
                fail(KaCommand::tr("feature %1: %2").arg(feature.FID()).arg(expression.evaluateError()));
                return;
            }
            // A field still to be added has no old values; m_oldValues then stays empty, and undo
            // does not need it.
            if (!newField)
                oldValues.insert(feature.FID(), feature.field(m_field.name()).value());
            newValues.insert(feature.FID(), result);
        }
    }

    if (auto* native = dynamic_cast<KaLayerVectorLayer*>(layer)) {
        // The field and every value in one write of the file: a refusal leaves nothing behind.
        if (newField && !layer->dataProvider()->isSupportedFiledType(m_field)) {
            fail(KaCommand::tr("the field could not be added"));
            return;
        }
        if (!writeNative(native, newField, newValues)) {
            fail(KaLayerDataProvider::refusalReason(layer));
            return;
        }
        // Stored only after the write succeeded, so the maps describe values the layer really
        // took.
        m_oldValues = oldValues;
        m_newValues = newValues;
        return;
    }
    if (newField && !addNewField()) {
        fail(KaCommand::tr("the field could not be added"));
        return;
    }
    QString reason;
    if (!writeField(newValues, oldValues, newField, reason)) {
        fail(reason);
        return;
    }
    m_oldValues = oldValues;
    m_newValues = newValues;
}

void KaCalculateFieldValueCommand::undoStep()
{
    KaVectorLayer* layer = m_layer.data();
    if (!layer) {
        qDebug() << "[KaCalculateFieldValueCommand] the layer is closed; nothing undone";
        return;
    }
    // Called again to put the stack back after a refused redo: nothing to undo.
    if (!layer->dataProvider() || m_undone)
        return;
    const int index = layer->dataProvider()->fieldIndex(m_field.name());
    if (!layer->isEditable())
        layer->startEditing();
    bool undone = false;
    if (m_field.origin() == KaFieldOriginEdit) {
        // Must be saved before the deletion, while the name can still be looked up; reapply()
        // needs it to bring the field back.
        if (auto* native = dynamic_cast<KaLayerVectorLayer*>(layer))
            m_fieldMapping = native->filedMapping({m_field.name()});
        if (index < 0 || !layer->deleteField(index)) {
            qWarning() << "[KaCalculateFieldValueCommand]删除添加的字段失败：" << m_field.name();
            layer->destroyEditMacro();
        } else {
            undone = commit(false);
        }
    } else if (auto* native = dynamic_cast<KaLayerVectorLayer*>(layer)) {
        undone = writeNative(native, false, m_oldValues);
    } else {
        // The maps swap roles here: if a batch of old values is refused, the calculated ones are
        // written back, so the layer stays in its state before the undo.
        undone = writeValues(m_oldValues, index, m_newValues);
    }
    if (undone)
        m_undone = true;
    else
        undoRefused(layer->name(), KaLayerDataProvider::refusalReason(layer));
}
