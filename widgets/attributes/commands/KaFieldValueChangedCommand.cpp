#include "KaFieldValueChangedCommand.h"

#include "KaLayerDataProvider.h"
#include "KaProVectorLayer.h"
#include "KaVectorLayer.h"

#include <QDebug>

KaFieldValueChangedCommand::KaFieldValueChangedCommand(KaVectorLayer* layer, qint64 featureId, int fieldIndex,
                                                       const QVariant& newValue, const QVariant& oldValue,
                                                       QUndoCommand* parent)
    : KaCommand(parent)
    , m_icon(KaCommand::commandIcon())
    , m_featureId(featureId)
    , m_fieldIndex(fieldIndex)
    , m_newValue(newValue)
    , m_oldValue(oldValue)
    , m_layer(layer)
{
    setText(KaCommand::tr("Layer Field Value Changed"));
}

KaFieldValueChangedCommand::~KaFieldValueChangedCommand() = default;

namespace
{
// Why the layer refused the write, for the user.
QString refusalOf(KaVectorLayer* layer)
{
    auto* pro = qobject_cast<KaProVectorLayer*>(layer);
    return pro ? pro->refusalReason() : KaLayerDataProvider::refusalReason(layer);
}
}

QIcon KaFieldValueChangedCommand::icon() const
{
    return m_icon;
}

void KaFieldValueChangedCommand::redoStep()
{
    // Called again to put the stack back after a refused undo: the cell holds the value.
    if (m_applied)
        return;
    const bool first = !m_pushed;
    m_pushed = true;
    if (write(m_newValue, false)) {
        m_applied = true;
        return;
    }
    KaVectorLayer* layer = m_layer.data();
    // A first write the layer refuses leaves nothing to undo: the stack drops the step.
    if (first)
        setObsolete(true);
    if (!layer)
        return;
    if (first)
        firstRedoRefused(layer->name(), refusalOf(layer));
    else
        redoRefused(layer->name(), refusalOf(layer));
}

void KaFieldValueChangedCommand::undoStep()
{
    if (!m_applied)
        return;
    if (write(m_oldValue, true)) {
        m_applied = false;
        return;
    }
    if (KaVectorLayer* layer = m_layer.data())
        undoRefused(layer->name(), refusalOf(layer));
}

bool KaFieldValueChangedCommand::write(const QVariant& value, bool isUndo)
{
    KaVectorLayer* layer = m_layer.data();
    if (!layer) {
        qDebug() << "[KaFieldValueChangedCommand] the layer is closed; feature" << m_featureId << "field"
                 << m_fieldIndex << "left as it is";
        return false;
    }
    if (!layer->isSupportsEditing())
        return false;
    // A step made before another program replaced the layer's file names a
    // feature of the old file: that is found first, not a refusal for a
    // feature the new file lacks.
    auto* pro = qobject_cast<KaProVectorLayer*>(layer);
    auto* native = qobject_cast<KaLayerDataProvider*>(layer->dataProvider());
    if ((pro && !pro->stepMayChange()) || (native && !native->stepMayChange()))
        return false;
    // A layer the layer tree keeps editing stays editing after a refused write, so the
    // table's deletes still reach it.
    const bool wasEditing = layer->isEditable();
    if (!wasEditing)
        layer->startEditing();
    if (!layer->changeFieldValue(m_featureId, m_fieldIndex, value, QVariant(), false)) {
        qDebug().noquote() << (isUndo ? QStringLiteral("图层【%1】撤销修改要素：%2字段【index:%3】失败!")
                                      : QStringLiteral("图层【%1】修改要素：%2字段【index:%3】失败!"))
                                  .arg(layer->name())
                                  .arg(m_featureId)
                                  .arg(m_fieldIndex);
        return false;
    }
    if (!layer->commitChanges(false)) {
        qDebug().noquote() << (isUndo ? QStringLiteral("图层【%1】撤销修改要素：%2字段【index:%3】提交失败!error:")
                                      : QStringLiteral("图层【%1】修改要素：%2字段【index:%3】提交失败!error:"))
                                  .arg(layer->name())
                                  .arg(m_featureId)
                                  .arg(m_fieldIndex)
                           << layer->commitErrors();
        layer->rollback(!wasEditing);
        return false;
    }
    return true;
}
