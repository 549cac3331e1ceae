#include "KaLabelingEngine.h"

#include "KaAbsLabelProvider.h"
#include "KaRenderContext.h"
#include "KaTextRenderer.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QtMath>
#include <cmath>

namespace
{
// Placed label boxes in a grid of cells, so a collision test looks only at
// the boxes near the candidate.
class LabelIndex
{
public:
    bool collides(const QRectF& box) const
    {
        const int x0 = cell(box.left()), x1 = cell(box.right());
        const int y0 = cell(box.top()), y1 = cell(box.bottom());
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                auto it = m_cells.constFind(key(x, y));
                if (it == m_cells.constEnd())
                    continue;
                for (int index : it.value()) {
                    if (m_boxes.at(index).intersects(box))
                        return true;
                }
            }
        }
        return false;
    }
    void insert(const QRectF& box)
    {
        const int index = m_boxes.size();
        m_boxes.append(box);
        const int x0 = cell(box.left()), x1 = cell(box.right());
        const int y0 = cell(box.top()), y1 = cell(box.bottom());
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x)
                m_cells[key(x, y)].append(index);
        }
    }
    const QVector<QRectF>& boxes() const { return m_boxes; }

private:
    static int cell(double v) { return int(std::floor(qBound(-1e7, v, 1e7) / 64.0)); }
    static quint64 key(int x, int y) { return (quint64(quint32(x)) << 32) | quint32(y); }
    QHash<quint64, QVector<int>> m_cells;
    QVector<QRectF> m_boxes;
};

struct FontInfo
{
    QFont font;
    QFontMetricsF metrics{QFont()};
    double height = 0;
    double ascent = 0;
};

// One glyph run of a placed label: text drawn from origin (baseline start),
// rotated by angle degrees around it.
struct Piece
{
    QString text;
    QPointF origin;
    double angle = 0;
};

struct Candidate
{
    QVector<Piece> pieces;
    QVector<QRectF> boxes;
};

QRectF rotatedBox(const QPointF& origin, double angle, double width, double ascent, double descent)
{
    const QRectF local(0, -ascent, width, ascent + descent);
    if (angle == 0)
        return local.translated(origin);
    QTransform t;
    t.translate(origin.x(), origin.y());
    t.rotate(angle);
    return t.mapRect(local);
}

// Horizontal and vertical factors of a position around a point: -1 left or
// above, 0 centred, 1 right or below; +-0.5 "slightly" left or right.
struct Side
{
    double h;
    double v;
};

Side predefinedSide(int position)
{
    switch (position) {
    case KaLabeling::TopLeft:
        return {-1, -1};
    case KaLabeling::TopSlightlyLeft:
        return {-0.5, -1};
    case KaLabeling::TopMiddle:
        return {0, -1};
    case KaLabeling::TopSlightlyRight:
        return {0.5, -1};
    case KaLabeling::TopRight:
        return {1, -1};
    case KaLabeling::MiddleLeft:
        return {-1, 0};
    case KaLabeling::MiddleRight:
        return {1, 0};
    case KaLabeling::BottomLeft:
        return {-1, 1};
    case KaLabeling::BottomSlightlyLeft:
        return {-0.5, 1};
    case KaLabeling::BottomMiddle:
        return {0, 1};
    case KaLabeling::BottomSlightlyRight:
        return {0.5, 1};
    case KaLabeling::BottomRight:
        return {1, 1};
    default:
        return {1, -1};
    }
}

Side quadrantSide(int quadrant)
{
    switch (quadrant) {
    case KaLabeling::QuadrantAboveLeft:
        return {-1, -1};
    case KaLabeling::QuadrantAbove:
        return {0, -1};
    case KaLabeling::QuadrantAboveRight:
        return {1, -1};
    case KaLabeling::QuadrantLeft:
        return {-1, 0};
    case KaLabeling::QuadrantRight:
        return {1, 0};
    case KaLabeling::QuadrantBelowLeft:
        return {-1, 1};
    case KaLabeling::QuadrantBelow:
        return {0, 1};
    case KaLabeling::QuadrantBelowRight:
        return {1, 1};
    default:
        return {0, 0};
    }
}

// The text box beside the rectangle `around` (a point is an empty
// rectangle) on the given side, `distance` pixels away; diagonal positions
// keep the distance along the diagonal.
QRectF boxBeside(const QRectF& around, const Side& side, double w, double h, double distance)
{
    const bool diagonal = std::fabs(side.h) == 1 && side.v != 0;
    const double d = diagonal ? distance * M_SQRT1_2 : distance;
    double x;
    if (side.h <= -1)
        x = around.left() - d - w;
    else if (side.h >= 1)
        x = around.right() + d;
    else
        x = around.center().x() - w / 2 + side.h * w / 2;
    double y;
    if (side.v < 0)
        y = around.top() - d - h;
    else if (side.v > 0)
        y = around.bottom() + d;
    else
        y = around.center().y() - h / 2;
    return QRectF(x, y, w, h);
}

// A label's text lines: a value holding line breaks is shown on several lines.
QStringList textLines(const QString& text)
{
    QString normalized = text;
    normalized.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    normalized.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    normalized.replace(QChar::LineSeparator, QLatin1Char('\n'));
    normalized.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return normalized.split(QLatin1Char('\n'));
}

// The lines stacked in the box, each centred on it.
Candidate horizontalCandidate(const QStringList& lines, const QVector<double>& widths, const QRectF& box,
                              const FontInfo& font)
{
    Candidate c;
    const double step = font.metrics.lineSpacing();
    for (int i = 0; i < lines.size(); ++i) {
        if (lines.at(i).isEmpty())
            continue;
        c.pieces.append({lines.at(i),
                         QPointF(box.left() + (box.width() - widths.at(i)) / 2, box.top() + font.ascent + i * step),
                         0});
    }
    c.boxes.append(box);
    return c;
}

double polylineLength(const QPolygonF& line)
{
    double total = 0;
    for (int i = 1; i < line.size(); ++i)
        total += QLineF(line.at(i - 1), line.at(i)).length();
    return total;
}

// Point and direction (degrees) at distance s along the line.
bool pointAlong(const QPolygonF& line, double s, QPointF* point, double* angle)
{
    for (int i = 1; i < line.size(); ++i) {
        const QLineF segment(line.at(i - 1), line.at(i));
        const double length = segment.length();
        if (length <= 0)
            continue;
        if (s <= length || i == line.size() - 1) {
            const double t = qBound(0.0, s / length, 1.0);
            *point = segment.pointAt(t);
            *angle = qRadiansToDegrees(std::atan2(segment.dy(), segment.dx()));
            return true;
        }
        s -= length;
    }
    return false;
}

// Offsets along the normal that put the text above, on or below the line:
// "above" is the screen's top side with map orientation, otherwise the left
// side of the line's direction.
QVector<double> lineOffsets(KaLabeling::LinePlacementFlags flags, double distance, double h)
{
    QVector<double> offsets;
    if (flags & KaLabeling::AboveLine)
        offsets << -(distance + h / 2);
    if (flags & KaLabeling::OnLine)
        offsets << 0;
    if (flags & KaLabeling::BelowLine)
        offsets << distance + h / 2;
    if (offsets.isEmpty())
        offsets << 0;
    return offsets;
}

// Straight text parallel to the longest segment, centred on its middle.
QVector<Candidate> parallelCandidates(const KaLabelFeature& label, const QString& text, const FontInfo& font,
                                      double width, double distance)
{
    QVector<Candidate> result;
    const QPolygonF& line = label.shape;
    int best = -1;
    double bestLength = 0;
    for (int i = 1; i < line.size(); ++i) {
        const double length = QLineF(line.at(i - 1), line.at(i)).length();
        if (length > bestLength) {
            bestLength = length;
            best = i;
        }
    }
    if (best < 0)
        return result;
    QLineF segment(line.at(best - 1), line.at(best));
    const bool reversed = segment.dx() < 0 || (segment.dx() == 0 && segment.dy() > 0);
    // The side called "above" before the text is turned to read left to right.
    const QPointF dir = (segment.p2() - segment.p1()) / bestLength;
    const QPointF leftOfDirection(dir.y(), -dir.x());
    if (reversed)
        segment = QLineF(segment.p2(), segment.p1());
    const QPointF u = (segment.p2() - segment.p1()) / bestLength;
    const QPointF screenUp(u.y(), -u.x()); // after the turn, the normal pointing up the screen
    const KaLabeling::LinePlacementFlags flags = label.settings.lineSettings().placementFlags();
    const bool mapOrientation = flags & KaLabeling::MapOrientation;
    const QPointF above = mapOrientation ? screenUp : leftOfDirection;
    const double angle = qRadiansToDegrees(std::atan2(u.y(), u.x()));
    const QPointF middle = segment.pointAt(0.5);
    const double h = font.height;
    for (double offset : lineOffsets(flags, distance, h)) {
        // offset < 0 is the "above" side.
        const QPointF centre = middle - above * offset;
        const QPointF origin = centre - u * (width / 2) + screenUp * (h / 2 - font.ascent);
        Candidate c;
        c.pieces.append({text, origin, angle});
        c.boxes.append(rotatedBox(origin, angle, width, font.ascent, h - font.ascent));
        result.append(c);
    }
    return result;
}

// Characters placed one by one along the line, centred on its middle.
QVector<Candidate> curvedCandidates(const KaLabelFeature& label, const QString& text, const QPolygonF& shape,
                                    const FontInfo& font, double width, double distance)
{
    QVector<Candidate> result;
    QPolygonF line = shape;
    if (line.size() < 2)
        return result;
    if (line.first().x() > line.last().x()) {
        QPolygonF reversed;
        for (int i = line.size() - 1; i >= 0; --i)
            reversed << line.at(i);
        line = reversed;
    }
    const double length = polylineLength(line);
    const double h = font.height;
    const KaLabeling::LinePlacementFlags flags = label.settings.lineSettings().placementFlags();
    for (double offset : lineOffsets(flags, distance, h)) {
        Candidate c;
        double s = std::max(0.0, (length - width) / 2);
        bool ok = true;
        for (const QChar ch : text) {
            const double advance = font.metrics.horizontalAdvance(ch);
            QPointF at;
            double angle = 0;
            if (!pointAlong(line, s + advance / 2, &at, &angle)) {
                ok = false;
                break;
            }
            const QPointF u(std::cos(qDegreesToRadians(angle)), std::sin(qDegreesToRadians(angle)));
            const QPointF up(u.y(), -u.x());
            const QPointF centre = at + up * (-offset);
            const QPointF origin = centre - u * (advance / 2) + up * (h / 2 - font.ascent);
            c.pieces.append({QString(ch), origin, angle});
            c.boxes.append(rotatedBox(origin, angle, advance, font.ascent, h - font.ascent));
            s += advance;
        }
        if (ok && !c.pieces.isEmpty())
            result.append(c);
    }
    return result;
}

// A label's text measured as a block of lines and as one line along a line.
struct TextBlock
{
    QStringList lines;
    QVector<double> widths;
    double width = 0;
    double height = 0;
    QString flat; // the lines joined: text along a line stays on one line
    double flatWidth = 0;
};

TextBlock measureText(const QString& text, const FontInfo& font)
{
    TextBlock block;
    block.lines = textLines(text);
    for (const QString& line : qAsConst(block.lines)) {
        block.widths << font.metrics.horizontalAdvance(line);
        block.width = std::max(block.width, block.widths.last());
    }
    block.height = font.height + (block.lines.size() - 1) * font.metrics.lineSpacing();
    block.flat = block.lines.join(QLatin1Char(' '));
    block.flatWidth = block.lines.size() == 1 ? block.width : font.metrics.horizontalAdvance(block.flat);
    return block;
}

// The candidates of the placements that try sides of a rectangle, one per
// side in order: each the block beside base on that side.
struct SideCandidates
{
    const TextBlock& block;
    const FontInfo& font;
    double distance;
    QVector<Candidate> result;

    void add(const QRectF& base, const Side& side)
    {
        result.append(horizontalCandidate(block.lines, block.widths,
                                          boxBeside(base, side, block.width, block.height, distance), font));
    }
};

QVector<Candidate> lineCandidates(const KaLabelFeature& label, const TextBlock& block, const FontInfo& font,
                                  double distance)
{
    switch (label.settings.placement()) {
    case KaLabeling::Line:
        return parallelCandidates(label, block.flat, font, block.flatWidth, distance);
    case KaLabeling::Curved:
    case KaLabeling::PerimeterCurved:
        return curvedCandidates(label, block.flat, label.shape, font, block.flatWidth, distance);
    default: {
        SideCandidates sides{block, font, distance, {}};
        sides.add(QRectF(label.point, QSizeF(0, 0)), Side{0, 0});
        return sides.result;
    }
    }
}

// False when the placement places a polygon's label as a point's, at its
// point on surface.
bool polygonCandidates(const KaLabelFeature& label, const TextBlock& block, const FontInfo& font, double distance,
                       const QRectF& around, QVector<Candidate>* result)
{
    SideCandidates sides{block, font, distance, {}};
    switch (label.settings.placement()) {
    case KaLabeling::PerimeterCurved:
        *result = curvedCandidates(label, block.flat, label.shape, font, block.flatWidth, distance);
        return true;
    case KaLabeling::OutsidePolygons: {
        const QRectF bounds = label.shape.boundingRect();
        for (const Side& side :
             {Side{1, 0}, Side{0, -1}, Side{-1, 0}, Side{0, 1}, Side{1, -1}, Side{-1, -1}, Side{-1, 1}, Side{1, 1}})
            sides.add(bounds, side);
        *result = sides.result;
        return true;
    }
    case KaLabeling::Horizontal:
    case KaLabeling::Free:
    case KaLabeling::Line:
    case KaLabeling::Curved:
        sides.add(around, Side{0, 0});
        *result = sides.result;
        return true;
    default:
        return false;
    }
}

QVector<Candidate> pointCandidates(const KaLabelSettings& settings, const TextBlock& block, const FontInfo& font,
                                   double distance, const QRectF& around)
{
    SideCandidates sides{block, font, distance, {}};
    switch (settings.placement()) {
    case KaLabeling::AroundPoint:
        // Right first, then counter-clockwise.
        for (const Side& side :
             {Side{1, 0}, Side{1, -1}, Side{0, -1}, Side{-1, -1}, Side{-1, 0}, Side{-1, 1}, Side{0, 1}, Side{1, 1}})
            sides.add(around, side);
        break;
    case KaLabeling::OrderedPositionsAroundPoint: {
        QVector<KaLabeling::PredefinedPointPosition> order = settings.predefinedPositionOrder();
        if (order.isEmpty()) {
            order = {KaLabeling::TopRight,         KaLabeling::TopLeft,
                     KaLabeling::BottomRight,      KaLabeling::BottomLeft,
                     KaLabeling::MiddleRight,      KaLabeling::MiddleLeft,
                     KaLabeling::TopSlightlyRight, KaLabeling::BottomSlightlyRight,
                     KaLabeling::TopMiddle,        KaLabeling::BottomMiddle,
                     KaLabeling::TopSlightlyLeft,  KaLabeling::BottomSlightlyLeft};
        }
        for (KaLabeling::PredefinedPointPosition position : order)
            sides.add(around, predefinedSide(position));
        break;
    }
    default:
        // Over the point, shifted into the quadrant.
        sides.add(around, quadrantSide(settings.quadOffset()));
        break;
    }
    return sides.result;
}

QVector<Candidate> candidatesFor(const KaLabelFeature& label, const FontInfo& font, const KaRenderContext& context)
{
    const KaLabelSettings& settings = label.settings;
    const TextBlock block = measureText(label.text, font);
    const double distance = context.convertToPainterUnits(settings.distance(), settings.distanceUnit());
    // Offsets count from the symbol's edge when asked and known.
    QRectF around(label.point, QSizeF(0, 0));
    if (settings.offsetType() == KaLabeling::FromSymbolBounds && !label.symbolBounds.isEmpty())
        around = label.symbolBounds;
    if (label.kind == KaLabelFeature::LineLabel)
        return lineCandidates(label, block, font, distance);
    QVector<Candidate> result;
    if (label.kind == KaLabelFeature::PolygonLabel && polygonCandidates(label, block, font, distance, around, &result))
        return result;
    return pointCandidates(settings, block, font, distance, around);
}

void drawCandidate(const Candidate& candidate, const KaLabelFeature& label, const FontInfo& font,
                   KaRenderContext& context)
{
    QPainter* painter = context.painter();
    const KaTextFormat& format = label.settings.format();
    const KaTextBufferSettings& buffer = format.buffer();
    if (buffer.enabled() && buffer.size() > 0) {
        // The halo goes under the text of the whole label.
        for (const Piece& piece : candidate.pieces)
            KaTextRenderer::drawText(piece.origin, piece.angle, piece.text, context, format);
        return;
    }
    QColor color = format.color();
    color.setAlphaF(color.alphaF() * format.opacity());
    painter->setFont(font.font);
    painter->setPen(color);
    for (const Piece& piece : candidate.pieces) {
        if (piece.angle == 0) {
            painter->drawText(piece.origin, piece.text);
        } else {
            painter->save();
            painter->translate(piece.origin);
            painter->rotate(piece.angle);
            painter->drawText(QPointF(0, 0), piece.text);
            painter->restore();
        }
    }
}
}

KaLabelingEngine::KaLabelingEngine() = default;

KaLabelingEngine::~KaLabelingEngine()
{
    qDeleteAll(m_providers);
}

void KaLabelingEngine::addProvider(KaAbsLabelProvider* provider)
{
    if (!provider)
        return;
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_providers.contains(provider))
        m_providers.append(provider);
}

void KaLabelingEngine::removeProvider(KaAbsLabelProvider* provider)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_providers.removeAll(provider);
    }
    delete provider;
}

QList<KaAbsLabelProvider*> KaLabelingEngine::providers() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_providers;
}

void KaLabelingEngine::run(KaRenderContext& context)
{
    m_placed.clear();
    if (!context.painter())
        return;
    LabelIndex index;
    const QRectF visible(0, 0, context.mapToPixel().width(), context.mapToPixel().height());
    // Fonts by format: labels of one provider share their settings' data.
    QHash<const void*, FontInfo> fonts;
    int count = 0;
    for (KaAbsLabelProvider* provider : providers()) {
        for (const KaLabelFeature& label : provider->labelFeatures()) {
            if ((++count & 0xff) == 0 && context.renderingStoped())
                return;
            const KaTextFormat& format = label.settings.format();
            auto fontIt = fonts.find(&format);
            if (fontIt == fonts.end()) {
                FontInfo info;
                info.font = KaTextRenderer::scaledFont(context, format);
                info.metrics = QFontMetricsF(info.font);
                info.ascent = info.metrics.ascent();
                info.height = info.metrics.ascent() + info.metrics.descent();
                fontIt = fonts.insert(&format, info);
            }
            const FontInfo& font = fontIt.value();
            const QVector<Candidate> candidates = candidatesFor(label, font, context);
            // A free position that keeps the whole text on the map comes
            // first: near the edge the first choice would cut the text off
            // (or hide it) while another side has room. With none, the
            // first free position as before.
            const Candidate* chosen = nullptr;
            const Candidate* firstFree = nullptr;
            for (const Candidate& candidate : candidates) {
                bool free = true;
                bool inside = true;
                for (const QRectF& box : candidate.boxes) {
                    if (index.collides(box)) {
                        free = false;
                        break;
                    }
                    inside = inside && visible.contains(box);
                }
                if (!free)
                    continue;
                if (!firstFree)
                    firstFree = &candidate;
                if (inside || visible.isEmpty()) {
                    chosen = &candidate;
                    break;
                }
            }
            if (!chosen)
                chosen = firstFree;
            if (!chosen)
                continue;
            // One box per label for the record; curved labels keep
            // their characters' boxes for collisions.
            QRectF whole;
            for (const QRectF& box : chosen->boxes) {
                index.insert(box);
                whole = whole.united(box);
            }
            m_placed.append(whole);
            drawCandidate(*chosen, label, font, context);
        }
    }
}
