#include "core/netbar/netbarconfig.h"

#include "core/config/owneronlyfiles.h"

#include "core/db/nomidal.h"
#include "core/db/systemconfigitem.h"
#include "core/netbar/bosspassword.h"
#include "core/netbar/localsecret.h"
#include "core/netbar/netbarenv.h"
#include "core/util/helpers.h"
#include "core/util/workfolder.h"
#include "platform/text/ini.h"

#include <memory>

using nomi::core::leadingDecimal;
using nomi::core::netbarLog;

namespace {

// The option names of the option text, in the order they are tried.
enum OptionIndex {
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

constexpr const char* kOptionNames[kOptionCount] = {
    "gintshenzhen",       "gintmustscan",       "ginttempmember",      "gintsfreg",
    "gintneedactivation", "gintnomodifymember", "gintglwpassword",     "gintautomatchidcard",
    "gintdisallowunlock", "gintinputactivation", "gintscanenabled",    "gintmustautoreturn",
    "gstrkillcaptions",   "gintforbidmodifypwd", "gintenablephoto",    "gintenablereadcard",
};

const QString kKeyTypeSystem = QStringLiteral("xxxx");
const QString kPskPurpose = QStringLiteral("Nomi.ini/NetBar/NetBarPSK");

// The installation's section of Nomi.ini.
const QString kInstallSection = QStringLiteral("Install");

} // namespace

// ---- Creation ------------------------------------------------------------------

CNetBarConfig* CNetBarConfig::GetInstance()
{
    // Created and loaded on first use (start-up); destroyed by the exit
    // handlers, which refreshes the ini copy.
    static const std::unique_ptr<CNetBarConfig> instance = [] {
        auto config = std::make_unique<CNetBarConfig>();
        config->Load();
        return config;
    }();
    return instance.get();
}

CNetBarConfig::CNetBarConfig(CNomiDAL* dal, const QString& iniPath) : m_dal(dal)
{
    SetFilePath(iniPath.isEmpty() ? nomi::core::workPath(QStringLiteral("NomiConfig/Nomi.ini")) : iniPath);
    // The same Nomi.ini, with the café's key.
    nomi::core::markOwnerOnlyFile(GetFilePath());
    loadInstallationValues();
}

CNetBarConfig::~CNetBarConfig()
{
    // The ini copy mirrors the last values in memory; a configuration that
    // was never loaded holds start values, which must not replace it.
    bool loaded = false;
    {
        std::lock_guard lock(m_mutex);
        loaded = m_loadAttempted;
    }
    if (loaded)
        SaveToIni();
}

CNomiDAL* CNetBarConfig::dal() const
{
    return m_dal ? m_dal : CNomiDAL::GetInstance();
}

void CNetBarConfig::loadInstallationValues()
{
    const QString file = GetFilePath();
    auto install = [&](const char* key) {
        return nomi::platform::getPrivateProfileString(kInstallSection, QString::fromLatin1(key), QString(), file)
            .trimmed();
    };
    const QString digest = install("DefaultBossPwd");
    std::lock_guard lock(m_mutex);
    if (nomi::core::IsBossDigestText(digest)) {
        m_bossPwd = digest.toUpper();
    } else {
        m_bossPwd.clear();
        netbarLog(QStringLiteral("Nomi.ini: [Install] DefaultBossPwd is missing or is not 32 hex digits; no boss "
                                 "password is accepted until one is set"));
    }
    m_loginKeyFiller = install("LoginKeyFiller");
    m_accountPlaceholder = install("AccountPlaceholder");
    m_retailPlaceholder = install("RetailPlaceholder");
}

// ---- Loading -------------------------------------------------------------------

bool CNetBarConfig::Load()
{
    {
        std::lock_guard lock(m_mutex);
        m_loadAttempted = true;
    }
    if (LoadFromDB())
        return true;
    nomi::core::notifyDatabaseFailure();
    LoadFromIni();
    return false;
}

bool CNetBarConfig::LoadFromDB()
{
    CNomiDAL* db = dal();
    CSystemConfigItem item;
    auto read = [&](const char* key) {
        item.Clear();
        item.SetKeyString(QString::fromLatin1(key));
        return db->GetSystemConfig(item);
    };

    // 1. The asset id of the AssetStatus report.
    QString verText = QStringLiteral("0");
    if (read("ICControlVerID"))
        verText = item.GetKeyValue3();
    else
        netbarLog(QStringLiteral("Read ICControlVerID Error!"));
    {
        std::lock_guard lock(m_mutex);
        m_icControlVerID = leadingDecimal(verText);
    }

    // 2. The café's identity: required.
    if (!read("currNetBar")) {
        netbarLog(QStringLiteral("Read NetBarId Error!"));
        return false;
    }
    int netBarId = 0;
    {
        std::lock_guard lock(m_mutex);
        m_netBarId = netBarId = item.GetKeyValue1();
        m_domainId = item.GetKeyValue2();
        m_netBarPSK = item.GetKeyValue3();
    }

    // 3. The cafés of the chain, and this café's caption.
    QList<CNetBarInfo> netBars;
    if (!db->GetNetBarInfos(netBars))
        netbarLog(QStringLiteral("Read NetBarInfo Error!"));
    {
        std::lock_guard lock(m_mutex);
        m_netBars = netBars;
    }
    const QString netBarName = GetNetBarNameById(netBarId);

    // 4. The look-up lists.
    QList<CIdNameInfo> pcClasses;
    QList<CIdNameInfo> idTypes;
    QList<CMemberClassInfo> userClasses;
    if (!db->GetPCClasses(pcClasses))
        netbarLog(QStringLiteral("Read PCClass Error!"));
    if (!db->GetIdTypes(idTypes))
        netbarLog(QStringLiteral("Read IDType Error!"));
    if (!db->GetMemberClasses(userClasses))
        netbarLog(QStringLiteral("Read UserClass Error!"));
    {
        std::lock_guard lock(m_mutex);
        m_netBarName = netBarName;
        m_pcClasses = pcClasses;
        m_idTypes = idTypes;
        m_userClasses = userClasses;
    }

    // 5. The centers: host rows, and port rows written "port/path".
    auto readHost = [&](const char* key, const char* error, QString& target) {
        if (read(key)) {
            std::lock_guard lock(m_mutex);
            target = item.GetKeyValue3();
        } else {
            netbarLog(QString::fromLatin1(error));
        }
    };
    auto readPort = [&](const char* key, const char* error, int& port, QString& path) {
        if (!read(key)) {
            netbarLog(QString::fromLatin1(error));
            return;
        }
        const QString text = item.GetKeyValue3();
        const qsizetype slash = text.indexOf(u'/');
        if (slash >= 1) {
            std::lock_guard lock(m_mutex);
            path = text.mid(slash + 1);
            port = leadingDecimal(text.left(slash));
        }
    };
    readHost("ICServerIPAddress", "Read MainCenterIP Error!", m_mainHost);
    readPort("ICServerPort", "Read ICServerPort Error!", m_mainPort, m_mainPath);
    readHost("standbyHost", "Read standbyHost Error!", m_standbyHost);
    readHost("ICGetTimeIPAddress", "Read BackupCenterIP Error!", m_backupHost);
    readPort("ICGetTimePort", "Read BackupCenterPort Error!", m_backupPort, m_backupPath);

    // 6. The local terminal server; the client PCs find it at port 8080.
    QString serverIP;
    if (read("serverIP")) {
        serverIP = item.GetKeyValue3().trimmed();
        writeText(QStringLiteral("localCenterAddress"), serverIP + QStringLiteral(":8080"));
    } else {
        netbarLog(QStringLiteral("Read LocalServerIP Error!"));
    }
    if (serverIP.isEmpty()) {
        QString ip;
        QString mac;
        if (nomi::core::GetLocalIpAndMac(ip, mac))
            serverIP = ip;
    }
    {
        std::lock_guard lock(m_mutex);
        m_localServerIP = serverIP;
    }

    // 7. The audit proxy: required.
    if (!read("AuditProxyAddr")) {
        {
            std::lock_guard lock(m_mutex);
            m_auditProxyAddr.clear();
        }
        netbarLog(QStringLiteral("Read AuditProxyAddr Error!"));
        return false;
    }
    // The same row gives the audit type.
    const int auditType = item.GetKeyValue1();
    {
        const QString audit = item.GetKeyValue3().trimmed();
        std::lock_guard lock(m_mutex);
        m_auditProxyAddr = audit.isEmpty() ? serverIP : audit;
    }

    // 8. Password digests.
    if (read("clientPassword")) {
        std::lock_guard lock(m_mutex);
        m_clientPassword = item.GetKeyValue3();
    } else {
        netbarLog(QStringLiteral("Read UnLockPassword Error!"));
    }
    if (read("BossPwd")) {
        std::lock_guard lock(m_mutex);
        m_bossPwd = item.GetKeyValue3();
    } else {
        netbarLog(QStringLiteral("Read BossPwd Error!"));
    }

    // 9. The café's rounding rule.
    const int roundType = db->GetRoundType(netBarId);
    {
        std::lock_guard lock(m_mutex);
        m_roundType = roundType;
        m_loadedFromDB = 1;
    }

    // 10. Options with a default for a missing row.
    auto value1 = [&](const char* key, int defaultValue) { return read(key) ? item.GetKeyValue1() : defaultValue; };
    const int btLimitTime = value1("BTLimitTime", 50);
    const int softwareType = value1("SoftwareType", 2);
    const int foreRealName = value1("ForeRealName", 0);
    const int localModeStartKind = value1("LocalModeStartKind", 1);
    const int reminderBalance = value1("ReminderBalance", 1);
    const int reminderAutoReturn = value1("ReminderAutoReturn", 0);
    const int userRCheckIn = value1("UserRCheckIn", 0);
    const int clientVolume = value1("ClientVolume", 50);
    {
        std::lock_guard lock(m_mutex);
        m_btLimitTime = btLimitTime;
        m_auditType = auditType;
        m_softwareType = softwareType;
        m_foreRealName = foreRealName;
        m_localModeStartKind = localModeStartKind;
        m_reminderBalance = reminderBalance;
        m_reminderAutoReturn = reminderAutoReturn;
        m_userRCheckIn = userRCheckIn;
        m_clientVolume = clientVolume;
    }
    return true;
}

void CNetBarConfig::LoadFromIni()
{
    const QString file = GetFilePath();
    // The list texts and the protected key are read whole (they may be
    // longer than an ordinary setting).
    auto whole = [&](const char* section, const char* key) {
        return nomi::platform::getPrivateProfileString(QString::fromLatin1(section), QString::fromLatin1(key),
                                                       QString(), file);
    };
    const QString pcClassText = whole("NetBar", "PCClassInfos");
    const QString idTypeText = whole("Register", "IDTypeInfos");
    const QString storedPsk = whole("NetBar", "NetBarPSK").trimmed();

    QString error;
    std::optional<QString> psk = nomi::core::LocalSecretBox().unprotect(storedPsk, kPskPurpose, &error);
    if (!psk) {
        netbarLog(QStringLiteral("Nomi.ini: [NetBar] NetBarPSK cannot be read: %1").arg(error));
        psk = QString();
    }

    std::lock_guard lock(m_mutex);
    BeginBatch();
    ReadInt(QStringLiteral("NetBar"), QStringLiteral("DomainId"), m_domainId, 0);
    ReadInt(QStringLiteral("NetBar"), QStringLiteral("NetBarId"), m_netBarId, 0);
    ReadString(QStringLiteral("NetBar"), QStringLiteral("NetBarName"), m_netBarName);
    ReadString(QStringLiteral("NetBar"), QStringLiteral("BossPwd"), m_bossPwd);
    ReadInt(QStringLiteral("NetBar"), QStringLiteral("RoundType"), m_roundType, 0);
    ReadString(QStringLiteral("Center"), QStringLiteral("MainIP"), m_mainHost);
    ReadInt(QStringLiteral("Center"), QStringLiteral("MainPort"), m_mainPort, 0);
    ReadString(QStringLiteral("Center"), QStringLiteral("MainPath"), m_mainPath);
    ReadString(QStringLiteral("Center"), QStringLiteral("BackUpIP"), m_backupHost);
    ReadInt(QStringLiteral("Center"), QStringLiteral("BackUpPort"), m_backupPort, 0);
    ReadString(QStringLiteral("Center"), QStringLiteral("BackUpPath"), m_backupPath);
    ReadString(QStringLiteral("Lantor"), QStringLiteral("LantorIP"), m_localServerIP);
    ReadInt(QStringLiteral("Nomi"), QStringLiteral("SoftwareType"), m_softwareType, 2);
    CommitBatch();
    m_netBarPSK = *psk;
    // The ini lists replace what a failed database load may have read, so
    // that no entry is listed twice.
    m_pcClasses = parseListText(pcClassText);
    m_idTypes = parseListText(idTypeText);
}

bool CNetBarConfig::SaveToIni()
{
    QString psk;
    {
        std::lock_guard lock(m_mutex);
        psk = m_netBarPSK;
    }
    std::optional<QString> storedPsk = QString();
    if (!psk.isEmpty()) {
        QString error;
        storedPsk = nomi::core::LocalSecretBox().protect(psk, kPskPurpose, &error);
        if (!storedPsk)
            netbarLog(QStringLiteral("Nomi.ini: [NetBar] NetBarPSK not written: %1").arg(error));
    }

    std::lock_guard lock(m_mutex);
    BeginBatch();
    bool ok = WriteInt(QStringLiteral("NetBar"), QStringLiteral("DomainId"), m_domainId);
    ok = WriteInt(QStringLiteral("NetBar"), QStringLiteral("NetBarId"), m_netBarId) && ok;
    // Never in clear: when it cannot be protected the old value stays.
    if (storedPsk)
        ok = WriteString(QStringLiteral("NetBar"), QStringLiteral("NetBarPSK"), *storedPsk) && ok;
    ok = WriteString(QStringLiteral("NetBar"), QStringLiteral("NetBarName"), m_netBarName) && ok;
    ok = WriteString(QStringLiteral("NetBar"), QStringLiteral("BossPwd"), m_bossPwd) && ok;
    ok = WriteInt(QStringLiteral("NetBar"), QStringLiteral("RoundType"), m_roundType) && ok;
    ok = WriteString(QStringLiteral("NetBar"), QStringLiteral("PCClassInfos"), listText(m_pcClasses)) && ok;
    ok = WriteString(QStringLiteral("Center"), QStringLiteral("MainIP"), m_mainHost) && ok;
    ok = WriteInt(QStringLiteral("Center"), QStringLiteral("MainPort"), m_mainPort) && ok;
    ok = WriteString(QStringLiteral("Center"), QStringLiteral("MainPath"), m_mainPath) && ok;
    ok = WriteString(QStringLiteral("Center"), QStringLiteral("BackUpIP"), m_backupHost) && ok;
    ok = WriteInt(QStringLiteral("Center"), QStringLiteral("BackUpPort"), m_backupPort) && ok;
    ok = WriteString(QStringLiteral("Center"), QStringLiteral("BackUpPath"), m_backupPath) && ok;
    ok = WriteString(QStringLiteral("Lantor"), QStringLiteral("LantorIP"), m_localServerIP) && ok;
    ok = WriteInt(QStringLiteral("Nomi"), QStringLiteral("SoftwareType"), m_softwareType) && ok;
    ok = WriteString(QStringLiteral("Register"), QStringLiteral("IDTypeInfos"), listText(m_idTypes)) && ok;
    QString error;
    if (!CommitBatch(&error) || !ok) {
        netbarLog(QStringLiteral("CNetBarConfig::SaveToIni: %1 not written: %2").arg(GetFilePath(), error));
        return false;
    }
    return true;
}

QString CNetBarConfig::listText(const QList<CIdNameInfo>& list)
{
    QString text;
    for (const CIdNameInfo& entry : list)
        text += QStringLiteral("%1:%2|").arg(entry.id).arg(entry.name);
    return text;
}

QList<CIdNameInfo> CNetBarConfig::parseListText(const QString& text)
{
    QList<CIdNameInfo> list;
    for (const QString& piece : text.split(u'|')) {
        const qsizetype colon = piece.indexOf(u':');
        if (colon < 1)
            continue;
        list.append(CIdNameInfo{leadingDecimal(piece.left(colon)), piece.mid(colon + 1)});
    }
    return list;
}

bool CNetBarConfig::IsLoadedFromDB() const
{
    std::lock_guard lock(m_mutex);
    return m_loadedFromDB != 0;
}

// ---- Writing rows ----------------------------------------------------------------

void CNetBarConfig::writeRow(CSystemConfigItem& item, int mode)
{
    // A failure is logged by the database layer; the member keeps its value.
    dal()->SetSystemConfig(item, mode);
}

void CNetBarConfig::writeText(const QString& keyString, const QString& value, const QString& keyType,
                              const QString& keyName)
{
    CSystemConfigItem item;
    item.SetKeyString(keyString);
    item.SetKeyType(keyType);
    item.SetKeyName(keyName);
    item.SetKeyValue3(value);
    writeRow(item, 3);
}

void CNetBarConfig::writeNumber(const QString& keyString, int value, const QString& keyType, const QString& keyName)
{
    CSystemConfigItem item;
    item.SetKeyString(keyString);
    item.SetKeyType(keyType);
    item.SetKeyName(keyName);
    item.SetKeyValue1(value);
    writeRow(item, 1);
}

void CNetBarConfig::writeCurrNetBar(int mode)
{
    CSystemConfigItem item;
    item.SetKeyString(QStringLiteral("currNetBar"));
    {
        std::lock_guard lock(m_mutex);
        item.SetKeyValue1(m_netBarId);
        item.SetKeyValue2(m_domainId);
        item.SetKeyValue3(m_netBarPSK);
    }
    writeRow(item, mode);
}

// ---- Look-up lists ------------------------------------------------------------------

QList<CIdNameInfo> CNetBarConfig::GetPCClasses() const
{
    std::lock_guard lock(m_mutex);
    return m_pcClasses;
}

QList<CMemberClassInfo> CNetBarConfig::GetUserClasses() const
{
    std::lock_guard lock(m_mutex);
    return m_userClasses;
}

QList<CIdNameInfo> CNetBarConfig::GetIdTypes() const
{
    std::lock_guard lock(m_mutex);
    return m_idTypes;
}

QList<CNetBarInfo> CNetBarConfig::GetNetBars() const
{
    std::lock_guard lock(m_mutex);
    return m_netBars;
}

QString CNetBarConfig::GetNetBarNameById(int id) const
{
    std::lock_guard lock(m_mutex);
    for (const CNetBarInfo& bar : m_netBars) {
        if (bar.netbarid == id)
            return bar.netBarCaption;
    }
    return QString::number(id);
}

QString CNetBarConfig::GetUserClassName(int id) const
{
    if (id == 9999)
        return nomi::core::netbarText(nomi::core::kTextLocalUser);
    std::lock_guard lock(m_mutex);
    for (const CMemberClassInfo& cls : m_userClasses) {
        if (cls.classId == id)
            return cls.className.isEmpty() ? QString::number(id) : cls.className;
    }
    return QString::number(id);
}

int CNetBarConfig::GetUserClassId(const QString& name) const
{
    std::lock_guard lock(m_mutex);
    for (const CMemberClassInfo& cls : m_userClasses) {
        if (cls.className == name)
            return cls.classId;
    }
    return 0;
}

int CNetBarConfig::IsMemberClass(int id) const
{
    std::lock_guard lock(m_mutex);
    for (const CMemberClassInfo& cls : m_userClasses) {
        if (cls.classId == id)
            return cls.isMember;
    }
    return 0;
}

bool CNetBarConfig::HasDepositClass() const
{
    std::lock_guard lock(m_mutex);
    for (const CMemberClassInfo& cls : m_userClasses) {
        if (cls.deposit != 0)
            return true;
    }
    return false;
}

QString CNetBarConfig::GetIdTypeName(int id) const
{
    std::lock_guard lock(m_mutex);
    for (const CIdNameInfo& type : m_idTypes) {
        if (type.id == id)
            return type.name.isEmpty() ? QString::number(id) : type.name;
    }
    return QString::number(id);
}

QString CNetBarConfig::GetPCClassName(int id) const
{
    std::lock_guard lock(m_mutex);
    for (const CIdNameInfo& cls : m_pcClasses) {
        if (cls.id == id)
            return cls.name;
    }
    return QString();
}

void CNetBarConfig::SetUserClasses(const QList<CMemberClassInfo>& classes)
{
    std::lock_guard lock(m_mutex);
    m_userClasses = classes;
}

void CNetBarConfig::SetIdTypes(const QList<CIdNameInfo>& types)
{
    std::lock_guard lock(m_mutex);
    m_idTypes = types;
}

// ---- Plain getters and memory-only setters ---------------------------------------

#define NOMI_NETBAR_GET(type, name, member)                                                        \
    type CNetBarConfig::name() const                                                               \
    {                                                                                              \
        std::lock_guard lock(m_mutex);                                                             \
        return member;                                                                             \
    }
#define NOMI_NETBAR_SET(type, name, member)                                                        \
    void CNetBarConfig::name(type value)                                                           \
    {                                                                                              \
        std::lock_guard lock(m_mutex);                                                             \
        member = value;                                                                            \
    }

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
    m_bundleTimeSeparate = useBalance == 0 ? 1 : 0;
}

void CNetBarConfig::SetAllowCreditNegative(int value)
{
    std::lock_guard lock(m_mutex);
    m_allowCreditNegative = value == 1 ? 1 : 0;
}

QString CNetBarConfig::GetAdapterAddress() const
{
    QString ip;
    QString mac;
    if (!nomi::core::GetLocalIpAndMac(ip, mac))
        return QString();
    return mac.remove(u'-').toUpper();
}

// ---- Setters that write their row ---------------------------------------------------

void CNetBarConfig::SetNetBarId(int id, const QString& key)
{
    {
        std::lock_guard lock(m_mutex);
        m_netBarId = id;
        m_netBarPSK = key;
    }
    writeCurrNetBar(3);
    writeCurrNetBar(1);
}

void CNetBarConfig::SetDomainId(int id)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_domainId == id)
            return;
        m_domainId = id;
    }
    writeCurrNetBar(2);
}

void CNetBarConfig::SetAuditProxyAddr(const QString& address)
{
    CSystemConfigItem item;
    item.SetKeyString(QStringLiteral("AuditProxyAddr"));
    {
        std::lock_guard lock(m_mutex);
        m_auditProxyAddr = address;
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
        if (value != 0)
            m_options[kNeedActivation] = 1;
        item.SetKeyValue3(m_auditProxyAddr);
    }
    item.SetKeyValue1(value);
    writeRow(item, 1);
}

void CNetBarConfig::SetBossPwd(const QString& password)
{
    const QString digest = nomi::core::BossPasswordDigest(password);
    {
        std::lock_guard lock(m_mutex);
        m_bossPwd = digest;
    }
    writeText(QStringLiteral("BossPwd"), digest, kKeyTypeSystem);
}

bool CNetBarConfig::IsBossPassword(const QString& typed) const
{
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

void CNetBarConfig::setCenter(bool main, const QString& address, const QString& path)
{
    bool hostChanged = false;
    bool portRowChanged = false;
    QString host;
    QString portRow;
    {
        std::lock_guard lock(m_mutex);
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
            const int newPort = leadingDecimal(address.mid(colon + 1));
            if (newPort != memberPort) {
                memberPort = newPort;
                portRowChanged = true;
            }
        }
        host = memberHost;
        portRow = QStringLiteral("%1/%2").arg(memberPort).arg(memberPath);
    }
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
        m_quesselHost = host;
    }
    const QString index = QStringLiteral("http://%1/quessel/front/index.jsp").arg(host);
    writeText(QStringLiteral("Increment_addr1"), index);
    writeText(QStringLiteral("Increment_addr4"), index);
    writeText(QStringLiteral("Increment_addr5"), QStringLiteral("http://%1/quessel/interface/termadvertise.jsp").arg(host));
}

void CNetBarConfig::SetQuesselResource(const QString& resource)
{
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
    writeNumber(QStringLiteral("SoftwareType"), value, kKeyTypeSystem, QStringLiteral("SoftwareType"));
}

// ---- Option text ---------------------------------------------------------------------

bool CNetBarConfig::ParseRealNameOptions(const QString& text)
{
    int glwPassword = 0;
    int disallowUnlock = 0;
    {
        std::lock_guard lock(m_mutex);
        m_optionItems = text.split(u';');
        for (const QString& original : std::as_const(m_optionItems)) {
            const QString item = original.toLower();
            for (int option = 0; option < kOptionCount; ++option) {
                if (!item.contains(QLatin1String(kOptionNames[option])))
                    continue;
                const qsizetype equals = item.indexOf(u'=');
                if (equals >= 0) {
                    const QString value = item.mid(equals + 1).trimmed();
                    if (option == kKillCaptions)
                        m_killCaptions = value;
                    else
                        m_options[option] = leadingDecimal(value);
                }
                break;
            }
        }
        glwPassword = m_options[kGlwPassword];
        disallowUnlock = m_options[kDisallowUnlock];
    }
    writeNumber(QStringLiteral("AllowChangePwd"), glwPassword == 2 ? 0 : 1);
    if (disallowUnlock > 0)
        writeNumber(QStringLiteral("MaxKeepTime"), 3);
    writeNumber(QStringLiteral("DisallowUnlock"), disallowUnlock, kKeyTypeSystem);
    return true;
}
