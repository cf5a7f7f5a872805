#include "core/db/actiondeadline.h"

#include "core/text/stringcontainer.h"

#include <QAbstractEventDispatcher>
#include <QPointer>

namespace nomi::core::db {

namespace {

struct ThreadAction {
    // Frames and scopes entered on the thread, the innermost last.
    int level = 0;
    // The level of the innermost event frame; 0: none.
    int frame = 0;
    // The level that owns the open action; 0: none open.
    int owner = 0;
    bool stamped = false;
    ActionDeadline::Clock::time_point deadline{};
    // The event loop whose waits end this thread's actions.
    QPointer<QAbstractEventDispatcher> endsAtWait;
};

thread_local ThreadAction t_action;

void endAtEventLoopWait()
{
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher || t_action.endsAtWait == dispatcher)
        return;
    t_action.endsAtWait = dispatcher;
    // Emitted on this thread, right before its loop waits for events.
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, [] { ActionDeadline::End(); },
                     Qt::DirectConnection);
}

// Opens the action for the innermost event frame, else for the innermost
// scope.
void open()
{
    t_action.owner = t_action.frame > 0 ? t_action.frame : t_action.level;
    t_action.stamped = false;
    endAtEventLoopWait();
}

}  // namespace

ActionDeadline::Clock::time_point ActionDeadline::ForConnection(std::chrono::milliseconds bound)
{
    if (t_action.owner == 0) {
        if (t_action.level == 0)
            return Clock::now() + bound;
        open();
    }
    if (!t_action.stamped) {
        t_action.deadline = Clock::now() + bound;
        t_action.stamped = true;
    }
    return t_action.deadline;
}

QString ActionTimeUsedUpWords()
{
    return LoadTextOr(kActionTimeUsedUpText,
                      QStringLiteral("本次操作等候数据库的时间已用完（数据库本身没有故障），请再试一次"));
}

bool ActionDeadline::IsOpen()
{
    return t_action.owner != 0;
}

void ActionDeadline::End()
{
    t_action.owner = 0;
    t_action.stamped = false;
}

int ActionDeadline::enterScope()
{
    const int level = ++t_action.level;
    if (t_action.owner == 0)
        open();
    return level;
}

int ActionDeadline::enterFrame(int& outerFrame)
{
    outerFrame = t_action.frame;
    t_action.frame = ++t_action.level;
    return t_action.frame;
}

void ActionDeadline::leave(int level, int outerFrame)
{
    // An action of this level or of a deeper one (a frame that returned
    // without closing it cannot be left open) ends here.
    if (t_action.owner >= level)
        End();
    t_action.level = level - 1;
    if (outerFrame >= 0)
        t_action.frame = outerFrame;
}

}  // namespace nomi::core::db
