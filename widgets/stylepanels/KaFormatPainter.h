#pragma once

#include "KaWidgetModuleGlobal.h"
#include "KaWkbTypes.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QWidgetAction>

#include <memory>

class KaFormatPainterPrivate;
class KaLabelSettingsContent;
class KaSymbolContent;
class KaVectorLayer;

// Keeps the symbol and label style of the one feature selected on the map
// (its own stored styles in a mixed layer, the layer's default ones
// otherwise) and enables its checkable action while it holds them. Fed with
// every map selection by the window. GUI thread only.
class KAWIDGETMODULE_EXPORT KaFormatPainter : public QObject
{
    Q_OBJECT

public:
    explicit KaFormatPainter(QObject* parent = nullptr);
    ~KaFormatPainter() override;

    // Owned by the painter.
    QAction* action() const;

    // What is kept: null when empty; owned by the painter.
    const KaSymbolContent* symbolStyle() const;
    const KaLabelSettingsContent* labelStyle() const;
    // The source last remembered (kept also while empty); null once removed.
    KaVectorLayer* sourceLayer() const;
    qint64 sourceFeatureId() const;
    // The kind of the kept source's geometry: point, line or polygon; UnknownGeometry
    // before anything is kept or for a layer of another kind.
    KaWkbTypes::GeometryType sourceGeometryType() const;

    void mapCurrentSelect(const QMap<KaVectorLayer*, QList<qint64>>& selection);

private:
    std::unique_ptr<KaFormatPainterPrivate> d;
};

// The ribbon's checkable "Format Painter" button; reports single and double
// clicks of the button it creates.
class KAWIDGETMODULE_EXPORT KaFormatPainterAction : public QWidgetAction
{
    Q_OBJECT

public:
    explicit KaFormatPainterAction(QWidget* parent = nullptr);
    ~KaFormatPainterAction() override;

signals:
    // checked is the button's new checked state.
    void clicked(bool checked = false);
    void doubleClicked();

protected:
    QWidget* createWidget(QWidget* parent) override;
};
