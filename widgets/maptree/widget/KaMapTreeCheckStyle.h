#pragma once

#include "KaWidgetModuleGlobal.h"

#include <QProxyStyle>

#include <memory>

// The layer tree's style: a view paints a check box and a name on every row
// it shows, at each expansion and scroll.
// - A row's box is copied from a pixmap drawn once for its look (base style,
//   state, size, palette, pixel ratio), kept for every tree of the process;
//   a box drawn through a transformed or translucent painter is drawn by the
//   base style as it is.
// - A row's one-line name is laid out once (elided as the base style elides
//   it) and the layout kept for the next paints of this style; the base style
//   draws the rest of the row. The colours come from the option the view (or
//   a window's style sheet) hands over, as the base style takes them.
// Everything else is drawn by the base style as it is.
class KAWIDGETMODULE_EXPORT KaMapTreeCheckStyle : public QProxyStyle
{
    Q_OBJECT

public:
    // Without a base, the application's style of the same name.
    explicit KaMapTreeCheckStyle(QStyle* base = nullptr);
    ~KaMapTreeCheckStyle() override;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;

    // Names laid out and kept by this style.
    int keptTextLayouts() const;

    // Looks drawn so far (by every tree).
    static int cachedLooks();
    static void forgetLooks();

    struct Look
    {
        const char* base = nullptr;
        qint64 palette = 0;
        quint32 state = 0;
        int width = 0;
        int height = 0;
        int group = 0;
        int direction = 0;
        int checkState = -1;
        int hints = 0;
        qreal ratio = 1.0;
        bool operator==(const Look& other) const;
    };

private:
    class TextLayouts;
    std::unique_ptr<TextLayouts> m_texts;
};

uint qHash(const KaMapTreeCheckStyle::Look& look, uint seed = 0);
