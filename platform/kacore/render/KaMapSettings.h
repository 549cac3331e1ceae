#pragma once

#include "KaCoreGlobal.h"
#include "KaMapToPixel.h"
#include "KaRectangle.h"
#include "KaUnitTypes.h"

#include <QColor>
#include <QList>
#include <QSize>

class KaLayer;
class KaSpatialReference;

// What one render of a map needs to know: the extent, the output size and
// resolution, the reference system, the layers and the colours. A value; the
// view keeps one and each render job takes a copy.
//
// The requested extent is fitted into the output size with the aspect kept
// (the larger of the two map-units-per-pixel ratios wins), so extent() is
// the visible rectangle, centred where the requested one was.
class KACORE_EXPORT KaMapSettings
{
public:
    KaMapSettings();
    KaMapSettings(const KaMapSettings& other);
    KaMapSettings& operator=(const KaMapSettings& other);
    ~KaMapSettings();

    // The visible extent without rotation (view SRS).
    KaRectangle extent() const { return m_visibleExtent; }
    void setExtent(const KaRectangle& extent);
    // The visible area's bounding box in the view SRS (grows with rotation).
    KaRectangle mapExtent() const { return m_mapExtent; }
    // Moves the centre and sets map units per pixel directly.
    void setCenterAndResolution(const KaPointXY& center, double mapUnitsPerPixel);
    KaPointXY center() const { return m_center; }

    // Logical pixels; the image drawn is outputSize x devicePixelRatio.
    QSize outputSize() const { return m_size; }
    void setOutputSize(const QSize& size);
    double devicePixelRatio() const { return m_dpr; }
    void setDevicePixelRatio(double ratio);
    // 96 x device pixel ratio.
    double outputDpi() const { return 96.0 * m_dpr; }

    // Borrowed; null when none was set.
    KaSpatialReference* destinationSrs() const { return m_srs; }
    // Copies.
    void setDestinationSrs(const KaSpatialReference* srs);

    // Drawing order, first = bottom. Not owned.
    QList<KaLayer*> layers() const { return m_layers; }
    void setLayers(const QList<KaLayer*>& layers) { m_layers = layers; }

    // Degrees, clockwise.
    double rotation() const { return m_rotation; }
    void setRotation(double degrees);

    double mapUnitsPerPixel() const { return m_mapUnitsPerPixel; }
    // Denominator: map units per pixel x metres per map unit x 96 / 0.0254
    // (geographic systems: one degree at the equator).
    double scale() const;
    KaUnitTypes::DistanceUnit mapUnits() const;
    // Metres in one map unit of the system (1 when unknown).
    static double metresPerMapUnit(const KaSpatialReference* srs);
    // Map units per pixel that give the scale denominator in the system.
    static double mapUnitsPerPixelForScale(double scale, const KaSpatialReference* srs);

    const KaMapToPixel& mapToPixel() const { return m_mapToPixel; }

    QColor backgroundColor() const { return m_background; }
    void setBackgroundColor(const QColor& color) { m_background = color; }
    QColor selectionColor() const { return m_selection; }
    void setSelectionColor(const QColor& color) { m_selection = color; }

    // True when extent, size, ratio, rotation and system are those of other
    // (the images of one may be shown for the other).
    bool hasSameGeometry(const KaMapSettings& other) const;
    // True when the settings can be drawn: a size and a resolution.
    bool hasValidSettings() const;

private:
    void update();

    KaRectangle m_requestedExtent;
    KaRectangle m_visibleExtent;
    KaRectangle m_mapExtent;
    KaPointXY m_center;
    QSize m_size;
    double m_dpr = 1.0;
    double m_rotation = 0;
    double m_mapUnitsPerPixel = 0;
    KaSpatialReference* m_srs = nullptr;
    QList<KaLayer*> m_layers;
    KaMapToPixel m_mapToPixel;
    QColor m_background = Qt::white;
    QColor m_selection = QColor(255, 255, 0, 200);
};
