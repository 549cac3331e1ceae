#pragma once

#include "KaLayerSpatialiteDB.h"
#include "KaLayerStoreBulkLoad.h"
#include "KaLayerStoreConnection.h"
#include "KaLayerStoreFeatures.h"
#include "KaLayerStoreFields.h"
#include "KaLayerStoreFolders.h"
#include "KaLayerStorePages.h"
#include "KaLayerStoreSchema.h"
#include "KaLayerStoreShowFlags.h"
#include "KaLayerStoreStyles.h"

// Private part of the layer store; see KaLayerSpatialiteDB, which owns it.
// It is the store's connection and builds the concern classes on it, each
// given the connection and the concerns it calls, lower ones first:
// Fields, Folders, ShowFlags, Styles (on the connection alone), then Schema
// and Pages (on Fields), Features (on Fields, Folders, Pages, Schema) and
// BulkLoad (on Schema, Features). Lock order, the same in every concern:
// the operation mutex (KaOperationGuard, taken once per public call; the
// steps below it and the concerns they call run under the caller's), then
// the drawing connection's lock, then the cache lock, then the cache's own
// mutex; the properties mutex is a leaf. A write opens its transaction on
// the connection, which becomes a savepoint inside a caller's transaction
// (inOneTransaction).
class KaLayerSpatialiteDBPrivate : public KaLayerStoreConnection
{
public:
    KaLayerSpatialiteDBPrivate(const QString& path, bool startsCreation);
    // Leaves the open connections before the concerns go, so that no other
    // store closes this one's connection (running their forgetters) meanwhile.
    ~KaLayerSpatialiteDBPrivate();

    // Opening: a new file is left empty for InitKaLayerDbOnCreate; an
    // existing one is checked before anything is written to it and refused,
    // unchanged, when it is no layer file this program can use.
    bool openFile();

    // In build order: each takes only those before it.
    KaLayerStoreFields fields{*this};
    KaLayerStoreFolders folders{*this};
    KaLayerStoreShowFlags showFlags{*this};
    KaLayerStoreStyles styles{*this};
    KaLayerStoreSchema schema{*this, fields};
    KaLayerStorePages pages{*this, fields};
    KaLayerStoreFeatures features{*this, fields, folders, pages, schema};
    KaLayerStoreBulkLoad bulkLoad{*this, schema, features};
};
