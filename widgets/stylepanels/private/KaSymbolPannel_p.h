#pragma once

#include "KaStyleCommandSupport.h"
#include "KaStylePannelTypes.h"
#include "KaWkbTypes.h"

#include <QColor>
#include <QMutex>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QVariant>

class KaColorToolButton;
class KaFeatureActionController;
class KaSingleSymbolContent;
class KaSymbolPannel;
class QAction;
class QActionGroup;
class SARibbonGallery;
class SARibbonGalleryGroup;

// State and controls of a KaSymbolPannel; the commands read and replace the
// two selections and call updateUi. Owned by the pannel (its Qt parent).
class KaSymbolPannelPrivate : public QObject
{
    Q_OBJECT

public:
    KaSymbolPannelPrivate(KaSymbolPannel* pannel, KaWkbTypes::GeometryType type);

    // Shows the properties the mask names from the first shown content.
    void updateUi(quint64 mask);
    // Clears every control without touching the selections.
    void resetControls();
    // The mask of the properties all selected contents share.
    quint64 computeCommonMask() const;
    // Turns one control change into a pushed command; refused (false) while a
    // command of this pannel is being applied.
    bool applyChange(quint64 flag, const QVariant& value);
    // Takes deleted layers out of both selections; false when both are left
    // empty and a shown layer was deleted.
    bool dropRemovedLayers(const char* operation);

    KaSymbolContentIds collectMixed(KaVectorLayer* layer, const QList<qint64>& ids) const;
    KaSingleSymbolValues collectSingle(KaVectorLayer* layer, const QList<qint64>& ids);
    // The content the controls show, or null.
    const KaSingleSymbolContent* shownContent() const;
    // The per-geometry mask of the properties the pannel has.
    quint64 geometryMask() const;

    void buildControls();
    void buildGallery();
    // The size (points) or width (lines, polygons) action with its menu.
    QAction* buildStepAction(bool size);
    void onStepTriggered(QAction* entry);
    // Puts a new default colour into the button icons of the same registry.
    void recolourIcons(KaColorToolButton* button, bool outline, const QColor& color);
    // Checks the step entry of the value, else "Customize...", and keeps the value.
    void showStep(int value);
    // Ticks only this entry of the size or width menu (none when null).
    void tickStep(QAction* entry);

    KaSymbolPannel* q;
    // Held while a change becomes a command and that command first applies.
    QMutex mutex;
    KaWkbTypes::GeometryType geometryType;
    KaMixedSymbolSelection mixedSelection;
    KaSingleSymbolSelection singleSelection;
    // The shown layers, watched: the ribbon keeps showing a layer that the
    // tree deleted until the selection moves on.
    KaStyleCommandSupport::LayerGuard shownLayers;
    // The layers and ids last given to setSelectFeature, read again when a
    // shown single-type layer's renderer changes: its contents were the old
    // renderer's symbols.
    QList<QPair<QPointer<KaVectorLayer>, QList<qint64>>> requested;
    QList<QMetaObject::Connection> rendererWatches;
    quint64 commonMask = 31;
    KaColorToolButton* colorButton = nullptr;
    QAction* sizeAction = nullptr;
    QAction* widthAction = nullptr;
    KaColorToolButton* outlineButton = nullptr;
    KaFeatureActionController* controller = nullptr;
    QVariant currentUniqueValue;
    SARibbonGallery* gallery = nullptr;
    SARibbonGalleryGroup* galleryGroup = nullptr;
    // The size (points) or width (others) menu's group and "Customize..." entry.
    QActionGroup* stepGroup = nullptr;
    QAction* customizeAction = nullptr;
    // The entry showing the size or width in use; null while none is shown.
    QAction* tickedStep = nullptr;

protected slots:
    void slotSymbolChanged(int nSymbolId);
    void slotFillColorChanged(QColor color);
    void slotWidthChanged(int width);
    void slotSizeChanged(int size);
    void slotOutlineColorChanged(QColor color);
    void slotSetSelectUniqueValue(QVariant variant);

private:
    friend class KaSymbolPannel;
};
