// CNetBarConfig: its getters, the memory-only setters, the setters that
// write their row to the database, and the reading of the option text.

#include "core/netbar/netbarconfig.h"

#include "core/db/systemconfigitem.h"
#include "core/netbar/bosspassword.h"
#include "core/netbar/netbarenv.h"
#include "core/util/helpers.h"

using nomi::core::leadingDecimal;

namespace {

// The option names of the option text, in the order they are tried.
enum OptionIndex {
    // Each value indexes both kOptionNames and m_options, so a new option needs its name at the
    // same position in the table. Moving one side alone would store a value under another option's
    // getter.
    kShenzhen,
    kMustScan,
    kTempMember,
    kSfreg,
    kNeedActivation,
    kNoModifyMember,
    kGlwPassword,
    kAutoMatchIdCard,
    kDisallowUnlock,
    kInputActivation,
    kScanEnabled,
    kMustAutoReturn,
    kKillCaptions,
    kForbidModifyPwd,
    kEnablePhoto,
    kEnableReadCard,
    kOptionCount
};

// The names must stay in lower case, because ParseRealNameOptions lowers each item before it
// searches for them. A name left out at the end would become a null pointer.
constexpr const char* kOptionNames[kOptionCount] = {
    "gintshenzhen",       "gintmustscan",       "ginttempmember",      "gintsfreg",
    "gintneedactivation", "gintnomodifymember", "gintglwpassword",     "gintautomatchidcard",
    "gintdisallowunlock", "gintinputactivation", "gintscanenabled",    "gintmustautoreturn",
    "gstrkillcaptions",   "gintforbidmodifypwd", "gintenablephoto",    "gintenablereadcard",
};

// Goes with the rows BossPwd, SoftwareType and DisallowUnlock; the other writers here pass an
// empty text or leave the argument out.
const QString kKeyTypeSystem = QStringLiteral("xxxx");

} // namespace

// ---- Plain getters and memory-only setters ---------------------------------------

#define NOMI_NETBAR_GET(type, name, member)                                                        \
    type CNetBarConfig::name() const                                                               \
    {                                                                                              \
        std::lock_guard lock(m_mutex);                                                             \
        return member;                                                                             \
    }
// A setter made by this macro changes the member under the mutex and writes no row, unlike those
// made by NOMI_NETBAR_SET_ROW below.
#define NOMI_NETBAR_SET(type, name, member)                                                        \
    void CNetBarConfig::name(type value)                                                           \
    {                                                                                              \
        std::lock_guard lock(m_mutex);                                                             \
        member = value;                                                                            \
    }

// The returned value is copied while the lock is held, so the caller can keep it while another
// thread sets the member. Two getters in a row lock separately: a host and a port read one after
// the other can come from before and after a change made by setCenter.
NOMI_NETBAR_GET(int, GetNetBarId, m_netBarId)
NOMI_NETBAR_GET(int, GetDomainId, m_domainId)
NOMI_NETBAR_GET(QString, GetNetBarPSK, m_netBarPSK)
NOMI_NETBAR_GET(QString, GetNetBarName, m_netBarName)
NOMI_NETBAR_GET(QString, GetLocalServerIP, m_localServerIP)
NOMI_NETBAR_GET(QString, GetAuditProxyAddr, m_auditProxyAddr)
NOMI_NETBAR_GET(QString, GetBossPwd, m_bossPwd)
NOMI_NETBAR_GET(QString, GetMainCenterIP, m_mainHost)
NOMI_NETBAR_GET(int, GetMainPort, m_mainPort)
NOMI_NETBAR_GET(QString, GetMainPath, m_mainPath)
NOMI_NETBAR_GET(QString, GetBackupCenterIP, m_backupHost)
NOMI_NETBAR_GET(int, GetBackupPort, m_backupPort)
NOMI_NETBAR_GET(QString, GetBackupPath, m_backupPath)
NOMI_NETBAR_GET(QString, GetStandbyHost, m_standbyHost)
NOMI_NETBAR_GET(QString, GetQueryHost, m_queryHost)
NOMI_NETBAR_SET(const QString&, SetQueryHost, m_queryHost)
NOMI_NETBAR_GET(QString, GetQueryHost2, m_queryHost2)
NOMI_NETBAR_SET(const QString&, SetQueryHost2, m_queryHost2)
NOMI_NETBAR_GET(QString, GetQuesselHost, m_quesselHost)
NOMI_NETBAR_GET(QString, GetQuesselResource, m_quesselResource)
NOMI_NETBAR_GET(int, GetResourceUpdateInterval, m_resourceUpdateInterval)
NOMI_NETBAR_GET(int, GetReturnOnlyClassId, m_returnOnlyClassId)
NOMI_NETBAR_SET(int, SetReturnOnlyClassId, m_returnOnlyClassId)
NOMI_NETBAR_GET(int, GetForeRealName, m_foreRealName)
NOMI_NETBAR_GET(int, GetAuditType, m_auditType)
NOMI_NETBAR_GET(int, GetSoftwareType, m_softwareType)
NOMI_NETBAR_GET(int, GetNoIDCardIn, m_noIDCardIn)
NOMI_NETBAR_SET(int, SetNoIDCardIn, m_noIDCardIn)
NOMI_NETBAR_GET(int, GetIssueNetBarId, m_issueNetBarId)
NOMI_NETBAR_SET(int, SetIssueNetBarId, m_issueNetBarId)
NOMI_NETBAR_GET(int, GetAllowNoCardLogin, m_allowNoCardLogin)
NOMI_NETBAR_SET(int, SetAllowNoCardLogin, m_allowNoCardLogin)
NOMI_NETBAR_GET(int, GetRealNameFrom, m_realNameFrom)
NOMI_NETBAR_SET(int, SetRealNameFrom, m_realNameFrom)
NOMI_NETBAR_GET(int, IsBundleTimeSeparate, m_bundleTimeSeparate)
NOMI_NETBAR_GET(int, GetMustSynchronize, m_mustSynchronize)
NOMI_NETBAR_SET(int, SetMustSynchronize, m_mustSynchronize)
NOMI_NETBAR_GET(int, GetAllowCreditNegative, m_allowCreditNegative)
NOMI_NETBAR_GET(QString, GetAgentMobilePhone, m_agentMobilePhone)
NOMI_NETBAR_SET(const QString&, SetAgentMobilePhone, m_agentMobilePhone)
NOMI_NETBAR_GET(QString, GetAgentName, m_agentName)
NOMI_NETBAR_SET(const QString&, SetAgentName, m_agentName)
NOMI_NETBAR_GET(QString, GetAgentRegularTel, m_agentRegularTel)
NOMI_NETBAR_SET(const QString&, SetAgentRegularTel, m_agentRegularTel)
NOMI_NETBAR_GET(QString, GetClientPassword, m_clientPassword)
NOMI_NETBAR_GET(int, GetICControlVerID, m_icControlVerID)
NOMI_NETBAR_GET(int, GetRoundType, m_roundType)
NOMI_NETBAR_GET(int, GetBTLimitTime, m_btLimitTime)
NOMI_NETBAR_GET(int, GetLocalModeStartKind, m_localModeStartKind)
NOMI_NETBAR_GET(int, GetReminderBalance, m_reminderBalance)
NOMI_NETBAR_GET(int, GetReminderAutoReturn, m_reminderAutoReturn)
NOMI_NETBAR_GET(int, GetUserRCheckIn, m_userRCheckIn)
NOMI_NETBAR_GET(int, GetClientVolume, m_clientVolume)
NOMI_NETBAR_GET(QStringList, GetOptionItems, m_optionItems)
NOMI_NETBAR_GET(int, GetGintShenzhen, m_options[kShenzhen])
NOMI_NETBAR_GET(int, GetGintMustScan, m_options[kMustScan])
NOMI_NETBAR_GET(int, GetGintTempMember, m_options[kTempMember])
NOMI_NETBAR_GET(int, GetGintNeedActivation, m_options[kNeedActivation])
NOMI_NETBAR_GET(int, GetGintSfreg, m_options[kSfreg])
NOMI_NETBAR_GET(int, GetGintNoModifyMember, m_options[kNoModifyMember])
NOMI_NETBAR_GET(int, GetGintGlwPassword, m_options[kGlwPassword])
NOMI_NETBAR_GET(int, GetGintAutoMatchIdCard, m_options[kAutoMatchIdCard])
NOMI_NETBAR_GET(int, GetGintDisallowUnlock, m_options[kDisallowUnlock])
NOMI_NETBAR_GET(int, GetGintInputActivation, m_options[kInputActivation])
NOMI_NETBAR_GET(int, GetGintScanEnabled, m_options[kScanEnabled])
NOMI_NETBAR_GET(int, GetGintMustAutoReturn, m_options[kMustAutoReturn])
NOMI_NETBAR_GET(QString, GetGstrKillCaptions, m_killCaptions)
NOMI_NETBAR_GET(int, GetGintForbidModifyPwd, m_options[kForbidModifyPwd])
NOMI_NETBAR_GET(int, GetGintEnablePhoto, m_options[kEnablePhoto])
NOMI_NETBAR_GET(int, GetGintEnableReadCard, m_options[kEnableReadCard])
NOMI_NETBAR_GET(QString, GetLoginKeyFiller, m_loginKeyFiller)
NOMI_NETBAR_GET(QString, GetAccountPlaceholder, m_accountPlaceholder)
NOMI_NETBAR_GET(QString, GetRetailPlaceholder, m_retailPlaceholder)

#undef NOMI_NETBAR_GET
#undef NOMI_NETBAR_SET

void CNetBarConfig::SetBundleTimeUseBalance(int useBalance)
{
    std::lock_guard lock(m_mutex);
    // The member holds the opposite of the argument: 0 stores 1, while 1 or another non-zero
    // number stores 0. IsBundleTimeSeparate returns this inverted value.
    m_bundleTimeSeparate = useBalance == 0 ? 1 : 0;
}

void CNetBarConfig::SetAllowCreditNegative(int value)
{
    std::lock_guard lock(m_mutex);
    // Only exactly 1 switches this on; 2 or -1 is stored as 0.
    m_allowCreditNegative = value == 1 ? 1 : 0;
}

QString CNetBarConfig::GetAdapterAddress() const
{
    QString ip;
    QString mac;
    if (!nomi::core::GetLocalIpAndMac(ip, mac))
        return QString();
    // Only hyphens are taken out, so "00-1a-2b-3c-4d-5e" becomes "001A2B3C4D5E". The IP address is
    // fetched because the helper delivers both, and is then dropped. When the helper fails the
    // result is an empty string.
    return mac.remove(u'-').toUpper();
}

// ---- Setters that write their row ---------------------------------------------------

void CNetBarConfig::SetNetBarId(int id, const QString& key)
{
    {
        // The id and its key change under one lock. The scope ends before the database work, so
        // this method does not hold up the getters while rows are written; the other writing
        // setters follow the same pattern.
        std::lock_guard lock(m_mutex);
        m_netBarId = id;
        m_netBarPSK = key;
    }
    // writeCurrNetBar receives only a number and no values, so both members must already be set
    // when it is called.
    writeCurrNetBar(3);
    writeCurrNetBar(1);
}

void CNetBarConfig::SetDomainId(int id)
{
    {
        std::lock_guard lock(m_mutex);
        // An unchanged id returns here and costs no database write. SetNetBarId makes no such
        // comparison and writes on each call.
        if (m_domainId == id)
            return;
        m_domainId = id;
    }
    writeCurrNetBar(2);
}

void CNetBarConfig::SetAuditProxyAddr(const QString& address)
{
    // The AuditProxyAddr row holds two settings: the audit type as value 1 and the address as
    // value 3. This setter and SetAuditType each fill in both, taking the half they do not change
    // from the member, and pass writeRow the number of the value that changed.
    CSystemConfigItem item;
    item.SetKeyString(QStringLiteral("AuditProxyAddr"));
    {
        std::lock_guard lock(m_mutex);
        m_auditProxyAddr = address;
        // The type is read under the same lock that stores the address, so the row object carries
        // a pair that was current together.
        item.SetKeyValue1(m_auditType);
    }
    item.SetKeyValue3(address);
    writeRow(item, 3);
}

void CNetBarConfig::SetAuditType(int value)
{
    CSystemConfigItem item;
    item.SetKeyString(QStringLiteral("AuditProxyAddr"));
    {
        std::lock_guard lock(m_mutex);
        m_auditType = value;
        // A non-zero audit type also switches the activation option on in memory. Going back to
        // type 0 does not switch it off again, and a later option text that names the option
        // replaces the 1.
        if (value != 0)
            m_options[kNeedActivation] = 1;
        item.SetKeyValue3(m_auditProxyAddr);
    }
    item.SetKeyValue1(value);
    writeRow(item, 1);
}

void CNetBarConfig::SetBossPwd(const QString& password)
{
    // Only the digest reaches the member and the row, so GetBossPwd returns the digest and not the
    // typed password. It is computed before the lock is taken.
    const QString digest = nomi::core::BossPasswordDigest(password);
    {
        std::lock_guard lock(m_mutex);
        m_bossPwd = digest;
    }
    writeText(QStringLiteral("BossPwd"), digest, kKeyTypeSystem);
}

bool CNetBarConfig::IsBossPassword(const QString& typed) const
{
    // The stored digest is fetched through GetBossPwd, which has released the mutex again before
    // the comparison starts.
    return nomi::core::IsBossPassword(typed, GetBossPwd());
}

void CNetBarConfig::SetMainCenter(const QString& address, const QString& path)
{
    setCenter(true, address, path);
}

void CNetBarConfig::SetBackupCenter(const QString& address, const QString& path)
{
    setCenter(false, address, path);
}

// Shared by SetMainCenter and SetBackupCenter: the flag picks the members, the row names and the
// suffix of the URL rows. The address is expected as "host:port".
void CNetBarConfig::setCenter(bool main, const QString& address, const QString& path)
{
    bool hostChanged = false;
    bool portRowChanged = false;
    QString host;
    QString portRow;
    {
        std::lock_guard lock(m_mutex);
        // These references point at the guarded members and must not be used after the lock ends.
        // That is why host and portRow are filled as copies for the writes further down.
        QString& memberHost = main ? m_mainHost : m_backupHost;
        QString& memberPath = main ? m_mainPath : m_backupPath;
        int& memberPort = main ? m_mainPort : m_backupPort;
        // A new path alone is written too (with the port it belongs to),
        // so that it survives the next start.
        if (!path.isEmpty() && path != memberPath) {
            memberPath = path;
            portRowChanged = true;
        }
        const qsizetype colon = address.indexOf(u':');
        if (colon >= 1) {
            const QString newHost = address.left(colon);
            if (newHost != memberHost) {
                memberHost = newHost;
                hostChanged = true;
            }
            // leadingDecimal stops at the first character that is not a digit, so "8080/x" still
            // reads as 8080.
            const int newPort = leadingDecimal(address.mid(colon + 1));
            if (newPort != memberPort) {
                memberPort = newPort;
                portRowChanged = true;
            }
        }
        host = memberHost;
        // Port and path share one row: port 8080 with the path "netbar" is written as
        // "8080/netbar". A change to either of them therefore rewrites the whole text.
        portRow = QStringLiteral("%1/%2").arg(memberPort).arg(memberPath);
    }
    // The host row and the port row are written only when their content changed, while the URL
    // rows below are written on each call.
    if (hostChanged)
        writeText(main ? QStringLiteral("ICServerIPAddress") : QStringLiteral("ICGetTimeIPAddress"), host);
    if (portRowChanged)
        writeText(main ? QStringLiteral("ICServerPort") : QStringLiteral("ICGetTimePort"), portRow);

    // The addresses the client PCs use on this center.
    const QString suffix = main ? QString() : QStringLiteral("_1");
    auto url = [&](const char* key, const char* form) {
        writeText(QString::fromLatin1(key) + suffix, QString::fromLatin1(form).arg(address));
    };
    url("checkinURL", "http://%1/netbar/services/Checkin");
    url("checkoutURL", "http://%1/netbar/services/Checkout");
    url("freezeURL", "http://%1/netbar/services/Freeze");
    url("SyncTimeURL", "http://%1/netbar/services/GetTime");
    // These two rows are written for the main center only, so they have no "_1" counterpart.
    if (main) {
        url("lockScreenURL", "http://%1/netbar/ad/index.jsp");
        url("AssetStatusURL", "http://%1/netbar/services/AssetStatus");
    }
}

void CNetBarConfig::SetStandbyHost(const QString& host)
{
    {
        std::lock_guard lock(m_mutex);
        m_standbyHost = host;
    }
    writeText(QStringLiteral("standbyHost"), host, QString(), QStringLiteral("standbyHost"));
}

void CNetBarConfig::SetIncrementHost(const QString& host)
{
    {
        std::lock_guard lock(m_mutex);
        // The host lands in the member that GetQuesselHost reads. No row is written here for the
        // host alone, only the addresses built from it, and it may carry a port because it is
        // inserted unchanged.
        m_quesselHost = host;
    }
    // Rows 1 and 4 share this front page; row 5 gets a different page on the same host.
    const QString index = QStringLiteral("http://%1/quessel/front/index.jsp").arg(host);
    writeText(QStringLiteral("Increment_addr1"), index);
    writeText(QStringLiteral("Increment_addr4"), index);
    writeText(QStringLiteral("Increment_addr5"), QStringLiteral("http://%1/quessel/interface/termadvertise.jsp").arg(host));
}

void CNetBarConfig::SetQuesselResource(const QString& resource)
{
    // The quesselResource row is shared in the same way as the audit row: value 3 is the resource
    // and value 1 the update interval. SetResourceUpdateInterval is the other half, and both must
    // keep filling in the value they do not change.
    CSystemConfigItem item;
    item.SetKeyString(QStringLiteral("quesselResource"));
    {
        std::lock_guard lock(m_mutex);
        m_quesselResource = resource;
        item.SetKeyValue1(m_resourceUpdateInterval);
    }
    item.SetKeyValue3(resource);
    writeRow(item, 3);
}

void CNetBarConfig::SetResourceUpdateInterval(int minutes)
{
    CSystemConfigItem item;
    item.SetKeyString(QStringLiteral("quesselResource"));
    {
        std::lock_guard lock(m_mutex);
        m_resourceUpdateInterval = minutes;
        item.SetKeyValue3(m_quesselResource);
    }
    item.SetKeyValue1(minutes);
    writeRow(item, 1);
}

// The lock covers only the assignment and is released before writeNumber. The key has to be a
// string literal, since QStringLiteral needs one at compile time. The value is neither compared
// nor limited, so setting the same number again writes the row again.
#define NOMI_NETBAR_SET_ROW(name, member, key)                                                     \
    void CNetBarConfig::name(int value)                                                            \
    {                                                                                              \
        {                                                                                          \
            std::lock_guard lock(m_mutex);                                                         \
            member = value;                                                                        \
        }                                                                                          \
        writeNumber(QStringLiteral(key), value);                                                   \
    }

NOMI_NETBAR_SET_ROW(SetForeRealName, m_foreRealName, "ForeRealName")
NOMI_NETBAR_SET_ROW(SetBTLimitTime, m_btLimitTime, "BTLimitTime")
NOMI_NETBAR_SET_ROW(SetLocalModeStartKind, m_localModeStartKind, "LocalModeStartKind")
NOMI_NETBAR_SET_ROW(SetReminderBalance, m_reminderBalance, "ReminderBalance")
NOMI_NETBAR_SET_ROW(SetReminderAutoReturn, m_reminderAutoReturn, "ReminderAutoReturn")
NOMI_NETBAR_SET_ROW(SetUserRCheckIn, m_userRCheckIn, "UserRCheckIn")
NOMI_NETBAR_SET_ROW(SetClientVolume, m_clientVolume, "ClientVolume")

#undef NOMI_NETBAR_SET_ROW

void CNetBarConfig::SetSoftwareType(int value)
{
    {
        std::lock_guard lock(m_mutex);
        m_softwareType = value;
    }
    // This setter is written out because its row needs two more arguments than NOMI_NETBAR_SET_ROW
    // passes.
    writeNumber(QStringLiteral("SoftwareType"), value, kKeyTypeSystem, QStringLiteral("SoftwareType"));
}

// ---- Option text ---------------------------------------------------------------------

bool CNetBarConfig::ParseRealNameOptions(const QString& text)
{
    // These two copies carry the option values out of the locked block, so that the rows below are
    // written without holding the mutex.
    int glwPassword = 0;
    int disallowUnlock = 0;
    {
        std::lock_guard lock(m_mutex);
        // The item list is replaced as a whole, but the option values are not reset: an option
        // that the new text does not name keeps its earlier value. An empty text gives a list with
        // one empty item and changes no option.
        m_optionItems = text.split(u';');
        for (const QString& original : std::as_const(m_optionItems)) {
            // Matching works on a lowered copy, while GetOptionItems still returns the original
            // spelling. The value is cut from the lowered copy too, so the captions are stored in
            // lower case.
            const QString item = original.toLower();
            for (int option = 0; option < kOptionCount; ++option) {
                // The name may stand anywhere in the item, so blanks or other text before it do
                // not matter. When an item contains several names, the first in table order wins.
                if (!item.contains(QLatin1String(kOptionNames[option])))
                    continue;
                const qsizetype equals = item.indexOf(u'=');
                // For " gintGlwPassword = 2" the text after '=' is " 2", trimmed to "2", and the
                // option becomes 2. An item without '=' leaves its option unchanged.
                if (equals >= 0) {
                    const QString value = item.mid(equals + 1).trimmed();
                    if (option == kKillCaptions)
                        m_killCaptions = value;
                    else
                        m_options[option] = leadingDecimal(value);
                }
                // One item sets at most one option. When two items name the same option, the later
                // one overwrites the earlier.
                break;
            }
        }
        glwPassword = m_options[kGlwPassword];
        disallowUnlock = m_options[kDisallowUnlock];
    }
    // The row is the reverse of the option: 2 writes 0, and all other values, 0 included, write 1.
    writeNumber(QStringLiteral("AllowChangePwd"), glwPassword == 2 ? 0 : 1);
    // With 0 or a negative value the MaxKeepTime row is left as it is; only the DisallowUnlock row
    // is written in each case.
    if (disallowUnlock > 0)
        writeNumber(QStringLiteral("MaxKeepTime"), 3);
    writeNumber(QStringLiteral("DisallowUnlock"), disallowUnlock, kKeyTypeSystem);
    return true;
}
