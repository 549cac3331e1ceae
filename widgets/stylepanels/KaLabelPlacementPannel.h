#pragma once

#include "KaStylePannelTypes.h"
#include "KaWidgetModuleGlobal.h"
#include "KaWkbTypes.h"
#include "SARibbonPannel.h"

#include <memory>

class KaLabelPlacementPannelPrivate;
class KaVectorLayer;

// A ribbon pannel with one gallery of label placements for one geometry class
// (points, lines or polygons). A pick changes the placement of every label
// style the pannel holds as one undoable KaLabelPlacementChangedCommand.
// Owned by its Qt parent; GUI thread only.
class KAWIDGETMODULE_EXPORT KaLabelPlacementPannel : public SARibbonPannel
{
    Q_OBJECT

public:
    KaLabelPlacementPannel(KaWkbTypes::GeometryType type, QWidget* parent = nullptr);
    ~KaLabelPlacementPannel() override;

    KaWkbTypes::GeometryType geometryType() const;
    // The bound layer, or null.
    KaVectorLayer* layer() const;
    // The label styles the pannel edits, each with its feature ids.
    const KaLabelContentIds& labelContents() const;
    // The item code a label content shows (0 for none).
    int codeOf(const KaLabelSettingsContent* content) const;

public slots:
    void setLayer(KaVectorLayer* layer, const QList<qint64>& fids = QList<qint64>());
    void reloadLayer();
    void updateEnable(bool enable);

signals:
    // Emitted by the command (flag 0, invalid value) after a placement change or its undo.
    void sigLabelStyleChanged(quint64 flag, QVariant value);

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<KaLabelPlacementPannelPrivate> d;
};
