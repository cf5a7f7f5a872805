#pragma once
// Inner interface between the in-process message queues and the transport
// that carries messages between processes. Not for use outside winmsg.

#include "platform/winmsg/winmsg.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace nomi::platform::winmsg_detail {

// A handle is the owning process id shifted left by kSlotBits, or-ed with a
// slot number 1..kSlotCount-1. Linux process ids stay below 2^22, so a handle
// fits 32 bits and is never 0.
constexpr unsigned kSlotBits = 10;
constexpr HWND kSlotCount = HWND(1) << kSlotBits;

inline quint32 processOf(HWND hwnd) { return hwnd >> kSlotBits; }
bool isOwnProcess(HWND hwnd);

// The data block of a WM_COPYDATA message, copied so that it outlives the
// sender's call.
struct CopyBlock {
    quintptr dwData = 0;
    QByteArray bytes;
};

// --- in-process side ------------------------------------------------------

bool isLocalWindow(HWND hwnd);
HWND findLocalWindow(const QString& className);
HWND findLocalWindowByTitle(const QString& title);
// The oldest window of this process with the title and the (folded) class.
HWND findLocalWindowByClassAndTitle(const QString& foldedClass, const QString& title);

// Delivers a message to a window of this process on its own thread without
// blocking the caller; onDone(handled, result) runs on the window's thread
// after the handler (or at once with handled = false when there is no such
// window). The copy block, when given, is handed to the handler as
// WM_COPYDATA's COPYDATASTRUCT. `senderPid` is the process that sent it.
void sendAsync(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, std::optional<CopyBlock> copy,
               quint32 senderPid, std::function<void(bool handled, LRESULT result)> onDone);
// `senderPid` 0: this process.
bool postLocal(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, quint32 senderPid = 0);

// The calling thread's queue of messages sent to its windows: an event file
// descriptor that becomes readable when something arrives, and the call that
// handles whatever is queued. A thread waiting for another process's answer
// uses both, so it keeps answering messages sent to it meanwhile.
int currentThreadWakeFd();
void handleSentMessagesOfCurrentThread();

// An eventfd used as a wake-up: signalWake makes it readable, clearWake
// takes the signal back (the descriptor is non-blocking).
void signalWake(int eventFd);
void clearWake(int eventFd);

// --- between processes (remotewindows.cpp) ---------------------------------

// `timeoutMs` < 0 waits as long as the other process lives.
bool remoteSend(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, int timeoutMs,
                LRESULT* result);
bool remotePost(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
bool remoteIsWindow(HWND hwnd);
HWND remoteFindWindow(const QString& className);
HWND remoteFindWindowByTitle(const QString& title);
HWND remoteFindWindowByClassAndTitle(const QString& foldedClass, const QString& title);
// Starts listening for messages from other processes to this process's
// windows (once; later calls do nothing until stopEndpoint).
void startEndpoint();
// Stops listening: ends and joins the listening thread, closes and removes
// the sockets. The exit of the process does this; a later startEndpoint (or
// a published class) listens again.
void stopEndpoint();
// Publishes the class socket; false when another live process holds it.
// True at once when this process already publishes the class.
bool publishClass(const QString& foldedClassName);
void withdrawClass(const QString& foldedClassName);
// The same for window titles, in a key space of their own (a class and a
// title of the same text never meet). Titles are kept exactly as given.
bool publishTitle(const QString& title);
void withdrawTitle(const QString& title);

} // namespace nomi::platform::winmsg_detail
