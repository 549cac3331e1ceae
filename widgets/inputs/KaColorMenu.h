#pragma once

#include "KaWidgetModuleGlobal.h"

#include <QColor>
#include <QMenu>
#include <QProxyStyle>

#include <memory>

class SAColorGridWidget;
class QWidgetAction;
struct KaColorMenuPrivate;

// Wraps the application style so a menu's action icons are drawn 24 pixels large.
class KAWIDGETMODULE_EXPORT KaCustomMenuIconSizeStyle : public QProxyStyle
{
    Q_OBJECT
public:
    using QProxyStyle::QProxyStyle;

    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
};

// A drop-down menu for picking a colour: "None", ten theme colours with five
// shades each, ten standard colours and "More Colors..." for the colour dialog.
// Every pick emits selectedColor and hides the menu. GUI thread only.
class KAWIDGETMODULE_EXPORT KaColorMenu : public QMenu
{
    Q_OBJECT
public:
    explicit KaColorMenu(QWidget* parent = nullptr);
    KaColorMenu(const QString& title, QWidget* parent = nullptr);
    ~KaColorMenu() override;

    // Checks the grid entries of c's value; emits nothing.
    void setSelectedColor(const QColor& c);

    QAction* noneColorAction() const;
    QAction* customColorAction() const;
    QWidgetAction* themeColorsPaletteAction() const;
    QWidgetAction* standardColorsWidgetAction() const;
    SAColorGridWidget* themeMainColorPaletteGridWidget() const;
    SAColorGridWidget* themePaletteColorPaletteGridWidget() const;
    SAColorGridWidget* standardColorsWidget() const;

    // The ten theme colours, their 50 shades row by row, and the ten standard colours.
    static QList<QColor> themeColors();
    static QList<QColor> themeShadeColors();
    static QList<QColor> standardColors();

public slots:
    void emitSelectedColor(const QColor& c);

signals:
    void selectedColor(const QColor& c);

private slots:
    void onNoneColorActionTriggered(bool on);
    void onCustomColorActionTriggered(bool on);
    void onMainColorClicked(const QColor& c);
    void onPaletteColorClicked(const QColor& c);
    void onStandardColorClicked(const QColor& c);

private:
    void buildMenu();

    std::unique_ptr<KaColorMenuPrivate> d;
};
