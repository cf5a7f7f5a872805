#pragma once
// The input guard: while the platform runs, keyboard and mouse input to the
// platform's own windows (pay-card dialog, verify dialog, toasts) is
// swallowed when the program runs in a remote session or when the input was
// injected by software (an XTEST device), unless the page allowed remote
// input. Other windows of the program never lose input: the filter looks
// only at events whose receiver lies in a window marked as the platform's.

#include <QObject>
#include <QStringList>
#include <QVariantMap>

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
};

// logind: the Remote property of this process's session.
class LogindRemoteSessionProbe : public IRemoteSessionProbe {
public:
    bool IsRemoteSession() override;
};

// X11: the event came from one of the server's XTEST devices (what xdotool
// and other input robots drive). Qt names only the master device in its
// events, so the probe reads the server's raw input events, which name the
// device each press, release or motion came from, on an X connection of its
// own, and finds the raw event of the same kind and time as the Qt event.
// Before it looks, it makes sure the server's raw events up to that event
// have arrived (a round trip when none later has). Elsewhere than on X,
// only an event whose own device is named XTEST counts.
class XTestInputProbe : public IInjectedInputProbe {
public:
    XTestInputProbe();
    ~XTestInputProbe() override;
    bool IsInjected(const QInputEvent& event) override;
    // Whether the probe reads the X server's raw events.
    bool IsListening() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

class CInputGuard : public QObject {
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

    // Tests put their own probes in (null: the built-in one).
    void SetProbes(std::shared_ptr<IRemoteSessionProbe> session, std::shared_ptr<IInjectedInputProbe> injected);
    // Back to the state at load (tests).
    void Reset();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    // logind's property change notices: a session's change refreshes the
    // remote-session flag.
    void OnPropertiesChanged(const QString& interfaceName, const QVariantMap& changed,
                             const QStringList& invalidated);

private:
    CInputGuard();

    std::shared_ptr<IRemoteSessionProbe> m_session;
    std::shared_ptr<IInjectedInputProbe> m_injected;
    bool m_installed = false;
    bool m_remoteSession = false;
    bool m_remoteInput = false;
};

} // namespace nomi::vekpcp
