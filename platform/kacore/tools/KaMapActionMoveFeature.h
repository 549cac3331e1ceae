#pragma once

#include "KaMapActionVertexEditor.h"

// The vertex editor's drag for whole features: mode 0 moves the feature
// under the pointer, mode 1 its vertex. One edit-buffer change per drag, no
// undo commands.
class KACORE_EXPORT KaMapActionMoveFeature : public KaMapActionVertexEditor
{
    Q_OBJECT
public:
    KaMapActionMoveFeature(KaMapGraphicsView* view, int mode = MoveFeatures);
    ~KaMapActionMoveFeature() override;
};
