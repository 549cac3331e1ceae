#pragma once

#include "KaBaseMapServices.h"
#include "KaBaseMapTestSupport.h"
#include "KaMapGraphicsView.h"
#include "KaMapViewManager.h"
#include "KaMapViewTestSeam.h"
#include "KaMapWidget.h"
#include "KaMessageBox.h"
#include "KaTestHttpServer.h"

#include <QPushButton>
#include <QApplication>
#include <QTimer>

#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace KaMapWidgetTest
{
// Points every tile and list service of the built-in catalogue at the local
// server; call before the catalogue is first used.
inline void useLocalServices(const KaTest::HttpServer& server)
{
    using KaBaseMapTest::setService;
    setService("ListServer", server.baseUrl());
    setService("WmtsOrigin", server.baseUrl());
    setService("MosaicOrigin", server.baseUrl());
    setService("CloudDomain", QStringLiteral("127.0.0.1:%1").arg(server.port()));
}

struct WidgetDeleter
{
    void operator()(KaMapWidget* widget) const { delete widget; }
};
using WidgetPtr = std::unique_ptr<KaMapWidget, WidgetDeleter>;

// A registered map widget of the given size, shown over East Asia (the
// main window gives a new view its extent the same way).
inline WidgetPtr makeWidget(QSize size = QSize(400, 300))
{
    WidgetPtr widget(KaMapViewManager::instance()->createMapWidget(nullptr));
    if (widget) {
        widget->resize(size);
        widget->show();
        widget->view()->setExtent(KaRectangle(8.0e6, 1.0e6, 16.5e6, 7.0e6));
    }
    return widget;
}

// Answers every message box with OK while it lives and keeps their texts.
class MessageAnswerer
{
public:
    MessageAnswerer()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this]() {
            auto* box = qobject_cast<KaMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            texts << box->text();
            box->button(KaMessageBox::Ok)->click();
        });
        m_timer.start();
    }
    QStringList texts;

private:
    QTimer m_timer;
};

// Waits for the view's next finished render.
inline bool waitForRender(KaMapGraphicsView* view, int ms = 20000)
{
    QSignalSpy finished(view, &KaMapView::renderFinished);
    return finished.wait(ms);
}
}
