#pragma once
// The program's way to the output bar (the output bar interface of the
// cashier operations): a send of WM_APP+5 to the bar's window for
// operations, card rows and consumption requests, direct calls for the
// rest, always on the GUI thread.
//
// A worker (the online-member check, the local-mode workers) hands its call
// to the GUI thread and waits for it, but gives up when it is asked to stop
// or its wait is over, so that the exit, which waits for the workers on the
// GUI thread, never deadlocks. A record given up on is logged (without its
// password) instead of shown.

#include "center/cashier/cashierneighbours.h"
#include "platform/winmsg/winmsg.h"

#include <chrono>
#include <functional>

namespace nomi::mainwnd {

class ProgramOutputBar final : public nomi::center::IOutputBar {
public:
    struct Options {
        // How long a worker waits in all for the bar.
        std::chrono::milliseconds wait{std::chrono::minutes(5)};
        // True when the calling worker should stop waiting; empty: the
        // calling CThread's stop request.
        std::function<bool()> stopRequested;
        // Where a record given up on is logged (the program log when empty).
        std::function<void(const QString&)> log;
        // The cashier whose list files DeleteListFiles deletes (the current
        // cashier when empty).
        std::function<QString()> cashierName;
    };

    ProgramOutputBar();
    explicit ProgramOutputBar(Options options);

    void AddOperation(const COperationRecord& record) override;
    void AddCardRow() override;
    void ShowConsumeRecords(const COperationRecord& record, int filter) override;
    void AddClientMessage(const QString& sendTime, const QString& termId, const QString& body) override;
    void LoadAllLists() override;
    void DeleteListFiles() override;

private:
    void send(nomi::platform::WPARAM wParam, const COperationRecord* record);
    void onBar(const QString& what, std::function<void()> work);
    void log(const QString& line) const;

    Options m_options;
};

} // namespace nomi::mainwnd
