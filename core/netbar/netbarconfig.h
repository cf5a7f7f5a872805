#pragma once
// CNetBarConfig: the configuration of the café as a whole, shared by every
// cash register of the café: its identity towards the billing center
// (net-bar id, domain id, pre-shared key), the center hosts, the local
// terminal server's address, the boss-password digest, café-wide options,
// the look-up lists and the options the center sends at login.
//
// Its home is table systemconfig (one row per key) with the look-up tables;
// Nomi.ini keeps a copy ([NetBar], [Center], [Lantor], [Nomi], [Register])
// that is used when the database cannot be read, refreshed when the
// configuration is destroyed. Each setter that has a systemconfig row
// writes it at once; a failed write is logged by the database layer and the
// member keeps the new value. Memory-only members (login-answer values
// without a row) are valid after the first login of the run.
//
// Installation values, read from Nomi.ini [Install] when the object is
// made and never written or logged: DefaultBossPwd (the boss digest until
// one is read, 32 hex digits), LoginKeyFiller, AccountPlaceholder and
// RetailPlaceholder (values the center link sends). The pre-shared key is
// kept in the ini file protected for this machine's user (LocalSecretBox);
// a plain value written by an older program is still read.
//
// Thread-safe: workers read while the UI thread changes values; getters
// return copies.

#include "core/config/inisettings.h"
#include "core/db/lookuprecords.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <mutex>

class CNomiDAL;
class CSystemConfigItem;

class CNetBarConfig : public CIniSettings {
public:
    // The configuration of the program, created and loaded (Load) on first
    // use; the copy is written to the ini file at program end.
    static CNetBarConfig* GetInstance();

    // A configuration with its start values on the given database (null:
    // the program's CNomiDAL) and ini file (empty: "<work folder>/
    // NomiConfig/Nomi.ini"). It reads the installation values and loads
    // nothing else; GetInstance calls Load.
    explicit CNetBarConfig(CNomiDAL* dal = nullptr, const QString& iniPath = QString());
    ~CNetBarConfig() override;

    CNetBarConfig(const CNetBarConfig&) = delete;
    CNetBarConfig& operator=(const CNetBarConfig&) = delete;

    // LoadFromDB; when that fails, the database-failure notice (text 246)
    // and LoadFromIni. Returns LoadFromDB's result.
    bool Load();
    bool LoadFromDB();
    void LoadFromIni();
    // False when the ini file could not be written.
    bool SaveToIni();

    bool IsLoadedFromDB() const;

    // ---- Look-up lists ----
    QList<CIdNameInfo> GetPCClasses() const;
    QList<CMemberClassInfo> GetUserClasses() const;
    QList<CIdNameInfo> GetIdTypes() const;
    QList<CNetBarInfo> GetNetBars() const;

    // Caption of the café with that id; "%d" of the id when not listed.
    QString GetNetBarNameById(int id) const;
    // For 9999 the local-user text (336); otherwise the class name; "%d" of
    // the id when not found or the name is empty.
    QString GetUserClassName(int id) const;
    // Id of the first class whose name equals the text exactly; 0 when none.
    int GetUserClassId(const QString& name) const;
    int IsMemberClass(int id) const;
    bool HasDepositClass() const;
    // Name of the ID-document type; "%d" of the id when not found or empty.
    QString GetIdTypeName(int id) const;
    // Name of the PC class; empty when not found.
    QString GetPCClassName(int id) const;
    // The login copies its class table here.
    void SetUserClasses(const QList<CMemberClassInfo>& classes);
    // Replaces the ID-document types in memory (tests, tools).
    void SetIdTypes(const QList<CIdNameInfo>& types);

    // ---- Identity ----
    int GetNetBarId() const;
    int GetDomainId() const;
    QString GetNetBarPSK() const;
    QString GetNetBarName() const;
    // Stores both; writes currNetBar KeyValue3 = key, then KeyValue1 = id.
    void SetNetBarId(int id, const QString& key);
    // Stores and writes currNetBar KeyValue2 only when it changed.
    void SetDomainId(int id);

    // ---- Addresses ----
    QString GetLocalServerIP() const;
    QString GetAuditProxyAddr() const;
    void SetAuditProxyAddr(const QString& address);

    // ---- Boss password ----
    // The stored digest (32 upper-case hex digits; empty when none).
    QString GetBossPwd() const;
    // Stores the digest of the password and writes row BossPwd.
    void SetBossPwd(const QString& password);
    // True when the typed password matches the stored digest.
    bool IsBossPassword(const QString& typed) const;

    // ---- Centers ----
    QString GetMainCenterIP() const;
    int GetMainPort() const;
    QString GetMainPath() const;
    QString GetBackupCenterIP() const;
    int GetBackupPort() const;
    QString GetBackupPath() const;
    // address: "host:port"; path: kept when empty. Writes the changed host
    // and port/path rows and always the client PCs' addresses.
    void SetMainCenter(const QString& address, const QString& path);
    void SetBackupCenter(const QString& address, const QString& path);
    QString GetStandbyHost() const;
    void SetStandbyHost(const QString& host);
    QString GetQueryHost() const;
    void SetQueryHost(const QString& host);
    QString GetQueryHost2() const;
    void SetQueryHost2(const QString& host);

    // ---- Income service ----
    QString GetQuesselHost() const;
    void SetIncrementHost(const QString& host);
    QString GetQuesselResource() const;
    void SetQuesselResource(const QString& resource);
    int GetResourceUpdateInterval() const;
    void SetResourceUpdateInterval(int minutes);

    // ---- Login-answer values ----
    int GetReturnOnlyClassId() const;
    void SetReturnOnlyClassId(int value);
    int GetForeRealName() const;
    void SetForeRealName(int value);
    int GetAuditType() const;
    // Non-zero also sets option gintneedactivation to 1.
    void SetAuditType(int value);
    int GetSoftwareType() const;
    void SetSoftwareType(int value);
    int GetNoIDCardIn() const;
    void SetNoIDCardIn(int value);
    int GetIssueNetBarId() const;
    void SetIssueNetBarId(int value);
    int GetAllowNoCardLogin() const;
    void SetAllowNoCardLogin(int value);
    int GetRealNameFrom() const;
    void SetRealNameFrom(int value);
    int IsBundleTimeSeparate() const;
    // Stores the negation: separate when the answer's value is 0.
    void SetBundleTimeUseBalance(int useBalance);
    int GetMustSynchronize() const;
    void SetMustSynchronize(int value);
    int GetAllowCreditNegative() const;
    // 1 only when the answer's value is 1.
    void SetAllowCreditNegative(int value);
    QString GetAgentMobilePhone() const;
    void SetAgentMobilePhone(const QString& value);
    QString GetAgentName() const;
    void SetAgentName(const QString& value);
    QString GetAgentRegularTel() const;
    void SetAgentRegularTel(const QString& value);

    // ---- Database values ----
    QString GetClientPassword() const;
    int GetICControlVerID() const;
    int GetRoundType() const;
    int GetBTLimitTime() const;
    void SetBTLimitTime(int value);
    int GetLocalModeStartKind() const;
    void SetLocalModeStartKind(int value);
    int GetReminderBalance() const;
    void SetReminderBalance(int value);
    int GetReminderAutoReturn() const;
    void SetReminderAutoReturn(int value);
    int GetUserRCheckIn() const;
    void SetUserRCheckIn(int value);
    int GetClientVolume() const;
    void SetClientVolume(int value);

    // ---- Options of the option text ----
    // Splits the text at ";" and sets the options the items name, then
    // writes AllowChangePwd, MaxKeepTime (when unlocking is disallowed) and
    // DisallowUnlock. Always true.
    bool ParseRealNameOptions(const QString& text);
    QStringList GetOptionItems() const;
    int GetGintShenzhen() const;
    int GetGintMustScan() const;
    int GetGintTempMember() const;
    int GetGintNeedActivation() const;
    int GetGintSfreg() const;
    int GetGintNoModifyMember() const;
    int GetGintGlwPassword() const;
    int GetGintAutoMatchIdCard() const;
    int GetGintDisallowUnlock() const;
    int GetGintInputActivation() const;
    int GetGintScanEnabled() const;
    int GetGintMustAutoReturn() const;
    // Window titles to close, "|"-separated, lower case.
    QString GetGstrKillCaptions() const;
    int GetGintForbidModifyPwd() const;
    int GetGintEnablePhoto() const;
    int GetGintEnableReadCard() const;

    // ---- Installation values for the center link ----
    // This PC's adapter address as 12 upper-case hex digits (empty without
    // an adapter).
    QString GetAdapterAddress() const;
    QString GetLoginKeyFiller() const;
    QString GetAccountPlaceholder() const;
    QString GetRetailPlaceholder() const;

private:
    CNomiDAL* dal() const;
    void loadInstallationValues();
    // Writes one row: the item carries every field that a missing row
    // should be inserted with.
    void writeRow(CSystemConfigItem& item, int mode);
    void writeText(const QString& keyString, const QString& value, const QString& keyType = QString(),
                   const QString& keyName = QString());
    void writeNumber(const QString& keyString, int value, const QString& keyType = QString(),
                     const QString& keyName = QString());
    void writeCurrNetBar(int mode);
    void setCenter(bool main, const QString& address, const QString& path);
    static QString listText(const QList<CIdNameInfo>& list);
    static QList<CIdNameInfo> parseListText(const QString& text);

    mutable std::mutex m_mutex;
    CNomiDAL* m_dal = nullptr;
    bool m_loadAttempted = false;

    QList<CIdNameInfo> m_pcClasses;
    QList<CMemberClassInfo> m_userClasses;
    QList<CIdNameInfo> m_idTypes;
    QList<CNetBarInfo> m_netBars;
    int m_loadedFromDB = 0;

    int m_netBarId = 0;
    int m_domainId = 0;
    QString m_netBarPSK;
    QString m_netBarName;
    QString m_localServerIP;
    QString m_auditProxyAddr;
    QString m_bossPwd;
    QString m_mainHost;
    QString m_mainPath;
    int m_mainPort = 8080;
    QString m_backupHost;
    QString m_backupPath;
    int m_backupPort = 8080;
    QString m_standbyHost;
    int m_returnOnlyClassId = 0;
    QString m_quesselHost;
    QString m_quesselResource;
    int m_resourceUpdateInterval = 0;
    int m_foreRealName = 0;
    QString m_queryHost;
    QString m_queryHost2;
    int m_auditType = 0;
    int m_softwareType = 0;
    int m_noIDCardIn = 0;
    int m_issueNetBarId = 0;
    int m_allowNoCardLogin = 0;
    int m_realNameFrom = 0;
    QString m_clientPassword;
    int m_icControlVerID = 0;
    int m_roundType = 0;
    int m_bundleTimeSeparate = 0;
    int m_mustSynchronize = 0;
    int m_allowCreditNegative = 0;
    int m_btLimitTime = 50;
    int m_localModeStartKind = 0;
    int m_reminderBalance = 1;
    int m_reminderAutoReturn = 0;
    int m_userRCheckIn = 0;
    int m_clientVolume = 50;
    QStringList m_optionItems;
    // The option values by the position of their name in the option list
    // (the place of gstrkillcaptions, whose value is text, stays unused).
    int m_options[16] = {};
    QString m_killCaptions;
    QString m_agentMobilePhone;
    QString m_agentName;
    QString m_agentRegularTel;

    QString m_loginKeyFiller;
    QString m_accountPlaceholder;
    QString m_retailPlaceholder;
};
