#include "mainwnd/outputbar/programoutputbar.h"

#include "center/cashier/currentcashier.h"
#include "core/log/applog.h"
#include "mainwnd/commandids.h"
#include "mainwnd/outputbar/outputbar.h"
#include "mainwnd/outputbar/outputlistfile.h"
#include "platform/toolkit/handover.h"
#include "platform/winmsg/winmsg.h"

#include <memory>

namespace nomi::mainwnd {

using nomi::platform::HandOverResult;

ProgramOutputBar::ProgramOutputBar() : ProgramOutputBar(Options{}) {}

ProgramOutputBar::ProgramOutputBar(Options options) : m_options(std::move(options)) {}

void ProgramOutputBar::log(const QString& line) const
{
    if (m_options.log)
        m_options.log(line);
    else
        CAppLog::GetInstance()->Write(line);
}

void ProgramOutputBar::onBar(const QString& what, std::function<void()> work)
{
    nomi::platform::HandOverLimits limits;
    limits.wait = m_options.wait;
    limits.stopRequested = m_options.stopRequested;
    const HandOverResult result = nomi::platform::RunOnGuiThread(std::move(work), limits);
    if (result == HandOverResult::TimedOut || result == HandOverResult::Stopped)
        log(QStringLiteral("output bar: %1 %2").arg(result == HandOverResult::Stopped
                                                        ? QStringLiteral("given up at the stop:")
                                                        : QStringLiteral("given up after the wait:"),
                                                    what));
}

void ProgramOutputBar::send(nomi::platform::WPARAM wParam, const COperationRecord* given)
{
    // The work owns its copy: a worker that gives up leaves it behind.
    auto record = given ? std::make_shared<COperationRecord>(*given) : nullptr;
    const QString what = record ? DescribeRecord(*record) : QStringLiteral("card row");
    onBar(what, [record, wParam] {
        COutputBar* bar = COutputBar::Instance();
        if (!bar)
            return;
        // GUI thread: inside the hand-over, a send to the bar is a direct call.
        nomi::platform::SendMessage(bar->Hwnd(), WM_APP_OPERATIONRECORD, wParam,
                                    nomi::platform::LPARAM(record.get()));
    });
}

void ProgramOutputBar::AddOperation(const COperationRecord& record)
{
    send(0, &record);
}

void ProgramOutputBar::AddCardRow()
{
    send(1, nullptr);
}

void ProgramOutputBar::ShowConsumeRecords(const COperationRecord& record, int filter)
{
    send(nomi::platform::WPARAM(2) | (nomi::platform::WPARAM(filter & 0xFFFF) << 16), &record);
}

void ProgramOutputBar::AddClientMessage(const QString& sendTime, const QString& termId, const QString& body)
{
    onBar(QStringLiteral("client message of %1").arg(termId), [sendTime, termId, body] {
        if (COutputBar* bar = COutputBar::Instance())
            bar->AddClientMessage(sendTime, termId, body);
    });
}

void ProgramOutputBar::LoadAllLists()
{
    onBar(QStringLiteral("loading the lists"), [] {
        if (COutputBar* bar = COutputBar::Instance())
            bar->LoadAllLists();
    });
}

void ProgramOutputBar::DeleteListFiles()
{
    // The files go whether or not the bar exists.
    DeleteCashierListFiles(m_options.cashierName ? m_options.cashierName()
                                                 : nomi::center::currentCashier()->GetName());
}

} // namespace nomi::mainwnd
