#pragma once

#include "KaCoreModuleGlobal.h"
#include "KaSearchRecord.h"

#include <QList>

// The search history shared by every search bar: at most ten records, newest
// first, kept in the settings file (group "Search", key "History") as Qt's
// binary JSON form of one array of {"lat", "lng", "name", "subText"} objects.
namespace KaSearchHistory
{
constexpr int kMaxRecords = 10;

// The stored history; empty when nothing or something unreadable is stored.
KACOREMODULE_EXPORT QList<KaSearchRecord> load();
// Writes the whole history.
KACOREMODULE_EXPORT void save(const QList<KaSearchRecord>& history);
// The history with the record added: a new record goes to the head and the
// oldest beyond ten drops out; an equal record already there keeps its place.
// A record without a name changes nothing.
KACOREMODULE_EXPORT QList<KaSearchRecord> withRecord(QList<KaSearchRecord> history, const KaSearchRecord& record);
}
