#include "KaMapTreeCheckStyle.h"

#include <QApplication>
#include <QCache>
#include <QFontMetrics>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionViewItem>
#include <QTextLayout>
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

bool KaMapTreeCheckStyle::Look::operator==(const Look& other) const
{
    return base == other.base && palette == other.palette && state == other.state && width == other.width
           && height == other.height && group == other.group && direction == other.direction
           && checkState == other.checkState && hints == other.hints && qFuzzyCompare(ratio, other.ratio);
}

uint qHash(const KaMapTreeCheckStyle::Look& look, uint seed)
{
    uint h = ::qHash(look.palette, seed) ^ ::qHash(quintptr(look.base));
    h = h * 31 + look.state;
    h = h * 31 + uint(look.width << 16 | (look.height & 0xffff));
    h = h * 31 + uint(look.group << 8 | look.direction << 4 | (look.checkState + 1));
    h = h * 31 + uint(look.hints);
    return h ^ ::qHash(look.ratio, seed);
}

namespace
{
// A few screens of rows: scrolling back and forth paints from the kept ones.
const int kMaxTextLayouts = 512;

// A name laid out for one width, font, alignment, direction and elision.
struct TextKey
{
    QString text;
    QFont font;
    int width = 0;
    int alignment = 0;
    int direction = 0;
    int elide = 0;
    bool operator==(const TextKey& other) const
    {
        return width == other.width && alignment == other.alignment && direction == other.direction
               && elide == other.elide && text == other.text && font == other.font;
    }
};

uint qHash(const TextKey& key, uint seed = 0)
{
    uint h = ::qHash(key.text, seed) ^ ::qHash(key.font, seed);
    h = h * 31 + uint(key.width);
    return h * 31 + uint(key.alignment << 8 | key.direction << 4 | key.elide);
}

struct TextLayout
{
    // The layout drawn: the name, or its elided form.
    QTextLayout drawn;
    // The height of the whole name's layout, which places the line, and of
    // its line.
    int height = 0;
    qreal lineHeight = 0;
};

// Only a name the base style lays out on one line, of a row painted like the
// rest of the view's rows, is kept: text breaking into lines, a row edited or
// holding the focus frame, and a row whose text rectangle follows its text
// (selection painted behind the text alone) are drawn by the base style.
bool isPlainLine(const QStyleOptionViewItem& item)
{
    if (item.text.isEmpty() || !item.showDecorationSelected || (item.features & QStyleOptionViewItem::WrapText)
        || (item.state & (QStyle::State_HasFocus | QStyle::State_Editing)))
        return false;
    for (const QChar c : item.text) {
        const ushort u = c.unicode();
        if (u == '\n' || u == '\r' || u == 0x9c || u == QChar::LineSeparator || u == QChar::ParagraphSeparator)
            return false;
    }
    return true;
}

// One line as the base style lays out an item's text.
void layOutLine(QTextLayout& layout, int width)
{
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, 0));
    }
    layout.endLayout();
}
}

class KaMapTreeCheckStyle::TextLayouts
{
public:
    QCache<TextKey, TextLayout> kept{kMaxTextLayouts};

    // The layout of the name in rect (the text rectangle less its margins),
    // made as the base style makes it: the name elided when its line is wider.
    const TextLayout* layout(const QStyleOptionViewItem& item, const QRect& rect)
    {
        TextKey key;
        key.text = item.text;
        key.font = item.font;
        key.width = rect.width();
        key.alignment = int(item.displayAlignment);
        key.direction = int(item.direction);
        key.elide = int(item.textElideMode);
        if (const TextLayout* found = kept.object(key))
            return found;
        QTextOption option;
        option.setWrapMode(QTextOption::ManualWrap);
        option.setTextDirection(item.direction);
        option.setAlignment(QStyle::visualAlignment(item.direction, item.displayAlignment));

        auto* made = new TextLayout;
        // Kept shaped: a layout drops its glyphs after laying out otherwise,
        // and shapes the text again at every draw.
        made->drawn.setCacheEnabled(true);
        made->drawn.setText(item.text);
        made->drawn.setFont(item.font);
        made->drawn.setTextOption(option);
        layOutLine(made->drawn, rect.width());
        if (made->drawn.lineCount() != 1) {
            delete made;
            return nullptr;
        }
        made->height = made->drawn.boundingRect().size().toSize().height();
        made->lineHeight = made->drawn.lineAt(0).height();
        if (made->drawn.lineAt(0).naturalTextWidth() > rect.width()) {
            const QString elided = QFontMetrics(item.font).elidedText(item.text, item.textElideMode, rect.width());
            made->drawn.setText(elided);
            layOutLine(made->drawn, rect.width());
        }
        kept.insert(key, made);
        return made;
    }
};

KaMapTreeCheckStyle::KaMapTreeCheckStyle(QStyle* base)
    : QProxyStyle(base ? base : applicationStyleCopy())
    , m_texts(new TextLayouts)
{
}

KaMapTreeCheckStyle::~KaMapTreeCheckStyle() = default;

int KaMapTreeCheckStyle::keptTextLayouts() const
{
    return m_texts->kept.size();
}

void KaMapTreeCheckStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                      const QWidget* widget) const
{
    const auto* item = element == CE_ItemViewItem ? qstyleoption_cast<const QStyleOptionViewItem*>(option) : nullptr;
    if (!item || !painter || !isPlainLine(*item)) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    // The row without its text: background, check box and icon. Its text
    // rectangle does not depend on the text (the selection fills the row), so
    // it is measured without laying the text out.
    QStyleOptionViewItem rest(*item);
    rest.text.clear();
    // The base style's measures, asked through the style it asks.
    const QStyle* measures = baseStyle()->proxy();
    const int margin = measures->pixelMetric(PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect textRect = measures->subElementRect(SE_ItemViewItemText, &rest, widget).adjusted(margin, 0, -margin, 0);
    const TextLayout* text = m_texts->layout(*item, textRect);
    if (!text) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    // A line wholly above the text rectangle is not drawn by the base style.
    const QRect lineRect = QStyle::alignedRect(Qt::LayoutDirectionAuto, item->displayAlignment,
                                               QSize(textRect.width(), text->height), textRect);
    if (lineRect.top() + text->lineHeight <= textRect.top()) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }

    QProxyStyle::drawControl(element, &rest, painter, widget);

    QPalette::ColorGroup group = (item->state & State_Enabled) ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(item->state & State_Active))
        group = QPalette::Inactive;
    painter->save();
    painter->setClipRect(item->rect);
    painter->setPen(
        item->palette.color(group, (item->state & State_Selected) ? QPalette::HighlightedText : QPalette::Text));
    text->drawn.draw(painter, QPointF(textRect.x(), lineRect.top()));
    painter->restore();
}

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
    if (element != PE_IndicatorItemViewItemCheck || !option || !painter || option->rect.isEmpty()
        || painter->transform().type() > QTransform::TxTranslate || !qFuzzyCompare(painter->opacity(), 1.0)
        || painter->compositionMode() != QPainter::CompositionMode_SourceOver) {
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
    look.checkState = item ? int(item->checkState) : -1;
    look.hints = int(painter->renderHints());
    look.ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;

    QHash<Look, QPixmap>& kept = looks();
    auto found = kept.constFind(look);
    if (found == kept.constEnd()) {
        if (kept.size() >= kMaxLooks)
            kept.clear();
        QPixmap pixmap(QSize(qCeil(look.width * look.ratio), qCeil(look.height * look.ratio)));
        pixmap.setDevicePixelRatio(look.ratio);
        pixmap.fill(Qt::transparent);
        {
            QPainter onPixmap(&pixmap);
            onPixmap.setRenderHints(painter->renderHints());
            const QRect at(QPoint(0, 0), option->rect.size());
            if (item) {
                QStyleOptionViewItem copy(*item);
                copy.rect = at;
                QProxyStyle::drawPrimitive(element, &copy, &onPixmap, widget);
            } else {
                QStyleOption copy(*option);
                copy.rect = at;
                QProxyStyle::drawPrimitive(element, &copy, &onPixmap, widget);
            }
        }
        found = kept.insert(look, pixmap);
    }
    painter->drawPixmap(option->rect.topLeft(), found.value());
}
