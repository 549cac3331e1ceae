/*
 * Turns a tile URL template and a tile key into the URL to fetch. The constructor inspects the
 * template once and either splits it into literal and value pieces or marks it for stepwise
 * expansion. For each key, expand() then joins the pieces, or hands over to expandStepwise(),
 * which runs text replacements over the whole string in a fixed order. The placeholder names stand
 * both in the constructor's table and in the replacement steps, so a new placeholder has to be
 * added in both places.
 */
#include "KaTileUrlTemplate.h"

#include <QRandomGenerator>
#include <QRegularExpression>

namespace
{
// One row of the constructor's table. The piece is held as an int because the class's Piece enum
// is private and cannot be named out here.
struct Placeholder
{
    const char* text;
    int piece;
};

// Rows and columns of level L; 0 outside the levels a grid can have.
qint64 gridSize(int level)
{
    // The bound keeps the shift defined. Level 3 gives 8; level 62 gives 0, which makes the
    // flipped number of row 5 come out as 0 - 5 - 1 = -6 and so sends expand() down the stepwise
    // route.
    return (level >= 0 && level < 62) ? (qint64(1) << level) : 0;
}

// Indexes 0 to 2 are level, col and row, 3 to 5 are z, x and y; callers pass the first index of a
// family and rely on this order.
const QRegularExpression& offsetExpression(int nameIndex)
{
    // Compiled on the first call and then kept, so that tiles do not pay for compiling them again.
    static const QRegularExpression expressions[] = {
        QRegularExpression(QStringLiteral("\\{level\\s*([\\+\\-])\\s*(\\d+)\\}")),
        QRegularExpression(QStringLiteral("\\{col\\s*([\\+\\-])\\s*(\\d+)\\}")),
        QRegularExpression(QStringLiteral("\\{row\\s*([\\+\\-])\\s*(\\d+)\\}")),
        QRegularExpression(QStringLiteral("\\{z\\s*([\\+\\-])\\s*(\\d+)\\}")),
        QRegularExpression(QStringLiteral("\\{x\\s*([\\+\\-])\\s*(\\d+)\\}")),
        QRegularExpression(QStringLiteral("\\{y\\s*([\\+\\-])\\s*(\\d+)\\}")),
    };
    return expressions[nameIndex];
}

// Expands the first offset form of each of three names ("level", "col", "row"
// or "z", "x", "y"): every occurrence of the matched text becomes the value.
void expandOffsetForms(QString& url, int firstName, const qint64 values[3])
{
    // An offset form cannot exist without a sign, so most of the matching work is skipped for a
    // URL that has none.
    if (!url.contains(QLatin1Char('+')) && !url.contains(QLatin1Char('-')))
        return;
    for (int i = 0; i < 3; ++i) {
        // Matches against the URL as changed by the names before it, not against the original
        // template.
        const QRegularExpressionMatch match = offsetExpression(firstName + i).match(url);
        if (!match.hasMatch())
            continue;
        const qint64 n = match.capturedRef(2).toLongLong();
        // At level 12, "{level-1}" gives 11.
        const qint64 value = match.capturedRef(1) == QLatin1String("+") ? values[i] + n : values[i] - n;
        // Replaces by exact text, so another spelling of the same offset is left: with column 5,
        // "{col+1}/{col + 1}" becomes "6/{col + 1}".
        url.replace(match.captured(0), QString::number(value));
    }
}

// Could the text hold an offset form, "{name" then blanks then a sign?
bool mayHoldOffsetForm(const QString& text)
{
    // No closing brace here, as blanks and a sign may follow the name.
    static const char* const names[] = {"{level", "{col", "{row", "{z", "{x", "{y"};
    for (const char* name : names) {
        const QLatin1String prefix(name);
        // Tries each occurrence, since an early one may be plain: in "{x}/{x+1}" only the second
        // counts.
        for (int at = text.indexOf(prefix); at >= 0; at = text.indexOf(prefix, at + 1)) {
            int i = at + prefix.size();
            while (i < text.size() && text.at(i).isSpace())
                ++i;
            // What follows the sign is not checked, because digits may arrive later: in "{x+{z}}"
            // level 3 first gives "{x+3}", which column 5 then turns into 8. A false hit merely
            // costs the slower route.
            if (i < text.size() && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-')))
                return true;
        }
    }
    return false;
}
}

KaTileUrlTemplate::KaTileUrlTemplate(const QString& urlTemplate, const QStringList& subDomains,
                                     const KaTokenFunction& token)
    : m_template(urlTemplate)
    , m_subDomains(subDomains)
    , m_token(token)
{
    // Splitting into pieces gives the stepwise result only when no inserted
    // value can complete a later placeholder: sub-domains are inserted before
    // the other steps, and digits can complete an offset form.
    bool safeSubDomains = true;
    // The list matters only if the template inserts it.
    if (urlTemplate.contains(QLatin1String("{subDomain}"))) {
        // One unsuitable entry is enough, as any of them may be picked for a tile. An empty one
        // counts because it joins its neighbours: "{le{subDomain}vel}" would become "{level}".
        for (const QString& sub : subDomains) {
            if (sub.isEmpty() || sub.contains(QLatin1Char('{')) || sub.contains(QLatin1Char('}'))
                || sub.contains(QLatin1Char('+')) || sub.contains(QLatin1Char('-')))
                safeSubDomains = false;
        }
    }
    const bool hasSign = urlTemplate.contains(QLatin1Char('+')) || urlTemplate.contains(QLatin1Char('-'));
    // "{-row}" contains a sign but has it before the name, so it does not force the stepwise
    // route.
    m_stepwise = !safeSubDomains || (hasSign && mayHoldOffsetForm(urlTemplate));
    // The piece list stays empty here, so expand() has to test both conditions before it uses the
    // pieces.
    if (m_stepwise || urlTemplate.isEmpty())
        return;

    // Both name families map to the same pieces. No text is the start of another, as each ends at
    // its only closing brace, so the order of rows does not matter.
    static const Placeholder placeholders[] = {
        {"{subDomain}", int(Piece::SubDomain)},
        {"{level}", int(Piece::Level)},
        {"{col}", int(Piece::Column)},
        {"{row}", int(Piece::Row)},
        {"{-col}", int(Piece::FlippedColumn)},
        {"{-row}", int(Piece::FlippedRow)},
        {"{z}", int(Piece::Level)},
        {"{x}", int(Piece::Column)},
        {"{y}", int(Piece::Row)},
        {"{-x}", int(Piece::FlippedColumn)},
        {"{-y}", int(Piece::FlippedRow)},
        {"{token}", int(Piece::Token)},
    };
    QString literal;
    int i = 0;
    // Each pass consumes a whole placeholder or a single character. "{z}/{x}.png" becomes Level,
    // "/", Column, ".png".
    while (i < urlTemplate.size()) {
        bool matched = false;
        if (urlTemplate.at(i) == QLatin1Char('{')) {
            for (const Placeholder& placeholder : placeholders) {
                const QLatin1String text(placeholder.text);
                if (urlTemplate.midRef(i, text.size()) != text)
                    continue;
                const Piece piece = Piece(placeholder.piece);
                // Without sub-domains or a token function the placeholder stays.
                if ((piece == Piece::SubDomain && subDomains.isEmpty()) || (piece == Piece::Token && !token))
                    break;
                // The text collected so far must go in before the value to keep the URL's order.
                if (!literal.isEmpty())
                    m_parts.append({Piece::Literal, literal});
                literal.clear();
                m_parts.append({piece, QString()});
                // Set only when the list is not empty, so expand() never picks from an empty list.
                m_hasSubDomainPiece = m_hasSubDomainPiece || piece == Piece::SubDomain;
                i += text.size();
                matched = true;
                break;
            }
        }
        if (!matched)
            literal += urlTemplate.at(i++);
    }
    if (!literal.isEmpty())
        m_parts.append({Piece::Literal, literal});
}

QString KaTileUrlTemplate::expand(const KaTileKey& key) const
{
    if (m_template.isEmpty())
        return QString();
    const int level = key.level();
    const qint64 size = gridSize(level);
    // Counts from the opposite edge: at level 3, column 2 becomes 8 - 2 - 1 = 5.
    const qint64 flippedColumn = size - key.column() - 1;
    const qint64 flippedRow = size - key.row() - 1;
    // A negative number carries a "-" that could complete an offset form.
    if (m_stepwise || flippedColumn < 0 || flippedRow < 0)
        return expandStepwise(m_template, m_subDomains, m_token, key);

    QString url;
    url.reserve(m_template.size() + 96);
    QString token;
    bool tokenMade = false;
    // One pick per tile, used for every occurrence.
    const QString subDomain =
        !m_hasSubDomainPiece ? QString() : m_subDomains.at(QRandomGenerator::global()->bounded(m_subDomains.size()));
    for (const Part& part : m_parts) {
        switch (part.piece) {
        case Piece::Literal:
            url += part.literal;
            break;
        case Piece::SubDomain:
            url += subDomain;
            break;
        case Piece::Level:
            url += QString::number(level);
            break;
        case Piece::Column:
            url += QString::number(key.column());
            break;
        case Piece::Row:
            url += QString::number(key.row());
            break;
        case Piece::FlippedColumn:
            url += QString::number(flippedColumn);
            break;
        case Piece::FlippedRow:
            url += QString::number(flippedRow);
            break;
        case Piece::Token:
            // One token per tile, however often the placeholder occurs.
            if (!tokenMade) {
                // The function is callable here, as a Token piece is made only when there is one.
                // A separate flag records the call because an empty token is a valid result.
                token = m_token(key);
                tokenMade = true;
            }
            url += token;
            break;
        }
    }
    return url;
}

// Each step scans the whole string, including values put in by earlier steps, so reordering the
// steps can change the result.
QString KaTileUrlTemplate::expandStepwise(const QString& urlTemplate, const QStringList& subDomains,
                                          const KaTokenFunction& token, const KaTileKey& key)
{
    if (urlTemplate.isEmpty())
        return QString();
    QString url = urlTemplate;
    const qint64 level = key.level();
    const qint64 column = key.column();
    const qint64 row = key.row();
    const qint64 size = gridSize(key.level());

    // The list is tested first because a pick needs at least one element. The pick is made once,
    // so all occurrences get the same sub-domain.
    if (!subDomains.isEmpty() && url.contains(QLatin1String("{subDomain}")))
        url.replace(QLatin1String("{subDomain}"),
                    subDomains.at(QRandomGenerator::global()->bounded(subDomains.size())));

    url.replace(QLatin1String("{level}"), QString::number(level));
    url.replace(QLatin1String("{col}"), QString::number(column));
    url.replace(QLatin1String("{row}"), QString::number(row));
    url.replace(QLatin1String("{-col}"), QString::number(size - column - 1));
    url.replace(QLatin1String("{-row}"), QString::number(size - row - 1));
    // In the order of the names in offsetExpression(); both families share these values.
    const qint64 values[3] = {level, column, row};
    expandOffsetForms(url, 0, values);

    url.replace(QLatin1String("{z}"), QString::number(level));
    url.replace(QLatin1String("{x}"), QString::number(column));
    url.replace(QLatin1String("{y}"), QString::number(row));
    url.replace(QLatin1String("{-x}"), QString::number(size - column - 1));
    url.replace(QLatin1String("{-y}"), QString::number(size - row - 1));
    expandOffsetForms(url, 3, values);

    // Looks for the placeholder first so that no signature is computed for a URL that does not use
    // it.
    if (token && url.contains(QLatin1String("{token}")))
        url.replace(QLatin1String("{token}"), token(key));
    return url;
}
