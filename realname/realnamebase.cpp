/*
 * Holds the behaviour the real-name implementations share: two message channels to an outside
 * real-name program, the card reader, the helper programs, the new-user record in the profile and
 * the document scanner. Messages come in through m_receiver and OnDataArrival, which passes a
 * checked record to one of three handlers. A card or a stored account number leads to a member
 * query, then to the found member or to the new-user flow. Surroundings are reached through
 * m_edges, whose parts may be absent and are checked before use.
 */
#include "realname/realnamebase.h"

#include "center/cashier/currentcashier.h"
#include "center/commands/commands.h"
#include "core/config/cashierconfig.h"
#include "core/netbar/netbarconfig.h"
#include "core/text/stringcontainer.h"
#include "platform/registry/keystore.h"
#include "platform/text/codepage.h"
#include "platform/winmsg/winmsg.h"
#include "realname/idscanner.h"

#include <QDir>

#include <array>
#include <cstring>

namespace nomi::realname {

CRealNameBase::CRealNameBase() : m_edges(realNameEdges())
{
    // Only the handler is set here; the receiving channel itself is created in Open.
    m_receiver = std::make_unique<CDataXCallbackReceiver>(
        [this](int appId, int msg, int p1, int p2, const char* data, quint32 length) {
            return OnDataArrival(appId, msg, p1, p2, data, length);
        });
    // The sender opens nothing until it sends: made here, so that the login
    // message of a cashier who logs in before the channels open is not lost.
    m_sender.Create(1, OutChannel(), 4096, 10000);
    Log(QStringLiteral("CRealNameBase"));
    if (!m_edges.workPath.isEmpty())
        QDir().mkpath(m_edges.workPath + QStringLiteral("/NomiTemp"));
}

CRealNameBase::~CRealNameBase() = default;

namespace {
// A current member nobody else sees: the flows still have a balance to
// query into and read.
class OwnMember final : public IRealNameMember {
public:
    CBalanceNewMethod& Balance() override { return m_balance; }
    unsigned MemberId() override { return 0; }
    void SetNetId(const QString&) override {}

private:
    CBalanceNewMethod m_balance;
};
} // namespace

// Falls back to a private member, made on first use and then kept, so a balance queried through
// one call can still be read through the next.
IRealNameMember& CRealNameBase::Member() const
{
    if (m_edges.member)
        return *m_edges.member;
    if (!m_ownMember)
        m_ownMember = std::make_shared<OwnMember>();
    return *m_ownMember;
}

QString CRealNameBase::InChannel() const
{
    return m_edges.inChannel.isEmpty() ? kRealNameInChannel : m_edges.inChannel;
}

QString CRealNameBase::OutChannel() const
{
    return m_edges.outChannel.isEmpty() ? kRealNameOutChannel : m_edges.outChannel;
}

void CRealNameBase::Log(const QString& text) const
{
    if (m_edges.log)
        m_edges.log(text);
}

// Returns true whatever happens: a reader or channel that fails is logged, and the rest still
// starts.
bool CRealNameBase::Open()
{
    auto c = nomi::center::currentCashier();
    if (c && c->Context().Settings().GetUseOurReader() && m_edges.reader) {
        const uint32_t result = m_edges.reader->Init(0);
        if (result == 1) {
            m_edges.reader->SetRecvWnd(m_edges.desk ? m_edges.desk->MainWindowHandle() : 0);
            // Set only after a successful Init, so Close closes just a reader that was really
            // opened.
            m_readerOpen = true;
        } else {
            Log(QStringLiteral("Can't open the reader! wInit Return = %1").arg(result));
        }
    }
    // The check lets Open be called again without making the receiver twice.
    if (!m_receiver->IsCreated() && !m_receiver->Create(InChannel(), 4096, 10000))
        Log(QStringLiteral("Create DataXReceiver failed"));
    m_sender.Create(1, OutChannel(), 4096, 10000);
    RunVumo(true);
    return true;
}

// Ends the reader and runs Vumo with its closing switch; the two channels stay as they are until
// the object is destroyed.
bool CRealNameBase::Close()
{
    if (m_readerOpen) {
        m_edges.reader->Close();
        m_readerOpen = false;
    }
    RunVumo(false);
    return true;
}

bool CRealNameBase::CheckAlive()
{
    StartHelperPrograms();
    return true;
}

void CRealNameBase::RunVumo(bool open)
{
    if (!m_edges.programs)
        return;
    // Started with the two ids and a switch: domain 3 and net bar 12 give "-DID3 -RNT12 -I" on
    // Open and the same with "-U" on Close. Without a cashier both ids are 0.
    const QString path = m_edges.workPath + QStringLiteral("/NomiBin/Vumo");
    if (!m_edges.programs->FileExists(path))
        return;
    auto c = nomi::center::currentCashier();
    const int domainId = c ? c->Context().NetBar().GetDomainId() : 0;
    const int netBarId = c ? c->Context().NetBar().GetNetBarId() : 0;
    m_edges.programs->Start(path, {QStringLiteral("-DID%1").arg(domainId), QStringLiteral("-RNT%1").arg(netBarId),
                                   open ? QStringLiteral("-I") : QStringLiteral("-U")});
}

// An existing mutex is taken to mean that the helper already runs, so repeated CheckAlive calls do
// not start it again. The second helper is tried even when the first fails; the result is true
// only when both were running or could be started.
bool CRealNameBase::StartHelperPrograms()
{
    if (!m_edges.programs)
        return false;
    const QString bin = m_edges.workPath + QStringLiteral("/NomiBin/");
    bool first = m_edges.programs->MutexExists(kOstrelMutex);
    if (!first)
        first = m_edges.programs->Start(bin + QStringLiteral("Ostrel"), {});
    if (m_edges.programs->MutexExists(kAuditProxyMutex))
        return first;
    const bool proxy = m_edges.programs->Start(bin + QStringLiteral("CorvanneAuditProxy"), {});
    return first && proxy;
}

void CRealNameBase::OnCardArrived()
{
    if (!m_edges.reader)
        return;
    // The buffer starts zeroed: a failed read leaves nothing of an earlier
    // card behind, and only a whole card number goes on.
    std::array<char, 14> buffer{};
    const uint32_t result = m_edges.reader->ReadIdCard(buffer.data(), 1);
    // Forces an end to the text even if the reader filled all 14 bytes, leaving at most 13
    // characters.
    buffer.back() = 0;
    const QString number = QString::fromLatin1(buffer.data());
    // Exactly 13 digits pass; a shorter read, or one with a letter in it, is dropped.
    bool digits = number.size() == 13;
    for (const QChar ch : number)
        digits = digits && ch.isDigit();
    if (result != 1 || !digits) {
        // Logs only the length, which keeps the card number out of the log.
        Log(QStringLiteral("wReadIdCard failed: result %1, %2 characters").arg(result).arg(number.size()));
        return;
    }
    if (!QueryMemberByIdNumber(number))
        return;
    CIdentityInfo identity;
    identity.SetSerialNum(number);
    identity.m_nKind = 1;
    // When no found member could be opened, the card number also serves as the ID number and the
    // flow for a new user begins, with ID type 99 and a general name.
    if (!OpenFoundMember(&identity)) {
        identity.SetIdNumber(number);
        identity.m_nIdType = 99;
        identity.SetName(LoadTextOr(576, QStringLiteral("普通用户")));
        identity.m_nSex = 0;
        OnNewUser(&identity);
    }
}

void CRealNameBase::OnCashierLogin()
{
    // Message 201 carries no data; the number alone tells of the login.
    m_sender.PostData(201, 0, 0, nullptr, 0);
}

int CRealNameBase::OnDataArrival(int, int msg, int, int, const char* data, quint32 length)
{
    // Other message numbers are turned away before anything is logged or read.
    if (msg != 101 && msg != 102 && msg != 103)
        return 0;
    Log(QStringLiteral("Real-name message %1 from %2")
            .arg(msg)
            .arg(nomi::platform::DescribeProcess(nomi::platform::MessageSenderProcess())));
    // The length comes from the sender, so it is checked before the copy; a shorter block would
    // make memcpy read past its end.
    if (!data || length < quint32(kRealNameRecordSize)) {
        Log(QStringLiteral("Real-name message %1 with %2 bytes ignored").arg(msg).arg(length));
        return 0;
    }
    // The handlers get a local copy of fixed size. Bytes beyond kRealNameRecordSize are left out.
    std::array<char, kRealNameRecordSize> record{};
    std::memcpy(record.data(), data, record.size());
    switch (msg) {
    case 101:
        return OnDataMessage101(record.data());
    case 102:
        return OnDataMessage102(record.data());
    default:
        return OnDataMessage103(record.data());
    }
}

// Fills the target from the new-user section of the profile. An empty account returns false and
// leaves the target untouched.
bool CRealNameBase::ReadNewUser(CIdentityInfo* target)
{
    nomi::platform::Profile profile;
    const QString account = profile.getProfileString(kNewUserSection, QStringLiteral("IDNo")).trimmed();
    if (account.isEmpty())
        return false;
    target->SetSerialNum(account);
    QString name = profile.getProfileString(kNewUserSection, QStringLiteral("Name")).trimmed();
    // Trimming removes only the outer blanks; this takes out the inner ones too, so "A B C"
    // becomes "ABC".
    name.remove(QLatin1Char(' '));
    target->SetName(name);
    target->SetIdNumber(profile.getProfileString(kNewUserSection, QStringLiteral("CertificateID")));
    target->SetPassword(profile.getProfileString(kNewUserSection, QStringLiteral("Password")));
    target->m_nIdType = profile.getProfileInt(kNewUserSection, QStringLiteral("CertificateType"), 11);
    target->m_nKind = 1;
    // m_bPending decides whether the stored record survives: a target that comes in with 0 leaves
    // it and is marked 1, while one already marked clears the section after reading. Reading twice
    // into the same target therefore uses the record up.
    if (target->m_bPending)
        profile.writeProfileString(kNewUserSection, std::nullopt, std::nullopt);
    else
        target->m_bPending = 1;
    return true;
}

bool CRealNameBase::IsScanEnabled()
{
    auto c = nomi::center::currentCashier();
    // The onDuty edge, when set, replaces the cashier's own answer.
    if (!c || !(m_edges.onDuty ? m_edges.onDuty() : c->IsOnDuty()))
        return false;
    return c->Context().Settings().GetScannerModel() != 0 && c->Context().NetBar().GetGintScanEnabled() == 1;
}

// Scans a document or reads a card, and fills the identity only when every step succeeded; on
// failure the target keeps its values. Kinds 1 and 2 scan an image and then recognise it, kind 3
// reads the card in one call.
bool CRealNameBase::ScanIdentity(int kind, CIdentityInfo* out, bool)
{
    const QString folder = m_edges.workPath + QStringLiteral("/NomiTemp/");
    QDir().mkpath(folder);
    const QString image = folder + QStringLiteral("ID.jpg");
    const QString library = m_edges.scannerLibrary.isEmpty()
                                ? m_edges.workPath + QStringLiteral("/NomiBin/libScandock.so")
                                : m_edges.scannerLibrary;
    CIdScanner scanner(library, [this](const QString& text) { Log(text); });
    if (scanner.Open() != 1)
        return false;
    int idType = 0;
    bool ok = false;
    switch (kind) {
    case 1:
        // Recognition runs only after a scan that returned 1, so it never works on an image left
        // by an earlier document.
        ok = scanner.ScanImage(CIdScanner::kFirstGeneration, image) == 1 &&
             scanner.Recognise(CIdScanner::kFirstGeneration, QString()) == 1;
        idType = 11;
        break;
    case 2:
        ok = scanner.ScanImage(CIdScanner::kSecondGeneration, image) == 1 &&
             scanner.Recognise(CIdScanner::kSecondGeneration, QString()) == 1;
        idType = 12;
        break;
    case 3:
        ok = scanner.ReadCard(image) == 1;
        idType = 12;
        break;
    default:
        // An unknown kind leaves ok false and ends as a failed scan.
        break;
    }
    if (!ok) {
        scanner.Close();
        return false;
    }
    out->SetIdNumber(scanner.idNumber);
    out->m_nIdType = idType;
    out->SetName(scanner.name.trimmed());
    out->SetNation(scanner.nation);
    out->SetIdDepart(scanner.issuer);
    out->m_nSex = scanner.sexFlag;
    // The ID number is also used as the serial number, since a scan yields no separate one.
    out->SetSerialNum(scanner.idNumber);
    out->m_nKind = 2;
    out->m_bEditable = 1;
    scanner.Close();
    return true;
}

// ---- CNoneRealName, CQDHXRealName -------------------------------------------------------------

CNoneRealName::CNoneRealName()
{
    Log(QStringLiteral("CNoneRealName"));
}

// Unlike the base class, asks only for a cashier on duty and a scanner model; the net bar's scan
// setting plays no part.
bool CNoneRealName::IsScanEnabled()
{
    auto c = nomi::center::currentCashier();
    if (!c || !(Edges().onDuty ? Edges().onDuty() : c->IsOnDuty()))
        return false;
    return c->Context().Settings().GetScannerModel() != 0;
}

CQDHXRealName::CQDHXRealName()
{
    Log(QStringLiteral("CQDHXRealName"));
}

// Handles type 0 by reading an account from its own profile section and opening that member, or
// the new-user flow if none could be opened. The base class sees each message first, but its
// result is not used: this returns 0 on every path.
int CQDHXRealName::OnRealNameMsg(int type, const void* data, int extra)
{
    CRealNameBase::OnRealNameMsg(type, data, extra);
    if (type != 0)
        return 0;
    nomi::platform::Profile profile;
    const QString account = profile.getProfileString(QStringLiteral("RealName\\HX\\OpenUser"), QStringLiteral("IDNo"));
    if (account.isEmpty())
        return 0;
    if (!QueryMemberByIdNumber(account))
        return 0;
    CIdentityInfo identity;
    identity.SetSerialNum(account);
    identity.m_nKind = 1;
    if (!OpenFoundMember(&identity)) {
        identity.m_nIdType = 11;
        OnNewUser(&identity);
    }
    return 0;
}

} // namespace nomi::realname
