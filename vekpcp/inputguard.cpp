#include "vekpcp/inputguard.h"

#include "vekpcp/pcplog.h"

#include "platform/text/codepage.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QInputDevice>
#include <QInputEvent>
#include <QInputMethodEvent>
#include <QGuiApplication>
#include <QSet>
#include <QSocketNotifier>
#include <QWidget>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cstdlib>
#include <deque>
#include <unistd.h>

namespace nomi::vekpcp {

namespace {

const char* const kWatchedProperty = "nomiPcpWindow";
const char* const kFreeProperty = "nomiPcpFree";

bool isGuardedInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
        return true;
    default:
        return false;
    }
}

bool isPress(QEvent::Type type)
{
    return type == QEvent::KeyPress || type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick ||
           type == QEvent::TouchBegin || type == QEvent::TabletPress;
}

void log(const QString& line)
{
    PcpLog("%s", nomi::platform::toAnsi(line).constData());
}

// Whether a key event that names the X window `source` may reach a platform
// window: Qt hands keys to the keyboard grabber, else to the focus widget of
// its focus window, else of the window the event names.
bool keyForWatched(xcb_window_t source)
{
    if (QWidget* grabber = QWidget::keyboardGrabber())
        return CInputGuard::IsWatched(grabber);
    if (CInputGuard::IsWatched(QApplication::focusWidget()))
        return true;
    QWidget* window = QWidget::find(WId(source));
    if (!window)
        return false;
    QWidget* focus = window->window()->focusWidget();
    return CInputGuard::IsWatched(focus ? focus : window);
}

// The widget a pointer event at (x, y) of the X window `source` goes to: the
// mouse grabber, else the child at that point.
QWidget* pointerReceiver(xcb_window_t source, int x, int y)
{
    if (QWidget* grabber = QWidget::mouseGrabber())
        return grabber;
    QWidget* window = QWidget::find(WId(source));
    if (!window)
        return nullptr;
    const qreal ratio = window->devicePixelRatioF();
    QWidget* child = window->childAt((QPointF(x, y) / (ratio > 0 ? ratio : 1)).toPoint());
    return child ? child : window;
}

} // namespace

bool LogindRemoteSessionProbe::IsRemoteSession()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return false;
    const QString service = QStringLiteral("org.freedesktop.login1");
    QDBusInterface manager(service, QStringLiteral("/org/freedesktop/login1"),
                           QStringLiteral("org.freedesktop.login1.Manager"), bus);
    if (!manager.isValid())
        return false;
    manager.setTimeout(2000);
    const QDBusReply<QDBusObjectPath> session =
        manager.call(QStringLiteral("GetSessionByPID"), quint32(::getpid()));
    if (!session.isValid())
        return false;
    QDBusInterface properties(service, session.value().path(), QStringLiteral("org.freedesktop.DBus.Properties"), bus);
    properties.setTimeout(2000);
    const QDBusReply<QDBusVariant> remote = properties.call(
        QStringLiteral("Get"), QStringLiteral("org.freedesktop.login1.Session"), QStringLiteral("Remote"));
    return remote.isValid() && remote.value().variant().toBool();
}

// ---- the X server's raw input ----

struct XTestInputProbe::Impl {
    struct Raw {
        xcb_timestamp_t time;
        bool key;
        xcb_input_device_id_t source;
    };
    static constexpr int kKept = 512;

    // What the platform lets the probe do.
    enum class Kind {
        Raw,         // X: reads the server's raw events
        NoOutside,   // no input from outside the process
        Unavailable, // input it cannot see
    };

    Kind kind = Kind::Unavailable;
    QString failure;
    xcb_connection_t* connection = nullptr;
    quint8 extension = 0;
    QSocketNotifier* notifier = nullptr;
    QSet<xcb_input_device_id_t> xtest, known;
    std::deque<Raw> raws;

    Impl()
    {
        const QString platform = QGuiApplication::platformName();
        if (platform == QLatin1String("xcb")) {
            kind = Kind::Raw;
            open();
        } else if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) {
            kind = Kind::NoOutside;
        } else {
            failure = QStringLiteral("the %1 platform has no input probe").arg(platform);
        }
    }
    ~Impl() { close(); }

    bool listening() const { return kind == Kind::NoOutside || connection != nullptr; }

    // Connects and selects the raw events of every device; on failure the
    // reason is kept.
    bool open()
    {
        close();
        raws.clear();
        connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection)) {
            close();
            failure = QStringLiteral("no connection to the X server %1")
                          .arg(QString::fromLocal8Bit(qgetenv("DISPLAY")));
            return false;
        }
        const xcb_query_extension_reply_t* input = xcb_get_extension_data(connection, &xcb_input_id);
        xcb_input_xi_query_version_reply_t* version =
            xcb_input_xi_query_version_reply(connection, xcb_input_xi_query_version(connection, 2, 2), nullptr);
        const bool usable = input && input->present && version &&
                            (version->major_version > 2 || (version->major_version == 2 && version->minor_version >= 1));
        std::free(version);
        if (!usable) {
            close();
            failure = QStringLiteral("the X server has no XInput 2.1");
            return false;
        }
        extension = input->major_opcode;
        struct {
            xcb_input_event_mask_t header;
            uint32_t mask;
        } select{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
                 XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE |
                     XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE |
                     XCB_INPUT_XI_EVENT_MASK_RAW_MOTION};
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        xcb_generic_error_t* error =
            xcb_request_check(connection, xcb_input_xi_select_events_checked(connection, root, 1, &select.header));
        if (error) {
            std::free(error);
            close();
            failure = QStringLiteral("the X server refused its raw input events");
            return false;
        }
        readDevices();
        // Read as they come, so that nothing piles up between two checks.
        notifier = new QSocketNotifier(xcb_get_file_descriptor(connection), QSocketNotifier::Read);
        QObject::connect(notifier, &QSocketNotifier::activated, notifier, [this] { drain(); });
        failure.clear();
        return true;
    }

    void close()
    {
        delete notifier;
        notifier = nullptr;
        if (connection)
            xcb_disconnect(connection);
        connection = nullptr;
    }

    void readDevices()
    {
        xtest.clear();
        known.clear();
        xcb_input_xi_query_device_reply_t* reply = xcb_input_xi_query_device_reply(
            connection, xcb_input_xi_query_device(connection, XCB_INPUT_DEVICE_ALL), nullptr);
        if (!reply)
            return;
        for (auto it = xcb_input_xi_query_device_infos_iterator(reply); it.rem; xcb_input_xi_device_info_next(&it)) {
            const QByteArray name(xcb_input_xi_device_info_name(it.data),
                                  xcb_input_xi_device_info_name_length(it.data));
            known.insert(it.data->deviceid);
            if (name.contains("XTEST"))
                xtest.insert(it.data->deviceid);
        }
        std::free(reply);
    }

    void drain()
    {
        if (!connection)
            return;
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            const auto* ge = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
            if ((event->response_type & 0x7f) == XCB_GE_GENERIC && ge->extension == extension) {
                const auto* raw = reinterpret_cast<const xcb_input_raw_key_press_event_t*>(event);
                switch (ge->event_type) {
                case XCB_INPUT_RAW_KEY_PRESS:
                case XCB_INPUT_RAW_KEY_RELEASE:
                case XCB_INPUT_RAW_BUTTON_PRESS:
                case XCB_INPUT_RAW_BUTTON_RELEASE:
                case XCB_INPUT_RAW_MOTION:
                    raws.push_back({raw->time,
                                    ge->event_type == XCB_INPUT_RAW_KEY_PRESS ||
                                        ge->event_type == XCB_INPUT_RAW_KEY_RELEASE,
                                    raw->sourceid});
                    if (raws.size() > kKept)
                        raws.pop_front();
                    break;
                default:
                    break;
                }
            }
            std::free(event);
        }
        if (xcb_connection_has_error(connection)) {
            close();
            failure = QStringLiteral("the connection to the X server broke");
        }
    }

    // Every raw event the server made up to `time` is here after this.
    void catchUp(xcb_timestamp_t time)
    {
        drain();
        if (!connection || (!raws.empty() && qint32(raws.back().time - time) >= 0))
            return;
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        drain();
    }

    bool injected(xcb_timestamp_t time, bool key)
    {
        catchUp(time);

        for (auto it = raws.rbegin(); it != raws.rend(); ++it) {
            if (qint32(it->time - time) < 0)
                break;
            if (it->time != time || it->key != key)
                continue;
            if (!known.contains(it->source))
                readDevices(); // a device plugged in since
            if (xtest.contains(it->source))
                return true;
        }
        return false;
    }
};

XTestInputProbe::XTestInputProbe() : d(std::make_unique<Impl>()) {}

XTestInputProbe::~XTestInputProbe() = default;

bool XTestInputProbe::IsListening() const
{
    return d->listening();
}

QString XTestInputProbe::WhyNotListening() const
{
    return d->listening() ? QString() : d->failure;
}

bool XTestInputProbe::Listen()
{
    if (d->kind == Impl::Kind::Raw && !d->connection)
        d->open();
    return d->listening();
}

bool XTestInputProbe::IsInjected(const QInputEvent& event)
{
    const QInputDevice* device = event.device();
    if (device && device->name().contains(QStringLiteral("XTEST"), Qt::CaseInsensitive))
        return true;
    if (!d->connection)
        return d->kind != Impl::Kind::NoOutside; // what it cannot see counts as injected
    const bool key = event.type() == QEvent::KeyPress || event.type() == QEvent::KeyRelease ||
                     event.type() == QEvent::ShortcutOverride;
    return d->injected(xcb_timestamp_t(event.timestamp()), key);
}

CInputGuard::CInputGuard() = default;

CInputGuard& CInputGuard::GetInstance()
{
    static CInputGuard* guard = new CInputGuard; // lives as long as the process
    return *guard;
}

IInjectedInputProbe& CInputGuard::InjectedProbe()
{
    if (!m_injected)
        m_injected = std::make_shared<XTestInputProbe>();
    return *m_injected;
}

bool CInputGuard::NoteListening(bool listening)
{
    if (listening != m_listening) {
        m_listening = listening;
        if (listening)
            log(QStringLiteral("Input guard: reads the X server's input again; the pay-card windows take input"));
        else
            log(QStringLiteral("Input guard: cannot tell injected input (%1); the pay-card windows take no input "
                               "until it can")
                    .arg(m_injected ? m_injected->WhyNotListening() : QString()));
    }
    return listening;
}

void CInputGuard::Install()
{
    if (m_installed || !qApp)
        return;
    qApp->installEventFilter(this);
    qApp->installNativeEventFilter(this);
    m_installed = true;
    m_keyTaken = false;
    m_sentLogged = false;
    // The built-in probe reads the server's raw input from now on: the raw
    // events of the first input to come must be there when it does.
    NoteListening(InjectedProbe().IsListening());
    // Session changes (a remote client connects or leaves); without a system
    // bus the flag is refreshed on show and hide requests only.
    QDBusConnection::systemBus().connect(
        QStringLiteral("org.freedesktop.login1"), QString(), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"), this, SLOT(OnPropertiesChanged(QString, QVariantMap, QStringList)));
}

void CInputGuard::OnPropertiesChanged(const QString& interfaceName, const QVariantMap&, const QStringList&)
{
    if (m_installed && interfaceName == QLatin1String("org.freedesktop.login1.Session"))
        RefreshRemoteSession();
}

void CInputGuard::Remove()
{
    if (!m_installed)
        return;
    // The built-in probe stops reading the server's input with the platform.
    if (dynamic_cast<XTestInputProbe*>(m_injected.get()))
        m_injected.reset();
    if (qApp) {
        qApp->removeEventFilter(this);
        qApp->removeNativeEventFilter(this);
    }
    QDBusConnection::systemBus().disconnect(
        QStringLiteral("org.freedesktop.login1"), QString(), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"), this, SLOT(OnPropertiesChanged(QString, QVariantMap, QStringList)));
    m_installed = false;
    m_listening = true;
}

void CInputGuard::Watch(QWidget* window)
{
    if (window)
        window->setProperty(kWatchedProperty, true);
}

bool CInputGuard::IsWatched(const QObject* receiver)
{
    if (!receiver || !receiver->isWidgetType())
        return false;
    for (const QWidget* w = static_cast<const QWidget*>(receiver); w; w = w->parentWidget()) {
        if (w->property(kFreeProperty).toBool())
            return false;
        if (w->property(kWatchedProperty).toBool())
            return true;
    }
    return false;
}

void CInputGuard::Free(QWidget* widget)
{
    if (widget)
        widget->setProperty(kFreeProperty, true);
}

bool CInputGuard::RefreshRemoteSession()
{
    if (!m_session)
        m_session = std::make_shared<LogindRemoteSessionProbe>();
    m_remoteSession = m_session->IsRemoteSession();
    return m_remoteSession;
}

bool CInputGuard::ShouldSwallow(const QInputEvent& event)
{
    if (m_remoteInput)
        return false;
    if (m_remoteSession)
        return true;
    IInjectedInputProbe& probe = InjectedProbe();
    // A probe that lost its connection tries again at a press, not at every
    // motion.
    if (!probe.IsListening() && isPress(event.type()))
        probe.Listen();
    if (!NoteListening(probe.IsListening()))
        return true;
    return probe.IsInjected(event);
}

bool CInputGuard::ShouldSwallowCommit()
{
    if (m_remoteInput)
        return false;
    if (m_remoteSession)
        return true;
    if (!NoteListening(InjectedProbe().IsListening()))
        return true;
    return !m_keyTaken;
}

bool CInputGuard::RefuseSent()
{
    if (m_remoteInput)
        return false;
    if (!m_sentLogged) {
        m_sentLogged = true;
        log(QStringLiteral("Input guard: refused input that another program sent to a pay-card window"));
    }
    return true;
}

void CInputGuard::SetProbes(std::shared_ptr<IRemoteSessionProbe> session,
                            std::shared_ptr<IInjectedInputProbe> injected)
{
    m_session = std::move(session);
    m_injected = std::move(injected);
}

void CInputGuard::Reset()
{
    Remove();
    m_session.reset();
    m_injected.reset();
    m_remoteSession = false;
    m_remoteInput = false;
    m_listening = true;
    m_keyTaken = false;
    m_sentLogged = false;
}

bool CInputGuard::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (!m_installed || eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const bool sent = (event->response_type & 0x80) != 0;
    switch (event->response_type & 0x7f) {
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE: {
        const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
        const bool press = (event->response_type & 0x7f) == XCB_KEY_PRESS;
        if (!keyForWatched(key->event))
            return false;
        // Judged here, before an input method takes the key and Qt makes an
        // event of it; the key's raw event bears the same time.
        bool refuse = true;
        if (sent) {
            refuse = RefuseSent();
        } else {
            QKeyEvent judged(press ? QEvent::KeyPress : QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier);
            judged.setTimestamp(key->time);
            refuse = ShouldSwallow(judged);
        }
        if (press)
            m_keyTaken = !refuse;
        return refuse;
    }
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE:
    case XCB_MOTION_NOTIFY: {
        // The devices' own pointer events come as XInput 2 events and are
        // judged as Qt events; a core event with the flag was sent.
        if (!sent)
            return false;
        const auto* pointer = reinterpret_cast<const xcb_button_press_event_t*>(event);
        return IsWatched(pointerReceiver(pointer->event, pointer->event_x, pointer->event_y)) && RefuseSent();
    }
    default:
        return false;
    }
}

bool CInputGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::InputMethod) {
        const auto* method = static_cast<const QInputMethodEvent*>(event);
        // A pre-edit or commit changes what the window shows or holds; an
        // event with neither only ends a composition.
        if (!IsWatched(watched) ||
            (method->commitString().isEmpty() && method->preeditString().isEmpty() &&
             method->replacementLength() == 0))
            return false;
        return ShouldSwallowCommit();
    }
    if (!isGuardedInput(event->type()) || !IsWatched(watched))
        return false;
    const bool refuse = ShouldSwallow(*static_cast<QInputEvent*>(event));
    if (event->type() == QEvent::KeyPress)
        m_keyTaken = !refuse;
    return refuse;
}

} // namespace nomi::vekpcp
