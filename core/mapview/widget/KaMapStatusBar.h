#pragma once

#include "KaCoreModuleGlobal.h"

#include <QList>
#include <QPointF>
#include <QStatusBar>
#include <QVector>

class QLabel;

// The read-outs along the bottom of a map view: basemap name, tiling level,
// scale, ground resolution, height and pointer position, and, while the
// basemap's tiles cannot be fetched, why in words. It only formats what
// it is given; each read-out stays hidden until its first value arrives.
// Given a width to fit in, it shortens read-outs with an ellipsis, their
// whole text in their tool tips, rather than leave one out; only where even
// shortened they do not fit are the least wanted left out, so that in a
// narrow map none runs over another. GUI thread only.
class KACOREMODULE_EXPORT KaMapStatusBar : public QStatusBar
{
    Q_OBJECT
public:
    explicit KaMapStatusBar(QWidget* parent);
    ~KaMapStatusBar() override;

    // As set, elided to the name's widest (a narrow bar may show it shorter
    // still, the whole name in its tool tip).
    QString mapName() const;
    // The stored level as a whole number.
    double level() const;
    int scale() const;
    double dem() const;
    QPointF pos() const;

    // Fits the read-outs that have a value within width: first at the
    // widths they keep, then as wide as their texts, then shortened (the
    // height, resolution and name first, then the position, the tile
    // problem last; the level and scale never), the position to no less
    // than its longitude's degrees, the others to their first two characters.
    // Where even that does not fit, the least wanted are left out until
    // there is room again: the height, then the resolution, name, level,
    // position and scale; the tile problem last. Without a call every
    // read-out with a value is shown whole.
    void fitToWidth(int width);

    // The whole reason, which the bar says in a short line with the reason
    // in its tool tip; empty while tiles arrive.
    QString tileProblem() const;

public slots:
    void setMapName(QString strName);
    void setLevel(double nLevel);
    void setScale(int nScale);
    void setDem(double dDem);
    void setPos(QPointF pos);
    void setSpatialResolution(double dSpatialResolution);
    // The basemap's tile service could not be reached (a
    // QNetworkReply::NetworkError): said once, until clearTileProblem().
    void setTileProblem(int networkError);
    // Tiles arrive again, or another basemap is shown.
    void clearTileProblem();

private:
    enum Index
    {
        Name,
        Level,
        Scale,
        Resolution,
        Dem,
        Position,
        TileProblem
    };
    QLabel* label(Index index) const;
    // The read-out's whole text, shortened to the width it is given.
    void setReadOut(Index index, const QString& text);
    // A read-out of a kept width made as wide as its text when that is wider.
    void widenToText(Index index);
    // The read-out has (or, false, no longer has) a value to show.
    void setHasValue(Index index, bool has);
    void fit();
    // The widths of the read-outs shown, in their order, within room; empty
    // when even shortened they need more.
    QVector<int> shareRoom(const QVector<Index>& shown, int room) const;
    int textWidth(Index index) const;
    // The narrowest the read-out is shortened to.
    int leastWidth(Index index) const;
    int neededWidth() const;

    QList<QLabel*>* m_labels;
    QVector<int> m_kept; // per read-out, the width it keeps while its text is narrower
    int m_hasValue = 0;  // bit per read-out
    int m_width = -1;    // the width to fit in; -1: none given
    // What the last fit was made for: the read-outs with a value, the width
    // and their texts' widths; a new text of the same width changes nothing.
    int m_fitted = -1;
    int m_fittedWidth = -1;
    QVector<int> m_fittedTexts;
};
