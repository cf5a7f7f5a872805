#pragma once
// Hand-over of work from a worker thread to the thread that owns a QObject
// (the GUI thread, the terminal link's thread), waiting for it with a time
// limit.
//
// A worker must never wait on another thread without a bound: the GUI
// thread may be the one that is about to wait for the worker to end (the
// exit joins every worker). So the caller waits until the work has run,
// until its time is up, or until its worker is asked to stop, whichever
// comes first:
//   - called on the owning thread, the work runs at once;
//   - work the caller gave up on before it started never runs;
//   - work already running when the caller gives up runs to its end
//     alone. What it uses must be its own (captured by value or shared),
//     never the caller's stack; a result travels in a shared object.
//
// "Asked to stop" is the given predicate, or else the stop request of the
// CThread whose body is calling (a worker that has none cannot be cut
// short, only timed out).

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace nomi::platform {

enum class HandOverResult {
    Ran,      // the work has run (to its end)
    TimedOut, // the wait's time was up first
    Stopped,  // the calling worker was asked to stop first
    NoTarget  // no object to run it on: not run
};

struct HandOverLimits {
    // How long the caller waits in all (queued and running).
    std::chrono::milliseconds wait{5000};
    // True when the caller should stop waiting; empty: the calling CThread's
    // stop request. The calling CThread's request counts in either case.
    std::function<bool()> stopRequested;
};

// Runs `work` on the thread of `target` and waits as above.
HandOverResult RunOnThreadOf(QObject* target, std::function<void()> work, const HandOverLimits& limits);

// Runs `work` on the thread of `target` without waiting: at once when called
// there, otherwise queued. False when there is no target.
bool PostToThreadOf(QObject* target, std::function<void()> work);

// The same on the GUI thread (the application object's). Without an
// application object there is no GUI thread to go to: the work runs on the
// caller's thread (tests and tools without an event loop).
HandOverResult RunOnGuiThread(std::function<void()> work, const HandOverLimits& limits);

// Runs fn() on the GUI thread and gives its result; nothing when the
// caller gave up (or fn could not run).
template <typename Fn>
auto CallOnGuiThread(Fn fn, const HandOverLimits& limits) -> std::optional<std::invoke_result_t<Fn&>>
{
    using R = std::invoke_result_t<Fn&>;
    auto result = std::make_shared<std::optional<R>>();
    const HandOverResult how =
        RunOnGuiThread([fn = std::move(fn), result]() mutable { result->emplace(fn()); }, limits);
    if (how != HandOverResult::Ran)
        return std::nullopt;
    return *result;
}

} // namespace nomi::platform
