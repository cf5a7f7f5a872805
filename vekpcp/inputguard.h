#pragma once
// The input guard: while the platform runs, keyboard and mouse input to the
// platform's own windows (pay-card dialog, verify dialog, toasts) is
// swallowed when the program runs in a remote session or when the input was
// injected by software, unless the page allowed remote input. Other windows
// of the program never lose input: the filter looks only at events whose
// receiver lies in a window marked as the platform's.
//
// Injected input is input of the X server's XTEST devices (what xdotool and
// other input robots drive) and key and button events that another client
// sent with SendEvent (the event's send_event flag). The X server repeats a
// held key by itself, without a raw event: a repeat is injected when an
// XTEST device holds that key. Data dragged from another program is never
// dropped into a platform window. Keys are judged as the
// X server hands them over, before an input method takes them, so that the
// method never composes text from injected keys; text an input method
// commits to a platform window is taken only after a key press there that
// was taken. The guard fails closed: while its probe cannot read the X
// server's input (no XInput 2.1, no connection) the platform's windows take
// no input, and a log line says so; it tries again at each press.
//
// What it cannot tell apart: a virtual input device that a program with
// root rights makes (uinput), or a device that plays a keyboard in
// hardware, is a keyboard or mouse like any other to the X server. What it
// cannot see: actions of the accessibility interface (AT-SPI), which reach
// a window's controls without any input event.

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

class QInputEvent;
class QWidget;

namespace nomi::vekpcp {

// Whether this process runs in a session with a remote client.
class IRemoteSessionProbe {
public:
    virtual ~IRemoteSessionProbe() = default;
    // False on any failure (a failed query counts as a local session).
    virtual bool IsRemoteSession() = 0;
};

// Whether an input event came from a device that software drives.
class IInjectedInputProbe {
public:
    virtual ~IInjectedInputProbe() = default;
    virtual bool IsInjected(const QInputEvent& event) = 0;
    // Whether the probe can tell injected input now, and why not.
    virtual bool IsListening() const { return true; }
    virtual QString WhyNotListening() const { return QString(); }
    // Tries again to listen when it does not; whether it listens.
    virtual bool Listen() { return IsListening(); }
};

// logind: the Remote property of this process's session.
class LogindRemoteSessionProbe : public IRemoteSessionProbe {
public:
    bool IsRemoteSession() override;
};

// One raw input event of the X server: which device made it, when (the
// server's time, in ms) and with which key or button.
struct RawInput {
    enum class Kind { KeyPress, KeyRelease, ButtonPress, ButtonRelease, Motion };
    Kind kind;
    quint32 time;
    quint16 device;
    quint32 detail; // the keycode or button; 0 for a motion
};

// Where the probe reads the X server's raw input events from: a connection
// of its own to the server, or a stream a test plays.
class IRawInputSource {
public:
    virtual ~IRawInputSource() = default;
    // Connects and asks for the raw events; false with the reason.
    virtual bool Open(QString* failure) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // Called when raw events wait to be read.
    virtual void SetReadyHandler(std::function<void()> handler) = 0;
    // Hands over the raw events that arrived, in the server's order. With
    // `sync`, every raw event the server made until now arrives first.
    // False when the connection broke.
    virtual bool Read(const std::function<void(const RawInput&)>& take, bool sync) = 0;
    // Whether the device is one of the server's XTEST devices.
    virtual bool IsXTest(quint16 device) = 0;
};

// X11: the event came from one of the server's XTEST devices. Qt names only
// the master device in its events, so the probe reads the server's raw
// input events, which name the device each press, release or motion came
// from, on an X connection of its own (to $DISPLAY), and finds the raw event
// of the same kind and time as the Qt event. Before it looks, it makes sure
// the server's raw events up to that event have arrived (a round trip when
// none later has). It listens only with XInput 2.1 or later. A raw event
// is kept while an event still to judge may need it: input queued while
// the program was busy, however long, is judged against the raw events of
// its own time.
// On the offscreen and minimal platforms no input comes from outside the
// process: the probe listens there and only an event whose own device is
// named XTEST counts. On any other platform it cannot listen.
class XTestInputProbe : public IInjectedInputProbe {
public:
    XTestInputProbe();
    // Reads that source, whatever the platform (tests).
    explicit XTestInputProbe(std::unique_ptr<IRawInputSource> source);
    ~XTestInputProbe() override;
    bool IsInjected(const QInputEvent& event) override;
    bool IsListening() const override;
    QString WhyNotListening() const override;
    bool Listen() override;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

class CInputGuard : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    static CInputGuard& GetInstance();

    // Starts and stops filtering (the platform's start and end).
    void Install();
    void Remove();
    bool IsInstalled() const { return m_installed; }

    // Marks a top-level window (and so all its children) as the platform's.
    static void Watch(QWidget* window);
    static bool IsWatched(const QObject* receiver);
    // Leaves a control of a watched window (and its children) open to any
    // input: one that only closes the window.
    static void Free(QWidget* widget);

    // Reads the session's remote state into the flag; returns it.
    bool RefreshRemoteSession();
    bool IsRemoteSession() const { return m_remoteSession; }
    // Set by the page; survives a restart of the platform.
    void EnableRemoteInput(bool enable) { m_remoteInput = enable; }
    bool IsRemoteInputEnabled() const { return m_remoteInput; }

    // Whether an input event to a platform window is refused now.
    bool ShouldSwallow(const QInputEvent& event);
    // Whether text an input method commits to a platform window is refused
    // now.
    bool ShouldSwallowCommit();
    // Whether the probe listens (as last seen; logged when it changes).
    bool IsListening() const { return m_listening; }

    // Tests put their own probes in (null: the built-in one).
    void SetProbes(std::shared_ptr<IRemoteSessionProbe> session, std::shared_ptr<IInjectedInputProbe> injected);
    // Back to the state at load (tests).
    void Reset();

    // The X server's key, button and motion events, before Qt and an input
    // method see them.
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    // logind's property change notices: a session's change refreshes the
    // remote-session flag.
    void OnPropertiesChanged(const QString& interfaceName, const QVariantMap& changed,
                             const QStringList& invalidated);

private:
    CInputGuard();
    IInjectedInputProbe& InjectedProbe();
    // Notes the probe's state; logs a change. Returns the state.
    bool NoteListening(bool listening);
    // An event another client sent to a platform window: refused unless the
    // page allowed remote input.
    bool RefuseSent();

    std::shared_ptr<IRemoteSessionProbe> m_session;
    std::shared_ptr<IInjectedInputProbe> m_injected;
    bool m_installed = false;
    bool m_remoteSession = false;
    bool m_remoteInput = false;
    bool m_listening = true;
    // Whether the last key press to a platform window was taken.
    bool m_keyTaken = false;
    bool m_sentLogged = false;
    bool m_dropLogged = false;
};

} // namespace nomi::vekpcp
