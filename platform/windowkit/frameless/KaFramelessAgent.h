#pragma once

#include "KaWindowKitGlobal.h"

#include <QList>
#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QPoint>

class QWidget;
class QWindow;

// Gives a frameless top-level widget the behaviour of a framed window: resize
// bands along its inner edges, dragging by a caption widget (the title bar)
// and double-click maximising. It works on Qt's own means
// (QWindow::startSystemMove / startSystemResize) and falls back to moving the
// window itself where the platform offers neither. Owned by the widget it
// serves (its Qt parent).
class KAWINDOWKIT_EXPORT KaFramelessAgent : public QObject
{
    Q_OBJECT
public:
    enum HitResult
    {
        HitClient = 0,
        HitCaption,
        HitLeft,
        HitRight,
        HitTop,
        HitBottom,
        HitTopLeft,
        HitTopRight,
        HitBottomLeft,
        HitBottomRight
    };

    explicit KaFramelessAgent(QWidget* window);

    QWidget* window() const;

    void setTitleBar(QWidget* titleBar);
    QWidget* titleBar() const;
    void addIgnoreWidget(QWidget* widget);
    QList<QWidget*> ignoreWidgets() const;

    void setResizeable(bool resizeable);
    bool isResizeable() const;
    // Width of the resize bands in physical pixels; never below 1.
    void setResizeableAreaWidth(int width);
    int resizeableAreaWidth() const;

    // Margins the owner asked for; frame margins are added while maximised
    // where the platform cuts into a maximised window (none on this platform).
    void setContentsMargins(const QMargins& margins);
    QMargins contentsMargins() const;
    QMargins frameMargins() const;
    // Drops the maximised frame margins before the window goes full screen.
    void prepareFullScreen();

    // Classifies a point given in the window's own (logical) coordinates.
    HitResult hitTest(const QPoint& localPos) const;
    // Resize band test on physical pixels: the bands lie inside rect, border
    // pixels wide; a fixed width has no left/right bands, a fixed height no
    // top/bottom ones, and corners exist only when neither is fixed.
    static HitResult borderHitTest(const QRect& rect, const QPoint& point, int border, bool fixedWidth,
                                   bool fixedHeight);
    static Qt::Edges edgesOf(HitResult hit);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void attachWindowHandle();
    void updateCursor(HitResult hit);
    void toggleMaximized();
    // Corrects the window's place where the pointer's coordinates show it
    // elsewhere: origin is the screen position of its top-left corner.
    void followPointer(const QPointF& origin);

    QWidget* m_window = nullptr;
    QPointer<QWidget> m_titleBar;
    QList<QPointer<QWidget>> m_ignoreWidgets;
    QPointer<QWindow> m_handle;
    QMargins m_savedMargins;
    QMargins m_frameMargins;
    int m_borderWidth = 5;
    bool m_resizeable = true;
    bool m_cursorOverridden = false;
    // Fallback drag when the platform cannot move the window itself.
    bool m_manualDrag = false;
    QPoint m_dragOffset;
};
