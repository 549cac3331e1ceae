#pragma once

#include <QImage>
#include <QSize>

// Images a render draws into, on buffers kept from earlier renders. A map
// of 1920x1080 pixels is 8 MB and every render needs at least one: a kept
// buffer costs no allocation and no first touch of each of its pages, and a
// large one lies on large memory pages, which spares the processor most
// address translations while markers land all over the image.
// Thread-safe; an image's buffer comes back when its last copy goes (a
// copy that is written to takes memory of its own, as any QImage does).
class KaRenderImagePool
{
public:
    // An image of the size and format whose pixels hold anything: the
    // caller fills it. Null for an empty size or when memory runs out.
    static QImage take(const QSize& size, QImage::Format format);
};
