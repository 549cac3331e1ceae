#pragma once

#include "KaWidgetModuleGlobal.h"

#include <QHash>
#include <QPixmap>
#include <QProxyStyle>

// The layer tree's style: a view paints a check box on every row it shows, at
// each expansion and scroll, so a row's box is copied from a pixmap drawn once
// for its look (state, size, palette, pixel ratio). Everything else, and any
// box drawn through a transformed or translucent painter, is drawn by the
// base style as it is.
class KAWIDGETMODULE_EXPORT KaMapTreeCheckStyle : public QProxyStyle
{
    Q_OBJECT

public:
    // Without a base, the application's style of the same name.
    explicit KaMapTreeCheckStyle(QStyle* base = nullptr);
    ~KaMapTreeCheckStyle() override;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;

    // Looks drawn so far.
    int cachedLooks() const { return m_looks.size(); }

    struct Look
    {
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
    // Bounded: palettes changed often must not grow it for ever.
    static const int kMaxLooks = 64;
    mutable QHash<Look, QPixmap> m_looks;
};

uint qHash(const KaMapTreeCheckStyle::Look& look, uint seed = 0);
