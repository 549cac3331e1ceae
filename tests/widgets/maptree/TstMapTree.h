#pragma once

// Shared by the layer tree tests: a widget with the view's protected helpers
// opened up, the catalogue built from a short text, and the two dumps every
// test compares: the tree as the model shows it and the catalogue as sqlite3
// reads it from the file (links walked both ways).

#include "KaConfigIni.h"
#include "KaCoreModule.h"
#include "KaFeature.h"
#include "KaFolder.h"
#include "KaGeometry.h"
#include "KaGeometryFactory.h"
#include "KaLayerDataProvider.h"
#include "KaLayerSpatialiteDB.h"
#include "KaStyleConfig.h"
#include "KaSingleSymbolContent.h"
#include "KaMapKaLayersProvider.h"
#include "KaMapTreeDataItem.h"
#include "KaMapTreeModel.h"
#include "KaMapTreeWidget.h"
#include "KaMapVectorRootItem.h"
#include "KaMessageBox.h"
#include "KaSqliteShell.h"
#include "KaTestSupport.h"
#include "KaVectorLayer.h"
#include "KaVectorTreeItem.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QPushButton>
#include <QTimer>
#include <QUndoStack>
#include <QTest>

#include <memory>

class TstTreeWidget : public KaMapTreeWidget
{
public:
    using KaMapTreeView::removeMovedPlaceholders;
};

namespace TstMapTree
{
inline QString catalogue()
{
    return KaMapVectorRootItem::cataloguePath();
}

inline QString sql(const QString& path, const QString& statement)
{
    return KaTest::sqliteTool(path, statement).trimmed();
}

inline QString checkMark(int state)
{
    return state == Qt::Checked     ? QStringLiteral("")
           : state == Qt::Unchecked ? QStringLiteral("-")
                                    : QStringLiteral("~");
}

// Fresh program folder with settings and an empty catalogue folder.
inline void resetProgram()
{
    const QString dir = KaTest::resetProgramDir();
    KaConfigIni::setConfigPath(dir + QStringLiteral("/config.ini"));
    QDir().mkpath(QFileInfo(catalogue()).absolutePath());
}

// Files a tree written as "A[A1[A11],A2],B,p:P1" into the catalogue; a
// prefix p:, l:, g: or m: makes a point, line, polygon or mixed layer, a
// trailing "-" an unchecked entry. Returns the ids by name.
inline QHash<QString, int> buildCatalogue(const QString& text)
{
    QHash<QString, int> ids;
    KaMapKaLayersProvider provider(catalogue());
    QVector<int> parents{-1};
    QVector<int> previous{-1};
    QString token;
    auto flush = [&] {
        if (token.isEmpty())
            return;
        KaMapCore::E_KA_LAYERS_TYPE type = KaMapCore::E_KA_LAYERS_FOLDER;
        QString name = token;
        const QHash<QChar, KaMapCore::E_KA_LAYERS_TYPE> kinds{{'p', KaMapCore::E_KA_LAYERS_POINT},
                                                              {'l', KaMapCore::E_KA_LAYERS_LINE},
                                                              {'g', KaMapCore::E_KA_LAYERS_POLYGON},
                                                              {'m', KaMapCore::E_KA_LAYERS_MIXED}};
        if (name.size() > 2 && name.at(1) == QLatin1Char(':')) {
            type = kinds.value(name.at(0));
            name = name.mid(2);
        }
        const bool unchecked = name.endsWith(QLatin1Char('-'));
        if (unchecked)
            name.chop(1);
        const int id = provider.insert(name, type, parents.last(), previous.last());
        if (unchecked)
            provider.setCheckState(id, Qt::Unchecked);
        ids.insert(name, id);
        previous.last() = id;
        token.clear();
    };
    for (const QChar c : text) {
        if (c == QLatin1Char('[')) {
            const QString name = token.section(QLatin1Char(':'), -1).remove(QLatin1Char('-'));
            flush();
            parents.append(ids.value(name));
            previous.append(-1);
        } else if (c == QLatin1Char(']')) {
            flush();
            parents.removeLast();
            previous.removeLast();
        } else if (c == QLatin1Char(',')) {
            flush();
        } else {
            token.append(c);
        }
    }
    flush();
    return ids;
}

inline QString layerFile(int catalogueId)
{
    KaMapKaLayersProvider provider(catalogue());
    return provider.GetPath(catalogueId) + QStringLiteral("/ka_layer.db");
}

// Writes the file of a catalogue layer as the layer item would create it,
// with features named as listed: "a,b" for a point, line or polygon layer;
// the n-th feature lies at offset + n degrees east (points on the diagonal);
// for a mixed layer folders too, "F1[a,b,F2[c]],d". In a mixed layer names
// starting with "line" or "poly" get that geometry, others a point.
inline bool fillLayer(int catalogueId, KaMapCore::E_KA_LAYERS_TYPE type, const QString& content,
                      const QString& name = QStringLiteral("layer"), int offset = 0)
{
    // Features of a mixed layer get the default symbol of their kind, as the
    // drawing tools give them.
    QHash<int, QSet<qint64>> byKind;
    bool ok = true;
    {
        KaLayerSpatialiteDB store(layerFile(catalogueId));
        KaLayer_Spatialite::ST_KA_LAYER_PROPERTIES properties;
        properties.name = name;
        properties.layerType = type == KaMapCore::E_KA_LAYERS_MIXED ? 7 : int(type);
        properties.nameField = KaCoreModule::defaultFeatureNameField();
        properties.labelField = properties.nameField;
        properties.fields = KaCoreModule::defaultSystemFeatureDefn(type);
        if (!store.isValid() || !store.InitKaLayerDbOnCreate(properties))
            return false;
        // The n-th feature stands at offset + n degrees (a point at (x, x)).
        int n = offset;
        auto wkt = [&](const QString& featureName) {
            ++n;
            const bool line = type == KaMapCore::E_KA_LAYERS_LINE || featureName.startsWith(QLatin1String("line"));
            const bool polygon =
                type == KaMapCore::E_KA_LAYERS_POLYGON || featureName.startsWith(QLatin1String("poly"));
            if (line)
                return QStringLiteral("LINESTRING(%1 0, %1 1)").arg(n);
            if (polygon)
                return QStringLiteral("POLYGON((%1 0, %2 0, %2 1, %1 0))").arg(n).arg(n + 0.5);
            return QStringLiteral("POINT(%1 %1)").arg(n);
        };
        QVector<qint64> parents{-1};
        QString token;
        auto flushFeature = [&] {
            if (token.isEmpty())
                return;
            KaFeature f(store.featureDefn());
            KaGeometry* geometry = KaGeometryFactory::fromWKT(wkt(token));
            f.setGeometry(geometry);
            KaGeometryFactory::destroyGeometry(geometry);
            f.setField(KaCoreModule::defaultFeatureNameField(), token);
            QList<KaFeature> one{f};
            ok = store.addFeatures(one, parents.last()) && ok;
            byKind[int(f.geometry()->geometryType())].insert(one.first().id());
            token.clear();
        };
        for (const QChar c : content) {
            if (c == QLatin1Char('[')) {
                KaFolder folder;
                folder.SetName(token);
                ok = store.AddFolder(&folder, parents.last(), -1) && ok;
                parents.append(folder.FolderId());
                token.clear();
            } else if (c == QLatin1Char(']')) {
                flushFeature();
                parents.removeLast();
            } else if (c == QLatin1Char(',')) {
                flushFeature();
            } else {
                token.append(c);
            }
        }
        flushFeature();
    }
    if (type != KaMapCore::E_KA_LAYERS_MIXED || !ok)
        return ok;
    KaLayerDataProvider provider(layerFile(catalogueId));
    for (auto it = byKind.cbegin(); it != byKind.cend(); ++it) {
        const KaSymbolContent* content =
            KaStyleConfig::instance()->defaultFeatureSymbolContent(static_cast<KaWkbTypes::GeometryType>(it.key()));
        ok = content && provider.addSymbolStyle(content, it.value()) >= 0 && ok;
    }
    return ok;
}

// A mixed layer file of count points named "pt <n>", directly under the
// layer or spread over the given number of sub-folders.
inline bool fillMixedPoints(int catalogueId, int count, int folders = 0)
{
    KaLayerSpatialiteDB store(layerFile(catalogueId));
    KaLayer_Spatialite::ST_KA_LAYER_PROPERTIES properties;
    properties.name = QStringLiteral("points");
    properties.layerType = 7;
    properties.nameField = KaCoreModule::defaultFeatureNameField();
    properties.labelField = properties.nameField;
    properties.fields = KaCoreModule::defaultSystemFeatureDefn(KaMapCore::E_KA_LAYERS_MIXED);
    if (!store.isValid() || !store.InitKaLayerDbOnCreate(properties))
        return false;
    const int parents = qMax(1, folders);
    int n = 0;
    for (int p = 0; p < parents; ++p) {
        qint64 parentId = -1;
        if (folders > 0) {
            KaFolder folder;
            folder.SetName(QStringLiteral("folder %1").arg(p));
            if (!store.AddFolder(&folder, -1, -1))
                return false;
            parentId = folder.FolderId();
        }
        QList<KaFeature> batch;
        for (int i = 0; i < count / parents; ++i, ++n) {
            KaFeature f(store.featureDefn());
            KaGeometry* point =
                KaGeometryFactory::fromWKT(QStringLiteral("POINT(%1 %2)").arg(n % 360 - 180).arg(n % 170 - 85));
            f.setGeometry(point);
            KaGeometryFactory::destroyGeometry(point);
            f.setField(KaCoreModule::defaultFeatureNameField(), QStringLiteral("pt %1").arg(n));
            batch.append(f);
        }
        if (!store.addFeatures(batch, parentId))
            return false;
    }
    return true;
}

// Live features of a layer file in tree order with their names and whether
// the 0x40000000 show bit is set ("-" when not), as sqlite3 reads them.
// Column of the attribute table that holds "ka_name".
inline QString nameColumn(const QString& path)
{
    return QStringLiteral("field_")
           + sql(path,
                 QStringLiteral("SELECT mapping FROM attribute_field WHERE name = 'ka_name' AND field_deleted = 0"));
}

inline qint64 fidOf(const QString& path, const QString& name)
{
    return sql(path, QStringLiteral("SELECT fid FROM attribute WHERE %1 = '%2'").arg(nameColumn(path), name))
        .toLongLong();
}

inline QString layerDump(const QString& path)
{
    const QString shown = QStringLiteral("CASE WHEN f.status & 1073741824 THEN '' ELSE '-' END");
    const QString column = nameColumn(path);
    if (sql(path, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'index_data'")) != QLatin1String("1"))
        return sql(path, QStringLiteral("SELECT group_concat(n, ',') FROM (SELECT a.%2 || %1 AS n FROM feature f "
                                        "JOIN attribute a ON a.fid = f.fid WHERE f.deleted = 0 ORDER BY f.fid)")
                             .arg(shown, column));
    // Folders as "name[children]", walked by order key.
    return sql(
        path,
        QStringLiteral("WITH RECURSIVE t(fid, parent, depth, k) AS (SELECT -1, NULL, 0, '' UNION ALL "
                       " SELECT i.fid, i.parent_fid, t.depth + 1, t.k || printf('%08d.', i.index_id) FROM index_data i "
                       " JOIN t ON i.parent_fid = t.fid JOIN feature f ON f.fid = i.fid AND f.deleted = 0) "
                       "SELECT group_concat(n, ',') FROM (SELECT t.depth || ':' || coalesce(fe.name, a.%2) || %1 AS n "
                       "FROM t JOIN feature f ON f.fid = t.fid LEFT JOIN folder_extent fe ON fe.fid = f.fid "
                       "LEFT JOIN attribute a ON a.fid = f.fid WHERE t.fid != -1 ORDER BY t.k)")
            .arg(shown, column));
}

// The live catalogue as sqlite3 reads it: children in next_id order, every
// prev_id checked against the walk; "-" unchecked, "~" partly checked.
inline QString catalogueDump(const QString& path = catalogue())
{
    const QString rows = sql(
        path,
        QStringLiteral(
            "SELECT id, parent_id, prev_id, next_id, visible, type, name FROM layers WHERE deleted = 0 ORDER BY id"));
    struct Row
    {
        int parent, prev, next, visible, type;
        QString name;
    };
    QMap<int, Row> byId;
    QMultiMap<int, int> children;
    for (const QString& line : rows.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList f = line.split(QLatin1Char('|'));
        Row r{f.at(1).toInt(), f.at(2).toInt(), f.at(3).toInt(),
              f.at(4).toInt(), f.at(5).toInt(), f.mid(6).join(QLatin1Char('|'))};
        byId.insert(f.at(0).toInt(), r);
        children.insert(r.parent, f.at(0).toInt());
    }
    std::function<QString(int)> walk = [&](int parent) {
        const QList<int> ids = children.values(parent);
        int first = -1;
        for (int id : ids) {
            if (byId.value(id).prev == -1)
                first = (first == -1) ? id : -2;
        }
        if (ids.isEmpty())
            return QString();
        if (first < 0)
            return QStringLiteral("<broken>");
        QStringList parts;
        int previous = -1;
        for (int id = first; id != -1 && parts.size() <= ids.size(); id = byId.value(id).next) {
            if (!byId.contains(id) || byId.value(id).prev != previous || byId.value(id).parent != parent)
                return parts.join(QLatin1Char(',')) + QStringLiteral(",<broken>");
            const Row& r = byId[id];
            static const char* prefixes[] = {"", "p:", "l:", "g:", "m:"};
            QString part = QString::fromLatin1(r.type >= 0 && r.type <= 4 ? prefixes[r.type] : "?:") + r.name
                           + checkMark(r.visible);
            const QString below = walk(id);
            if (!below.isEmpty())
                part += QLatin1Char('[') + below + QLatin1Char(']');
            parts << part;
            previous = id;
        }
        if (parts.size() != ids.size())
            parts << QStringLiteral("<broken>");
        return parts.join(QLatin1Char(','));
    };
    return walk(-1);
}

inline QString kindPrefix(const KaMapTreeDataItem* item)
{
    switch (item->type()) {
    case E_KA_TREE_ITEM_POINT_LAYER:
        return QStringLiteral("p:");
    case E_KA_TREE_ITEM_LINE_LAYER:
        return QStringLiteral("l:");
    case E_KA_TREE_ITEM_POLYGON_LAYER:
        return QStringLiteral("g:");
    case E_KA_TREE_ITEM_MIXED_LAYER:
        return QStringLiteral("m:");
    case E_KA_TREE_ITEM_LAYER_FOLDER:
        return QString();
    default:
        return QStringLiteral("?:");
    }
}

// The native root's subtree as the model shows it, in the catalogue dump's
// form (feature rows of mixed layers are not part of it).
inline QString treeDump(KaMapTreeModel* model)
{
    std::function<QString(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        QStringList parts;
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex index = model->index(row, 0, parent);
            KaMapTreeDataItem* item = model->itemFromIndex(index);
            QString part = kindPrefix(item) + item->name() + checkMark(item->checkState());
            if (item->type() == E_KA_TREE_ITEM_LAYER_FOLDER) {
                const QString below = walk(index);
                if (!below.isEmpty())
                    part += QLatin1Char('[') + below + QLatin1Char(']');
            }
            parts << part;
        }
        return parts.join(QLatin1Char(','));
    };
    return walk(model->index(0, 0));
}

// Every item of the tree by name, opening each folder, layer and feature
// folder on the way.
inline KaMapTreeDataItem* itemNamed(KaMapTreeModel* model, const QString& name,
                                    const QModelIndex& parent = QModelIndex())
{
    while (model->canFetchMore(parent))
        model->fetchMore(parent);
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        KaMapTreeDataItem* item = model->itemFromIndex(index);
        if (item && item->name() == name)
            return item;
        if (KaMapTreeDataItem* found = itemNamed(model, name, index))
            return found;
    }
    return nullptr;
}

inline KaMapTreeDataItem* findItem(KaMapTreeModel* model, const QString& name,
                                   const QModelIndex& parent = QModelIndex())
{
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        KaMapTreeDataItem* item = model->itemFromIndex(index);
        if (item && item->name() == name)
            return item;
        if (item && item->type() <= E_KA_TREE_ITEM_LAYER_FOLDER && item->type() != E_KA_TREE_ITEM_MIXED_LAYER) {
            if (KaMapTreeDataItem* found = findItem(model, name, index))
                return found;
        }
    }
    return nullptr;
}

// The layer item called name, as findItem finds it, and its layer: none
// when the tree has no such layer of features.
inline KaVectorTreeItem* vectorItem(KaMapTreeModel* model, const QString& name)
{
    return dynamic_cast<KaVectorTreeItem*>(findItem(model, name));
}
inline KaVectorLayer* vectorLayer(KaMapTreeModel* model, const QString& name)
{
    KaVectorTreeItem* item = vectorItem(model, name);
    return item ? item->layer() : nullptr;
}

// Answers every message box shown while alive, Yes where there is one, and
// keeps their texts.
class BoxAnswerer : public QObject
{
public:
    BoxAnswerer()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<KaMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            texts << box->text();
            QAbstractButton* button = box->button(KaMessageBox::Yes);
            if (!button)
                button = box->button(KaMessageBox::Ok);
            if (button)
                button->click();
        });
        m_timer.start(5);
    }

    QStringList texts;

private:
    QTimer m_timer;
};

// Undoes the newest step, made before another program put the layer's main
// file back without its log: the step leaves History at once, its one line
// shown (boxes: a BoxAnswerer or a KaTest::MessageBoxWatcher), and nothing
// on the way takes it for a change the file refused or a row it lacks.
// steps: History's count before the replacement.
template <typename Boxes>
void undoLeavesHistoryAtOnce(QUndoStack* stack, int steps, Boxes& boxes)
{
    static QStringList logged;
    logged.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) { logged << message; });
    stack->undo();
    qInstallMessageHandler(previous);
    QCOMPARE(stack->count(), steps - 1);
    QTRY_COMPARE(boxes.texts.size(), 1);
    QVERIFY2(boxes.texts.first().startsWith(QStringLiteral("Undoing \"Layer Field Value Changed\" was dropped: "
                                                           "another program replaced the file of \"")),
             qPrintable(boxes.texts.first()));
    for (const QString& line : qAsConst(logged))
        QVERIFY2(!line.contains(QLatin1String("refused the change")) && !line.contains(QLatin1String("not exist")),
                 qPrintable(line));
}

inline std::unique_ptr<TstTreeWidget> newWidget()
{
    std::unique_ptr<TstTreeWidget> widget(new TstTreeWidget);
    widget->resize(400, 800);
    widget->initialize();
    widget->show();
    widget->expandAll();
    return widget;
}

// Commands hold items of the tree: they go before the widget.
inline void closeWidget(std::unique_ptr<TstTreeWidget>& widget)
{
    KaCoreModule::undoStackRelease();
    widget.reset();
}
}
