#pragma once

#include "KaSelectFeaturePannel.h"
#include "KaStylePannelTypes.h"
#include "KaWidgetModuleGlobal.h"
#include "SARibbonPannel.h"

class KaLabelingPannelPrivate;
class QColor;
class KaVectorLayer;

// The ribbon pannel that edits the font of feature labels: presets, family,
// size with grow and shrink steps, bold to strike-out, text and halo colour.
// It shows what the selected labels share, blanks what differs, and turns each
// edit into one undoable KaLabelPannelChangedCommand. Owned by its Qt parent;
// GUI thread only.
class KAWIDGETMODULE_EXPORT KaLabelingPannel : public SARibbonPannel
{
    Q_OBJECT

public:
    explicit KaLabelingPannel(QWidget* parent = nullptr);
    ~KaLabelingPannel() override;

    // The label contents shown, per layer.
    const KaLabelSelection& selectedContents() const;
    // The KaLabelChangeFlags bits all shown labels share.
    quint64 sameValueFlags() const;

public slots:
    void setSelectFeature(QMap<KaVectorLayer*, QList<qint64>> map, KaSelectFeaturePannel::LayerFeatureTypes types);
    void reloadLayer();

signals:
    // Emitted by the command after a change (the bit) or an undo (0).
    void sigLabelStyleChanged(quint64 status, QVariant value);

private:
    // The constructor's phases, in the order the pannel shows them.
    void buildPresetGallery();
    // Family, size, grow and shrink.
    void buildFontRow();
    // Bold to strike-out, text and halo colour (their default colours given).
    void buildStyleRow(const QColor& defaultText, const QColor& defaultBuffer);

    KaLabelingPannelPrivate* d;
    friend class KaLabelingPannelPrivate;
    friend class KaLabelPannelChangedCommand;
    friend class KaStylePanelsTestSeam;
};
