// A library loaded at run time that posts to a window of the program that
// loaded it, as the device libraries do.

#include "platform/winmsg/winmsg.h"

extern "C" __attribute__((visibility("default"))) int PostToWindow(unsigned hwnd, unsigned msg, long wParam)
{
    return nomi::platform::PostMessage(nomi::platform::HWND(hwnd), msg, nomi::platform::WPARAM(wParam), 0) ? 1 : 0;
}

// The address of the window-table lookup this library calls, for the test
// to compare with its own.
extern "C" __attribute__((visibility("default"))) const void* WindowLookupAddress()
{
    return reinterpret_cast<const void*>(&nomi::platform::WindowFromObject);
}
