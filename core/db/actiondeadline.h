#pragma once
// One deadline per action of a thread: the wait for a connection, every
// statement, rerun, re-read, check and COMMIT of one action share it, so
// that a busy server costs the action's bound once, not once per phase.
//
// An action is open on a thread
// - inside an ActionScope (a worker whose job is one action, a handler
//   that wants one bound for several calls, a DAL call that may run once
//   more), or
// - inside an EventFrame (the handling of one event on the thread of the
//   program's windows, see ActionFramedApplication): the first use of the
//   database in a frame opens it, and it belongs to the innermost frame or
//   scope that opened it, ending when that one returns.
// Outside both (a thread without frames, no scope open) every connection
// taken is an action of its own.
//
// The deadline is stamped at the action's first use of the database, with
// the bound of the pool it uses (CDBStateKeeper::Take), and kept until the
// action ends. An action ends also when the thread's event loop is about to
// wait (QAbstractEventDispatcher::aboutToBlock, the nested loop of a modal
// dialog included): what the thread does after the wait is a new action.
//
// Only the database's time is counted: a request to the center or another
// peer ends the open action before it is sent (ActionDeadline::End at the
// request path), so that the database work after the answer is a new
// action, however long the peer took; a loop over independent members ends
// the action before each member, giving each one a bound of its own.

#include <QEvent>
#include <QObject>
#include <QString>
#include <QThread>

#include <chrono>

namespace nomi::core::db {

class ActionDeadline {
public:
    using Clock = std::chrono::steady_clock;

    // The deadline of the action open on this thread, stamped now + bound
    // at its first call; within an event frame without an open action it
    // opens one for the innermost frame. Outside any frame or scope: now +
    // bound, an action of its own. From the first action opened on a
    // thread with an event dispatcher on, that thread's loop ends the open
    // action before each of its waits.
    static Clock::time_point ForConnection(std::chrono::milliseconds bound);

    // Whether an action is open on this thread.
    static bool IsOpen();

    // Ends the action open on this thread, if any; its next use of the
    // database opens a new one.
    static void End();

private:
    friend class ActionScope;
    friend class EventFrame;
    // A scope or frame begins: its level (and, for a frame, the level of
    // the frame around it, given back to leave).
    static int enterScope();
    static int enterFrame(int& outerFrame);
    static void leave(int level, int outerFrame);
};

// CNomiDAL::LastError of a call refused because its action's time for the
// database was used up (no database fault: the next action has its bound
// again), and the desk's words for it (text 9628), in the language shown.
inline constexpr char kActionTimeUsedUpError[] = "the action's time for the database is used up";
inline constexpr int kActionTimeUsedUpText = 9631;
QString ActionTimeUsedUpWords();

// An action open for the scope. One already open is joined (it goes on
// after the scope, as its owner's); inside an event frame the action opened
// is the innermost frame's, as its first use of the database would open it.
class ActionScope {
public:
    ActionScope() : m_level(ActionDeadline::enterScope()) {}
    ~ActionScope() { ActionDeadline::leave(m_level, -1); }
    ActionScope(const ActionScope&) = delete;
    ActionScope& operator=(const ActionScope&) = delete;

private:
    int m_level;
};

// The handling of one event: an action opened inside it (and not by an
// outer frame or scope) ends when it returns.
class EventFrame {
public:
    EventFrame() : m_level(ActionDeadline::enterFrame(m_outerFrame)) {}
    ~EventFrame() { ActionDeadline::leave(m_level, m_outerFrame); }
    EventFrame(const EventFrame&) = delete;
    EventFrame& operator=(const EventFrame&) = delete;

private:
    int m_outerFrame = 0;
    int m_level;
};

// The program's application object: every event handled on the thread of
// the application object is a frame, so that a cashier's action (a click,
// a key, a timer's work) has one deadline for its database work. Events of
// other threads are left alone: a worker's actions are its scopes.
//
//     nomi::core::db::ActionFramedApplication<QApplication> application(argc, argv);
template <class Application>
class ActionFramedApplication : public Application {
public:
    using Application::Application;

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (QThread::currentThread() != this->thread())
            return Application::notify(receiver, event);
        EventFrame frame;
        return Application::notify(receiver, event);
    }
};

}  // namespace nomi::core::db
