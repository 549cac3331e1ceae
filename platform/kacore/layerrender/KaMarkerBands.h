#pragma once

#include "KaCoreGlobal.h"

#include <QImage>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

// The marker copies of one point layer, shared out over several threads by
// bands of pixel rows of the layer's image. One thread (the reader) reads
// the layer once and hands each marker copy to the bands it meets; any
// thread, the reader included, then draws a band's waiting copies in the
// order they were handed over, so the image is the same, pixel for pixel, as
// drawn by one thread. Helpers only draw what the reader has handed over and
// the reader draws whatever no helper took, so a render whose helpers never
// get a processor takes no longer than one drawn by the reader alone.
// Owned by the render job; the images copied are owned by the reader's
// renderer, which outlives every copy (finish() draws the last ones).
class KACORE_EXPORT KaMarkerBands
{
public:
    // The layer's image by its memory (taken from an image no one else
    // shares, so that no copy is made when it is written), filled by the
    // reader before its first copy is handed over; bands: at least 1.
    KaMarkerBands(uchar* bits, int width, int height, qsizetype bytesPerLine, QImage::Format format, int bands);
    ~KaMarkerBands();

    int bandCount() const { return int(m_bands.size()); }

    // Reader: a copy of marker with its top-left pixel at (x, y). Pixel
    // rows of the image only; copies wholly outside the image are dropped.
    void add(const QImage* marker, int x, int y, int height);
    // Reader: draws every copy handed over so far and keeps every band until
    // finish(): from here on the reader draws over the whole image itself
    // (something that is not a marker copy must go over the copies before
    // it and under those after it).
    void holdAll();
    // Reader at its end, or whoever knows the reader never ran (also when
    // stopped): no more copies. Draws the waiting ones unless stopped; after
    // it returns no thread writes the image any more. Once only counts.
    void finish(bool stopped);
    // Helper: draws waiting copies until the reader has finished and none
    // are left.
    void help(int firstBand);

private:
    struct Copy
    {
        const QImage* marker;
        int x;
        int y;
    };
    using Chunk = std::vector<Copy>;
    struct Band
    {
        int top = 0;
        int height = 0;
        // The band's rows as an image of their own over the same memory (no
        // two bands write the same pixels), kept: its paint engine is made
        // once, not at every draw.
        QImage rows;
        // Held while the band's copies are taken and drawn: they are drawn
        // one thread at a time, in order.
        std::mutex drawing;
        // The reader's copies not yet handed over (reader only).
        Chunk open;
        // Handed over, waiting (under m_lock).
        std::vector<Chunk> waiting;
    };
    // Hands the open copies of every band over.
    void publish();
    // Takes the band's waiting copies (band's drawing lock held) and draws
    // them; false when there were none.
    bool drawWaiting(Band& band);
    Chunk freshChunk();

    int m_width = 0;
    int m_height = 0;
    int m_rowsPerBand = 1;
    std::vector<std::unique_ptr<Band>> m_bands;
    // Copies the reader holds before handing them over.
    size_t m_open = 0;

    // Guards waiting, m_waitingCopies, m_spare, m_handedOver, m_finished, m_stopped.
    std::mutex m_lock;
    std::condition_variable m_changed;
    size_t m_waitingCopies = 0;
    // Drawn chunks kept for reuse: no allocation per chunk.
    std::vector<Chunk> m_spare;
    quint64 m_handedOver = 0;
    bool m_finished = false;
    bool m_stopped = false;
    bool m_held = false; // reader only
    bool m_done = false; // finish() ran
};
