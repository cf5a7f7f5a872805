/*
 * Hands the real-name core a filled `RealNameEdges`: five interface objects, a work path and three
 * functions that forward to the program's singletons, dialogs and card reader. The objects hold no
 * member data apart from the library name in the reader; the singletons are fetched anew at each
 * call, so building the edges touches neither the main window nor the terminal server. Reader
 * calls go through one process-wide table of resolved functions, filled on first use under a lock.
 * The member dialogs are modal, so a call that opens one returns when it closes.
 */
#include "app/realnameparts.h"

#include "app/missingparts.h"

#include "center/cashier/cashierneighbours.h"
#include "center/cashier/currentcashier.h"
#include "core/log/applog.h"
#include "core/text/stringcontainer.h"
#include "core/voice/tts.h"
#include "devices/tolvex/tolvex.h"
#include "mainwnd/mainframe.h"
#include "members/checkout/ndreturndlg.h"
#include "members/credit/ndcreditdlg.h"
#include "members/creditrefund/creditdlg.h"
#include "members/current/currentmember.h"
#include "members/edit/checkmemberdlg.h"
#include "members/register/registerdlg.h"
#include "platform/process/process.h"
#include "platform/sysobj/namedsync.h"
#include "platform/toolkit/partloader.h"
#include "realname/realnameedges.h"
#include "terminals/localserver.h"
#include "ui/base/appservices.h"

#include <QFile>
#include <QWidget>

#include <map>
#include <mutex>

namespace nomi::realname {

namespace {

// The four reader functions of libTolvex.so. The library is loaded when the
// reader is first opened, not linked: the program starts without mapping it.
// It is loaded by name, so the dynamic linker finds it where it finds the
// program's other libraries (NomiBin); it stays loaded until the program ends.
struct TolvexReaderExports {
    decltype(&wInit) init = nullptr;
    decltype(&wSetRecvWnd) setRecvWnd = nullptr;
    decltype(&wClose) close = nullptr;
    decltype(&wReadIdCard) readIdCard = nullptr;

    // A table counts as loaded with all four pointers set, so a library that lacks even one
    // function is treated like one that is absent.
    bool IsLoaded() const { return init && setRecvWnd && close && readIdCard; }
};

// The reader functions of the library of that name, loaded once per name
// (the program's is kCardIssuerLibrary); a library that cannot be loaded
// is reported once, as a missing part.
const TolvexReaderExports& tolvexReader(const QString& library)
{
    // The lock covers both lookup and loading, so two threads asking for the same name cannot load
    // it twice. Callers use the returned reference after the lock is released: that works because
    // std::map keeps its elements in place when others are inserted, no entry is erased, and an
    // entry is not changed once this function has returned it.
    static std::mutex mutex;
    static std::map<QString, TolvexReaderExports> loaded;
    std::lock_guard lock(mutex);
    if (const auto it = loaded.find(library); it != loaded.end())
        return it->second;
    // The entry exists, with null pointers, before loading is tried. After a failure it stays that
    // way, and the next call for that name finds it above and returns without another attempt or a
    // second report. A library put in place later is therefore picked up at the next program
    // start.
    TolvexReaderExports& e = loaded[library];
    nomi::platform::PartLibrary part(
        nomi::app::PartName(nomi::app::Part::CardIssuer), library,
        {"wInit", "wSetRecvWnd", "wClose", "wReadIdCard"},
        {}, [library](const QString& reason) {
            nomi::app::ReportMissingPart(nomi::app::Part::CardIssuer, library, reason);
        });
    if (!part.Load())
        return e;
    e.init = part.Resolve<decltype(&wInit)>("wInit");
    e.setRecvWnd = part.Resolve<decltype(&wSetRecvWnd)>("wSetRecvWnd");
    e.close = part.Resolve<decltype(&wClose)>("wClose");
    e.readIdCard = part.Resolve<decltype(&wReadIdCard)>("wReadIdCard");
    return e;
}

// Without the library the reader does not open (0 is not the issuer's
// success, 1) and reads nothing.
class TolvexCardReader final : public ICardReader {
public:
    explicit TolvexCardReader(const QString& library) : m_library(library) {}

    uint32_t Init(int port) override
    {
        // Whichever reader method is called first pays for loading the library; later calls cost a
        // lock and a map lookup.
        const auto& lib = tolvexReader(m_library);
        return lib.IsLoaded() ? lib.init(port) : 0;
    }
    int SetRecvWnd(uint32_t window) override
    {
        const auto& lib = tolvexReader(m_library);
        return lib.IsLoaded() ? lib.setRecvWnd(window) : 0;
    }
    void Close() override
    {
        const auto& lib = tolvexReader(m_library);
        if (lib.IsLoaded())
            lib.close();
    }
    uint32_t ReadIdCard(char* cardNumber14, uint8_t request) override
    {
        const auto& lib = tolvexReader(m_library);
        return lib.IsLoaded() ? lib.readIdCard(cardNumber14, request) : 0;
    }

private:
    QString m_library;
};

class MemberDialogs final : public IRealNameDialogs {
public:
    // True when the dialog ended with IDOK; any other way of closing it gives false. The identity
    // has to be set before DoModal, which returns after the dialog is finished.
    bool OpenRegister(const CIdentityInfo& identity) override
    {
        CRegisterDlg dialog(nullptr);
        dialog.SetIdentityInfo(identity);
        return dialog.DoModal() == nomi::ui::IDOK;
    }
    void OpenCredit(const QString& account) override { nomi::members::OpenCreditDlgFor(account); }
    void OpenMemberCredit(const QString& account, const QString& notice) override
    {
        CNDCreditDlg dialog(nullptr);
        dialog.SetNetId(account);
        dialog.SetNoticeText(notice);
        dialog.DoModal();
    }
    void OpenCheckOut(const QString& account) override
    {
        CNDReturnDlg dialog(nullptr);
        dialog.SetNetId(account);
        dialog.DoModal();
    }
    void OpenCompare(const QString& account, const CIdentityInfo& identity, const CBalanceNewMethod& balance) override
    {
        // The account, the scanned identity and the member's balance data all go in before
        // DoModal, so that the dialog has both sides of the comparison when it runs.
        CCheckMemberDlg dialog(nullptr);
        dialog.SetNetId(account);
        dialog.SetIdentityInfo(identity);
        dialog.SetMemberInfo(balance);
        dialog.DoModal();
    }
};

// CCurrentMember, the account the member dialogs share.
class ProgramMember final : public IRealNameMember {
public:
    // Hands out a reference to the shared member's balance, so a change made through it is seen by
    // the member dialogs too.
    CBalanceNewMethod& Balance() override { return CCurrentMember::GetInstance()->BalanceMethod(); }
    unsigned MemberId() override { return CCurrentMember::GetInstance()->GetMemberId(); }
    void SetNetId(const QString& account) override { CCurrentMember::GetInstance()->SetNetId(account); }
};

class ProgramDesk final : public IRealNameDesk {
public:
    uint32_t MainWindowHandle() override
    {
        // The cast gives null both when there is no main window yet and when it is of another
        // type; either way the handle is 0.
        auto* frame = dynamic_cast<nomi::mainwnd::CMainFrame*>(nomi::ui::appServices().GetMainWnd());
        return frame ? uint32_t(frame->Hwnd()) : 0;
    }
    void BringForward(bool raise) override
    {
        QWidget* window = nomi::ui::appServices().GetMainWnd();
        if (!window)
            return;
        // A minimised window is restored maximised even when `raise` is false. With `raise` false
        // and the window not minimised, nothing changes.
        if (window->isMinimized())
            window->showMaximized();
        if (raise) {
            window->raise();
            window->activateWindow();
        }
    }
    bool MainWindowEnabled() override
    {
        QWidget* window = nomi::ui::appServices().GetMainWnd();
        // Without a main window the answer is true: nothing is there that a modal dialog could
        // have disabled.
        return !window || window->isEnabled();
    }
    void ShowNetId(const QString& account) override { nomi::members::SetAppCurrentNetId(account, false); }
    bool IsMemberOnline(int memberId) override
    {
        // Filled by the lookup and dropped; the caller needs just the yes or no.
        CActiveMember member;
        return list().FindByMemberId(memberId, member);
    }
    QString FindOnlineAccount(const QString& account) override
    {
        CActiveMember member;
        // Returns the account as the online list holds it, which need not be the string passed in;
        // a null QString means that it was not found.
        return list().FindByNetId(account, member, true) ? member.netId : QString();
    }
    bool IsOnlineLocalUser(const QString& account) override { return list().GetNetIdState(account) == 2; }
    void ReAddMember(int memberId, const CBalanceNewMethod& balance) override
    {
        // The old entry goes first, so the new one is built from `balance` and takes over nothing
        // from it. `memberId` selects what is removed and `balance` decides what is added, so both
        // must belong to the same member.
        list().RemoveMember(memberId);
        list().PostGridRefresh();
        list().AddFromBalance(balance, false, 0, 0);
        list().PostGridRefresh();
    }
    void SpeakActivation(int total, bool birthday) override { CTTS::GetInstance()->SpeakActivation(total, birthday); }
    void SpeakBalance(int total) override { CTTS::GetInstance()->SpeakBalance(total); }

private:
    static CActiveMemberList& list() { return CLocalServer::GetInstance()->GetOnlineMembers(); }
};

class HiddenPrograms final : public IHelperPrograms {
public:
    bool MutexExists(const QString& name) override
    {
        // The mutex object lives for this call alone, so the answer describes this moment; the
        // other program may start or end right after it.
        nomi::platform::NamedMutex mutex;
        return mutex.open(name);
    }
    bool FileExists(const QString& path) override { return QFile::exists(path); }
    bool Start(const QString& path, const QStringList& arguments) override
    {
        // A result of 0 or below counts as not started.
        return nomi::platform::startHiddenProgram(path, arguments) > 0;
    }
};

} // namespace

RealNameEdges ProgramRealNameEdges(const QString& workPath, const QString& cardIssuerLibrary)
{
    RealNameEdges e;
    // Stores the library's name and does not load it, so a missing library goes unnoticed here and
    // is reported at the first reader call.
    e.reader = std::make_shared<TolvexCardReader>(cardIssuerLibrary);
    e.dialogs = std::make_shared<MemberDialogs>();
    e.member = std::make_shared<ProgramMember>();
    e.desk = std::make_shared<ProgramDesk>();
    e.programs = std::make_shared<HiddenPrograms>();
    e.workPath = workPath;
    e.log = [](const QString& text) { CAppLog::GetInstance()->Write(text); };
    e.reportLogout = [](const QString& termId, const QString& ip, int memberId) {
        CLocalServer::GetInstance()->SendRealNameLogout(termId, ip, memberId);
    };
    e.forceCheckOut = [](const QString& termId, const QString& ip, const QString& text) {
        CLocalServer* server = CLocalServer::GetInstance();
        // The terminal is looked up by ID and address together, and the index is used at once
        // because it is a position in the current list. Index 0 is a valid terminal; a negative
        // one means no match, and then nothing is sent and the caller is not told.
        const int index = server->GetComputerList().FindByKey(termId, ip);
        if (index >= 0)
            server->SendForceCheckOutMessage(index, text);
    };
    return e;
}

} // namespace nomi::realname
