#include "vekpcp/fullscreenprobe.h"

#include <QGuiApplication>
#include <QScreen>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace nomi::vekpcp {

namespace {

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, quint16(std::strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : XCB_ATOM_NONE;
    std::free(reply);
    return result;
}

// The 32-bit values of a window property (empty when it has none).
std::vector<quint32> property32(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
{
    std::vector<quint32> values;
    if (name == XCB_ATOM_NONE)
        return values;
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, type, 0, 4096), nullptr);
    if (reply && reply->format == 32) {
        const auto* data = static_cast<const quint32*>(xcb_get_property_value(reply));
        values.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return values;
}

bool contains(const std::vector<quint32>& values, xcb_atom_t value)
{
    return value != XCB_ATOM_NONE && std::find(values.begin(), values.end(), value) != values.end();
}

} // namespace

bool EwmhFullScreenProbe::IsOtherAppFullScreen()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!c || !screen)
        return false;
    const QSize screenSize = screen->geometry().size() * screen->devicePixelRatio();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t clientList = atom(c, "_NET_CLIENT_LIST");
    const xcb_atom_t pidAtom = atom(c, "_NET_WM_PID");
    const xcb_atom_t stateAtom = atom(c, "_NET_WM_STATE");
    const xcb_atom_t fullScreen = atom(c, "_NET_WM_STATE_FULLSCREEN");
    const xcb_atom_t typeAtom = atom(c, "_NET_WM_WINDOW_TYPE");
    const xcb_atom_t desktop = atom(c, "_NET_WM_WINDOW_TYPE_DESKTOP");
    const xcb_atom_t dock = atom(c, "_NET_WM_WINDOW_TYPE_DOCK");
    const quint32 ownPid = quint32(::getpid());
    for (const quint32 window : property32(c, root, clientList, XCB_ATOM_WINDOW)) {
        const std::vector<quint32> pid = property32(c, window, pidAtom, XCB_ATOM_CARDINAL);
        if (!pid.empty() && pid.front() == ownPid)
            continue;
        const std::vector<quint32> types = property32(c, window, typeAtom, XCB_ATOM_ATOM);
        if (contains(types, desktop) || contains(types, dock))
            continue;
        if (contains(property32(c, window, stateAtom, XCB_ATOM_ATOM), fullScreen))
            return true;
        xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
        const bool screenSized =
            geometry && geometry->width == screenSize.width() && geometry->height == screenSize.height();
        std::free(geometry);
        if (screenSized)
            return true;
    }
    return false;
}

} // namespace nomi::vekpcp
