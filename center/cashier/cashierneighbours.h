#pragma once
// What the current cashier, the cashier operations and the command helpers
// need of the parts of the program that sit above the center link: the
// online-member list, the terminals and their server link, the output bar
// and views, the real-name interface, the spoken prompts, the pay-card
// platform, the local-mode workers and the desktop (message box, URL
// opener, clipboard, clock).
//
// Each is a small interface. The process holds one set (CashierNeighbours).
// The program installs its own parts at start-up; the built-in set (an
// online-member list in memory, a desktop that only logs, the program's
// local mode, and parts that do nothing) fills every part an installer
// leaves null: tests install only the parts they watch, and small
// programs without windows run on the built-in set alone.

#include "core/db/accountrecords.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// One member checked in at the café, as the cashier operations read and
// change it: a plain value copied in and out of the online-member list.
struct CActiveMemberRecord {
    int memberId = 0;
    QString netId;
    QString idNumber;
    int idType = 0;
    int netBarId = 0;
    int sex = 0;
    QString creditProcess;
    int advancePayment = 0; // cents
    int payType = 0;
    int isOnline = 0;
    int pcClass = 0;
    int amount = 0; // cents
    QDateTime checkinTime;
    QDateTime updateTime;
    QDateTime activationTime;
    int isLocal = 0;
    int lastRemainAmount = 0; // cents
    QString termId;
    QString name;
    int userClassId = 0;
    QString userClassName;
    int status = 0;
    int isActive = 0;
    // The identity of his stay, made once when it began (empty: not known
    // to the list; the check-out takes the one his rows hold).
    QString stayId;

    // The name; with withSex "(男)" or "(女)" appended (texts 136 / 137).
    QString GetDisplayName(bool withSex) const;
};

// The record of one money or member operation, sent to the output bar
// (AddOperation), or of the member whose consumption the bar is to show
// (ShowConsumeRecords). A sender fills one on its own stack for the call
// only; the bar reads nothing of it afterwards. The password is never shown,
// logged or written by the bar.
class COperationRecord {
public:
    COperationRecord() = default;
    virtual ~COperationRecord() = default;

    void SetUserName(const QString& text) { userName = text; }
    void SetNetId(const QString& text) { netId = text; }
    void SetRemark(const QString& text) { remark = text; }
    void SetPassword(const QString& text) { password = text; }
    QString GetUserName() const { return userName; }
    QString GetNetId() const { return netId; }
    QString GetRemark() const { return remark; }
    QString GetPassword() const { return password; }

    // Bounds the consumption query (the online member's activation time);
    // not set: no bound.
    QDateTime startTime;
    QString password;
    QString userName;
    QString netId;
    QString remark;
    int operationType = 0; // 0..16, the index into text 529
    int amount = 0;        // cents; for the refund kinds the refunded balance
    int memberId = 0;      // 0: none
    int deposit = 0;       // cents
    int present = 0;       // cents
    int cardFee = 0;       // cents, an opening's card fee (工本费) taken with the money
    int refundTotal = 0;   // cents, refund kinds: the balance plus the deposit
    int bundleFlag = 0;    // the operation included a bundle-time purchase
    int bundleAmount = 0;  // cents, the price of that bundle time
    int dayLimit = 0;      // consumption query: about the last day only (member accounts)
    int noConsumeRefresh = 0; // a refund (kind 2) does not refresh the consumption list
    // The center has taken a refund that was listed when it was paid (a
    // local user's, uploaded after the outage): its row says so and
    // repeats no amount, so that the refund is listed once.
    int uploadNotice = 0;
    int userClassId = 0;
    QString termId;
    QDateTime checkinTime;
    QString idNumber;
    int checkOutAmount = 0; // cents, what the member spent
};

namespace nomi::center {

// The online-member list.
class IOnlineMembers {
public:
    virtual ~IOnlineMembers() = default;
    virtual bool FindByMemberId(int memberId, CActiveMemberRecord& out) const = 0;
    // Exact net id ignoring case, else the first whose net id contains it.
    virtual bool FindByNetId(const QString& netId, CActiveMemberRecord& out) const = 0;
    // False when the member was not in the list.
    virtual bool RemoveMember(int memberId) = 0;
    // Stores the member; with save also its activemember row. For check-ins:
    // a member who is not in the list is added.
    virtual void AddOrUpdate(const CActiveMemberRecord& member, bool save) = 0;
    // Applies `change` to the member as the list holds it now, under the
    // list's lock; with save its row is written afterwards. False, with
    // nothing changed or added, when the member is no longer in the list.
    // Every change of a listed member goes through here.
    virtual bool UpdateIfPresent(int memberId, const std::function<void(CActiveMemberRecord&)>& change,
                                 bool save) = 0;
    // Writes the member's activemember row; false on failure.
    virtual bool UpdateDbRow(const CActiveMemberRecord& member) = 0;
    // A credit at the center: amount and present added to the member.
    virtual void UpdateBalance(int memberId, int amount, int present, int mode) = 0;
    // Advance payments of the local users of that cash register, in cents
    // (to the cent: the recovery-mode figures add up to the drawer).
    virtual int GetLocalUserDeposit(int cashRegisterId) const = 0;
    // False (after its own message) while the member's terminal is suspended.
    virtual bool IsCreditAllowed(int memberId) = 0;
    // The local cost of the member's stay so far, cents.
    virtual int CalcLocalCost(const CActiveMemberRecord& member, bool roundTo50) const = 0;
    // Redraws the online-member grid.
    virtual void RefreshGrid() = 0;
    // A local credit the desk stored in the member's activemember row
    // outside the list (CNomiDAL::AddLocalCredit): the list takes the
    // member's money as the row holds it now (the credit, and what other
    // desks stored meanwhile), or the credit alone (amount, and step added
    // to the credit process) where the row is not read (this list keeps
    // none); nothing is written. False when the member is not listed.
    virtual bool TakeStoredCredit(int memberId, int amount, const QString& step);
    // For a check-out from the list, which books the member's money as his
    // online row holds it now: the list takes in what the row holds that
    // it lacks (another desk's credit or sale since its last pass), this
    // desk's own change not written yet kept. `refreshed` is the member as
    // the list then holds him; `rowAdvance` the money (advancePayment) his
    // row held, which the check-out's write holds it to (empty: no row of
    // his, the list's copy is all there is). False when the member is not
    // listed or his row's money could not be taken in (the row unread, a
    // write of it by this desk under way or not settled). A list that
    // keeps no rows gives its copy and no row figure.
    virtual bool RefreshFromStoredRow(int memberId, CActiveMemberRecord& refreshed, std::optional<int>& rowAdvance);
};

// The terminals and the link to the café's terminal server.
class ITerminalLink {
public:
    virtual ~ITerminalLink() = default;
    // The terminal a member sits at: its id and IP; false when none.
    virtual bool FindByMemberId(int memberId, QString& termId, QString& ip) const = 0;
    virtual void SendLogoff(const QString& termId, const QString& ip, int mode) = 0;
    virtual void SendMessageToMember(int memberId, const QString& text) = 0;
    // The refresh command (33092) to the terminal view and the online-member view.
    virtual void RefreshViews() = 0;
};

// The output bar: the one way to it from every part of the program. Any
// thread may call; the bar works on the GUI thread.
class IOutputBar {
public:
    virtual ~IOutputBar() = default;
    // An operation: its rows in the operation and check-out lists and their
    // list files (WM_APP+5, wParam 0).
    virtual void AddOperation(const COperationRecord& record) = 0;
    // A card-swipe row for the member last queried by the current member
    // (wParam 1).
    virtual void AddCardRow() = 0;
    // The consumption list of the record's member; filter 0 all types, else
    // that consumption type (wParam 2, the filter in the high word).
    virtual void ShowConsumeRecords(const COperationRecord& record, int filter) = 0;
    // A message typed at a terminal: listed and kept in the list file.
    virtual void AddClientMessage(const QString& sendTime, const QString& termId, const QString& body) = 0;
    // The five lists of the current cashier from their list files.
    virtual void LoadAllLists() = 0;
    // The current cashier's list files (the rows on screen stay).
    virtual void DeleteListFiles() = 0;
};

// The real-name interface.
class IRealNameLink {
public:
    virtual ~IRealNameLink() = default;
    virtual void OnCashierLogin() = 0;
    virtual void ReportLogout(const QString& termId, const QString& ip, int memberId) = 0;
    virtual bool AllowActivation() = 0;
    virtual int InvokeRealName(int code, const QString& text, int value) = 0;
    // Whether identity documents can be scanned or read now (the member
    // dialogs' scan button).
    virtual bool IsScanEnabled() = 0;
    // Scans or reads an identity document into `info`: kind 1 first-
    // generation scan, 2 second-generation scan, 3 read the second-
    // generation card, 4 another document where the vendor supports it.
    // False when nothing was read.
    virtual bool ScanIdentity(int kind, CIdentityInfo& info, int flags) = 0;
    // Whether a member dialog that opens must pull the keyboard focus to
    // itself (the real-name client may hold it).
    virtual bool NeedsFocusClick() = 0;
    // Whether a new account may be opened now (the interface shows its own
    // reason when not), and whether it must come from a scanned document or
    // a real-name card.
    virtual bool AllowRegister() { return true; }
    virtual bool IsScanRequired() { return false; }
    // Hands a registered identity (and its photo) to the real-name system.
    virtual bool UploadIdentityPhoto(int, CIdentityInfo&, bool) { return false; }
};

// The spoken prompts.
class IVoicePrompts {
public:
    virtual ~IVoicePrompts() = default;
    virtual void SpeakCreditResult(int amount, int present, int balance) = 0;
    virtual void SpeakReturnResult(int amount) = 0;
    // A bundle-time purchase, and the difference paid for a transfer.
    virtual void SpeakBundleTimeResult(int) {}
    virtual void SpeakBundlePatch(int) {}
    // A new account: the money credited and the present; one opened with a
    // bundle time: its price and the balance left.
    virtual void SpeakRegisterResult(int, int) {}
    virtual void SpeakBundleTimeRegisterResult(int, int) {}
};

// The pay-card platform and its request channel.
class IPayCardPlatform {
public:
    virtual ~IPayCardPlatform() = default;
    virtual int Initialize(const QString& element) = 0;
    virtual int Show() = 0;
    virtual int Terminate() = 0;
    // Releases the platform's library after a hand-over.
    virtual void Destroy() = 0;
    // Opens the platform's request channel; false when it cannot be opened.
    virtual bool OpenRequestChannel() = 0;
    // Sends message 1 with the bytes; the receiver's result, -1 without one.
    virtual int SendRequest(const QByteArray& data) = 0;
};

// The local-mode workers and state.
class ILocalModeLink {
public:
    virtual ~ILocalModeLink() = default;
    // 0 online, 1 local mode, 2 recovery.
    virtual int GetLocalModeState() const = 0;
    // The login dialog's local login enters local mode.
    virtual void EnterLocalMode() = 0;
    virtual bool HasCheckOutInfo() = 0;
    virtual void SetCheckOutPending(int pending) = 0;
    virtual void StartResume(int arg) = 0;
    virtual void StartLocalConsumeThread() = 0;
    virtual void SaveLocalModeAccess(const QString& rights, const QString& controlOption) = 0;
    // The stored texts; false (targets unchanged) when there are none.
    virtual bool LoadLocalModeAccess(QString& rights, QString& controlOption) = 0;
    // The net-bar configuration's bundle-time offer loader.
    virtual void StartBundleTimeLoader() = 0;
};

// The desktop.
class IDesktop {
public:
    virtual ~IDesktop() = default;
    // The program's message box with the information icon.
    virtual void MsgBox(const QString& text) = 0;
    // A box about one row whose fate is being checked (`row`: its key).
    // Without `outcome` it tells that the row is being checked; with it,
    // how the row ended (stored, settled, failed). The outcome is the last
    // word the cashier reads of that row: it takes the place of the text of
    // that row's box still open, and a box of the row being checked that
    // comes after its outcome is not shown.
    virtual void RowBox(const QString& row, const QString& text, bool outcome)
    {
        (void)row;
        (void)outcome;
        MsgBox(text);
    }
    // The words of one row (its key) within a window's box: the text, and
    // whether it tells how the row ended.
    struct RowWords {
        QString row;
        QString text;
        bool outcome = false;
    };
    // A window's own box (`text`, its words of its work with the words it
    // held while it worked) that says, among them, the words of rows whose
    // fate is being checked (`rows`, each a part of `text`). Each row's
    // outcome takes the place of that row's words in it: while the box is
    // open, or at once where the outcome came before the box.
    virtual void HeldBox(const QString& text, const QList<RowWords>& rows)
    {
        (void)rows;
        MsgBox(text);
    }
    // Opens an http or https address in the desktop's browser.
    virtual bool OpenUrl(const QString& url) = 0;
    virtual void SetClipboardText(const QString& text) = 0;
    // Sets the PC clock; true on success.
    virtual bool SetLocalTime(const QDateTime& time) = 0;
};

// A minimal online-member list in memory.
class MemoryOnlineMembers : public IOnlineMembers {
public:
    bool FindByMemberId(int memberId, CActiveMemberRecord& out) const override;
    bool FindByNetId(const QString& netId, CActiveMemberRecord& out) const override;
    bool RemoveMember(int memberId) override;
    void AddOrUpdate(const CActiveMemberRecord& member, bool save) override;
    bool UpdateIfPresent(int memberId, const std::function<void(CActiveMemberRecord&)>& change, bool save) override;
    bool UpdateDbRow(const CActiveMemberRecord& member) override;
    void UpdateBalance(int memberId, int amount, int present, int mode) override;
    int GetLocalUserDeposit(int cashRegisterId) const override;
    bool IsCreditAllowed(int memberId) override;
    int CalcLocalCost(const CActiveMemberRecord& member, bool roundTo50) const override;
    void RefreshGrid() override {}

    int Count() const;

private:
    mutable std::mutex m_mutex;
    QList<CActiveMemberRecord> m_members;
};

// Terminals, output bar, real-name, voice and pay card doing nothing.
class NullTerminalLink : public ITerminalLink {
public:
    bool FindByMemberId(int, QString&, QString&) const override { return false; }
    void SendLogoff(const QString&, const QString&, int) override {}
    void SendMessageToMember(int, const QString&) override {}
    void RefreshViews() override {}
};
class NullOutputBar : public IOutputBar {
public:
    void AddOperation(const COperationRecord&) override {}
    void AddCardRow() override {}
    void ShowConsumeRecords(const COperationRecord&, int) override {}
    void AddClientMessage(const QString&, const QString&, const QString&) override {}
    void LoadAllLists() override {}
    void DeleteListFiles() override {}
};
class NullRealNameLink : public IRealNameLink {
public:
    void OnCashierLogin() override {}
    void ReportLogout(const QString&, const QString&, int) override {}
    bool AllowActivation() override { return true; }
    int InvokeRealName(int, const QString&, int) override { return 0; }
    bool IsScanEnabled() override { return false; }
    bool ScanIdentity(int, CIdentityInfo&, int) override { return false; }
    bool NeedsFocusClick() override { return false; }
};
class NullVoicePrompts : public IVoicePrompts {
public:
    void SpeakCreditResult(int, int, int) override {}
    void SpeakReturnResult(int) override {}
};
class NullPayCardPlatform : public IPayCardPlatform {
public:
    int Initialize(const QString&) override { return 1; }
    int Show() override { return 1; }
    int Terminate() override { return 1; }
    void Destroy() override {}
    bool OpenRequestChannel() override { return false; }
    int SendRequest(const QByteArray&) override { return -1; }
};

// Local mode as a plain state: online until set; no workers (tests).
class PlainLocalModeLink : public ILocalModeLink {
public:
    int GetLocalModeState() const override { return m_state.load(); }
    void SetLocalModeState(int state) { m_state = state; }
    void EnterLocalMode() override { m_state = 1; }
    bool HasCheckOutInfo() override { return false; }
    void SetCheckOutPending(int pending) override { m_pending = pending; }
    // Counts the uploads asked for (tests read them).
    void StartResume(int arg) override
    {
        if (arg != -1 && m_pending.exchange(0) != 0)
            ++m_checkOutStarts;
    }
    void StartLocalConsumeThread() override { ++m_consumeStarts; }
    int CheckOutUploadsStarted() const { return m_checkOutStarts.load(); }
    int ConsumeUploadsStarted() const { return m_consumeStarts.load(); }
    void SaveLocalModeAccess(const QString& rights, const QString& controlOption) override;
    bool LoadLocalModeAccess(QString& rights, QString& controlOption) override;
    void StartBundleTimeLoader() override {}

private:
    std::atomic<int> m_state{0};
    std::atomic<int> m_pending{0};
    std::atomic<int> m_checkOutStarts{0};
    std::atomic<int> m_consumeStarts{0};
    mutable std::mutex m_mutex;
    bool m_saved = false;
    QString m_rights, m_control;
};

// The desktop before the program's windows exist (and in tools without
// any): a message box is written to the center log, nothing else happens.
// The program installs its desktop (QtDesktop, center/dialogs/cashierui.h)
// at start-up.
class LogOnlyDesktop : public IDesktop {
public:
    void MsgBox(const QString& text) override;
    bool OpenUrl(const QString&) override { return false; }
    void SetClipboardText(const QString&) override {}
    bool SetLocalTime(const QDateTime& time) override;
};

// True for an absolute http or https address with a host.
bool IsWebAddress(const QString& url);

struct CashierNeighbours {
    std::shared_ptr<IOnlineMembers> members;
    std::shared_ptr<ITerminalLink> terminals;
    std::shared_ptr<IOutputBar> outputBar;
    std::shared_ptr<IRealNameLink> realName;
    std::shared_ptr<IVoicePrompts> voice;
    std::shared_ptr<IPayCardPlatform> payCard;
    std::shared_ptr<ILocalModeLink> localMode;
    std::shared_ptr<IDesktop> desktop;

    // Every part built in.
    static CashierNeighbours defaults();
};

// The process-wide set (the built-in one until set). Parts left null in the
// set given are taken from the built-in set.
CashierNeighbours cashierNeighbours();
void setCashierNeighbours(const CashierNeighbours& neighbours);

} // namespace nomi::center
