#include "KaLayerDataProvider.h"

#include "KaFailureNotice.h"
#include "KaFeatureIterator.h"
#include "KaFolder.h"
#include "KaGeometry.h"
#include "KaGeometryCalculator.h"
#include "KaLabelSettings.h"
#include "KaLabelSettingsContent.h"
#include "KaLayerSpatialiteDB.h"
#include "KaMultiGeometryFeature.h"
#include "KaSingleSymbolContent.h"
#include "KaStyleConfig.h"
#include "KaSymbol.h"
#include "KaSystemFields.h"
#include "KaVectorLayer.h"

#include <QJsonDocument>
#include <memory>
#include <QtDebug>

namespace
{
const char* const kStyleFailed = "[AddStyle]添加样式到数据失败"; // not shown: log text
}

// Fills the system fields the layer has and the feature leaves empty; a
// value already set is never overwritten. Lengths in metres and areas in
// square metres on the layer's ellipsoid.
void KaLayerDataProvider::fillSystemFields(KaFeature& feature)
{
    // The calculator is shared by every caller of this provider.
    std::lock_guard<std::mutex> locker(m_calculatorMutex);
    kaFillSystemFields(feature, attributeDefn(), *m_calculator);
}

// The texts of the default symbol and label of a new mixed-layer feature of
// the feature's geometry kind; the defaults missing so far are made from the
// style settings. False when the feature has no geometry.
bool KaLayerDataProvider::defaultStyleTexts(const KaFeature& feature, QString& symbolText, QString& labelText)
{
    symbolText.clear();
    labelText.clear();
    KaSingleSymbolContent symbol;
    KaLabelSettingsContent label;
    {
        std::lock_guard<std::mutex> locker(m_defaultsMutex);
        KaStyleConfig* config = KaStyleConfig::instance();
        KaSingleSymbolContent* symbols[3] = {config->mixedLayerMarkerSymbolContent(),
                                             config->mixedLayerLineSymbolContent(),
                                             config->mixedLayerPolygonSymbolContent()};
        KaLabelSettingsContent* labels[3] = {config->mixedLayerMarkerLabelContent(),
                                             config->mixedLayerLineLabelContent(),
                                             config->mixedLayerPolygonLabelContent()};
        for (int i = 0; i < 3; ++i) {
            if (!m_defaultSymbols[i] && symbols[i])
                m_defaultSymbols[i].reset(symbols[i]->toKaSymbol());
            if (!m_defaultLabels[i] && labels[i])
                m_defaultLabels[i].reset(labels[i]->toKaLabelSettings());
        }
        if (!feature.hasGeometry())
            return false;
        // Collections and unknown kinds take the point defaults.
        const KaWkbTypes::GeometryType kind = feature.geometry()->geometryType();
        const int slot = kind == KaWkbTypes::UnknownGeometry ? 0 : styleSlotOf(kind);
        if (slot >= 0) {
            if (m_defaultSymbols[slot])
                symbol.fromKaSymbol(m_defaultSymbols[slot].get());
            if (m_defaultLabels[slot])
                label.fromKaLabelSettings(m_defaultLabels[slot].get());
        }
    }
    if (symbol.IsValid())
        symbolText = QString::fromUtf8(QJsonDocument(symbol.toJson()).toJson(QJsonDocument::Indented));
    labelText = QString::fromUtf8(QJsonDocument(label.toJson()).toJson(QJsonDocument::Indented));
    return true;
}

// Writes one new feature with its default style and label in a mixed layer:
// both rows are stored (or found) first and the feature row points at them
// when it is written, so a feature is never stored without its style.
bool KaLayerDataProvider::writeNewFeature(KaFeature& feature, qint64 parentId)
{
    QString symbolText;
    QString labelText;
    if (!defaultStyleTexts(feature, symbolText, labelText))
        return m_store->addFeature(feature, parentId, -1); // refused by the store: no geometry
    qint64 styleId = -1;
    if (!symbolText.isEmpty() && !m_store->addSymbolStyle(symbolText, {}, styleId)) {
        qDebug() << kStyleFailed;
        return false;
    }
    const qint64 labelId = m_store->addLabelStyle(labelText, {});
    if (labelId == -1) {
        qDebug() << kStyleFailed;
        return false;
    }
    // The copy keeps the class of the caller's feature: a mixed-layer
    // feature brings its own stored type.
    auto* node = dynamic_cast<KaMultiGeometryFeature*>(&feature);
    std::unique_ptr<KaFeature> written(node ? new KaMultiGeometryFeature(*node) : new KaFeature(feature));
    const bool carried = written->setField(QStringLiteral("ka_symbol"), styleId == -1 ? QVariant() : QVariant(styleId))
                         && written->setField(QStringLiteral("ka_label"), QVariant(labelId));
    if (!m_store->addFeature(*written, parentId, -1))
        return false;
    const qint64 id = written->FID();
    if (!carried) {
        // A feature without the tree fields is pointed at its rows after the
        // write; when that fails the new row is removed again.
        qint64 ignored = -1;
        const QSet<qint64> ids{id};
        if ((!symbolText.isEmpty() && !m_store->addSymbolStyle(symbolText, ids, ignored))
            || m_store->addLabelStyle(labelText, ids) == -1) {
            qDebug() << kStyleFailed;
            m_store->deleteFeatures(ids);
            return false;
        }
    }
    feature.setFID(id);
    feature.setField(QStringLiteral("ka_symbol"), styleId == -1 ? QVariant() : QVariant(styleId));
    feature.setField(QStringLiteral("ka_label"), QVariant(labelId));
    if (node) {
        node->SetStyleKey(styleId == -1 ? QString() : QString::number(styleId));
        node->setLabelStyleKey(labelId);
    }
    if (styleId != -1)
        emit sigFeatureSymbolChanged({id});
    return true;
}

bool KaLayerDataProvider::addFeature(KaFeature& feature, Flags)
{
    if (!m_store)
        return false;
    auto* node = dynamic_cast<KaMultiGeometryFeature*>(&feature);
    const bool mixed = isMixedLayer();
    if (!mixed && node) {
        node->SetStyleKey(QString::number(m_store->defaultSymbolStyleKeyId()));
        node->setLabelStyleKey(m_store->defaultLabelStyleKeyId());
    }
    fillSystemFields(feature);
    const qint64 parentId = node && node->GetParent() ? node->GetParent()->FolderId() : -1;
    if (mixed && (!node || node->GetStyleKey().isEmpty()))
        return writeNewFeature(feature, parentId);
    return m_store->addFeature(feature, parentId, -1);
}

bool KaLayerDataProvider::addFeatures(QList<KaFeature>& features, Flags flags)
{
    bool ok = true;
    for (KaFeature& feature : features)
        ok = addFeature(feature, flags) && ok;
    return ok;
}

bool KaLayerDataProvider::addFeatures(KaFeatureIterator& iterator, Flags flags)
{
    if (!m_store)
        return false;
    KaFeature feature;
    while (iterator.next(feature)) {
        if (!addFeature(feature, flags))
            return false;
    }
    return true;
}

bool KaLayerDataProvider::changeFieldValues(const KaFeatureChangedFieldsMap& values)
{
    return m_store && m_store->changeFieldValues(values);
}

bool KaLayerDataProvider::changeGeometryValues(const QMap<qint64, KaGeometry*>& geometries)
{
    return m_store && !geometries.isEmpty() && m_store->changeGeometryValues(geometries);
}

bool KaLayerDataProvider::deleteFeatures(const QSet<qint64>& ids)
{
    return m_store && m_store->deleteFeatures(ids);
}

bool KaLayerDataProvider::undoDeleteFeatures(const QSet<qint64>& ids, int index, qint64 parentId)
{
    return m_store && m_store->undoDeleteFeatures(ids, index, parentId);
}

bool KaLayerDataProvider::undoDeleteFeatureRun(const QList<qint64>& ids, int index, qint64 parentId)
{
    return m_store && m_store->undoDeleteFeatureRun(ids, index, parentId);
}

bool KaLayerDataProvider::restoreFeatureRuns(qint64 parentId, const QVector<QPair<qint64, QList<qint64>>>& runs)
{
    return m_store && m_store->restoreFeatureRuns(parentId, runs);
}

bool KaLayerDataProvider::addFeatureDefn(const KaFeatureDefn& newFields)
{
    return m_store && m_store->addFeatureDefn(newFields);
}

bool KaLayerDataProvider::deleteFields(const QSet<int>& indexes)
{
    return m_store && !indexes.isEmpty() && m_store->deleteFields(indexes);
}

bool KaLayerDataProvider::undoDeleteFields(const QMap<QString, int>& nameToMapping)
{
    return m_store && m_store->undoDeleteFields(nameToMapping);
}

bool KaLayerDataProvider::changeFields(const QMap<QString, int>& hide, const QMap<QString, int>& show,
                                       const KaFeatureDefn& add)
{
    return m_store && m_store->changeFields(hide, show, add);
}

qint64 KaLayerDataProvider::dataVersion()
{
    return m_store ? m_store->drawingDataVersion() : -1;
}

QSet<qint64> KaLayerDataProvider::existingFeatureIds(const QSet<qint64>& ids)
{
    if (!m_store || ids.isEmpty())
        return {};
    const QList<qint64> live = m_store->liveFeatureIds(QList<qint64>(ids.cbegin(), ids.cend()));
    return QSet<qint64>(live.cbegin(), live.cend());
}

QList<qint64> KaLayerDataProvider::expressionFilterFeatures(const QString& where, QString* error)
{
    if (m_store)
        return m_store->expressionFilterFeatures(where, error);
    if (error)
        *error = refusalReason(nullptr);
    return QList<qint64>();
}

QMap<QString, int> KaLayerDataProvider::filedMapping(const QStringList& names)
{
    return m_store ? m_store->filedMapping(names) : QMap<QString, int>();
}

bool KaLayerDataProvider::exist(qint64 id, bool& deleted)
{
    return m_store && m_store->exist(id, deleted);
}

bool KaLayerDataProvider::stepMayChange()
{
    return !m_store || m_store->stepMayChange();
}

QString KaLayerDataProvider::refusalReason(KaVectorLayer* layer)
{
    if (!layer)
        return QCoreApplication::translate("KaFailureNotice", "the layer is closed");
    if (layer->isReadOnly())
        return QCoreApplication::translate("KaFailureNotice", "the layer is read-only");
    auto* own = qobject_cast<KaLayerDataProvider*>(layer->dataProvider());
    if (own && own->m_store)
        return own->m_store->failureReason();
    const QStringList errors = layer->commitErrors();
    const QString error = errors.isEmpty() ? layer->lastError() : errors.join(QStringLiteral("; "));
    // A data source names its file before any "|" options.
    const QString file =
        layer->dataProvider() ? layer->dataProvider()->dataSourceUri().section(QLatin1Char('|'), 0, 0) : QString();
    const QString reported = KaFailureNotice::reportedReason(error);
    if (file.isEmpty() || file.startsWith(QLatin1Char(':')))
        return reported;
    return KaFailureNotice::fileReason(file, reported);
}
