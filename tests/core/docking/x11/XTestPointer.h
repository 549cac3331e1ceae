#pragma once

#include <QPoint>

// Real pointer and key events through the X test extension of the display the
// test runs on. The libraries are loaded at run time; only their shared
// objects need to be installed.
class XTestPointer
{
public:
    XTestPointer();
    ~XTestPointer();

    bool isValid() const;
    void moveTo(const QPoint& globalPos);
    void press();
    void release();
    void pressEscape();
    // Lets the X server and then Qt deliver what was sent.
    void settle();

private:
    void sync();

    void* m_x11 = nullptr;
    void* m_xtst = nullptr;
    void* m_display = nullptr;
};
