#pragma once
// CNomiDAL: every statement that the cashier program sends to the café's
// local database goes through this object. It is the pool of two
// connections on the data source "NETBAR", keeps the DB state (0 not probed
// yet, 1 reachable, 2 unreachable) and holds the operations on the tables.
//
// Each operation takes one pooled connection, gives it back on every path
// and never holds two at once; every value is a bound parameter; failures
// are returned as false and logged.

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>

#include "core/db/lookuprecords.h"
#include "core/db/systemconfigitem.h"
#include "platform/db/adoconnpool.h"
#include "platform/db/adorecordset.h"
#include "platform/db/sqlvalues.h"

class CNomiDAL : public CADODBConnPool {
public:
    enum DBState { DBNotProbed = 0, DBReachable = 1, DBUnreachable = 2 };

    // The one object of the program, on "DSN=NETBAR;", created on first use
    // and deleted when the program ends.
    static CNomiDAL* GetInstance();

    // A separate object (tests, tools) on its own connection string.
    explicit CNomiDAL(const QString& connectionString = QStringLiteral("DSN=NETBAR;"), unsigned count = 2);
    ~CNomiDAL() override;

    int GetDBState() const { return m_dbState.load(); }

    // A probed connection that the caller must Release. With force false and
    // the DB state unreachable, fails at once without touching the pool.
    bool GetDBConnInfo(CADODBConnInfo*& connInfo, bool force = true);

    // Runs one statement that returns no rows, with its values bound.
    bool ExecuteSQL(const QString& sql, const SqlParams& params = {});

    // ---- systemconfig ----
    bool GetSystemConfig(CSystemConfigItem& item);
    // mode 1: KeyValue1, 2: KeyValue2, 3: KeyValue3, 9: the three values and
    // the description, any other: the three values. A missing row is added.
    bool SetSystemConfig(CSystemConfigItem& item, int mode);
    bool AddSystemConfig(CSystemConfigItem& item);
    bool GetNextSystemConfigId(int& nextId);
    bool GetOtherConfigs(QList<CSystemConfigItem>& items);

    // ---- lookup tables ----
    bool GetIdTypes(QList<CIdNameInfo>& items);
    bool GetPCClasses(QList<CIdNameInfo>& items);
    bool GetNetBarInfos(QList<CNetBarInfo>& items);
    bool GetMemberClasses(QList<CMemberClassInfo>& items);
    // Rounding rule of the café (0 when unknown).
    int GetRoundType(int netBarId);
    // Number of terminals of a PC class (a private room) into machineCount;
    // untouched when it cannot be read.
    bool GetRoomTermCount(int pcClass, int& machineCount);

private:
    bool readIdNames(const QString& sql, QList<CIdNameInfo>& items);

    std::atomic<int> m_dbState{DBNotProbed};
};
