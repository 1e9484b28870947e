#include "window_raise.h"

#include <QByteArray>
#include <QGuiApplication>
#include <algorithm>
#include <vector>

#ifdef ROAMLING_HAVE_XCB
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>
#endif

#ifdef ROAMLING_HAVE_XCB
namespace {

// Every call here is a round trip to the local X server, as Qt's own window handling makes.
class X11 {
public:
    explicit X11(xcb_connection_t* c) : m_c(c) {}

    xcb_atom_t atom(const char* name) const {
        const auto cookie = xcb_intern_atom(m_c, 1, static_cast<uint16_t>(std::strlen(name)), name);
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(m_c, cookie, nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return a;
    }

    // The property's 32-bit items, or its bytes for format 8; empty when it is not set.
    std::vector<uint32_t> words(xcb_window_t w, xcb_atom_t property, xcb_atom_t type) const {
        std::vector<uint32_t> out;
        if (property == XCB_ATOM_NONE)
            return out;
        const auto cookie = xcb_get_property(m_c, 0, w, property, type, 0, 65536);
        xcb_get_property_reply_t* reply = xcb_get_property_reply(m_c, cookie, nullptr);
        if (reply && reply->format == 32) {
            const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(reply));
            out.assign(v, v + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        return out;
    }

    QString text(xcb_window_t w, xcb_atom_t property, xcb_atom_t type) const {
        if (property == XCB_ATOM_NONE)
            return {};
        const auto cookie = xcb_get_property(m_c, 0, w, property, type, 0, 1024);
        xcb_get_property_reply_t* reply = xcb_get_property_reply(m_c, cookie, nullptr);
        QString out;
        if (reply && reply->format == 8)
            out = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply)),
                                    xcb_get_property_value_length(reply));
        std::free(reply);
        return out;
    }

    bool viewable(xcb_window_t w) const {
        xcb_get_window_attributes_reply_t* a =
            xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, w), nullptr);
        const bool shown = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(a);
        return shown;
    }

    // Children of the root, bottom first, as the server stacks them.
    std::vector<xcb_window_t> topLevels(xcb_window_t root) const {
        std::vector<xcb_window_t> out;
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(m_c, xcb_query_tree(m_c, root), nullptr);
        if (tree) {
            const xcb_window_t* children = xcb_query_tree_children(tree);
            out.assign(children, children + xcb_query_tree_children_length(tree));
        }
        std::free(tree);
        return out;
    }

    xcb_connection_t* connection() const { return m_c; }

private:
    xcb_connection_t* m_c;
};

bool contains(const std::vector<uint32_t>& list, uint32_t value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

} // namespace
#endif

bool RaiseProcessWindow(qint64 pid, const QString& titleHint) {
#ifdef ROAMLING_HAVE_XCB
    auto* native = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (pid <= 0 || !native || !native->connection())
        return false;
    const X11 x(native->connection());
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x.connection())).data;
    if (!screen)
        return false;
    const xcb_window_t root = screen->root;
    const xcb_atom_t wmPid = x.atom("_NET_WM_PID");
    const xcb_atom_t active = x.atom("_NET_ACTIVE_WINDOW");
    const bool managed = contains(x.words(root, x.atom("_NET_SUPPORTED"), XCB_ATOM_ATOM), active);

    // A window manager lists the programs' windows, bottom first; without one they are the root's children.
    std::vector<xcb_window_t> windows;
    for (uint32_t w : x.words(root, x.atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW))
        windows.push_back(w);
    if (windows.empty())
        windows = x.topLevels(root);

    const xcb_atom_t name = x.atom("_NET_WM_NAME");
    const xcb_atom_t utf8 = x.atom("UTF8_STRING");
    xcb_window_t chosen = XCB_WINDOW_NONE;
    bool chosenByTitle = false;
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        const auto pids = x.words(*it, wmPid, XCB_ATOM_CARDINAL);
        if (pids.empty() || pids.front() != static_cast<uint32_t>(pid) || (!managed && !x.viewable(*it)))
            continue;
        const bool titled = !titleHint.isEmpty() && x.text(*it, name, utf8).startsWith(titleHint);
        if (chosen == XCB_WINDOW_NONE || (titled && !chosenByTitle)) {
            chosen = *it;
            chosenByTitle = titled;
        }
        if (chosenByTitle)
            break;
    }
    if (chosen == XCB_WINDOW_NONE)
        return false;

    if (managed) {
        xcb_client_message_event_t event;
        std::memset(&event, 0, sizeof event);
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = chosen;
        event.type = active;
        event.data.data32[0] = 2; // from a pager: the user asked for it, so no focus-stealing rule holds it back
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(x.connection(), 0, root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
    } else {
        const uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(x.connection(), chosen, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        xcb_set_input_focus(x.connection(), XCB_INPUT_FOCUS_PARENT, chosen, XCB_CURRENT_TIME);
    }
    xcb_flush(x.connection());
    return true;
#else
    Q_UNUSED(pid);
    Q_UNUSED(titleHint);
    return false;
#endif
}
