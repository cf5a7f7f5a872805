// Closing top-level windows of other programs by their title on an X11
// display: each test starts a virtual display of its own on a free number
// and small titled windows of another process on it; without a window
// manager the windows get WM_DELETE_WINDOW, with one (played by the test)
// the manager gets _NET_CLOSE_WINDOW.

#include "platform/x11/windowclose.h"
#include "x11fixture.h"

#include <poll.h>

using nomi::platform::CloseX11WindowsTitled;
using namespace x11test;

// Without a window manager: the windows whose titles are listed, whatever
// their case, get WM_DELETE_WINDOW from us, once each; other titles, a
// window outside that protocol and an empty list are left alone.
TEST_F(X11WindowClose, WithoutManagerTheListedWindowsAreAskedToClose)
{
    auto advert = open(QStringLiteral("广告"));
    auto game = open(QStringLiteral("Game Window"));
    auto other = open(QStringLiteral("收银"));
    auto longer = open(QStringLiteral("广告 2"));
    auto stubborn = open(QStringLiteral("game window"), false);

    EXPECT_EQ(CloseX11WindowsTitled({}, display), 0);
    EXPECT_EQ(CloseX11WindowsTitled({QStringLiteral("广告"), QStringLiteral("game window"), QStringLiteral("广告")},
                                    display),
              2);
    EXPECT_TRUE(advert->closedByDelete());
    EXPECT_TRUE(game->closedByDelete());
    EXPECT_TRUE(other->running());
    EXPECT_TRUE(longer->running());
    EXPECT_TRUE(stubborn->running());
    // A display that cannot be opened says so.
    EXPECT_EQ(CloseX11WindowsTitled({QStringLiteral("广告")}, QStringLiteral(":65000")), std::nullopt);
}

// With a window manager that offers _NET_CLOSE_WINDOW, the request goes to
// the manager for the window it lists, not to the window; once the manager
// has gone (its check window destroyed), the window is asked directly.
TEST_F(X11WindowClose, WithManagerTheManagerIsAsked)
{
    auto advert = open(QStringLiteral("广告"));
    xcb_connection_t* c = xcb_connect(display.toLatin1().constData(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t root = screen->root;
    const xcb_atom_t check = atom(c, "_NET_SUPPORTING_WM_CHECK");
    const xcb_atom_t closeWindow = atom(c, "_NET_CLOSE_WINDOW");
    const xcb_window_t manager = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, manager, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, check, XCB_ATOM_WINDOW, 32, 1, &manager);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, manager, check, XCB_ATOM_WINDOW, 32, 1, &manager);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, atom(c, "_NET_SUPPORTED"), XCB_ATOM_ATOM, 32, 1,
                        &closeWindow);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, atom(c, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 32, 1,
                        &advert->id);
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

    EXPECT_EQ(CloseX11WindowsTitled({QStringLiteral("广告")}, display), 1);
    xcb_window_t asked = 0;
    uint32_t source = 0;
    QDeadlineTimer deadline(5000);
    while (!asked && !deadline.hasExpired()) {
        xcb_generic_event_t* event = xcb_poll_for_event(c);
        if (!event) {
            pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
            ::poll(&fd, 1, 100);
            continue;
        }
        const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
        if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE && message->type == closeWindow) {
            asked = message->window;
            source = message->data.data32[1];
        }
        std::free(event);
    }
    EXPECT_EQ(asked, advert->id);
    EXPECT_EQ(source, 2u);
    EXPECT_TRUE(advert->running());

    xcb_destroy_window(c, manager);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    EXPECT_EQ(CloseX11WindowsTitled({QStringLiteral("广告")}, display), 1);
    EXPECT_TRUE(advert->closedByDelete());
    xcb_disconnect(c);
}
