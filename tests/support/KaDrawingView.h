#pragma once

// The map view the drawing tests draw in: 400 x 300 pixels in EPSG:3857,
// shown offscreen, and its picture of an extent once drawn. Header only: the
// including program links KaCore.

#include "KaMapGraphicsView.h"
#include "KaTestSupport.h"
#include "KaSpatialReference.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace KaTest
{
// A 400 x 300 view in EPSG:3857, shown offscreen; null when it is not.
inline std::unique_ptr<KaMapGraphicsView> makeDrawingView()
{
    std::unique_ptr<KaMapGraphicsView> view(new KaMapGraphicsView);
    view->setFrameShape(QFrame::NoFrame);
    view->resize(400, 300);
    std::unique_ptr<KaSpatialReference> srs(KaSpatialReference::fromEPSG(3857));
    view->setSpatialReference(srs.get());
    view->show();
    if (!QTest::qWaitForWindowExposed(view.get()))
        return nullptr;
    return view;
}

// The view's picture of extent once drawn; null after timeoutMs.
inline QImage drawExtent(KaMapView& view, const KaRectangle& extent, int timeoutMs = KaTest::patienceMs())
{
    view.setExtent(extent);
    QSignalSpy finished(&view, &KaMapView::renderFinished);
    view.refresh();
    if (!finished.wait(timeoutMs))
        return QImage();
    return view.renderedImage();
}
}
