#pragma once

#include "KaFeatureDefn.h"
#include "KaFeatureIterator.h"
#include "KaKeptShapes.h"
#include "KaLayerRenderer.h"
#include "KaRectangle.h"

#include <QHash>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSet>
#include <memory>
#include <optional>
#include <vector>

class KaAbsLabelProvider;
class KaFeature;
class KaFeatureRenderer;
class KaMarkerBands;
class KaSymbol;
class KaVectorLayer;

// Draws a vector layer. The constructor (GUI thread) takes a clone of the
// layer's feature renderer, a label provider from its labeling (handed to the
// context's labeling engine), a copy of the selection and a feature iterator
// over the render extent, which holds its own snapshot of the edit buffer;
// render() never touches the layer again.
class KACORE_EXPORT KaVectorLayerRenderer : public KaLayerRenderer
{
public:
    KaVectorLayerRenderer(KaVectorLayer* layer, KaRenderContext& context);
    ~KaVectorLayerRenderer() override;

    bool render() override;

    // True when every feature that is drawn at all is drawn as a copy of a
    // marker image (KaCore's own renderers of marker symbols, no labels):
    // such a layer can be drawn in bands of rows, see setMarkerBands().
    bool drawsMarkerCopies() const { return m_fastMarkers && !m_labelProvider; }
    // Before render(), for a layer that drawsMarkerCopies(): marker copies go
    // to bands, drawn by whichever thread takes them; render() draws
    // anything else itself over the whole image (the painter's device).
    // Borrowed; the job calls finish() once render() has returned.
    void setMarkerBands(KaMarkerBands* bands) { m_bands = bands; }

    // A marker symbol drawn once into an image and copied for every point that
    // uses it: far cheaper than drawing the symbol per point.
    struct Marker
    {
        QImage image;  // null when the symbol is no marker or too large
        QPoint origin; // the point's place inside the image
    };
    // Draws the marker with margin pixels of room for antialiasing.
    static Marker drawMarker(KaSymbol* symbol, KaRenderContext& context, bool selected, int margin);
    // The pixels drawMarker's image covers around the point at (0, 0);
    // null when it makes no image.
    static QRect markerRect(KaSymbol* symbol, const KaRenderContext& context, int margin);
    // The rectangle (layer's system) the features are read in; null when
    // the whole layer is read at once.
    KaRectangle filterRect() const { return m_filterRect; }
    // The render extent (layer's system) widened on every side by reach
    // painter pixels and a little more for antialiasing and markers moved
    // to whole pixels: a feature outside the view whose symbol reaches into
    // it is read. Null (read the whole layer) for a render without an
    // extent, a reach without bound, or a widened view the layer's system
    // cannot hold.
    static KaRectangle readRectangle(const KaRenderContext& context, double reach);
    // True when the render extent holds the layer's extent, give or take a
    // quarter of a pixel; true for a render without an extent.
    static bool holdsWithinAPixel(const KaRenderContext& context, const KaRectangle& layerExtent);
    // True when at least half the layer's extent (by area) is in the render
    // extent: the layer is then read whole.
    static bool showsMostOf(const KaRenderContext& context, const KaRectangle& layerExtent);

private:
    // The phases of render(): the painter's rows and whether markers copy by
    // whole pixels; the shapes kept from an earlier read, drawn when they
    // stand for the data (the value render() returns) or else made ready to
    // take this read's; then every feature read. drawFeatures() is false
    // when the draw was stopped.
    void prepareRowsAndCopies();
    std::optional<bool> drawKeptOrStartKeeping();
    bool drawFeatures();
    void drawFeature(const KaFeature& feature, bool selected, bool queue);

    KaMarkerBands* m_bands = nullptr;
    // Set once every band is the reader's own (see KaMarkerBands::holdAll).
    bool m_bandsHeld = false;
    void holdBands();
    // Marker symbols of KaCore's renderers are drawn once into an image and
    // copied for every point; null when the symbol cannot be (non-marker).
    struct CachedMarker : Marker
    {
        QRect bounds;   // the symbol's rectangle in the image's pixels
        int height = 0; // the image's, read once rather than per point
    };
    const CachedMarker* markerImage(KaSymbol* symbol, bool selected);
    const CachedMarker* findMarkerImage(KaSymbol* symbol, bool selected);
    // Draws the marker image of a symbol, cut to its painted pixels.
    static CachedMarker makeMarker(KaSymbol* symbol, KaRenderContext& context, bool selected);
    // Files a marker made for key; null marker: the symbol makes none.
    const CachedMarker* keepMarker(quintptr key, CachedMarker&& marker);
    // Draws the unselected markers of every symbol still without one, on
    // several threads at once, each symbol by one thread.
    void makeRemainingMarkers();
    static size_t slotOf(quintptr key, size_t mask);
    // The pixels of the image that are not wholly transparent (zero).
    static QRect paintedRect(const QImage& image);
    // The last answer of markerImage(), replaced whenever another key is
    // looked up.
    const KaSymbol* m_lastSymbol = nullptr;
    bool m_lastSelected = false;
    const CachedMarker* m_lastMarkerImage = nullptr;
    // Copies the symbol's marker for a point feature; false for anything
    // else. With queue the point waits in m_pending for drawPending().
    bool renderFast(const KaFeature& feature, KaSymbol* symbol, bool selected, bool queue);
    // Copies the symbol's marker (the selected one for a selected id) for
    // each of count points, x and y pairs in the layer's system.
    void drawPoints(KaSymbol* symbol, const qint64* ids, const double* xy, int count, bool queue);
    // Copies the marker with the point id at (x, y), in the render's
    // system (kept there too while keeping points).
    void drawMarkerAt(const CachedMarker* marker, qint64 id, double x, double y);
    // Points of a layer in another reference system wait here and are
    // brought into the map's system together: one transformation call per
    // point costs more than copying its marker.
    struct PendingPoint
    {
        const CachedMarker* marker;
        qint64 id;
        double x; // in the layer's system
        double y;
    };
    std::vector<PendingPoint> m_pending;
    std::vector<double> m_pendingX;
    std::vector<double> m_pendingY;
    std::vector<double> m_pendingZ;
    // Transforms and draws the queued points, in their order.
    void drawPending();
    // Where the last marker went (painter pixels), for label offsets.
    QRectF m_lastMarker;
    // The painter's smooth image transformation: SmoothOff while it is
    // turned off for marker copies and must be turned on again.
    enum SmoothState
    {
        SmoothUnset,
        SmoothOn,
        SmoothOff,
    };
    SmoothState m_smoothToRestore = SmoothUnset;
    // The painter moves by whole pixels only.
    bool m_wholePixelMoves = false;
    void restoreSmooth();
    // Pixel rows the painter's device holds: [begin, end).
    int m_rowsBegin = 0;
    int m_rowsEnd = 0;

    std::unique_ptr<KaFeatureRenderer> m_renderer;
    KaAbsLabelProvider* m_labelProvider = nullptr; // owned by the engine
    QSet<qint64> m_selection;
    KaFeatureDefn m_defn;
    KaFeatureIterator m_features;
    KaRectangle m_filterRect;
    bool m_fastMarkers = false;
    // The markers made so far, found by symbol and selection through an
    // open-addressed table of flat slots: a layer drawn by a thousand
    // classes looks one up for nearly every point, and a table of nodes
    // costs a cache miss or two each time. A slot's key is the symbol's
    // address with the selection in its lowest bit (symbols are aligned);
    // 0 marks a free slot. The markers themselves never move.
    struct MarkerSlot
    {
        quintptr key = 0;
        const CachedMarker* marker = nullptr; // null: the symbol makes none
    };
    std::vector<MarkerSlot> m_markerSlots;
    int m_markerCount = 0;
    // Set once the remaining markers were made at once (or need not be).
    bool m_madeRemainingMarkers = false;
    std::vector<std::unique_ptr<CachedMarker>> m_markers;

    // Lines, polygons and marker points drawn with one symbol and no
    // labels are kept in the map's system between draws (see
    // KaKeptShapes); null otherwise.
    std::shared_ptr<KaKeptShapesSlot> m_keptSlot;
    KaKeptShapes::Key m_keptKey;
    // Points expected, for room kept ahead; 0 when unknown.
    qint64 m_expectedPoints = 0;
    // The shapes this draw keeps as it reads the whole layer; null when it
    // keeps none.
    std::shared_ptr<KaKeptShapes> m_keeping;
    // Draws kept shapes; false when stopped.
    bool drawKept(const KaKeptShapes& kept);
    // Draws kept points as copies of the symbol's markers; false when
    // stopped.
    bool drawKeptPoints(const KaKeptShapes& kept, KaSymbol* symbol);
    // Keeps the feature's shape in the map's system and draws it as kept.
    void keepAndDraw(const KaFeature& feature, bool selected);
};
