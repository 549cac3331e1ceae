#pragma once

#include "KaFieldDefn.h"
#include "KaFeatureID.h"

#include <QObject>
#include <QPointer>

class KaLayerLabelPannel;
class KaVectorLayer;
class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QWidget;

// Controls and bound layer of a KaLayerLabelPannel, which owns it; receives the layer's
// field and label signals. GUI thread only.
class KaLayerLabelPannelPrivate : public QObject
{
    Q_OBJECT

public:
    explicit KaLayerLabelPannelPrivate(KaLayerLabelPannel* pannel);

    // The bound layer; null also when it was removed since (logged once per call).
    KaVectorLayer* liveLayer(const char* operation) const;
    void toggled(bool checked);
    void fieldPicked(const QString& text);
    void openProperties();
    // Sets the field box and the switch to what the bound layer uses, pushing nothing.
    void showLabelState();

public slots:
    void slotFieldAdded(QString strLayerID, KaFieldDefnList addedFeatureDefn);
    void slotFieldDeleted(QString strLayerID, KaFieldIndexes deletedFields);
    // The bound layer's labels changed (an undo, a redo, another pannel): the
    // boxes show them again.
    void slotLabelingChanged();

public:
    KaLayerLabelPannel* q;
    QAction* propertiesAction = nullptr;
    QCheckBox* visibleCheckBox = nullptr;
    QLabel* fieldLabel = nullptr;
    QComboBox* fieldBox = nullptr;
    QPointer<KaVectorLayer> layer;
    bool hadLayer = false; // a layer removed later is logged, not taken for none bound
    QWidget* fieldRow = nullptr;
};
