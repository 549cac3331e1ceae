#pragma once

#include "KaWidgetModuleGlobal.h"
#include "SARibbonPannel.h"

#include <QVariant>

#include <memory>

class KaUniqueValuePannelPrivate;
class KaVectorLayer;

// Lists the classes of the bound layer's unique-value renderer and "Other
// Value" (the default symbol, an invalid QVariant), and announces the entry
// the symbol pannels edit. Changes no style itself; shown only for a
// single-geometry layer drawn by unique values. The layer is borrowed and
// watched. Owned by its Qt parent; GUI thread only.
class KAWIDGETMODULE_EXPORT KaUniqueValuePannel : public SARibbonPannel
{
    Q_OBJECT

public:
    explicit KaUniqueValuePannel(QWidget* parent = nullptr);
    ~KaUniqueValuePannel() override;

    // The bound layer, or null.
    KaVectorLayer* layer() const;

public slots:
    void setLayer(KaVectorLayer* pLayer);
    void setCurrentValue(QVariant value);
    void setCurrentIndex(const int& index);
    void updateUi();

signals:
    // A class value, or an invalid QVariant for "Other Value".
    void sigCurrentUniqueValueChanged(QVariant value);

private:
    std::unique_ptr<KaUniqueValuePannelPrivate> d;
};
