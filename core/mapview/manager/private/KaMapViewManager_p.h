#pragma once

#include <functional>

#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>

class KaMapGraphicsView;
class KaMapWidget;
class KaMapViewManager;
class KaVectorLayer;

// State of the map view manager: registered and linked views, the temporary
// result layers and the current feature. Owned by KaMapViewManager; GUI thread only.
class KaMapViewManagerPrivate : public QObject
{
    Q_OBJECT
public:
    explicit KaMapViewManagerPrivate(KaMapViewManager* owner);
    ~KaMapViewManagerPrivate() override;

    void connectView(KaMapWidget* widget);
    void disconnectView(KaMapWidget* widget);
    // A destroyed widget is only compared by address, never touched.
    void forgetView(QObject* widget);

    KaMapViewManager* owner;
    QMap<KaVectorLayer*, QSet<qint64>> currentFeature;
    QMap<int, KaMapWidget*> registry;
    KaVectorLayer* tempPoint = nullptr;
    KaVectorLayer* tempLine = nullptr;
    KaVectorLayer* tempPolygon = nullptr;
    QList<KaVectorLayer*> tempLayers;
    QSet<KaMapWidget*> linked;
    // Set while a linked change is copied, so the changes the copy itself
    // causes are not copied again.
    bool propagating = false;

public slots:
    // Applies a change of one linked view to the others, once: the changes
    // it causes in them are not sent on again.
    void propagateFrom(KaMapGraphicsView* source, const std::function<void(KaMapGraphicsView*)>& apply);
    void slotScaleChanged(double scale);
    void slotExtentsChanged();
    void slotRotationChanged();
};
