#pragma once

#include "KaWidgetModuleGlobal.h"
#include "SARibbonPannel.h"

#include <QModelIndex>

#include <memory>

class KaAttributeTableWidget;
class KaAttributeTableSelectPannelPrivate;

// Ribbon pannel "Select by Attributes", "Zoom To", "Pan To" and "Flash" acting on the
// bound attribute table (null: none, the actions do nothing). GUI thread only.
class KAWIDGETMODULE_EXPORT KaAttributeTableSelectPannel : public SARibbonPannel
{
    Q_OBJECT
public:
    explicit KaAttributeTableSelectPannel(QWidget* parent = nullptr);
    ~KaAttributeTableSelectPannel() override;

    KaAttributeTableWidget* attributeTableWidget() const;

public slots:
    void setAttributeTableWidget(KaAttributeTableWidget* table);
    void selectRowsChanged(const QList<qint64>& ids);
    void slotCurrentChanged(const QModelIndex& index);

private:
    std::unique_ptr<KaAttributeTableSelectPannelPrivate> d;
};
