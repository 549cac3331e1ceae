#pragma once

#include "KaFeatureDefn.h"
#include "KaFeatureID.h"
#include "KaFieldDefn.h"
#include "KaWidgetModuleGlobal.h"
#include "SARibbonPannel.h"

#include <QList>
#include <QVariant>

#include <memory>

class KaLayerSymbologyPannelPrivate;
class KaVectorLayer;

// The ribbon pannel that draws a whole layer with one symbol or with one
// class per distinct value of a field, the classes coloured from a ramp.
// Each switch, field or ramp change is one KaLayerRendererChangedCommand on
// the shared undo stack. The layer is borrowed and watched. Owned by its Qt
// parent; GUI thread only.
class KAWIDGETMODULE_EXPORT KaLayerSymbologyPannel : public SARibbonPannel
{
    Q_OBJECT

public:
    explicit KaLayerSymbologyPannel(QWidget* parent = nullptr);
    ~KaLayerSymbologyPannel() override;

    // The bound layer, or null.
    KaVectorLayer* layer() const;
    // Shows the bound layer's fields, renderer and ramp again.
    void reloadLayer();

    // The distinct values of the field over all features, in the order they
    // are first met; a NULL value is one invalid QVariant. Values compare as
    // QVariant does, except that NULL equals only NULL. With a limit above 0
    // and more distinct values, the first limit ones are kept, or, when
    // asking and answered Yes, all. Empty for no layer or an unknown field.
    static QList<QVariant> collectUniqueValues(KaVectorLayer* layer, const QString& field, int limit, bool ask);

public slots:
    void setLayer(KaVectorLayer* layer);

signals:
    void sigLayerRendererTypeChanged(KaVectorLayer* layer);

private slots:
    void slotFieldAdded(const QString& layerId, const KaFieldDefnList& fields);
    void slotFieldDeleted(const QString& layerId, const KaFieldIndexes& indexes);

private:
    friend class KaLayerSymbologyPannelPrivate;
    std::unique_ptr<KaLayerSymbologyPannelPrivate> d;
};
