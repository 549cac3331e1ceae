#pragma once

#include "KaWidgetModuleGlobal.h"
#include "SARibbonPannel.h"

#include <memory>

class KaStyleAppliedToPannelPrivate;
class KaVectorLayer;

// The ribbon pannel "Applied To": copies the symbol (or label) style of the
// current feature of a native mixed layer to the features of the same
// geometry type in its folder, or in the whole layer, as one undo step.
// Owned by its Qt parent; GUI thread only.
class KAWIDGETMODULE_EXPORT KaStyleAppliedToPannel : public SARibbonPannel
{
    Q_OBJECT

public:
    // Any other value makes both menu entries do nothing.
    enum KaAppliedToStyle
    {
        Symbol = 0,
        Label = 1
    };

    explicit KaStyleAppliedToPannel(int kind, QWidget* parent = nullptr);
    ~KaStyleAppliedToPannel() override;

public slots:
    // The feature whose style the menu copies; a mixed layer's feature also
    // names its geometry type in the menu texts.
    void setSelectFeature(KaVectorLayer* layer, qint64 fid);

private:
    std::unique_ptr<KaStyleAppliedToPannelPrivate> d;
    friend class KaStyleAppliedToPannelPrivate;
};
