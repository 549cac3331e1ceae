#pragma once

#include "KaWidgetModuleGlobal.h"
#include "SARibbonPannel.h"

#include <QPointer>

class KaVectorLayer;
class QAction;

// Ribbon pannel of the current layer: "Attribute" asks the shell to open its attribute
// table, "Fields" opens the fields dialog. The layer is not owned (null when none).
class KAWIDGETMODULE_EXPORT KaLayerPropertiesPannel : public SARibbonPannel
{
    Q_OBJECT
public:
    explicit KaLayerPropertiesPannel(QWidget* parent = nullptr);
    ~KaLayerPropertiesPannel() override;

    KaVectorLayer* layer() const;
    QAction* attributeAction() const;
    QAction* fieldsAction() const;

public slots:
    void setLayer(KaVectorLayer* layer);

signals:
    void sigOpenAttributeTableWidget(KaVectorLayer* layer);

private:
    QPointer<KaVectorLayer> m_layer;
    QAction* m_attribute = nullptr;
    QAction* m_fields = nullptr;
};
