#pragma once

#include "KaFeature.h"
#include "KaFeatureDefn.h"
#include "KaGeometry.h"

#include <QHash>
#include <QSet>
#include <QVector>

#include <memory>

// The uncommitted edits of a vector layer, as a plain value: copying it is
// cheap (implicit sharing, geometries shared and never changed once stored),
// which is how readers on other threads and edit macros take snapshots.
//
// Fields are known by a key: a provider field by its provider index (>= 0),
// a field added in the buffer by a negative key. Values are stored by key so
// that adding or deleting fields never shifts them.
struct KaVectorLayerEditBuffer
{
    struct FieldSlot
    {
        int key;
        KaFieldDefn defn;
    };
    struct AddedFeature
    {
        std::shared_ptr<const KaGeometry> geometry;
        QHash<int, QVariant> values;
    };

    QVector<FieldSlot> fields; // the layer's fields in order
    QSet<int> deletedProviderFields;
    QVector<qint64> addedOrder;
    QHash<qint64, AddedFeature> added;
    QSet<qint64> deleted;
    QHash<qint64, std::shared_ptr<const KaGeometry>> changedGeometries; // null pointer: geometry cleared
    QHash<qint64, QHash<int, QVariant>> changedValues;

    // Gives this copy data of its own. A reader's snapshot is detached while
    // the layer lock is held, so it never shares containers that the GUI
    // thread changes in place later.
    void detachAll()
    {
        fields.detach();
        deletedProviderFields.detach();
        addedOrder.detach();
        added.detach();
        for (auto it = added.begin(); it != added.end(); ++it)
            it->values.detach();
        deleted.detach();
        changedGeometries.detach();
        changedValues.detach();
        for (auto it = changedValues.begin(); it != changedValues.end(); ++it)
            it->detach();
    }

    bool isEmpty() const
    {
        bool fieldsChanged = !deletedProviderFields.isEmpty();
        for (const FieldSlot& s : fields)
            fieldsChanged = fieldsChanged || s.key < 0;
        return !fieldsChanged && added.isEmpty() && deleted.isEmpty() && changedGeometries.isEmpty()
               && changedValues.isEmpty();
    }
    bool hasAttributeChanges() const
    {
        bool fieldsChanged = !deletedProviderFields.isEmpty();
        for (const FieldSlot& s : fields)
            fieldsChanged = fieldsChanged || s.key < 0;
        return fieldsChanged || !changedValues.isEmpty();
    }
    int indexOfKey(int key) const
    {
        for (int i = 0; i < fields.size(); ++i) {
            if (fields.at(i).key == key)
                return i;
        }
        return -1;
    }
    KaFeatureDefn layerDefn(const QString& name) const
    {
        KaFeatureDefn defn(name);
        for (const FieldSlot& s : fields)
            defn.addFieldDefn(s.defn);
        return defn;
    }
    // The layer's view of a provider feature: buffered values and geometry applied.
    KaFeature toLayerFeature(const KaFeature& providerFeature, const KaFeatureDefn& defn) const;
    KaFeature addedToFeature(qint64 fid, const AddedFeature& a, const KaFeatureDefn& defn) const;
};
