/*
 * Copies the terminals' options from the database into members and writes changed ones back. Load
 * goes through the systemconfig rows one key at a time and takes a single value from cashregister
 * in between. Each setter changes its member first and then the database, so a getter shows the
 * new value whether or not the write succeeded. SaveCashRegister alone reports the outcome of its
 * write. The int setters come from one macro and share writeValue; the two text setters build
 * their own row item.
 */
#include "core/netbar/clientconfig.h"

#include "core/config/cashierconfig.h"
#include "core/crypto/crypto.h"
#include "core/db/dalsupport.h"
#include "core/db/nomidal.h"
#include "core/db/systemconfigitem.h"
#include "core/netbar/netbarenv.h"
#include "core/rights/cashierstate.h"
#include "core/util/helpers.h"

using nomi::core::dal::PooledConnection;
using nomi::core::netbarLog;

CClientConfig::CClientConfig(CNomiDAL* dal) : m_dal(dal) {}

// Looked up on each call, so an object built without a database holds no pointer of its own and
// follows whatever GetInstance returns at that moment.
CNomiDAL* CClientConfig::dal() const
{
    return m_dal ? m_dal : CNomiDAL::GetInstance();
}

bool CClientConfig::Load()
{
    CNomiDAL* db = dal();
    CSystemConfigItem item;
    // Reads a row; a missing one is logged and leaves the member alone.
    auto read = [&](const char* key, const char* error) {
        // One item serves every read, so it is cleared first; otherwise values of the previous row
        // could still be in it when the next key is looked up.
        item.Clear();
        item.SetKeyString(QString::fromLatin1(key));
        if (db->GetSystemConfig(item))
            return true;
        netbarLog(QString::fromLatin1(error));
        return false;
    };

    // The only row whose absence ends the load. The reads below ignore a false result and go on
    // with the next key.
    if (!read("ClientLoginStyle", "Read ClientLoginStyle Error!"))
        return false;
    m_clientLoginStyle = item.GetKeyValue1();

    // Upper case here matches the form SetClientPassword writes, so both paths leave the member in
    // the same form.
    if (read("clientPassword", "Read UnLockPassword Error!"))
        m_clientPassword = item.GetKeyValue3().toUpper();
    if (read("CardOpenerVerID", "Read CardOpenerVerID Error!"))
        m_cardOpenerVerID = nomi::core::leadingDecimal(item.GetKeyValue3());
    if (read("RzxPluginAddr", "Read RzxPluginAddr Error!"))
        m_rzxPluginAddr = item.GetKeyValue3().trimmed();
    if (read("clientDelayMinutes", "Read clientDelayMinutes Error!"))
        m_clientDelayMinutes = item.GetKeyValue1();
    if (read("ShutDownFlag", "Read ShutDownFlag Error!"))
        m_shutDownFlag = item.GetKeyValue1();
    if (read("SuspendUnlock", "Read SuspendUnlock Error!"))
        m_suspendUnlock = item.GetKeyValue1();
    // One row supplies two members, so both change together or both stay as they were.
    if (read("MaxKeepTime", "Read MaxKeepTime Error!")) {
        m_maxKeepTime = item.GetKeyValue1();
        m_maxKeepTime2 = item.GetKeyValue2();
    }
    if (read("SETUP_PASSWORD", "Read SETUP_PASSWORD Error!"))
        m_setupPassword = item.GetKeyValue3().toUpper();
    if (read("SelfChangeComputer", "Read SelfChangeComputer Error!")) {
        m_selfChangeComputer = item.GetKeyValue1();
        m_selfChangeComputer2 = item.GetKeyValue2();
    }
    if (read("ShowUseTime", "Read ShowUseTime Error!"))
        m_showUseTime = item.GetKeyValue1();
    if (read("AutoCheckIn", "Read AutoCheckIn Error!"))
        m_autoCheckIn = item.GetKeyValue1();

    // Real-name check-in on the terminals: the first cash register's column.
    {
        // The inner block ends the connection's lifetime before the remaining rows are read.
        // Returning here leaves the members above already updated and those below untouched.
        PooledConnection conn(*db);
        if (!conn)
            return false;
        CADORecordset rs(conn.db());
        // A failed query or an empty table passes without a log line or a false result, and the
        // member keeps its value.
        if (rs.Open(QStringLiteral("select * from cashregister")) && !rs.IsEOF())
            rs.GetFieldValue("NetIdentityManage", m_netIdentityManage);
    }

    if (read("AllowBundleTime", "Read AllowBundleTime Error!"))
        m_allowBundleTime = item.GetKeyValue1();
    if (read("AllowSuspend", "Read AllowSuspend Error!"))
        m_allowSuspend = item.GetKeyValue1();
    if (read("BundleTimeEndOperation", "Read BundleTimeEndOperation Error!")) {
        m_bundleTimeEndOperation = item.GetKeyValue1();
        m_bundleTimeEndOperation2 = item.GetKeyValue2();
    }
    // Unlike the other members, this one is reset when its row is missing: an object holding 25
    // goes back to 10 on a reload.
    if (read("NoEnoughTime", "Read NoEnoughTime Error!"))
        m_noEnoughTime = item.GetKeyValue1();
    else
        m_noEnoughTime = 10;
    return true;
}

bool CClientConfig::SaveCashRegister(int value)
{
    // Set before the connection is tried, so the member holds the new value even when false is
    // returned.
    m_netIdentityManage = value;
    PooledConnection conn(*dal());
    if (!conn)
        return false;
    bool stored = false;
    CADORecordset rs(conn.db());
    if (rs.Open(QStringLiteral("select * from cashregister"))) {
        if (!rs.IsEOF()) {
            // The chain stops at the first step that fails, so Update runs only after the field
            // was set, and stored is true only when all three succeeded.
            stored = rs.Edit() && rs.SetFieldValue("NetIdentityManage", value) && rs.Update();
        } else {
            QString ip;
            QString mac;
            // The address is needed only for a new row; an existing row keeps its name, ID and
            // address.
            nomi::core::GetLocalIpAndMac(ip, mac);
            stored = rs.AddNew() && rs.SetFieldValue("Name", nomi::core::cashierState()->GetUserId())
                     && rs.SetFieldValue("ID", CCashierConfig::GetInstance()->GetCashRegisterID())
                     && rs.SetFieldValue("ComputerIP", ip) && rs.SetFieldValue("NetIdentityManage", value)
                     && rs.Update();
        }
    }
    // Reached for a failed query as well as a failed edit or insert. The connection is still held
    // here, so its error text can be read.
    if (!stored)
        netbarLog(QStringLiteral("CClientConfig::SaveCashRegister - %1").arg(conn.db()->GetErrorDescription()));
    return stored;
}

// The column number picks the field to fill and also tells SetSystemConfig which one is meant.
// SetMaxKeepTime2(30) arrives as key "MaxKeepTime", column 2, value 30 and fills KeyValue2; any
// column other than 2 fills KeyValue1.
void CClientConfig::writeValue(const char* key, int column, int value)
{
    CSystemConfigItem item;
    item.SetKeyString(QString::fromLatin1(key));
    if (column == 2)
        item.SetKeyValue2(value);
    else
        item.SetKeyValue1(value);
    // A failure is logged by the database layer.
    dal()->SetSystemConfig(item, column);
}

void CClientConfig::SetClientPassword(const QString& password)
{
    // The member takes the digest, not the typed text, so GetClientPassword gives the same form
    // after a set as after a load.
    m_clientPassword = nomi::core::MD5Hex(password).toUpper();
    CSystemConfigItem item;
    item.SetKeyString(QStringLiteral("clientPassword"));
    item.SetKeyValue3(m_clientPassword);
    dal()->SetSystemConfig(item, 3);
}

void CClientConfig::SetRzxPluginAddr(const QString& address)
{
    // Kept and written exactly as given; blanks at the ends are trimmed only when Load reads the
    // row back.
    m_rzxPluginAddr = address;
    CSystemConfigItem item;
    item.SetKeyString(QStringLiteral("RzxPluginAddr"));
    item.SetKeyValue3(address);
    dal()->SetSystemConfig(item, 3);
}

// Expands to one complete setter: the member first, then the row. The key must be spelled as in
// Load, or the written value would not be read back.
#define NOMI_CLIENT_SETTER(name, member, key, column)                                              \
    void CClientConfig::name(int value)                                                            \
    {                                                                                              \
        member = value;                                                                            \
        writeValue(key, column, value);                                                            \
    }

NOMI_CLIENT_SETTER(SetClientDelayMinutes, m_clientDelayMinutes, "clientDelayMinutes", 1)
NOMI_CLIENT_SETTER(SetClientLoginStyle, m_clientLoginStyle, "ClientLoginStyle", 1)
NOMI_CLIENT_SETTER(SetShutDownFlag, m_shutDownFlag, "ShutDownFlag", 1)
NOMI_CLIENT_SETTER(SetMaxKeepTime, m_maxKeepTime, "MaxKeepTime", 1)
NOMI_CLIENT_SETTER(SetSelfChangeComputer, m_selfChangeComputer, "SelfChangeComputer", 1)
NOMI_CLIENT_SETTER(SetShowUseTime, m_showUseTime, "ShowUseTime", 1)
NOMI_CLIENT_SETTER(SetAutoCheckIn, m_autoCheckIn, "AutoCheckIn", 1)
NOMI_CLIENT_SETTER(SetAllowBundleTime, m_allowBundleTime, "AllowBundleTime", 1)
NOMI_CLIENT_SETTER(SetAllowSuspend, m_allowSuspend, "AllowSuspend", 1)
NOMI_CLIENT_SETTER(SetBundleTimeEndOperation, m_bundleTimeEndOperation, "BundleTimeEndOperation", 1)
NOMI_CLIENT_SETTER(SetNoEnoughTime, m_noEnoughTime, "NoEnoughTime", 1)
NOMI_CLIENT_SETTER(SetMaxKeepTime2, m_maxKeepTime2, "MaxKeepTime", 2)
NOMI_CLIENT_SETTER(SetSelfChangeComputer2, m_selfChangeComputer2, "SelfChangeComputer", 2)
NOMI_CLIENT_SETTER(SetBundleTimeEndOperation2, m_bundleTimeEndOperation2, "BundleTimeEndOperation", 2)

#undef NOMI_CLIENT_SETTER
