#pragma once

#include "KaCoreModuleGlobal.h"
#include "KaWkbTypes.h"

#include <memory>

class KaLabelSettingsContent;
class KaSingleSymbolContent;
struct KaStyleConfigPrivate;

// Process-wide source of default styles: the built-in symbol and label style
// per geometry kind, and the mixed-layer defaults that new features of mixed
// layers take, kept in the "Style" group of the settings file. Every returned
// pointer is owned by the configuration and stays valid until release(); a
// mixed-layer default replaced by an update is retired, not deleted, so a
// reader on another thread (the import) never holds a dangling pointer. Any
// thread may call; the cache is guarded by one mutex.
class KACOREMODULE_EXPORT KaStyleConfig
{
public:
    static KaStyleConfig* instance();
    // Deletes every cached content and the singleton.
    static void release();

    KaSingleSymbolContent* defaultMarkerSymbolContent();
    KaSingleSymbolContent* defaultLineSymbolContent();
    KaSingleSymbolContent* defaultPolygonSymbolContent();
    KaLabelSettingsContent* defaultMarkerLabelContent();
    KaLabelSettingsContent* defaultLineLabelContent();
    KaLabelSettingsContent* defaultPolygonLabelContent();

    KaSingleSymbolContent* mixedLayerMarkerSymbolContent();
    KaSingleSymbolContent* mixedLayerLineSymbolContent();
    KaSingleSymbolContent* mixedLayerPolygonSymbolContent();
    KaLabelSettingsContent* mixedLayerMarkerLabelContent();
    KaLabelSettingsContent* mixedLayerLineLabelContent();
    KaLabelSettingsContent* mixedLayerPolygonLabelContent();

    // Store the content (which stays the caller's) as the new default of its
    // kind; null does nothing.
    void updateMixedLayerMarkerSymbol(KaSingleSymbolContent* content);
    void updateMixedLayerLineSymbol(KaSingleSymbolContent* content);
    void updateMixedLayerPolygonSymbol(KaSingleSymbolContent* content);
    void updateMixedLayerMarkerLabel(KaLabelSettingsContent* content);
    void updateMixedLayerLineLabel(KaLabelSettingsContent* content);
    void updateMixedLayerPolygonLabel(KaLabelSettingsContent* content);

    // By geometry kind; null for kinds without a default.
    KaSingleSymbolContent* defaultFeatureSymbolContent(KaWkbTypes::GeometryType type);
    KaSingleSymbolContent* defaultFeatureSymbolContent(KaWkbTypes::Type type);
    KaLabelSettingsContent* defaultFeatureLabelContent(KaWkbTypes::GeometryType type);
    // Also takes the multi-geometry codes 4, 5 and 6.
    KaLabelSettingsContent* defaultFeatureLabelContent(KaWkbTypes::Type type);
    KaSingleSymbolContent* mixedLayerFeatureSymbolContent(KaWkbTypes::GeometryType type);
    KaSingleSymbolContent* mixedLayerFeatureSymbolContent(KaWkbTypes::Type type);
    KaLabelSettingsContent* mixedLayerFeatureLabelContent(KaWkbTypes::GeometryType type);
    KaLabelSettingsContent* mixedLayerFeatureLabelContent(KaWkbTypes::Type type);

private:
    KaStyleConfig();
    ~KaStyleConfig();
    KaStyleConfig(const KaStyleConfig&) = delete;
    KaStyleConfig& operator=(const KaStyleConfig&) = delete;

    KaSingleSymbolContent* builtInSymbol(int kind);
    KaLabelSettingsContent* builtInLabel(int kind);
    KaSingleSymbolContent* mixedSymbol(int kind);
    KaLabelSettingsContent* mixedLabel(int kind);
    void updateMixedSymbol(int kind, KaSingleSymbolContent* content);
    void updateMixedLabel(int kind, KaLabelSettingsContent* content);

    std::unique_ptr<KaStyleConfigPrivate> d;
};
