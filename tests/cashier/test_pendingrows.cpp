// The pending rows journal against the database in MariaDB's default
// (strict) mode, as a café's own server runs: a row the database refuses
// for good is set aside and stops nothing, an unreadable journal is kept
// aside, rows of a kind this build does not know stay, the cashier's box
// opens after the journal is released, a database that cannot be reached
// is not tried on every row, its outage is told once (by the database's
// notice where there is one), a row of a member whose rows wait is kept
// behind them without a pass on the caller's thread, and a row behind
// another session's lock waits and lands once.

#include "cashierfixture.h"
#include "cuttingforwarder.h"
#include "refusedinsert.h"

#include "center/cashier/pendingrows.h"
#include "center/link/centerenv.h"
#include "core/db/dalcontext.h"
#include "core/db/dblog.h"
#include "core/util/workfolder.h"
#include "platform/db/connectionsettings.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

using namespace cashiertest;
using namespace nomi::center;

namespace {

class Journal : public CashierTest {
protected:
    void SetUp() override
    {
        CashierTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The tests' server runs in MySQL's default mode (MariaDB's
        // strictness and more), as scripts/common.sh starts it and as the
        // desk's sessions take it: a value that does not fit its column is
        // an error, not a warning with the value cut, and so is the zero
        // date.
        const QString mode = db().scalar(QStringLiteral("select @@global.sql_mode"));
        for (const char* part : {"STRICT_TRANS_TABLES", "NO_ZERO_DATE", "NO_ZERO_IN_DATE", "ONLY_FULL_GROUP_BY",
                                 "ERROR_FOR_DIVISION_BY_ZERO"})
            ASSERT_TRUE(mode.contains(QLatin1String(part)))
                << part << " is not in the server's mode " << mode.toStdString();
        for (const char* table : {"shiftcash", "memberupgrade", "retailvoucher", "retaildetail", "storetotal",
                                  "pendingrowsdone", "cardcredited", "cardopen"})
            ASSERT_EQ(db().exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table))), QString()) << table;
        CPendingRows::SetUnreachablePause(std::chrono::minutes(10));
    }

    void TearDown() override
    {
        CPendingRows::SetUnreachablePause(std::chrono::seconds(20));
        CashierTest::TearDown();
    }

    // A credit of the center for member 1001, told apart by its refNo.
    static CCreditedInfo credit(int refNo)
    {
        CCreditedInfo row;
        row.creditDate = QStringLiteral("2026-12-14 10:00:00");
        row.netBarId = kNetBarId;
        row.refNo = refNo;
        row.serialNo = refNo;
        row.memberId = 1001;
        row.creditAmount = 1000 + refNo;
        row.operatorName = QStringLiteral("alice");
        return row;
    }

    // A credit's entry as the journal keeps it.
    static QJsonObject creditEntry(int refNo)
    {
        const CCreditedInfo c = credit(refNo);
        return QJsonObject{{QStringLiteral("kind"), QStringLiteral("credited")},
                           {QStringLiteral("creditDate"), c.creditDate},
                           {QStringLiteral("netBarId"), c.netBarId},
                           {QStringLiteral("refNo"), c.refNo},
                           {QStringLiteral("serialNo"), c.serialNo},
                           {QStringLiteral("memberId"), c.memberId},
                           {QStringLiteral("creditAmount"), c.creditAmount}};
    }

    QString credits() { return db().scalar(QStringLiteral("select group_concat(refNo order by refNo) from credited")); }

    // The files beside the journal whose names hold the tag.
    QStringList sideFiles(const QString& tag) const
    {
        const QFileInfo journal(CPendingRows::FilePath());
        return QDir(journal.absolutePath())
            .entryList({journal.completeBaseName() + u'.' + tag + QStringLiteral("-*.json")}, QDir::Files, QDir::Name);
    }

    static QJsonArray readList(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).array();
    }

    static bool writeJournal(const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(CPendingRows::FilePath()).absolutePath());
        QFile file(CPendingRows::FilePath());
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }
};

} // namespace

TEST_F(Journal, ARowRefusedForGoodIsSetAsideAndTheNextCreditLandsAtOnce)
{
    ASSERT_EQ(db().exec(QStringLiteral("insert into retailvoucher (voucherNo, refNo, retailType) values ('V7', 1, 1)")),
              QString());

    CShiftCashInfo shift;
    shift.onDutyTime = QStringLiteral("2026-12-14 08:00:00");
    shift.offDutyTime = QStringLiteral("2026-12-14 16:00:00");
    shift.operatorName = QStringLiteral("alice");
    shift.cashRegisterId = kCashRegister;
    // A date that does not exist is refused.
    shift.offDutyTime = QStringLiteral("2026-12-32 16:00:00");

    CMemberUpgradeInfo upgrade;
    upgrade.operationTime = QStringLiteral("2026-12-14 09:10:00");
    upgrade.netBarId = kNetBarId;
    upgrade.refNo = 41;
    upgrade.memberId = 1001;
    upgrade.classId = 2;
    CMemberUpgradeInfo badTime = upgrade;
    badTime.operationTime = QStringLiteral("2026-12-32 09:10:00");

    CCreditedInfo badDate = credit(90);
    badDate.creditDate = QStringLiteral("2026-13-45 10:00:00");

    CRetailVoucherInfo sale;
    sale.netBarId = kNetBarId;
    sale.storeId = 1;
    sale.refNo = 2;
    sale.retailType = 1;
    sale.voucherTime = QStringLiteral("2026-12-14 09:20:00");
    CRetailDetailInfo line;
    line.commodityCode = QStringLiteral("C001");
    line.quantity = 1;
    CRetailVoucherInfo clashing = sale;
    clashing.voucherNo = line.voucherNo = QStringLiteral("V7");

    CCreditedInfo cardCredit = credit(91);
    cardCredit.category = QStringLiteral("XN");
    cardCredit.cardSerial = QStringLiteral("8");
    cardCredit.creditDate = QStringLiteral("2026-12-32 10:00:00");

    CCardOpenInfo opening;
    opening.operationDateTime = QStringLiteral("2026-12-32 08:30:00");
    opening.netBarId = kNetBarId;
    opening.refNo = 93;
    opening.serialNo = 93;
    opening.memberId = 1001;
    opening.deposit = 2000;
    opening.serialNum = QStringLiteral("A1000001");

    CMemberBalanceInfo member;
    member.memberId = 1001;
    member.serailNum = QStringLiteral("A1000001");
    member.memberName = QStringLiteral("会员");
    member.answeredAt = QStringLiteral("2026-13-45 10:00:00");

    struct Case {
        const char* name;
        std::function<bool()> store;
        QString kind;    // of the entry set aside
        QString told;    // the row as the cashier is told of it
        QString reason;  // part of the reason given
        QString undo;    // a statement that puts the database back
    };
    const Case cases[] = {
        {"a hand-over whose end does not exist", [&] { return CPendingRows::StoreShiftCash(shift); },
         QStringLiteral("shiftcash"), QStringLiteral("交班记录（alice，2026-12-14 08:00:00 至 2026-12-32 16:00:00）"),
         QStringLiteral("Incorrect datetime value"), {}},
        {"an upgrade of a time that does not exist", [&] { return CPendingRows::StoreMemberUpgrade(badTime); },
         QStringLiteral("memberupgrade"), QStringLiteral("升级记录（用户号1001，2026-12-32 09:10:00）"),
         QStringLiteral("Incorrect datetime value"), {}},
        // Named by the account the member has in the online list (the
        // upgrades above: by the id, the member not being online).
        {"a credit of a date that does not exist",
         [&] {
             CActiveMemberRecord online;
             online.memberId = 1001;
             online.netId = QStringLiteral("A1000001");
             m_members->AddOrUpdate(online, false);
             const bool stored = CPendingRows::StoreCredited(badDate);
             m_members->RemoveMember(1001);
             return stored;
         },
         QStringLiteral("credited"), QStringLiteral("充值记录（账号A1000001，金额10.90元，2026-13-45 10:00:00）"),
         QStringLiteral("Incorrect datetime value"), {}},
        {"a sale without a voucher number", [&] { return CPendingRows::StoreRetail(sale, {line}); },
         QStringLiteral("retail"), QStringLiteral("销售单（单号，2026-12-14 09:20:00）"),
         QStringLiteral("no voucher number"), {}},
        {"a sale whose number is another voucher's", [&] { return CPendingRows::StoreRetail(clashing, {line}); },
         QStringLiteral("retail"), QStringLiteral("销售单（单号V7，2026-12-14 09:20:00）"),
         QStringLiteral("voucher V7 is stored already for another sale"), {}},
        {"a card credit of a date that does not exist",
         [&] { return CPendingRows::StoreCardCredited(cardCredit); }, QStringLiteral("cardcredited"),
         QStringLiteral("充值卡充值记录（用户号1001，金额10.91元，2026-12-32 10:00:00）"),
         QStringLiteral("Incorrect datetime value"), {}},
        // Neither the opening nor its member row may stay.
        {"a card opening of a time that does not exist",
         [&] { return CPendingRows::StoreCardOpen(opening); }, QStringLiteral("cardopen"),
         QStringLiteral("开户记录（账号%1，2026-12-32 08:30:00）").arg(opening.serialNum),
         QStringLiteral("Incorrect datetime value"), {}},
        // A balance answer's member row: its other failures are not shown
        // to the cashier, but a refusal for good is.
        {"a member answered at a time that does not exist", [&] { return CPendingRows::StoreMember(member); },
         QStringLiteral("member"), QStringLiteral("用户资料（账号A1000001）"),
         QStringLiteral("Incorrect datetime value"), {}},
    };
    int refNo = 100;
    int aside = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_desktop->boxes.clear();
        const bool stored = c.store();
        if (!c.undo.isEmpty()) {
            ASSERT_EQ(db().exec(c.undo), QString());
        }
        EXPECT_FALSE(stored);
        EXPECT_EQ(CPendingRows::Count(), 0);

        // The entry is in a file of its own, with the reason; the cashier
        // is told once, of the row and the reason.
        const QStringList files = sideFiles(QStringLiteral("refused"));
        ASSERT_EQ(files.size(), ++aside);
        const QString file = QFileInfo(CPendingRows::FilePath()).absolutePath() + u'/' + files.last();
        const QJsonArray kept = readList(file);
        ASSERT_EQ(kept.size(), 1);
        EXPECT_EQ(kept[0].toObject().value(QStringLiteral("kind")).toString(), c.kind);
        EXPECT_TRUE(kept[0].toObject().value(QStringLiteral("refusedReason")).toString().contains(c.reason))
            << kept[0].toObject().value(QStringLiteral("refusedReason")).toString().toStdString();
        ASSERT_EQ(m_desktop->boxes.size(), 1);
        const QString& box = m_desktop->boxes[0];
        EXPECT_TRUE(box.contains(c.told)) << box.toStdString();
        EXPECT_TRUE(box.contains(c.reason)) << box.toStdString();
        EXPECT_TRUE(box.contains(file)) << box.toStdString();

        // The next credit lands at once, without a box.
        ++refNo;
        EXPECT_TRUE(CPendingRows::StoreCredited(credit(refNo)));
        EXPECT_TRUE(credits().endsWith(QString::number(refNo))) << credits().toStdString();
        EXPECT_EQ(m_desktop->boxes.size(), 1);
    }
    EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from credited")), QString::number(refNo - 100));
    EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from memberupgrade")), QStringLiteral("0"));
    EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from retaildetail")), QStringLiteral("0"));
    for (const char* table : {"cardcredited", "returned", "cardopen", "member"})
        EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from %1").arg(QLatin1String(table))), QStringLiteral("0"))
            << table;
}

TEST_F(Journal, RowsWhoseTableIsAwayWaitAndLandOnceItIsBack)
{
    CStoreStockIn stockIn;
    stockIn.storeId = 1;
    stockIn.netBarId = kNetBarId;
    stockIn.lines = {{QStringLiteral("C001"), 6}};

    CReturnedInfo refund;
    refund.returnDate = QStringLiteral("2026-12-14 11:00:00");
    refund.netBarId = kNetBarId;
    refund.refNo = 92;
    refund.serialNo = 92;
    refund.memberId = 1001;
    refund.returnAmount = 1730;
    refund.deposit = 500;

    // A table missing is the database's fault, not the row's: each row is
    // kept, the cashier told once for each fault, and a later row of the
    // refund's member waits behind it.
    ASSERT_EQ(db().exec(QStringLiteral("rename table returned to returnedAway")), QString());
    ASSERT_EQ(db().exec(QStringLiteral("rename table PendingRowsDone to PendingRowsDoneAway")), QString());
    EXPECT_FALSE(CPendingRows::StoreReturned(refund));
    EXPECT_FALSE(CPendingRows::StoreStockIn(stockIn));
    EXPECT_FALSE(CPendingRows::StoreCredited(credit(93)));
    EXPECT_EQ(CPendingRows::Count(), 3);
    ASSERT_EQ(m_desktop->boxes.size(), 2) << m_desktop->boxes.join(u'|').toStdString();
    EXPECT_TRUE(m_desktop->boxes[0].contains(QStringLiteral("returned")));
    EXPECT_TRUE(m_desktop->boxes[1].contains(QStringLiteral("PendingRowsDone"), Qt::CaseInsensitive));
    for (const QString& box : m_desktop->boxes)
        EXPECT_TRUE(box.contains(CPendingRows::FilePath())) << box.toStdString();
    EXPECT_EQ(sideFiles(QStringLiteral("refused")), QStringList());
    EXPECT_EQ(credits(), QStringLiteral("<null>"));

    ASSERT_EQ(db().exec(QStringLiteral("rename table returnedAway to returned")), QString());
    ASSERT_EQ(db().exec(QStringLiteral("rename table PendingRowsDoneAway to PendingRowsDone")), QString());
    EXPECT_EQ(CPendingRows::Complete(), 0);
    EXPECT_EQ(CPendingRows::Complete(), 0);
    EXPECT_EQ(db().scalar(QStringLiteral("select concat_ws('|', count(*), sum(returnAmount)) from returned")),
              QStringLiteral("1|1730"));
    EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from pendingrowsdone")), QStringLiteral("1"));
    EXPECT_EQ(credits(), QStringLiteral("93"));
    EXPECT_EQ(m_desktop->boxes.size(), 2);
}

TEST_F(Journal, ASetAsideRowStaysAsideAfterARestartAndGoesBackFromTheRetryFolder)
{
    // A journal and side files where an earlier build kept them: a credit
    // still pending, a credit set aside for a table that was away (a sound
    // row), and an upgrade set aside for a class its column (narrowed by
    // the café's administrator) cannot hold.
    const QString oldFolder = m_dir.filePath(QStringLiteral("NomiTemp"));
    ASSERT_TRUE(QDir().mkpath(oldFolder));
    auto writeFile = [](const QString& path, const QJsonArray& list) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(list).toJson()) > 0;
    };
    QJsonObject tableAway = creditEntry(32);
    tableAway.insert(QStringLiteral("refusedAt"), QStringLiteral("2026-12-01 10:00:00"));
    tableAway.insert(QStringLiteral("refusedReason"), QStringLiteral("Table 'netbar.credited' doesn't exist"));
    const QJsonObject upgrade{{QStringLiteral("kind"), QStringLiteral("memberupgrade")},
                              {QStringLiteral("operationTime"), QStringLiteral("2026-12-01 09:00:00")},
                              {QStringLiteral("netBarId"), kNetBarId},
                              {QStringLiteral("refNo"), 33},
                              {QStringLiteral("serialNo"), 0},
                              {QStringLiteral("memberId"), 1002},
                              {QStringLiteral("classId"), 300},
                              {QStringLiteral("oldClassId"), 0},
                              {QStringLiteral("reason"), QStringLiteral("老顾客")},
                              {QStringLiteral("operator"), QString()}};
    QJsonObject tooLong = upgrade;
    tooLong.insert(QStringLiteral("refusedAt"), QStringLiteral("2026-12-01 10:00:01"));
    tooLong.insert(QStringLiteral("refusedReason"), QStringLiteral("Out of range value for column 'classId' at row 1"));
    ASSERT_EQ(db().exec(QStringLiteral("alter table memberupgrade modify classId tinyint default '0'")), QString());
    ASSERT_TRUE(writeFile(oldFolder + QStringLiteral("/PendingRows.json"), QJsonArray{creditEntry(31)}));
    ASSERT_TRUE(writeFile(oldFolder + QStringLiteral("/PendingRows.refused-20261201-100000-000.json"), {tableAway}));
    ASSERT_TRUE(writeFile(oldFolder + QStringLiteral("/PendingRows.refused-20261201-100001-000.json"), {tooLong}));

    // At its first look the journal takes them over into the café's data;
    // the sound row comes back from its side file and lands.
    EXPECT_EQ(CPendingRows::FilePath(), m_dir.filePath(QStringLiteral("NomiConfig/PendingRows/PendingRows.json")));
    EXPECT_EQ(CPendingRows::Complete(), 0);
    EXPECT_EQ(credits(), QStringLiteral("31,32"));
    EXPECT_EQ(QDir(oldFolder).entryList({QStringLiteral("PendingRows*")}, QDir::Files), QStringList());
    ASSERT_EQ(sideFiles(QStringLiteral("refused")), QStringList{QStringLiteral("PendingRows.refused-20261201-100001-000.json")});
    EXPECT_EQ(m_desktop->boxes, QStringList());

    // The same row again, after a restart of the program: it is set aside
    // already, so neither a new file nor a new box.
    const QString work = m_dir.path();
    QTemporaryDir elsewhere;
    nomi::core::setWorkFolder(elsewhere.path());
    EXPECT_EQ(CPendingRows::Count(), 0);
    nomi::core::setWorkFolder(work);
    CMemberUpgradeInfo again;
    again.operationTime = QStringLiteral("2026-12-01 09:00:00");
    again.netBarId = kNetBarId;
    again.refNo = 33;
    again.memberId = 1002;
    again.classId = 300;
    again.reason = QStringLiteral("老顾客");
    EXPECT_FALSE(CPendingRows::StoreMemberUpgrade(again));
    EXPECT_EQ(sideFiles(QStringLiteral("refused")).size(), 1);
    EXPECT_EQ(m_desktop->boxes, QStringList());
    EXPECT_EQ(CPendingRows::Count(), 0);

    // The administrator widens the column again and moves the side file
    // into the Retry folder: the row goes back into the journal and lands,
    // once.
    ASSERT_EQ(db().exec(QStringLiteral("alter table memberupgrade modify classId int(11) default '0'")), QString());
    const QString side = QFileInfo(CPendingRows::FilePath()).absolutePath() + u'/' + sideFiles(QStringLiteral("refused"))[0];
    const QString retry = QFileInfo(CPendingRows::FilePath()).absolutePath() + QStringLiteral("/Retry");
    ASSERT_TRUE(QDir().mkpath(retry));
    ASSERT_TRUE(QFile::rename(side, retry + QStringLiteral("/mended.json")));
    EXPECT_EQ(CPendingRows::Complete(), 0);
    EXPECT_EQ(CPendingRows::Complete(), 0);
    EXPECT_EQ(db().scalar(QStringLiteral("select concat_ws('|', count(*), max(classId)) from memberupgrade")),
              QStringLiteral("1|300"));
    EXPECT_EQ(QDir(retry).entryList(QDir::Files), QStringList());
    EXPECT_EQ(sideFiles(QStringLiteral("refused")), QStringList());
    EXPECT_EQ(m_desktop->boxes, QStringList());
    ASSERT_EQ(db().exec(QStringLiteral("delete from memberupgrade")), QString());
}

TEST_F(Journal, AKeptRowRefusedForGoodNoLongerHoldsUpTheOthersAndAnUnknownKindStays)
{
    // A journal as an older build and a newer one left it: a hand-over
    // whose end the database refuses, a row of a kind this build does not
    // know, and two credits.
    QJsonObject shift{{QStringLiteral("kind"), QStringLiteral("shiftcash")},
                      {QStringLiteral("onDutyTime"), QStringLiteral("2026-12-14 08:00:00")},
                      {QStringLiteral("offDutyTime"), QStringLiteral("2026-12-32 16:00:00")},
                      {QStringLiteral("operator"), QStringLiteral("alice")},
                      {QStringLiteral("description"), QStringLiteral("x")}};
    const QJsonObject future{{QStringLiteral("kind"), QStringLiteral("roomtransfer")},
                             {QStringLiteral("memberId"), 1001},
                             {QStringLiteral("amount"), 500}};
    const QJsonArray entries{shift, future, creditEntry(11), creditEntry(12)};
    ASSERT_TRUE(writeJournal(QJsonDocument(entries).toJson()));

    EXPECT_EQ(CPendingRows::Complete(), 1);
    EXPECT_EQ(credits(), QStringLiteral("11,12"));
    EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from shiftcash")), QStringLiteral("0"));
    EXPECT_EQ(readList(CPendingRows::FilePath()), QJsonArray{future});
    ASSERT_EQ(sideFiles(QStringLiteral("refused")).size(), 1);
    ASSERT_EQ(m_desktop->boxes.size(), 1);
    EXPECT_TRUE(m_desktop->boxes[0].contains(QStringLiteral("Incorrect datetime value"))) << m_desktop->boxes[0].toStdString();

    // The next passes leave the unknown row as it is and tell nothing more.
    EXPECT_TRUE(CPendingRows::StoreCredited(credit(13)));
    EXPECT_EQ(CPendingRows::Complete(), 1);
    EXPECT_EQ(readList(CPendingRows::FilePath()), QJsonArray{future});
    EXPECT_EQ(credits(), QStringLiteral("11,12,13"));
    EXPECT_EQ(m_desktop->boxes.size(), 1);
}

TEST_F(Journal, AnUnreadableJournalIsKeptAsideAndANewOneStarted)
{
    const QByteArray broken = "[{\"kind\": \"credited\", \"refNo\": 5, \"creditAmount\": 10";
    ASSERT_TRUE(writeJournal(broken));

    // A credit the database refuses now: kept in a new journal; the
    // unreadable one is kept as it was, and the cashier told of both.
    {
        dbtest::RefusedInsert refused(db(), "credited");
        ASSERT_EQ(refused.error(), QString());
        EXPECT_FALSE(CPendingRows::StoreCredited(credit(21)));
    }
    const QStringList unreadable = sideFiles(QStringLiteral("unreadable"));
    ASSERT_EQ(unreadable.size(), 1);
    QFile aside(QFileInfo(CPendingRows::FilePath()).absolutePath() + u'/' + unreadable[0]);
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), broken);
    ASSERT_EQ(m_desktop->boxes.size(), 2);
    EXPECT_TRUE(m_desktop->boxes[0].contains(aside.fileName())) << m_desktop->boxes[0].toStdString();
    EXPECT_TRUE(m_desktop->boxes[1].contains(QStringLiteral("本次记录已暂存"))) << m_desktop->boxes[1].toStdString();
    ASSERT_EQ(CPendingRows::Count(), 1);

    // Written once the database takes rows, and once only.
    const QString pendingFile = CPendingRows::FilePath();
    ASSERT_TRUE(QFile::copy(pendingFile, pendingFile + QStringLiteral(".copy")));
    EXPECT_EQ(CPendingRows::Complete(), 0);
    ASSERT_TRUE(QFile::rename(pendingFile + QStringLiteral(".copy"), pendingFile));
    EXPECT_EQ(CPendingRows::Complete(), 0);
    EXPECT_EQ(credits(), QStringLiteral("21"));
    EXPECT_EQ(m_desktop->boxes.size(), 2);
    EXPECT_EQ(sideFiles(QStringLiteral("unreadable")).size(), 1);
}

namespace {

// A desktop whose message box stays open until the test closes it, as the
// program's modal box does until the cashier presses OK.
class BlockingDesktop : public RecordingDesktop {
public:
    void MsgBox(const QString& text) override
    {
        std::unique_lock lock(m_mutex);
        boxes << text;
        m_open = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_closed; });
    }
    bool waitOpen()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::minutes(1), [this] { return m_open; });
    }
    void close()
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
    bool m_closed = false;
};

} // namespace

TEST_F(Journal, TheCashiersBoxOpensAfterTheJournalIsReleased)
{
    auto desktop = std::make_shared<BlockingDesktop>();
    CashierNeighbours n = cashierNeighbours();
    n.desktop = desktop;
    setCashierNeighbours(n);

    // A credit the database refuses: its box stays open.
    dbtest::RefusedInsert refused(db(), "credited");
    ASSERT_EQ(refused.error(), QString());
    std::thread desk([] { CPendingRows::StoreCredited(credit(31)); });
    ASSERT_TRUE(desktop->waitOpen());

    // Meanwhile the check thread stores a balance answer's member row.
    CMemberBalanceInfo member;
    member.memberId = 1002;
    member.serailNum = QStringLiteral("T0000001");
    auto check = std::async(std::launch::async, [&member] { return CPendingRows::StoreMember(member); });
    const bool finished = check.wait_for(std::chrono::minutes(1)) == std::future_status::ready;
    desktop->close();
    desk.join();
    ASSERT_TRUE(finished) << "the member row waited for the cashier's box";
    EXPECT_TRUE(check.get());
    EXPECT_EQ(db().scalar(QStringLiteral("select serialNum from member where memberId = 1002")),
              QStringLiteral("T0000001"));
    EXPECT_EQ(CPendingRows::Count(), 1);
}

TEST_F(Journal, ADatabaseThatCannotBeReachedIsNotTriedForEveryRow)
{
    // The cashier's database access on a port where nothing listens.
    CNomiDAL away(QStringLiteral("DSN=%1;PORT=1;").arg(dbtest::dataSource()));
    away.SetLoginTimeout(5);
    CashierContext ctx = m_cashier->Context();
    ctx.dal = &away;
    setCurrentCashier(std::make_shared<CCurrentCashier>(ctx));
    std::mutex logMutex;
    int attempts = 0;
    nomi::core::setDbLogSink([&](const QString& text, quint32) {
        std::lock_guard lock(logMutex);
        attempts += text == QLatin1String("CNomiDAL::GetDBConnInfo - Can't connect to DB.") ? 1 : 0;
    });
    auto attempted = [&] {
        std::lock_guard lock(logMutex);
        return attempts;
    };

    CMemberBalanceInfo member;
    member.memberId = 1001;
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(CPendingRows::StoreMember(member));
    // Told once for the credits: they wait, the window says so.
    CPendingRows::Outcome outcome = CPendingRows::Outcome::Written;
    EXPECT_FALSE(CPendingRows::StoreCredited(credit(41)));
    CCreditedInfo other = credit(42);
    other.memberId = 1002;
    EXPECT_FALSE(CPendingRows::StoreCredited(other, &outcome));
    EXPECT_EQ(outcome, CPendingRows::Outcome::Waiting);
    EXPECT_EQ(CPendingRows::Complete(), 3);
    EXPECT_EQ(attempted(), 1);
    ASSERT_EQ(m_desktop->boxes.size(), 1);
    // In the desk's words, not the driver's.
    EXPECT_TRUE(m_desktop->boxes[0].contains(QStringLiteral("本地数据库没有响应"))) << m_desktop->boxes[0].toStdString();
    EXPECT_FALSE(m_desktop->boxes[0].contains(QStringLiteral("connection"))) << m_desktop->boxes[0].toStdString();

    // Once the while is over, the next row tries again: the DAL, which
    // knows the database away, fails it at once while it looks for the
    // server itself.
    CPendingRows::SetUnreachablePause(std::chrono::milliseconds(0));
    EXPECT_FALSE(CPendingRows::StoreMember(member));
    // The member's newer row takes the place of its waiting one.
    EXPECT_EQ(CPendingRows::Count(), 3);

    // Back on the database: everything kept lands.
    setCurrentCashier(m_cashier);
    EXPECT_EQ(CPendingRows::Complete(), 0);
    EXPECT_EQ(credits(), QStringLiteral("41,42"));
    EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from member where memberId = 1001")), QStringLiteral("1"));
}

TEST_F(Journal, AFaultThatPassedAndComesBackIsToldAgainAndAPassLogsItOnce)
{
    QStringList log;
    std::mutex logMutex;
    setCenterLogSink(
        [&](quint32, const QString& line) {
            std::lock_guard lock(logMutex);
            log << line;
        },
        [](quint32) { return false; });
    auto linesOf = [&](const QString& words) {
        std::lock_guard lock(logMutex);
        return log.filter(words).size();
    };
    ASSERT_EQ(db().exec(QStringLiteral("delete from member where memberId in (1001, 1002)")), QString());
    auto memberRow = [](int memberId, const QString& name) {
        CMemberBalanceInfo member;
        member.memberId = memberId;
        member.serailNum = QStringLiteral("A%1").arg(memberId);
        member.username = name;
        // On the desk's clock, as the center link stamps an answer.
        member.answeredAt = nomi::core::dalContext()->GetNowText();
        return member;
    };

    // Two member rows of an earlier run wait for the member table, which is
    // away: the administrator is told once, and two passes log the fault
    // once.
    ASSERT_EQ(db().exec(QStringLiteral("rename table member to memberAway")), QString());
    QJsonArray entries;
    for (int memberId : {1001, 1002})
        entries.append(QJsonObject{{QStringLiteral("kind"), QStringLiteral("member")},
                                   {QStringLiteral("memberId"), memberId},
                                   {QStringLiteral("username"), QStringLiteral("first")}});
    ASSERT_TRUE(writeJournal(QJsonDocument(entries).toJson()));
    EXPECT_EQ(CPendingRows::Complete(), 2);
    EXPECT_EQ(CPendingRows::Complete(), 2);
    EXPECT_EQ(linesOf(QStringLiteral("doesn't exist")), 1) << log.join(u'\n').toStdString();
    ASSERT_EQ(m_desktop->boxes.size(), 1);
    EXPECT_TRUE(m_desktop->boxes[0].contains(QStringLiteral("数据库设置有误"))) << m_desktop->boxes[0].toStdString();

    // A newer answer replaces a kept member row; mended, the rows land.
    EXPECT_FALSE(CPendingRows::StoreMember(memberRow(1001, QStringLiteral("second"))));
    EXPECT_EQ(CPendingRows::Count(), 2);
    ASSERT_EQ(db().exec(QStringLiteral("rename table memberAway to member")), QString());
    EXPECT_EQ(CPendingRows::Complete(), 0);
    EXPECT_EQ(db().scalar(QStringLiteral("select group_concat(name order by memberId) from member "
                                         "where memberId in (1001, 1002)")),
              QStringLiteral("second,first"));
    EXPECT_EQ(linesOf(QStringLiteral("no kept row waits any more")), 1) << log.join(u'\n').toStdString();
    EXPECT_EQ(m_desktop->boxes.size(), 1);

    // The same fault again later in the run is told again.
    ASSERT_EQ(db().exec(QStringLiteral("rename table member to memberAway")), QString());
    EXPECT_FALSE(CPendingRows::StoreMember(memberRow(1001, QStringLiteral("third"))));
    ASSERT_EQ(db().exec(QStringLiteral("rename table memberAway to member")), QString());
    EXPECT_EQ(m_desktop->boxes.size(), 2) << m_desktop->boxes.join(u'|').toStdString();
    EXPECT_EQ(CPendingRows::Complete(), 0);
    EXPECT_EQ(db().scalar(QStringLiteral("select name from member where memberId = 1001")), QStringLiteral("third"));
    setCenterLogSink([](quint32, const QString&) {}, [](quint32) { return false; });
}

TEST_F(Journal, AMemberRowThatWaitedLeavesANewerOneAndAnOlderBuildsEntryStillLoads)
{
    // A balance answer's member row waits while the table is away.
    CMemberBalanceInfo member;
    member.memberId = 1001;
    member.serailNum = QStringLiteral("A1000001");
    member.username = QStringLiteral("stale");
    member.isMember = 0;
    member.answeredAt = QStringLiteral("2026-12-14 10:00:00");
    ASSERT_EQ(db().exec(QStringLiteral("rename table member to memberAway")), QString());
    EXPECT_FALSE(CPendingRows::StoreMember(member));
    ASSERT_EQ(db().exec(QStringLiteral("rename table memberAway to member")), QString());

    // Meanwhile another desk wrote the member anew; and the journal holds
    // an entry of an older build, of no time, for a member with a row.
    ASSERT_EQ(db().exec(QStringLiteral("delete from member where memberId in (1001, 1002)")), QString());
    ASSERT_EQ(db().exec(QStringLiteral("insert into member (memberId, serialNum, name, isMember, operationDateTime) "
                                       "values (1001, 'A1000001', 'newer', 1, '2026-12-14 11:00:00'), "
                                       "(1002, 'A1000002', 'kept', 1, '2026-12-14 09:00:00')")),
              QString());
    QJsonArray entries = readList(CPendingRows::FilePath());
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].toObject().value(QStringLiteral("answeredAt")).toString(), member.answeredAt);
    entries.append(QJsonObject{{QStringLiteral("kind"), QStringLiteral("member")},
                               {QStringLiteral("memberId"), 1002},
                               {QStringLiteral("serailNum"), QStringLiteral("A1000002")},
                               {QStringLiteral("username"), QStringLiteral("older build")}});
    ASSERT_TRUE(writeJournal(QJsonDocument(entries).toJson()));

    // Both land and leave the newer rows as they are.
    EXPECT_EQ(CPendingRows::Complete(), 0);
    EXPECT_EQ(db().scalar(QStringLiteral("select group_concat(concat_ws('|', memberId, name, isMember, "
                                         "operationDateTime) order by memberId) from member "
                                         "where memberId in (1001, 1002)")),
              QStringLiteral("1001|newer|1|2026-12-14 11:00:00,1002|kept|1|2026-12-14 09:00:00"));
    EXPECT_EQ(m_desktop->boxes.size(), 1);
}

TEST_F(Journal, UnreadableFilesAreKeptAndTheCashierToldOnce)
{
    const QString folder = QFileInfo(CPendingRows::FilePath()).absolutePath();
    auto write = [](const QString& path, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };

    // An older build's journal in NomiTemp that cannot be read, beside a
    // new journal: the new one goes on, the old one is kept beside it.
    const QByteArray broken = "[{\"kind\": \"credited\", \"refNo\": 5";
    ASSERT_TRUE(write(m_dir.filePath(QStringLiteral("NomiTemp/PendingRows.json")), broken));
    ASSERT_TRUE(writeJournal(QJsonDocument(QJsonArray{creditEntry(51)}).toJson()));
    EXPECT_EQ(CPendingRows::Complete(), 0);
    EXPECT_EQ(credits(), QStringLiteral("51"));
    const QStringList unreadable = sideFiles(QStringLiteral("unreadable"));
    ASSERT_EQ(unreadable.size(), 1);
    QFile old(folder + u'/' + unreadable[0]);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), broken);
    EXPECT_FALSE(QFile::exists(m_dir.filePath(QStringLiteral("NomiTemp/PendingRows.json"))));
    ASSERT_EQ(m_desktop->boxes.size(), 1);
    EXPECT_TRUE(m_desktop->boxes[0].contains(old.fileName())) << m_desktop->boxes[0].toStdString();

    // The administrator puts it into Retry unmended: it stays there, and
    // the cashier is told once.
    const QString retried = folder + QStringLiteral("/Retry/") + unreadable[0];
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/Retry")));
    ASSERT_TRUE(QFile::rename(old.fileName(), retried));
    EXPECT_EQ(CPendingRows::Complete(), 0);
    EXPECT_EQ(CPendingRows::Complete(), 0);
    EXPECT_TRUE(CPendingRows::StoreCredited(credit(52)));
    ASSERT_EQ(m_desktop->boxes.size(), 2) << m_desktop->boxes.join(u'|').toStdString();
    EXPECT_TRUE(m_desktop->boxes[1].contains(retried)) << m_desktop->boxes[1].toStdString();
    EXPECT_TRUE(QFile::exists(retried));

    // Mended where it is, it is taken.
    ASSERT_TRUE(write(retried, QJsonDocument(QJsonArray{creditEntry(5)}).toJson()));
    EXPECT_EQ(CPendingRows::Complete(), 0);
    EXPECT_EQ(credits(), QStringLiteral("5,51,52"));
    EXPECT_FALSE(QFile::exists(retried));
    EXPECT_EQ(m_desktop->boxes.size(), 2);
}

namespace {

// The current cashier on a DAL of the test's own while it lives.
class DeskOn {
public:
    DeskOn(std::shared_ptr<CCurrentCashier> cashier, CNomiDAL& dal) : m_cashier(std::move(cashier))
    {
        CashierContext ctx = m_cashier->Context();
        ctx.dal = &dal;
        setCurrentCashier(std::make_shared<CCurrentCashier>(ctx));
    }
    ~DeskOn() { setCurrentCashier(m_cashier); }

private:
    std::shared_ptr<CCurrentCashier> m_cashier;
};

} // namespace

TEST_F(Journal, WhileTheNoticeTellsTheOutageARowThatWaitsShowsNoBoxOfItsOwn)
{
    CNomiDAL away(QStringLiteral("DSN=%1;PORT=1;").arg(dbtest::dataSource()));
    away.SetLoginTimeout(5);
    auto desk = std::make_unique<DeskOn>(m_cashier, away);
    CPendingRows::SetOutageNotice(&away);

    // A credit, a hand-over and another member's credit: kept, each says
    // so to its window, and the notice alone speaks of the outage.
    CShiftCashInfo shift;
    shift.onDutyTime = QStringLiteral("2026-12-14 08:00:00");
    shift.offDutyTime = QStringLiteral("2026-12-14 16:00:00");
    shift.operatorName = QStringLiteral("alice");
    shift.cashRegisterId = kCashRegister;
    CCreditedInfo other = credit(72);
    other.memberId = 1002;
    CPendingRows::Outcome outcomes[3] = {};
    EXPECT_FALSE(CPendingRows::StoreCredited(credit(71), &outcomes[0]));
    EXPECT_FALSE(CPendingRows::StoreShiftCash(shift, &outcomes[1]));
    EXPECT_FALSE(CPendingRows::StoreCredited(other, &outcomes[2]));
    EXPECT_EQ(away.GetDBState(), CNomiDAL::DBUnreachable);
    for (CPendingRows::Outcome outcome : outcomes)
        EXPECT_EQ(outcome, CPendingRows::Outcome::Waiting);
    EXPECT_EQ(m_desktop->boxes, QStringList());
    EXPECT_EQ(CPendingRows::Count(), 3);
    CPendingRows::SetOutageNotice(nullptr);

    // Back on the database, they land.
    desk.reset();
    EXPECT_EQ(CPendingRows::Complete(), 0);
    EXPECT_EQ(credits(), QStringLiteral("71,72"));
    EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from shiftcash")), QStringLiteral("1"));
}

TEST_F(Journal, ARowWhoseMembersRowsWaitIsKeptBehindThemAndNoPassRunsOnTheCashiersThread)
{
    // Credits of member 1001 left by an earlier outage; the database
    // answers again.
    ASSERT_TRUE(writeJournal(QJsonDocument(QJsonArray{creditEntry(61), creditEntry(62)}).toJson()));

    // The cashier's next credit of that member writes nothing of the
    // journal: its own row is kept behind the member's, and it only waits
    // its turn, so there is nothing to tell. Another member's credit lands
    // at once.
    CPendingRows::Outcome outcome = CPendingRows::Outcome::Written;
    EXPECT_FALSE(CPendingRows::StoreCredited(credit(63), &outcome));
    EXPECT_EQ(outcome, CPendingRows::Outcome::Waiting);
    EXPECT_EQ(credits(), QStringLiteral("<null>"));
    CCreditedInfo other = credit(64);
    other.memberId = 1002;
    EXPECT_TRUE(CPendingRows::StoreCredited(other, &outcome));
    EXPECT_EQ(outcome, CPendingRows::Outcome::Written);
    EXPECT_EQ(credits(), QStringLiteral("64"));
    QStringList kept;
    for (const QJsonValue& entry : readList(CPendingRows::FilePath()))
        kept << QString::number(entry.toObject().value(QStringLiteral("refNo")).toInt());
    EXPECT_EQ(kept, (QStringList{QStringLiteral("61"), QStringLiteral("62"), QStringLiteral("63")}));
    EXPECT_EQ(m_desktop->boxes, QStringList());

    // The worker's pass lands them, once.
    EXPECT_EQ(CPendingRows::Complete(), 0);
    EXPECT_EQ(CPendingRows::Complete(), 0);
    EXPECT_EQ(credits(), QStringLiteral("61,62,63,64"));
}

TEST_F(Journal, ARowBehindAnotherSessionsLockWaitsAsItsOwnFaultAndLandsOnce)
{
    // The desk's connections wait for a row lock below their statement
    // bound, as they set it up at connect: a second under a bound of three.
    CNomiDAL locking(s_db->connectionString());
    locking.SetStatementTimeout(3);
    DeskOn desk(m_cashier, locking);

    // Another session holds every row and gap of the credit table.
    CADODatabase& other = db().admin();
    ASSERT_TRUE(other.BeginTrans());
    ASSERT_FALSE(db().scalar(QStringLiteral("select count(*) from credited for update")).startsWith(u'<'));
    CPendingRows::Outcome outcome = CPendingRows::Outcome::Written;
    EXPECT_FALSE(CPendingRows::StoreCredited(credit(81), &outcome));
    other.RollbackTrans();

    // Kept, told in the desk's words, and no outage.
    EXPECT_EQ(outcome, CPendingRows::Outcome::Waiting);
    EXPECT_EQ(locking.GetDBState(), CNomiDAL::DBReachable);
    ASSERT_EQ(m_desktop->boxes.size(), 1);
    EXPECT_TRUE(m_desktop->boxes[0].contains(QStringLiteral("该记录正被数据库的其他操作占用")))
        << m_desktop->boxes[0].toStdString();
    EXPECT_FALSE(m_desktop->boxes[0].contains(QStringLiteral("Lock wait"))) << m_desktop->boxes[0].toStdString();
    EXPECT_EQ(CPendingRows::Count(), 1);

    // The lock gone, the row lands, once.
    EXPECT_EQ(CPendingRows::Complete(), 0);
    EXPECT_EQ(CPendingRows::Complete(), 0);
    EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from credited where refNo = 81")), QStringLiteral("1"));
}

TEST_F(Journal, AfterAnOutageARowBehindItsMembersRowsIsToldByWhatHoldsThemNowNeverByTheOutage)
{
    // The outage: a credit of member 1001 is kept, told by the notice.
    {
        CNomiDAL away(QStringLiteral("DSN=%1;PORT=1;").arg(dbtest::dataSource()));
        away.SetLoginTimeout(5);
        DeskOn desk(m_cashier, away);
        CPendingRows::SetOutageNotice(&away);
        EXPECT_FALSE(CPendingRows::StoreCredited(credit(91)));
        CPendingRows::SetOutageNotice(nullptr);
    }
    EXPECT_EQ(m_desktop->boxes, QStringList());

    // The database answers again (the DAL's worker found it), before the
    // next pass: the member's next credit only waits its turn.
    // Its connections wait a second for a row lock (the desk's own wait
    // under a bound of three).
    CNomiDAL locking(s_db->connectionString());
    locking.SetStatementTimeout(3);
    DeskOn desk(m_cashier, locking);
    CPendingRows::SetOutageNotice(&locking);
    ASSERT_TRUE(locking.ExecuteSQL(QStringLiteral("select 1")));
    ASSERT_EQ(locking.GetDBState(), CNomiDAL::DBReachable);
    CPendingRows::Outcome outcome = CPendingRows::Outcome::Written;
    EXPECT_FALSE(CPendingRows::StoreCredited(credit(92), &outcome));
    EXPECT_EQ(outcome, CPendingRows::Outcome::Waiting);
    EXPECT_EQ(m_desktop->boxes, QStringList());

    // A pass meets another session's lock on the member's first row: the
    // member's next credit says so, once; the outage is not told.
    CADODatabase& other = db().admin();
    ASSERT_TRUE(other.BeginTrans());
    ASSERT_FALSE(db().scalar(QStringLiteral("select count(*) from credited for update")).startsWith(u'<'));
    EXPECT_EQ(CPendingRows::Complete(), 2);
    EXPECT_EQ(m_desktop->boxes, QStringList());
    EXPECT_FALSE(CPendingRows::StoreCredited(credit(93), &outcome));
    EXPECT_FALSE(CPendingRows::StoreCredited(credit(94), &outcome));
    other.RollbackTrans();
    ASSERT_EQ(m_desktop->boxes.size(), 1) << m_desktop->boxes.join(u'|').toStdString();
    EXPECT_TRUE(m_desktop->boxes[0].contains(QStringLiteral("该记录正被数据库的其他操作占用")))
        << m_desktop->boxes[0].toStdString();
    EXPECT_FALSE(m_desktop->boxes[0].contains(QStringLiteral("没有响应"))) << m_desktop->boxes[0].toStdString();
    CPendingRows::SetOutageNotice(nullptr);

    // The lock gone, they land in order, once.
    EXPECT_EQ(CPendingRows::Complete(), 0);
    EXPECT_EQ(CPendingRows::Complete(), 0);
    EXPECT_EQ(credits(), QStringLiteral("91,92,93,94"));
}

// A row whose COMMIT was sent and whose answer never came (the server
// carried it out and stalled, or never saw it): the cashier is told it is
// being checked, never that it failed; the row is kept marked, and the
// same intent stored again meanwhile (a second click) books nothing more.
// The next pass settles it by its key, once, and says so once.
TEST_F(Journal, ARowWhoseCommitHadNoAnswerIsCheckedNotFailedAndSettledOnceByItsKey)
{
    using dbtest::CuttingForwarder;
    CuttingForwarder forwarder(nomi::platform::parseConnectionString(s_db->connectionString()).port);
    ASSERT_GT(forwarder.port(), 0);
    CNomiDAL desk(s_db->connectionString() + QStringLiteral("SERVER=127.0.0.1;PORT=%1;").arg(forwarder.port()));
    desk.SetStatementTimeout(1);
    desk.SetReconnectInterval(std::chrono::milliseconds(100));
    DeskOn on(m_cashier, desk);
    CPendingRows::SetUnreachablePause(std::chrono::milliseconds(0));
    ASSERT_EQ(db().exec(QStringLiteral("insert into storetotal (storeId, commodityCode, remainQuantity) "
                                       "values (1, 'COLA', 48)")),
              QString());
    ASSERT_EQ(db().exec(QStringLiteral("delete from returned")), QString());

    CRetailVoucherInfo voucher;
    voucher.voucherNo = QStringLiteral("R00000000007");
    voucher.netBarId = kNetBarId;
    voucher.storeId = 1;
    voucher.refNo = 7;
    voucher.payType = 1;
    voucher.retailType = 1;
    voucher.voucherTime = QStringLiteral("2026-12-14 12:00:00");
    voucher.cashRegisterID = kCashRegister;
    CRetailDetailInfo line;
    line.voucherNo = voucher.voucherNo;
    line.commodityCode = QStringLiteral("COLA");
    line.quantity = 2;
    line.amount = 500;
    CShiftCashInfo shift;
    shift.onDutyTime = QStringLiteral("2026-12-14 08:00:00");
    shift.offDutyTime = QStringLiteral("2026-12-14 16:00:00");
    shift.operatorName = QStringLiteral("alice");
    shift.cashRegisterId = kCashRegister;
    shift.totalAmount = 90000;
    CReturnedInfo refund;
    refund.returnDate = QStringLiteral("2026-12-14 11:00:00");
    refund.netBarId = kNetBarId;
    refund.refNo = 95;
    refund.serialNo = 95;
    refund.memberId = 1001;
    refund.returnAmount = 1730;
    refund.CashRegisterID = kCashRegister;

    using Outcome = CPendingRows::Outcome;
    struct Case {
        const char* name;
        CuttingForwarder::AfterStall commit;
        std::function<bool(Outcome*)> store;
        QString query;
        QString once;
    };
    const Case cases[] = {
        {"a sale whose COMMIT the server carried out", CuttingForwarder::AfterStall::DeliverAndHoldAnswers,
         [&](Outcome* o) { return CPendingRows::StoreRetail(voucher, {line}, {}, o); },
         QStringLiteral("select concat_ws('|', (select count(*) from retailvoucher), (select count(*) from retaildetail), "
                        "(select remainQuantity from storetotal where commodityCode = 'COLA'))"),
         QStringLiteral("1|1|46")},
        {"a hand-over whose COMMIT never reached the server", CuttingForwarder::AfterStall::Drop,
         [&](Outcome* o) { return CPendingRows::StoreShiftCash(shift, o); },
         QStringLiteral("select concat_ws('|', count(*), sum(TotalAmount)) from shiftcash"), QStringLiteral("1|90000")},
        {"a refund whose COMMIT the server carried out", CuttingForwarder::AfterStall::DeliverAndHoldAnswers,
         [&](Outcome* o) { return CPendingRows::StoreReturned(refund, o); },
         QStringLiteral("select concat_ws('|', count(*), sum(returnAmount)) from returned"), QStringLiteral("1|1730")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_desktop->boxes.clear();
        m_desktop->rowBoxes.clear();
        forwarder.stallWhenClientSends(std::string("\x03" "COMMIT"), std::chrono::milliseconds(0), c.commit);
        Outcome outcome = Outcome::Written;
        EXPECT_FALSE(c.store(&outcome));
        ASSERT_TRUE(forwarder.stalls() > 0);
        EXPECT_EQ(outcome, Outcome::Checking);
        ASSERT_EQ(m_desktop->boxes.size(), 1) << m_desktop->boxes.join(u'|').toStdString();
        EXPECT_TRUE(m_desktop->boxes[0].contains(QStringLiteral("正在核实"))) << m_desktop->boxes[0].toStdString();
        EXPECT_FALSE(m_desktop->boxes[0].contains(QStringLiteral("失败"))) << m_desktop->boxes[0].toStdString();
        const QJsonArray kept = readList(CPendingRows::FilePath());
        ASSERT_EQ(kept.size(), 1);
        EXPECT_TRUE(kept[0].toObject().value(QStringLiteral("checking")).toBool());

        // The same intent once more while it is checked: nothing more is
        // booked.
        ASSERT_TRUE(dbtest::waitFor([&] { return desk.GetDBState() == CNomiDAL::DBReachable; },
                                    std::chrono::seconds(10)));
        c.store(&outcome);
        EXPECT_NE(outcome, Outcome::Checking);
        // The pass settles it by its key and says so once.
        m_desktop->boxes.clear();
        EXPECT_EQ(CPendingRows::Complete(), 0);
        EXPECT_EQ(CPendingRows::Complete(), 0);
        EXPECT_EQ(db().scalar(c.query), c.once);
        ASSERT_EQ(m_desktop->boxes.size(), 1) << m_desktop->boxes.join(u'|').toStdString();
        EXPECT_TRUE(m_desktop->boxes[0].startsWith(QStringLiteral("已核实"))) << m_desktop->boxes[0].toStdString();
        // Told in the box of the row being checked, as its outcome.
        ASSERT_EQ(m_desktop->rowBoxes.size(), 2);
        EXPECT_FALSE(m_desktop->rowBoxes[0].outcome);
        EXPECT_TRUE(m_desktop->rowBoxes[1].outcome);
        EXPECT_EQ(m_desktop->rowBoxes[0].row, m_desktop->rowBoxes[1].row);
    }
}
