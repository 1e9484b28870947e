#include "topmost_x11.h"

#include "logging.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QSocketNotifier>
#include <QWidget>
#include <QWindow>

#ifdef ROAMLING_HAVE_XCB
#include <cstdlib>
#include <cstring>
#include <vector>
#include <xcb/xcb.h>

namespace {

constexpr const char* WatchName = "roamlingScreenSizedWatch";
constexpr uint32_t IconicState = 3; // ICCCM WM_STATE

// Follows _NET_ACTIVE_WINDOW on the root window; one per agent window, its child. It has an X connection of its
// own: the event masks it sets are then its own, and Qt's on the same windows stay as Qt set them (selecting the
// root's property changes on Qt's connection cost the agent its moves).
class ScreenSizedWatch : public QObject {
public:
    ScreenSizedWatch(QWidget* window, xcb_connection_t* c, xcb_window_t root)
        : QObject(window), m_window(window), m_c(c), m_root(root) {
        setObjectName(QLatin1String(WatchName));
        m_active = atom("_NET_ACTIVE_WINDOW");
        m_motifHints = atom("_MOTIF_WM_HINTS");
        m_state = atom("_NET_WM_STATE");
        m_fullscreen = atom("_NET_WM_STATE_FULLSCREEN");
        m_maxVert = atom("_NET_WM_STATE_MAXIMIZED_VERT");
        m_maxHorz = atom("_NET_WM_STATE_MAXIMIZED_HORZ");
        m_wmState = atom("WM_STATE");
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(m_c, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_c);
        auto* notifier = new QSocketNotifier(xcb_get_file_descriptor(m_c), QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this] { handleEvents(); });
    }
    ~ScreenSizedWatch() override { xcb_disconnect(m_c); }
    ScreenSizedWatch(const ScreenSizedWatch&) = delete;
    ScreenSizedWatch& operator=(const ScreenSizedWatch&) = delete;

    void setOn(bool on) {
        m_on = on;
        follow();
    }

    // Also the events read while waiting for replies, which xcb queues without the socket showing them.
    void handleEvents() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_c)) {
            const uint8_t kind = event->response_type & 0x7f;
            bool changed = false;
            if (kind == XCB_PROPERTY_NOTIFY) {
                const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event);
                changed = (change->window == m_root && change->atom == m_active) ||
                          (m_watched && change->window == m_watched);
            } else if (kind == XCB_CONFIGURE_NOTIFY && m_watched) {
                // The active window grew to the screen's size, or left it.
                changed = reinterpret_cast<const xcb_configure_notify_event_t*>(event)->window == m_watched;
            }
            std::free(event);
            if (changed)
                follow();
        }
    }

private:
    xcb_atom_t atom(const char* name) const {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            m_c, xcb_intern_atom(m_c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return result;
    }

    std::vector<uint32_t> property(xcb_window_t w, xcb_atom_t name, xcb_atom_t type) const {
        xcb_get_property_reply_t* reply =
            xcb_get_property_reply(m_c, xcb_get_property(m_c, 0, w, name, type, 0, 64), nullptr);
        std::vector<uint32_t> values;
        if (reply && reply->format == 32) {
            const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
            values.assign(data, data + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        return values;
    }

    // Asked of the QWindow: Qt's X11 side re-creates the native window at a show after the stay-on-top hint
    // changed, and QWidget::winId() keeps the first one.
    xcb_window_t ownWindow() const {
        const QWindow* handle = m_window ? m_window->windowHandle() : nullptr;
        return handle ? static_cast<xcb_window_t>(handle->winId()) : 0;
    }

    // Openbox's own test: no decorations, exactly a monitor's area, not maximized both ways, and here also not a
    // window that asked for full screen.
    bool coversAMonitorUndecorated(xcb_window_t w) const {
        const std::vector<uint32_t> hints = property(w, m_motifHints, m_motifHints);
        if (hints.size() < 3 || !(hints[0] & 2u) || hints[2] != 0)
            return false;
        bool maxVert = false;
        bool maxHorz = false;
        for (const uint32_t s : property(w, m_state, XCB_ATOM_ATOM)) {
            if (s == m_fullscreen)
                return false;
            maxVert = maxVert || s == m_maxVert;
            maxHorz = maxHorz || s == m_maxHorz;
        }
        if (maxVert && maxHorz)
            return false;
        xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, w), nullptr);
        xcb_translate_coordinates_reply_t* origin =
            xcb_translate_coordinates_reply(m_c, xcb_translate_coordinates(m_c, w, m_root, 0, 0), nullptr);
        QRect area;
        if (geometry && origin)
            area = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
        std::free(geometry);
        std::free(origin);
        const auto screens = QGuiApplication::screens();
        for (const QScreen* screen : screens) {
            const qreal ratio = screen->devicePixelRatio();
            const QRect g = screen->geometry();
            const QRect native(qRound(g.x() * ratio), qRound(g.y() * ratio), qRound(g.width() * ratio),
                               qRound(g.height() * ratio));
            if (area == native)
                return true;
        }
        return false;
    }

    void setTransientFor(xcb_window_t parent) {
        const xcb_window_t own = ownWindow();
        if (!own)
            return;
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, own, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1,
                            &parent);
        xcb_flush(m_c);
    }

    // Size and hints of the active window are followed too: it may become screen-sized while it stays active.
    void watch(xcb_window_t target) {
        if (target == m_watched)
            return;
        const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
        if (m_watched)
            xcb_change_window_attributes(m_c, m_watched, XCB_CW_EVENT_MASK, &none);
        m_watched = target;
        if (m_watched)
            xcb_change_window_attributes(m_c, m_watched, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_c);
    }

    // A window of this program (the agent, one of its dialogs): Qt's own event mask on it must stay as it is, and
    // the agent is never transient for its own windows.
    static bool isOurs(xcb_window_t w) {
        const auto windows = QGuiApplication::allWindows();
        for (const QWindow* window : windows) {
            if (window->handle() && static_cast<xcb_window_t>(window->winId()) == w)
                return true;
        }
        return false;
    }

    void follow() {
        const xcb_window_t own = ownWindow();
        const std::vector<uint32_t> active = property(m_root, m_active, XCB_ATOM_WINDOW);
        xcb_window_t target = active.empty() ? 0 : active.front();
        if (target && isOurs(target))
            target = 0;
        watch(m_on ? target : 0);
        const bool borrow = m_on && own && target && coversAMonitorUndecorated(target);
        if (borrow && target != m_parent) {
            if (!m_parent) {
                const std::vector<uint32_t> leader = property(own, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW);
                m_leader = leader.empty() ? 0 : leader.front();
            }
            m_parent = target;
            qCInfo(lcUi, "above screen-sized window 0x%x: transient for it", target);
            setTransientFor(target);
        } else if (!borrow && m_parent) {
            m_parent = 0;
            qCInfo(lcUi, "back to the own leader 0x%x", m_leader);
            setTransientFor(m_leader);
            // A window manager iconifies transients with their parent: a browser minimized took the agent along
            // (before it said which window is active now). Mapping an iconic window asks for it back (ICCCM 4.1.4).
            const std::vector<uint32_t> wmState = property(own, m_wmState, m_wmState);
            if (!wmState.empty() && wmState.front() == IconicState) {
                xcb_map_window(m_c, own);
                xcb_flush(m_c);
            }
        }
    }

    QPointer<QWidget> m_window;
    xcb_connection_t* m_c;
    xcb_window_t m_root;
    xcb_atom_t m_active = XCB_ATOM_NONE;
    xcb_atom_t m_motifHints = XCB_ATOM_NONE;
    xcb_atom_t m_state = XCB_ATOM_NONE;
    xcb_atom_t m_fullscreen = XCB_ATOM_NONE;
    xcb_atom_t m_maxVert = XCB_ATOM_NONE;
    xcb_atom_t m_maxHorz = XCB_ATOM_NONE;
    xcb_atom_t m_wmState = XCB_ATOM_NONE;
    bool m_on = false;
    xcb_window_t m_watched = 0; // the active window whose size and hints are followed
    xcb_window_t m_parent = 0;  // the window the agent is transient for now; 0 while it is its own
    xcb_window_t m_leader = 0;  // what WM_TRANSIENT_FOR held before
};

// A watch asked for before its window shows: started on the pass of the event loop after the show (the window
// mapped), since its connection and the round trips that set it up would otherwise come before the first map.
class PendingWatch : public QObject {
public:
    explicit PendingWatch(QWidget* window) : QObject(window), m_window(window) {
        setObjectName(QLatin1String(PendingName));
        window->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_window && event->type() == QEvent::Show) {
            m_window->removeEventFilter(this);
            QMetaObject::invokeMethod(
                this,
                [this] {
                    QWidget* window = m_window;
                    delete this;
                    keepAboveScreenSizedWindows(window, true);
                },
                Qt::QueuedConnection);
        }
        return false;
    }
    static constexpr const char* PendingName = "roamlingScreenSizedWatchPending";

private:
    QWidget* m_window;
};

} // namespace

void keepAboveScreenSizedWindows(QWidget* window, bool on) {
    if (!window)
        return;
    auto* watch = window->findChild<ScreenSizedWatch*>(QLatin1String(WatchName), Qt::FindDirectChildrenOnly);
    auto* pending =
        window->findChild<PendingWatch*>(QLatin1String(PendingWatch::PendingName), Qt::FindDirectChildrenOnly);
    if (!watch && !on) {
        delete pending;
        return;
    }
    if (!watch && !window->isVisible()) {
        if (!pending)
            new PendingWatch(window);
        return;
    }
    if (!watch) {
        auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        if (!x11 || !x11->connection())
            return;
        // The display Qt uses, for a connection of the watch's own.
        xcb_connection_t* c = xcb_connect(qgetenv("DISPLAY").constData(), nullptr);
        const xcb_screen_t* screen =
            xcb_connection_has_error(c) ? nullptr : xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        if (!screen) {
            xcb_disconnect(c);
            return;
        }
        watch = new ScreenSizedWatch(window, c, screen->root);
    }
    watch->setOn(on);
}

#else
void keepAboveScreenSizedWindows(QWidget*, bool) {}
#endif
