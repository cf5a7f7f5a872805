// CNetBarConfig: its creation, loading from the database or Nomi.ini,
// saving to Nomi.ini, the writing of rows and the look-up lists. The
// getters and setters are in netbarconfig_values.cpp.

#include "core/netbar/netbarconfig.h"

#include "core/config/owneronlyfiles.h"

#include "core/db/nomidal.h"
#include "core/db/readcheck.h"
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

// The purpose is bound into the protected text, so SaveToIni and LoadFromIni must pass the same
// string. Changing it would leave each protected key already stored in an ini file impossible to
// open.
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
        // The language lets one thread run this initialiser while other first callers wait, so
        // nobody receives an instance whose Load has not finished. Nothing called from Load may
        // come back to GetInstance, because entering the initialisation of a static again is
        // undefined.
        auto config = std::make_unique<CNetBarConfig>();
        config->Load();
        return config;
    }();
    return instance.get();
}

CNetBarConfig::CNetBarConfig(CNomiDAL* dal, const QString& iniPath) : m_dal(dal)
{
    // The path has to be set first: both the owner-only marking and loadInstallationValues take it
    // from GetFilePath.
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
        // The lock ends with this block because SaveToIni takes m_mutex itself, and a std::mutex
        // locked twice by one thread is undefined behaviour, typically a deadlock.
        std::lock_guard lock(m_mutex);
        loaded = m_loadAttempted;
    }
    if (loaded)
        SaveToIni();
}

CNomiDAL* CNetBarConfig::dal() const
{
    // The program's database object is looked up at each call rather than kept at construction, so
    // making a configuration with a null dal does not touch it yet.
    return m_dal ? m_dal : CNomiDAL::GetInstance();
}

void CNetBarConfig::loadInstallationValues()
{
    // The ini file is read through the profile function and not through the batch calls of the
    // base class. A missing key gives an empty text, which the digest check below then has to deal
    // with.
    const QString file = GetFilePath();
    auto install = [&](const char* key) {
        return nomi::platform::getPrivateProfileString(kInstallSection, QString::fromLatin1(key), QString(), file)
            .trimmed();
    };
    const QString digest = install("DefaultBossPwd");
    std::lock_guard lock(m_mutex);
    if (nomi::core::IsBossDigestText(digest)) {
        // Stored in upper case, the form GetBossPwd promises. This digest stays in force after
        // LoadFromDB when row BossPwd is missing, since only a row that was found replaces it
        // there.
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
        // Set before the attempt and not after it, so a load that fails and falls back to the ini
        // copy still counts and the destructor saves. The block releases the mutex before
        // LoadFromDB takes it.
        std::lock_guard lock(m_mutex);
        m_loadAttempted = true;
    }
    if (LoadFromDB())
        return true;
    nomi::core::notifyDatabaseFailure();
    // The ini copy covers only part of the configuration. Members without an ini entry, such as
    // the audit proxy address or the client password, keep whatever the failed database load had
    // reached.
    LoadFromIni();
    return false;
}

// Runs the numbered steps in order and returns false as soon as a required value is missing or a
// checked read fails. Database calls run without m_mutex, and results go into the members in short
// locked blocks. Other threads are therefore not held up by a slow query, but may see new and old
// values side by side until the load ends.
bool CNetBarConfig::LoadFromDB()
{
    CNomiDAL* db = dal();
    // One item serves all the reads below. Each call of read clears and refills it, so a value
    // must be taken out before the next read.
    CSystemConfigItem item;
    // A row that could not be read is not a missing row: its default would
    // stand in for the café's value unseen. The load stops there and fails
    // (the program says so and takes the ini copy).
    bool unread = false;
    auto read = [&](const char* key) {
        item.Clear();
        item.SetKeyString(QString::fromLatin1(key));
        bool found = false;
        // Two results are kept apart here: found says whether the row exists, failure says whether
        // the query itself went wrong. Only the second sets unread, which is never reset, so one
        // check after a group of reads covers the whole group.
        const nomi::core::ReadFailure failure =
            nomi::core::CheckedRead(*db, [&] { return found = db->GetSystemConfig(item); });
        if (failure.Failed()) {
            unread = true;
            netbarLog(QStringLiteral("Read %1 Error! %2")
                          .arg(QString::fromLatin1(key), nomi::core::ReadFailureText(failure)));
        }
        return found;
    };

    // 1. The asset id of the AssetStatus report.
    QString verText = QStringLiteral("0");
    // Three outcomes: a found row gives its text, a failed read ends the load, and a missing row
    // is only logged and leaves the "0" set above.
    if (read("ICControlVerID"))
        verText = item.GetKeyValue3();
    else if (unread)
        return false;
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
        // The id is also kept in a local variable, because the caption look-up and the rounding
        // query below need it after the lock is released.
        m_netBarId = netBarId = item.GetKeyValue1();
        m_domainId = item.GetKeyValue2();
        m_netBarPSK = item.GetKeyValue3();
    }

    // 3. The cafés of the chain, and this café's caption.
    QList<CNetBarInfo> netBars;
    // A list that cannot be read is logged and the load goes on. Only rows fetched through read
    // can set unread.
    if (!db->GetNetBarInfos(netBars))
        netbarLog(QStringLiteral("Read NetBarInfo Error!"));
    {
        std::lock_guard lock(m_mutex);
        m_netBars = netBars;
    }
    // This must follow the storing of m_netBars, which the look-up searches, and must stand
    // outside the lock, which it takes itself. If the café is not in the list, its name becomes
    // the id as text, for example "1203" for id 1203.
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
        // The lists are collected in local variables and stored together under one lock, so a
        // reader never meets the new PC classes beside the old user classes.
        std::lock_guard lock(m_mutex);
        m_netBarName = netBarName;
        m_pcClasses = pcClasses;
        m_idTypes = idTypes;
        m_userClasses = userClasses;
    }

    // 5. The centers: host rows, and port rows written "port/path".
    auto readHost = [&](const char* key, const char* error, QString& target) {
        // target refers to a member, so it is touched only under the lock. A missing row leaves
        // the host that was there before.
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
        // "8080/service" has its slash at position 4, giving port text "8080" and path "service"
        // without the slash. Only the first slash divides, so "8080/a/b" gives path "a/b". A text
        // without a slash (-1) or starting with one (0) is passed over, and the earlier port and
        // path stay together.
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

    // Checked before step 6 because that step writes a row: after a failed read the load must stop
    // without changing the database.
    if (unread)
        return false;

    // 6. The local terminal server; the client PCs find it at port 8080.
    QString serverIP;
    if (read("serverIP")) {
        serverIP = item.GetKeyValue3().trimmed();
        // Loading also writes: each load that finds row serverIP stores the address for the client
        // PCs again.
        writeText(QStringLiteral("localCenterAddress"), serverIP + QStringLiteral(":8080"));
    } else {
        netbarLog(QStringLiteral("Read LocalServerIP Error!"));
    }
    // Covers a missing row as well as a blank one. This PC's own address then stands in, in memory
    // only; no row is written for it. If no adapter address is found either, the text stays empty.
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

    if (unread)
        return false;

    // 7. The audit proxy: required.
    if (!read("AuditProxyAddr")) {
        {
            // The old address is dropped before the load fails, so a repeated load does not leave
            // a proxy behind that the database no longer names.
            std::lock_guard lock(m_mutex);
            m_auditProxyAddr.clear();
        }
        netbarLog(QStringLiteral("Read AuditProxyAddr Error!"));
        return false;
    }
    // The same row gives the audit type.
    const int auditType = item.GetKeyValue1();
    {
        // The audit type was taken from the item just above because the next read overwrites it;
        // it reaches its member only in step 10. A blank proxy address falls back to the server
        // address found in step 6.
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

    if (unread)
        return false;

    // 9. The café's rounding rule: a refund rounds by it, so a rule that
    // could not be read is never taken for "no rounding".
    int roundType = 0;
    // CheckedRead separates a failed query from one that ran without finding a rule. In the second
    // case roundType keeps its 0 unless GetRoundType sets it, and the load goes on.
    const nomi::core::ReadFailure roundFailure =
        nomi::core::CheckedRead(*db, [&] { return db->GetRoundType(netBarId, roundType); });
    if (roundFailure.Failed()) {
        netbarLog(QStringLiteral("Read RoundType Error! %1").arg(nomi::core::ReadFailureText(roundFailure)));
        return false;
    }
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
    // value1 returns the default after a failed read too, so this check must come before the
    // values are stored. Otherwise a default could pass for the café's own setting.
    if (unread)
        return false;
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
    // The texts are read and the key is opened before the lock is taken, so the work on the key
    // file does not hold up other threads.
    const QString pcClassText = whole("NetBar", "PCClassInfos");
    const QString idTypeText = whole("Register", "IDTypeInfos");
    const QString storedPsk = whole("NetBar", "NetBarPSK").trimmed();

    QString error;
    std::optional<QString> psk = nomi::core::LocalSecretBox().unprotect(storedPsk, kPskPurpose, &error);
    if (!psk) {
        netbarLog(QStringLiteral("Nomi.ini: [NetBar] NetBarPSK cannot be read: %1").arg(error));
        // An unreadable key becomes an empty one instead of ending the method, so the ids, hosts
        // and lists are still taken from the ini file.
        psk = QString();
    }

    std::lock_guard lock(m_mutex);
    // The lock spans the whole batch because ReadInt and ReadString fill the members directly by
    // reference. BeginBatch and CommitBatch belong together, so no early return may be put between
    // them.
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
    // The default 2 is the one LoadFromDB uses for a missing SoftwareType row; keep the two the
    // same.
    ReadInt(QStringLiteral("Nomi"), QStringLiteral("SoftwareType"), m_softwareType, 2);
    CommitBatch();
    m_netBarPSK = *psk;
    // The ini lists replace what a failed database load may have read, so
    // that no entry is listed twice.
    m_pcClasses = parseListText(pcClassText);
    // User classes and the cafés of the chain have no ini copy, so those two lists keep what the
    // database load gave them.
    m_idTypes = parseListText(idTypeText);
}

bool CNetBarConfig::SaveToIni()
{
    QString psk;
    {
        // The key is copied under a short lock and encrypted outside it, since protect has to read
        // the key file, or create it on first use.
        std::lock_guard lock(m_mutex);
        psk = m_netBarPSK;
    }
    // Three states matter further down: nullopt means the key could not be protected and its entry
    // is not written, an empty text means there is no key and clears the entry, and any other text
    // is the protected key.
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
    // The write stands to the left of && ok so that it runs even after an earlier one failed. With
    // the operands swapped, the first failure would skip all later settings.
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
    // CommitBatch comes first in the condition so that the batch is closed even when ok is already
    // false.
    if (!CommitBatch(&error) || !ok) {
        netbarLog(QStringLiteral("CNetBarConfig::SaveToIni: %1 not written: %2").arg(GetFilePath(), error));
        return false;
    }
    return true;
}

// Writes each entry as "id:name|", the last one included: ids 1 and 2 named Hall and Box give
// "1:Hall|2:Box|". An empty list gives an empty text. parseListText reads this form back.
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
        // Drops pieces without a colon (-1), such as the empty one after the final "|", and pieces
        // without an id (0), such as ":Hall". An empty text therefore gives an empty list.
        if (colon < 1)
            continue;
        // Only the first colon divides, so a name may contain more of them: "3:Room: upper" gives
        // the name "Room: upper".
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
    // The mode goes with the value field filled above: 3 with KeyValue3 here, 1 with KeyValue1 in
    // writeNumber. The two must be changed together.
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
        // The values come from the members, so a caller stores its change first and releases
        // m_mutex before calling. All three are filled whatever the mode, so that a row inserted
        // because it was missing is complete. The database call itself follows after the lock has
        // ended.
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
    // The returned copy is made before the guard is destroyed, so the caller's list is not
    // affected by a later change of the member.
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
        // A listed café's caption is returned as it is, even when empty; only an unlisted id is
        // turned into text.
        if (bar.netbarid == id)
            return bar.netBarCaption;
    }
    return QString::number(id);
}

QString CNetBarConfig::GetUserClassName(int id) const
{
    // Answered before the list is searched, so a class that had this id in the table would not
    // show its own name.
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
        // The comparison is case-sensitive and does not undo GetUserClassName: the text "7"
        // returned for a nameless class 7 is not turned back into 7 here.
        if (cls.className == name)
            return cls.classId;
    }
    return 0;
}

int CNetBarConfig::IsMemberClass(int id) const
{
    std::lock_guard lock(m_mutex);
    for (const CMemberClassInfo& cls : m_userClasses) {
        // The class's own isMember value is passed on unchanged. The 0 at the end stands for an
        // unknown id, so a caller cannot tell that from a class whose value is 0.
        if (cls.classId == id)
            return cls.isMember;
    }
    return 0;
}

bool CNetBarConfig::HasDepositClass() const
{
    std::lock_guard lock(m_mutex);
    for (const CMemberClassInfo& cls : m_userClasses) {
        // Any non-zero value counts. An empty class list gives false, which is also the case when
        // the configuration came from the ini copy alone.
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
        // An empty result can also mean a listed class with an empty name, since there is no
        // fallback to the id here as there is in GetIdTypeName.
        if (cls.id == id)
            return cls.name;
    }
    return QString();
}

void CNetBarConfig::SetUserClasses(const QList<CMemberClassInfo>& classes)
{
    std::lock_guard lock(m_mutex);
    // Replaces the whole list in memory only. SaveToIni does not write user classes, and the next
    // load that reaches the look-up lists overwrites them.
    m_userClasses = classes;
}

void CNetBarConfig::SetIdTypes(const QList<CIdNameInfo>& types)
{
    std::lock_guard lock(m_mutex);
    // Unlike the user classes, this list is part of what SaveToIni writes, so a replacement made
    // here reaches [Register] IDTypeInfos with the next save.
    m_idTypes = types;
}
