#pragma once

#include "KaCoreModuleGlobal.h"
#include "KaFeature.h"
#include "KaFeatureID.h"
#include "KaMapActionEdit.h"
#include "KaWkbTypes.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <memory>

class KaFeatureActionControllerPrivate;
class KaLayer;
class KaMapAction;
class KaMapGraphicsView;
class KaSingleSymbolContent;
class KaVectorLayer;

typedef QMap<KaVectorLayer*, QList<int64_t>> KaSelectionMap;

// The one owner of the editing tools of the main map view: the three add
// tools, the select tool, the vertex and feature editor and the format
// painter. It wires them together, decides which tool follows
// which, commits every added feature and announces selections. Tools are
// switched through KaMapViewManager. Made by the first instance() call
// with a view; it is the child of the given parent (or of the view), so the
// instance pointer is cleared when that parent dies. GUI thread only.
class KACOREMODULE_EXPORT KaFeatureActionController : public QObject
{
    Q_OBJECT
public:
    // Null until made; later callers pass null for both.
    static KaFeatureActionController* instance(KaMapGraphicsView* view, QObject* parent);

    KaMapAction* addPointAction() const;
    KaMapAction* addLineAction() const;
    KaMapAction* addPolygonAction() const;
    KaMapAction* addSelectAction() const;
    // The editor tool (for the application and tests).
    KaMapAction* editorAction() const;
    KaMapAction* formatPainterAction() const;
    KaMapGraphicsView* mapView() const;

    bool isOnAdd() const;
    // Point, LineString, Polygon: that add tool is on; GeometryCollection: any
    // of the three.
    bool isOnAddAction(KaWkbTypes::Type type) const;
    KaWkbTypes::Type currentAddFeatureType() const;
    bool isOnSelect() const;
    bool isEditing() const;
    // Mixed layers: exactly that feature; other layers: any feature of it.
    bool isEditingFeature(KaVectorLayer* layer, qint64 fid) const;

    // Point and GeometryCollection the point tool, LineString the line tool,
    // Polygon the polygon tool; any other type leaves the tool as it is.
    void switchAddAction(KaWkbTypes::Type type);
    // Arms the format painter with the style of (layer, fid), once or
    // until another tool is installed, and installs it on every view.
    void activeFormatPainter(KaVectorLayer* layer, qint64 fid, bool isForever);
    void setSymbolStyle(KaWkbTypes::GeometryType type, KaSingleSymbolContent* style);
    void startContinueDrawing(KaVectorLayer* layer, qint64 fid, KaSingleSymbolContent* style);
    void startReverseDrawing(KaVectorLayer* layer, qint64 fid, KaSingleSymbolContent* style);
    // Refreshes the editor when it edits exactly (layer, fid).
    void updateEditing(KaVectorLayer* layer, qint64 fid);
    // Why a tool's edit of layer was not stored, in words for the user.
    static QString refusalReason(KaMapActionEdit::Refusal reason, KaVectorLayer* layer);

public slots:
    void finishEdit(KaMapAction* pJumpToAction = nullptr);
    void setCurrentEditFeature(KaVectorLayer* pLayer, KaFeatureID featureId, bool bEdit = true);

signals:
    void sigSelectFeatures(const KaSelectionMap& map);
    void sigAddFeatureSuccess();
    void sigStartCreateFeature(KaWkbTypes::GeometryType eType);
    void sigFormatPainterFinish();

private slots:
    void slotCommittedFeaturesAdded(const QString& strLayerID, const KaFeatureList& features);
    void slotAddFeature(KaLayer* pDestLayer, const KaFeature& newFeature);
    void slotAddFeatureSuccess();
    // Says why a finished drawing did not go into its layer.
    void tellAddRefused(KaLayer* layer, KaMapActionEdit::Refusal reason);
    void handOnClick(const QPoint& pixel, Qt::KeyboardModifiers modifiers);

private:
    KaFeatureActionController(KaMapGraphicsView* view, QObject* parent);
    ~KaFeatureActionController() override;
    void pickFeature(KaVectorLayer* layer, qint64 fid);

    static QPointer<KaFeatureActionController> m_pInstance;
    std::unique_ptr<KaFeatureActionControllerPrivate> d;
    friend class KaFeatureActionControllerPrivate;
};

Q_DECLARE_METATYPE(KaSelectionMap)
