/*
 * Sets up the desk the check-out tests run on, on top of the credit tests' fixture. Four members
 * are added to the simulated center before it is used, and each test begins with an empty online
 * list and empty check-out tables, without the program's pauses. The helpers then bring members
 * online in list and database, book a credit as a second desk would, and answer modal dialogs
 * while the code under test waits in them. The online list writes its rows on a worker, so list
 * and table agree only once that work is done.
 */
#include "checkoutfixture.h"

#include "core/db/nomidal.h"
#include "members/checkout/checkoutwaits.h"
#include "terminals/activememberlist.h"
#include "terminals/localserver.h"

#include "../support/programapplication.h"
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QPointer>
#include <QTimer>

namespace checkouttest {

void CheckOutTest::AdjustCenterFixture(QJsonObject& fixture)
{
    CreditTest::AdjustCenterFixture(fixture);
    // toArray gives a copy, so the members added to it count only through the insert at the end.
    QJsonArray members = fixture.value(QStringLiteral("members")).toArray();
    // Money is in cents: 1230 are 12.30 to return and 500 a deposit of 5.00. Class 2 makes him a
    // temporary user.
    members.append(QJsonObject{{QStringLiteral("memberId"), kRefundTemp},
                               {QStringLiteral("cardId"), 2101},
                               {QStringLiteral("serialNum"), QStringLiteral("R0000001")},
                               {QStringLiteral("name"), QStringLiteral("退款")},
                               {QStringLiteral("username"), QStringLiteral("tuikuan")},
                               {QStringLiteral("classId"), 2},
                               {QStringLiteral("cash"), 1230},
                               {QStringLiteral("deposit"), 500},
                               {QStringLiteral("online"), 1},
                               {QStringLiteral("termId"), QStringLiteral("C-02")}});
    // The same money as the one before, but with neither online nor termId, so the center does not
    // have him at a terminal.
    members.append(QJsonObject{{QStringLiteral("memberId"), kRefundTempOffline},
                               {QStringLiteral("cardId"), 2104},
                               {QStringLiteral("serialNum"), QStringLiteral("R0000002")},
                               {QStringLiteral("name"), QStringLiteral("退款二")},
                               {QStringLiteral("username"), QStringLiteral("tuikuan2")},
                               {QStringLiteral("classId"), 2},
                               {QStringLiteral("cash"), 1230},
                               {QStringLiteral("deposit"), 500}});
    members.append(QJsonObject{{QStringLiteral("memberId"), kRichMember},
                               {QStringLiteral("cardId"), 2102},
                               {QStringLiteral("serialNum"), QStringLiteral("M0000001")},
                               {QStringLiteral("name"), QStringLiteral("会员甲")},
                               {QStringLiteral("username"), QStringLiteral("huiyuan")},
                               {QStringLiteral("password"), QStringLiteral("4321")},
                               {QStringLiteral("classId"), 1},
                               {QStringLiteral("cash"), 4000},
                               {QStringLiteral("online"), 1},
                               {QStringLiteral("termId"), QStringLiteral("C-01")}});
    members.append(QJsonObject{{QStringLiteral("memberId"), kOfflineMember},
                               {QStringLiteral("cardId"), 2103},
                               {QStringLiteral("serialNum"), QStringLiteral("F0000001")},
                               {QStringLiteral("name"), QStringLiteral("离线")},
                               {QStringLiteral("username"), QStringLiteral("lixian")},
                               {QStringLiteral("classId"), 1},
                               {QStringLiteral("cash"), 800}});
    fixture.insert(QStringLiteral("members"), members);
}

void CheckOutTest::SetUp()
{
    // The program's terminal server (whose terminal list the dialogs read)
    // makes its links the cashier's when it is created: before the fixture
    // puts its own in place.
    if (QApplication::instance() == nullptr) {
        // Qt keeps referring to argc and argv as long as the application object lives, so they are
        // static. The object is made once and serves all tests of the process.
        static int argc = 1;
        static char name[] = "checkout_test";
        static char* argv[] = {name, nullptr};
        new testsupport::ProgramApplication(argc, argv);
    }
    CLocalServer::GetInstance();
    CreditTest::SetUp();
    // A skip or fatal failure in the base's SetUp returns only from there. Without this check the
    // lines below would work on a desk that was not set up.
    if (IsSkipped() || HasFatalFailure())
        return;
    for (const char* name : {"Refund0.txt", "RefundVIP0.txt"})
        ASSERT_TRUE(QFile::copy(QStringLiteral(NOMI_TEMPLATE_DIR "/") + QLatin1String(name),
                                m_dir.filePath(QStringLiteral("NomiConfig/PrintTemplate/") + QLatin1String(name))));
    // The pauses are a setting of the whole process; TearDown puts the defaults back for the tests
    // that follow.
    nomi::members::checkOutWaits() = {0, 0};
    clearCheckOutState();
}

void CheckOutTest::clearCheckOutState()
{
    m_list->RemoveAll();
    for (const char* table : {"activemember", "CheckOutInfo", "lastuser", "LocalConsume", "returned"})
        db().exec(QStringLiteral("delete from %1").arg(QLatin1String(table)));
    // The members' stays, with the check-outs that closed them.
    db().exec(QStringLiteral("delete from memberstay"));
    // Only ids from 5000 up and negative ones, which the tests use for local users, are removed;
    // members between them stay.
    db().exec(QStringLiteral("delete from member where memberId >= 5000 or memberId < 0"));
}

void CheckOutTest::TearDown()
{
    nomi::members::checkOutWaits() = {};
    CreditTest::TearDown();
}

// The balance and the money paid in advance are set apart, as the tests need them to differ: a
// local user can have a balance of 0 and 1000 paid in.
void CheckOutTest::putOnline(int memberId, const QString& netId, int classId, const QString& termId, int balance,
                             bool isLocal, int advance)
{
    CActiveMember m;
    m.memberId = memberId;
    m.netId = netId;
    m.name = QStringLiteral("用户%1").arg(memberId);
    m.idNumber = QStringLiteral("ID-%1").arg(memberId);
    m.isLocal = isLocal ? 1 : 0;
    m.refNo = 1;
    m.isOnline = 1;
    m.SetUserClassId(classId);
    m.SetTermId(termId);
    m.lastRemainAmount = balance;
    m.advancePayment = advance;
    // He has been online for an hour by the test's clock, so the check-out finds a stay of some
    // length.
    m.checkinTime = m_clock->now().addSecs(-3600);
    m.activationTime = m.checkinTime;
    // The list has him at once but his row comes later; without the wait below a test could read
    // activemember too early.
    m_list->AddOrUpdate(m, true);
    // The row is written by the list's database worker.
    EXPECT_TRUE(m_list->WaitForDbWork(std::chrono::seconds(10)));
    db().exec(QStringLiteral("insert into member (memberId, serialNum, classId) values (?, ?, ?)"),
              {memberId, netId, classId});
}

// Leaves this desk's list as it was: with 250 listed and 400 credited here, the list still says
// 250 while the row holds the 400 more.
void CheckOutTest::creditAtAnotherDesk(int memberId, int amount, int serialNo)
{
    CCreditedInfo credit;
    credit.creditDate = m_clock->now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    credit.netBarId = 1;
    credit.refNo = 0;
    credit.serialNo = serialNo;
    credit.memberId = memberId;
    credit.creditAmount = amount;
    credit.operatorName = QStringLiteral("bob");
    credit.CashRegisterID = 4;
    credit.status = 1;
    CNomiDAL otherDesk(db().connectionString());
    // The text gives whole units, so 400 becomes "+4"; cents would be cut off.
    EXPECT_TRUE(otherDesk.AddLocalCredit(memberId, amount, QStringLiteral("+%1").arg(amount / 100), credit))
        << CNomiDAL::LastError().toStdString();
}

// A modal dialog keeps the action from returning, but its event loop still runs the timer, which
// finds the dialog and hands it over. If the answer leaves the dialog open, the action does not
// come back.
QStringList CheckOutTest::answeringModals(const std::function<void()>& action,
                                          const std::function<void(QDialog*)>& answer)
{
    QStringList seen;
    // Keeps a dialog from being answered twice while it closes. The pointer turns null when the
    // dialog is deleted, so a later one at the same address is still taken as new.
    QPointer<QDialog> last;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible() || box == last)
            return;
        // Noted before the answer is given, because the answer may run events itself and let the
        // timer fire again for the same dialog.
        last = box;
        // The name comes from Qt's meta-object, so a class without Q_OBJECT is listed under its
        // nearest base that has it.
        seen << QString::fromLatin1(box->metaObject()->className());
        answer(box);
    });
    timer.start();
    action();
    timer.stop();
    return seen;
}

QString CheckOutTest::pdfText(const QString& path)
{
    return memberstest::PdfLayoutText(path);
}

} // namespace checkouttest
