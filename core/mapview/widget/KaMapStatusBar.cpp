#include "KaMapStatusBar.h"

#include <QFontMetrics>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QLayout>
#include <QNetworkReply>
#include <QVariant>

#include <cmath>

KaMapStatusBar::KaMapStatusBar(QWidget* parent)
    : QStatusBar(parent)
    , m_labels(new QList<QLabel*>)
{
    setSizeGripEnabled(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    for (int i = Name; i <= TileProblem; ++i) {
        auto* label = new QLabel(this);
        auto* shadow = new QGraphicsDropShadowEffect(label);
        shadow->setOffset(1, 1);
        shadow->setColor(Qt::black);
        shadow->setBlurRadius(2);
        label->setGraphicsEffect(shadow);
        switch (i) {
        case Name:
            label->setMaximumWidth(180);
            break;
        case Level:
            label->setFixedWidth(85);
            break;
        case Scale:
            label->setFixedWidth(130);
            break;
        case Resolution:
            label->setFixedWidth(170);
            break;
        case Position:
            label->setFixedWidth(240);
            break;
        case TileProblem:
            label->setMaximumWidth(420);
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

void KaMapStatusBar::widenToText(Index index)
{
    // The read-outs keep a fixed width so that they do not jump as the
    // pointer moves; a text wider than that (a long scale, a position far
    // from the origin, the Chinese captions) widens it for good rather than
    // losing its end.
    QLabel* shown = label(index);
    shown->ensurePolished();
    const int needed = shown->fontMetrics().horizontalAdvance(shown->text()) + shown->contentsMargins().left()
                       + shown->contentsMargins().right() + 2 * shown->margin();
    if (needed <= shown->minimumWidth())
        return;
    shown->setFixedWidth(needed);
    // The read-outs that fit the bar change with it.
    m_fitted = -1;
}

void KaMapStatusBar::setHasValue(Index index, bool has)
{
    if (has)
        m_hasValue |= 1 << index;
    else
        m_hasValue &= ~(1 << index);
    if (m_width < 0)
        label(index)->setVisible(has);
    else
        fit();
}

void KaMapStatusBar::fitToWidth(int width)
{
    m_width = width;
    fit();
}

void KaMapStatusBar::fit()
{
    // Nothing changed since the last fit: the pointer moving only changes a
    // text of fixed width.
    const QString name = label(Name)->text() + QLatin1Char('\n') + label(TileProblem)->text();
    if (m_fitted == m_hasValue && m_fittedWidth == m_width && m_fittedName == name)
        return;
    m_fitted = m_hasValue;
    m_fittedWidth = m_width;
    m_fittedName = name;
    static const Index wanted[] = {TileProblem, Scale, Position, Level, Name, Resolution, Dem};
    for (QLabel* each : qAsConst(*m_labels))
        each->hide();
    for (const Index index : wanted) {
        if (!(m_hasValue & (1 << index)))
            continue;
        label(index)->show();
        if (neededWidth() > m_width)
            label(index)->hide();
    }
    // The size the bar is fitted to next counts only what is shown now.
    neededWidth();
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
    return label(Name)->text();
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
    QLabel* name = label(Name);
    // Measured in the font the style sheet gives the bar; the label keeps its own.
    const QFontMetrics metrics(QFont(QStringLiteral("Microsoft YaHei"), 12));
    name->setText(metrics.elidedText(strName, Qt::ElideRight, name->maximumWidth()));
    setHasValue(Name, !strName.isEmpty());
}

void KaMapStatusBar::setLevel(double nLevel)
{
    QLabel* level = label(Level);
    // Within a thousandth of a whole number, read in decimal: 12.999 is a
    // thousandth away and so not within, though its binary value is nearer.
    const double nearest = std::round(nLevel);
    const double shown = std::fabs(nLevel - nearest) < 0.001 - 1e-12 ? nearest : std::floor(nLevel * 100) / 100;
    level->setText(tr("Level: %1").arg(shown, 0, 'g', -1, QLatin1Char(' ')));
    level->setProperty("level", nLevel);
    widenToText(Level);
    setHasValue(Level, true);
}

void KaMapStatusBar::setScale(int nScale)
{
    QLabel* scale = label(Scale);
    scale->setText(tr("Scale: 1 : %1").arg(nScale, 0, 10, QLatin1Char(' ')));
    scale->setProperty("scale", nScale);
    widenToText(Scale);
    setHasValue(Scale, true);
}

void KaMapStatusBar::setDem(double dDem)
{
    QLabel* dem = label(Dem);
    dem->setText(tr("Dem: 1 : %1").arg(dDem, 10, 'g', -1, QLatin1Char(' ')));
    dem->setProperty("dem", dDem);
    setHasValue(Dem, true);
}

void KaMapStatusBar::setPos(QPointF pos)
{
    QLabel* position = label(Position);
    const QString x = QStringLiteral("%1").arg(pos.x(), 13, 'f', 8, QLatin1Char(' '));
    const QString y = QStringLiteral("%1").arg(pos.y(), 13, 'f', 8, QLatin1Char(' '));
    position->setText(tr("Pos: %1,%2").arg(x, y));
    // Not "pos": that is the label's own place in the bar.
    position->setProperty("position", pos);
    widenToText(Position);
    setHasValue(Position, true);
}

void KaMapStatusBar::setSpatialResolution(double dSpatialResolution)
{
    QLabel* resolution = label(Resolution);
    resolution->setText(tr("GSD: %1").arg(dSpatialResolution, 12, 'f', 6, QLatin1Char(' ')));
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
    problem->setToolTip(reason);
    // Measured in the font the style sheet gives the label, not the one it
    // has before it is first shown.
    problem->ensurePolished();
    problem->setText(problem->fontMetrics().elidedText(line, Qt::ElideRight, problem->maximumWidth()));
    setHasValue(TileProblem, true);
}

void KaMapStatusBar::clearTileProblem()
{
    QLabel* problem = label(TileProblem);
    if (problem->toolTip().isEmpty())
        return;
    problem->clear();
    problem->setToolTip(QString());
    setHasValue(TileProblem, false);
}
