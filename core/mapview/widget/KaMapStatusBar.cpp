#include "KaMapStatusBar.h"

#include "ElidingLabel.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QLayout>
#include <QNetworkReply>
#include <QVariant>

#include <QtMath>

#include <cmath>

namespace
{
// The widest the basemap's name and the tile problem's line are shown.
const int kNameWidth = 180;
const int kTileProblemWidth = 420;

kadock::ElidingLabel* readOutLabel(QLabel* label)
{
    return static_cast<kadock::ElidingLabel*>(label);
}
}

KaMapStatusBar::KaMapStatusBar(QWidget* parent)
    : QStatusBar(parent)
    , m_labels(new QList<QLabel*>)
    , m_kept(TileProblem + 1, 0)
{
    setSizeGripEnabled(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    for (int i = Name; i <= TileProblem; ++i) {
        // Shortened as the window's other long texts are: an ellipsis, the
        // whole text in the tool tip.
        auto* label = new kadock::ElidingLabel(this);
        label->setElideMode(Qt::ElideRight);
        auto* shadow = new QGraphicsDropShadowEffect(label);
        shadow->setOffset(1, 1);
        shadow->setColor(Qt::black);
        shadow->setBlurRadius(2);
        label->setGraphicsEffect(shadow);
        switch (i) {
        case Level:
            m_kept[i] = 85;
            break;
        case Scale:
            m_kept[i] = 130;
            break;
        case Resolution:
            m_kept[i] = 170;
            break;
        case Position:
            m_kept[i] = 240;
            break;
        case TileProblem:
            label->setObjectName(QStringLiteral("Ka_Map_TileProblem"));
            break;
        default:
            break;
        }
        m_labels->append(label);
        addPermanentWidget(label, 0);
        label->hide();
    }
}

KaMapStatusBar::~KaMapStatusBar()
{
    delete m_labels;
}

QLabel* KaMapStatusBar::label(Index index) const
{
    return m_labels->at(index);
}

void KaMapStatusBar::setReadOut(Index index, const QString& text)
{
    readOutLabel(label(index))->setText(text);
}

namespace
{
// Pixels the label needs for text: in the font the style sheet gives it,
// rounded up, as its elision measures in fractions of a pixel.
int labelWidth(QLabel* label, const QString& text)
{
    label->ensurePolished();
    return qCeil(QFontMetricsF(label->font()).horizontalAdvance(text)) + label->contentsMargins().left()
           + label->contentsMargins().right() + 2 * label->margin();
}
}

int KaMapStatusBar::textWidth(Index index) const
{
    return labelWidth(label(index), readOutLabel(label(index))->text());
}

void KaMapStatusBar::widenToText(Index index)
{
    // The read-outs keep a width so that they do not jump as the pointer
    // moves; a text wider than that (a long scale, a position far from the
    // origin, the Chinese captions) widens it for good.
    m_kept[index] = qMax(m_kept.at(index), textWidth(index));
}

void KaMapStatusBar::setHasValue(Index index, bool has)
{
    if (has)
        m_hasValue |= 1 << index;
    else
        m_hasValue &= ~(1 << index);
    fit();
}

void KaMapStatusBar::fitToWidth(int width)
{
    m_width = width;
    fit();
}

QVector<int> KaMapStatusBar::shareRoom(const QVector<Index>& shown, int room) const
{
    QVector<int> natural, tight, least;
    int naturalSum = 0, tightSum = 0;
    for (const Index index : shown) {
        // The name and the tile problem's line come cut to their widest.
        const int text = textWidth(index);
        tight << text;
        natural << qMax(text, m_kept.at(index));
        least << qMin(text, leastWidth(index));
        naturalSum += natural.last();
        tightSum += text;
    }
    if (m_width < 0 || naturalSum <= room)
        return natural;
    QVector<int> widths = tight;
    if (tightSum <= room) {
        // The room left goes back to the kept widths, the most wanted first.
        int spare = room - tightSum;
        for (int i = 0; i < shown.size() && spare > 0; ++i) {
            const int more = qMin(spare, natural.at(i) - tight.at(i));
            widths[i] += more;
            spare -= more;
        }
        return widths;
    }
    // Shortened in rounds, the read-outs of a round alike, each as much as
    // it can give: what is least read first, the tile problem's line last.
    static const QVector<QVector<Index>> rounds{{Dem, Resolution, Name}, {Position}, {TileProblem}};
    int excess = tightSum - room;
    for (const QVector<Index>& round : rounds) {
        int range = 0;
        for (int i = 0; i < shown.size(); ++i)
            range += round.contains(shown.at(i)) ? tight.at(i) - least.at(i) : 0;
        if (range <= 0)
            continue;
        const int cut = qMin(excess, range);
        for (int i = 0; i < shown.size(); ++i) {
            if (!round.contains(shown.at(i)))
                continue;
            const int give = qMin(tight.at(i) - least.at(i), (cut * (tight.at(i) - least.at(i)) + range - 1) / range);
            widths[i] -= give;
            excess -= give;
        }
        if (excess <= 0)
            return widths;
    }
    return QVector<int>();
}

int KaMapStatusBar::leastWidth(Index index) const
{
    QLabel* shown = label(index);
    const QString text = readOutLabel(shown)->text();
    // The level and the scale are short and read as a whole; the position
    // keeps its longitude's degrees; the others are squeezed as the label
    // itself would be: to their first two characters and the ellipsis.
    if (index == Level || index == Scale)
        return textWidth(index);
    const int point = index == Position ? text.indexOf(QLatin1Char('.')) : -1;
    const QString kept = text.left(point > 0 ? point : 2);
    // As wide as the label's own elision needs to keep that much: it
    // measures the ellipsis its own way.
    const int margins = labelWidth(shown, QString());
    int room = labelWidth(shown, kept + QChar(0x2026)) - margins;
    const QFontMetrics metrics(shown->font());
    for (int more = 0; more < 8 && !metrics.elidedText(text, Qt::ElideRight, room).startsWith(kept); ++more)
        ++room;
    return room + margins;
}

void KaMapStatusBar::fit()
{
    static const Index wanted[] = {TileProblem, Scale, Position, Level, Name, Resolution, Dem};
    QVector<Index> shown;
    QVector<int> texts;
    for (const Index index : wanted) {
        if (m_hasValue & (1 << index)) {
            shown << index;
            texts << textWidth(index);
        }
    }
    // Nothing changed since the last fit: the pointer moving only changes a
    // text of the same width.
    if (m_fitted == m_hasValue && m_fittedWidth == m_width && m_fittedTexts == texts)
        return;
    m_fitted = m_hasValue;
    m_fittedWidth = m_width;
    m_fittedTexts = texts;
    // What the bar takes besides its read-outs: 6 px between them and a few
    // at its ends, as its layout spaces them; made good once from the
    // layout itself should that prove more.
    QVector<int> widths;
    int chrome = 4 + 6 * shown.size();
    for (int pass = 0; pass < 2; ++pass) {
        QVector<Index> fitting = shown;
        widths.clear();
        while (!fitting.isEmpty()) {
            widths = shareRoom(fitting, m_width - chrome - 6 * (fitting.size() - shown.size()));
            if (!widths.isEmpty())
                break;
            fitting.removeLast();
        }
        for (QLabel* each : qAsConst(*m_labels))
            each->hide();
        for (int i = 0; i < fitting.size(); ++i) {
            QLabel* each = label(fitting.at(i));
            each->setFixedWidth(widths.at(i));
            // Shortened anew to the width just given.
            readOutLabel(each)->setElideMode(Qt::ElideRight);
            each->show();
        }
        const int needed = neededWidth();
        if (m_width < 0 || needed <= m_width)
            break;
        chrome += needed - m_width;
    }
}

int KaMapStatusBar::neededWidth() const
{
    // The bar's layouts keep their sizes until the next event loop pass;
    // the fit needs them now.
    for (QLayout* layout : findChildren<QLayout*>())
        layout->invalidate();
    if (layout())
        layout()->invalidate();
    return sizeHint().width();
}

QString KaMapStatusBar::mapName() const
{
    // As set, cut to the name's widest; not as a narrow bar squeezes it.
    return readOutLabel(label(Name))->text();
}

double KaMapStatusBar::level() const
{
    return label(Level)->property("level").toInt();
}

int KaMapStatusBar::scale() const
{
    return label(Scale)->property("scale").toInt();
}

double KaMapStatusBar::dem() const
{
    return label(Dem)->property("dem").toDouble();
}

QPointF KaMapStatusBar::pos() const
{
    return label(Position)->property("position").toPointF();
}

void KaMapStatusBar::setMapName(QString strName)
{
    // Measured in the font the style sheet gives the bar; the label keeps its own.
    const QFontMetrics metrics(QFont(QStringLiteral("Microsoft YaHei"), 12));
    setReadOut(Name, metrics.elidedText(strName, Qt::ElideRight, kNameWidth));
    label(Name)->setToolTip(strName);
    setHasValue(Name, !strName.isEmpty());
}

void KaMapStatusBar::setLevel(double nLevel)
{
    QLabel* level = label(Level);
    // Within a thousandth of a whole number, read in decimal: 12.999 is a
    // thousandth away and so not within, though its binary value is nearer.
    const double nearest = std::round(nLevel);
    const double shown = std::fabs(nLevel - nearest) < 0.001 - 1e-12 ? nearest : std::floor(nLevel * 100) / 100;
    setReadOut(Level, tr("Level: %1").arg(shown, 0, 'g', -1, QLatin1Char(' ')));
    level->setProperty("level", nLevel);
    widenToText(Level);
    setHasValue(Level, true);
}

void KaMapStatusBar::setScale(int nScale)
{
    QLabel* scale = label(Scale);
    setReadOut(Scale, tr("Scale: 1 : %1").arg(nScale, 0, 10, QLatin1Char(' ')));
    scale->setProperty("scale", nScale);
    widenToText(Scale);
    setHasValue(Scale, true);
}

void KaMapStatusBar::setDem(double dDem)
{
    QLabel* dem = label(Dem);
    setReadOut(Dem, tr("Dem: 1 : %1").arg(dDem, 10, 'g', -1, QLatin1Char(' ')));
    dem->setProperty("dem", dDem);
    setHasValue(Dem, true);
}

void KaMapStatusBar::setPos(QPointF pos)
{
    QLabel* position = label(Position);
    const QString x = QStringLiteral("%1").arg(pos.x(), 13, 'f', 8, QLatin1Char(' '));
    const QString y = QStringLiteral("%1").arg(pos.y(), 13, 'f', 8, QLatin1Char(' '));
    setReadOut(Position, tr("Pos: %1,%2").arg(x, y));
    // Not "pos": that is the label's own place in the bar.
    position->setProperty("position", pos);
    widenToText(Position);
    setHasValue(Position, true);
}

void KaMapStatusBar::setSpatialResolution(double dSpatialResolution)
{
    setReadOut(Resolution, tr("GSD: %1").arg(dSpatialResolution, 12, 'f', 6, QLatin1Char(' ')));
    widenToText(Resolution);
    setHasValue(Resolution, true);
}

QString KaMapStatusBar::tileProblem() const
{
    // The whole reason: the label may show it cut to the bar's width.
    return label(TileProblem)->toolTip();
}

void KaMapStatusBar::setTileProblem(int networkError)
{
    // A short line for the bar, which has room for one line beside the other
    // read-outs, and the whole reason with what to do in its tool tip.
    QString line;
    QString reason;
    switch (networkError) {
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ProxyNotFoundError:
        line = tr("Map tiles cannot be loaded: unknown server.");
        reason = tr("Map tiles cannot be loaded: the server's name cannot be resolved. Check the network connection.");
        break;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::ProxyConnectionRefusedError:
        line = tr("Map tiles cannot be loaded: connection refused.");
        reason = tr("Map tiles cannot be loaded: the server refused the connection.");
        break;
    case QNetworkReply::SslHandshakeFailedError:
        line = tr("Map tiles cannot be loaded: no secure connection.");
        reason = tr("Map tiles cannot be loaded: no secure connection to the server.");
        break;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
        line = tr("Map tiles cannot be loaded: no answer.");
        reason = tr("Map tiles cannot be loaded: the server does not answer.");
        break;
    default:
        line = tr("Map tiles cannot be loaded: no network.");
        reason = tr("Map tiles cannot be loaded: the network cannot be reached.");
        break;
    }
    QLabel* problem = label(TileProblem);
    if (problem->toolTip() == reason)
        return;
    // Measured in the font the style sheet gives the label, not the one it
    // has before it is first shown.
    problem->ensurePolished();
    setReadOut(TileProblem, problem->fontMetrics().elidedText(line, Qt::ElideRight, kTileProblemWidth));
    // The whole reason, however short the line is shown.
    problem->setToolTip(reason);
    setHasValue(TileProblem, true);
}

void KaMapStatusBar::clearTileProblem()
{
    QLabel* problem = label(TileProblem);
    if (problem->toolTip().isEmpty())
        return;
    setReadOut(TileProblem, QString());
    problem->setToolTip(QString());
    setHasValue(TileProblem, false);
}
