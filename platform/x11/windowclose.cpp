#include "platform/x11/windowclose.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace nomi::platform {

namespace {

struct Free {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, Free>;

struct Connection {
    xcb_connection_t* c = nullptr;
    ~Connection()
    {
        if (c)
            xcb_disconnect(c);
    }
};

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The property's value with its type (empty when the window has none).
Reply<xcb_get_property_reply_t> property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name,
                                         xcb_atom_t type = XCB_ATOM_ANY)
{
    if (name == XCB_ATOM_NONE)
        return nullptr;
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, type, 0, 1 << 16), nullptr));
    if (reply && reply->type == XCB_ATOM_NONE)
        reply.reset();
    return reply;
}

std::vector<uint32_t> property32(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
{
    std::vector<uint32_t> values;
    Reply<xcb_get_property_reply_t> reply = property(c, window, name, type);
    if (reply && reply->format == 32) {
        const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
        values.assign(data, data + xcb_get_property_value_length(reply.get()) / 4);
    }
    return values;
}

bool contains(const std::vector<uint32_t>& values, uint32_t value)
{
    return value != XCB_ATOM_NONE && std::find(values.begin(), values.end(), value) != values.end();
}

struct Atoms {
    xcb_atom_t utf8String, netWmName, netClientList, netSupported, netSupportingWmCheck, netCloseWindow,
        wmProtocols, wmDeleteWindow;
};

std::optional<QString> title(xcb_connection_t* c, xcb_window_t window, const Atoms& a)
{
    if (Reply<xcb_get_property_reply_t> name = property(c, window, a.netWmName, a.utf8String); name && name->format == 8)
        return QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(name.get())),
                                 xcb_get_property_value_length(name.get()));
    if (Reply<xcb_get_property_reply_t> name = property(c, window, XCB_ATOM_WM_NAME); name && name->format == 8) {
        const auto* text = static_cast<const char*>(xcb_get_property_value(name.get()));
        const int length = xcb_get_property_value_length(name.get());
        return name->type == a.utf8String ? QString::fromUtf8(text, length) : QString::fromLatin1(text, length);
    }
    return std::nullopt;
}

// A window manager runs and keeps its promise of _NET_CLOSE_WINDOW: the
// check window it names on the root names itself too (a property left by a
// window manager that has gone points nowhere).
bool managerCloses(xcb_connection_t* c, xcb_window_t root, const Atoms& a)
{
    const std::vector<uint32_t> check = property32(c, root, a.netSupportingWmCheck, XCB_ATOM_WINDOW);
    if (check.empty() || property32(c, check.front(), a.netSupportingWmCheck, XCB_ATOM_WINDOW) != check)
        return false;
    return contains(property32(c, root, a.netSupported, XCB_ATOM_ATOM), a.netCloseWindow);
}

// The window manager's clients, then the mapped, managed-looking children of
// the root (the top-level windows when no window manager runs).
std::vector<xcb_window_t> topLevelWindows(xcb_connection_t* c, xcb_window_t root, const Atoms& a)
{
    std::vector<xcb_window_t> windows;
    for (uint32_t w : property32(c, root, a.netClientList, XCB_ATOM_WINDOW))
        windows.push_back(w);
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
    if (!tree)
        return windows;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    std::vector<xcb_get_window_attributes_cookie_t> cookies;
    cookies.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        cookies.push_back(xcb_get_window_attributes(c, children[i]));
    for (int i = 0; i < count; ++i) {
        Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(c, cookies[size_t(i)], nullptr));
        if (!attributes || attributes->override_redirect || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        if (std::find(windows.begin(), windows.end(), children[i]) == windows.end())
            windows.push_back(children[i]);
    }
    return windows;
}

void sendClientMessage(xcb_connection_t* c, xcb_window_t destination, uint32_t mask, xcb_window_t window,
                       xcb_atom_t type, uint32_t data0, uint32_t data1)
{
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    event.data.data32[0] = data0;
    event.data.data32[1] = data1;
    xcb_send_event(c, 0, destination, mask, reinterpret_cast<const char*>(&event));
}

} // namespace

std::optional<int> CloseX11WindowsTitled(const QStringList& titles, const QString& display)
{
    Connection connection;
    const QByteArray name = display.toLocal8Bit();
    connection.c = xcb_connect(display.isEmpty() ? nullptr : name.constData(), nullptr);
    xcb_connection_t* c = connection.c;
    if (!c || xcb_connection_has_error(c))
        return std::nullopt;
    int asked = 0;
    if (titles.isEmpty())
        return asked;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const Atoms a{atom(c, "UTF8_STRING"),     atom(c, "_NET_WM_NAME"),
                  atom(c, "_NET_CLIENT_LIST"), atom(c, "_NET_SUPPORTED"),
                  atom(c, "_NET_SUPPORTING_WM_CHECK"), atom(c, "_NET_CLOSE_WINDOW"),
                  atom(c, "WM_PROTOCOLS"),     atom(c, "WM_DELETE_WINDOW")};
    const bool viaManager = managerCloses(c, root, a);
    for (xcb_window_t window : topLevelWindows(c, root, a)) {
        const std::optional<QString> text = title(c, window, a);
        if (!text || !titles.contains(*text, Qt::CaseInsensitive))
            continue;
        if (viaManager) {
            // Source 2: a tool acting for the user, like a pager.
            sendClientMessage(c, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                              window, a.netCloseWindow, XCB_CURRENT_TIME, 2);
        } else if (contains(property32(c, window, a.wmProtocols, XCB_ATOM_ATOM), a.wmDeleteWindow)) {
            sendClientMessage(c, window, XCB_EVENT_MASK_NO_EVENT, window, a.wmProtocols, a.wmDeleteWindow,
                              XCB_CURRENT_TIME);
        } else {
            continue;
        }
        ++asked;
    }
    // The requests are on their way before the connection goes.
    Reply<xcb_get_input_focus_reply_t> sync(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    return asked;
}

} // namespace nomi::platform
