#pragma once

#include "WindowAgentBase.h"

#include <QPoint>
#include <QRect>
#include <QPointer>

class QWidget;

namespace QWK
{
// Makes a top-level widget frameless and lets a title bar widget act as its
// caption. A press on the caption reaches the window as a non-client press;
// under X11 the application moves the window itself while the pointer is
// grabbed (window managers keep the release of a system move to themselves,
// and a drop needs it), under Wayland the compositor moves it. A thin band
// along the window's edges resizes it the same way. Owned by its QObject
// parent, normally the window.
class KAWINDOWKIT_EXPORT WidgetWindowAgent : public WindowAgentBase
{
    Q_OBJECT
public:
    explicit WidgetWindowAgent(QObject* parent = nullptr);
    ~WidgetWindowAgent() override;

    bool setup(QWidget* window);
    QWidget* hostWidget() const;
    QWidget* titleBar() const;
    void setTitleBar(QWidget* bar);
    QWidget* systemButton(SystemButton button) const;
    void setSystemButton(SystemButton button, QWidget* widget);
    bool isHitTestVisible(const QObject* object) const;
    void setHitTestVisible(QObject* object, bool visible = true);
    bool isCaptionDragActive() const;
    // Width of the resize band inside the window's edges, in pixels.
    int resizeBorder() const;

signals:
    // Escape was pressed while the application moved the window.
    void captionDragCanceled();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool isOnCaption(const QPoint& globalPos) const;
    void endCaptionDrag(bool canceled, const QPoint& globalPos);
    void sendNonClientMouseEvent(int type, const QPoint& globalPos);
    Qt::Edges edgesAt(const QPoint& localPos) const;
    bool handleResizeEvent(QEvent* event);

    QPointer<QWidget> m_host;
    QPointer<QWidget> m_titleBar;
    QPointer<QWidget> m_systemButtons[6];
    QList<QPointer<QObject>> m_hitTestVisible;
    bool m_dragging = false;
    QPoint m_dragOffset;
    Qt::Edges m_resizeEdges;
    QRect m_resizeStartGeometry;
    QPoint m_resizeStartPos;
    bool m_cursorSet = false;
};
}
