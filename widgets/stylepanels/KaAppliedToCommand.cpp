/*
 * Non-template helpers of the feature style command, covering its log line, redraw and change
 * signal. The redraw and the signal use their pointer unchecked, so callers must pass a live one.
 */
#include "KaAppliedToCommand.h"

#include "KaLogObject.h"
#include "KaMapViewManager.h"

void KaAppliedToSupport::logLayerRemoved(const char* className, const char* operation)
{
    KaLogWarn() << QStringLiteral("[%1::%2]:layer removed: nothing applied")
                       .arg(QLatin1String(className), QLatin1String(operation));
}

void KaAppliedToSupport::repaint(KaVectorLayer* layer)
{
    layer->triggerRepaint(false);
    KaMapViewManager::instance()->refresh();
}

void KaAppliedToSupport::showStored(KaLayerDataProvider* provider, const QList<qint64>& ids)
{
    emit provider->sigFeatureSymbolChanged(ids);
}
