#pragma once

#include "KaCoreModuleGlobal.h"

#include <QObject>
#include <memory>

class KaFeature;
class KaFeatureFlashPrivate;
class KaLayer;
class KaMapGraphicsView;

// Blinks one feature in one map view so the user can find it: cyan, hidden,
// cyan, hidden, 300 ms apart. Keeps the highlight of the last flash (hidden)
// until the next feature or its own destruction. GUI thread only.
class KACOREMODULE_EXPORT KaFeatureFlash : public QObject
{
    Q_OBJECT
public:
    explicit KaFeatureFlash(QObject* parent = nullptr);
    ~KaFeatureFlash() override;

    // Ends a running or finished flash (sigFlashOver) and arms the new
    // feature, which must have a geometry; nothing is shown until a start.
    void setFlashFeature(KaMapGraphicsView* view, const KaFeature& feature, KaLayer* layer);

signals:
    void sigFlashOver();

public slots:
    // Does nothing while a flash runs.
    void slotStartFlash();
    // Starts again from the first step.
    void slotRestartFlash();
    void slotStopFlash();

private:
    void showStep();
    void nextStep();
    // Holds the step on the screen for a test (KaShownStateHold).
    void holdStep();

    std::unique_ptr<KaFeatureFlashPrivate> d;
};
