/*
 * Gives the shared measuring tool its polyline behaviour: line bands, the label box, the feature
 * to store and the preview of a dragged vertex. Unlike a ring, a line has ends with one neighbour,
 * so the drag preview holds two or three points, and m_previewIndex carries the place of the
 * dragged one from the start of the drag to the moves.
 */
#include "KaMapActionMeasureDistance.h"

#include "KaCustomBubbleRubberBand.h"
#include "KaRubberBand.h"
#include "KaVectorLayer.h"

KaMapActionMeasureDistance::KaMapActionMeasureDistance(KaMapGraphicsView* view, KaVectorLayer* layer)
    : KaMapActionMeasure(view, layer)
{
    // The create methods are virtual, so this has to wait until the base constructor is done.
    createItems();
}

KaMapActionMeasureDistance::~KaMapActionMeasureDistance() = default;

KaRubberBand* KaMapActionMeasureDistance::createMeasureBand()
{
    KaRubberBand* band = createRubberBand(KaWkbTypes::LineGeometry, false);
    if (band)
        band->setColor(QColor(QStringLiteral("#FA7E06")));
    return band;
}

KaRubberBand* KaMapActionMeasureDistance::createEditBand()
{
    KaRubberBand* band = createRubberBand(KaWkbTypes::LineGeometry, true);
    if (band)
        band->setColor(QColor(QStringLiteral("#FA7E06")));
    return band;
}

KaMeasureBubble* KaMapActionMeasureDistance::createBubble()
{
    return new KaCustomBubbleRubberBand(mapView());
}

bool KaMapActionMeasureDistance::buildFeature(KaFeature& feature)
{
    // A line needs two vertices; a single point would also leave a
    // measurement without a delete button.
    if (!currentBand() || currentBand()->numOfVertices() < 2)
        return false;
    feature.setField(QStringLiteral("Name"), QString());
    return buildGeometry(feature, currentBand()->asGeometry());
}

// For a line of three vertices, index 0 previews vertices 0 and 1 with m_previewIndex 0, index 1
// previews all three with m_previewIndex 1, and index 2 previews 1 and 2, again with 1. These
// positions count from the start of the edit band, so it must be empty beforehand.
int KaMapActionMeasureDistance::startDragPreview(const Items& items, int index, const KaPointXY&)
{
    const int count = items.band->geomVertexCount(0);
    if (index > 0)
        editBand()->addPoint(items.band->pointAt(0, index - 1), true, 0, 0);
    editBand()->addPoint(items.band->pointAt(0, index), true, 0, 0);
    if (index < count - 1)
        editBand()->addPoint(items.band->pointAt(0, index + 1), true, 0, 0);
    m_previewIndex = index == 0 ? 0 : 1;
    return index;
}

void KaMapActionMeasureDistance::moveDragPreview(const KaPointXY& point)
{
    editBand()->movePoint(m_previewIndex, point, 0, 0);
}

QString KaMapActionMeasureDistance::addMacroName() const
{
    return QStringLiteral("AddTempLine");
}

QString KaMapActionMeasureDistance::deleteMacroName() const
{
    return QStringLiteral("TempLineLayer_deleteFeature");
}

QString KaMapActionMeasureDistance::storeFailedText() const
{
    return QStringLiteral("测量距离图层添加测量数据提交失败！Error:"); // not shown: logged when a commit fails
}

QString KaMapActionMeasureDistance::deleteFailedText() const
{
    return QStringLiteral("测量距离图层修改更新测量数据提交失败！Error:"); // not shown: logged when a commit fails
}

QString KaMapActionMeasureDistance::moveFailedText() const
{
    return QStringLiteral("测量距离图层修改更新测量数据提交失败！Error:"); // not shown: logged when a commit fails
}
