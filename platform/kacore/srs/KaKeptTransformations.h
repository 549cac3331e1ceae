#pragma once

#include "KaCoreGlobal.h"

#include <memory>

class KaCoordinateTransformation;
class KaSpatialReference;

// Transformations kept between uses for each pair of reference systems:
// setting one up costs PROJ about a millisecond (creating the operation,
// its inverse and the areas of use), which a map spent on the GUI thread
// for every layer on every draw. Each holder has its transformation to
// itself (PROJ objects are not to be used by two threads at once); a
// dropped one waits for the next holder of the same pair. Pairs are known
// by their definitions, never by address, so a system freed and another
// allocated in its place is another pair.
class KACORE_EXPORT KaKeptTransformations
{
public:
    struct Pair;
    // Gives the transformation back to its pair when the holder drops it.
    struct Return
    {
        std::shared_ptr<Pair> pair;
        void operator()(KaCoordinateTransformation* transform) const;
    };
    using Handle = std::unique_ptr<KaCoordinateTransformation, Return>;

    // A transformation with default options, the caller's alone until it
    // drops it; null where create() gives null. Any thread.
    static Handle take(const KaSpatialReference* from, const KaSpatialReference* to);

    KaKeptTransformations() = delete;
};
