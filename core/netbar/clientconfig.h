#pragma once
// CClientConfig: the options that the café's client PCs (terminals) follow
// and that the cashier program only edits: how a member logs in on a
// terminal, screen locking, what a terminal does after check-out,
// self-service options, maintenance times and passwords, and whether
// real-name check-in on the terminals is on.
//
// The values live in table systemconfig (one row per key) and in column
// NetIdentityManage of the first row of table cashregister; the terminals'
// software reads them from there. A plain value object: each settings page
// owns one, loads it when it opens and writes a changed value through its
// setter, which writes the row at once (a missing row is added).

#include <QString>

class CNomiDAL;

class CClientConfig {
public:
    // On the given database; null: the program's CNomiDAL.
    explicit CClientConfig(CNomiDAL* dal = nullptr);

    // Reads every row; a missing row is logged and keeps the start value.
    // False when ClientLoginStyle is missing (nothing else is read then) or
    // no database connection can be had.
    bool Load();

    // Stores the value and writes NetIdentityManage of the first
    // cashregister row, or adds this register's row when there is none
    // (the current cashier's name, the CashRegisterID setting, this PC's IP
    // address). False when nothing could be written.
    bool SaveCashRegister(int value);

    // Stores the upper-case MD5 hex of the password (also of an empty one).
    void SetClientPassword(const QString& password);

    // KeyValue1 of the row named like the member.
    void SetClientDelayMinutes(int value);
    void SetClientLoginStyle(int value);
    void SetShutDownFlag(int value);
    void SetMaxKeepTime(int value);
    void SetSelfChangeComputer(int value);
    void SetShowUseTime(int value);
    void SetAutoCheckIn(int value);
    void SetAllowBundleTime(int value);
    void SetAllowSuspend(int value);
    void SetBundleTimeEndOperation(int value);
    void SetNoEnoughTime(int value);
    // KeyValue2 of MaxKeepTime, SelfChangeComputer, BundleTimeEndOperation.
    void SetMaxKeepTime2(int value);
    void SetSelfChangeComputer2(int value);
    void SetBundleTimeEndOperation2(int value);
    // KeyValue3 of RzxPluginAddr.
    void SetRzxPluginAddr(const QString& address);

    const QString& GetRzxPluginAddr() const { return m_rzxPluginAddr; }
    int GetClientDelayMinutes() const { return m_clientDelayMinutes; }
    int GetMaxKeepTime() const { return m_maxKeepTime; }
    int GetMaxKeepTime2() const { return m_maxKeepTime2; }
    int GetShutDownFlag() const { return m_shutDownFlag; }
    int GetClientLoginStyle() const { return m_clientLoginStyle; }
    const QString& GetClientPassword() const { return m_clientPassword; }
    const QString& GetSetupPassword() const { return m_setupPassword; }
    int GetCardOpenerVerID() const { return m_cardOpenerVerID; }
    int GetSuspendUnlock() const { return m_suspendUnlock; }
    int GetNetIdentityManage() const { return m_netIdentityManage; }
    int GetSelfChangeComputer2() const { return m_selfChangeComputer2; }
    int GetSelfChangeComputer() const { return m_selfChangeComputer; }
    int GetShowUseTime() const { return m_showUseTime; }
    int GetAutoCheckIn() const { return m_autoCheckIn; }
    int GetAllowBundleTime() const { return m_allowBundleTime; }
    int GetAllowSuspend() const { return m_allowSuspend; }
    int GetBundleTimeEndOperation() const { return m_bundleTimeEndOperation; }
    int GetBundleTimeEndOperation2() const { return m_bundleTimeEndOperation2; }
    int GetNoEnoughTime() const { return m_noEnoughTime; }

private:
    CNomiDAL* dal() const;
    void writeValue(const char* key, int column, int value);

    CNomiDAL* m_dal;
    QString m_rzxPluginAddr;
    int m_clientDelayMinutes = 0;
    int m_maxKeepTime = 0;
    int m_maxKeepTime2 = 0;
    int m_shutDownFlag = 0;
    int m_clientLoginStyle = 0;
    QString m_clientPassword;
    QString m_setupPassword;
    int m_cardOpenerVerID = 0;
    int m_suspendUnlock = 0;
    int m_netIdentityManage = 0;
    int m_selfChangeComputer2 = 1;
    int m_selfChangeComputer = 1;
    int m_showUseTime = 1;
    int m_autoCheckIn = 1;
    int m_allowBundleTime = 1;
    int m_allowSuspend = 1;
    int m_bundleTimeEndOperation = 0;
    int m_bundleTimeEndOperation2 = 0;
    int m_noEnoughTime = 10;
};
