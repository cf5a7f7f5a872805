/*
 * Connects the cash desk with the RZX client in both directions. Inbound, message 0 makes it read
 * a person from the profile section, erase the section, release the waiting sender and then open
 * the dialog for a known or a new member. Outbound, command codes are posted to the RZX console
 * window and a de-registration is sent to it with a time limit, both only while the cashier is on
 * duty. Opening starts the helper programs; closing ends the client's processes, first politely
 * and then by force.
 */
#include "realname/rzx/rzxrealname.h"

#include "center/cashier/currentcashier.h"
#include "platform/registry/keystore.h"
#include "platform/text/codepage.h"
#include "platform/winmsg/winmsg.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace nomi::realname {

namespace {

// The process has ended (gone, or a zombie waiting for its parent).
bool processEnded(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // A process whose entry cannot be opened counts as ended, which also ends the wait in
    // EndSureNameProcesses.
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    // The program name stands in parentheses and may itself hold blanks or a ')', so the last one
    // is sought; the state letter follows after one blank. In "812 (a) b) Z" the last ')' is at
    // index 9 and the state at 11.
    const int close = line.lastIndexOf(')');
    return close < 0 || close + 2 >= line.size() || line.at(close + 2) == 'Z' || line.at(close + 2) == 'X';
}

} // namespace

QList<pid_t> FindOwnProcessesByExecutable(const QString& fileName)
{
    QList<pid_t> found;
    const uid_t me = getuid();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        // Entries of /proc that are not process numbers are passed over, and so is this program
        // itself, which must not end up on a list of processes to kill.
        if (!number || pid <= 0 || pid == getpid())
            continue;
        struct stat info {};
        const QByteArray dir = QByteArrayLiteral("/proc/") + entry.toLatin1();
        // The owner of the directory tells whose process it is. The call also fails when the
        // process ended after the listing was made.
        if (::stat(dir.constData(), &info) != 0 || info.st_uid != me)
            continue;
        // The executable the kernel ran; " (deleted)" when the file went away.
        QString exe = QFile::symLinkTarget(QString::fromLatin1(dir) + QStringLiteral("/exe"));
        if (exe.isEmpty())
            continue;
        exe.remove(QStringLiteral(" (deleted)"));
        const QString base = QFileInfo(exe).fileName();
        // The bare name must match exactly, the name with .exe in any case: for "rzxsurename",
        // "RzxSureName.EXE" is found but "RzxSureName" is not.
        if (base == fileName || base.compare(fileName + QStringLiteral(".exe"), Qt::CaseInsensitive) == 0)
            found << pid;
    }
    return found;
}

// Takes an optional sign and the ASCII digits after it: " 11 abc" gives 11. A lone sign, or a
// number too large for int, fails the conversion and gives 0, so 0 does not prove that the text
// held a zero.
int LeadingNumber(const QString& text)
{
    const QString t = text.trimmed();
    int end = 0;
    if (end < t.size() && (t.at(end) == QLatin1Char('-') || t.at(end) == QLatin1Char('+')))
        ++end;
    while (end < t.size() && t.at(end).isDigit() && t.at(end).unicode() < 128)
        ++end;
    bool ok = false;
    const int value = t.left(end).toInt(&ok);
    return ok ? value : 0;
}

CRZXRealName::CRZXRealName()
{
    Log(QStringLiteral("CRZXRealName"));
}

// A duty test set in the edges takes precedence over the cashier. Without either the answer is
// false, which makes InvokeRealName refuse.
bool CRZXRealName::OnDuty() const
{
    if (Edges().onDuty)
        return Edges().onDuty();
    auto c = nomi::center::currentCashier();
    return c && c->IsOnDuty();
}

bool CRZXRealName::Open()
{
    CRealNameBase::Open();
    StartHelperPrograms();
    return true;
}

// May block the caller: for each process found, up to m_grace (2000 ms unless set otherwise)
// passes before it is killed.
bool CRZXRealName::Close()
{
    CRealNameBase::Close();
    EndSureNameProcesses();
    return true;
}

void CRZXRealName::EndSureNameProcesses()
{
    // Only this user's processes whose executable file bears the name: a
    // process that merely calls itself so is left alone.
    const QList<pid_t> pids = FindOwnProcessesByExecutable(kRzxSureNameProgram);
    for (const pid_t pid : pids) {
        Log(QStringLiteral("Ending %1 (pid %2)").arg(kRzxSureNameProgram).arg(pid));
        // A signal that cannot be delivered, for instance because the process has just gone,
        // leaves nothing to wait for.
        if (::kill(pid, SIGTERM) != 0)
            continue;
        QElapsedTimer waited;
        waited.start();
        while (!processEnded(pid) && waited.elapsed() < m_grace.count())
            QThread::msleep(10);
        // Asked once more, because the loop also ends by time-out; only a process that is still
        // running gets SIGKILL.
        if (!processEnded(pid)) {
            Log(QStringLiteral("Killing %1 (pid %2)").arg(kRzxSureNameProgram).arg(pid));
            ::kill(pid, SIGKILL);
        }
    }
}

// Returns 1 once a hand-off has been accepted, even if the member query then fails, since the
// sender has already been answered with 1. An unusable hand-off gives 0.
int CRZXRealName::OnRealNameMsg(int type, const void* data, int extra)
{
    CRealNameBase::OnRealNameMsg(type, data, extra);
    if (type != 0)
        return 0;

    nomi::platform::Profile profile;
    // Every value is read before the section is removed below. The checks come after the removal,
    // so a refused hand-off is erased as well.
    const QString account = profile.getProfileString(kRzxHandOffSection, QStringLiteral("IDNo"));
    const int validate = profile.getProfileInt(kRzxHandOffSection, QStringLiteral("Validate"), 0);
    const QString name = profile.getProfileString(kRzxHandOffSection, QStringLiteral("Name"));
    const QString idNumber = profile.getProfileString(kRzxHandOffSection, QStringLiteral("CertificateID"));
    const QString idType = profile.getProfileString(kRzxHandOffSection, QStringLiteral("CertificateType"));
    const QString password = profile.getProfileString(kRzxHandOffSection, QStringLiteral("Password"));
    const int cardType = profile.getProfileInt(kRzxHandOffSection, QStringLiteral("IDCardType"), 3);
    // No value of a hand-off stays stored, the password least of all.
    profile.writeProfileString(kRzxHandOffSection, std::nullopt, std::nullopt);
    profile.writeProfileString(kRzxAddToMemberSection, std::nullopt, std::nullopt);

    if (account.isEmpty())
        return 0;
    if (validate != 0 && validate != 1) {
        Log(QStringLiteral("RZX IDCard Validate = %1").arg(validate));
        return 0;
    }
    // The bridge waits in its SendMessage: it is released now, before any
    // dialog opens, with 1 (0 would read as a failed hand-off there).
    nomi::platform::ReplyMessage(1);
    // The account serves as the serial number and as the key of the member query; the certificate
    // number is kept apart from it.
    m_identity.SetSerialNum(account);
    m_identity.SetName(name);
    m_identity.SetIdNumber(idNumber);
    m_identity.m_nIdType = LeadingNumber(idType);
    m_identity.SetPassword(password);
    m_identity.m_bCardTypeOne = cardType == 1 ? 1 : 0;
    m_identity.m_nMemberId = 0;
    m_identity.m_nKind = 1;

    if (!QueryMemberByIdNumber(account))
        return 1;
    if (m_foundMemberId != 0) {
        m_identity.m_nMemberId = int(m_foundMemberId);
        // The balance must be loaded before CompareMemberInfo, which compares with it, and is
        // loaded again when that reports a change, so the dialog shows the new state.
        QueryBalance();
        if (CompareMemberInfo())
            QueryBalance();
        OnOldUser(&m_identity);
    } else if (AutoMatchMember(&m_identity)) {
        // A person not found by number but matched otherwise is handled as an old user, with the
        // desk brought to the front first.
        if (Edges().desk)
            Edges().desk->BringForward(true);
        OnOldUser(&m_identity);
    } else {
        OnNewUser(&m_identity);
    }
    // Also the answer when the message was not sent from elsewhere.
    return 1;
}

// Codes 1 to 4 are commands for the console, 100 de-registers an account given as zero-terminated
// text, and any other code gives 0.
int CRZXRealName::InvokeRealName(int code, const void* data, int)
{
    if (!OnDuty())
        return 0;
    Log(QStringLiteral("InvokeRealName: nMsgType = %1").arg(code));
    using namespace nomi::platform;
    if (code >= 1 && code <= 4) {
        const HWND console = FindWindowByTitle(kRzxConsoleTitle);
        if (!console) {
            ShowStatusText(QStringLiteral("找不到任子行实名登记管理系统！"));
            return 0;
        }
        // Posting does not wait: 1 means that the command was queued, not that the console carried
        // it out.
        return PostMessage(console, kRzxCommandMessage, WPARAM(code), 0) ? 1 : 0;
    }
    if (code == 100) {
        QByteArray account = data ? QByteArray(static_cast<const char*>(data)) : QByteArray();
        // Only the last 10 bytes are sent: "123456789012345678" becomes "9012345678". Null data
        // leaves the account empty, and the message is still sent.
        if (account.size() > 10)
            account = account.right(10);
        const HWND console = FindWindowByTitle(kRzxConsoleTitle);
        if (!console) {
            Log(QStringLiteral("找不到任子行实名登记管理系统！"));
            return 0;
        }
        COPYDATASTRUCT copy;
        copy.dwData = kRzxDeregisterData;
        // The length leaves out the terminating zero, so the receiver has to go by cbData. The
        // structure only points into account, which lives until the bounded send returns.
        copy.cbData = quint32(account.size());
        copy.lpData = account.constData();
        // Bounded: a console that hangs must not hold the cash desk.
        if (!SendMessageTimeout(console, WM_COPYDATA, 0, LPARAM(&copy), 5000)) {
            Log(QStringLiteral("RZX console did not take the de-registration"));
            return 0;
        }
        return 1;
    }
    return 0;
}

} // namespace nomi::realname
