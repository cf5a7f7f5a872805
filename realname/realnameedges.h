#pragma once
// The edges of the real-name implementations: the card reader of the card
// issuer, the member dialogs, the program's current member, the main window
// with the online-member list and the voice, the helper programs, the log
// and the logout report. The program plugs in its own (app/realnameparts.h);
// the tests plug in recorders.

#include "core/db/accountrecords.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

class CBalanceNewMethod;

namespace nomi::realname {

// The proximity ID card reader of the card-issuer library.
class ICardReader {
public:
    virtual ~ICardReader() = default;
    virtual uint32_t Init(int port) = 0;
    virtual int SetRecvWnd(uint32_t window) = 0;
    virtual void Close() = 0;
    // The card number as 8-bit digits into a buffer of 14 bytes; 1 on success.
    virtual uint32_t ReadIdCard(char* cardNumber14, uint8_t request) = 0;
};

// The member dialogs the flows open, each run modally.
class IRealNameDialogs {
public:
    virtual ~IRealNameDialogs() = default;
    // The open-account dialog (160) filled from the identity; true on OK.
    virtual bool OpenRegister(const CIdentityInfo& identity) = 0;
    // The credit-and-refund dialog (162) for the account: the open one takes
    // it over, else a new one opens with the member just queried.
    virtual void OpenCredit(const QString& account) = 0;
    // The credit dialog (317) with its notice line.
    virtual void OpenMemberCredit(const QString& account, const QString& notice) = 0;
    // The check-out dialog (319).
    virtual void OpenCheckOut(const QString& account) = 0;
    // The comparison dialog (251).
    virtual void OpenCompare(const QString& account, const CIdentityInfo& identity,
                             const CBalanceNewMethod& balance) = 0;
};

// The program's current member (the account looked up last), as the flows
// and the vendors use it.
class IRealNameMember {
public:
    virtual ~IRealNameMember() = default;
    // The program's one balance request: the flows send their balance query
    // through it and read the answer it keeps, as the member dialogs do.
    virtual CBalanceNewMethod& Balance() = 0;
    // The member id of the program's last account lookup.
    virtual unsigned MemberId() = 0;
    // The account the member dialogs preset.
    virtual void SetNetId(const QString& account) = 0;
};

// The main window, the online-member list and the spoken prompts.
class IRealNameDesk {
public:
    virtual ~IRealNameDesk() = default;
    // The main window's handle for the card reader (0 when there is none).
    virtual uint32_t MainWindowHandle() = 0;
    // Restores the minimised main window maximised; with `raise` it is also
    // brought to the top and made the foreground window.
    virtual void BringForward(bool raise) = 0;
    virtual bool MainWindowEnabled() = 0;
    // The identity button shows the account (not forced).
    virtual void ShowNetId(const QString& account) = 0;

    virtual bool IsMemberOnline(int memberId) = 0;
    // The online account equal to `account` ignoring case; empty when none.
    virtual QString FindOnlineAccount(const QString& account) = 0;
    // The account belongs to an online local user.
    virtual bool IsOnlineLocalUser(const QString& account) = 0;
    // The member leaves the online list and comes back from the balance
    // answer (without a payment); the grid is refreshed after each step.
    virtual void ReAddMember(int memberId, const CBalanceNewMethod& balance) = 0;

    virtual void SpeakActivation(int total, bool birthday) = 0;
    virtual void SpeakBalance(int total) = 0;
};

// The outside helper programs.
class IHelperPrograms {
public:
    virtual ~IHelperPrograms() = default;
    // A named mutex of that name exists (it is opened and closed at once).
    virtual bool MutexExists(const QString& name) = 0;
    virtual bool FileExists(const QString& path) = 0;
    // Starts the program with the arguments; true when it started.
    virtual bool Start(const QString& path, const QStringList& arguments) = 0;
};

struct RealNameEdges {
    std::shared_ptr<ICardReader> reader;
    std::shared_ptr<IRealNameDialogs> dialogs;
    // Without one the implementation keeps a balance of its own, shared
    // with nobody.
    std::shared_ptr<IRealNameMember> member;
    std::shared_ptr<IRealNameDesk> desk;
    std::shared_ptr<IHelperPrograms> programs;
    // The work folder (NomiBin, NomiTemp are under it).
    QString workPath;
    // The scanner library (default: NomiBin/libScandock.so of the work folder).
    QString scannerLibrary;
    // The DataX channels to the outside real-name programs (empty: their
    // fixed names; tests give names of their own).
    QString inChannel;
    QString outChannel;
    // The program log.
    std::function<void(const QString&)> log;
    // The logout report to the terminal server (called on the GUI thread).
    std::function<void(const QString& termId, const QString& ip, int memberId)> reportLogout;
    // Whether a cashier is on duty.
    std::function<bool()> onDuty;
    // The terminal server's forced check-out message to the terminal of
    // that id and IP (called on the GUI thread).
    std::function<void(const QString& termId, const QString& ip, const QString& text)> forceCheckOut;
};

// The edges every implementation uses; the program's by default
// (installed by the application), set by tests.
RealNameEdges realNameEdges();
void setRealNameEdges(const RealNameEdges& edges);

} // namespace nomi::realname
