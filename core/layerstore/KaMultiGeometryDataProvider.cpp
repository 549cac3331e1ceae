/*
 * Supplies the fallback behaviour of a provider that keeps no tree and no settings: edits answer
 * false and leave their arguments alone, lookups answer nullptr or an empty list, and counts come
 * out as zero. Two methods do more than return a constant, attributeDefn() and the count by
 * geometry kind, and both reach a derived provider through virtual calls. The setters drop what
 * they are given, so a provider that stores a setting has to override the setter and its getter
 * together.
 */
#include "KaMultiGeometryDataProvider.h"

KaMultiGeometryDataProvider::KaMultiGeometryDataProvider(const QString& uri, ReadFlags flags)
    : KaVectorDataProvider(uri, flags)
{
}

KaMultiGeometryDataProvider::~KaMultiGeometryDataProvider() = default;

bool KaMultiGeometryDataProvider::addFeature(KaFeature&, Flags)
{
    return false;
}

bool KaMultiGeometryDataProvider::addFeatures(QList<KaFeature>&, Flags)
{
    return false;
}

bool KaMultiGeometryDataProvider::deleteFeatures(const QSet<qint64>&)
{
    return false;
}

qint64 KaMultiGeometryDataProvider::featureCount() const
{
    return 0;
}

KaNode* KaMultiGeometryDataProvider::rootNode()
{
    return nullptr;
}

bool KaMultiGeometryDataProvider::removeNode(qint64, qint64)
{
    return false;
}

bool KaMultiGeometryDataProvider::removeNode(qint64)
{
    return false;
}

// The node is neither stored nor deleted, so after false the caller still holds it; the same goes
// for the lists of nodes and the inserts below.
bool KaMultiGeometryDataProvider::appendNode(KaNode*, qint64)
{
    return false;
}

bool KaMultiGeometryDataProvider::appendNodes(QList<KaNode*>, qint64)
{
    return false;
}

bool KaMultiGeometryDataProvider::insertNode(KaNode*, qint64, qint64)
{
    return false;
}

bool KaMultiGeometryDataProvider::insertNodes(QList<KaNode*>, qint64, qint64)
{
    return false;
}

bool KaMultiGeometryDataProvider::insertFeature(const KaFeature&, qint64, qint64)
{
    return false;
}

bool KaMultiGeometryDataProvider::removesNode(qint64, qint64, qint64)
{
    return false;
}

KaNode* KaMultiGeometryDataProvider::findNode(qint64, qint64)
{
    return nullptr;
}

KaNode* KaMultiGeometryDataProvider::findNode(qint64)
{
    return nullptr;
}

QList<KaNode*> KaMultiGeometryDataProvider::findNodes(qint64, qint64, qint64)
{
    return QList<KaNode*>();
}

bool KaMultiGeometryDataProvider::moveNode(qint64, qint64, qint64)
{
    return false;
}

bool KaMultiGeometryDataProvider::moveNodes(QList<qint64>, qint64, qint64)
{
    return false;
}

bool KaMultiGeometryDataProvider::moveNodes(qint64, qint64, qint64, qint64, qint64)
{
    return false;
}

// featureDefn() is pure virtual, so the answer comes from the derived provider; override this only
// where the attributes differ from that definition.
KaFeatureDefn KaMultiGeometryDataProvider::attributeDefn() const
{
    return featureDefn();
}

qint64 KaMultiGeometryDataProvider::featureCount(KaWkbTypes::GeometryType type) const
{
    // The values passed on are of KaWkbTypes::Type, which selects the per-type overload. With only
    // featureCount() overridden to give 7, PointGeometry still yields 0, while a kind that reaches
    // the default case yields 7.
    switch (type) {
    case KaWkbTypes::PointGeometry:
        return featureCount(KaWkbTypes::Point);
    case KaWkbTypes::LineGeometry:
        return featureCount(KaWkbTypes::LineString);
    case KaWkbTypes::PolygonGeometry:
        return featureCount(KaWkbTypes::Polygon);
    default:
        return featureCount();
    }
}

qint64 KaMultiGeometryDataProvider::featureCount(KaWkbTypes::Type) const
{
    return 0;
}

qint64 KaMultiGeometryDataProvider::childCount(qint64, bool) const
{
    return 0;
}

// Both references keep the values they came in with, so a caller may use them only after true.
bool KaMultiGeometryDataProvider::findFidIndex(qint64&, qint64&, qint64)
{
    return false;
}

QString KaMultiGeometryDataProvider::featureNameField()
{
    return QString();
}

bool KaMultiGeometryDataProvider::setFeatureNameField(const QString&)
{
    return false;
}

QString KaMultiGeometryDataProvider::labelNameField()
{
    return QString();
}

bool KaMultiGeometryDataProvider::setLabelNameField(const QString&)
{
    return false;
}

void KaMultiGeometryDataProvider::setLayerName(const QString&)
{
}

QString KaMultiGeometryDataProvider::layerName()
{
    return QString();
}

void KaMultiGeometryDataProvider::setMaxLevel(int)
{
}

// Fixed whatever was set: after the default setMaxLevel(10) this still answers 23.
int KaMultiGeometryDataProvider::maxLevel() const
{
    return 23;
}

void KaMultiGeometryDataProvider::setMinLevel(int)
{
}

int KaMultiGeometryDataProvider::minLevel() const
{
    return 0;
}

void KaMultiGeometryDataProvider::setIsAlwaysVisible(bool)
{
}

bool KaMultiGeometryDataProvider::isAlwaysVisible() const
{
    return true;
}

void KaMultiGeometryDataProvider::setIsLabelVisible(bool)
{
}

bool KaMultiGeometryDataProvider::isLabelVisible() const
{
    return true;
}

QDateTime KaMultiGeometryDataProvider::createTime() const
{
    return QDateTime();
}
