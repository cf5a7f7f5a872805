/*
 * Holds the process's one set of replaceable services for the terminals (log, settings, texts,
 * desktop, database) and a cache of member names in front of the local member table. currentTime,
 * writeLog and text go through current(), which starts as the built-in set; SetNeighbours and
 * ResetNeighbours replace that set and then empty the cache, whose names came from the previous
 * data. MemberName answers from the cache; on a miss it asks the latest reader, which is to take a
 * stamp, read through ILocalData and hand the name to StoreMemberName. The stamp decides whether a
 * name read meanwhile may still be kept.
 */
#include "terminals/neighbours.h"

#include "terminals/activemember.h"

#include "center/cashier/currentcashier.h"
#include "core/config/cashierconfig.h"
#include "core/db/nomidal.h"
#include "core/log/applog.h"
#include "core/util/helpers.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QProcess>
#include <QUrl>

#include <cstdlib>

namespace nomi::terminals {

namespace {

// The program log.
class ProgramLog final : public IProgramLog {
public:
    void Write(const QString& text) override { CAppLog::GetInstance()->Write(text); }
};

// The cashier settings of Nomi.ini; the terminal-server credential is the
// installation value [Install] LocalServerCredential of the same file.
class ProgramCashierSettings final : public ICashierSettings {
public:
    int CashRegisterId() const override { return CCashierConfig::GetInstance()->GetCashRegisterID(); }
    int LittleMoney() const override { return CCashierConfig::GetInstance()->GetLittleMoney(); }
    bool PauseReceiveMessages() const override { return CCashierConfig::GetInstance()->GetPauseRevMsg() != 0; }
    bool OpenAfterSave() const override { return CCashierConfig::GetInstance()->GetOpenAfterSave() != 0; }
    QByteArray LocalServerCredential() const override
    {
        QString value;
        CCashierConfig::GetInstance()->ReadString(QStringLiteral("Install"), QStringLiteral("LocalServerCredential"), value);
        // Blanks around the value in the file must not become part of the credential.
        return value.trimmed().toLatin1();
    }
    QString ProductVersion() const override { return CAppLog::GetInstance()->GetProductVersion(); }
    int RefundmentTime() const override { return CCashierConfig::GetInstance()->GetRefundmentTime(); }
};

// The program's current cashier.
class CurrentCashierSession final : public ICashierSession {
public:
    bool IsCashierLoggedIn() const override { return nomi::center::currentCashier()->IsLogin(); }
};

// The desktop where the program installs none (tools, tests): an
// information line on the log, the real process end, and the desktop's opener for files.
class BasicDesktop final : public IDesktop {
public:
    void ShowInformation(const QString& text) override { writeLog(text); }
    void TerminateProcess(int exitCode) override { std::_Exit(exitCode); }
    void OpenFile(const QString& path) override
    {
        // The path goes as one argument with no shell between, so blanks and quotes in it need no
        // escaping. Detached: the call does not wait for the opener.
        QProcess::startDetached(QStringLiteral("xdg-open"), {path});
    }
    void PlayUnlockSound() override {}
    void ShowNotice(const QString&, const QString&, const QString&, bool) override {}
};

// One object owns the built-in parts, since Neighbours holds plain pointers and owns nothing.
// Building it touches no database: DalLocalData looks its database up at first use.
struct Defaults {
    ProgramLog log;
    SimpleNetBarConfig netBar;
    ProgramCashierSettings cashier;
    CurrentCashierSession session;
    BuiltInTexts texts;
    BasicDesktop desktop;
    DalLocalData data;
};

Defaults& defaults()
{
    static Defaults d;
    return d;
}

// Each call gives a new set of pointers to the same built-in objects, so going back to the
// defaults creates nothing anew.
Neighbours makeDefault()
{
    Defaults& d = defaults();
    Neighbours n;
    n.log = &d.log;
    n.netBar = &d.netBar;
    n.cashier = &d.cashier;
    n.session = &d.session;
    n.texts = &d.texts;
    n.desktop = &d.desktop;
    n.data = &d.data;
    n.now = [] { return QDateTime::currentDateTime(); };
    return n;
}

Neighbours& current()
{
    static Neighbours n = makeDefault();
    return n;
}

// The names read so far. The cache never reads itself: a name it does not
// have is asked of the latest reader added (the online-member list's
// database worker) and comes back through Store. A name that comes back is
// kept only when its member was not forgotten after the read started, so
// that a read that started before a rename never puts the old name back.
class MemberNameCache {
public:
    // A miss returns an empty name at once; the name is there for a later call, after Store. The
    // reader is called with m_mutex held, which is not recursive: RequestMemberName must not call
    // back into this cache, and a reader must not hold a lock that RequestMemberName takes while
    // it calls Store or RemoveReader, or the two threads block each other.
    QString Get(int memberId)
    {
        std::lock_guard lock(m_mutex);
        // Looked up with constFind rather than value(), so that a name stored as empty counts as
        // known and is not asked for again.
        const auto it = m_names.constFind(memberId);
        if (it != m_names.constEnd())
            return *it;
        // Under the lock: a reader that has been removed is never called.
        if (!m_readers.isEmpty())
            m_readers.last()->RequestMemberName(memberId, current().data);
        return QString();
    }
    quint64 Stamp()
    {
        std::lock_guard lock(m_mutex);
        return m_generation;
    }
    bool Store(int memberId, const QString& name, quint64 stamp)
    {
        std::lock_guard lock(m_mutex);
        // Example: a read takes stamp 1, then Forget(7) raises the generation to 2 and notes 2 for
        // member 7. Storing 7 with stamp 1 is refused (2 > 1), while a read started afterwards has
        // stamp 2 and is kept. Other members' reads with stamp 1 are still kept, unless m_floor
        // was raised too.
        if (stamp < m_floor || m_forgotten.value(memberId, 0) > stamp)
            return false;
        // Bounded: a café sees far fewer members between two check-ins
        // of each; a full cache starts again.
        if (m_names.size() >= kMaxEntries)
            m_names.clear();
        m_names.insert(memberId, name);
        return true;
    }
    void Forget(int memberId)
    {
        std::lock_guard lock(m_mutex);
        // Raised before it is noted below, so that every stamp handed out earlier is smaller than
        // the noted value.
        ++m_generation;
        m_names.remove(memberId);
        // The notes can't simply be dropped, or a read begun before one of them could bring an old
        // name back. Raising the floor to the new generation refuses all reads in progress
        // instead; members not forgotten lose at most a read, which the next Get asks for again.
        if (m_forgotten.size() >= kMaxEntries) {
            m_forgotten.clear();
            m_floor = m_generation;
        }
        m_forgotten.insert(memberId, m_generation);
    }
    void Clear()
    {
        std::lock_guard lock(m_mutex);
        ++m_generation;
        // The floor now refuses every read already running, so the notes for single members are no
        // longer needed. Reads still queued are dropped by the readers below, under the lock, so
        // DropMemberNameReads must not call the cache either.
        m_floor = m_generation;
        m_names.clear();
        m_forgotten.clear();
        for (IMemberNameReader* reader : std::as_const(m_readers))
            reader->DropMemberNameReads();
    }
    void AddReader(IMemberNameReader* reader)
    {
        std::lock_guard lock(m_mutex);
        // Adding a reader again moves it to the end, without a second entry. When the last one is
        // removed, the one added before it serves again.
        m_readers.removeAll(reader);
        m_readers.append(reader);
    }
    void RemoveReader(IMemberNameReader* reader)
    {
        // Waits for the lock that Get and Clear hold while they call a reader, so no call is still
        // running in this reader on return and its owner may destroy it.
        std::lock_guard lock(m_mutex);
        m_readers.removeAll(reader);
    }

private:
    // Bounds m_names and m_forgotten separately.
    static constexpr qsizetype kMaxEntries = 100000;
    std::mutex m_mutex;
    QHash<int, QString> m_names;
    // The generation at which each member was last forgotten; reads that
    // started before it (or before m_floor) are not kept.
    QHash<int, quint64> m_forgotten;
    // Starts above 0, the value m_forgotten gives for a member never forgotten, so such a member's
    // first read passes the test in Store.
    quint64 m_generation = 1;
    quint64 m_floor = 0;
    QList<IMemberNameReader*> m_readers;
};

MemberNameCache& memberNames()
{
    static MemberNameCache cache;
    return cache;
}

} // namespace

bool IActiveMemberList::ReadByTermId(const QString& termId, const std::function<void(const CActiveMember&)>& read,
                                     MemberNote*) const
{
    // The member lives on this stack frame: `read` must not keep the reference after it returns.
    CActiveMember member;
    if (!FindByTermId(termId, member, true))
        return false;
    read(member);
    return true;
}

// The reference is to the live set, so a later SetNeighbours shows through it; copy the set to
// keep its parts.
const Neighbours& neighbours()
{
    return current();
}

void SetNeighbours(const Neighbours& set)
{
    // Starts from the built-in set, not from the current one: installing texts first and then, in
    // a second call, only a log brings the built-in texts back. Hand in all the wanted parts in
    // one call.
    Neighbours n = makeDefault();
    // Each part given replaces the built-in one; parts left null keep it.
    const auto take = [](auto& part, const auto& given) {
        // Pointers and the std::function in `now` both test false when they hold nothing.
        if (given)
            part = given;
    };
    take(n.log, set.log);
    take(n.netBar, set.netBar);
    take(n.cashier, set.cashier);
    take(n.session, set.session);
    take(n.texts, set.texts);
    take(n.desktop, set.desktop);
    take(n.data, set.data);
    take(n.now, set.now);
    current() = n;
    // After the new set is in place: cleared earlier, a miss in between would queue a read from
    // the old data once the reads had been dropped.
    memberNames().Clear();
}

void ResetNeighbours()
{
    current() = makeDefault();
    memberNames().Clear();
}

QDateTime currentTime()
{
    // Can be called unchecked: a set without a clock was given the built-in one.
    return current().now();
}

void writeLog(const QString& text)
{
    current().log->Write(text);
}

QString text(int id)
{
    return current().texts->Text(id);
}

bool IsOpenableLink(const QString& link)
{
    return nomi::core::IsWebAddress(link);
}

QString MemberName(int memberId)
{
    return memberNames().Get(memberId);
}

void ForgetMemberName(int memberId)
{
    memberNames().Forget(memberId);
}

void ForgetMemberNames()
{
    memberNames().Clear();
}

quint64 MemberNameStamp()
{
    return memberNames().Stamp();
}

bool StoreMemberName(int memberId, const QString& name, quint64 stamp)
{
    return memberNames().Store(memberId, name, stamp);
}

void AddMemberNameReader(IMemberNameReader* reader)
{
    memberNames().AddReader(reader);
}

void RemoveMemberNameReader(IMemberNameReader* reader)
{
    memberNames().RemoveReader(reader);
}

// ---- MemoryLog ----

void MemoryLog::Write(const QString& text)
{
    std::lock_guard lock(m_mutex);
    m_lines << text;
}

QStringList MemoryLog::Lines() const
{
    // The list is copied under the lock, so the caller can walk it while other threads write.
    std::lock_guard lock(m_mutex);
    return m_lines;
}

bool MemoryLog::Contains(const QString& part) const
{
    std::lock_guard lock(m_mutex);
    for (const QString& line : m_lines)
        if (line.contains(part))
            return true;
    return false;
}

void MemoryLog::Clear()
{
    std::lock_guard lock(m_mutex);
    m_lines.clear();
}

// ---- SimpleNetBarConfig ----

QString SimpleNetBarConfig::LocalServerAddress() const
{
    // Without a configured address the first IPv4 address that is not loopback wins, in the order
    // the system lists them; on a PC with several adapters set serverIp to be sure which. With no
    // network the loopback address is left.
    if (!serverIp.isEmpty())
        return serverIp;
    for (const QHostAddress& a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
            return a.toString();
    return QStringLiteral("127.0.0.1");
}

QString SimpleNetBarConfig::GetPCClassName(int pcClass) const
{
    return pcClasses.value(pcClass);
}

int SimpleNetBarConfig::GetUserClassId(const QString& className) const
{
    for (const UserClass& c : userClasses)
        if (c.name == className)
            return c.id;
    return 0;
}

QString SimpleNetBarConfig::GetUserClassName(int classId) const
{
    // Tested before the list, so a class listed under 9999 never shows its own name. A class that
    // is unknown or has an empty name shows its number: 5 gives "5".
    if (classId == 9999)
        return text(336);
    for (const UserClass& c : userClasses)
        if (c.id == classId && !c.name.isEmpty())
            return c.name;
    return QString::number(classId);
}

bool SimpleNetBarConfig::IsMemberClass(int classId) const
{
    for (const UserClass& c : userClasses)
        if (c.id == classId)
            return c.isMember;
    return false;
}

// isMember may be null, and is left as it was when the name is not found.
bool SimpleNetBarConfig::FindUserClass(const QString& className, bool* isMember) const
{
    for (const UserClass& c : userClasses) {
        if (c.name == className) {
            if (isMember)
                *isMember = c.isMember;
            return true;
        }
    }
    return false;
}

// ---- BuiltInTexts ----

QString BuiltInTexts::Text(int id) const
{
    // Placeholders such as %d, %s and %.1f are returned unfilled. Keep their kinds and order when
    // rewording a text, since the arguments are supplied elsewhere. An unknown id gives an empty
    // string.
    switch (id) {
    case 136: return QStringLiteral("男");
    case 137: return QStringLiteral("女");
    case 138: return QStringLiteral("累计封顶");
    case 139: return QStringLiteral("足额预扣");
    case 140: return QStringLiteral("普通计费");
    case 142: return QStringLiteral("用户在线");
    case 143: return QStringLiteral("离线");
    case 144: return QStringLiteral("终端锁屏");
    case 145: return QStringLiteral("余额不多");
    case 146: return QStringLiteral("可疑电脑");
    case 147: return QStringLiteral("挂机中");
    case 148: return QStringLiteral("用户生日");
    case 149: return QStringLiteral("重点用户");
    case 150: return QStringLiteral("低评用户");
    case 151: return QStringLiteral("无记录终端");
    case 152: return QStringLiteral("终端冲突");
    case 153: return QStringLiteral("维护模式");
    case 178: return QStringLiteral("本店");
    case 180: return QStringLiteral("无法连接本地服务器，请检查！");
    case 310: return QStringLiteral("请使用V%s或者以上版本的本地服务器(Lantor)！");
    case 313: return QStringLiteral("会员结账");
    case 325: return QStringLiteral("没钱了,锁屏");
    case 336: return QStringLiteral("本地用户");
    case 556: return QStringLiteral("包房计费");
    case 559: return QStringLiteral("上机人数:%d");
    case 569: return QStringLiteral("包房已经结账，等待退款");
    case 605: return QStringLiteral("失去连接");
    case 623: return QStringLiteral("送%d");
    case 624: return QStringLiteral("送%.1f");
    case 9051: return QStringLiteral("以下临时用户未能注销，请手工处理：");
    case 9073: return QStringLiteral("以下临时用户的账户已关闭，请退款：");
    case 9074: return QStringLiteral("%s：%s 元");
    case 9619:
        return QStringLiteral("数据库设置有误，拒绝写入%s：%s\r\n请管理员修复（数据库用户的权限，缺少的表或列）。"
                              "修复前这些记录保留在本机，修复后将自动补写。");
    case 9620: return QStringLiteral("在线用户记录（用户号%d）");
    case 9647: return QStringLiteral("在线用户记录（账号%s）");
    case 9621: return QStringLiteral("客户端消息（终端%s，%s）");
    default: return QString();
    }
}

// ---- DalLocalData ----

CNomiDAL* DalLocalData::dal() const
{
    // Threads that arrive together may each look the instance up and store it; the atomic makes
    // that possible without a lock.
    CNomiDAL* d = m_dal.load();
    if (!d) {
        d = CNomiDAL::GetInstance();
        m_dal.store(d);
    }
    return d;
}

bool DalLocalData::GetMemberName(int memberId, QString& name)
{
    // "No row" is an answer (the member is not in the table); only a
    // failed read is told apart, so that the caller may read again.
    CADODBConnInfo* info = nullptr;
    if (!dal()->GetDBConnInfo(info, true))
        return false;
    bool read = false;
    {
        // The inner block ends the recordset's life before Release gives up the connection it was
        // opened on.
        CADORecordset rs(info->GetConn());
        if (rs.Open(QStringLiteral("select name from member where memberId = ?"), {memberId})) {
            // Set once the query has run: no row, or a name that can't be fetched, then gives an
            // empty name and true. When Open fails, `name` stays untouched and the result is
            // false.
            read = true;
            QString stored;
            if (!rs.IsEOF() && rs.GetFieldValue("name", stored))
                name = stored;
            else
                name.clear();
        }
    }
    // Reached whether or not the query ran; a return added above it would keep the connection
    // held.
    info->Release();
    return read;
}

bool DalLocalData::AddClientShortMsg(const CClientShortMsgInfo& message)
{
    return dal()->AddClientShortMsg(message);
}

unsigned long long DalLocalData::AnswerCount() const
{
    return dal()->GetAnswerCount();
}

bool DalLocalData::DatabaseAway() const
{
    // Any other state counts as not away, even if writes fail in it.
    return dal()->GetDBState() == CNomiDAL::DBUnreachable;
}

// ---- MemoryLocalData ----

bool MemoryLocalData::GetMemberName(int memberId, QString& name)
{
    // Counted before the failure switch, so failed reads are included.
    ++nameReads;
    if (nameReadFails)
        return false;
    name = memberNames.value(memberId);
    return true;
}

bool MemoryLocalData::AddClientShortMsg(const CClientShortMsgInfo& message)
{
    // Appended without comparing keys: a message handed in twice is listed twice.
    messages << message;
    return true;
}

} // namespace nomi::terminals
