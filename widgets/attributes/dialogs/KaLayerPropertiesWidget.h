#pragma once

#include <QWidget>

#include <memory>

class KaVectorLayer;
class QGridLayout;
class QUndoCommand;
struct KaLayerPropertiesWidgetPrivate;

// General page of the layer properties dialog: name, name field (mixed layers), the
// range of levels the layer is drawn at, and read-only facts. Changes reach the layer
// only through applyProperties, as children of one undo macro. The layer is not owned.
class KaLayerPropertiesWidget : public QWidget
{
    Q_OBJECT
public:
    explicit KaLayerPropertiesWidget(QWidget* parent = nullptr);
    ~KaLayerPropertiesWidget() override;

    void setLayer(KaVectorLayer* layer);
    // Adds one child command per changed property under macro; does nothing unless
    // something was edited since the last apply.
    void applyProperties(QUndoCommand* macro);

signals:
    void sigPropertiesChange(bool bChange = true);

public slots:
    void propertiesChange();

private:
    // The constructor's phases, top to bottom of the page.
    void buildNameRows(QGridLayout* grid);
    void buildBoundRows(QGridLayout* grid);
    void buildLevelRows(QGridLayout* grid);
    // Contains and Created.
    void buildFactRows(QGridLayout* grid);
    // Starts at "all levels", the level boxes spanning every level and disabled.
    void showAllLevels();
    void connectControls();

    void onMinLevelChanged();
    void onMaxLevelChanged();
    void openFields();

    std::unique_ptr<KaLayerPropertiesWidgetPrivate> d;
};
