#pragma once

#include "KaStylePannelTypes.h"
#include "KaWidgetModuleGlobal.h"
#include "KaWkbTypes.h"

#include <QPointer>
#include <QSet>
#include <QSharedPointer>
#include <QVector>

#include <functional>
#include <iterator>

class KaFeatureRenderer;
class KaLabelSettingsContent;
class KaLayerDataProvider;
class KaSymbol;
class KaVectorLayer;

// Helpers the style commands and pannels share. GUI thread only.
namespace KaStyleCommandSupport
{
// A layer whose feature source reports geometry collections (code 7).
KAWIDGETMODULE_EXPORT bool isMixedLayer(const KaVectorLayer* layer);
// The layer's native provider, or null.
KAWIDGETMODULE_EXPORT KaLayerDataProvider* nativeProvider(const KaVectorLayer* layer);

// A new symbol of the geometry type (point, line or polygon) written from the
// content; caller owns; null for another type.
KAWIDGETMODULE_EXPORT KaSymbol* newSymbolFrom(KaWkbTypes::GeometryType geometryType,
                                              const KaSingleSymbolContent* content);

// Stores the renderer as the layer's symbol style in its native provider (one
// symbol or the unique values with their colour ramp); other providers and
// renderers: nothing. False when the layer file refused it.
KAWIDGETMODULE_EXPORT bool saveLayerRenderer(KaVectorLayer* layer, KaFeatureRenderer* renderer);

// Lets the layer's tree item redraw its symbol children. The layer tree sits
// above this module: it installs with setTreeItemRefresher how a layer's item
// is found and redrawn, so this module need not know the tree or its items.
KAWIDGETMODULE_EXPORT void refreshLayerTreeItem(KaVectorLayer* layer);
KAWIDGETMODULE_EXPORT void setTreeItemRefresher(const std::function<void(KaVectorLayer*)>& refresher);

// Writes the content into the layer's labeling for the empty provider id; a
// layer without labeling gets a simple labeling of the content with labels
// switched on.
KAWIDGETMODULE_EXPORT void replaceLabelingSettings(KaVectorLayer* layer, const KaLabelSettingsContent* content);

// The stored label default of a mixed layer's features of the geometry type
// (point, line or polygon), borrowed; null for another type.
KAWIDGETMODULE_EXPORT KaLabelSettingsContent* mixedLabelDefault(KaWkbTypes::GeometryType geometry);
// Stores the content as that default; another type: nothing.
KAWIDGETMODULE_EXPORT void storeMixedLabelDefault(KaWkbTypes::GeometryType geometry, KaLabelSettingsContent* content);
// The same for the stored symbol default of a mixed layer's features.
KAWIDGETMODULE_EXPORT KaSingleSymbolContent* mixedSymbolDefault(KaWkbTypes::GeometryType geometry);
KAWIDGETMODULE_EXPORT void storeMixedSymbolDefault(KaWkbTypes::GeometryType geometry, KaSingleSymbolContent* content);

// The mixed-layer defaults one style step changes, as they were before it
// and as it makes them (private copies). The step stores the ones its layers
// hold, at each redo and undo, so that what new features take, in this run
// and after a restart, follows History. GUI thread only.
class KAWIDGETMODULE_EXPORT MixedDefaultsChange
{
public:
    // The symbol default of the geometry, before and after the change.
    void addSymbol(KaWkbTypes::GeometryType geometry, const KaSingleSymbolContent& before,
                   const KaSingleSymbolContent& after);
    void addLabel(KaWkbTypes::GeometryType geometry, const KaLabelSettingsContent& before,
                  const KaLabelSettingsContent& after);
    // Stores every default as the change makes it (changed) or as it was;
    // the current mixed layer's label defaults for new features take them too.
    void store(bool changed) const;

private:
    template <typename Content>
    struct Entry
    {
        KaWkbTypes::GeometryType geometry;
        QSharedPointer<Content> before;
        QSharedPointer<Content> after;
    };
    QVector<Entry<KaSingleSymbolContent>> m_symbols;
    QVector<Entry<KaLabelSettingsContent>> m_labels;
};

// The one label content of a layer that is not mixed: its native provider's
// label style, else its labeling's, else the default of its geometry class,
// which then becomes its labeling. Null when there is none.
KAWIDGETMODULE_EXPORT QSharedPointer<KaLabelSettingsContent> singleLabelContent(KaVectorLayer* layer);

// Every id of every list, joined in map order.
template <typename Map>
QList<qint64> joinedIds(const Map& contents)
{
    QList<qint64> ids;
    for (auto it = contents.cbegin(); it != contents.cend(); ++it)
        ids.append(it.value());
    return ids;
}

// Watches the layers of a selection so a command can tell a removed layer from
// a live one; layers are QObjects owned by the layer tree.
class KAWIDGETMODULE_EXPORT LayerGuard
{
public:
    LayerGuard() = default;
    template <typename Map>
    explicit LayerGuard(const Map& selection)
    {
        for (auto it = selection.cbegin(); it != selection.cend(); ++it)
            add(it.key());
    }
    void add(KaVectorLayer* layer);
    // False for a layer that was deleted since; logs one line per layer and
    // operation the first time.
    bool isAlive(KaVectorLayer* layer, const char* operation) const;
    // Takes the layers deleted since out of the selection (logged as above);
    // false when the selection is left empty and a watched layer was deleted.
    template <typename Map>
    bool dropRemoved(Map& selection, const char* operation) const
    {
        for (auto it = selection.begin(); it != selection.end();)
            it = isAlive(it.key(), operation) ? std::next(it) : selection.erase(it);
        return !selection.isEmpty() || !anyRemoved();
    }
    // Whether a watched layer was deleted.
    bool anyRemoved() const;

private:
    QMap<KaVectorLayer*, QPointer<KaVectorLayer>> m_layers;
    mutable QSet<KaVectorLayer*> m_reported;
};
}
