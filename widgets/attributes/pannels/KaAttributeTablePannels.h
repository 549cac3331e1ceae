#pragma once

#include "KaWidgetModuleGlobal.h"
#include "SARibbonPannel.h"

#include <memory>

class KaAttributeTableWidget;
class KaAttributeTableExportPannelPrivate;
class KaAttributeTableRowPannelPrivate;
class KaAttributeTableStylePannelPrivate;

// Ribbon pannels acting on the attribute table bound from outside (null: none; they do
// nothing then). The owner keeps the bound table current; GUI thread only.

// Exports the bound table's layer.
class KAWIDGETMODULE_EXPORT KaAttributeTableExportPannel : public SARibbonPannel
{
    Q_OBJECT

public:
    explicit KaAttributeTableExportPannel(QWidget* parent = nullptr);
    ~KaAttributeTableExportPannel() override;
    KaAttributeTableWidget* attributeTableWidget() const;

public slots:
    void setAttributeTableWidget(KaAttributeTableWidget* pWidget);

private:
    std::unique_ptr<KaAttributeTableExportPannelPrivate> d;
};

// Flashes, zooms to or pans to the bound table's current feature.
class KAWIDGETMODULE_EXPORT KaAttributeTableRowPannel : public SARibbonPannel
{
    Q_OBJECT

public:
    explicit KaAttributeTableRowPannel(QWidget* parent = nullptr);
    ~KaAttributeTableRowPannel() override;
    KaAttributeTableWidget* attributeTableWidget() const;

public slots:
    void setAttributeTableWidget(KaAttributeTableWidget* pWidget);

private:
    std::unique_ptr<KaAttributeTableRowPannelPrivate> d;
};

// Switches the bound table's row height (normal, double, triple).
class KAWIDGETMODULE_EXPORT KaAttributeTableStylePannel : public SARibbonPannel
{
    Q_OBJECT

public:
    explicit KaAttributeTableStylePannel(QWidget* parent = nullptr);
    ~KaAttributeTableStylePannel() override;
    KaAttributeTableWidget* attributeTableWidget() const;

public slots:
    void setAttributeTableWidget(KaAttributeTableWidget* pWidget);

private:
    std::unique_ptr<KaAttributeTableStylePannelPrivate> d;
};
