/*
 * Makes small layer files in temporary folders and plays mouse input to a widget, so that tools
 * can be tested from the pointer to the stored row. A test runs initialize, gets a layer from
 * nativeLayer, sends clicks or drags, then compares wktOf, which asks the layer, with storedWkt,
 * which asks the file. The two differ while a change is only buffered, and commitOnChange closes
 * that gap.
 */
#pragma once

// Native layer files and views for the map tool tests.

#include "KaGeometry.h"
#include "KaGeometryFactory.h"
#include "KaCore.h"
#include "KaLayerDataMetadata.h"
#include "KaLayerDataProvider.h"
#include "KaProviderRegister.h"
#include "KaLayerSpatialiteDB.h"
#include "KaLayerVectorLayer.h"
#include "LayerstoreTestUtil.h"
#include "ProviderTestUtil.h"
#include "KaTestSupport.h"

#include <QApplication>
#include <QMouseEvent>
#include <QObject>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace ToolsTest
{
inline void initialize()
{
    KaTest::resetProgramDir();
    KaCore::initialize();
    KaProviderRegister::instance()->registerMetadata(new KaLayerDataMetadata);
}

// A layer file of the type (1 point, 2 line, 3 polygon, 7 mixed) holding the
// geometries, and the layer on it; ids in the order given.
struct NativeLayer
{
    // Members are destroyed in reverse order, so the layer goes before the folder that holds its
    // file. Keep dir first.
    QTemporaryDir dir;
    std::unique_ptr<KaLayerVectorLayer> layer;
    QList<qint64> ids;
    QString path;
};

// Gives null if any step fails, so callers check the result before use. An empty list makes an
// empty layer.
inline std::unique_ptr<NativeLayer> nativeLayer(int type, const QStringList& wkts)
{
    auto n = std::make_unique<NativeLayer>();
    if (!LayerstoreTest::createLayer(n->dir.path(), type))
        return nullptr;
    n->path = LayerstoreTest::layerPath(n->dir.path());
    n->layer.reset(new KaLayerVectorLayer(n->path, QStringLiteral("layer")));
    auto* provider = qobject_cast<KaLayerDataProvider*>(n->layer->dataProvider());
    if (!provider)
        return nullptr;
    // The features are written straight to the store, not through the layer's editing.
    KaLayerSpatialiteDB* store = provider->GetSpatialiteDb();
    for (const QString& wkt : wkts) {
        KaFeature f = ProviderTest::featureOf(store->featureDefn(), wkt);
        if (!store->addFeature(f))
            return nullptr;
        n->ids.append(f.FID());
    }
    // The layer took no part in the inserts, so its extent is brought up to date by hand.
    n->layer->updateExtents(true);
    return n;
}

inline QString wktOf(KaVectorLayer* layer, qint64 fid)
{
    std::unique_ptr<KaGeometry> g(layer->geometry(fid));
    return g ? g->asWkt() : QString();
}

// The stored geometry as SpatiaLite reads it from the file.
inline QString storedWkt(const QString& path, qint64 fid)
{
    return LayerstoreTest::spatialite(path,
                                      QStringLiteral("SELECT AsText(geom) FROM feature WHERE fid = %1;").arg(fid));
}

// The same geometry text from our WKT (SpatiaLite writes "LINESTRING(0 0, 1 1)").
inline QString spatialiteText(const QString& wkt)
{
    // For "LINESTRING (0 0,1 1)" the first replacement drops the space before the bracket and the
    // second adds one after the comma.
    std::unique_ptr<KaGeometry> g(KaGeometryFactory::fromWKT(wkt));
    if (!g)
        return QString();
    QString text = g->asWkt();
    text.replace(QStringLiteral(" ("), QStringLiteral("("));
    text.replace(QLatin1Char(','), QStringLiteral(", "));
    return text;
}

// Commits every buffered geometry change and deletion at once, as the map
// tree's layer items do.
inline void commitOnChange(KaVectorLayer* layer)
{
    // With the layer as context object the connection ends with it, so the captured pointer is not
    // used afterwards.
    QObject::connect(layer, &KaVectorLayer::geometryChanged, layer, [layer]() { layer->commitChanges(false); });
    QObject::connect(layer, &KaVectorLayer::featureDeleted, layer, [layer]() { layer->commitChanges(false); });
}

inline void send(QWidget* vp, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, const QPoint& at,
                 Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // As in Qt's own events, buttons is the state after the event: a press includes its button, a
    // release does not. sendEvent returns once the event is handled, so the event can live on the
    // stack.
    QMouseEvent e(type, QPointF(at), QPointF(vp->mapToGlobal(at)), button, buttons, modifiers);
    QApplication::sendEvent(vp, &e);
}

inline void move(QWidget* vp, const QPoint& at, Qt::MouseButtons buttons = Qt::NoButton)
{
    send(vp, QEvent::MouseMove, Qt::NoButton, buttons, at);
}

inline void click(QWidget* vp, const QPoint& at, Qt::MouseButton button = Qt::LeftButton)
{
    move(vp, at);
    send(vp, QEvent::MouseButtonPress, button, button, at);
    send(vp, QEvent::MouseButtonRelease, button, Qt::NoButton, at);
}

// Press, release, double-click, release.
inline void doubleClick(QWidget* vp, const QPoint& at)
{
    // The tool gets a whole single click first, with all its effects, before the double-click.
    click(vp, at);
    send(vp, QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton, at);
    send(vp, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, at);
}

inline void drag(QWidget* vp, const QPoint& from, const QPoint& to)
{
    move(vp, from);
    send(vp, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, from);
    // A stop halfway gives the tool more than one move with the button held: from (100, 100) to
    // (200, 150) it is (150, 125).
    move(vp, (from + to) / 2, Qt::LeftButton);
    move(vp, to, Qt::LeftButton);
    send(vp, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, to);
}
}
