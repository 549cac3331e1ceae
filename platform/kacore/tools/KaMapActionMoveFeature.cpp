/*
 * Gives the vertex editor a size-all cursor, replacing the cross its constructor sets.
 */
#include "KaMapActionMoveFeature.h"

KaMapActionMoveFeature::KaMapActionMoveFeature(KaMapGraphicsView* view, int mode)
    : KaMapActionVertexEditor(view, mode)
{
    setCursor(QCursor(Qt::SizeAllCursor));
}

KaMapActionMoveFeature::~KaMapActionMoveFeature() = default;
