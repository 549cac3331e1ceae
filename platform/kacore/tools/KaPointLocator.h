#pragma once

#include "KaCoreGlobal.h"
#include "KaFeatureID.h"
#include "KaPointXY.h"

class KaVectorLayer;

// Snapping candidates: a match of a map point against a layer's vertices,
// edges or areas, and the filter a tool uses to refuse candidates.
class KACORE_EXPORT KaPointLocator
{
public:
    // A value; invalid (type 0) when nothing matched.
    class KACORE_EXPORT Match
    {
    public:
        enum Type
        {
            Invalid = 0,
            Vertex = 1,
            Edge = 2,
            Area = 4,
            MiddleOfSegment = 16
        };

        Match() = default;
        Match(Type type, KaVectorLayer* layer, KaFeatureID fid, double distance, const KaPointXY& point,
              int vertexIndex = 0);

        Type type() const { return m_type; }
        bool isValid() const { return m_type != Invalid; }
        // Borrowed.
        KaVectorLayer* layer() const { return m_layer; }
        KaFeatureID featureID() const { return m_fid; }
        // The vertex number; for an edge or a midpoint, the segment's first vertex.
        int vertexIndex() const { return m_vertexIndex; }
        KaPointXY point() const { return m_point; }
        double distance() const { return m_distance; }

    private:
        Type m_type = Invalid;
        KaVectorLayer* m_layer = nullptr;
        KaFeatureID m_fid = 0;
        double m_distance = 0;
        KaPointXY m_point;
        int m_vertexIndex = 0;
    };

    // Decides whether a candidate may be snapped to; called on the GUI thread.
    class KACORE_EXPORT MatchFilter
    {
    public:
        virtual ~MatchFilter();
        virtual bool acceptMatch(const Match& match) = 0;
    };
};
