#pragma once

#include "KaCoreGlobal.h"
#include "KaWkbTypes.h"

#include <QList>
#include <QSet>
#include <QString>
#include <memory>

class KaFeature;
class KaFeatureDefn;
class KaRenderContext;
class KaSymbol;

typedef QList<KaSymbol*> KaSymbolList;

// Decides which symbol draws each feature of a layer and draws it. Owned by
// its layer; owns its symbols. Not thread-safe: render jobs draw with a clone.
class KACORE_EXPORT KaFeatureRenderer
{
public:
    // Capability bits.
    enum Capability
    {
        SymbolLevels = 1,
        MoreSymbolsPerFeature = 2,
        Filter = 4,
        ScaleDependent = 8,
    };

    explicit KaFeatureRenderer(const QString& type);
    virtual ~KaFeatureRenderer();

    QString type() const { return m_type; }

    // Borrowed; null when the feature is not drawn.
    virtual KaSymbol* symbolForFeature(const KaFeature& feature, KaRenderContext& context) = 0;
    // Remembers the definition and starts the symbols.
    virtual void startRender(KaRenderContext& context, const KaFeatureDefn& definition);
    virtual void stopRender(KaRenderContext& context);
    // False when there is no symbol, no geometry or nothing was drawn.
    virtual bool renderFeature(const KaFeature& feature, KaRenderContext& context, int layer = -1,
                               bool selected = false, bool drawVertexMarker = false);
    virtual QSet<QString> usedFieldNames(const KaRenderContext& context) const;
    virtual int capabilities() const { return 0; }
    // Every symbol the renderer may draw with (borrowed).
    virtual KaSymbolList symbols(KaRenderContext& context) const = 0;
    // A working deep copy.
    virtual KaFeatureRenderer* clone() const = 0;

    // A new single-symbol renderer with the default symbol of the kind; null
    // for kinds that have no symbol.
    static KaFeatureRenderer* defaultRenderer(KaWkbTypes::GeometryType type);

protected:
    KaFeatureRenderer(const KaFeatureRenderer& other);
    KaFeatureRenderer& operator=(const KaFeatureRenderer&) = delete;

    // The definition given to startRender; null before.
    const KaFeatureDefn* featureDefn() const { return m_definition.get(); }

private:
    QString m_type;
    std::unique_ptr<KaFeatureDefn> m_definition;
};
