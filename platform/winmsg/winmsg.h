#pragma once
// Window messages and window handles.
//
// A "window" here is any QObject that registers with a message handler and
// gets a small integer handle (HWND). Messages are delivered on the thread
// that owns the object:
//   - SendMessage from the owning thread calls the handler directly;
//   - SendMessage from another thread queues the message to the owning
//     thread and blocks until the handler has returned its result. While it
//     waits, the sending thread handles messages that other threads send to
//     its own windows, so two threads sending to each other do not deadlock;
//   - SendMessageTimeout gives up after a number of milliseconds;
//   - PostMessage queues the message and returns at once.
//
// A window may be given a class name (RegisterWindowClass); FindWindow finds
// it by that name in this process or in another process of the same user.
// Likewise a title (SetWindowTitle), which FindWindowByTitle finds.
// Handles found in another process work with SendMessage, SendMessageTimeout,
// PostMessage, IsWindow and SetForegroundWindow. Across processes wParam and
// lParam travel as plain integers, so pointers in them mean nothing to the
// other side; the one exception is WM_COPYDATA, whose data block is carried
// along and handed to the target's handler through a COPYDATASTRUCT that is
// valid during the call.
//
// Handle values are unique across the processes of one machine (they carry
// the owning process id), so a handle may be passed to another process as a
// 32-bit number and used there: from its first window on, a process listens
// for messages of other processes of the same user on a socket in the user's
// runtime folder (see platform/sysobj/objectname.h).

#include <QtGlobal>

#include <functional>

class QObject;
class QString;

namespace nomi::platform {

using UINT = quint32;
using WPARAM = quintptr;
using LPARAM = qintptr;
using LRESULT = qintptr;
using HWND = quint32;  // 0 = no window

constexpr UINT WM_COPYDATA = 0x004A;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;
// Bring-to-front request (SetForegroundWindow). The message layer answers it
// with the window's activate callback (SetActivateHandler); a window without
// one gets it in its handler like any other message.
constexpr UINT WM_ACTIVATE_REQUEST = 0xC001;
// Show request (ShowWindow): wParam is the way to show, SW_SHOWMAXIMIZED or
// SW_SHOWNORMAL. Answered by the window's show callback (SetShowHandler); a
// window without one gets it in its handler like any other message.
constexpr UINT WM_SHOW_REQUEST = 0xC002;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMAXIMIZED = 3;

// The data block of WM_COPYDATA: wParam = the sending window (or 0), lParam =
// address of this structure. lpData points to cbData bytes.
struct COPYDATASTRUCT {
    quintptr dwData = 0;
    quint32 cbData = 0;
    const void* lpData = nullptr;
};

// Largest WM_COPYDATA block accepted across processes.
constexpr quint32 kMaxCopyDataBytes = 16u * 1024u * 1024u;

using MessageHandler = std::function<LRESULT(UINT msg, WPARAM wParam, LPARAM lParam)>;

// Registers `owner` as a window whose messages go to `handler` (called on the
// owner's thread). The handle is unregistered when the owner is destroyed.
// Returns 0 when no handle is free (at most 1023 live windows per process).
HWND RegisterWindow(QObject* owner, MessageHandler handler);
// Unregisters a window of this process; pending sends to it fail (result 0).
void UnregisterWindow(HWND hwnd);
// The handle of a registered object of this process, 0 when none.
HWND WindowFromObject(const QObject* object);

// A class that takes window messages in a virtual function. Call
// attachWindow(this-as-QObject) from the constructor; the handle is
// unregistered by the destructor at the latest.
class MessageTarget {
public:
    MessageTarget() = default;
    MessageTarget(const MessageTarget&) = delete;
    MessageTarget& operator=(const MessageTarget&) = delete;
    virtual ~MessageTarget();

    HWND windowHandle() const { return m_hwnd; }

protected:
    HWND attachWindow(QObject* owner);
    void detachWindow();
    virtual LRESULT windowProc(UINT msg, WPARAM wParam, LPARAM lParam) = 0;

private:
    HWND m_hwnd = 0;
};

// True when the handle names a live window (of this process or another).
bool IsWindow(HWND hwnd);

// Result of the handler, or 0 when the window does not exist or went away.
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// As SendMessage, but gives up after timeoutMs milliseconds. Returns true and
// stores the handler's result in *result (when given) when the message was
// handled; false when the window does not exist or the time ran out. A message
// that timed out before its handler started is dropped and never handled; one
// whose handler had already started is waited for, so that data the caller
// passed by address stays valid while the handler runs.
bool SendMessageTimeout(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam,
                        unsigned timeoutMs, LRESULT* result = nullptr);

// Queues the message to the window's thread. False when the window does not
// exist; WM_COPYDATA cannot be posted (its data would not outlive the call).
bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Makes the window findable by class name (compared without regard to case),
// in this process at once and from other processes of the same user through a
// socket in the user's runtime folder. Returns false when the handle is not a
// window of this process or the name is empty; a class already published by
// another live process stays with that process (this window is then findable
// only inside this process, and false is returned).
bool RegisterWindowClass(HWND hwnd, const QString& className);

// The window of that class: first in this process, then in other processes of
// the same user. 0 when none.
HWND FindWindow(const QString& className);

// Gives the window a title (replacing the one it had) and makes it findable by
// that exact text, case and all, in this process at once and from other
// processes of the same user, as RegisterWindowClass does for classes (titles
// and classes are looked up apart: a class "X" is not found as title "X").
// An empty title withdraws the window's title. Returns false when the handle
// is not a window of this process, or when the title is already published by
// another live process (this window is then findable only here) or too long
// to be asked for (over 1024 bytes in UTF-8).
bool SetWindowTitle(HWND hwnd, const QString& title);

// The window with exactly this title: first in this process (the oldest
// window given it), then in other processes of the same user. 0 when none.
HWND FindWindowByTitle(const QString& title);

// The callback that answers WM_ACTIVATE_REQUEST on the window's thread (the Qt
// window side raises and activates its widget there).
void SetActivateHandler(HWND hwnd, std::function<void()> activate);

// Asks the window (of this process or another) to come to the front. Does not
// wait for the window to do so. False when the window does not exist.
bool SetForegroundWindow(HWND hwnd);

// The window that has both this class (without regard to case) and exactly
// this title: first in this process, then in the process that publishes the
// title. 0 when none.
HWND FindWindow(const QString& className, const QString& title);

// The callback that answers WM_SHOW_REQUEST on the window's thread, with the
// way to show (SW_SHOWMAXIMIZED, SW_SHOWNORMAL).
void SetShowHandler(HWND hwnd, std::function<void(int command)> show);

// Asks the window (of this process or another) to show itself the given way.
// Does not wait; false when the window does not exist.
bool ShowWindow(HWND hwnd, int command);

// Inside the handler of a message sent from another thread or process:
// releases the sender at once, with `result` as the answer of its
// SendMessage; the result the handler returns later is dropped. Data the
// sender passed by address may be gone once it is released (the block of
// WM_COPYDATA stays valid until the handler returns). False, and nothing
// happens, outside such a handler or when the message was answered already.
bool ReplyMessage(LRESULT result);

// Inside a handler: the sender was released already by ReplyMessage.
bool IsMessageReplied();

// Inside a handler: the process id of the process that sent or posted the
// message being handled on this thread (this process's own for messages of
// its own threads). Messages of other processes come only from processes of
// the same user. 0 outside a handler.
quint32 MessageSenderProcess();

// "pid <n> (<program>)": the process and the file name of its executable,
// for the log ("?" when it cannot be read).
QString DescribeProcess(quint32 pid);

} // namespace nomi::platform
