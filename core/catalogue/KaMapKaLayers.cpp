/*
 * Stores the given values unchecked; an id of -1 makes an invalid entry.
 */
#include "KaMapKaLayers.h"

KaMapKaLayers::KaMapKaLayers(const QString& name, int id, KaMapCore::E_KA_LAYERS_TYPE type)
    : m_id(id)
    , m_type(type)
    , m_name(name)
{
}
