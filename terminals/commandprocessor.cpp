/*
 * Acts on the packets of the terminal server: Process picks a handler by the command byte, and the
 * handlers bring the terminal and member lists up to date and refresh the views. OnConnected sends
 * the login, and an accepted login leads to the registration; the server's version report leads to
 * requests for the PC classes and the terminals. Several handlers change a copy of a list entry
 * and must write it back by its index. Captures and logs are saved only when SetCaptureWait or
 * SetLogWait has announced them for that terminal.
 */
#include "terminals/commandprocessor.h"

#include "terminals/activemember.h"
#include "terminals/computerinfo.h"
#include "terminals/lantorpacket.h"
#include "terminals/lantorrecords.h"
#include "terminals/localserver.h"
#include "terminals/neighbours.h"
#include "terminals/versioncompare.h"

#include "core/util/helpers.h"
#include "core/util/workfolder.h"

#include <QDir>
#include <QSaveFile>

using namespace nomi::terminals;

namespace {

// Copies the bytes behind the header. length must be at least kHeaderSize, which Process checks
// before it calls a handler.
QByteArray payloadOf(const char* packet, int length)
{
    return QByteArray(packet + kHeaderSize, length - kHeaderSize);
}

} // namespace

CommandProcessor::CommandProcessor(CLocalServer* server) : m_server(server)
{
    RegisterHandlers();
}

void CommandProcessor::RegisterHandlers()
{
    // Commands to be passed over are registered as well, so that Process returns true for them; an
    // unregistered command gives false.
    m_handlers.insert(cmd::Ignored80, &CommandProcessor::OnIgnored);
    m_handlers.insert(cmd::PCClasses, &CommandProcessor::OnPCClasses);
    m_handlers.insert(cmd::TerminalLockEvent, &CommandProcessor::OnTerminalLockEvent);
    m_handlers.insert(cmd::ServerVersion, &CommandProcessor::OnServerVersion);
    m_handlers.insert(cmd::TerminalList, &CommandProcessor::OnTerminalList);
    m_handlers.insert(cmd::TerminalStatus, &CommandProcessor::OnTerminalStatus);
    m_handlers.insert(cmd::TerminalOff, &CommandProcessor::OnTerminalOff);
    m_handlers.insert(cmd::MemberCheckIn, &CommandProcessor::OnMemberCheckIn);
    m_handlers.insert(cmd::TerminalCheckOut, &CommandProcessor::OnTerminalCheckOut);
    m_handlers.insert(cmd::ClientMessage, &CommandProcessor::OnClientMessage);
    m_handlers.insert(cmd::Ignored150, &CommandProcessor::OnIgnored);
    m_handlers.insert(cmd::SuspiciousList, &CommandProcessor::OnSuspiciousList);
    m_handlers.insert(cmd::LoginReply, &CommandProcessor::OnLoginReply);
    m_handlers.insert(cmd::ScreenCapture, &CommandProcessor::OnScreenCapture);
    m_handlers.insert(cmd::TerminalLog, &CommandProcessor::OnTerminalLog);
    m_handlers.insert(cmd::SuspiciousFlag, &CommandProcessor::OnSuspiciousFlag);
    m_handlers.insert(cmd::ServerReturn, &CommandProcessor::OnServerReturn);
    m_handlers.insert(cmd::Notice, &CommandProcessor::OnNotice);
}

bool CommandProcessor::Process(const char* packet, int length)
{
    if (!packet || length < kHeaderSize)
        return false;
    try {
        // The cast matters where char is signed: a command byte of 150 would otherwise read as
        // -106.
        const auto it = m_handlers.constFind(quint8(packet[5]));
        if (it == m_handlers.constEnd())
            return false;
        (this->*(*it))(packet, length);
        return true;
    } catch (...) {
        writeLog(QStringLiteral("CommandProcessor::Process - Unknown Exception"));
        return false;
    }
}

void CommandProcessor::OnConnected()
{
    // Entries from an earlier connection must not mark terminals in the new one. The PC classes
    // stay and are overwritten as new values arrive.
    m_suspicious.clear();
    m_server->SendLogin();
}

void CommandProcessor::OnClosed()
{
    RefreshTerminalView(false);
}

// There is one wait for captures: a new request replaces the terminal asked before, and an answer
// from the former one is then ignored. SetLogWait keeps the same rule for logs.
void CommandProcessor::SetCaptureWait(bool on, const QString& termId)
{
    m_captureWait = on;
    m_captureTermId = on ? termId : QString();
}

void CommandProcessor::SetLogWait(bool on, const QString& termId)
{
    m_logWait = on;
    m_logTermId = on ? termId : QString();
}

bool CommandProcessor::HasRecord(const char* packet, int length, int recordSize, const char* what)
{
    if (length - kHeaderSize >= recordSize)
        return true;
    writeLog(QStringLiteral("Ignored a short packet: command %1 (%2), %3 payload bytes, %4 needed")
                 .arg(quint8(packet[5]))
                 .arg(QLatin1String(what))
                 .arg(length - kHeaderSize)
                 .arg(recordSize));
    return false;
}

void CommandProcessor::RefreshTerminalView(bool full)
{
    if (ITerminalView* view = m_server->GetView())
        view->RefreshView(full);
}

void CommandProcessor::RefreshMemberView()
{
    if (IMemberView* view = m_server->GetMemberView())
        view->RefreshChangedRows();
}

// ---- handlers ----

void CommandProcessor::OnIgnored(const char*, int) {}

void CommandProcessor::OnServerReturn(const char*, int)
{
    writeLog(QStringLiteral("receive Lantor return information----------------------"));
}

void CommandProcessor::OnLoginReply(const char* packet, int length)
{
    if (!HasRecord(packet, length, 1, "login reply"))
        return;
    // The first payload byte decides: any value but 0 is an accepted login. After a refusal
    // nothing further is requested here.
    if (packet[kHeaderSize] != 0) {
        m_server->SetLoginState(CLocalServer::LoggedIn);
        m_server->SendRegister();
        m_server->SendNoticeRequest(0);
    } else {
        m_server->SetLoginState(CLocalServer::Refused);
        writeLog(QStringLiteral("The terminal server refused the login"));
    }
}

void CommandProcessor::OnServerVersion(const char* packet, int length)
{
    const int payload = length - kHeaderSize;
    const QString version = readText(packet, length, kHeaderSize, std::min(payload, 20));
    // An empty payload counts as too old. The PC classes are asked for first, because
    // OnTerminalList takes the class of a terminal from m_pcClasses while it reads the list.
    if (payload > 0 && CompareVersions(version, MinimumServerVersion()) >= 0) {
        m_server->SendRequestPCClasses();
        m_server->SendRequestTerminals();
        return;
    }
    writeLog(QStringLiteral("Terminal server version too old: %1").arg(version));
    QString message = text(310);
    message.replace(QLatin1String("%s"), MinimumServerVersion());
    neighbours().desktop->ShowInformation(message);
    neighbours().desktop->TerminateProcess(0);
}

void CommandProcessor::OnPCClasses(const char* packet, int length)
{
    // Later values replace earlier ones, so a terminal moved to another
    // area takes its new class with the next terminal list.
    for (const auto& [termId, pcClass] : readPCClasses(payloadOf(packet, length)))
        m_pcClasses.insert(termId, pcClass);
}

void CommandProcessor::OnTerminalList(const char* packet, int length)
{
    CComputerList& list = m_server->GetComputerList();
    IActiveMemberList& members = m_server->GetActiveMemberList();
    list.BeginFullLoad();
    // Whole division drops an unfinished record at the end: a payload of two records and 10 bytes
    // gives 2.
    const int n = (length - kHeaderSize) / kStatusRecordSize;
    for (int i = 0; i < n; ++i) {
        CComputerInfo info(m_records.Read(packet + kHeaderSize + i * kStatusRecordSize).fields);
        const auto pc = m_pcClasses.constFind(info.GetTermId());
        if (pc != m_pcClasses.constEnd())
            info.SetPCClass(*pc);
        CActiveMember member;
        const bool online = members.FindByTermId(info.GetTermId(), member, true);
        if (info.GetStatus() == CComputerInfo::UserOnline) {
            // The report and the member list can disagree. A terminal in use with no online member
            // and balance 0 becomes Locked without a member; with a balance of 500 it stays as
            // reported; with an online member the papers are filled in. A terminal not reported in
            // use that has an online member gets that member attached.
            if (!online && info.GetBalance() == 0) {
                info.ClearMember();
                info.SetStatus(CComputerInfo::Locked);
            } else if (online) {
                info.KeepPapersOf(member);
            }
        } else if (online) {
            info.AttachMember(member);
        }
        list.AddOrUpdate(std::move(info));
    }
    list.EndFullLoad();
    // The new records carry the reported status, so the suspicious marks are set again, after the
    // load has ended and before the view is refreshed.
    MarkSuspicious();
    RefreshTerminalView(true);
}

void CommandProcessor::OnTerminalStatus(const char* packet, int length)
{
    if (!HasRecord(packet, length, kStatusRecordSize, "terminal status"))
        return;
    const StatusRecordReader::Record record = m_records.Read(packet + kHeaderSize);
    // The terminal's record is filled from the report where the list keeps
    // it, and its online member read where the member list keeps it: a
    // terminal in use takes the member's papers when its report lacks them,
    // any other takes the member's data, and the member of a suspended
    // terminal is copied to be stored again.
    struct Reading {
        IActiveMemberList& members;
        // Points at the record TakeReport hands to its callback and is used only inside it; what
        // is needed later is copied to the other fields.
        CComputerInfo* info = nullptr;
        bool online = false;
        CActiveMember member;
        bool copied = false;
        int status = 0;
    } r{m_server->GetActiveMemberList()};
    TerminalNotes& notes = record.notes;
    m_server->GetComputerList().TakeReport(record.fields, notes.place, [&r, &notes](CComputerInfo& info) {
        r.info = &info;
        // Taken before AttachMember can alter the record, so the tests below judge what the
        // terminal reported.
        const int reported = info.GetStatus();
        r.online = r.members.ReadByTermId(info.GetTermId(), [&r, reported](const CActiveMember& m) {
            CComputerInfo& info = *r.info;
            if (reported == CComputerInfo::UserOnline) {
                // Three fields are enough for the papers, which spares a full copy of the member
                // for a terminal in use. They are applied once ReadByTermId has returned.
                if (info.WantsPapersOf(m)) {
                    r.member.memberId = m.memberId;
                    r.member.idNumber = m.idNumber;
                    r.member.idType = m.idType;
                }
                return;
            }
            info.AttachMember(m);
            if (reported == CComputerInfo::Suspended) {
                r.member = m;
                r.copied = true;
            }
        }, &notes.member);
        if (r.online && reported == CComputerInfo::UserOnline)
            info.KeepPapersOf(r.member);
        r.status = info.GetStatus();
    });
    if (!m_suspicious.isEmpty()) {
        // A terminal that reports its status leaves the suspicious entries; otherwise the next
        // full list would mark it again.
        const QString termId = record.fields.termId;
        m_suspicious.removeIf([&termId](const QString& s) { return s.contains(termId); });
    }
    RefreshTerminalView(false);
    // (Taking the papers never suspends a terminal: a suspended one was
    // reported so, and its member copied.)
    if (r.status == CComputerInfo::Suspended && r.online && r.copied) {
        r.member.isActive = 1;
        r.members.AddOrUpdate(r.member, true);
        RefreshMemberView();
    }
}

void CommandProcessor::OnMemberCheckIn(const char* packet, int length)
{
    if (!HasRecord(packet, length, kStatusRecordSize, "member check-in"))
        return;
    const char* record = packet + kHeaderSize;
    CComputerList& list = m_server->GetComputerList();
    IActiveMemberList& members = m_server->GetActiveMemberList();
    // 0 means that the report names no member: the terminal is still updated below, but the member
    // list is left alone.
    const int memberId = readInt32(record, kStatusRecordSize, 45);

    CComputerInfo info(record);
    if (memberId != 0) {
        CActiveMember known;
        if (members.FindByMemberId(memberId, known))
            info.KeepPapersOf(known);
        // A check-in reads the member's name afresh.
        ForgetMemberName(memberId);
        // The member's former terminal is emptied before the new record goes in, so that the
        // member is not held at two terminals. If member 7 moves from A to B, A loses 7 first and
        // B is entered after. At the same terminal the record is emptied and then filled again by
        // AddOrUpdate.
        const int previous = list.FindByMemberId(memberId);
        if (previous >= 0) {
            CComputerInfo old = list.GetAt(previous);
            old.ClearMember();
            list.UpdateAt(previous, old);
        }
    }
    list.AddOrUpdate(info);
    RefreshTerminalView(false);
    if (memberId == 0) {
        writeLog(QStringLiteral("Check-in report without a member id from terminal %1").arg(info.GetTermId()));
        return;
    }

    // Looked up after the update, because the class the list keeps for the terminal is preferred
    // to the one in the report.
    const int index = list.FindByKey(info.GetTermId(), info.GetIP());
    const int pcClass = index >= 0 ? list.GetAt(index).GetPCClass() : info.GetPCClass();
    CActiveMember member;
    const bool found = members.FindByMemberId(memberId, member);
    // Saved before LoadFromTerminalRecord replaces the balance. With 1500 known, a report of 0
    // without a user class name keeps 1500; a report of 0 with a class name sets 0, and one of 300
    // sets 300.
    const int knownBalance = member.lastRemainAmount;
    member.LoadFromTerminalRecord(record);
    const bool reportedBalance = ReportKnowsBalance(record);
    if (found && !reportedBalance)
        member.lastRemainAmount = knownBalance;
    member.pcClass = pcClass;
    member.isActive = 1;
    // A known member without a room takes the room owner of the terminal's area when there is one.
    // A room already set stays, and a member new to the list gets none here.
    if (found && member.roomMemberId == 0) {
        int owner = 0;
        if (members.GetRoomOwnerOfArea(pcClass, owner) && owner != 0)
            member.roomMemberId = owner;
    }
    if (!found) {
        writeLog(QString::asprintf("%d is not exists in ActiveMemberList", memberId));
        // A member first seen through this report has no credit history here, so the balance
        // stands in for it: 2000 gives an advance of 2000 and a credit text made from that amount.
        member.creditProcess = CActiveMember::MoneyText(member.lastRemainAmount);
        member.advancePayment = member.lastRemainAmount;
        member.activationTime = member.checkinTime;
    }
    // The balance the terminal reports is its own figure, and the same
    // report reaches every desk: stored as that figure, never as a desk's
    // change on top of the row (two desks would take it twice).
    if (reportedBalance)
        members.AddReported(member);
    else
        members.AddOrUpdate(member, true);
    RefreshMemberView();
}

bool CommandProcessor::ReportKnowsBalance(const char* record)
{
    // A terminal that logged the member in from the desk's check-in notice
    // has not learnt the account yet: it reports neither the user class nor
    // the balance (0). Any other report of 0 is the account's balance.
    const StatusRecordFields f = StatusRecordFields::Read(record);
    return f.balance != 0 || !f.userClassName.isEmpty();
}

void CommandProcessor::OnTerminalLockEvent(const char* packet, int length)
{
    if (!HasRecord(packet, length, kStatusRecordSize, "lock event"))
        return;
    const char* record = packet + kHeaderSize;
    const QString termId = readText(record, kStatusRecordSize, 154, 8);
    const QString ip = readText(record, kStatusRecordSize, 0, 15);
    const int userState = readInt32(record, kStatusRecordSize, 245);
    CComputerList& list = m_server->GetComputerList();
    // A terminal the list does not hold is not added by this event; the sound for state 7 is
    // played regardless.
    const int index = list.FindByKey(termId, ip);
    if (index >= 0) {
        CComputerInfo t = list.GetAt(index);
        // Fill comes first, because the status is then set over it: state 7 gives Maintenance and
        // any other state Locked. State 5 also clears the member; with other states the member
        // stays as Fill left it.
        t.Fill(record);
        if (userState == 5)
            t.ClearMember();
        t.SetStatus(userState == 7 ? CComputerInfo::Maintenance : CComputerInfo::Locked);
        list.UpdateAt(index, t);
        RefreshTerminalView(false);
    }
    if (userState == 7)
        neighbours().desktop->PlayUnlockSound();
}

void CommandProcessor::OnTerminalOff(const char* packet, int length)
{
    ShortTerminalRecord r;
    if (!HasRecord(packet, length, ShortTerminalRecord::kSize, "terminal off") || !r.Read(payloadOf(packet, length)))
        return;
    CComputerList& list = m_server->GetComputerList();
    const int index = list.FindByKey(r.termId, r.ip);
    if (index < 0)
        return;
    CComputerInfo t = list.GetAt(index);
    CActiveMember member;
    // The member stays in the list and is only marked inactive: a terminal going off is not a
    // check-out.
    if (t.GetMemberId() != 0 && m_server->GetActiveMemberList().FindByMemberId(t.GetMemberId(), member)) {
        member.isActive = 0;
        m_server->GetActiveMemberList().AddOrUpdate(member, true);
        RefreshMemberView();
    }
    t.SetStatus(CComputerInfo::Locked);
    t.SetStatus(CComputerInfo::Off);
    list.UpdateAt(index, t);
    RefreshTerminalView(false);
}

// memberId is passed separately, because OnTerminalCheckOut may have cleared the terminal's own
// member by then.
void CommandProcessor::AddCheckOutMessage(const CComputerInfo& terminal, int memberId, int textId)
{
    CClientShortMsgInfo msg;
    msg.msgBody = text(textId);
    msg.termId = terminal.GetTermId();
    msg.ip = terminal.GetIP();
    msg.sendTime = nomi::core::GetDateTimeText(currentTime(), true);
    msg.memberId = memberId;
    // Stored by the list's database worker: the stream never waits on the
    // database.
    m_server->GetOnlineMembers().QueueClientShortMsg(msg);
}

void CommandProcessor::OnTerminalCheckOut(const char* packet, int length)
{
    ShortTerminalRecord r;
    if (!HasRecord(packet, length, ShortTerminalRecord::kSize, "check-out") || !r.Read(payloadOf(packet, length)))
        return;
    CComputerList& list = m_server->GetComputerList();
    IActiveMemberList& members = m_server->GetActiveMemberList();
    const int index = list.FindByKey(r.termId, r.ip);
    if (index < 0)
        return;
    CComputerInfo t = list.GetAt(index);
    t.SetStatus(CComputerInfo::Locked);
    const int memberId = t.GetMemberId();
    CActiveMember member;
    const bool found = members.FindByMemberId(memberId, member);
    // The kind selects the outcome. Not 0: a member with a room stays in the list without a
    // terminal, one without a room is removed, and 2 or 102 adds message 313. With 0, a member
    // whose balance is 0 leaves the terminal with status 2 and message 325; with 300 left, the
    // terminal is locked and the member is not changed.
    if (r.kind != 0) {
        if (found) {
            if (member.roomMemberId != 0) {
                member.roomMemberId = 0;
                member.SetTermId(QString());
                member.pcClass = 0;
                member.remark = text(569);
                members.AddOrUpdate(member, true);
            } else {
                members.RemoveMember(memberId);
                list.ClearMemberById(memberId);
            }
        }
        // t is a copy taken earlier, which ClearMemberById does not reach; without this the final
        // UpdateAt would write the member back.
        t.ClearMember();
        if (r.kind == 2 || r.kind == 102)
            AddCheckOutMessage(t, memberId, 313);
    }
    if (r.kind == 0 && found && member.lastRemainAmount == 0) {
        member.SetTermId(QString());
        member.status = 2;
        members.AddOrUpdate(member, true);
        AddCheckOutMessage(t, memberId, 325);
    }
    list.UpdateAt(index, t);
    RefreshTerminalView(false);
    RefreshMemberView();
}

void CommandProcessor::OnSuspiciousFlag(const char* packet, int length)
{
    SuspiciousFlagRecord r;
    if (!HasRecord(packet, length, SuspiciousFlagRecord::kSize, "suspicious flag") || !r.Read(payloadOf(packet, length)))
        return;
    CComputerList& list = m_server->GetComputerList();
    const int index = list.FindByKey(r.termId, r.ip);
    if (index < 0)
        return;
    CComputerInfo t = list.GetAt(index);
    // The flag moves a terminal between Off and Suspicious and nothing else: one that is in use or
    // locked keeps its status whatever the flag says.
    if (t.GetStatus() == CComputerInfo::Suspicious && r.flag == 0)
        t.SetStatus(CComputerInfo::Off);
    else if (t.GetStatus() == CComputerInfo::Off && r.flag == 1)
        t.SetStatus(CComputerInfo::Suspicious);
    list.UpdateAt(index, t);
    RefreshTerminalView(false);
}

void CommandProcessor::OnSuspiciousList(const char* packet, int length)
{
    // The new list replaces the old one as a whole and is kept, because OnTerminalList marks from
    // it again after a full load.
    m_suspicious = readSuspiciousList(payloadOf(packet, length));
    MarkSuspicious();
    RefreshTerminalView(false);
}

void CommandProcessor::MarkSuspicious()
{
    CComputerList& list = m_server->GetComputerList();
    for (const QString& entry : std::as_const(m_suspicious)) {
        QString termId, ip;
        splitSuspiciousEntry(entry, termId, ip);
        const int index = list.FindByKey(termId, ip);
        // An entry whose terminal is not in the list is passed over but stays in m_suspicious, so
        // it can take effect after a later load.
        if (index < 0)
            continue;
        CComputerInfo t = list.GetAt(index);
        t.SetStatus(CComputerInfo::Suspicious);
        list.UpdateAt(index, t);
    }
}

void CommandProcessor::OnClientMessage(const char* packet, int length)
{
    // Messages that arrive while receiving is paused or no cashier is logged in are dropped, not
    // queued.
    if (neighbours().cashier->PauseReceiveMessages() || !neighbours().session->IsCashierLoggedIn())
        return;
    ClientMessageRecord r;
    if (!HasRecord(packet, length, ClientMessageRecord::kSize, "client message") || !r.Read(payloadOf(packet, length)))
        return;
    // Both tests are needed: a message from another cash register is shown, and so is one not
    // marked as coming from a register, even if its id is equal.
    if (r.fromCashRegister == 1 && r.cashRegisterId == neighbours().cashier->CashRegisterId())
        return; // our own message coming back
    if (ITerminalView* view = m_server->GetView())
        view->OnClientMessage(r);
}

QString CommandProcessor::SafeFileNamePart(const QString& termId)
{
    // The id comes from the packet and becomes part of a path, so separators and dots are
    // replaced: A/01.x gives A_01_x. An empty id gives a single underscore, so the file name still
    // has a first part.
    QString safe;
    safe.reserve(termId.size());
    for (QChar c : termId)
        safe += (c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_')) ? c : QLatin1Char('_');
    return safe.isEmpty() ? QStringLiteral("_") : safe;
}

void CommandProcessor::SaveAnswerFile(const char* packet, int length, bool capture)
{
    bool& wait = capture ? m_captureWait : m_logWait;
    QString& asked = capture ? m_captureTermId : m_logTermId;
    if (!wait)
        return;
    FileAnswer answer;
    // An unreadable answer, like one from another terminal, leaves the wait on, so the right
    // answer can still come.
    if (!answer.Read(payloadOf(packet, length))) {
        writeLog(capture ? QStringLiteral("Capture Screen failed.") : QStringLiteral("Get Log failed."));
        return;
    }
    if (answer.termId != asked) {
        writeLog(QStringLiteral("Ignored a %1 from terminal %2: %3 was asked")
                     .arg(capture ? QStringLiteral("screen capture") : QStringLiteral("log"),
                          SafeFileNamePart(answer.termId), SafeFileNamePart(asked)));
        return;
    }
    // The wait ends before the file is written: if saving fails, a further answer is not taken
    // until a new request is made.
    wait = false;
    asked.clear();

    const QString folder = nomi::core::workPath(capture ? QStringLiteral("NomiScreen") : QStringLiteral("NomiTermLog"));
    QDir().mkpath(folder);
    const QString stamp = nomi::core::GetDateTimeText(currentTime(), false);
    QString suffix = QStringLiteral("jpg");
    // For a log the packet's first byte tells the format: 1 is saved as zip, any other value as
    // log.
    if (!capture)
        suffix = quint8(packet[0]) == 1 ? QStringLiteral("zip") : QStringLiteral("log");
    const QString path = folder + QLatin1Char('/') + SafeFileNamePart(answer.termId) + QLatin1Char('[') + stamp
                         + QStringLiteral("].") + suffix;
    // Written beside the target and renamed over it once complete: a failed
    // write leaves no half file, and an earlier file of that name stays whole.
    // Unbuffered, so that a short write shows in write's count.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        writeLog(QStringLiteral("SaveFile: Create file failed."));
        return;
    }
    if (file.write(answer.file) != answer.file.size() || !file.commit()) {
        file.cancelWriting();
        writeLog(capture ? QStringLiteral("Capture Screen: Operation file fails.")
                         : QStringLiteral("Get Log: Operation file failed."));
        return;
    }
    // Reached only after a successful commit, when the file is complete under its final name.
    if (neighbours().cashier->OpenAfterSave())
        neighbours().desktop->OpenFile(path);
}

void CommandProcessor::OnScreenCapture(const char* packet, int length)
{
    SaveAnswerFile(packet, length, true);
}

void CommandProcessor::OnTerminalLog(const char* packet, int length)
{
    SaveAnswerFile(packet, length, false);
}

void CommandProcessor::OnNotice(const char* packet, int length)
{
    NoticeRecord r;
    if (!HasRecord(packet, length, NoticeRecord::kSize, "notice") || !r.Read(payloadOf(packet, length)))
        return;
    writeLog(QStringLiteral("获取公告成功"));
    QString link = r.link.trimmed();
    // A link that fails the test is removed and the notice is still shown; a notice that came
    // without a link is not logged.
    if (!link.isEmpty() && !IsOpenableLink(link)) {
        writeLog(QStringLiteral("Notice link dropped: not an http or https URL"));
        link.clear();
    }
    neighbours().desktop->ShowNotice(r.title, r.text, link, r.mustConfirm != 0);
}
