#pragma once

#include "KalmoraApplicationGlobal.h"

#include <QWidget>

class QIcon;
class QLabel;

// The status bar's note of the layer the map tools work on: a fixed caption,
// the layer's icon and its name.
class KALMORAAPPLICATION_EXPORT KaCurrentLayerBar : public QWidget
{
    Q_OBJECT

public:
    explicit KaCurrentLayerBar(QWidget* parent = nullptr);
    ~KaCurrentLayerBar() override;

    void setLayerInfo(const QString& name, const QIcon& icon);

    QString caption() const;
    QString layerName() const;
    // The name as drawn in the room the bar has, and its tool tip.
    QString shownName() const;
    QString nameToolTip() const;
    const QPixmap* layerIcon() const;

private:
    // Members rather than process-wide objects: a label must not outlive the
    // application object.
    QLabel* m_caption;
    QLabel* m_icon;
    QLabel* m_name;
};
