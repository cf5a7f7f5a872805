// The desk's money rows written once whatever their COMMIT meets, through a
// forwarder of the test's own (cuttingforwarder.h) between the DAL and the
// tests' server: a sale (the voucher, its lines and the stock they take), a
// hand-over's shift row, a refund's returned row and a return made in local
// mode completed once the center took it. Written again with the same key
// after
// - a COMMIT the server carried out but whose answer never came (its
//   answer held until the desk's bound passed),
// - a COMMIT that never reached the server (the link cut as it left),
// - a plain failure (the server refused a statement),
// each lands exactly once. The first two are "not known yet", the last is
// not.

#include "forwardedtabletest.h"

#include "core/db/dalsupport.h"

#include <chrono>
#include <functional>

namespace {

using namespace std::chrono_literals;
using dbtest::CuttingForwarder;

class LostCommit : public dbtest::ForwardedTableTest {
protected:
    static void SetUpTestSuite() { openDatabase(QStringLiteral("nomi_test_lostcommit")); }
    static void TearDownTestSuite() { closeDatabase(); }
    QStringList tables() const override
    {
        return {QStringLiteral("retailvoucher"), QStringLiteral("retaildetail"), QStringLiteral("storetotal"),
                QStringLiteral("shiftcash"),     QStringLiteral("returned"),     QStringLiteral("lastuser"),
                QStringLiteral("member"),        QStringLiteral("cardopen")};
    }

    void SetUp() override
    {
        ForwardedTableTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ(db().exec(QStringLiteral("insert into storetotal (storeId, commodityCode, remainQuantity) values "
                                           "(1, 'C001', 10), (1, 'C003', 8)")),
                  QString());
    }
};

CRetailVoucherInfo sale()
{
    CRetailVoucherInfo v;
    v.voucherNo = QStringLiteral("R00000000042");
    v.netBarId = 4101;
    v.storeId = 1;
    v.refNo = 42;
    v.payType = 1;
    v.retailType = 1;
    v.userId = QStringLiteral("alice");
    v.voucherTime = QStringLiteral("2024-05-01 09:00:00");
    v.cashRegisterID = 3;
    return v;
}

QList<CRetailDetailInfo> saleLines()
{
    QList<CRetailDetailInfo> lines;
    for (const auto& [code, quantity] : {std::pair{"C001", 3}, std::pair{"C003", 2}}) {
        CRetailDetailInfo d;
        d.voucherNo = sale().voucherNo;
        d.commodityCode = QLatin1String(code);
        d.quantity = quantity;
        d.price = 300;
        d.amount = 300 * quantity;
        lines << d;
    }
    return lines;
}

CShiftCashInfo shift()
{
    CShiftCashInfo s;
    s.onDutyTime = QStringLiteral("2024-05-01 08:00:00");
    s.offDutyTime = QStringLiteral("2024-05-01 16:00:00");
    s.creditAmount = 150000;
    s.totalAmount = 120000;
    s.operatorName = QStringLiteral("alice");
    s.cashRegisterId = 3;
    return s;
}

CReturnedInfo refund()
{
    CReturnedInfo r;
    r.returnDate = QStringLiteral("2024-05-01 11:00:00");
    r.netBarId = 4101;
    r.refNo = 61;
    r.serialNo = 62;
    r.memberId = 9003;
    r.returnAmount = 1500;
    r.operatorName = QStringLiteral("alice");
    r.CashRegisterID = 3;
    return r;
}

struct Kind {
    const char* name;
    const char* refusedAt; // the table and event a plain failure is refused at
    std::function<bool(CNomiDAL&)> arrange; // what is there before (may be empty)
    std::function<bool(CNomiDAL&)> write;
    QString query;     // what is stored, as one text
    QString expected;  // ... when the row landed once
};

enum class Mode { AnswerNeverCame, CommitNeverArrived, PlainFailure };

struct ModeCase {
    const char* name;
    Mode mode;
    bool unknown; // the first write's outcome is "not known yet"
};

} // namespace

TEST_F(LostCommit, ASecondWriteOfTheSameKeyAfterALostOrFailedCommitLandsOnce)
{
    const Kind kinds[] = {
        {"a sale with its lines and their stock", "insert on retaildetail", {},
         [](CNomiDAL& dal) { return dal.AddRetailOnce(sale(), saleLines()); },
         QStringLiteral("select concat_ws('|', (select count(*) from retailvoucher), "
                        "(select concat(count(*), ':', sum(quantity)) from retaildetail), "
                        "(select group_concat(remainQuantity order by commodityCode) from storetotal))"),
         QStringLiteral("1|2:5|7,6")},
        {"a hand-over's shift row", "insert on shiftcash", {},
         [](CNomiDAL& dal) { return dal.AddShiftCashOnce(shift()); },
         QStringLiteral("select concat_ws('|', count(*), sum(TotalAmount)) from shiftcash"),
         QStringLiteral("1|120000")},
        {"a refund's returned row", "insert on returned", {},
         [](CNomiDAL& dal) { return dal.AddReturnedOnce(refund()); },
         QStringLiteral("select concat_ws('|', count(*), sum(returnAmount)) from returned"), QStringLiteral("1|1500")},
        // The return's row was written pending before the center was asked;
        // its completion turns it into the center's refund.
        {"a local-mode return completed", "update on returned",
         [](CNomiDAL& dal) {
             CReturnedInfo pending = refund();
             pending.refNo = 0;
             pending.serialNo = 0;
             return dal.AddPendingReturned(pending);
         },
         [](CNomiDAL& dal) { return dal.CompleteReturned(refund(), CCheckOutInfo(), 2); },
         QStringLiteral("select concat_ws('|', count(*), sum(returnAmount), max(refNo), max(pending)) from returned"),
         QStringLiteral("1|1500|61|0")},
    };
    const ModeCase modes[] = {
        {"the server carried the COMMIT out, its answer never came", Mode::AnswerNeverCame, true},
        {"the COMMIT never reached the server", Mode::CommitNeverArrived, true},
        {"the server refused a statement", Mode::PlainFailure, false},
    };
    for (const Kind& kind : kinds) {
        for (const ModeCase& mode : modes) {
            SCOPED_TRACE(std::string(kind.name) + ": " + mode.name);
            for (const char* table : {"retailvoucher", "retaildetail", "shiftcash", "returned"})
                ASSERT_EQ(db().exec(QStringLiteral("delete from %1").arg(QLatin1String(table))), QString());
            ASSERT_EQ(db().exec(QStringLiteral("update storetotal set remainQuantity = if(commodityCode = 'C001', 10, 8)")),
                      QString());
            ASSERT_TRUE(answersAgain());
            if (kind.arrange) {
                ASSERT_TRUE(kind.arrange(*m_dal)) << CNomiDAL::LastError().toStdString();
            }

            switch (mode.mode) {
            case Mode::AnswerNeverCame:
                m_forwarder->stallWhenClientSends(std::string("\x03" "COMMIT"), std::chrono::milliseconds(0),
                                                  CuttingForwarder::AfterStall::DeliverAndHoldAnswers);
                break;
            case Mode::CommitNeverArrived:
                m_forwarder->stallWhenClientSends(std::string("\x03" "COMMIT"), std::chrono::milliseconds(0),
                                                  CuttingForwarder::AfterStall::Drop);
                break;
            case Mode::PlainFailure:
                ASSERT_EQ(db().exec(QStringLiteral("create trigger refused before %1 for each row "
                                                   "signal sqlstate '45000' set message_text = 'disk quota exceeded'")
                                        .arg(QLatin1String(kind.refusedAt))),
                          QString());
                break;
            }
            CNomiDAL::ClearLastError();
            EXPECT_FALSE(kind.write(*m_dal));
            EXPECT_EQ(CNomiDAL::LastOutcomeUnknown(), mode.unknown) << CNomiDAL::LastError().toStdString();
            if (mode.mode == Mode::PlainFailure)
                ASSERT_EQ(db().exec(QStringLiteral("drop trigger refused")), QString());
            else
                EXPECT_TRUE(m_forwarder->stalls() > 0);
            // What the server holds now: the work of a COMMIT carried out,
            // nothing of the others.
            const QString nothing = db().scalar(kind.query);
            if (mode.mode == Mode::AnswerNeverCame)
                EXPECT_EQ(nothing, kind.expected);
            else
                EXPECT_NE(nothing, kind.expected);

            // The same intent written again (a second click, the journal's
            // next pass), and once more after it succeeded: once in all.
            ASSERT_TRUE(answersAgain());
            EXPECT_TRUE(kind.write(*m_dal)) << CNomiDAL::LastError().toStdString();
            EXPECT_TRUE(kind.write(*m_dal)) << CNomiDAL::LastError().toStdString();
            EXPECT_EQ(db().scalar(kind.query), kind.expected);
        }
    }
}

// A local registration (the member row and its opening, with the deposit
// and card fee taken in cash) whose COMMIT met a cut: the desk tells it
// done when it landed, so that the cashier does not open the account again
// (its deposit and card fee counted twice in the shift), and failed, not
// "not known", when it did not.
TEST_F(LostCommit, ALocalRegistrationWhoseCommitWasCutIsToldAsItLanded)
{
    CLocalMemberInfo local;
    local.memberId = -7;
    local.netBarId = 4101;
    local.classId = 2;
    local.serialNum = QStringLiteral("8000000001");
    local.name = QStringLiteral("R7");
    local.deposit = 500;
    local.costExpense = 200;
    struct Case {
        const char* what;
        CuttingForwarder::AfterStall after;
        bool landed;
    };
    for (const Case& c : {Case{"the server carried the COMMIT out, the link cut before its answer",
                               CuttingForwarder::AfterStall::DeliverAndCut, true},
                          Case{"the server carried the COMMIT out, its answer never came",
                               CuttingForwarder::AfterStall::DeliverAndHoldAnswers, true},
                          Case{"the COMMIT never reached the server", CuttingForwarder::AfterStall::Drop, false}}) {
        SCOPED_TRACE(c.what);
        for (const char* table : {"member", "cardopen"})
            ASSERT_EQ(db().exec(QStringLiteral("delete from %1").arg(QLatin1String(table))), QString());
        ASSERT_TRUE(answersAgain());
        m_forwarder->stallWhenClientSends(std::string("\x03" "COMMIT"), std::chrono::milliseconds(0), c.after);
        CNomiDAL::ClearLastError();
        EXPECT_EQ(m_dal->AddMember(local), c.landed) << CNomiDAL::LastError().toStdString();
        EXPECT_EQ(m_forwarder->stalls(), 1);
        EXPECT_FALSE(CNomiDAL::LastOutcomeUnknown()) << CNomiDAL::LastError().toStdString();
        EXPECT_EQ(row(QStringLiteral("select concat_ws('|', (select count(*) from member where memberId = -7), count(*), "
                                     "sum(deposit), sum(costExpense)) from cardopen where memberId = -7")),
                  c.landed ? QStringLiteral("1|1|500|200") : QStringLiteral("0|0"));
    }
}

// A link cut inside a transaction before its COMMIT went out (while one of
// its statements awaited its answer, or between its last statement and the
// COMMIT) leaves nothing stored: the server rolls the transaction back. It
// is a plain failure of a lost link, not "not known yet", so the row is
// kept and written again by the journal's pass as any row the database
// could not take; only a COMMIT sent without an answer is not known.
TEST_F(LostCommit, ALinkCutInsideATransactionBeforeItsCommitIsAPlainFailure)
{
    const QString insert = QStringLiteral("insert into shiftcash (operator, CashRegisterID, TotalAmount) "
                                          "values ('alice', 3, 120000)");
    struct Case {
        const char* what;
        bool duringStatement;
    };
    for (const Case& c : {Case{"while a statement awaited its answer", true},
                          Case{"between the last statement and the COMMIT", false}}) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(db().exec(QStringLiteral("delete from shiftcash")), QString());
        ASSERT_TRUE(answersAgain());
        CNomiDAL::ClearLastError();
        bool committed = true;
        {
            nomi::core::dal::PooledConnection conn(*m_dal);
            ASSERT_TRUE(conn);
            nomi::core::dal::Transaction tx(conn.db(), "test");
            ASSERT_TRUE(tx);
            ASSERT_TRUE(nomi::core::dal::execute(conn.db(), QStringLiteral("select 1"), {}, "test"));
            if (c.duringStatement) {
                m_forwarder->stallWhenClientSends(std::string("\x03") + insert.left(20).toStdString(),
                                                  std::chrono::milliseconds(0),
                                                  CuttingForwarder::AfterStall::DeliverAndCut);
                EXPECT_FALSE(nomi::core::dal::execute(conn.db(), insert, {}, "test"));
                EXPECT_EQ(m_forwarder->stalls(), 1);
            } else {
                ASSERT_TRUE(nomi::core::dal::execute(conn.db(), insert, {}, "test"));
                m_forwarder->cutAllNow();
            }
            committed = !c.duringStatement && tx.commit();
        }
        EXPECT_FALSE(committed);
        EXPECT_FALSE(CNomiDAL::LastOutcomeUnknown()) << CNomiDAL::LastError().toStdString();
        EXPECT_EQ(CNomiDAL::LastFailure(), CNomiDAL::LinkLost) << CNomiDAL::LastError().toStdString();
        EXPECT_EQ(row(QStringLiteral("select count(*) from shiftcash")), QStringLiteral("0"));
    }
}
