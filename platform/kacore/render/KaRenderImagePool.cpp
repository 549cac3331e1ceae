#include "KaRenderImagePool.h"

#include <QGlobalStatic>

#include <cstdlib>
#include <deque>
#include <limits>
#include <mutex>

#include <sys/mman.h>

namespace
{
// Buffers of at least this size are aligned to it and asked to lie on
// large pages (the size of one on x86-64 and most ARM kernels).
const size_t kLargePage = size_t(2) << 20;
// Spare buffers kept: the image shown and the one being drawn are in use,
// one or two more cover a render that starts before the shown one goes.
const size_t kKeptBuffers = 2;
// Larger buffers are not kept (a full-screen map at twice the pixel ratio
// on a 4K display is about 130 MB).
const size_t kLargestKept = size_t(160) << 20;

struct Buffer
{
    uchar* data = nullptr;
    size_t capacity = 0;
};

class Pool
{
public:
    ~Pool()
    {
        for (const Buffer& buffer : m_kept)
            std::free(buffer.data);
    }

    // A kept buffer of the capacity, or a new one; null when memory runs out.
    uchar* take(size_t capacity)
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            for (auto it = m_kept.begin(); it != m_kept.end(); ++it) {
                if (it->capacity == capacity) {
                    uchar* data = it->data;
                    m_kept.erase(it);
                    return data;
                }
            }
        }
        if (capacity < kLargePage)
            return static_cast<uchar*>(std::malloc(capacity));
        auto* data = static_cast<uchar*>(std::aligned_alloc(kLargePage, capacity));
#ifdef MADV_HUGEPAGE
        // Only advice: where large pages are off or scarce nothing changes.
        if (data)
            madvise(data, capacity, MADV_HUGEPAGE);
#endif
        return data;
    }

    // Keeps the buffer for a later render; the oldest kept one goes when
    // there are too many.
    void giveBack(const Buffer& buffer)
    {
        Buffer dropped;
        if (buffer.capacity > kLargestKept) {
            dropped = buffer;
        } else {
            std::lock_guard<std::mutex> lock(m_lock);
            m_kept.push_back(buffer);
            if (m_kept.size() > kKeptBuffers) {
                dropped = m_kept.front();
                m_kept.pop_front();
            }
        }
        std::free(dropped.data);
    }

private:
    std::mutex m_lock;
    std::deque<Buffer> m_kept;
};

Q_GLOBAL_STATIC(Pool, g_pool)

// Called by QImage when the last copy of an image on a pool buffer goes,
// on whatever thread drops it.
void giveBackBuffer(void* info)
{
    auto* buffer = static_cast<Buffer*>(info);
    if (g_pool.isDestroyed())
        std::free(buffer->data); // an image outliving the library
    else
        g_pool()->giveBack(*buffer);
    delete buffer;
}
}

QImage KaRenderImagePool::take(const QSize& size, QImage::Format format)
{
    if (size.isEmpty() || format == QImage::Format_Invalid)
        return QImage();
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    // Rows are 32-bit aligned, as QImage makes them.
    const qint64 bytesPerLine = (qint64(size.width()) * depth + 31) / 32 * 4;
    const qint64 bytes = bytesPerLine * size.height();
    if (depth <= 0 || bytesPerLine > std::numeric_limits<int>::max() || bytes > qint64(1) << 40)
        return QImage(size, format);
    size_t capacity = size_t(bytes);
    if (capacity >= kLargePage)
        capacity = (capacity + kLargePage - 1) / kLargePage * kLargePage;
    uchar* data = g_pool()->take(capacity);
    if (!data)
        return QImage();
    auto* buffer = new Buffer{data, capacity};
    QImage image(data, size.width(), size.height(), int(bytesPerLine), format, giveBackBuffer, buffer);
    if (image.isNull())
        giveBackBuffer(buffer);
    return image;
}
