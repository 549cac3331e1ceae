#pragma once

#include "KaWidgetModuleGlobal.h"
#include "SARibbonPannel.h"

#include <QPointer>

class KaVectorLayer;
class QAction;

// Ribbon pannel with the "Field" action, which opens the fields dialog for the current
// layer. The application shell sets the layer (null when there is none); not owned.
class KAWIDGETMODULE_EXPORT KaFieldPannel : public SARibbonPannel
{
    Q_OBJECT
public:
    explicit KaFieldPannel(QWidget* parent = nullptr);
    ~KaFieldPannel() override;

    KaVectorLayer* layer() const;
    QAction* fieldAction() const;

public slots:
    void setLayer(KaVectorLayer* layer);

private:
    void onFieldTriggered();

    QPointer<KaVectorLayer> m_layer;
    QAction* m_fieldAction = nullptr;
};
