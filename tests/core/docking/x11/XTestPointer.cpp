/*
 * Sends synthetic motion, button and key events to the X display, looking up each library function
 * by name at the moment of use. The constructor opens both libraries and a display connection
 * separate from Qt's own. isValid() has to be true before any event method runs, because those
 * call the looked-up functions without a null check. Each event method ends in settle(), so the
 * event has had time to arrive when it returns.
 */
#include "XTestPointer.h"

#include <QCoreApplication>
#include <QTest>
#include <dlfcn.h>

namespace
{
using OpenDisplay = void* (*)(const char*);
using CloseDisplay = int (*)(void*);
using Sync = int (*)(void*, int);
using KeysymToKeycode = unsigned char (*)(void*, unsigned long);
using FakeMotion = int (*)(void*, int, int, int, unsigned long);
using FakeButton = int (*)(void*, unsigned int, int, unsigned long);
using FakeKey = int (*)(void*, unsigned int, int, unsigned long);

template <class F>
F symbol(void* library, const char* name)
{
    return library ? reinterpret_cast<F>(dlsym(library, name)) : nullptr;
}
}

XTestPointer::XTestPointer()
{
    m_x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    m_xtst = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
    if (auto open = symbol<OpenDisplay>(m_x11, "XOpenDisplay"))
        m_display = open(nullptr);
}

XTestPointer::~XTestPointer()
{
    // The connection closes first, because the code that closes it lives in libX11.
    if (m_display)
        symbol<CloseDisplay>(m_x11, "XCloseDisplay")(m_display);
    if (m_xtst)
        dlclose(m_xtst);
    if (m_x11)
        dlclose(m_x11);
}

bool XTestPointer::isValid() const
{
    return m_display && symbol<FakeMotion>(m_xtst, "XTestFakeMotionEvent");
}

void XTestPointer::sync()
{
    symbol<Sync>(m_x11, "XSync")(m_display, 0);
}

void XTestPointer::settle()
{
    // XSync waits until the server has handled the request; the five waits then run Qt's event
    // loop for about 50 ms.
    sync();
    for (int i = 0; i < 5; ++i)
        QTest::qWait(10);
}

void XTestPointer::moveTo(const QPoint& globalPos)
{
    symbol<FakeMotion>(m_xtst, "XTestFakeMotionEvent")(m_display, -1, globalPos.x(), globalPos.y(), 0);
    settle();
}

void XTestPointer::press()
{
    symbol<FakeButton>(m_xtst, "XTestFakeButtonEvent")(m_display, 1, 1, 0);
    settle();
}

void XTestPointer::release()
{
    symbol<FakeButton>(m_xtst, "XTestFakeButtonEvent")(m_display, 1, 0, 0);
    settle();
}

void XTestPointer::pressEscape()
{
    // The keycode depends on the server's keyboard mapping, so it is looked up each time.
    const unsigned char code = symbol<KeysymToKeycode>(m_x11, "XKeysymToKeycode")(m_display, 0xff1b);
    symbol<FakeKey>(m_xtst, "XTestFakeKeyEvent")(m_display, code, 1, 0);
    settle();
    symbol<FakeKey>(m_xtst, "XTestFakeKeyEvent")(m_display, code, 0, 0);
    settle();
}
