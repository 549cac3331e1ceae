/*
 * Builds in-memory vector layers, simple geometries and a fixed-size view, then renders and
 * compares pixels within a tolerance. A test fills a layer, renders the view and samples the
 * resulting image.
 */
#pragma once

// Memory layers and helpers shared by the map rendering tests.

#include "KaDrawingView.h"
#include "KaFeature.h"
#include "KaGeometry.h"
#include "KaLineString.h"
#include "KaLinearRing.h"
#include "KaMapGraphicsView.h"
#include "KaMapView.h"
#include "KaPoint.h"
#include "KaPolygon.h"
#include "KaSpatialReference.h"
#include "KaVectorDataProvider.h"
#include "KaVectorLayer.h"

#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <memory>

namespace katest
{
// The field order matters: addGeometries() writes the name to index 0 and the number to index 1.
inline std::unique_ptr<KaVectorLayer> memoryLayer(const QString& geometry,
                                                  const QString& srs = QStringLiteral("EPSG:3857"),
                                                  const QString& name = QStringLiteral("layer"))
{
    auto layer = std::make_unique<KaVectorLayer>(
        QStringLiteral("?geometry=%1&field=name:string(50)&field=n:integer&srs=%2").arg(geometry, srs), name,
        QStringLiteral("memory"));
    return layer;
}

// Adds the geometries (taken) with names "f<i>" straight to the provider.
inline void addGeometries(KaVectorLayer* layer, const QList<KaGeometry*>& geometries, const QStringList& names = {})
{
    // Features are collected first and handed over in one call. A names list shorter than the
    // geometries is fine: with one name, the second feature becomes "f1".
    QList<KaFeature> features;
    for (int i = 0; i < geometries.size(); ++i) {
        KaFeature f(layer->featureDefn());
        f.setField(0, i < names.size() ? names.at(i) : QStringLiteral("f%1").arg(i));
        f.setField(1, i);
        f.setGeometryDirectly(geometries.at(i));
        features << f;
    }
    // On failure this marks the test as failed but returns only from this helper; the calling test
    // goes on.
    QVERIFY(layer->dataProvider()->addFeatures(features));
    // The features went in past the layer, so its extent is recalculated by force.
    layer->updateExtents(true);
}

inline KaLineString* line(const QVector<QPointF>& points)
{
    auto* l = new KaLineString;
    for (const QPointF& p : points)
        l->addVertex(KaPoint(p.x(), p.y()));
    return l;
}

inline KaPolygon* box(double x0, double y0, double x1, double y1)
{
    auto* ring = new KaLinearRing;
    ring->addVertex(KaPoint(x0, y0));
    ring->addVertex(KaPoint(x1, y0));
    ring->addVertex(KaPoint(x1, y1));
    ring->addVertex(KaPoint(x0, y1));
    // Repeats the first corner, because a linear ring must be closed.
    ring->addVertex(KaPoint(x0, y0));
    auto* polygon = new KaPolygon;
    polygon->setExteriorRing(ring);
    return polygon;
}

// Refreshes and waits for the render to end.
inline bool renderNow(KaMapView& view, int timeoutMs = 20000)
{
    QSignalSpy finished(&view, &KaMapView::renderFinished);
    view.refresh();
    // Returns false when the signal does not come in time, so callers should check the result.
    return finished.wait(timeoutMs);
}

inline QColor pixelAt(const QImage& image, const QPointF& point)
{
    // Fractions are cut off: (10.9, 5.2) reads pixel (10, 5). The point must lie inside the image.
    return image.pixelColor(int(point.x()), int(point.y()));
}

inline bool near(const QColor& a, const QColor& b, int tolerance = 40)
{
    // Each channel is compared on its own and the limit is included: with 40, red 200 matches 240
    // but not 241. Alpha is ignored.
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

// Viewport 400 x 300 over (0, 0)-(400, 300) in EPSG:3857: one unit per pixel.
inline std::unique_ptr<KaMapGraphicsView> makeView()
{
    std::unique_ptr<KaMapGraphicsView> view = KaTest::makeDrawingView();
    // The view may be null, and the caller gets that null back.
    if (view)
        view->setExtent(KaRectangle(0, 0, 400, 300));
    return view;
}
}
