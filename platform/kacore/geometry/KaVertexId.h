#pragma once

#include "KaCoreGlobal.h"

#include <QMetaType>

// Position of a vertex inside a geometry: part, ring (0 for points and lines,
// 0 = exterior ring of a polygon) and vertex number. type 1 is a segment
// vertex, 2 a curve vertex.
class KACORE_EXPORT KaVertexId
{
public:
    KaVertexId(int part = -1, int ring = -1, int vertex = -1, int type = 1)
        : part(part)
        , ring(ring)
        , vertex(vertex)
        , type(type)
    {
    }

    bool isValid() const { return part >= 0 && ring >= 0 && vertex >= 0; }
    bool operator==(const KaVertexId& other) const
    {
        return part == other.part && ring == other.ring && vertex == other.vertex;
    }
    bool operator!=(const KaVertexId& other) const { return !(*this == other); }

    int part;
    int ring;
    int vertex;
    int type;
};

Q_DECLARE_METATYPE(KaVertexId)
