// CClientConfig on the private server: loading the client PCs' options,
// their setters, and the real-name column of the first cash register.

#include "core/config/cashierconfig.h"
#include "core/netbar/clientconfig.h"
#include "core/rights/cashierstate.h"
#include "core/util/helpers.h"
#include "netbardbfixture.h"

namespace {

// Supplies the name that SaveCashRegister is expected to put into a newly added register row.
struct Cashier final : nomi::core::ICashierState {
    QString GetUserId() const override { return QStringLiteral("收银员甲"); }
    bool IsLoggedInAndOnDuty() const override { return true; }
    int GetLocalModeState() const override { return 0; }
};

class ClientConfigDb : public NetBarDbTest {
protected:
    // Many values differ from what an unloaded config holds, so a row that is not read shows up.
    // ShowUseTime is seeded as 0, for example, while the start value is 1. The password digits are
    // in lower case and the plug-in address has blanks around it, to exercise the clean-up during
    // the load.
    void seedClientRows()
    {
        seedNumber("ClientLoginStyle", 2);
        seedText("clientPassword", QStringLiteral("abcdef0123456789abcdef0123456789"));
        seedText("CardOpenerVerID", QStringLiteral("17"));
        seedText("RzxPluginAddr", QStringLiteral(" 10.0.0.8:9000 "));
        seedNumber("clientDelayMinutes", 5);
        seedNumber("ShutDownFlag", 2);
        seedNumber("SuspendUnlock", 1);
        seedNumber("MaxKeepTime", 30, 60);
        seedText("SETUP_PASSWORD", QStringLiteral("00112233445566778899aabbccddeeff"));
        seedNumber("SelfChangeComputer", 0, 0);
        seedNumber("ShowUseTime", 0);
        seedNumber("AutoCheckIn", 0);
        seedNumber("AllowBundleTime", 0);
        seedNumber("AllowSuspend", 0);
        seedNumber("BundleTimeEndOperation", 1, 2);
        seedNumber("NoEnoughTime", 15);
    }
};

TEST_F(ClientConfigDb, LoadReadsEveryRowAndTheFirstCashRegister)
{
    seedClientRows();
    // The two registers differ in NetIdentityManage, so the result tells which one was used: 1
    // comes from ID 3, while 0 would come from ID 5.
    ASSERT_EQ(db().exec(QStringLiteral("insert into cashregister (ID, Name, NetIdentityManage) values (3, 'a', 1), "
                                       "(5, 'b', 0)")),
              QString());
    CClientConfig config(m_dal.get());
    ASSERT_TRUE(config.Load());
    EXPECT_EQ(config.GetClientLoginStyle(), 2);
    // Seeded in lower case. The load delivers the digits in upper case.
    EXPECT_EQ(config.GetClientPassword(), QStringLiteral("ABCDEF0123456789ABCDEF0123456789"));
    EXPECT_EQ(config.GetCardOpenerVerID(), 17);
    EXPECT_EQ(config.GetRzxPluginAddr(), QStringLiteral("10.0.0.8:9000"));
    EXPECT_EQ(config.GetClientDelayMinutes(), 5);
    EXPECT_EQ(config.GetShutDownFlag(), 2);
    EXPECT_EQ(config.GetSuspendUnlock(), 1);
    // One MaxKeepTime row feeds two getters: keyValue1 is 30 and keyValue2 is 60.
    // SelfChangeComputer and BundleTimeEndOperation are split in the same way.
    EXPECT_EQ(config.GetMaxKeepTime(), 30);
    EXPECT_EQ(config.GetMaxKeepTime2(), 60);
    EXPECT_EQ(config.GetSetupPassword(), QStringLiteral("00112233445566778899AABBCCDDEEFF"));
    EXPECT_EQ(config.GetSelfChangeComputer(), 0);
    EXPECT_EQ(config.GetSelfChangeComputer2(), 0);
    EXPECT_EQ(config.GetShowUseTime(), 0);
    EXPECT_EQ(config.GetAutoCheckIn(), 0);
    EXPECT_EQ(config.GetNetIdentityManage(), 1);
    EXPECT_EQ(config.GetAllowBundleTime(), 0);
    EXPECT_EQ(config.GetAllowSuspend(), 0);
    EXPECT_EQ(config.GetBundleTimeEndOperation(), 1);
    EXPECT_EQ(config.GetBundleTimeEndOperation2(), 2);
    EXPECT_EQ(config.GetNoEnoughTime(), 15);
    EXPECT_TRUE(log().isEmpty()) << log().join(u'\n').toStdString();
}

TEST_F(ClientConfigDb, MissingRows)
{
    // Only NoEnoughTime missing: 10 minutes and one line.
    seedClientRows();
    ASSERT_EQ(db().exec(QStringLiteral("delete from systemconfig where keyString = 'NoEnoughTime'")), QString());
    CClientConfig config(m_dal.get());
    // Puts 3 into memory, so that the 10 expected below must come from Load and not from an
    // untouched start value. The setter also writes the row at once, which is why the row is
    // deleted a second time.
    config.SetNoEnoughTime(3);
    ASSERT_EQ(db().exec(QStringLiteral("delete from systemconfig where keyString = 'NoEnoughTime'")), QString());
    EXPECT_TRUE(config.Load());
    EXPECT_EQ(config.GetNoEnoughTime(), 10);
    EXPECT_EQ(log(), QStringList{QStringLiteral("Read NoEnoughTime Error!")});

    // Without ClientLoginStyle nothing else is read.
    ASSERT_EQ(db().exec(QStringLiteral("delete from systemconfig where keyString = 'ClientLoginStyle'")), QString());
    clearLog();
    CClientConfig fresh(m_dal.get());
    EXPECT_FALSE(fresh.Load());
    EXPECT_EQ(log(), QStringList{QStringLiteral("Read ClientLoginStyle Error!")});
    // The rows for these two options still hold 2 and 0. Getting the start values 0 and 1 instead
    // shows that the load stopped at the missing first row.
    EXPECT_EQ(fresh.GetShutDownFlag(), 0);
    EXPECT_EQ(fresh.GetShowUseTime(), 1);

    // Start values stay for missing rows.
    ASSERT_EQ(db().exec(QStringLiteral("truncate table systemconfig")), QString());
    // ClientLoginStyle is the one row Load insists on. With it alone the load succeeds, and the
    // other options keep their start values.
    seedNumber("ClientLoginStyle", 1);
    CClientConfig bare(m_dal.get());
    EXPECT_TRUE(bare.Load());
    EXPECT_EQ(bare.GetSelfChangeComputer2(), 1);
    EXPECT_EQ(bare.GetAllowSuspend(), 1);
    EXPECT_EQ(bare.GetNoEnoughTime(), 10);

    // A connection that cannot be opened must end in a plain false from Load.
    CNomiDAL noDb(QStringLiteral("DSN=nomi_no_such_source;"));
    CClientConfig offline(&noDb);
    EXPECT_FALSE(offline.Load());
}

TEST_F(ClientConfigDb, SaveCashRegisterAddsOrUpdatesTheFirstRow)
{
    seedNumber("ClientLoginStyle", 0);
    // The register row takes its name from this process-wide state and its ID from the cashier
    // configuration, so both must be set before SaveCashRegister. The state is cleared again at
    // the end, so that later tests do not see this cashier.
    nomi::core::setCashierState(std::make_shared<Cashier>());
    CCashierConfig::GetInstance()->SetCashRegisterID(7);

    CClientConfig config(m_dal.get());
    ASSERT_TRUE(config.Load());
    EXPECT_EQ(config.GetNetIdentityManage(), 0);
    // The cashregister table is empty here, so the call has to add a row: ID 7, the cashier's
    // name, this PC's address and the flag 1.
    ASSERT_TRUE(config.SaveCashRegister(1));
    QString ip;
    QString mac;
    nomi::core::GetLocalIpAndMac(ip, mac);
    EXPECT_EQ(db().scalar(QStringLiteral("select concat_ws('|', ID, Name, ComputerIP, NetIdentityManage) from "
                                         "cashregister")),
              QStringLiteral("7|收银员甲|%1|1").arg(ip));

    // With several rows only the first is changed.
    ASSERT_EQ(db().exec(QStringLiteral("insert into cashregister (ID, Name, NetIdentityManage) values (3, 'a', 1), "
                                       "(5, 'b', 1)")),
              QString());
    // The table now holds the IDs 3, 5 and 7, each with the flag 1. Only ID 3 turns to 0, although
    // 7 was added earlier, so "first" here goes by the ID and not by the time of adding.
    ASSERT_TRUE(config.SaveCashRegister(0));
    EXPECT_EQ(db().scalar(QStringLiteral("select group_concat(concat(ID, ':', NetIdentityManage) order by ID) from "
                                         "cashregister")),
              QStringLiteral("3:0,5:1,7:1"));
    EXPECT_EQ(config.GetNetIdentityManage(), 0);
    nomi::core::setCashierState(nullptr);
}

TEST_F(ClientConfigDb, SettersWriteTheirRows)
{
    // MaxKeepTime is the one row that exists beforehand, so its setters must update it, while the
    // other setters have to add their rows.
    seedNumber("MaxKeepTime", 30, 60);
    CClientConfig config(m_dal.get());
    config.SetClientPassword(QString());
    config.SetRzxPluginAddr(QStringLiteral("10.0.0.8"));
    // The two setters share one row. The second must leave the first one's value alone, so that
    // the row ends as 45 and 90 and not as 30 and 90.
    config.SetMaxKeepTime(45);
    config.SetMaxKeepTime2(90);
    config.SetSelfChangeComputer(0);
    config.SetSelfChangeComputer2(1);
    config.SetBundleTimeEndOperation(2);
    config.SetBundleTimeEndOperation2(1);
    config.SetClientDelayMinutes(4);
    config.SetClientLoginStyle(1);
    config.SetShutDownFlag(1);
    config.SetShowUseTime(0);
    config.SetAutoCheckIn(0);
    config.SetAllowBundleTime(0);
    config.SetAllowSuspend(0);
    config.SetNoEnoughTime(12);
    EXPECT_EQ(config.GetClientPassword(), QStringLiteral("D495655882F9D46F63A4F23FEACB0C09"));

    const struct {
        const char* key;
        const char* row;
    } expected[] = {
        {"clientPassword", "others|clientPassword|0|0|D495655882F9D46F63A4F23FEACB0C09"},
        {"RzxPluginAddr", "others|RzxPluginAddr|0|0|10.0.0.8"},
        {"MaxKeepTime", "others|MaxKeepTime|45|90|"},
        {"SelfChangeComputer", "others|SelfChangeComputer|0|1|"},
        {"BundleTimeEndOperation", "others|BundleTimeEndOperation|2|1|"},
        {"clientDelayMinutes", "others|clientDelayMinutes|4|0|"},
        {"ClientLoginStyle", "others|ClientLoginStyle|1|0|"},
        {"ShutDownFlag", "others|ShutDownFlag|1|0|"},
        {"ShowUseTime", "others|ShowUseTime|0|0|"},
        {"AutoCheckIn", "others|AutoCheckIn|0|0|"},
        {"AllowBundleTime", "others|AllowBundleTime|0|0|"},
        {"AllowSuspend", "others|AllowSuspend|0|0|"},
        {"NoEnoughTime", "others|NoEnoughTime|12|0|"},
    };
    // row() also shows the key type and the untouched columns, so a setter that wrote a second
    // value or a text by mistake would fail here.
    for (const auto& e : expected)
        EXPECT_EQ(row(e.key), QString::fromLatin1(e.row)) << e.key;

    // A second object has none of the values in memory, so what it returns must have come from the
    // rows. Its Load can succeed because SetClientLoginStyle added the required row above.
    CClientConfig reread(m_dal.get());
    ASSERT_TRUE(reread.Load());
    EXPECT_EQ(reread.GetMaxKeepTime2(), 90);
    EXPECT_EQ(reread.GetSelfChangeComputer2(), 1);
    EXPECT_EQ(reread.GetNoEnoughTime(), 12);
}

} // namespace
