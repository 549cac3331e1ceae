#pragma once

#include "KaCoreGlobal.h"

#include <QList>

class KaRenderContext;
class KaSymbol;

// How far symbols paint beyond the geometry they draw, in painter pixels of
// a render context: a marker by its bounds around its point (size, offset,
// anchor, rotation, outline), a line by half its width and what its caps
// and joins add, a fill by its outline and offset. A view that shows part
// of a layer reads the features within this reach of its edges. Stateless.
class KACORE_EXPORT KaSymbolReach
{
public:
    // The farthest the symbol paints from its geometry, antialiasing not
    // counted; 0 for null, infinite for a symbol layer of a kind whose
    // reach is unknown (the whole layer must then be read).
    static double ofSymbol(const KaSymbol* symbol, const KaRenderContext& context);
    // The largest reach of the symbols.
    static double ofSymbols(const QList<KaSymbol*>& symbols, const KaRenderContext& context);

    // A reach that holds at any scale and resolution: its part in
    // resolution-bound units (pixels at 96 dpi, millimetres, points,
    // inches) in pixels at 96 dpi, and its part in map units. Kept by those
    // who cannot afford to look at every symbol per draw.
    struct Bound
    {
        double pixelsAt96Dpi = 0;
        double mapUnits = 0;
        // The reach in the painter pixels of the context (an upper bound:
        // a layer sizing some parts in map units and others not counts
        // both in full).
        double inPainterPixels(const KaRenderContext& context) const;
        // The larger of each part.
        void unite(const Bound& other);
    };
    static Bound boundOf(const KaSymbol* symbol);
};
