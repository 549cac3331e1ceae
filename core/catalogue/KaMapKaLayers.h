#pragma once

#include "KaCoreModuleGlobal.h"
#include "KaMapCore.h"

#include <QString>

// One entry of the layer catalogue: a folder or a layer, by id, kind and name.
// A plain value; id -1 means no entry.
class KACOREMODULE_EXPORT KaMapKaLayers
{
public:
    KaMapKaLayers() = default;
    KaMapKaLayers(const QString& name, int id, KaMapCore::E_KA_LAYERS_TYPE type);
    KaMapKaLayers(const KaMapKaLayers& other) = default;
    KaMapKaLayers& operator=(const KaMapKaLayers& other) = default;

    int FID() const { return m_id; }
    void setFID(int id) { m_id = id; }
    KaMapCore::E_KA_LAYERS_TYPE LayersType() const { return m_type; }
    void setLayersType(KaMapCore::E_KA_LAYERS_TYPE type) { m_type = type; }
    QString name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    bool isValid() const { return m_id != -1; }

private:
    int m_id = -1;
    KaMapCore::E_KA_LAYERS_TYPE m_type = KaMapCore::E_KA_LAYERS_MIXED;
    QString m_name;
};
