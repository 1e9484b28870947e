#include "topmost.h"

#include "topmost_x11.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#ifdef ROAMLING_HAVE_XCB
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>
#endif

namespace {

#ifdef ROAMLING_HAVE_XCB
xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    const auto cookie = xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (!reply)
        return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

// Whether the running window manager lists the atom in _NET_SUPPORTED; asked each time, since it may be replaced.
bool wmSupports(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t wanted) {
    const xcb_atom_t supported = internAtom(connection, "_NET_SUPPORTED");
    if (supported == XCB_ATOM_NONE || wanted == XCB_ATOM_NONE)
        return false;
    const auto cookie = xcb_get_property(connection, 0, root, supported, XCB_ATOM_ATOM, 0, 4096);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
    if (!reply)
        return false;
    bool found = false;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
    const int count = xcb_get_property_value_length(reply) / static_cast<int>(sizeof(xcb_atom_t));
    for (int i = 0; i < count && !found; ++i)
        found = atoms[i] == wanted;
    std::free(reply);
    return found;
}

// Asks the window manager to add or remove _NET_WM_STATE_ABOVE: the band changes, the geometry stays.
bool askWindowManager(QWidget* window, bool topmost) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return false;
    xcb_connection_t* connection = x11->connection();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen)
        return false;
    const xcb_atom_t state = internAtom(connection, "_NET_WM_STATE");
    const xcb_atom_t above = internAtom(connection, "_NET_WM_STATE_ABOVE");
    if (state == XCB_ATOM_NONE || !wmSupports(connection, screen->root, above))
        return false;

    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = static_cast<xcb_window_t>(window->winId());
    event.type = state;
    event.data.data32[0] = topmost ? 1 : 0; // _NET_WM_STATE_ADD / _REMOVE
    event.data.data32[1] = above;
    event.data.data32[3] = 1; // from a normal application
    xcb_send_event(connection, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(connection);
    return true;
}
#else
bool askWindowManager(QWidget*, bool) {
    return false;
}
#endif

} // namespace

void setTopmost(QWidget* window, bool topmost) {
    if (!window)
        return;
    keepAboveScreenSizedWindows(window, topmost);
    Qt::WindowFlags flags = window->windowFlags();
    if (flags.testFlag(Qt::WindowStaysOnTopHint) == topmost)
        return;
    flags.setFlag(Qt::WindowStaysOnTopHint, topmost);
    QWindow* handle = window->windowHandle();

    // QWidget::setWindowFlags re-creates an existing native window; handing the flags to the QWindow does not,
    // so the window keeps its handle and its place.
    if (handle && (!window->isVisible() || askWindowManager(window, topmost))) {
        window->overrideWindowFlags(flags);
        handle->setFlags(flags);
        return;
    }
    if (!window->isVisible()) {
        window->setWindowFlags(flags);
        return;
    }
    // Without a window manager that takes the request, re-create the window with the flag, in the same place.
    const QRect geometry = window->geometry();
    window->setWindowFlags(flags);
    window->setGeometry(geometry);
    // The size is the one the window already has: the resize event Qt would send on showing again is not a
    // change, and a window that lays itself out on every resize (the agent in its toolbar mode) would act on it.
    window->setAttribute(Qt::WA_PendingResizeEvent, false);
    window->setAttribute(Qt::WA_PendingMoveEvent, false);
    window->show();
}
