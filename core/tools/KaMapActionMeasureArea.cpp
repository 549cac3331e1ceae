/*
 * Gives the shared measuring tool its polygon behaviour: the bands and label box it draws with,
 * the check and conversion that turn the current band into a feature, and the preview of a dragged
 * vertex. The two preview methods share no field; they agree only on the order of points in the
 * edit band, so they must be changed together.
 */
#include "KaMapActionMeasureArea.h"

#include "KaCalculateAreaBubbleRubberBand.h"
#include "KaCore.h"
#include "KaGeometryCollection.h"
#include "KaRubberBand.h"
#include "KaVectorLayer.h"

#include <memory>

KaMapActionMeasureArea::KaMapActionMeasureArea(KaMapGraphicsView* view, KaVectorLayer* layer)
    : KaMapActionMeasure(view, layer)
{
    // Called here and not in the base constructor, where calls to the pure virtual create methods
    // could not yet reach this class.
    createItems();
}

KaMapActionMeasureArea::~KaMapActionMeasureArea() = default;

KaRubberBand* KaMapActionMeasureArea::createMeasureBand()
{
    KaRubberBand* band = createRubberBand(KaWkbTypes::PolygonGeometry, false);
    if (band) {
        band->setStrokeColor(QColor(QStringLiteral("#FA7E06")));
        band->setBrushColor(QColor(255, 255, 255, 63));
    }
    return band;
}

KaRubberBand* KaMapActionMeasureArea::createEditBand()
{
    KaRubberBand* band = createRubberBand(KaWkbTypes::PolygonGeometry, true);
    if (band) {
        band->setStrokeColor(QColor(QStringLiteral("#FA7E06")));
        band->setBrushColor(QColor(0, 0, 0, 0));
    }
    return band;
}

KaMeasureBubble* KaMapActionMeasureArea::createBubble()
{
    return new KaCalculateAreaBubbleRubberBand(mapView());
}

// Counts distinct vertices because the band can hold the same point more than once: clicks at A, B
// and B give three vertices but only two distinct ones, and no area.
bool KaMapActionMeasureArea::buildFeature(KaFeature& feature)
{
    KaRubberBand* band = currentBand();
    if (!band)
        return false;
    QVector<KaPointXY> distinct;
    for (int i = 0; i < band->numOfVertices(); ++i) {
        const KaPointXY point = band->pointAt(0, i);
        if (!distinct.contains(point))
            distinct << point;
    }
    if (distinct.size() < 3) {
        KaCore::log(KaLogInfo, QStringLiteral("[Measure area]:fewer than three distinct vertices make no area; "
                                              "nothing is stored"));
        return false;
    }
    feature.setField(QStringLiteral("Name"), QStringLiteral("1"));
    // The band's geometry is a collection owned here and freed on return, so its first part is
    // cloned before buildGeometry takes it over.
    std::unique_ptr<KaGeometry> multi(band->asGeometry());
    KaGeometryCollection* collection = KaGeometryCollection::cast(multi.get());
    KaGeometry* polygon = collection && collection->numGeometries() > 0 ? collection->geometryN(0) : nullptr;
    return buildGeometry(feature, polygon ? polygon->clone() : nullptr);
}

int KaMapActionMeasureArea::startDragPreview(const Items& items, int index, const KaPointXY& point)
{
    // The stored ring repeats its first vertex at the end.
    const int count = items.band->geomVertexCount(0);
    const int i = index == count ? 0 : index;
    // The band receives previous, dragged, next, dragged. With count 4, index 4 is the closing
    // copy and becomes 0, whose neighbours are 3 and 1; index 3 has neighbours 2 and 0.
    editBand()->addPoint(items.band->pointAt(0, i == 0 ? count - 1 : i - 1), true, 0, 0);
    editBand()->addPoint(point, true, 0, 0);
    editBand()->addPoint(items.band->pointAt(0, i + 1 == count ? 0 : i + 1), true, 0, 0);
    editBand()->addPoint(point, true, 0, 0);
    return i;
}

void KaMapActionMeasureArea::moveDragPreview(const KaPointXY& point)
{
    // Both copies of the dragged vertex follow, so the preview shows just
    // the two edges that meet there.
    editBand()->movePoint(1, point, 0, 0);
    editBand()->moveLastPoint(point, 0, 0);
}

QString KaMapActionMeasureArea::addMacroName() const
{
    return QStringLiteral("AddTempPolygon");
}

QString KaMapActionMeasureArea::deleteMacroName() const
{
    return QStringLiteral("TempPolygonLayer_deleteFeature");
}

QString KaMapActionMeasureArea::storeFailedText() const
{
    return QStringLiteral("测量面积图层添加测量数据提交失败！Error:"); // not shown: logged when a commit fails
}

QString KaMapActionMeasureArea::deleteFailedText() const
{
    return QStringLiteral("测量面积图层删除测量数据提交失败！Error:"); // not shown: logged when a commit fails
}

QString KaMapActionMeasureArea::moveFailedText() const
{
    return QStringLiteral("测量面积图层修改更新测量数据提交失败！Error:"); // not shown: logged when a commit fails
}
