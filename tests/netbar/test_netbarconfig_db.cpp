// CNetBarConfig on the private server: the database load, the ini fallback
// after a failed load, and the setters that write their rows at once.

#include "core/netbar/bosspassword.h"
#include "core/netbar/localsecret.h"
#include "core/netbar/netbarconfig.h"
#include "core/netbar/netbarenv.h"
#include "core/util/helpers.h"
#include "netbardbfixture.h"
#include "platform/text/ini.h"

using nomi::platform::getPrivateProfileString;
using nomi::platform::writePrivateProfileString;

namespace {

// Adds to the base fixture an ini file with a default boss digest, and the rows of a complete
// café. The tests start from seedCafe and take away or break single parts, or seed the few rows
// they need themselves.
class NetBarConfigDb : public NetBarDbTest {
protected:
    void SetUp() override
    {
        // The base part comes first: it checks the temporary folder that holds the ini file and
        // points the key store there, before anything is written.
        NetBarDbTest::SetUp();
        // The installation's default boss digest.
        ASSERT_TRUE(writePrivateProfileString(QStringLiteral("Install"), QStringLiteral("DefaultBossPwd"),
                                              nomi::core::BossPasswordDigest(QStringLiteral("install")), ini()));
    }
    // Every row and table that a complete load reads.
    void seedCafe()
    {
        seedText("ICControlVerID", QStringLiteral("42"));
        // One row carries three values: the ID 12345 in keyValue1, the domain 7 in keyValue2 and
        // the PSK in keyValue3.
        seed("currNetBar", 12345, 7, QStringLiteral("0123456789ABCDEF"));
        seedText("ICServerIPAddress", QStringLiteral("center.example"));
        // Port and path share one text, split at the slash: port 8081 and path "netbar".
        seedText("ICServerPort", QStringLiteral("8081/netbar"));
        seedText("standbyHost", QStringLiteral("standby.example:80"));
        seedText("ICGetTimeIPAddress", QStringLiteral("backup.example"));
        seedText("ICGetTimePort", QStringLiteral("9090/backup"));
        seedText("serverIP", QStringLiteral(" 192.168.1.5 "));
        // The type is 1 but the address is NULL. The row exists, so the load goes on and has to
        // find an address elsewhere.
        seed("AuditProxyAddr", 1, 0, QString());
        seedText("clientPassword", QStringLiteral("ABCDEF0123456789ABCDEF0123456789"));
        // The key type differs from the "others" of the remaining rows. SetBossPwd writes its row
        // with the same type.
        seed("BossPwd", 0, 0, nomi::core::BossPasswordDigest(QStringLiteral("boss")), "xxxx");
        seedNumber("BTLimitTime", 30);
        seedNumber("ClientVolume", 80);
        seedNumber("ReminderBalance", 0);
        // The first ID matches currNetBar, so that row gives the café's own name and the rounding
        // 2. The second can be reached only through its ID.
        ASSERT_EQ(db().exec(QStringLiteral("insert into netbarinfo (netbarId, netBarCaption, roundType) values "
                                           "(12345, '总店', 2), (200, '分店', 0)")),
                  QString());
        ASSERT_EQ(db().exec(QStringLiteral("insert into pcclass values (1, '大厅'), (2, '包间')")), QString());
        ASSERT_EQ(db().exec(QStringLiteral("insert into idtype values (11, '身份证'), (90, '护照')")), QString());
        ASSERT_EQ(db().exec(QStringLiteral("insert into memberclass values (1, '普通会员', 500, 1000, 1)")), QString());
    }
    // Asks the same helper at run time, because the address depends on the PC that runs the tests.
    QString ownIp()
    {
        QString ip;
        QString mac;
        nomi::core::GetLocalIpAndMac(ip, mac);
        return ip;
    }
};

TEST_F(NetBarConfigDb, CompleteLoadReadsEveryRowAndList)
{
    seedCafe();
    CNetBarConfig config(m_dal.get(), ini());
    ASSERT_TRUE(config.LoadFromDB());
    EXPECT_TRUE(config.IsLoadedFromDB());
    EXPECT_EQ(config.GetICControlVerID(), 42);
    EXPECT_EQ(config.GetNetBarId(), 12345);
    EXPECT_EQ(config.GetDomainId(), 7);
    EXPECT_EQ(config.GetNetBarPSK(), QStringLiteral("0123456789ABCDEF"));
    EXPECT_EQ(config.GetNetBarName(), QStringLiteral("总店"));
    // The list of names covers the other cafés too, not just the one in currNetBar.
    EXPECT_EQ(config.GetNetBarNameById(200), QStringLiteral("分店"));
    EXPECT_EQ(config.GetMainCenterIP(), QStringLiteral("center.example"));
    EXPECT_EQ(config.GetMainPort(), 8081);
    EXPECT_EQ(config.GetMainPath(), QStringLiteral("netbar"));
    EXPECT_EQ(config.GetStandbyHost(), QStringLiteral("standby.example:80"));
    EXPECT_EQ(config.GetBackupCenterIP(), QStringLiteral("backup.example"));
    EXPECT_EQ(config.GetBackupPort(), 9090);
    EXPECT_EQ(config.GetBackupPath(), QStringLiteral("backup"));
    // The blanks around the seeded address are cut off.
    EXPECT_EQ(config.GetLocalServerIP(), QStringLiteral("192.168.1.5"));
    // This row was not seeded. The load itself writes it, from the server address and port 8080.
    EXPECT_EQ(value3("localCenterAddress"), QStringLiteral("192.168.1.5:8080"));
    EXPECT_EQ(config.GetAuditProxyAddr(), QStringLiteral("192.168.1.5")); // empty row value
    EXPECT_EQ(config.GetAuditType(), 1);
    EXPECT_EQ(config.GetClientPassword(), QStringLiteral("ABCDEF0123456789ABCDEF0123456789"));
    EXPECT_TRUE(config.IsBossPassword(QStringLiteral("boss")));
    EXPECT_EQ(config.GetRoundType(), 2);
    EXPECT_EQ(config.GetPCClassName(2), QStringLiteral("包间"));
    EXPECT_EQ(config.GetIdTypeName(11), QStringLiteral("身份证"));
    EXPECT_EQ(config.GetUserClassName(1), QStringLiteral("普通会员"));
    EXPECT_TRUE(config.HasDepositClass());
    // Present rows, and defaults of missing ones.
    EXPECT_EQ(config.GetBTLimitTime(), 30);
    EXPECT_EQ(config.GetClientVolume(), 80);
    EXPECT_EQ(config.GetReminderBalance(), 0);
    // These three have no row in seedCafe, so the values are built-in defaults.
    EXPECT_EQ(config.GetSoftwareType(), 2);
    EXPECT_EQ(config.GetLocalModeStartKind(), 1);
    EXPECT_EQ(config.GetReminderAutoReturn(), 0);
    // The missing optional rows above must not leave a line in the log. An entry here would mean
    // that a seeded row was not read or that an optional one is treated as required.
    EXPECT_TRUE(log().isEmpty()) << log().join(u'\n').toStdString();
}

TEST_F(NetBarConfigDb, PortRowsWithoutPortOrPathChangeNothing)
{
    // The unloaded values are port 8080 and an empty path. "/center" has no port, so the whole
    // text is dropped, its path included. "8080" and "9000/" have no path, so only the port is
    // taken.
    const struct {
        const char* row;
        int port;
        const char* path;
    } cases[] = {{"8080/center", 8080, "center"}, {"8080", 8080, ""}, {"/center", 8080, ""}, {"9000/", 9000, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        // Each case starts from an empty table, otherwise a second ICServerPort row would join the
        // first.
        ASSERT_EQ(db().exec(QStringLiteral("truncate table systemconfig")), QString());
        seed("currNetBar", 1, 0, QString());
        seedText("ICServerPort", QString::fromLatin1(c.row));
        CNetBarConfig config(m_dal.get(), ini());
        // The result is not checked: there is no AuditProxyAddr row, so the load ends in false.
        // The port row is read before that point, which is all that this test needs.
        config.LoadFromDB();
        EXPECT_EQ(config.GetMainPort(), c.port);
        EXPECT_EQ(config.GetMainPath(), QString::fromLatin1(c.path));
    }
}

TEST_F(NetBarConfigDb, MissingRowsAreLoggedAndRequiredOnesFailTheLoad)
{
    // Without AuditProxyAddr the load fails although everything else is there.
    seedCafe();
    // Deleting the row is not the same as leaving its address empty: seedCafe's NULL address is
    // accepted, a row that is not there fails the load.
    ASSERT_EQ(db().exec(QStringLiteral("delete from systemconfig where keyString = 'AuditProxyAddr'")), QString());
    CNetBarConfig config(m_dal.get(), ini());
    EXPECT_FALSE(config.LoadFromDB());
    EXPECT_FALSE(config.IsLoadedFromDB());
    EXPECT_EQ(config.GetAuditProxyAddr(), QString());
    // A failed load does not roll back. Callers that go on after false see a mixture of values
    // read and start values.
    EXPECT_EQ(config.GetNetBarId(), 12345); // what was read before stays
    EXPECT_EQ(log(), QStringList{QStringLiteral("Read AuditProxyAddr Error!")});

    // Without currNetBar it fails at once.
    ASSERT_EQ(db().exec(QStringLiteral("truncate table systemconfig")), QString());
    clearLog();
    CNetBarConfig empty(m_dal.get(), ini());
    EXPECT_FALSE(empty.LoadFromDB());
    // Two lines show the difference between the rows: a missing ICControlVerID is logged and the
    // load goes on, a missing currNetBar is logged and ends it. Nothing after it is tried, so no
    // further lines appear.
    EXPECT_EQ(log(), (QStringList{QStringLiteral("Read ICControlVerID Error!"), QStringLiteral("Read NetBarId Error!")}));
}

TEST_F(NetBarConfigDb, EmptyServerAddressesBecomeThisPcsAddress)
{
    seed("currNetBar", 1, 0, QString());
    // Blanks only, which count as empty after trimming. The audit address below is NULL instead,
    // and both must lead to the same fallback.
    seedText("serverIP", QStringLiteral("  "));
    seedText("AuditProxyAddr", QString());
    CNetBarConfig config(m_dal.get(), ini());
    ASSERT_TRUE(config.LoadFromDB());
    EXPECT_EQ(config.GetLocalServerIP(), ownIp());
    EXPECT_EQ(config.GetAuditProxyAddr(), ownIp());
    // If the helper found no address, both comparisons above would hold with two empty texts and
    // prove nothing.
    EXPECT_FALSE(ownIp().isEmpty());
}

TEST_F(NetBarConfigDb, FailedLoadFallsBackToTheIniWithoutDuplicates)
{
    // The database gives the look-up lists, then fails at AuditProxyAddr.
    seedCafe();
    // The failure has to come late, after the look-up lists were filled, so that the ini fallback
    // meets lists that already have entries.
    ASSERT_EQ(db().exec(QStringLiteral("delete from systemconfig where keyString = 'AuditProxyAddr'")), QString());
    auto put = [&](const char* section, const char* key, const QString& value) {
        ASSERT_TRUE(
            writePrivateProfileString(QString::fromLatin1(section), QString::fromLatin1(key), value, ini()));
    };
    put("NetBar", "NetBarId", QStringLiteral("54321"));
    put("NetBar", "PCClassInfos", QStringLiteral("1:大厅|2:包间|"));
    put("Register", "IDTypeInfos", QStringLiteral("11:身份证|90:护照|"));
    put("Lantor", "LantorIP", QStringLiteral("10.1.1.1"));

    QStringList notices;
    // The notice is process-wide and refers to a local variable, so it must be removed before the
    // test returns.
    nomi::core::setDatabaseFailureNotice([&](const QString& text) { notices << text; });
    {
        // The block ends the object's life before the ini file is read again below, because the
        // destructor writes the copy.
        CNetBarConfig config(m_dal.get(), ini());
        EXPECT_FALSE(config.Load());
        EXPECT_EQ(notices, QStringList{QStringLiteral("数据库连接失败，部分功能无法正常使用！")});
        // The load had already taken 12345 from the database. The ini value replaces it.
        EXPECT_EQ(config.GetNetBarId(), 54321);
        EXPECT_EQ(config.GetLocalServerIP(), QStringLiteral("10.1.1.1"));
        // The database and the ini each list the same two entries. Adding them without a check
        // would give 4.
        EXPECT_EQ(config.GetIdTypes().size(), 2);
        EXPECT_EQ(config.GetPCClasses().size(), 2);
        EXPECT_EQ(config.GetUserClasses().size(), 1); // not kept in the ini: as the database gave it
    }
    nomi::core::setDatabaseFailureNotice({});
    // The destructor refreshed the copy; the lists are still listed once.
    EXPECT_EQ(getPrivateProfileString(QStringLiteral("Register"), QStringLiteral("IDTypeInfos"), QString(), ini()),
              QStringLiteral("11:身份证|90:护照|"));
}

TEST_F(NetBarConfigDb, UnreachableDatabaseUsesTheIni)
{
    ASSERT_TRUE(writePrivateProfileString(QStringLiteral("NetBar"), QStringLiteral("NetBarId"),
                                          QStringLiteral("777"), ini()));
    // No connection can be opened here, so unlike in the test before, nothing at all comes from
    // the database.
    CNomiDAL noDb(QStringLiteral("DSN=nomi_no_such_source;"));
    int notices = 0;
    nomi::core::setDatabaseFailureNotice([&](const QString&) { ++notices; });
    CNetBarConfig config(&noDb, ini());
    EXPECT_FALSE(config.Load());
    nomi::core::setDatabaseFailureNotice({});
    // A failed load must tell the user once, not once for each read that fails.
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(config.GetNetBarId(), 777);
    EXPECT_FALSE(config.IsLoadedFromDB());
}

TEST_F(NetBarConfigDb, ConfigurationThatCannotBeReadIsNeverTakenForItsDefaults)
{
    // A table the load reads is gone for a while (renamed): its reads fail,
    // which is not a missing row. The load fails and says so, and the last
    // values of the ini copy stand, not the built-in defaults.
    seedCafe();
    // The ini says 3 and the database says 2, so the rounding found later shows which source was
    // used, and any other value would be a built-in default.
    ASSERT_TRUE(writePrivateProfileString(QStringLiteral("NetBar"), QStringLiteral("RoundType"), QStringLiteral("3"),
                                          ini()));
    ASSERT_TRUE(writePrivateProfileString(QStringLiteral("NetBar"), QStringLiteral("NetBarId"),
                                          QStringLiteral("54321"), ini()));
    // The expected line for systemconfig ends with a blank, so more text has to follow it. The
    // line for a row that is merely missing ends at the exclamation mark and would not match,
    // which keeps the two situations apart.
    const struct {
        const char* table;
        const char* logged; // the first line of the failed read
    } cases[] = {{"netbarinfo", "Read NetBarInfo Error!"}, {"systemconfig", "Read ICControlVerID Error! "}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        const QString table = QString::fromLatin1(c.table);
        // Renaming makes the reads fail while the rows survive. The table gets its name back at
        // the end of each round, since the next round and the final load need it.
        ASSERT_EQ(db().exec(QStringLiteral("rename table %1 to %1_away").arg(table)), QString());
        clearLog();
        QStringList notices;
        nomi::core::setDatabaseFailureNotice([&](const QString& text) { notices << text; });
        {
            // The inner block destroys the object while the table is still away. Its destructor
            // refreshes the ini copy, and the second round expects 3 and 54321 again, so a failed
            // load must not put defaults into that copy.
            CNetBarConfig config(m_dal.get(), ini());
            EXPECT_FALSE(config.Load());
            EXPECT_FALSE(config.IsLoadedFromDB());
            EXPECT_EQ(notices.size(), 1);
            EXPECT_EQ(config.GetRoundType(), 3); // the refund's rounding: never "none" for "not read"
            // The fallback applies to the ID as well, even in the netbarinfo round, where
            // currNetBar itself can still be read.
            EXPECT_EQ(config.GetNetBarId(), 54321);
            ASSERT_FALSE(log().isEmpty());
            EXPECT_TRUE(log().first().startsWith(QLatin1String(c.logged))) << log().join(u'\n').toStdString();
        }
        nomi::core::setDatabaseFailureNotice({});
        ASSERT_EQ(db().exec(QStringLiteral("rename table %1_away to %1").arg(table)), QString());
    }
    // With the tables back the same load succeeds and reads the café's rule.
    CNetBarConfig config(m_dal.get(), ini());
    // A new object reads 2 from the database although the ini copy held 3: a successful load takes
    // precedence over the copy.
    EXPECT_TRUE(config.Load());
    EXPECT_EQ(config.GetRoundType(), 2);
}

TEST_F(NetBarConfigDb, SetMainCenterWritesOnlyWhatChanged)
{
    seed("currNetBar", 1, 0, QString());
    seedText("ICServerIPAddress", QStringLiteral("10.0.0.5"));
    seedText("ICServerPort", QStringLiteral("8080/center"));
    CNetBarConfig config(m_dal.get(), ini());
    // The setter compares with the values in memory, so they have to be loaded before anything can
    // count as unchanged.
    config.LoadFromDB();
    // Marks the host row: a rewrite would replace the mark.
    ASSERT_EQ(db().exec(QStringLiteral("update systemconfig set keyValue3 = 'mark' where keyString = "
                                       "'ICServerIPAddress'")),
              QString());

    // The host is the same as the loaded one and the port goes from 8080 to 9000. The empty second
    // argument means that the path stays, so the port row becomes "9000/center" while the host row
    // keeps its mark.
    config.SetMainCenter(QStringLiteral("10.0.0.5:9000"), QString());
    EXPECT_EQ(config.GetMainPort(), 9000);
    EXPECT_EQ(value3("ICServerIPAddress"), QStringLiteral("mark"));
    EXPECT_EQ(value3("ICServerPort"), QStringLiteral("9000/center"));
    // The client addresses are rewritten with the new port. Their "/netbar/" part is fixed and
    // does not follow the center path, which is "center" here.
    const struct {
        const char* key;
        const char* url;
    } urls[] = {{"checkinURL", "http://10.0.0.5:9000/netbar/services/Checkin"},
                {"checkoutURL", "http://10.0.0.5:9000/netbar/services/Checkout"},
                {"freezeURL", "http://10.0.0.5:9000/netbar/services/Freeze"},
                {"SyncTimeURL", "http://10.0.0.5:9000/netbar/services/GetTime"},
                {"lockScreenURL", "http://10.0.0.5:9000/netbar/ad/index.jsp"},
                {"AssetStatusURL", "http://10.0.0.5:9000/netbar/services/AssetStatus"}};
    for (const auto& u : urls)
        EXPECT_EQ(value3(u.key), QString::fromLatin1(u.url)) << u.key;

    // Without ":" no host or port changes, the addresses take the whole text.
    config.SetMainCenter(QStringLiteral("center.example"), QString());
    // The text has no colon, so it is not split and memory keeps the old host and port. The client
    // addresses are still built from it as given, without a port, and so differ from the stored
    // center.
    EXPECT_EQ(config.GetMainCenterIP(), QStringLiteral("10.0.0.5"));
    EXPECT_EQ(config.GetMainPort(), 9000);
    EXPECT_EQ(value3("checkinURL"), QStringLiteral("http://center.example/netbar/services/Checkin"));

    // A new host is written.
    config.SetMainCenter(QStringLiteral("10.0.0.6:9000"), QString());
    EXPECT_EQ(value3("ICServerIPAddress"), QStringLiteral("10.0.0.6"));
}

TEST_F(NetBarConfigDb, NewCenterPathAloneSurvivesTheNextStart)
{
    seed("currNetBar", 1, 0, QString());
    seed("AuditProxyAddr", 0, 0, QStringLiteral("audit"));
    // The host has no row yet, while port and path do. SetMainCenter below gives the same port
    // 8080 and changes only the path.
    seedText("ICServerPort", QStringLiteral("8080/center"));
    {
        // The object is destroyed before the next one loads, as at a restart of the program, so
        // the new path has to come from stored data.
        CNetBarConfig config(m_dal.get(), ini());
        config.LoadFromDB();
        config.SetMainCenter(QStringLiteral("10.0.0.5:8080"), QStringLiteral("center2"));
        config.SetBackupCenter(QStringLiteral("10.0.0.9:8080"), QStringLiteral("spare"));
    }
    // The path has no row of its own. If a port change alone caused a write, "center2" would be
    // lost here.
    EXPECT_EQ(value3("ICServerPort"), QStringLiteral("8080/center2"));
    EXPECT_EQ(value3("ICGetTimePort"), QStringLiteral("8080/spare"));
    CNetBarConfig next(m_dal.get(), ini());
    // The audit row seeded above lets this load run to its end, but the test relies only on the
    // values checked below.
    next.LoadFromDB();
    EXPECT_EQ(next.GetMainPath(), QStringLiteral("center2"));
    EXPECT_EQ(next.GetBackupCenterIP(), QStringLiteral("10.0.0.9"));
    EXPECT_EQ(next.GetBackupPath(), QStringLiteral("spare"));
    // The backup center has four client addresses, with the suffix _1.
    EXPECT_EQ(value3("SyncTimeURL_1"), QStringLiteral("http://10.0.0.9:8080/netbar/services/GetTime"));
    // The main center has six client addresses. The lock screen and asset status ones have no
    // counterpart for the backup center, so no row may appear.
    EXPECT_EQ(rows("lockScreenURL_1"), 0);
    EXPECT_EQ(rows("AssetStatusURL_1"), 0);
}

TEST_F(NetBarConfigDb, SettersWriteTheirRowsAtOnce)
{
    // Nothing is loaded and the table is empty, so each setter must add its row when it is
    // missing.
    CNetBarConfig config(m_dal.get(), ini());
    // ID and PSK go into the currNetBar row, and SetDomainId then fills keyValue2 of the same row.
    // The row must end as 12345, 9 and the PSK, with neither call wiping the other's part.
    config.SetNetBarId(12345, QStringLiteral("0123456789ABCDEF"));
    config.SetDomainId(9);
    config.SetBossPwd(QStringLiteral("new-boss"));
    config.SetSoftwareType(3);
    config.SetStandbyHost(QStringLiteral("standby:80"));
    // Address and type also share a row: keyValue3 takes the address and keyValue1 the type 4.
    config.SetAuditProxyAddr(QStringLiteral("10.2.2.2"));
    config.SetAuditType(4);
    // A bare host is expanded into complete addresses, spread over several numbered rows. Numbers
    // 1 and 4 get the front page, number 5 the advertising page.
    config.SetIncrementHost(QStringLiteral("income.example"));
    config.SetQuesselResource(QStringLiteral("res"));
    // The interval lands in keyValue1 of the quesselResource row, next to the text set just
    // before.
    config.SetResourceUpdateInterval(15);
    config.SetBTLimitTime(20);
    config.SetForeRealName(1);
    config.SetLocalModeStartKind(2);
    config.SetReminderBalance(0);
    config.SetReminderAutoReturn(1);
    config.SetUserRCheckIn(1);
    config.SetClientVolume(70);

    const QString boss = nomi::core::BossPasswordDigest(QStringLiteral("new-boss"));
    // The rows are QString here and not char pointers, since the boss digest is computed at run
    // time.
    const struct {
        const char* key;
        QString row;
    } expected[] = {
        {"currNetBar", QStringLiteral("others|currNetBar|12345|9|0123456789ABCDEF")},
        {"BossPwd", QStringLiteral("xxxx|BossPwd|0|0|") + boss},
        {"SoftwareType", QStringLiteral("xxxx|SoftwareType|3|0|")},
        {"standbyHost", QStringLiteral("others|standbyHost|0|0|standby:80")},
        {"AuditProxyAddr", QStringLiteral("others|AuditProxyAddr|4|0|10.2.2.2")},
        {"Increment_addr1", QStringLiteral("others|Increment_addr1|0|0|http://income.example/quessel/front/index.jsp")},
        {"Increment_addr4", QStringLiteral("others|Increment_addr4|0|0|http://income.example/quessel/front/index.jsp")},
        {"Increment_addr5",
         QStringLiteral("others|Increment_addr5|0|0|http://income.example/quessel/interface/termadvertise.jsp")},
        {"quesselResource", QStringLiteral("others|quesselResource|15|0|res")},
        {"BTLimitTime", QStringLiteral("others|BTLimitTime|20|0|")},
        {"ForeRealName", QStringLiteral("others|ForeRealName|1|0|")},
        {"LocalModeStartKind", QStringLiteral("others|LocalModeStartKind|2|0|")},
        {"ReminderBalance", QStringLiteral("others|ReminderBalance|0|0|")},
        {"ReminderAutoReturn", QStringLiteral("others|ReminderAutoReturn|1|0|")},
        {"UserRCheckIn", QStringLiteral("others|UserRCheckIn|1|0|")},
        {"ClientVolume", QStringLiteral("others|ClientVolume|70|0|")},
    };
    for (const auto& e : expected)
        EXPECT_EQ(row(e.key), e.row) << e.key;
    // Nobody set this value directly: SetAuditType(4) turned it on as a side effect.
    EXPECT_EQ(config.GetGintNeedActivation(), 1); // a non-zero audit type

    // The domain is written only when it changes.
    ASSERT_EQ(db().exec(QStringLiteral("update systemconfig set keyValue2 = 99 where keyString = 'currNetBar'")),
              QString());
    // The object still holds 9 and compares with that, not with the row. The 99 written behind its
    // back therefore stays, which proves that no write took place.
    config.SetDomainId(9);
    EXPECT_EQ(row("currNetBar"), QStringLiteral("others|currNetBar|12345|99|0123456789ABCDEF"));

    // A failed write keeps the new value in memory.
    CNomiDAL noDb(QStringLiteral("DSN=nomi_no_such_source;"));
    // The setter must not undo the value when the write fails, so the running program and the
    // database can differ afterwards.
    CNetBarConfig offline(&noDb, ini());
    offline.SetClientVolume(10);
    EXPECT_EQ(offline.GetClientVolume(), 10);
}

TEST_F(NetBarConfigDb, OptionTextSetsOptionsAndWritesTheClientRows)
{
    // The first option text must leave these values alone and the second must change keyValue1
    // only, so both start with recognisable numbers.
    seedNumber("MaxKeepTime", 5, 7);
    CNetBarConfig config(m_dal.get(), ini());
    EXPECT_TRUE(config.ParseRealNameOptions(
        QStringLiteral("GintMustScan=1;gstrKillCaptions = Game Window ;foo;gintsfreg=x")));
    // Names match without regard to case, and blanks around the equals sign and at the ends are
    // dropped.
    EXPECT_EQ(config.GetGintMustScan(), 1);
    // The caption text is stored in lower case.
    EXPECT_EQ(config.GetGstrKillCaptions(), QStringLiteral("game window"));
    // "x" is not a number, so the option reads as 0.
    EXPECT_EQ(config.GetGintSfreg(), 0);
    // Four items are kept, although "foo" has no equals sign and sets nothing.
    EXPECT_EQ(config.GetOptionItems().size(), 4);
    // Parsing also writes client rows for options that the text does not name: no item mentions
    // unlocking, yet DisallowUnlock gets a row with 0.
    EXPECT_EQ(row("AllowChangePwd"), QStringLiteral("others|AllowChangePwd|1|0|"));
    EXPECT_EQ(row("DisallowUnlock"), QStringLiteral("xxxx|DisallowUnlock|0|0|"));
    EXPECT_EQ(row("MaxKeepTime"), QStringLiteral("others|MaxKeepTime|5|7|"));

    // Items without "=" and options no item names keep their values.
    config.ParseRealNameOptions(QStringLiteral("gintmustscan;gintdisallowunlock=2;gintglwpassword=2"));
    // The new text names this option without a value, so the 1 from the first text stays. A new
    // text changes options one by one and does not reset the others.
    EXPECT_EQ(config.GetGintMustScan(), 1);
    EXPECT_EQ(config.GetGstrKillCaptions(), QStringLiteral("game window"));
    EXPECT_EQ(config.GetGintDisallowUnlock(), 2);
    EXPECT_EQ(row("AllowChangePwd"), QStringLiteral("others|AllowChangePwd|0|0|"));
    EXPECT_EQ(row("DisallowUnlock"), QStringLiteral("xxxx|DisallowUnlock|2|0|"));
    // The first value goes from 5 to 3 after this text, and the 7 in keyValue2 has to survive the
    // write.
    EXPECT_EQ(row("MaxKeepTime"), QStringLiteral("others|MaxKeepTime|3|7|"));

    // The first listed name found in an item wins.
    config.ParseRealNameOptions(QStringLiteral("gintenablephoto_gintshenzhen=4"));
    // Names are searched inside the item and not compared with the whole of it, so this item
    // matches two of them. The winner is the one that comes first in the code's own list, not the
    // one further left in the text. Reordering that list would change which option is set.
    EXPECT_EQ(config.GetGintShenzhen(), 4);
    EXPECT_EQ(config.GetGintEnablePhoto(), 0);
}

TEST_F(NetBarConfigDb, PskReachesTheIniOnlyProtected)
{
    seedCafe();
    {
        CNetBarConfig config(m_dal.get(), ini());
        ASSERT_TRUE(config.Load());
    }
    const QString stored =
        getPrivateProfileString(QStringLiteral("NetBar"), QStringLiteral("NetBarPSK"), QString(), ini());
    // Both checks are needed: the stored text must have the protected form, and the seeded key
    // must not appear anywhere inside it.
    EXPECT_TRUE(nomi::core::LocalSecretBox::isProtectedText(stored));
    EXPECT_FALSE(stored.contains(QStringLiteral("0123456789ABCDEF")));
    // An ordinary value from the same load is stored as plain text. "netbar" comes from the port
    // row "8081/netbar" and shows that the copy was really written from the database values.
    EXPECT_EQ(getPrivateProfileString(QStringLiteral("Center"), QStringLiteral("MainPath"), QString(), ini()),
              QStringLiteral("netbar"));
}

} // namespace
