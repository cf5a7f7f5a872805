#include "vekpcp/inputguard.h"

#include "vekpcp/pcplog.h"

#include "platform/text/codepage.h"

#include <QApplication>
#include <QDropEvent>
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
#include <map>
#include <optional>
#include <vector>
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

bool isDrop(QEvent::Type type)
{
    return type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop;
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

namespace {

// The probe's own connection to the X server ($DISPLAY), with the raw key,
// button and motion events of every device selected on the root window.
class XcbRawInputSource final : public IRawInputSource {
public:
    ~XcbRawInputSource() override { Close(); }

    bool Open(QString* failure) override
    {
        Close();
        connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection)) {
            Close();
            *failure = QStringLiteral("no connection to the X server %1")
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
            Close();
            *failure = QStringLiteral("the X server has no XInput 2.1");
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
            Close();
            *failure = QStringLiteral("the X server refused its raw input events");
            return false;
        }
        readDevices();
        // Read as they come, so that nothing piles up between two checks.
        notifier = new QSocketNotifier(xcb_get_file_descriptor(connection), QSocketNotifier::Read);
        QObject::connect(notifier, &QSocketNotifier::activated, notifier, [this] {
            if (ready)
                ready();
        });
        return true;
    }

    void Close() override
    {
        delete notifier;
        notifier = nullptr;
        if (connection)
            xcb_disconnect(connection);
        connection = nullptr;
    }

    bool IsOpen() const override { return connection != nullptr; }

    void SetReadyHandler(std::function<void()> handler) override { ready = std::move(handler); }

    bool Read(const std::function<void(const RawInput&)>& take, bool sync) override
    {
        if (!connection)
            return false;
        // The reply comes after every event the server sent before it.
        if (sync)
            std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            const auto* ge = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
            if ((event->response_type & 0x7f) == XCB_GE_GENERIC && ge->extension == extension) {
                const auto* raw = reinterpret_cast<const xcb_input_raw_key_press_event_t*>(event);
                std::optional<RawInput::Kind> kind;
                switch (ge->event_type) {
                case XCB_INPUT_RAW_KEY_PRESS:
                    kind = RawInput::Kind::KeyPress;
                    break;
                case XCB_INPUT_RAW_KEY_RELEASE:
                    kind = RawInput::Kind::KeyRelease;
                    break;
                case XCB_INPUT_RAW_BUTTON_PRESS:
                    kind = RawInput::Kind::ButtonPress;
                    break;
                case XCB_INPUT_RAW_BUTTON_RELEASE:
                    kind = RawInput::Kind::ButtonRelease;
                    break;
                case XCB_INPUT_RAW_MOTION:
                    kind = RawInput::Kind::Motion;
                    break;
                default:
                    break;
                }
                if (kind)
                    take({*kind, raw->time, raw->sourceid, *kind == RawInput::Kind::Motion ? 0u : raw->detail});
            }
            std::free(event);
        }
        if (xcb_connection_has_error(connection)) {
            Close();
            return false;
        }
        return true;
    }

    bool IsXTest(quint16 device) override
    {
        if (!known.contains(device))
            readDevices(); // a device plugged in since
        return xtest.contains(device);
    }

private:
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

    xcb_connection_t* connection = nullptr;
    quint8 extension = 0;
    QSocketNotifier* notifier = nullptr;
    QSet<quint16> xtest, known;
    std::function<void()> ready;
};

} // namespace

struct XTestInputProbe::Impl {
    enum class RawKind { Key, Button, Motion };
    struct Raw {
        xcb_timestamp_t time;
        RawKind kind;
        quint16 source;
        uint32_t detail; // the keycode or button
    };
    // A key pressed by a device, until its raw release: the X server repeats
    // a held key by itself, and its repeats have no raw event of their own.
    struct Hold {
        quint16 source;
        xcb_timestamp_t pressed;
        xcb_timestamp_t released;
        bool open;
    };
    // Key and button raw events are kept apart from motion, so that a flood
    // of motion cannot push a key's raw event out before its key is judged.
    // They are kept until they are older than the newest event judged by
    // more than the span below: the events still to judge (queued while the
    // program was busy, however long) are all newer than that one, so the
    // raw events of their own time are still there, however far the raw
    // events read meanwhile run ahead. Beyond the most kept, the oldest go,
    // and an event from then that finds no raw event of its own counts as
    // injected.
    static constexpr qint32 kKeptForMs = 60000;
    static constexpr size_t kInputsKept = 65536;
    static constexpr size_t kMotionsKept = 512;

    // What the platform lets the probe do.
    enum class Kind {
        Raw,         // reads the server's raw events
        NoOutside,   // no input from outside the process
        Unavailable, // input it cannot see
    };

    Kind kind = Kind::Unavailable;
    QString failure;
    std::unique_ptr<IRawInputSource> source;
    std::deque<Raw> inputs, motions;
    std::map<uint32_t, std::vector<Hold>> holds; // by keycode
    xcb_timestamp_t latest = 0;
    bool anyRaw = false;
    // The newest time of a key or button raw event that was let go.
    xcb_timestamp_t horizon = 0;
    bool anyDropped = false;
    // The time of the newest event judged.
    xcb_timestamp_t judged = 0;
    bool anyJudged = false;

    Impl()
    {
        const QString platform = QGuiApplication::platformName();
        if (platform == QLatin1String("xcb")) {
            use(std::make_unique<XcbRawInputSource>());
        } else if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) {
            kind = Kind::NoOutside;
        } else {
            failure = QStringLiteral("the %1 platform has no input probe").arg(platform);
        }
    }
    explicit Impl(std::unique_ptr<IRawInputSource> from) { use(std::move(from)); }
    ~Impl()
    {
        if (source)
            source->Close();
    }

    void use(std::unique_ptr<IRawInputSource> from)
    {
        kind = Kind::Raw;
        source = std::move(from);
        source->SetReadyHandler([this] { drain(); });
        open();
    }

    bool connected() const { return source && source->IsOpen(); }
    bool listening() const { return kind == Kind::NoOutside || connected(); }

    static bool atOrBefore(xcb_timestamp_t a, xcb_timestamp_t b) { return qint32(a - b) <= 0; }

    void forget()
    {
        inputs.clear();
        motions.clear();
        holds.clear();
        anyRaw = false;
        anyDropped = false;
        anyJudged = false;
    }

    // Connects; on failure the reason is kept.
    bool open()
    {
        forget();
        QString reason;
        if (!source->Open(&reason)) {
            failure = reason;
            return false;
        }
        failure.clear();
        return true;
    }

    void dropOldestInput()
    {
        horizon = inputs.front().time;
        anyDropped = true;
        inputs.pop_front();
    }

    // Whether a raw event of `time` is of use to no event still to judge.
    bool pastUse(xcb_timestamp_t time) const { return anyJudged && qint32(judged - time) > kKeptForMs; }

    void prune()
    {
        while (!inputs.empty() && (inputs.size() > kInputsKept || pastUse(inputs.front().time)))
            dropOldestInput();
    }

    // Releases of a key that no repeat still to judge can fall before.
    void pruneHolds(std::vector<Hold>& keyHolds)
    {
        std::erase_if(keyHolds, [&](const Hold& hold) {
            return !hold.open && (pastUse(hold.released) || (anyDropped && atOrBefore(hold.released, horizon)));
        });
    }

    void note(const RawInput& input)
    {
        latest = input.time;
        anyRaw = true;
        if (input.kind == RawInput::Kind::Motion) {
            motions.push_back({input.time, RawKind::Motion, input.device, 0});
            if (motions.size() > kMotionsKept)
                motions.pop_front();
            return;
        }
        const bool key = input.kind == RawInput::Kind::KeyPress || input.kind == RawInput::Kind::KeyRelease;
        inputs.push_back({input.time, key ? RawKind::Key : RawKind::Button, input.device, input.detail});
        prune();
        if (!key)
            return;
        std::vector<Hold>& keyHolds = holds[input.detail];
        pruneHolds(keyHolds);
        if (input.kind == RawInput::Kind::KeyPress) {
            keyHolds.push_back({input.device, input.time, 0, true});
            return;
        }
        for (Hold& hold : keyHolds) {
            if (hold.open && hold.source == input.device) {
                hold.open = false;
                hold.released = input.time;
            }
        }
    }

    bool read(bool sync)
    {
        if (!connected())
            return false;
        if (!source->Read([this](const RawInput& input) { note(input); }, sync)) {
            source->Close();
            failure = QStringLiteral("the connection to the X server broke");
            return false;
        }
        return true;
    }

    void drain() { read(false); }

    // Every raw event the server made up to `time` is here after this.
    void catchUp(xcb_timestamp_t time)
    {
        if (!read(false) || (anyRaw && qint32(latest - time) >= 0))
            return;
        read(true);
    }

    // The event of `time` was judged: the events still to judge are newer.
    void judgedAt(xcb_timestamp_t time)
    {
        if (!anyRaw)
            return;
        // An event of another clock (one made in the program) moves nothing
        // past what the server has made.
        if (qint32(time - latest) > 0)
            time = latest;
        if (!anyJudged || qint32(time - judged) > 0)
            judged = time;
        anyJudged = true;
        prune();
    }

    bool isXTest(quint16 device) { return connected() && source->IsXTest(device); }

    // Whether the raw events of `store` at `time` (of a kind `matches`
    // accepts) name an XTEST device; `found` tells whether there was one.
    template <typename Matches>
    bool fromXTest(const std::deque<Raw>& store, xcb_timestamp_t time, Matches matches, bool* found)
    {
        bool injected = false;
        for (auto it = store.rbegin(); it != store.rend(); ++it) {
            if (qint32(it->time - time) < 0)
                break;
            if (it->time != time || !matches(*it))
                continue;
            *found = true;
            injected = injected || isXTest(it->source);
        }
        return injected;
    }

    // A key event without a raw event of its own is a repeat: injected when
    // an XTEST device held that key then.
    bool heldByXTest(uint32_t keycode, xcb_timestamp_t time)
    {
        const auto it = holds.find(keycode);
        if (it == holds.end())
            return false;
        for (const Hold& hold : it->second) {
            if (atOrBefore(hold.pressed, time) && (hold.open || atOrBefore(time, hold.released)) &&
                isXTest(hold.source))
                return true;
        }
        return false;
    }

    bool injectedKey(xcb_timestamp_t time, uint32_t keycode)
    {
        catchUp(time);
        const bool injected = [&] {
            bool found = false;
            if (fromXTest(
                    inputs, time,
                    [&](const Raw& raw) { return raw.kind == RawKind::Key && (keycode == 0 || raw.detail == keycode); },
                    &found))
                return true;
            if (found)
                return false;
            if (keycode != 0 && heldByXTest(keycode, time))
                return true;
            // Its raw event may have been let go unseen.
            return anyDropped && atOrBefore(time, horizon);
        }();
        judgedAt(time);
        return injected;
    }

    bool injectedPointer(xcb_timestamp_t time, bool button)
    {
        catchUp(time);
        bool found = false;
        const auto pointer = [](const Raw& raw) { return raw.kind != RawKind::Key; };
        const bool injected = fromXTest(inputs, time, pointer, &found) || fromXTest(motions, time, pointer, &found) ||
                              (button && !found && anyDropped && atOrBefore(time, horizon));
        judgedAt(time);
        return injected;
    }
};

XTestInputProbe::XTestInputProbe() : d(std::make_unique<Impl>()) {}

XTestInputProbe::XTestInputProbe(std::unique_ptr<IRawInputSource> source) : d(std::make_unique<Impl>(std::move(source)))
{
}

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
    if (d->kind == Impl::Kind::Raw && !d->connected())
        d->open();
    return d->listening();
}

bool XTestInputProbe::IsInjected(const QInputEvent& event)
{
    const QInputDevice* device = event.device();
    if (device && device->name().contains(QStringLiteral("XTEST"), Qt::CaseInsensitive))
        return true;
    if (!d->connected())
        return d->kind != Impl::Kind::NoOutside; // what it cannot see counts as injected
    const auto time = xcb_timestamp_t(event.timestamp());
    switch (event.type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
        // Qt's key events on X carry the keycode as their scan code.
        return d->injectedKey(time, static_cast<const QKeyEvent&>(event).nativeScanCode());
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        return d->injectedPointer(time, true);
    default:
        return d->injectedPointer(time, false);
    }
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
    m_dropLogged = false;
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
    m_dropLogged = false;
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
        // event of it; the key's raw event bears the same time and keycode
        // (a held key's repeats have none: the device that holds the key
        // decides).
        bool refuse = true;
        if (sent) {
            refuse = RefuseSent();
        } else {
            QKeyEvent judged(press ? QEvent::KeyPress : QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier,
                             key->detail, 0, 0);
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
    if (isDrop(event->type())) {
        if (!IsWatched(watched))
            return false;
        // Data dragged from another program is never taken: a program can
        // drop it without any input of the cashier's.
        auto* drop = static_cast<QDropEvent*>(event);
        if (drop->source())
            return false; // dragged inside this program
        drop->setDropAction(Qt::IgnoreAction);
        drop->ignore();
        if (!m_dropLogged) {
            m_dropLogged = true;
            log(QStringLiteral("Input guard: refused a drop from another program into a pay-card window"));
        }
        return true;
    }
    if (!isGuardedInput(event->type()) || !IsWatched(watched))
        return false;
    const bool refuse = ShouldSwallow(*static_cast<QInputEvent*>(event));
    if (event->type() == QEvent::KeyPress)
        m_keyTaken = !refuse;
    return refuse;
}

} // namespace nomi::vekpcp
