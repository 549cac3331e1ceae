/*
 * Blinks a highlight item by walking through a list of colours with a timer. Arming a feature
 * creates the hidden item; a start shows step 0 and runs the timer, and each tick shows the next
 * colour until the list ends and the stop slot hides the item and signals. The step index, item
 * and timer are shared by all of these, so the feature must be armed before a start has any
 * effect.
 */
#include "KaFeatureFlash.h"

#include "KaFeatureFlashItem.h"
#include "KaGeometry.h"
#include "KaMapGraphicsView.h"
#include "KaShownStateHold.h"

#include <QColor>
#include <QList>
#include <QSharedPointer>
#include <QTimer>

class KaFeatureFlashPrivate
{
public:
    KaWkbTypes::GeometryType geometryKind = KaWkbTypes::UnknownGeometry;
    int interval = 300;
    int step = 0;
    QSharedPointer<KaFeatureFlashItem> item;
    QTimer* timer = nullptr;
    // An invalid colour is a step with the highlight hidden.
    QList<QColor> colors{QColor(QStringLiteral("#00FFFF")), QColor(), QColor(QStringLiteral("#00FFFF"))};
};

KaFeatureFlash::KaFeatureFlash(QObject* parent)
    : QObject(parent)
    , d(new KaFeatureFlashPrivate)
{
    d->timer = new QTimer(this);
    d->timer->setInterval(d->interval);
    d->timer->setTimerType(Qt::PreciseTimer);
    connect(d->timer, &QTimer::timeout, this, &KaFeatureFlash::nextStep);
}

KaFeatureFlash::~KaFeatureFlash()
{
    delete d->timer;
}

// The signal also goes out when the earlier flash had already ended, because an existing item is
// enough for it.
void KaFeatureFlash::setFlashFeature(KaMapGraphicsView* view, const KaFeature& feature, KaLayer* layer)
{
    if (d->item && d->timer) {
        d->timer->stop();
        d->step = 0;
        d->item->setVisible(false);
        emit sigFlashOver();
    }
    d->item.reset(new KaFeatureFlashItem(view, feature, layer));
    d->item->setVisible(false);
    d->geometryKind = feature.hasGeometry() ? feature.geometry()->geometryType() : KaWkbTypes::UnknownGeometry;
}

void KaFeatureFlash::slotStartFlash()
{
    if (!d->timer || !d->item || d->timer->isActive())
        return;
    d->step = 0;
    showStep();
    d->timer->start();
}

void KaFeatureFlash::slotRestartFlash()
{
    if (!d->timer)
        return;
    if (d->timer->isActive())
        d->timer->stop();
    slotStartFlash();
}

void KaFeatureFlash::slotStopFlash()
{
    if (!d->timer || !d->item)
        return;
    d->timer->stop();
    d->step = 0;
    d->item->setVisible(false);
    holdStep();
    emit sigFlashOver();
}

// The step must be a valid index into the colours; the callers reset it to 0 or check it first.
void KaFeatureFlash::showStep()
{
    const QColor color = d->colors.at(d->step);
    if (!color.isValid()) {
        d->item->setVisible(false);
        d->item->update();
        holdStep();
        return;
    }
    if (d->geometryKind == KaWkbTypes::PolygonGeometry) {
        // A polygon blinks as its outline: the fill stays see-through.
        d->item->setSymbolColor(color);
        d->item->setSymbolFillColor(QColor(QStringLiteral("#00FF0000")));
        d->item->setColor(QColor());
    } else {
        d->item->setColor(color);
    }
    d->item->setSymbolBuffer(1.0);
    d->item->setVisible(true);
    d->item->update();
    holdStep();
}

// With three colours, ticks at 300 and 600 ms show steps 1 and 2; the tick at 900 ms makes the
// step 3 and stops the flash.
void KaFeatureFlash::nextStep()
{
    if (!d->item)
        return;
    ++d->step;
    if (d->step < d->colors.size())
        showStep();
    else
        slotStopFlash();
}

void KaFeatureFlash::holdStep()
{
    if (!KaShownStateHold::asked() || !d->item)
        return;
    // No step follows while the step is held.
    const bool running = d->timer->isActive();
    d->timer->stop();
    KaMapGraphicsView* view = d->item->mapView();
    KaShownStateHold::hold(view ? view->viewport() : nullptr);
    // Restarted only if it ran before: on the first step slotStartFlash() starts it afterwards,
    // and after a stop it has to stay off.
    if (running)
        d->timer->start();
}
