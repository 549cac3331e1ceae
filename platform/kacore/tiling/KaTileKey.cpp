/*
 * Writes a tile's address as text, row before column, as in 3/2/5.
 */
#include "KaTileKey.h"

QString KaTileKey::toString() const
{
    return QStringLiteral("%1/%2/%3").arg(m_level).arg(m_row).arg(m_column);
}
