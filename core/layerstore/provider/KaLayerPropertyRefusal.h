#pragma once

#include "KaLayerDataProvider.h"
#include "KaLayerSpatialiteDB.h"
#include "KaMultiGeometryDataProvider.h"
#include "KaVectorLayer.h"

#include <QCoreApplication>

// What the undo commands writing a layer's properties (label switch, label
// field, properties dialog) share: the provider they write through and why
// its file refused a write, for the box that names the layer.

// The layer's provider when it stores properties per layer, else null.
inline KaMultiGeometryDataProvider* kaMultiProviderOf(KaLayer* layer)
{
    auto* vector = qobject_cast<KaVectorLayer*>(layer);
    return vector ? dynamic_cast<KaMultiGeometryDataProvider*>(vector->dataProvider()) : nullptr;
}

// Why the provider's file refused a property.
inline QString kaRefusalOf(KaMultiGeometryDataProvider* provider)
{
    auto* own = qobject_cast<KaLayerDataProvider*>(provider);
    if (own && own->GetSpatialiteDb())
        return own->GetSpatialiteDb()->failureReason();
    return QCoreApplication::translate("KaFailureNotice", "the file refused the change");
}
