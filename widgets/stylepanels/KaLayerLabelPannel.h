#pragma once

#include "KaWidgetModuleGlobal.h"
#include "SARibbonPannel.h"

#include <memory>

class KaLayerLabelPannelPrivate;
class KaVectorLayer;

// The ribbon pannel with the labels of one whole layer: "Layer Properties"
// asks for the layer's properties dialog, which the window above opens (the
// dialog belongs to the attribute pannels, beside this module), "Visible
// Feature Label" switches its
// labels and the field box picks the field they show. Each switch and pick is
// one undo entry. Follows the bound layer's committed field additions and
// deletions, and its label switch and field however they change (an undo, a
// redo, another pannel). Owned by its Qt parent; GUI thread only.
class KAWIDGETMODULE_EXPORT KaLayerLabelPannel : public SARibbonPannel
{
    Q_OBJECT

public:
    explicit KaLayerLabelPannel(QWidget* parent = nullptr);
    ~KaLayerLabelPannel() override;

    KaVectorLayer* layer() const;

public slots:
    void setLayer(KaVectorLayer* pLayer);

signals:
    void sigLabelVisibleChanged(bool bIsVisible);
    // "Layer Properties" was triggered with a layer bound.
    void sigOpenLayerProperties(KaVectorLayer* layer);

private:
    std::unique_ptr<KaLayerLabelPannelPrivate> d;
    friend class KaLayerLabelPannelPrivate;
};
