#pragma once

// Shared by the layer tree tests: a widget with the view's protected helpers
// opened up, the catalogue built from a short text, and the two dumps every
// test compares: the tree as the model shows it and the catalogue as sqlite3
// reads it from the file (links walked both ways).

#include "KaConfigIni.h"
#include "KaCoreModule.h"
#include "KaMapKaLayersProvider.h"
#include "KaMapTreeDataItem.h"
#include "KaMapTreeModel.h"
#include "KaMapTreeWidget.h"
#include "KaMapVectorRootItem.h"
#include "KaTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QUndoStack>
#include <QtTest>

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
    return KaTest::runTool(QStringLiteral("sqlite3"), {path, statement}).trimmed();
}

inline QString checkMark(int state)
{
    return state == Qt::Checked ? QStringLiteral("") : state == Qt::Unchecked ? QStringLiteral("-")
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
        if (name.size() > 2 && name.at(1) == QLatin1Char(':'))
        {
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
    for (const QChar c : text)
    {
        if (c == QLatin1Char('['))
        {
            const QString name = token.section(QLatin1Char(':'), -1).remove(QLatin1Char('-'));
            flush();
            parents.append(ids.value(name));
            previous.append(-1);
        }
        else if (c == QLatin1Char(']'))
        {
            flush();
            parents.removeLast();
            previous.removeLast();
        }
        else if (c == QLatin1Char(','))
        {
            flush();
        }
        else
        {
            token.append(c);
        }
    }
    flush();
    return ids;
}

// The live catalogue as sqlite3 reads it: children in next_id order, every
// prev_id checked against the walk; "-" unchecked, "~" partly checked.
inline QString catalogueDump(const QString& path = catalogue())
{
    const QString rows = sql(path, QStringLiteral(
        "SELECT id, parent_id, prev_id, next_id, visible, type, name FROM layers WHERE deleted = 0 ORDER BY id"));
    struct Row
    {
        int parent, prev, next, visible, type;
        QString name;
    };
    QMap<int, Row> byId;
    QMultiMap<int, int> children;
    for (const QString& line : rows.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
    {
        const QStringList f = line.split(QLatin1Char('|'));
        Row r{f.at(1).toInt(), f.at(2).toInt(), f.at(3).toInt(), f.at(4).toInt(), f.at(5).toInt(),
              f.mid(6).join(QLatin1Char('|'))};
        byId.insert(f.at(0).toInt(), r);
        children.insert(r.parent, f.at(0).toInt());
    }
    std::function<QString(int)> walk = [&](int parent) {
        const QList<int> ids = children.values(parent);
        int first = -1;
        for (int id : ids)
        {
            if (byId.value(id).prev == -1)
                first = (first == -1) ? id : -2;
        }
        if (ids.isEmpty())
            return QString();
        if (first < 0)
            return QStringLiteral("<broken>");
        QStringList parts;
        int previous = -1;
        for (int id = first; id != -1 && parts.size() <= ids.size(); id = byId.value(id).next)
        {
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
    switch (item->type())
    {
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
        for (int row = 0; row < model->rowCount(parent); ++row)
        {
            const QModelIndex index = model->index(row, 0, parent);
            KaMapTreeDataItem* item = model->itemFromIndex(index);
            QString part = kindPrefix(item) + item->name() + checkMark(item->checkState());
            if (item->type() == E_KA_TREE_ITEM_LAYER_FOLDER)
            {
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

inline KaMapTreeDataItem* findItem(KaMapTreeModel* model, const QString& name,
                                   const QModelIndex& parent = QModelIndex())
{
    for (int row = 0; row < model->rowCount(parent); ++row)
    {
        const QModelIndex index = model->index(row, 0, parent);
        KaMapTreeDataItem* item = model->itemFromIndex(index);
        if (item && item->name() == name)
            return item;
        if (item && item->type() <= E_KA_TREE_ITEM_LAYER_FOLDER && item->type() != E_KA_TREE_ITEM_MIXED_LAYER)
        {
            if (KaMapTreeDataItem* found = findItem(model, name, index))
                return found;
        }
    }
    return nullptr;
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
