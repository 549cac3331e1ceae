/*
 * Declares a widget bound to one DockOverlay that shows drop indicators and maps dock areas to
 * indicator widgets. setupOverlayCross() takes the overlay mode, and cursorLocation() answers with
 * a dock area, so a caller can ask where a drop would go. The five icon colours can be set from a
 * style sheet, because each is exposed as a Qt property whose setter ends in setIconColor().
 */
#pragma once

#include "DockOverlay.h"

#include <QColor>
#include <QHash>
#include <QWidget>
#include <memory>

namespace kadock
{
// The cross of drop indicators of one overlay; a separate translucent window
// centred over the overlay.
class KACOREMODULE_EXPORT DockOverlayCross : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString iconColors READ iconColors WRITE setIconColors)
    Q_PROPERTY(QColor iconFrameColor READ iconColor WRITE setIconFrameColor)
    Q_PROPERTY(QColor iconBackgroundColor READ iconColor WRITE setIconBackgroundColor)
    Q_PROPERTY(QColor iconOverlayColor READ iconColor WRITE setIconOverlayColor)
    Q_PROPERTY(QColor iconArrowColor READ iconColor WRITE setIconArrowColor)
    Q_PROPERTY(QColor iconShadowColor READ iconColor WRITE setIconShadowColor)
public:
    // Index into the five icon colours; the property setters below each pass one fixed value, so a
    // new colour needs an enumerator, a setter and a property.
    enum IconColor
    {
        FrameColor = 0,
        WindowBackgroundColor = 1,
        OverlayColor = 2,
        ArrowColor = 3,
        ShadowColor = 4
    };

    explicit DockOverlayCross(DockOverlay* overlay);
    ~DockOverlayCross() override;

    void setIconColor(IconColor index, const QColor& color);
    QColor iconColor(IconColor index) const;
    DockWidgetArea cursorLocation() const;
    void setupOverlayCross(DockOverlay::OverlayMode mode);
    void updateOverlayIcons();
    void reset();
    void updatePosition();
    // The window shows its visible indicators only.
    void updateMask();
    void setIconColors(const QString& colors);
    QWidget* indicatorWidget(DockWidgetArea area) const;
    QPixmap createIndicatorPixmap(const QSizeF& size, DockWidgetArea area, DockOverlay::OverlayMode mode);

protected:
    // These only give Q_PROPERTY the read accessor it asks for; they return empty values and
    // ignore the colours that were set.
    QString iconColors() const { return QString(); }
    QColor iconColor() const { return QColor(); }
    void setIconFrameColor(const QColor& color) { setIconColor(FrameColor, color); }
    void setIconBackgroundColor(const QColor& color) { setIconColor(WindowBackgroundColor, color); }
    void setIconOverlayColor(const QColor& color) { setIconColor(OverlayColor, color); }
    void setIconArrowColor(const QColor& color) { setIconColor(ArrowColor, color); }
    void setIconShadowColor(const QColor& color) { setIconColor(ShadowColor, color); }
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void setAreaWidgets(const QHash<DockWidgetArea, QWidget*>& widgets);

private:
    QWidget* createDropIndicatorWidget(DockWidgetArea area, DockOverlay::OverlayMode mode);

    struct Private;
    // Private is incomplete here, so the destructor must be defined in a source file where the
    // struct is complete.
    std::unique_ptr<Private> d;
};
}
