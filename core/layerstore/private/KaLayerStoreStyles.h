#pragma once

#include "KaWkbTypes.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QVariant>

#include <functional>

class KaLayerStoreConnection;

// The style and label rows of a layer store and the keys its features hold
// to them. Built on the connection alone; it forgets what it keeps by the
// change counters whenever the connection forgets its counts. Locks: each
// public call takes the operation mutex (KaOperationGuard), then the cache
// lock to change the keys of cached features. Transactions: a style row and
// the features pointed at it are written in one transaction of their own,
// a savepoint inside a caller's (inOneTransaction).
class KaLayerStoreStyles
{
public:
    explicit KaLayerStoreStyles(KaLayerStoreConnection& connection);

    bool addSymbolStyle(const QString& style, const QSet<qint64>& ids, qint64& styleId);
    qint64 addLabelStyle(const QString& label, const QSet<qint64>& ids);
    bool updateSymbolStyle(qint64 styleId, const QString& style, const QSet<qint64>& ids);
    bool updateLabelStyle(qint64 labelId, const QString& label, const QSet<qint64>& ids);
    bool setStyleKeys(bool label, const QVariant& key, const QSet<qint64>& ids);
    QString symbolStyle(const QString& styleId);
    QString labelStyleJson(qint64 labelId);
    qint64 lastStyleRowId(bool label);
    bool removeUnusedStyleRowsAfter(qint64 symbolId, qint64 labelId);
    QMap<qint64, QString> allSymbolStyle();
    QMap<qint64, QString> allLabelStyle();
    QList<qint64> symbolFeatures(qint64 styleId);
    QList<qint64> labelFeatures(qint64 labelId, KaWkbTypes::GeometryType kind);
    qint64 defaultSymbolStyleKeyId();
    qint64 defaultLabelStyleKeyId();

    // Under the operation mutex, whenever the file may have changed in a
    // way the counters below do not see (closing, a rollback).
    void forgetUniform()
    {
        uniformKeys[0] = UniformKey();
        uniformKeys[1] = UniformKey();
    }

private:
    qint64 selectStyleViaMd5(bool label, const QString& digest);
    bool pointFeaturesAt(bool label, qint64 styleId, const QSet<qint64>& ids);
    // Runs write in one transaction (a savepoint inside a caller's), so a
    // style row and the features pointed at it are kept or refused together.
    bool writeTogether(const std::function<bool()>& write);
    // The row holding text (found by its digest, else written: a new row
    // when rowId is -1, else over rowId) and the features pointed at it,
    // together; the row's id, or -1 when refused.
    qint64 writeRowAndKeys(bool label, qint64 rowId, const QString& digest, const QByteArray& text,
                           const QSet<qint64>& ids);
    // Writes a style (label false) or label row; a layer known to point
    // wholly at one row stays known, the write touching no feature.
    bool writeStyleRowKeepingUniform(bool label, qint64 id, const QString& digest, const QByteArray& text);
    bool isKnownUniform(bool label, qint64 styleId);
    void noteUniform(bool label, qint64 styleId);

    KaLayerStoreConnection* const d;
    // The style (0) and label (1) row every feature of a single-geometry
    // layer was last pointed at, kept while the store's change counter and
    // the file's data version stand still: restyling the layer again then
    // skips a scan of the feature table.
    struct UniformKey
    {
        qint64 id = -1;
        qint64 changes = -1;
        qint64 dataVersion = -1;
    } uniformKeys[2];
};
