/*
 * Draws the check indicator of item views from a cache of pixmaps, shared by all instances of the
 * style. drawPrimitive() gathers what shapes the picture into a Look, has the base style paint it
 * once on a miss, and afterwards only copies the pixmap. Other primitives, and painters the cache
 * cannot serve, go straight to the base style.
 */
#include "KaMapTreeCheckStyle.h"

#include <QApplication>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionViewItem>
#include <QtMath>

namespace
{
// Bounded: palettes changed often must not grow it for ever.
const int kMaxLooks = 64;

// Never freed: pixmaps must not be destroyed after the application.
QHash<KaMapTreeCheckStyle::Look, QPixmap>& looks()
{
    static auto* kept = new QHash<KaMapTreeCheckStyle::Look, QPixmap>;
    return *kept;
}

QStyle* applicationStyleCopy()
{
    // A proxy owns its base: a fresh style of the application's kind.
    const QStyle* current = QApplication::style();
    return current ? QStyleFactory::create(current->objectName()) : nullptr;
}
}

// A new field that changes the picture must be compared here too, or different looks would share
// one pixmap.
bool KaMapTreeCheckStyle::Look::operator==(const Look& other) const
{
    return base == other.base && palette == other.palette && state == other.state && width == other.width
        && height == other.height && group == other.group && direction == other.direction
        && checkState == other.checkState && hints == other.hints && qFuzzyCompare(ratio, other.ratio);
}

uint qHash(const KaMapTreeCheckStyle::Look& look, uint seed)
{
    // The class name is hashed by address, not by text.
    uint h = ::qHash(look.palette, seed) ^ ::qHash(quintptr(look.base));
    h = h * 31 + look.state;
    h = h * 31 + uint(look.width << 16 | (look.height & 0xffff));
    // Adding 1 turns the -1 of a plain option into 0, so it cannot set all the bits: direction 1
    // with check state 2 gives 16 | 3 = 19.
    h = h * 31 + uint(look.group << 8 | look.direction << 4 | (look.checkState + 1));
    h = h * 31 + uint(look.hints);
    return h ^ ::qHash(look.ratio, seed);
}

KaMapTreeCheckStyle::KaMapTreeCheckStyle(QStyle* base)
    : QProxyStyle(base ? base : applicationStyleCopy())
{
}

KaMapTreeCheckStyle::~KaMapTreeCheckStyle() = default;

int KaMapTreeCheckStyle::cachedLooks()
{
    return looks().size();
}

void KaMapTreeCheckStyle::forgetLooks()
{
    looks().clear();
}

void KaMapTreeCheckStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                        const QWidget* widget) const
{
    // The pixmap is made at full opacity, unscaled and unrotated, so only a painter that at most
    // translates and blends normally can use it.
    if (element != PE_IndicatorItemViewItemCheck || !option || !painter || option->rect.isEmpty()
        || painter->transform().type() > QTransform::TxTranslate || !qFuzzyCompare(painter->opacity(), 1.0)
        || painter->compositionMode() != QPainter::CompositionMode_SourceOver)
    {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const auto* item = qstyleoption_cast<const QStyleOptionViewItem*>(option);
    Look look;
    // The class of the base style: its own name, kept by its meta object.
    look.base = baseStyle()->metaObject()->className();
    look.palette = option->palette.cacheKey();
    look.state = quint32(option->state);
    look.width = option->rect.width();
    look.height = option->rect.height();
    look.group = int(option->palette.currentColorGroup());
    look.direction = int(option->direction);
    // -1 keeps options without a check state apart from Qt::Unchecked, which is 0.
    look.checkState = item ? int(item->checkState) : -1;
    look.hints = int(painter->renderHints());
    look.ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;

    QHash<Look, QPixmap>& kept = looks();
    auto found = kept.constFind(look);
    if (found == kept.constEnd())
    {
        // A miss with 64 looks kept empties the whole cache, leaving just the new one.
        if (kept.size() >= kMaxLooks)
            kept.clear();
        // Sized in device pixels and rounded up so no edge is cut off: 13 at a ratio of 1.5 is
        // 19.5, hence 20.
        QPixmap pixmap(QSize(qCeil(look.width * look.ratio), qCeil(look.height * look.ratio)));
        pixmap.setDevicePixelRatio(look.ratio);
        // A new pixmap has undefined content; transparency lets the row's background show around
        // the indicator.
        pixmap.fill(Qt::transparent);
        {
            QPainter onPixmap(&pixmap);
            onPixmap.setRenderHints(painter->renderHints());
            // Painted at the origin, as the position is not part of the key and one pixmap serves
            // many rows.
            const QRect at(QPoint(0, 0), option->rect.size());
            if (item)
            {
                // Copied as the full item view type, since a plain QStyleOption would lose the
                // check state.
                QStyleOptionViewItem copy(*item);
                copy.rect = at;
                QProxyStyle::drawPrimitive(element, &copy, &onPixmap, widget);
            }
            else
            {
                QStyleOption copy(*option);
                copy.rect = at;
                QProxyStyle::drawPrimitive(element, &copy, &onPixmap, widget);
            }
        }
        found = kept.insert(look, pixmap);
    }
    painter->drawPixmap(option->rect.topLeft(), found.value());
}
