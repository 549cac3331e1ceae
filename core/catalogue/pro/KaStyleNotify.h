#pragma once

#include "KaCoreModuleGlobal.h"

#include <QSet>
#include <QSharedPointer>
#include <QVariant>

class KaSymbolContent;

// What a layer offers the style panels: a new symbol for the whole layer, for
// some features, or for one class of a unique-value style.
class KACOREMODULE_EXPORT KaStyleNotify
{
public:
    virtual ~KaStyleNotify() = default;
    virtual bool updateSymbol(QSharedPointer<KaSymbolContent> content) = 0;
    virtual bool updateSingleSymbol(const QSet<qint64>& ids, QSharedPointer<KaSymbolContent> content) = 0;
    virtual bool updateUniqueSymbol(const QVariant& value, QSharedPointer<KaSymbolContent> content) = 0;
};

// Marks a layer whose labels the label panels may change.
class KACOREMODULE_EXPORT KaLabelingNotify
{
public:
    virtual ~KaLabelingNotify() = default;
};
