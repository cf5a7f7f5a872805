// A local credit whose COMMIT's answer never came: the database reached
// through a forwarder of the test's own that stalls the link just as the
// COMMIT leaves (as a server that stalls), then passes it on (the server
// carries it out) or drops it with the link (it never lands). The cashier
// is told the credit is being checked, a second click of the same credit
// writes nothing, and the journal's pass settles it by its key: one credit
// row and the money once, whichever way it went.

#include "cashierfixture.h"
#include "forwardedcashier.h"
#include "refusedinsert.h"

#include "center/cashier/cashierops.h"
#include "center/cashier/cashiertexts.h"
#include "center/cashier/pendingrows.h"
#include "center/link/centerenv.h"
#include "platform/db/connectionsettings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <atomic>
#include <thread>

using namespace cashiertest;
using namespace nomi::center;

namespace {

class CreditChecked : public ThroughCuttingForwarder<CashierTest> {
protected:
    void SetUp() override
    {
        ThroughCuttingForwarder::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        resetMember();
    }

    // The local user with 1000 paid in advance, in the list and its row;
    // no credit row.
    void resetMember()
    {
        ASSERT_EQ(db().exec(QStringLiteral("delete from credited")), QString());
        ASSERT_EQ(db().exec(QStringLiteral("delete from activemember")), QString());
        ASSERT_EQ(db().exec(QStringLiteral("insert into activemember (memberId, netId, advancePayment, "
                                           "lastRemainAmount, creditProcess) values (-1, 'L0001', 1000, 1000, '')")),
                  QString());
        listLocalUser();
    }

    // The local user -1 with 1000 paid in, in the list (in place of any
    // member of that id).
    void listLocalUser()
    {
        m_members->RemoveMember(-1);
        CActiveMemberRecord m;
        m.memberId = -1;
        m.netId = QStringLiteral("L0001");
        m.isLocal = 1;
        m.advancePayment = m.lastRemainAmount = 1000;
        m_members->AddOrUpdate(m, false);
    }

    CActiveMemberRecord listed()
    {
        CActiveMemberRecord m;
        EXPECT_TRUE(m_members->FindByMemberId(-1, m));
        return m;
    }

    // The credit rows, the member's row and the list's member.
    QString books()
    {
        return db().scalar(QStringLiteral("select concat_ws('|', (select count(*) from credited), "
                                          "(select sum(creditAmount) from credited), advancePayment) "
                                          "from activemember where memberId = -1"))
               + QStringLiteral("|%1").arg(listed().advancePayment);
    }

    // A credit of 5.00 to the local user whose COMMIT is stalled as `after`
    // says while nothing else passes, so that the desk gives it up as not
    // known and, its journal not writable, asks for it to be made again;
    // then waits until the server answers the desk again.
    void creditNotKnownNotKept(std::chrono::milliseconds stall, dbtest::CuttingForwarder::AfterStall after);
};

// The COMMIT's bytes as the client library sends them: a query command.
const std::string kCommit = std::string("\x03") + "COMMIT";

void CreditChecked::creditNotKnownNotKept(std::chrono::milliseconds stall, dbtest::CuttingForwarder::AfterStall after)
{
    std::atomic<bool> stop{false};
    std::thread holder([&] {
        while (!stop && m_forwarder->stalls() == 0)
            QThread::msleep(5);
        m_forwarder->holdAll(true);
    });
    m_forwarder->stallWhenClientSends(kCommit, stall, after);
    {
        nomi::core::db::MoneyIntent window;
        CActiveMemberRecord m = listed();
        EXPECT_EQ(CCashierOps::ApplyCredit(m, 500, CCashierOps::CreditKey(window, -1, 500)),
                  CCashierOps::CreditResult::BeingChecked);
    }
    stop = true;
    holder.join();
    m_forwarder->holdAll(false);
    ASSERT_EQ(m_desktop->boxes.size(), 1);
    EXPECT_EQ(m_desktop->boxes[0], nomi::util::formatText(cashierFormat(kTextCreditNotKnownNotKept),
                                                          QStringLiteral("L0001"), nomi::core::Money::FromCents(500)));
    EXPECT_EQ(CPendingRows::Count(), 0);
    // The server answers again (a plain read gets through).
    bool answers = false;
    for (int i = 0; i < 150 && !answers; ++i) {
        CNomiDAL::ClearLastError();
        QList<CCheckOutInfo> rows;
        answers = m_dal->ReadCheckOutInfo(rows);
        if (!answers)
            QThread::msleep(100);
    }
    ASSERT_TRUE(answers);
}

// The journal's folder made unwritable for its lifetime (a file where the
// folder goes: refused even to the superuser).
class UnwritableJournal {
public:
    UnwritableJournal() : m_folder(QFileInfo(CPendingRows::FilePath()).absolutePath())
    {
        QDir(m_folder).removeRecursively();
        QDir().mkpath(QFileInfo(m_folder).absolutePath());
        QFile blocker(m_folder);
        m_made = blocker.open(QIODevice::WriteOnly);
    }
    ~UnwritableJournal()
    {
        QFile::remove(m_folder);
        QDir().mkpath(m_folder);
    }
    bool made() const { return m_made; }

private:
    QString m_folder;
    bool m_made = false;
};

} // namespace

TEST_F(CreditChecked, ACreditWhoseCommitGoesUnansweredIsCheckedAndBookedOnce)
{
    ASSERT_TRUE(login(QStringLiteral("alice"), QStringLiteral("secret")));
    ASSERT_TRUE(onDuty());
    using After = dbtest::CuttingForwarder::AfterStall;
    struct Case {
        const char* what;
        After after;
        const char* settled;
    };
    // Given up on at the deadline, the first try's session is ended on the
    // server as soon as the desk's worker reaches it, before the stalled
    // COMMIT gets there: whether that COMMIT is passed on afterwards or
    // never, the row has not landed, and the pass writes it once.
    for (const Case& c : {Case{"the COMMIT reaches the server after its stall, its session ended", After::Deliver,
                               "written now"},
                          Case{"the COMMIT never reaches the server", After::Drop, "written now"}}) {
        SCOPED_TRACE(c.what);
        resetMember();
        m_desktop->boxes.clear();
        QStringList log;
        setCenterLogSink([&log](quint32, const QString& line) { log << line; }, [](quint32) { return true; });

        // The cashier's credit: one intent, one key, however often clicked.
        const nomi::core::db::MoneyIntentKey key = CCashierOps::NewIntentKey();
        CActiveMemberRecord m = listed();
        m_forwarder->stallWhenClientSends(kCommit, std::chrono::seconds(6), c.after);
        EXPECT_EQ(CCashierOps::ApplyCredit(m, 500, key), CCashierOps::CreditResult::BeingChecked);
        EXPECT_EQ(m_forwarder->stalls(), 1);
        ASSERT_EQ(m_desktop->boxes.size(), 1);
        EXPECT_EQ(m_desktop->boxes.last(),
                  nomi::util::formatText(cashierFormat(kTextCreditNotKnown), QStringLiteral("L0001"), nomi::core::Money::FromCents(500)));
        EXPECT_EQ(listed().advancePayment, 1000);

        // Clicked again while the server still stalls: being checked,
        // nothing written.
        EXPECT_EQ(CCashierOps::ApplyCredit(m, 500, key), CCashierOps::CreditResult::BeingChecked);
        EXPECT_EQ(m_desktop->boxes.last(), cashierText(kTextCreditBeingChecked));
        EXPECT_EQ(CPendingRows::Count(), 1);

        // The server answers again: the pass settles the credit by its key.
        m_desktop->boxes.clear();
        EXPECT_EQ(completeJournal(), 0);
        EXPECT_EQ(books(), QStringLiteral("1|500|1500|1500"));
        ASSERT_EQ(m_desktop->boxes.size(), 1);
        EXPECT_TRUE(m_desktop->boxes[0].startsWith(QStringLiteral("本地充值已核对入账"))) << m_desktop->boxes[0].toStdString();
        EXPECT_EQ(log.filter(QLatin1String(c.settled)).size(), 1) << log.join(u'\n').toStdString();
        EXPECT_EQ(m_outputBar->records.last().operationType, 13);

        // The same intent once more, the credit settled: booked, nothing
        // written, told nothing more.
        EXPECT_EQ(CCashierOps::ApplyCredit(m, 500, key), CCashierOps::CreditResult::Booked);
        EXPECT_EQ(m.advancePayment, 1500);
        EXPECT_EQ(CPendingRows::Complete(), 0);
        EXPECT_EQ(books(), QStringLiteral("1|500|1500|1500"));
        EXPECT_EQ(m_desktop->boxes.size(), 1);
        setCenterLogSink([](quint32, const QString&) {}, [](quint32) { return false; });
    }
}

// The COMMIT reaches the server, and the link is cut before its answer:
// the re-read of the key within the action's deadline finds the credit
// stored. Booked, and said as booked.
TEST_F(CreditChecked, ACommitWhoseAnswerIsLostButWhoseRowIsReadBackIsBooked)
{
    ASSERT_TRUE(login(QStringLiteral("alice"), QStringLiteral("secret")));
    ASSERT_TRUE(onDuty());
    CActiveMemberRecord m = listed();
    m_forwarder->stallWhenClientSends(kCommit, std::chrono::milliseconds(0),
                                     dbtest::CuttingForwarder::AfterStall::DeliverAndCut);
    EXPECT_EQ(CCashierOps::ApplyCredit(m, 500, CCashierOps::NewIntentKey()), CCashierOps::CreditResult::Booked);
    EXPECT_EQ(m_forwarder->stalls(), 1);
    EXPECT_EQ(books(), QStringLiteral("1|500|1500|1500"));
    EXPECT_TRUE(m_desktop->boxes.isEmpty()) << m_desktop->boxes.join(u'\n').toStdString();
    EXPECT_EQ(CPendingRows::Count(), 0);
}

// The same intent tried again after its credit was booked (the window did
// not get to show it): the try finds its row stored and books nothing more,
// neither in the rows nor in the list, and tells nothing more.
TEST_F(CreditChecked, ARetryThatFindsItsCreditStoredAddsItToTheListOnce)
{
    ASSERT_TRUE(login(QStringLiteral("alice"), QStringLiteral("secret")));
    ASSERT_TRUE(onDuty());
    const nomi::core::db::MoneyIntentKey key = CCashierOps::NewIntentKey();
    CActiveMemberRecord m = listed();
    ASSERT_EQ(CCashierOps::ApplyCredit(m, 500, key), CCashierOps::CreditResult::Booked);
    ASSERT_EQ(books(), QStringLiteral("1|500|1500|1500"));
    const qsizetype records = m_outputBar->records.size();

    EXPECT_EQ(CCashierOps::ApplyCredit(m, 500, key), CCashierOps::CreditResult::Booked);
    EXPECT_EQ(m.advancePayment, 1500);
    EXPECT_EQ(books(), QStringLiteral("1|500|1500|1500"));
    EXPECT_EQ(m_outputBar->records.size(), records);
    EXPECT_TRUE(m_desktop->boxes.isEmpty()) << m_desktop->boxes.join(u'\n').toStdString();
}

// A credit being checked is held by the desk, not by its window: the window
// closed and another opened for the same member, the same credit asked for
// again carries the first key (being checked, nothing written); another
// amount, or a key of its own (as after a restart), is refused with words
// that name the credit being checked. The pass books it once: 1500.
TEST_F(CreditChecked, ACreditBeingCheckedRefusesTheMembersNextCreditFromAnyWindow)
{
    ASSERT_TRUE(login(QStringLiteral("alice"), QStringLiteral("secret")));
    ASSERT_TRUE(onDuty());
    {
        // The first window: its COMMIT stalls, then the server carries it out.
        nomi::core::db::MoneyIntent firstWindow;
        CActiveMemberRecord m = listed();
        m_forwarder->stallWhenClientSends(kCommit, std::chrono::seconds(6),
                                         dbtest::CuttingForwarder::AfterStall::Deliver);
        EXPECT_EQ(CCashierOps::ApplyCredit(m, 500, CCashierOps::CreditKey(firstWindow, -1, 500)),
                  CCashierOps::CreditResult::BeingChecked);
        ASSERT_EQ(m_desktop->rowBoxes.size(), 1);
        EXPECT_FALSE(m_desktop->rowBoxes[0].outcome);
    }
    const QString words = CCashierOps::CreditBeingCheckedWords(-1);
    EXPECT_EQ(words, nomi::util::formatText(cashierFormat(kTextMemberCreditChecking), QStringLiteral("L0001"),
                                            nomi::core::Money::FromCents(500),
                                            CPendingRows::CreditsBeingChecked(-1).value(0).creditDate));
    struct Case {
        const char* what;
        int amount;
        bool ownKey;
        QString box;
    };
    for (const Case& c : {Case{"the same credit from a new window", 500, false, cashierText(kTextCreditBeingChecked)},
                          Case{"another amount from a new window", 300, false, words},
                          Case{"the same credit with a key of its own", 500, true, words}}) {
        SCOPED_TRACE(c.what);
        nomi::core::db::MoneyIntent secondWindow;
        CActiveMemberRecord m = listed();
        const auto key = c.ownKey ? CCashierOps::NewIntentKey() : CCashierOps::CreditKey(secondWindow, -1, c.amount);
        EXPECT_EQ(CCashierOps::ApplyCredit(m, c.amount, key), CCashierOps::CreditResult::BeingChecked);
        EXPECT_EQ(m_desktop->boxes.last(), c.box);
    }
    EXPECT_EQ(CPendingRows::Count(), 1);

    EXPECT_EQ(completeJournal(), 0);
    EXPECT_EQ(books(), QStringLiteral("1|500|1500|1500"));
    // The settle's box is the outcome of the first box's row.
    ASSERT_GE(m_desktop->rowBoxes.size(), 2);
    EXPECT_TRUE(m_desktop->rowBoxes.last().outcome);
    EXPECT_EQ(m_desktop->rowBoxes.last().row, m_desktop->rowBoxes.first().row);
    EXPECT_TRUE(CCashierOps::CreditBeingCheckedWords(-1).isEmpty());
}

// The desk's key of a credit lives while the credit's fate is not known:
// once it has ended (booked; failed with nothing stored; failed with its
// row stored because the member was checked out meanwhile) the same amount
// asked for again from a new window is a credit of its own, stored with its
// own date and serial number. The last ending with a new local user under
// the same (reused) local id: his credit is stored, not told booked.
TEST_F(CreditChecked, ACreditThatEndedLeavesTheNextOneAKeyOfItsOwn)
{
    ASSERT_TRUE(login(QStringLiteral("alice"), QStringLiteral("secret")));
    ASSERT_TRUE(onDuty());
    enum class Ending { Booked, FailedNothingStored, FailedMemberLeft };
    struct Case {
        const char* what;
        Ending ending;
        CCashierOps::CreditResult result;
        const char* rowsAfterEnding;
    };
    for (const Case& c : {Case{"booked", Ending::Booked, CCashierOps::CreditResult::Booked, "1"},
                          Case{"failed, nothing stored", Ending::FailedNothingStored,
                               CCashierOps::CreditResult::Failed, "0"},
                          Case{"failed, the member checked out while its row was stored", Ending::FailedMemberLeft,
                               CCashierOps::CreditResult::Failed, "1"}}) {
        SCOPED_TRACE(c.what);
        resetMember();
        m_desktop->boxes.clear();
        nomi::core::db::MoneyIntent window;
        CActiveMemberRecord m = listed();
        const auto first = CCashierOps::CreditKey(window, -1, 500);
        switch (c.ending) {
        case Ending::Booked:
            EXPECT_EQ(CCashierOps::ApplyCredit(m, 500, first), c.result);
            break;
        case Ending::FailedNothingStored: {
            dbtest::RefusedInsert refused(db(), "credited");
            ASSERT_EQ(refused.error(), QString());
            EXPECT_EQ(CCashierOps::ApplyCredit(m, 500, first), c.result);
            break;
        }
        case Ending::FailedMemberLeft: {
            // Checked out while the COMMIT is on its way.
            m_forwarder->stallWhenClientSends(kCommit, std::chrono::milliseconds(500),
                                             dbtest::CuttingForwarder::AfterStall::Deliver);
            std::thread checkOut([this] {
                while (m_forwarder->stalls() == 0)
                    QThread::msleep(5);
                m_members->RemoveMember(-1);
            });
            EXPECT_EQ(CCashierOps::ApplyCredit(m, 500, first), c.result);
            checkOut.join();
            EXPECT_EQ(m_desktop->boxes.last(), cashierText(kTextMemberLeftDuringCredit));
            // A new local user under the same local id.
            listLocalUser();
            break;
        }
        }
        EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from credited")), QString::fromLatin1(c.rowsAfterEnding));

        // Later, the same amount from a new window.
        m_clock->advance(std::chrono::minutes(90));
        nomi::core::db::MoneyIntent newWindow;
        CActiveMemberRecord now = listed();
        const auto second = CCashierOps::CreditKey(newWindow, -1, 500);
        EXPECT_NE(second.time, first.time);
        EXPECT_NE(second.serialNo, first.serialNo);
        EXPECT_EQ(CCashierOps::ApplyCredit(now, 500, second), CCashierOps::CreditResult::Booked);
        EXPECT_EQ(now.advancePayment, (c.ending == Ending::Booked ? 1500 : 1000) + 500);
        EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from credited where creditDate = '%1' and serialNo = %2")
                                  .arg(second.time)
                                  .arg(second.serialNo)),
                  QStringLiteral("1"));
        EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from credited")),
                  QString::number(QString::fromLatin1(c.rowsAfterEnding).toInt() + 1));
    }
}

// A credit of 5.00 whose COMMIT is carried out while its answer (and the
// re-read's) never comes, and the journal cannot keep it: the cashier is
// asked to make it again. Meanwhile 3.00 of the same member is credited
// from a new window; then the 5.00 asked for from another: it still
// carries its own key, is found stored and is booked once. Two rows, 5.00
// and 3.00, and 18.00 in the row and the list.
TEST_F(CreditChecked, AnUnknownCreditKeepsItsKeyWhateverCreditComesBetween)
{
    ASSERT_TRUE(login(QStringLiteral("alice"), QStringLiteral("secret")));
    ASSERT_TRUE(onDuty());
    m_dal->SetReconnectInterval(std::chrono::milliseconds(200));
    // Keys of their own: the earlier tests of this run booked keys of the
    // fixture's time and first serial numbers.
    m_clock->advance(std::chrono::hours(7));
    QStringList log;
    setCenterLogSink([&log](quint32, const QString& line) { log << line; }, [](quint32) { return true; });
    UnwritableJournal journal;
    ASSERT_TRUE(journal.made());
    // Once the COMMIT has gone out, nothing passes until the desk has
    // given the credit up as not known; the server carries it out.
    creditNotKnownNotKept(std::chrono::milliseconds(0), dbtest::CuttingForwarder::AfterStall::DeliverAndHoldAnswers);
    if (HasFatalFailure())
        return;
    ASSERT_EQ(db().scalar(QStringLiteral("select group_concat(creditAmount) from credited")), QStringLiteral("500"));

    struct Step {
        const char* what;
        int amount;
    };
    for (const Step& step : {Step{"3.00 from a new window", 300}, Step{"the 5.00 asked for again", 500}}) {
        SCOPED_TRACE(step.what);
        nomi::core::db::MoneyIntent window;
        CActiveMemberRecord m = listed();
        EXPECT_EQ(CCashierOps::ApplyCredit(m, step.amount, CCashierOps::CreditKey(window, -1, step.amount)),
                  CCashierOps::CreditResult::Booked);
    }
    EXPECT_EQ(db().scalar(QStringLiteral("select group_concat(creditAmount order by creditAmount) from credited")),
              QStringLiteral("300,500"));
    EXPECT_EQ(books(), QStringLiteral("2|800|1800|1800")) << log.join(u'\n').toStdString();
    setCenterLogSink([](quint32, const QString&) {}, [](quint32) { return false; });
}

// A credit of 5.00 carried out while its answer never came, not kept (the
// cashier is asked to make it again); then, while another credit of the
// member is being checked, the 5.00 asked for again is refused. Refused
// before any write, it is still the same credit: once the other is
// settled, the 5.00 asked for again is found stored and booked once, not
// a second time under a new key.
TEST_F(CreditChecked, AnUnknownCreditRefusedWhileAnotherIsCheckedKeepsItsKey)
{
    ASSERT_TRUE(login(QStringLiteral("alice"), QStringLiteral("secret")));
    ASSERT_TRUE(onDuty());
    m_dal->SetReconnectInterval(std::chrono::milliseconds(200));
    m_clock->advance(std::chrono::hours(11));
    {
        UnwritableJournal journal;
        ASSERT_TRUE(journal.made());
        creditNotKnownNotKept(std::chrono::milliseconds(0), dbtest::CuttingForwarder::AfterStall::DeliverAndHoldAnswers);
        if (HasFatalFailure())
            return;
    }
    ASSERT_EQ(db().scalar(QStringLiteral("select group_concat(creditAmount) from credited")), QStringLiteral("500"));

    // Another credit of the member, 2.00, being checked in the journal.
    const nomi::core::db::MoneyIntentKey otherKey = CCashierOps::NewIntentKey();
    CCreditedInfo other;
    other.creditDate = otherKey.time;
    other.serialNo = otherKey.serialNo;
    other.CashRegisterID = otherKey.cashRegisterId;
    other.netBarId = kNetBarId;
    other.memberId = -1;
    other.creditAmount = 200;
    other.operatorName = QStringLiteral("alice");
    other.cardSerial = QStringLiteral("L0001");
    ASSERT_TRUE(CPendingRows::KeepUnsettledLocalCredit(other, CCashierOps::CreditStepText(200)));
    ASSERT_FALSE(CCashierOps::CreditBeingCheckedWords(-1).isEmpty());
    {
        nomi::core::db::MoneyIntent window;
        CActiveMemberRecord m = listed();
        EXPECT_EQ(CCashierOps::ApplyCredit(m, 500, CCashierOps::CreditKey(window, -1, 500)),
                  CCashierOps::CreditResult::BeingChecked);
    }
    // The journal's pass settles the other.
    for (int i = 0; i < 50 && CPendingRows::Complete() != 0; ++i)
        QThread::msleep(100);
    ASSERT_TRUE(CCashierOps::CreditBeingCheckedWords(-1).isEmpty());
    const QString settled = db().scalar(QStringLiteral("select count(*) from credited where creditAmount = 200"));

    nomi::core::db::MoneyIntent again;
    CActiveMemberRecord m = listed();
    EXPECT_EQ(CCashierOps::ApplyCredit(m, 500, CCashierOps::CreditKey(again, -1, 500)), CCashierOps::CreditResult::Booked);
    EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from credited where creditAmount = 500")), QStringLiteral("1"));
    EXPECT_EQ(settled, QStringLiteral("1"));
}

// A credit whose COMMIT never reached the server ("not kept": make it
// again), then another desk checks the local user out (his online row
// gone, his refund row stored) while this desk's list still holds him: the
// credit asked for again finds no stay to go to. It is refused, the cashier
// told that the user is no longer online, and no credit row is written (its
// money would be in no one's refund).
TEST_F(CreditChecked, ACreditMadeAgainAfterAnotherDesksCheckOutIsRefused)
{
    ASSERT_TRUE(login(QStringLiteral("alice"), QStringLiteral("secret")));
    ASSERT_TRUE(onDuty());
    m_dal->SetReconnectInterval(std::chrono::milliseconds(200));
    m_clock->advance(std::chrono::hours(9));
    UnwritableJournal journal;
    ASSERT_TRUE(journal.made());
    // The COMMIT waits past the desk's bound, then goes with its link: the
    // server never carries it out, and the desk never learns so.
    creditNotKnownNotKept(std::chrono::milliseconds(6000), dbtest::CuttingForwarder::AfterStall::Drop);
    if (HasFatalFailure())
        return;
    ASSERT_EQ(db().scalar(QStringLiteral("select count(*) from credited")), QStringLiteral("0"));

    // Another desk's check-out of him: his online row gone, his refund row
    // stored (as its check-out writes them).
    ASSERT_EQ(db().exec(QStringLiteral("delete from activemember where memberId = -1")), QString());
    ASSERT_EQ(db().exec(QStringLiteral("insert into localconsume (submitTime, netBarId, refNo, serialNum, memberId, "
                                       "creditAmount, consumeAmount, returnAmount) "
                                       "values (now(), 1, 1, 'L0001', -1, 1000, 300, 700)")),
              QString());

    nomi::core::db::MoneyIntent again;
    CActiveMemberRecord m = listed();
    EXPECT_EQ(CCashierOps::ApplyCredit(m, 500, CCashierOps::CreditKey(again, -1, 500)),
              CCashierOps::CreditResult::Failed);
    EXPECT_EQ(m_desktop->boxes.last(), cashierText(kTextMemberGone));
    EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from credited")), QStringLiteral("0"));
    EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from activemember where memberId = -1")), QStringLiteral("0"));
}
