#include "KaLabelingEngine.h"

#include "KaAbsLabelProvider.h"
#include "KaRenderContext.h"
#include "KaTextRenderer.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTransform>
#include <QtMath>

#include <algorithm>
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
    // Collision boxes: the label's, or one per character along a line.
    QVector<QRectF> boxes;
    // The ink of each piece, turned with it; empty when not worked out.
    QVector<QPolygonF> inks;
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

// Largest turn, in degrees, between neighbouring characters of a label
// along a line: a sharper bend is not written across, the label goes on a
// straighter stretch or is left out.
const double kMaxCharAngle = 25.0;
// How many places along a line a curved label may try, and how many of the
// fitting ones (nearest the middle first) it offers against other labels.
const int kCurvedTries = 41;
const int kCurvedCandidates = 8;

double dot(const QPointF& a, const QPointF& b)
{
    return a.x() * b.x() + a.y() * b.y();
}

// The corners of rect (painter pixels around origin) turned by angle degrees.
QPolygonF turnedRect(const QPointF& origin, double angle, const QRectF& rect)
{
    QTransform t;
    t.translate(origin.x(), origin.y());
    t.rotate(angle);
    return t.map(QPolygonF(rect)).mid(0, 4);
}

// Whether two convex shapes (a segment is one of two points) overlap by more
// than margin pixels: along no edge normal of either could they be pushed
// apart by margin or less.
bool convexOverlap(const QPolygonF& a, const QPolygonF& b, double margin)
{
    for (const QPolygonF* shape : {&a, &b}) {
        const int n = shape->size();
        for (int i = 0; i < n; ++i) {
            const QPointF edge = shape->at((i + 1) % n) - shape->at(i);
            const double length = std::hypot(edge.x(), edge.y());
            if (length <= 0)
                continue;
            const QPointF axis(-edge.y() / length, edge.x() / length);
            double minA = 1e300, maxA = -1e300, minB = 1e300, maxB = -1e300;
            for (const QPointF& p : a) {
                minA = std::min(minA, dot(p, axis));
                maxA = std::max(maxA, dot(p, axis));
            }
            for (const QPointF& p : b) {
                minB = std::min(minB, dot(p, axis));
                maxB = std::max(maxB, dot(p, axis));
            }
            if (std::min(maxA - minB, maxB - minA) <= margin)
                return false;
        }
    }
    return true;
}

// The line without repeated vertices.
QPolygonF distinctVertices(const QPolygonF& line)
{
    QPolygonF out;
    for (const QPointF& p : line) {
        if (out.isEmpty() || QLineF(out.last(), p).length() > 1e-9)
            out << p;
    }
    return out;
}

// The line moved sideways by shift pixels towards the left of its direction
// (screen up for a line running right). Joins are mitred up to a turn of
// 120 degrees and bevelled beyond; a curved label never crosses those.
QPolygonF offsetLine(const QPolygonF& line, double shift)
{
    if (shift == 0 || line.size() < 2)
        return line;
    QVector<QPointF> normals;
    for (int i = 1; i < line.size(); ++i) {
        const QPointF d = line.at(i) - line.at(i - 1);
        const double length = std::hypot(d.x(), d.y());
        normals << QPointF(d.y() / length, -d.x() / length);
    }
    QPolygonF out;
    out << line.first() + normals.first() * shift;
    for (int i = 1; i + 1 < line.size(); ++i) {
        const QPointF a = normals.at(i - 1), b = normals.at(i);
        const double c = 1 + dot(a, b);
        if (c > 0.5) {
            out << line.at(i) + (a + b) * (shift / c);
        } else {
            out << line.at(i) + a * shift << line.at(i) + b * shift;
        }
    }
    out << line.last() + normals.last() * shift;
    return distinctVertices(out);
}

// A place on a line: the segment from vertex seg to seg + 1 and the point on it.
struct LinePlace
{
    int seg = 0;
    QPointF at;
};

LinePlace placeAt(const QPolygonF& line, const QVector<double>& cumulative, double s)
{
    const int i = int(std::upper_bound(cumulative.begin(), cumulative.end(), s) - cumulative.begin()) - 1;
    LinePlace place;
    place.seg = qBound(0, i, line.size() - 2);
    const double length = cumulative.at(place.seg + 1) - cumulative.at(place.seg);
    const double t = length > 0 ? qBound(0.0, (s - cumulative.at(place.seg)) / length, 1.0) : 0.0;
    place.at = line.at(place.seg) + (line.at(place.seg + 1) - line.at(place.seg)) * t;
    return place;
}

// Moves place on to the first point further along the line that lies d
// pixels from it in a straight line: a character's chord. False past the
// line's end.
bool stepChord(const QPolygonF& line, LinePlace& place, double d)
{
    for (int i = place.seg; i + 1 < line.size(); ++i) {
        const QPointF a = i == place.seg ? place.at : line.at(i);
        const QPointF b = line.at(i + 1);
        if (QLineF(place.at, b).length() < d)
            continue;
        // a lies within d of the start, b not: the circle leaves the segment once.
        const QPointF ab = b - a, ac = a - place.at;
        const double qa = dot(ab, ab);
        if (qa <= 0)
            continue;
        const double qb = 2 * dot(ab, ac), qc = dot(ac, ac) - d * d;
        const double t = (-qb + std::sqrt(std::max(0.0, qb * qb - 4 * qa * qc))) / (2 * qa);
        place.seg = i;
        place.at = a + ab * qBound(0.0, t, 1.0);
        return true;
    }
    return false;
}

// A label's characters as drawn one by one: grapheme clusters, each with its
// advance and its ink (relative to the start of its baseline).
struct Cluster
{
    QString text;
    double advance = 0;
    QRectF ink;
};

QVector<Cluster> clustersOf(const QString& text, const FontInfo& font)
{
    QVector<Cluster> clusters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int start = 0;
    while (finder.toNextBoundary() > 0) {
        const int end = finder.position();
        Cluster c;
        c.text = text.mid(start, end - start);
        c.advance = font.metrics.horizontalAdvance(c.text);
        c.ink = c.text.trimmed().isEmpty() ? QRectF() : font.metrics.tightBoundingRect(c.text);
        clusters << c;
        start = end;
    }
    return clusters;
}

// The text along line (already offset to the text's middle height) from
// arc length s on, character by character: each character's chord joins
// two points of the line its advance apart. Fails where neighbours turn by
// more than the largest angle, where one character's ink would cover
// another's, where it runs past the end, or where the label would read
// backwards or through its own line (avoid, when given).
bool curvedCandidateAt(const QPolygonF& line, const QVector<double>& cumulative, double s,
                       const QVector<Cluster>& clusters, const FontInfo& font, const QPolygonF& avoid,
                       Candidate* result)
{
    const double h = font.height;
    LinePlace place = placeAt(line, cumulative, s);
    const QPointF first = place.at;
    QVector<QPolygonF> inks;
    double previousAngle = 0;
    bool hasPrevious = false;
    Candidate c;
    for (const Cluster& cluster : clusters) {
        if (cluster.advance <= 0)
            continue;
        // A character whose ink would touch one before it moves on a little,
        // up to half the text's height; beyond that the place does not fit.
        const double slack = h / 2;
        double pushed = 0;
        bool placed = false;
        while (!placed) {
            LinePlace end = place;
            if (!stepChord(line, end, cluster.advance))
                return false;
            const QPointF chord = end.at - place.at;
            const double angle = qRadiansToDegrees(std::atan2(chord.y(), chord.x()));
            if (std::fabs(angle) > 90 + kMaxCharAngle)
                return false;
            if (hasPrevious) {
                double turn = angle - previousAngle;
                while (turn > 180)
                    turn -= 360;
                while (turn < -180)
                    turn += 360;
                if (std::fabs(turn) > kMaxCharAngle)
                    return false;
            }
            const QPointF u = chord / cluster.advance;
            const QPointF up(u.y(), -u.x());
            const QPointF origin = place.at + up * (h / 2 - font.ascent);
            const QPolygonF ink = cluster.ink.isEmpty() ? QPolygonF() : turnedRect(origin, angle, cluster.ink);
            bool covers = false;
            for (int i = inks.size() - 1; i >= 0 && !ink.isEmpty() && !covers; --i)
                covers = !inks.at(i).isEmpty() && convexOverlap(ink, inks.at(i), 0.01);
            if (covers) {
                pushed += 1;
                if (pushed > slack || !stepChord(line, place, 1))
                    return false;
                continue;
            }
            if (!ink.isEmpty() && !avoid.isEmpty()) {
                const QRectF bounds = ink.boundingRect();
                for (int i = 1; i < avoid.size(); ++i) {
                    const QPointF p = avoid.at(i - 1), q = avoid.at(i);
                    if (std::max(p.x(), q.x()) < bounds.left() || std::min(p.x(), q.x()) > bounds.right()
                        || std::max(p.y(), q.y()) < bounds.top() || std::min(p.y(), q.y()) > bounds.bottom())
                        continue;
                    if (convexOverlap(ink, QPolygonF(QVector<QPointF>{p, q}), 0.5))
                        return false;
                }
            }
            c.pieces.append({cluster.text, origin, angle});
            c.boxes.append(rotatedBox(origin, angle, cluster.advance, font.ascent, h - font.ascent));
            c.inks.append(ink);
            inks << ink;
            previousAngle = angle;
            hasPrevious = true;
            place = end;
            placed = true;
        }
    }
    if (c.pieces.isEmpty())
        return false;
    // Left to right; straight up where it runs up or down the screen.
    const QPointF along = place.at - first;
    const double length = std::hypot(along.x(), along.y());
    if (length <= 0 || (along.x() < -1e-6 * length) || (std::fabs(along.x()) <= 1e-6 * length && along.y() > 0))
        return false;
    *result = c;
    return true;
}

// Characters placed one by one along the line, as near its middle as they
// keep their order and spacing. "Above" is the side of the characters' tops:
// the line is read in whichever direction puts the text left to right.
QVector<Candidate> curvedCandidates(const KaLabelFeature& label, const QString& text, const QPolygonF& shape,
                                    const FontInfo& font, double width, double distance)
{
    QVector<Candidate> result;
    const QPolygonF forward = distinctVertices(shape);
    if (forward.size() < 2 || width <= 0)
        return result;
    QPolygonF backward;
    for (int i = forward.size() - 1; i >= 0; --i)
        backward << forward.at(i);
    const QVector<Cluster> clusters = clustersOf(text, font);
    const KaLabeling::LinePlacementFlags flags = label.settings.lineSettings().placementFlags();
    for (double offset : lineOffsets(flags, distance, font.height)) {
        struct Try
        {
            int way;
            double s;
            double fromMiddle;
        };
        QPolygonF lines[2];
        QVector<double> cumulative[2];
        QVector<Try> tries;
        for (int way = 0; way < 2; ++way) {
            lines[way] = offsetLine(way == 0 ? forward : backward, -offset);
            cumulative[way] << 0;
            for (int i = 1; i < lines[way].size(); ++i)
                cumulative[way] << cumulative[way].last() + QLineF(lines[way].at(i - 1), lines[way].at(i)).length();
            const double room = cumulative[way].last() - width;
            if (room < 0)
                continue;
            const int steps = kCurvedTries - 1;
            for (int k = 0; k <= steps; ++k) {
                const double s = room * k / steps;
                tries.append({way, s, std::fabs(s + width / 2 - cumulative[way].last() / 2)});
            }
        }
        std::stable_sort(tries.begin(), tries.end(),
                         [](const Try& a, const Try& b) { return a.fromMiddle < b.fromMiddle; });
        int found = 0;
        for (const Try& t : tries) {
            Candidate c;
            if (!curvedCandidateAt(lines[t.way], cumulative[t.way], t.s, clusters, font,
                                   offset == 0 ? QPolygonF() : forward, &c))
                continue;
            result.append(c);
            if (++found == kCurvedCandidates)
                break;
        }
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

KaPlacedLabel placedLabel(const Candidate& candidate, const KaLabelFeature& label, const QString& layerId,
                          const QRectF& bounds, const FontInfo& font)
{
    KaPlacedLabel placed;
    placed.layerId = layerId;
    placed.text = label.text;
    placed.bounds = bounds;
    for (int i = 0; i < candidate.pieces.size(); ++i) {
        const Piece& piece = candidate.pieces.at(i);
        QPolygonF ink = candidate.inks.value(i);
        if (i >= candidate.inks.size() && !piece.text.trimmed().isEmpty())
            ink = turnedRect(piece.origin, piece.angle, font.metrics.tightBoundingRect(piece.text));
        placed.glyphs.append({piece.text, piece.origin, piece.angle, ink});
    }
    return placed;
}

void drawCandidate(const Candidate& candidate, const KaLabelFeature& label, const FontInfo& font,
                   KaRenderContext& context)
{
    QPainter* painter = context.painter();
    const KaTextFormat& format = label.settings.format();
    const KaTextBufferSettings& buffer = format.buffer();
    if (buffer.enabled() && buffer.size() > 0) {
        // The halo goes under the text of the whole label: one character's
        // halo never covers its neighbour's glyph.
        for (const Piece& piece : candidate.pieces)
            KaTextRenderer::drawText(piece.origin, piece.angle, piece.text, context, format, KaTextRenderer::Halo);
        for (const Piece& piece : candidate.pieces)
            KaTextRenderer::drawText(piece.origin, piece.angle, piece.text, context, format, KaTextRenderer::Glyphs);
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
    m_labels.clear();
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
            m_labels.append(placedLabel(*chosen, label, provider->layerId(), whole, font));
            drawCandidate(*chosen, label, font, context);
        }
    }
}
