#pragma once
// What the terminal-server link, the terminal list and their handlers need
// of the rest of the program: the program log, the net-bar configuration,
// the cashier settings and installation values, the current cashier, the
// texts, the desktop (message box, shell, sounds, notice), the local
// database, the online-member list and the views.
//
// Each is a small interface. The process holds one set (Neighbours). The
// built-in set serves every part nobody installs (the program log, the
// cashier settings, the current cashier's login and the local database are
// the real ones, the rest are minimal): the program installs its net-bar
// configuration, texts and desktop at start-up, and tests install their own.

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>

#include "core/db/accountrecords.h"

class CActiveMember;
class CNomiDAL;

namespace nomi::terminals {

struct ClientMessageRecord;
struct MemberNote;

class IProgramLog {
public:
    virtual ~IProgramLog() = default;
    virtual void Write(const QString& text) = 0;
};

// The net-bar configuration as far as the terminals use it.
class INetBarConfig {
public:
    virtual ~INetBarConfig() = default;
    // The terminal server's address: the configured server IP, or this
    // PC's own address when that is empty.
    virtual QString LocalServerAddress() const = 0;
    virtual quint16 LocalServerPort() const { return 7879; }
    virtual QString GetPCClassName(int pcClass) const = 0;
    // 0 when no user class has that name.
    virtual int GetUserClassId(const QString& className) const = 0;
    virtual QString GetUserClassName(int classId) const = 0;
    virtual bool IsMemberClass(int classId) const = 0;
    // Whether the name is in the user-class list; isMember says its kind.
    virtual bool FindUserClass(const QString& className, bool* isMember) const = 0;
    // The real-name option that forces automatic refunds at once.
    virtual bool MustAutoReturn() const { return false; }
};

// Cashier settings and installation values.
class ICashierSettings {
public:
    virtual ~ICashierSettings() = default;
    virtual int CashRegisterId() const = 0;
    // [Monitor] LittleMoney, compared unscaled with a balance in cents.
    virtual int LittleMoney() const = 0;
    // [Monitor] PauseRevMsg: ignore messages typed at the terminals.
    virtual bool PauseReceiveMessages() const = 0;
    // [Monitor] OpenAfterSave: open a saved capture or log (default on).
    virtual bool OpenAfterSave() const = 0;
    // The terminal-server login credential (32 upper-case hex digits), an
    // installation value. Never written to a log.
    virtual QByteArray LocalServerCredential() const = 0;
    // The program's product version text sent with the login.
    virtual QString ProductVersion() const = 0;
    // [Refundment] RefundmentTime: minutes before an automatic refund.
    virtual int RefundmentTime() const { return 30; }
};

class ICashierSession {
public:
    virtual ~ICashierSession() = default;
    virtual bool IsCashierLoggedIn() const = 0;
};

class ITexts {
public:
    virtual ~ITexts() = default;
    virtual QString Text(int id) const = 0;
};

// Message boxes, the shell, sounds and the main window's notice.
class IDesktop {
public:
    virtual ~IDesktop() = default;
    // An information message box; returns when it is closed.
    virtual void ShowInformation(const QString& text) = 0;
    // Ends the process at once with the exit code (no clean shut-down).
    virtual void TerminateProcess(int exitCode) = 0;
    // Opens a file with the shell's "open" verb.
    virtual void OpenFile(const QString& path) = 0;
    // NomiConfig/Unlock.wav, asynchronously, when it exists.
    virtual void PlayUnlockSound() = 0;
    // The main window's notice (title, text, link, must confirm). The link
    // is empty unless it is an http or https URL.
    virtual void ShowNotice(const QString& title, const QString& text, const QString& link,
                            bool mustConfirm) = 0;
};

// One message typed at a terminal, as stored in the local database.
using ::CClientShortMsgInfo;

// The local database as far as the terminals use it.
class ILocalData {
public:
    virtual ~ILocalData() = default;
    // The member's name from the local member table into `name` (empty
    // when the table has no row of the member); false, with `name` left
    // alone, when the table could not be read.
    //
    // Both are called on the online-member list's database worker, never
    // on the GUI thread: they may wait on the database. Local data that is
    // installed outlives the online-member lists that read through it.
    virtual bool GetMemberName(int memberId, QString& name) = 0;
    virtual bool AddClientShortMsg(const CClientShortMsgInfo& message) = 0;
    // Grows each time the database answers (a connection was handed out):
    // a name read that failed is tried again before its pause is over once
    // this has changed. Constant where nothing tells.
    virtual unsigned long long AnswerCount() const { return 0; }
    // Whether the database is known to be away now (no connection can be
    // had): a failed write then waits for the database, whatever its words.
    virtual bool DatabaseAway() const { return false; }
};

// The online-member list as the terminal handlers use it. Every operation
// works on copies and is safe from any thread.
class IActiveMemberList {
public:
    virtual ~IActiveMemberList() = default;
    virtual bool FindByMemberId(int memberId, CActiveMember& out) const = 0;
    virtual bool FindByTermId(const QString& termId, CActiveMember& out, bool exact) const = 0;
    // Shows `read` the member that FindByTermId (exact) would copy, without
    // the copy; false, without calling it, when no member has the terminal.
    // The list may hold its lock meanwhile: `read` only reads the member
    // and takes no lock. A caller that reads the same terminal's member
    // again and again keeps a note for the terminal (or passes null), where
    // the list may note where it found the member. This one copies and
    // takes no note; a list may do better.
    virtual bool ReadByTermId(const QString& termId, const std::function<void(const CActiveMember&)>& read,
                              MemberNote* note) const;
    virtual void AddOrUpdate(const CActiveMember& member, bool save) = 0;
    // The member as his terminal reported him, the balance being the
    // terminal's own figure: saved, and the figure stored as it is (several
    // desks given the same report store the same balance).
    virtual void AddReported(const CActiveMember& member) { AddOrUpdate(member, true); }
    virtual bool RemoveMember(int memberId) = 0;
    virtual bool GetRoomOwnerOfArea(int pcClass, int& ownerId) const = 0;
};

// The terminal view (grid and status bar).
class ITerminalView {
public:
    virtual ~ITerminalView() = default;
    virtual void RefreshView(bool full) = 0;
    virtual void OnClientMessage(const ClientMessageRecord& record) = 0;
};

// The online-member view.
class IMemberView {
public:
    virtual ~IMemberView() = default;
    // Redraws the rows of the members changed since the last refresh.
    virtual void RefreshChangedRows() = 0;
};

struct Neighbours {
    IProgramLog* log = nullptr;
    INetBarConfig* netBar = nullptr;
    ICashierSettings* cashier = nullptr;
    ICashierSession* session = nullptr;
    ITexts* texts = nullptr;
    IDesktop* desktop = nullptr;
    ILocalData* data = nullptr;
    // The local date and time.
    std::function<QDateTime()> now;
};

// The process's set. Members left null in SetNeighbours keep the built-in
// minimal implementations.
const Neighbours& neighbours();
void SetNeighbours(const Neighbours& set);
void ResetNeighbours();

QDateTime currentTime();
void writeLog(const QString& text);
QString text(int id);

// True for an absolute http or https URL: the only links that may be
// handed to the shell.
bool IsOpenableLink(const QString& link);

// The member's name in the local member table; empty when it has none or
// when it has not been read yet. It never reads itself, so it costs no
// database round trip on any thread: a name it does not have is asked of
// the member-name reader (the online-member list's database worker, the
// latest one added), which reads it on its own thread and stores it here;
// the list then hands it to the terminal list and its own records on the
// GUI thread. A name is read once and then kept: a terminal's reports
// carry the member on every report. A member's entry is read again after
// ForgetMemberName, which the check-in paths and a member's leaving call,
// so that a renamed member shows the new name from the next check-in;
// installing other neighbours forgets every name and drops the reads not
// started yet. Safe from any thread.
QString MemberName(int memberId);
void ForgetMemberName(int memberId);
void ForgetMemberNames();

// Reads names for MemberName on a thread of its own.
class IMemberNameReader {
public:
    virtual ~IMemberNameReader() = default;
    // Queues a read of the member's name from `data`; never waits.
    virtual void RequestMemberName(int memberId, ILocalData* data) = 0;
    // Drops the reads not started yet.
    virtual void DropMemberNameReads() = 0;
};
void AddMemberNameReader(IMemberNameReader* reader);
// After this returns, MemberName no longer calls the reader.
void RemoveMemberNameReader(IMemberNameReader* reader);
// For a reader: the stamp to take before a read, and the name read; the
// name is kept (true) unless the member was forgotten after the stamp.
quint64 MemberNameStamp();
bool StoreMemberName(int memberId, const QString& name, quint64 stamp);

// ---- Minimal implementations (defaults and tests) ----

class MemoryLog final : public IProgramLog {
public:
    void Write(const QString& text) override;
    QStringList Lines() const;
    bool Contains(const QString& part) const;
    void Clear();

private:
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

class SimpleNetBarConfig final : public INetBarConfig {
public:
    QString serverIp;
    quint16 port = 7879;
    QHash<int, QString> pcClasses;
    struct UserClass {
        int id;
        QString name;
        bool isMember;
    };
    QList<UserClass> userClasses;
    bool mustAutoReturn = false;

    bool MustAutoReturn() const override { return mustAutoReturn; }
    QString LocalServerAddress() const override;
    quint16 LocalServerPort() const override { return port; }
    QString GetPCClassName(int pcClass) const override;
    int GetUserClassId(const QString& className) const override;
    QString GetUserClassName(int classId) const override;
    bool IsMemberClass(int classId) const override;
    bool FindUserClass(const QString& className, bool* isMember) const override;
};

class SimpleCashierSettings final : public ICashierSettings {
public:
    int cashRegisterId = 1;
    int littleMoney = 0;
    bool pauseReceiveMessages = false;
    bool openAfterSave = true;
    QByteArray credential;
    QString productVersion = QStringLiteral("3, 0, 0, 1");
    int refundmentTime = 30;

    int CashRegisterId() const override { return cashRegisterId; }
    int LittleMoney() const override { return littleMoney; }
    bool PauseReceiveMessages() const override { return pauseReceiveMessages; }
    bool OpenAfterSave() const override { return openAfterSave; }
    QByteArray LocalServerCredential() const override { return credential; }
    QString ProductVersion() const override { return productVersion; }
    int RefundmentTime() const override { return refundmentTime; }
};

class SimpleCashierSession final : public ICashierSession {
public:
    bool loggedIn = true;
    bool IsCashierLoggedIn() const override { return loggedIn; }
};

// The texts the terminal parts show, in Chinese.
class BuiltInTexts final : public ITexts {
public:
    QString Text(int id) const override;
};

// Records what would have been shown or opened; ends nothing.
class RecordingDesktop final : public IDesktop {
public:
    QStringList informations;
    QList<int> terminations;
    QStringList openedFiles;
    int unlockSounds = 0;
    struct Notice {
        QString title, text, link;
        bool mustConfirm;
    };
    QList<Notice> notices;

    void ShowInformation(const QString& text) override { informations << text; }
    void TerminateProcess(int exitCode) override { terminations << exitCode; }
    void OpenFile(const QString& path) override { openedFiles << path; }
    void PlayUnlockSound() override { ++unlockSounds; }
    void ShowNotice(const QString& title, const QString& text, const QString& link,
                    bool mustConfirm) override
    {
        notices.append({title, text, link, mustConfirm});
    }
};

// The local database of the program (or the one given).
class DalLocalData final : public ILocalData {
public:
    // null: the program's database (CNomiDAL::GetInstance), taken at first use.
    explicit DalLocalData(CNomiDAL* dal = nullptr) : m_dal(dal) {}
    bool GetMemberName(int memberId, QString& name) override;
    bool AddClientShortMsg(const CClientShortMsgInfo& message) override;
    unsigned long long AnswerCount() const override;
    bool DatabaseAway() const override;

private:
    CNomiDAL* dal() const;
    mutable std::atomic<CNomiDAL*> m_dal;
};

class MemoryLocalData final : public ILocalData {
public:
    // Set these while the list's worker is idle; the counters and switches
    // may change at any time.
    QHash<int, QString> memberNames;
    QList<CClientShortMsgInfo> messages;
    std::atomic<int> nameReads{0};
    std::atomic<bool> nameReadFails{false}; // every read fails (the table cannot be read)
    std::atomic<unsigned long long> answers{0}; // AnswerCount

    bool GetMemberName(int memberId, QString& name) override;
    bool AddClientShortMsg(const CClientShortMsgInfo& message) override;
    unsigned long long AnswerCount() const override { return answers; }
};

} // namespace nomi::terminals
