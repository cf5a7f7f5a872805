// The local-mode tables on the private server: LocalConsume rows with their
// check values, and CheckOutInfo.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "core/crypto/crypto.h"
#include "core/util/workfolder.h"
#include "tablefixture.h"

using dbtest::TableTest;

namespace {

// Tests here count whole tables without a filter, so leftover rows in localconsume or checkoutinfo
// would break them. Both are therefore named in tables(), and each test saves the rows it needs
// itself.
class LocalModeTest : public TableTest {
protected:
    static void SetUpTestSuite() { openDatabase(QStringLiteral("nomi_test_localmode")); }
    static void TearDownTestSuite() { closeDatabase(); }
    QStringList tables() const override { return {QStringLiteral("localconsume"), QStringLiteral("checkoutinfo")}; }
};

// Builds a complete local stay whose texts follow from the negative member id: -3 gives card L3,
// name 本地用户3 and id number ID3. The check value is already made, so a caller that then changes a
// digested field must call MakeCheckData() again, or the row counts as altered.
CLocalConsumeInfo stay(int memberId, const QString& submitTime)
{
    CLocalConsumeInfo r;
    r.SubmitTime = submitTime;
    r.SerialNum = QStringLiteral("L%1").arg(-memberId);
    r.Name = QStringLiteral("本地用户%1").arg(-memberId);
    r.IdNumber = QStringLiteral("ID%1").arg(-memberId);
    r.MemberId = memberId;
    // The amounts agree with each other: 1000 paid in less 600 consumed leaves 400 to return.
    r.CreditAmount = 1000;
    r.ConsumeAmount = 600;
    r.ReturnAmount = 400;
    r.CheckinTime = QStringLiteral("2024-05-01 08:00:00");
    r.CheckoutTime = QStringLiteral("2024-05-01 10:00:00");
    r.TermId = QStringLiteral("T07");
    r.Operator = QStringLiteral("alice");
    r.ClassId = 9999;
    r.PayType = 1;
    r.PCClass = 2;
    // Must come after the assignments above, because the digest is taken over the values the
    // fields hold at this moment.
    r.MakeCheckData();
    return r;
}

// Constructing a record is what draws a serial number, so the order of the two declarations
// decides who gets 501 and who gets 502. The café id comes from the test's context, not from an
// argument.
TEST_F(LocalModeTest, NewRecordTakesTheCafeAndTheNextSerialNumber)
{
    CLocalConsumeInfo first;
    CLocalConsumeInfo second;
    EXPECT_EQ(first.NetbarId, 4101);
    EXPECT_EQ(first.SerialNo, 501);
    EXPECT_EQ(second.SerialNo, 502);
    EXPECT_EQ(first.MemberId, 0);
    EXPECT_TRUE(first.Name.isEmpty());
}

TEST_F(LocalModeTest, CheckDataIsTheKeyedDigestOfTheRow)
{
    const CLocalConsumeInfo r = stay(-3, QStringLiteral("2024-05-01 10:00:01"));
    // The digest's input is the fields joined without separators: card, name, id number, the three
    // amounts (1000, 600, 400), both times, terminal, operator, then the café key. Submit time,
    // member id, class, pay type and PC class are not in it, so changing those alone leaves the
    // check value as it was.
    EXPECT_EQ(r.CheckData, nomi::core::MD5Hex(QStringLiteral("L3本地用户3ID31000600400"
                                                             "2024-05-01 08:00:002024-05-01 10:00:00T07alice"
                                                             "cafe-psk-1")));
    // Another café key gives another value.
    CLocalConsumeInfo other = r;
    // The key is read from the context when MakeCheckData() runs. The copy has the same fields, so
    // a different value can only come from the key.
    m_ctx->psk = QStringLiteral("other");
    other.MakeCheckData();
    EXPECT_NE(other.CheckData, r.CheckData);
}

// Saves good rows, changes some of them by plain SQL behind the DAL's back, and lets
// GetLocalConsume recompute the digest to tell which were touched.
TEST_F(LocalModeTest, RowsReadBackTellWhetherTheyWereAltered)
{
    struct Case {
        int memberId;
        QString afterSave;   // statement run on the stored row
        bool listed;
        // 0 for a row that matches its check value, 1 for one that does not; not looked at when
        // the row is not listed.
        int dataStatus;
    };
    // Consumption changed from 600 to 100, or terminal T07 to T08, alters the digest's input and
    // gives status 1. A row without a check value is left out of the list altogether. An
    // upper-case check value still matches, so the comparison must ignore case.
    const Case cases[] = {
        {-1, {}, true, 0},
        {-2, QStringLiteral("update localconsume set consumeAmount = 100 where memberId = -2"), true, 1},
        {-3, QStringLiteral("update localconsume set checkData = null where memberId = -3"), false, 0},
        {-4, QStringLiteral("update localconsume set checkData = upper(checkData) where memberId = -4"), true, 0},
        {-5, QStringLiteral("update localconsume set termId = 'T08' where memberId = -5"), true, 1},
    };
    for (const Case& c : cases) {
        // The member id also supplies the last digit of the seconds: -4 is submitted at 10:00:04.
        // This yields a valid time only for ids down to -9.
        ASSERT_TRUE(m_dal->SaveLocalConsume(stay(c.memberId, QStringLiteral("2024-05-01 10:00:0%1").arg(-c.memberId))));
        if (!c.afterSave.isEmpty()) {
            ASSERT_EQ(db().exec(c.afterSave), QString());
        }
    }
    QList<CLocalConsumeInfo> rows;
    ASSERT_TRUE(m_dal->GetLocalConsume(rows));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.memberId);
        auto it = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.MemberId == c.memberId; });
        // Fatal on purpose: a listed row that is missing must stop the test before the iterator is
        // dereferenced below.
        ASSERT_EQ(it != rows.end(), c.listed);
        if (c.listed) {
            EXPECT_EQ(it->DataStatus, c.dataStatus);
        }
    }
    // Every column comes back as it was saved.
    const auto it = std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r.MemberId == -1; });
    ASSERT_NE(it, rows.end());
    // Built anew, this record draws a serial number of its own, so SerialNo cannot be compared
    // with the stored row's.
    const CLocalConsumeInfo expected = stay(-1, QStringLiteral("2024-05-01 10:00:01"));
    EXPECT_EQ(it->SubmitTime, expected.SubmitTime);
    EXPECT_EQ(it->NetbarId, 4101);
    EXPECT_EQ(it->SerialNum, expected.SerialNum);
    EXPECT_EQ(it->Name, expected.Name);
    EXPECT_EQ(it->CheckinTime, expected.CheckinTime);
    EXPECT_EQ(it->GetCheckoutTime(), expected.CheckoutTime);
    EXPECT_EQ(it->ReturnAmount, 400);
    EXPECT_EQ(it->PCClass, 2);
    EXPECT_EQ(it->CheckData, expected.CheckData);
}

TEST_F(LocalModeTest, SavingAMembersStayAgainUpdatesItsRowAndDeleteRemovesIt)
{
    ASSERT_TRUE(m_dal->SaveLocalConsume(stay(-1, QStringLiteral("2024-05-01 10:00:01"))));
    CLocalConsumeInfo again = stay(-1, QStringLiteral("2024-05-01 11:00:00"));
    again.ConsumeAmount = 900;
    // Consumption is part of the digest, so the value made inside stay() no longer fits after the
    // change to 900.
    again.MakeCheckData();
    ASSERT_TRUE(m_dal->SaveLocalConsume(again));
    // With a single row, max() is simply that row's value; a second row would show up as a count
    // of 2.
    EXPECT_EQ(row(QStringLiteral("select concat_ws('|', count(*), max(submitTime), max(consumeAmount)) "
                                 "from localconsume")),
              QStringLiteral("1|2024-05-01 11:00:00|900"));
    // A second member's row shows that the delete takes only the member it is given.
    ASSERT_TRUE(m_dal->SaveLocalConsume(stay(-2, QStringLiteral("2024-05-01 10:00:02"))));
    EXPECT_TRUE(m_dal->DeleteLocalConsume(-1));
    EXPECT_EQ(row(QStringLiteral("select group_concat(memberId) from localconsume")), QStringLiteral("-2"));
}

// On a strict server (MySQL's default mode) a local user's stay is stored
// with its ids whole: the café above 32767, the class above 127, a card
// number and a terminal name of the center's widths (the start-up update
// widened the table for them); only its free text is cut to the column (a
// log line for it), and an empty or zero time is none. A row the program
// made reads back unaltered (its check value is that of the texts stored);
// a row whose check value was not the program's stays so.
TEST_F(LocalModeTest, AStayIsStoredWithItsIdsWholeAndReadsBackUnaltered)
{
    // Without this mode the server would accept a zero date, and the check-out time below would
    // prove nothing.
    ASSERT_TRUE(row(QStringLiteral("select @@global.sql_mode")).contains(QLatin1String("NO_ZERO_DATE")));
    // Set before the records are built, since their constructor copies the café id from the
    // context.
    m_ctx->netBarId = 40001;
    CLocalConsumeInfo own = stay(-1, QStringLiteral("2024-05-01 10:00:01"));
    own.Name = QString(130, QChar(u'名'));
    own.TermId = QStringLiteral("VIP-ROOM-12");
    own.SerialNum = QStringLiteral("1234567890123456789012");
    own.PCClass = 300;
    own.CheckinTime.clear();
    own.CheckoutTime = QStringLiteral("0000-00-00 00:00:00");
    // Digested here with all 130 characters of the name and the zero check-out time, though the
    // table will hold 100 characters and null. The row must still read back with status 0, so
    // saving has to bring the check value into line with what is stored.
    own.MakeCheckData();
    CLocalConsumeInfo foreign = stay(-2, QStringLiteral("2024-05-01 10:00:02"));
    // As long as an MD5 hex digest but not this row's. Saving must keep the mismatch: a freshly
    // made value would pass the row off as unaltered.
    foreign.CheckData = QString(32, QChar(u'0'));
    dbtest::LogCapture log;
    ASSERT_TRUE(m_dal->SaveLocalConsume(own)) << CNomiDAL::LastError().toStdString();
    ASSERT_TRUE(m_dal->SaveLocalConsume(foreign)) << CNomiDAL::LastError().toStdString();
    EXPECT_EQ(log.lines().filter(QStringLiteral("localconsume.Name")).size(), 1) << log.lines().join(u'\n').toStdString();

    // concat_ws skips nulls, so ifnull keeps an absent time visible as 'none' instead of shifting
    // the later fields. char_length counts characters, not bytes, which matters for a name in
    // Chinese.
    EXPECT_EQ(row(QStringLiteral("select concat_ws('|', netBarId, char_length(name), termId, serialNum, "
                                 "ifnull(checkinTime, 'none'), ifnull(checkoutTime, 'none'), classId, pcClass, "
                                 "creditAmount, consumeAmount, returnAmount) from localconsume where memberId = -1")),
              QStringLiteral("40001|100|VIP-ROOM-12|1234567890123456789012|none|none|9999|300|1000|600|400"));
    QList<CLocalConsumeInfo> rows;
    ASSERT_TRUE(m_dal->GetLocalConsume(rows));
    ASSERT_EQ(rows.size(), 2);
    for (const CLocalConsumeInfo& r : rows) {
        SCOPED_TRACE(r.MemberId);
        EXPECT_EQ(r.DataStatus, r.MemberId == -1 ? 0 : 1);
        if (r.MemberId == -1) {
            EXPECT_EQ(r.NetbarId, 40001);
            EXPECT_EQ(r.ClassId, 9999);
            EXPECT_EQ(r.SerialNum, own.SerialNum);
        }
    }

    // Saved again (the same member's row edited), an empty time is none.
    own.CheckoutTime.clear();
    // The emptied check-out time is digested, so the value is made again before the row is saved
    // over itself.
    own.MakeCheckData();
    ASSERT_TRUE(m_dal->SaveLocalConsume(own)) << CNomiDAL::LastError().toStdString();
    EXPECT_EQ(row(QStringLiteral("select concat_ws('|', count(*), ifnull(max(checkoutTime), 'none')) "
                                 "from localconsume where memberId = -1")),
              QStringLiteral("1|none"));
}

// A card number or a terminal id longer than even the widened column is
// not stored cut (a second card with the same start would match it): the
// row is refused as its own fault and nothing is stored.
TEST_F(LocalModeTest, AStayWhoseCardOrTerminalDoesNotFitIsRefusedAndNotStored)
{
    CLocalConsumeInfo card = stay(-1, QStringLiteral("2024-05-01 10:00:01"));
    // Only this one field is too long, and the check value is made afterwards, so the refusal can
    // have no other cause. The terminal's row below is built the same way.
    card.SerialNum = QString(51, QChar(u'7'));
    card.MakeCheckData();
    CLocalConsumeInfo terminal = stay(-2, QStringLiteral("2024-05-01 10:00:02"));
    terminal.TermId = QString(31, QChar(u'T'));
    terminal.MakeCheckData();
    for (const auto& [r, column] : {std::pair{card, "localconsume.SerialNum"}, std::pair{terminal, "localconsume.TermId"}}) {
        SCOPED_TRACE(column);
        // The last error outlives the call that set it; cleared here, the second case cannot pass
        // on the first one's message.
        CNomiDAL::ClearLastError();
        EXPECT_FALSE(m_dal->SaveLocalConsume(r));
        EXPECT_EQ(CNomiDAL::LastFailure(), CNomiDAL::PermanentFailure);
        EXPECT_TRUE(CNomiDAL::LastError().contains(QLatin1String(column), Qt::CaseInsensitive))
            << CNomiDAL::LastError().toStdString();
    }
    EXPECT_EQ(row(QStringLiteral("select count(*) from localconsume")), QStringLiteral("0"));
}

// Every record gets the same check-out time, so a test that wants a later check-out of the same
// member must change checkOutTime itself.
CCheckOutInfo checkOut(int memberId, const QString& serialNum, int balance)
{
    CCheckOutInfo r;
    r.checkOutTime = QStringLiteral("2024-05-01 10:00:00");
    r.SerialNum = serialNum;
    r.ClassName = QStringLiteral("普通会员");
    r.TerminalId = QStringLiteral("T01");
    r.UserName = QStringLiteral("张三");
    r.PersonalId = QStringLiteral("ID-1");
    r.classState = 1;
    r.MemberId = memberId;
    r.ClassId = 2;
    r.BalanceMoney = balance;
    r.GuarantyMoney = 100;
    r.returnState = 1;
    return r;
}

TEST_F(LocalModeTest, CheckOutInfoKeepsOneRowPerMember)
{
    // A later check-out of the member replaces his row; the same check-out
    // written again (its member, card, terminal and time) writes nothing.
    ASSERT_TRUE(m_dal->AddCheckOutInfo(checkOut(9001, QStringLiteral("A1"), 500)));
    CCheckOutInfo later = checkOut(9001, QStringLiteral("A1"), 700);
    later.checkOutTime = QStringLiteral("2024-05-01 10:05:00");
    ASSERT_TRUE(m_dal->AddCheckOutInfo(later));
    // Only the balance differs now, and that does not make it a new check-out: the call succeeds
    // but the stored balance stays 700, as checked below.
    later.BalanceMoney = 900;
    ASSERT_TRUE(m_dal->AddCheckOutInfo(later));
    ASSERT_TRUE(m_dal->AddCheckOutInfo(checkOut(9002, QStringLiteral("B2"), 300)));

    dbtest::LogCapture log;
    QList<CCheckOutInfo> rows;
    ASSERT_TRUE(m_dal->GetCheckOutInfo(rows));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].GetSerialNum(), QStringLiteral("B2"));
    EXPECT_EQ(rows[1].MemberId, 9001);
    EXPECT_EQ(rows[1].BalanceMoney, 700);
    EXPECT_EQ(rows[1].GetUserName(), QStringLiteral("张三"));
    EXPECT_EQ(rows[1].GetCheckOutTime(), QStringLiteral("2024-05-01 10:05:00"));
    EXPECT_EQ(rows[1].GuarantyMoney, 100);
    EXPECT_EQ(rows[1].returnState, 1);
    EXPECT_EQ(log.lines().last(), QStringLiteral("16|GetCheckOutInfoEnd"));

    // Finds the row by card number and sets its return state. In the text below A11 is card A1
    // with state 1, untouched, and B20 is card B2 with state 0.
    ASSERT_TRUE(m_dal->UpdateLastUserInfo(QStringLiteral("B2"), 0));
    EXPECT_EQ(row(QStringLiteral("select group_concat(concat(serialNum, returnState) order by serialNum) "
                                 "from checkoutinfo")),
              QStringLiteral("A11,B20"));
}

// The member's earlier row cannot be deleted for its replacement: the
// check-out is not stored, the earlier row stays and the log says why.
TEST_F(LocalModeTest, AnEarlierRowThatCannotBeDeletedKeepsItsPlaceAndIsLogged)
{
    ASSERT_TRUE(m_dal->AddCheckOutInfo(checkOut(9001, QStringLiteral("A1"), 500)));
    // The trigger makes the server refuse deletes on this table while inserts still work, so only
    // the removal of the earlier row can fail.
    ASSERT_EQ(s_db->exec(QStringLiteral("create trigger checkoutinfo_kept before delete on checkoutinfo for each row "
                                        "signal sqlstate '45000' set message_text = 'disk quota exceeded'")),
              QString());
    CCheckOutInfo later = checkOut(9001, QStringLiteral("A1"), 700);
    // With an unchanged time this would count as the same check-out written again, and no delete
    // would be tried.
    later.checkOutTime = QStringLiteral("2024-05-01 10:05:00");
    QStringList lines;
    {
        dbtest::LogCapture log;
        EXPECT_FALSE(m_dal->AddCheckOutInfo(later));
        lines = log.lines();
    }
    // Dropped before the results are checked, because the suite shares one database and the
    // trigger would block deletes in later tests.
    ASSERT_EQ(s_db->exec(QStringLiteral("drop trigger checkoutinfo_kept")), QString());
    EXPECT_TRUE(lines.contains(QStringLiteral("0|CheckOutInfo表中有重复记录，删除失败"))) << lines.join(u'\n').toStdString();
    EXPECT_EQ(row(QStringLiteral("select group_concat(balanceMoney) from checkoutinfo")), QStringLiteral("500"));
}

TEST_F(LocalModeTest, ClearCheckOutInfoRemovesTheUploadFileAndEmptiesTheTable)
{
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString before = nomi::core::workFolder();
    nomi::core::setWorkFolder(work.path());
    // QFile creates a missing file but not a missing folder, so NomiConfig has to exist first.
    ASSERT_TRUE(QDir(work.path()).mkpath(QStringLiteral("NomiConfig")));
    const QString upload = work.filePath(QStringLiteral("NomiConfig/UploadInfo.dat"));

    // The second pass runs with no upload file: its absence must not make the clearing fail or
    // keep the rows.
    for (bool withFile : {true, false}) {
        SCOPED_TRACE(withFile);
        ASSERT_TRUE(m_dal->AddCheckOutInfo(checkOut(9001, QStringLiteral("A1"), 500)));
        if (withFile) {
            QFile f(upload);
            // Opening for writing is enough to create the file. It is closed at the end of this
            // block, before the clearing, since Windows does not delete a file that is still open.
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        EXPECT_TRUE(m_dal->ClearCheckOutInfo());
        EXPECT_FALSE(QFile::exists(upload));
        EXPECT_EQ(row(QStringLiteral("select count(*) from checkoutinfo")), QStringLiteral("0"));
    }
    // The work folder is a setting of the whole process; it is put back before the temporary
    // directory is removed at the end of the test.
    nomi::core::setWorkFolder(before);
}

}  // namespace
