#pragma once

#include "KaWidgetModuleGlobal.h"
#include "SARibbonPannel.h"

#include <memory>

class KaAttributeTableWidget;
class KaCalculatePannelPrivate;

// Ribbon pannel "Calculate": fills a field of the bound table's layer (the selected rows,
// or all when none is selected) through one undoable command. Null binds nothing.
class KAWIDGETMODULE_EXPORT KaCalculatePannel : public SARibbonPannel
{
    Q_OBJECT
public:
    explicit KaCalculatePannel(QWidget* parent = nullptr);
    ~KaCalculatePannel() override;

    KaAttributeTableWidget* attributeTableWidget() const;

public slots:
    void setAttributeTableWidget(KaAttributeTableWidget* table);

private:
    std::unique_ptr<KaCalculatePannelPrivate> d;
};
