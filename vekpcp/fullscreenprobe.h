#pragma once
// Whether another program shows a full-screen window now (a game): then the
// platform's toasts stay away unless forced.

#include <memory>

namespace nomi::vekpcp {

class IFullScreenProbe {
public:
    virtual ~IFullScreenProbe() = default;
    virtual bool IsOtherAppFullScreen() = 0;
};

// The window manager's list of client windows (EWMH over xcb): a window of
// another process that is in the full-screen state, or exactly as large as
// the primary screen, and is neither the desktop nor a dock. Without an X
// display (offscreen) nothing is full screen.
class EwmhFullScreenProbe : public IFullScreenProbe {
public:
    bool IsOtherAppFullScreen() override;
};

} // namespace nomi::vekpcp
