#pragma once

#include "KaSelectFeaturePannel.h"
#include "KaStyleCommandSupport.h"
#include "KaStylePannelTypes.h"

#include <QColor>
#include <QMutex>
#include <QObject>

class KaColorToolButton;
class KaLabelingPannel;
class QAction;
class QFontComboBox;
class SARibbonComboBox;
class SARibbonGallery;
class SARibbonGalleryGroup;

// State and controls of a KaLabelingPannel; the command reads and replaces
// selectedContents and calls updateUi. Owned by the pannel (its Qt parent).
class KaLabelingPannelPrivate : public QObject
{
    Q_OBJECT

public:
    explicit KaLabelingPannelPrivate(KaLabelingPannel* pannel);

    void updateUi(quint64 mask);
    void resetControls();
    void computeSameValueFlags();
    KaLabelContentIds collectLabelContents(KaVectorLayer* layer, const QList<qint64>& ids) const;
    // Turns one edit into a pushed command; false when refused (while a
    // command of this pannel is being applied) or when nothing is shown.
    bool applyLabelChange(quint64 bit, const QVariant& value);
    // Shows a size in the size box (by its name where that is shown).
    void showSize(double size);
    // The size the size box shows, 0 when it shows none.
    double shownSize() const;

    KaLabelingPannel* q;
    bool namedSizeShown = false;
    QMutex lock;
    KaLabelSelection selectedContents;
    // The shown layers, watched: the ribbon keeps showing a layer that the
    // tree deleted until the selection moves on.
    KaStyleCommandSupport::LayerGuard shownLayers;
    quint64 sameValueFlags = 4095;
    KaSelectFeaturePannel::LayerFeatureTypes featureTypes;
    QFontComboBox* familyBox = nullptr;
    SARibbonComboBox* sizeBox = nullptr;
    QAction* growAction = nullptr;
    QAction* shrinkAction = nullptr;
    QAction* boldAction = nullptr;
    QAction* italicAction = nullptr;
    QAction* underlineAction = nullptr;
    QAction* strikeOutAction = nullptr;
    KaColorToolButton* fontColorButton = nullptr;
    KaColorToolButton* outlineColorButton = nullptr;
    SARibbonGallery* gallery = nullptr;
    SARibbonGalleryGroup* galleryGroup = nullptr;
    QList<double> sizeSteps;

public slots:
    void slotSymbolChanged(int nId);
    void slotFamilyChanged(QString family);
    void slotSizeChanged(double pixelSize);
    void slotBoldChanged(bool bBold);
    void slotItalicChanged(bool bItalic);
    void slotUnderlineChanged(bool bUnderLine);
    void slotStrikeOutChanged(bool bStrikeOut);
    void slotFontColorChanged(QColor color);
    void slotFontOutlineColorChanged(QColor color);
    void slotGrow();
    void slotShrink();
    void slotSizePicked(int index);
};
