#include "KaMarkerBands.h"

#include <QPainter>
#include <algorithm>

namespace
{
// Copies handed over at once: a millisecond or two of drawing. Every hand-
// over wakes the helpers that wait, and on a busy machine each wake-up
// costs about as much as the copies it brings: with 4,096 at once a million
// points took 20,000 thread switches and a third more processor time than
// with 16,384 (6,300 switches).
const size_t kCopiesPerHandOver = 16384;
// Beyond this many copies waiting the reader draws too: the helpers are
// late (a busy machine, or the pool's threads at other layers), and the
// copies waiting would otherwise grow with the layer.
const size_t kMostWaiting = 8 * kCopiesPerHandOver;
}

KaMarkerBands::KaMarkerBands(uchar* bits, int width, int height, qsizetype bytesPerLine, QImage::Format format,
                             int bands)
    : m_width(width)
    , m_height(height)
{
    bands = std::max(1, std::min(bands, std::max(1, height)));
    m_rowsPerBand = std::max(1, (height + bands - 1) / bands);
    for (int top = 0; top < height; top += m_rowsPerBand) {
        auto band = std::make_unique<Band>();
        band->top = top;
        band->height = std::min(m_rowsPerBand, height - top);
        band->rows = QImage(bits + qsizetype(top) * bytesPerLine, width, band->height, bytesPerLine, format);
        band->open.reserve(kCopiesPerHandOver);
        m_bands.push_back(std::move(band));
    }
}

KaMarkerBands::~KaMarkerBands() = default;

void KaMarkerBands::add(const QImage* marker, int x, int y, int height)
{
    if (y >= m_height || y + height <= 0 || x >= m_width || m_bands.empty())
        return;
    const int first = std::max(0, y) / m_rowsPerBand;
    const int last = std::min(m_height - 1, y + height - 1) / m_rowsPerBand;
    for (int band = first; band <= last; ++band)
        m_bands[size_t(band)]->open.push_back(Copy{marker, x, y});
    m_open += size_t(last - first + 1);
    if (m_open >= kCopiesPerHandOver)
        publish();
}

KaMarkerBands::Chunk KaMarkerBands::freshChunk()
{
    // m_lock held.
    if (m_spare.empty()) {
        Chunk chunk;
        chunk.reserve(kCopiesPerHandOver);
        return chunk;
    }
    Chunk chunk = std::move(m_spare.back());
    m_spare.pop_back();
    return chunk;
}

void KaMarkerBands::publish()
{
    if (m_open == 0)
        return;
    bool late = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (const auto& band : m_bands) {
            if (band->open.empty())
                continue;
            band->waiting.push_back(std::move(band->open));
            band->open = freshChunk();
        }
        m_waitingCopies += m_open;
        ++m_handedOver;
        late = m_waitingCopies > kMostWaiting;
    }
    m_open = 0;
    m_changed.notify_all();
    if (!late || m_held)
        return;
    // Bands a helper is drawing are left to it.
    for (const auto& band : m_bands) {
        if (band->drawing.try_lock()) {
            drawWaiting(*band);
            band->drawing.unlock();
        }
    }
}

bool KaMarkerBands::drawWaiting(Band& band)
{
    std::vector<Chunk> taken;
    bool stopped = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        taken.swap(band.waiting);
        stopped = m_stopped;
    }
    if (taken.empty())
        return false;
    size_t copies = 0;
    if (!stopped) {
        QPainter painter(&band.rows);
        for (const Chunk& chunk : taken) {
            for (const Copy& copy : chunk)
                painter.drawImage(QPoint(copy.x, copy.y - band.top), *copy.marker);
        }
        painter.end();
    }
    for (const Chunk& chunk : taken)
        copies += chunk.size();
    std::lock_guard<std::mutex> lock(m_lock);
    m_waitingCopies -= copies;
    for (Chunk& chunk : taken) {
        chunk.clear();
        m_spare.push_back(std::move(chunk));
    }
    return true;
}

void KaMarkerBands::holdAll()
{
    if (m_held || m_done)
        return;
    publish();
    // The reader alone takes more than one band's lock, always in this
    // order; helpers only try theirs.
    for (const auto& band : m_bands) {
        band->drawing.lock();
        drawWaiting(*band);
    }
    m_held = true;
}

void KaMarkerBands::finish(bool stopped)
{
    if (m_done)
        return;
    m_done = true;
    if (!stopped)
        publish();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_finished = true;
        m_stopped = stopped;
    }
    m_changed.notify_all();
    // Each band's lock once more: a helper drawing a band is done with it
    // when it is taken, and any helper after that finds nothing waiting.
    for (const auto& band : m_bands) {
        if (!m_held)
            band->drawing.lock();
        drawWaiting(*band);
        band->drawing.unlock();
    }
    m_held = false;
}

void KaMarkerBands::help(int firstBand)
{
    const size_t count = m_bands.size();
    if (count == 0)
        return;
    for (;;) {
        quint64 seen = 0;
        bool finished = false;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            // After the reader's end a helper still draws with it what is
            // left, but never waits.
            finished = m_finished;
            if (finished && (m_waitingCopies == 0 || m_stopped))
                return;
            seen = m_handedOver;
        }
        bool drew = false;
        for (size_t i = 0; i < count; ++i) {
            Band& band = *m_bands[(size_t(std::max(0, firstBand)) + i) % count];
            if (band.drawing.try_lock()) {
                drew = drawWaiting(band) || drew;
                band.drawing.unlock();
            }
        }
        if (drew)
            continue;
        if (finished)
            return;
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait(lock, [&] { return m_finished || m_handedOver != seen; });
    }
}
