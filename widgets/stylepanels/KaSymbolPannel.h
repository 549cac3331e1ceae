#pragma once

#include "KaStylePannelTypes.h"
#include "KaWidgetModuleGlobal.h"
#include "KaWkbTypes.h"
#include "SARibbonPannel.h"

class KaFeatureActionController;
class KaSymbolPannelPrivate;
class KaVectorLayer;

// The ribbon pannel that edits the symbol of the selected features, of one
// unique-value class or of a whole layer, for one geometry type. It shows what
// the selected styles share and turns each control change into one undoable
// KaSymbolPannelChangedCommand; the command writes the styles and hands the
// pannel its new state. Owned by its Qt parent; GUI thread only.
class KAWIDGETMODULE_EXPORT KaSymbolPannel : public SARibbonPannel
{
    Q_OBJECT

public:
    KaSymbolPannel(KaWkbTypes::GeometryType type, QWidget* parent = nullptr);
    ~KaSymbolPannel() override;

    KaWkbTypes::GeometryType geometryType() const;
    // Kept for the window; the add tools get edited styles from the command.
    void setFeatureActionController(KaFeatureActionController* controller);

    // What the commands read and replace.
    const KaMixedSymbolSelection& mixedLayerSelection() const;
    const KaSingleSymbolSelection& singleTypeSelection() const;
    // The properties (KaSymbolChangeFlags bits) all selected styles share.
    quint64 commonProperties() const;

public slots:
    void setSelectFeature(QMap<KaVectorLayer*, QList<qint64>> map);
    void slotSetSelectUniqueValue(const QVariant& variant);
    void slotLayerRendererTypeChanged(KaVectorLayer* pVectorLayer);

private:
    KaSymbolPannelPrivate* d;
    friend class KaSymbolPannelPrivate;
    friend class KaSymbolPannelChangedCommand;
    friend class KaStylePanelsTestSeam;
};
