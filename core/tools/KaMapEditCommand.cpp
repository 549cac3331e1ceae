#include "KaMapEditCommand_p.h"

#include "KaCore.h"
#include "KaFeatureActionController.h"
#include "KaFileReplacements.h"
#include "KaLayerDataProvider.h"
#include "KaProVectorLayer.h"

namespace kaedit
{
bool runInMacro(KaVectorLayer* layer, qint64 fid, const QString& macroName, const std::function<bool()>& change,
                bool* refused)
{
    if (refused)
        *refused = false;
    if (!layer || !layer->isValid())
        return false;
    KaFileReplacements::Place place(layer->name());
    if (layer->isReadOnly()) {
        KaCore::log(
            KaLogWarn,
            QStringLiteral("[Map edit]:layer '%1' is read-only; \"%2\" is not applied").arg(layer->name(), macroName));
        if (refused)
            *refused = true;
        return false;
    }
    // A step made before another program replaced the layer's file names a
    // feature of the old file: that is found first, not a refusal for a
    // feature the new file lacks.
    auto* pro = qobject_cast<KaProVectorLayer*>(layer);
    auto* native = qobject_cast<KaLayerDataProvider*>(layer->dataProvider());
    if ((pro && !pro->stepMayChange()) || (native && !native->stepMayChange())
        || (!layer->isEditable() && !layer->startEditing())) {
        if (refused)
            *refused = true;
        return false;
    }
    // The layer's owner writes each edit through at once and rolls it back
    // when the write fails (the file read-only or gone): then the change did
    // not happen, whatever the layer answered first.
    bool rolledBack = false;
    const QMetaObject::Connection watch =
        QObject::connect(layer, &KaVectorLayer::afterRollBack, [&rolledBack]() { rolledBack = true; });
    layer->beginEditMacro(macroName);
    bool ok = change();
    QObject::disconnect(watch);
    if (ok && rolledBack) {
        KaCore::log(KaLogWarn, QStringLiteral("[Map edit]:\"%1\" on layer '%2' could not be stored; not applied")
                                   .arg(macroName, layer->name()));
        ok = false;
        if (refused)
            *refused = true;
    }
    if (ok) {
        layer->endEditMacro();
        layer->triggerRepaint(false);
    } else {
        layer->destroyEditMacro();
    }
    refreshEditor(layer, fid);
    return ok;
}

void refreshEditor(KaVectorLayer* layer, qint64 fid)
{
    if (KaFeatureActionController* controller = KaFeatureActionController::instance(nullptr, nullptr))
        controller->updateEditing(layer, fid);
}

void tellRefused(KaCommand* command, KaVectorLayer* layer, bool first, bool undoing)
{
    auto* pro = qobject_cast<KaProVectorLayer*>(layer);
    const QString reason = pro ? pro->refusalReason() : KaLayerDataProvider::refusalReason(layer);
    if (undoing)
        command->undoRefused(layer->name(), reason);
    else if (first)
        command->firstRedoRefused(layer->name(), reason);
    else
        command->redoRefused(layer->name(), reason);
}

void logSkipped(const QString& command, const QString& step, qint64 fid)
{
    KaCore::log(KaLogWarn, QStringLiteral("[Map edit]:%1 of \"%2\" on feature %3 skipped: the last step of the "
                                          "command did not succeed")
                               .arg(step, command)
                               .arg(fid));
}
}
