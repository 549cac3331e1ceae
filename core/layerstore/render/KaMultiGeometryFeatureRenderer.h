#pragma once

#include "KaFeatureDefn.h"
#include "KaCoreModuleGlobal.h"
#include "KaFeatureRenderer.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <vector>

class KaFillSymbol;
class KaGeometryCollection;
class KaLayerDataProvider;
class KaLineSymbol;
class KaMarkerSymbol;
class KaMultiGeometryFeature;
class KaSymbolContent;

// Draws each feature of a mixed layer with the symbol stored for that very
// feature, looked up in the provider (not owned, must outlive it). Hides
// features whose show flags say so (unless flashing) and those in its filter
// list; collections are drawn part by part. Owns its three working symbols,
// which it rewrites per feature: not thread-safe, render jobs and highlights
// draw with clones.
class KACOREMODULE_EXPORT KaMultiGeometryFeatureRenderer : public KaFeatureRenderer
{
public:
    KaMultiGeometryFeatureRenderer(const QString& name, KaLayerDataProvider* provider);
    // A fresh renderer for the same provider: new working symbols, not
    // flashing, no filter.
    KaMultiGeometryFeatureRenderer(const KaMultiGeometryFeatureRenderer& other);
    ~KaMultiGeometryFeatureRenderer() override;

    void addFilterFeature(qint64 fid) { m_filter.append(fid); }
    void clearFilterFeature() { m_filter.clear(); }
    bool isFlash() const { return m_flash; }
    void setIsFlash(bool flash) { m_flash = flash; }
    // Borrowed; kept for callers, not read here.
    void AttachStyleContent(KaSymbolContent* content) { m_attachedContent = content; }
    KaLayerDataProvider* provider() const { return m_provider; }

    KaSymbol* symbolForFeature(const KaFeature& feature, KaRenderContext& context) override;
    void startRender(KaRenderContext& context, const KaFeatureDefn& definition) override;
    bool renderFeature(const KaFeature& feature, KaRenderContext& context, int layer = -1, bool selected = false,
                       bool drawVertexMarker = false) override;
    void stopRender(KaRenderContext& context) override;
    QSet<QString> usedFieldNames(const KaRenderContext& context) const override;
    KaFeatureRenderer* clone() const override;
    int capabilities() const override { return Filter; }
    KaSymbolList symbols(KaRenderContext& context) const override;

    // One feature per part of a collection (nested collections flattened),
    // each with the feature's id, definition, fields and style content.
    static std::vector<KaMultiGeometryFeature> splitFeature(const KaMultiGeometryFeature& feature);

private:
    // A started symbol of the kind converted from the style, kept for the
    // rest of the render; null when the style gives none.
    KaSymbol* preparedSymbol(qint64 styleId, KaWkbTypes::GeometryType kind, KaRenderContext& context);
    // Phases of symbolForFeature: whether the feature is drawn at all (its
    // show flag, the filter), the style row it points at, and in flash mode
    // its symbol converted afresh with the highlight's look kept.
    bool isDrawn(const KaFeature& feature);
    bool styleKeyOf(const KaFeature& feature, qint64& styleId) const;
    KaSymbol* flashSymbol(qint64 styleId, KaWkbTypes::GeometryType kind, KaRenderContext& context);
    void clearPrepared(KaRenderContext* context);
    static void iterateFeature(const KaMultiGeometryFeature& feature, const KaGeometryCollection* collection,
                               std::vector<KaMultiGeometryFeature>& parts);

    bool m_flash = false;
    KaLayerDataProvider* m_provider;
    KaMarkerSymbol* m_markerSymbol;
    KaLineSymbol* m_lineSymbol;
    KaFillSymbol* m_fillSymbol;
    KaSymbolContent* m_attachedContent = nullptr;
    QList<qint64> m_filter;
    // Where the flags and the style key sit in features of this definition,
    // found once per definition rather than by name for every feature.
    KaFeatureDefn m_fieldsOf;
    int m_visibleAt = -1;
    int m_symbolAt = -1;
    // Symbols by style id and geometry kind for the current render, owned.
    QHash<QPair<qint64, int>, KaSymbol*> m_prepared;
};
