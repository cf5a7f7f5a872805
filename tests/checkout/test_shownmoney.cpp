// The check-out dialog with the center away books the money it showed, as
// the member's online row holds it: another desk's credit since this
// desk's list last read his row is in the amount shown when the dialog
// opens, and one that lands while the dialog is open is told, with the new
// amount shown, before anything is booked or paid. A local check-out whose
// row's answer is lost is told as being checked, and nothing else: no
// empty balloon, no failure in the log.

#include "checkoutfixture.h"
#include "forwardedcashier.h"
#include "shots.h"

#include "center/cashier/cashierops.h"
#include "center/cashier/cashierops_shown.h"
#include "core/log/applog.h"
#include "core/text/stringcontainer.h"
#include "core/util/workfolder.h"
#include "members/checkout/ndreturndlg.h"
#include "terminals/activememberlist.h"
#include "ui/base/controlid.h"
#include "ui/dialogs/balloontip.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace checkouttest;
using namespace nomi::ui;

namespace {

class ShownReturnDlg : public CNDReturnDlg {
public:
    using CNDReturnDlg::m_nMemberId;
    QString amount() const { return GetWindowText(GetDlgItem(IDC_BALANCE)); }
    bool balloonShown() const { return GetToolTip() != nullptr && GetToolTip()->IsVisible(); }
};

int centsOf(const QString& text)
{
    return qRound(text.toDouble() * 100);
}

class ShownMoneyTest : public CheckOutTest {
protected:
    void SetUp() override
    {
        CheckOutTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_localMode->SetLocalModeState(1);
    }
    void TearDown() override
    {
        m_localMode->SetLocalModeState(0);
        CheckOutTest::TearDown();
    }

    // The check-out dialog opened on the account, as the cashier opens it.
    static void open(ShownReturnDlg& dialog, const QString& account)
    {
        dialog.SetNetId(account);
        dialog.show();
        ASSERT_TRUE(waitFor([&] { return dialog.m_nMemberId != 0; }));
    }
    static void clickOk(ShownReturnDlg& dialog)
    {
        static_cast<QAbstractButton*>(dialog.GetDlgItem(IDOK))->click();
        QCoreApplication::processEvents();
    }
};

} // namespace

// Another desk credits 4.00 after this desk's list last read the row: the
// dialog shows it. It credits 3.00 more while the dialog is open: the
// click books nothing, the balloon names both amounts, and the dialog
// shows the new one; the next click books what it shows, once. A local
// user's refund (paid out), a member's balance (kept at his account).
TEST_F(ShownMoneyTest, TheCheckOutDialogBooksTheAmountItShows)
{
    struct Case {
        const char* what;
        int memberId;
        const char* account;
        int classId;
        bool local;
        const char* booked; // what his check-out row holds
    };
    const Case cases[] = {
        {"a local user's refund", -7, "L0007", 9999, true,
         "select concat_ws('|', CreditAmount, ReturnAmount) from localconsume where memberId = -7"},
        {"a member's balance", 5007, "A5007", 1, false, "select BalanceMoney from checkoutinfo where memberId = 5007"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearCheckOutState();
        for (const char* table : {"localconsume", "checkoutinfo", "credited"})
            ASSERT_EQ(db().exec(QStringLiteral("delete from %1").arg(QLatin1String(table))), QString());
        const QString account = QLatin1String(c.account);
        putOnline(c.memberId, account, c.classId, QStringLiteral("T-04"), 1000, c.local, 1000);
        m_terminals->seats.insert(c.memberId, {QStringLiteral("T-04"), QStringLiteral("10.0.0.4")});
        m_terminals->logoffs.clear();
        m_desktop->boxes.clear();
        m_bar->records.clear();

        creditAtAnotherDesk(c.memberId, 400, 7101);
        ShownReturnDlg dialog;
        ASSERT_NO_FATAL_FAILURE(open(dialog, account));
        const int shown = centsOf(dialog.amount());
        EXPECT_EQ(shown, 1400) << dialog.amount().toStdString();

        creditAtAnotherDesk(c.memberId, 300, 7102);
        clickOk(dialog);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(db().scalar(QLatin1String(c.booked)), QStringLiteral("<none>"));
        EXPECT_TRUE(m_bar->records.isEmpty());
        EXPECT_TRUE(m_terminals->logoffs.isEmpty()) << m_terminals->logoffs.join(u',').toStdString();
        const int now = centsOf(dialog.amount());
        EXPECT_EQ(now, 1700) << dialog.amount().toStdString();
        EXPECT_TRUE(tipText(dialog).endsWith(nomi::center::ShownMoneyChangedWords(c.local, account, shown, now)))
            << tipText(dialog).toStdString();
        EXPECT_TRUE(m_desktop->boxes.isEmpty()) << m_desktop->boxes.join(u'\n').toStdString();

        clickOk(dialog);
        ASSERT_TRUE(waitFor([&] { return !dialog.isVisible(); })) << tipText(dialog).toStdString();
        EXPECT_EQ(db().scalar(QLatin1String(c.booked)), c.local ? QStringLiteral("1700|1700") : QStringLiteral("1700"));
        ASSERT_EQ(m_bar->records.size(), 1);
        EXPECT_EQ(c.local ? m_bar->records[0].refundTotal : m_bar->records[0].amount, now);
        CActiveMember listed;
        EXPECT_FALSE(m_list->FindByMemberId(c.memberId, listed));
    }
}

// The balloon of an amount changed since it was shown, with the dialog, as
// the cashier sees them in both languages
// (checkout/return-local-money-changed-<language>.png).
TEST_F(ShownMoneyTest, TheChangedAmountsBalloonPictures)
{
    const QString workFolder = nomi::core::workFolder();
    shots::UseProgramLook();
    const QString folder = shots::folder(QStringLiteral("checkout"));
    for (const shots::Language language : {shots::Chinese, shots::English}) {
        SCOPED_TRACE(shots::tag(language).toStdString());
        CStringContainer::GetInstance().Unload();
        ASSERT_TRUE(shots::LoadLanguage(language));
        clearCheckOutState();
        ASSERT_EQ(db().exec(QStringLiteral("delete from credited")), QString());
        putOnline(-7, QStringLiteral("L000000007"), 9999, QStringLiteral("T-04"), 0, true, 1000);
        ShownReturnDlg dialog;
        ASSERT_NO_FATAL_FAILURE(open(dialog, QStringLiteral("L000000007")));
        creditAtAnotherDesk(-7, 300, 7401);
        clickOk(dialog);
        EXPECT_TRUE(tipText(dialog).contains(QStringLiteral("L000000007"))) << tipText(dialog).toStdString();
        const CPPToolTip* balloon = dialog.GetToolTip();
        ASSERT_TRUE(balloon);
        EXPECT_TRUE(shots::WithBalloon(&dialog, balloon).save(
            QDir(folder).filePath(QStringLiteral("return-local-money-changed-%1.png").arg(shots::tag(language)))));
        dialog.reject();
    }
    CStringContainer::GetInstance().Unload();
    nomi::core::setWorkFolder(workFolder);
}

namespace {

// The desk's database through a forwarder of the test's own, which can
// hold a link as its COMMIT leaves.
class ShownMoneyAnswerLost : public cashiertest::ThroughCuttingForwarder<ShownMoneyTest, 100> {};

// The program log in a folder of the test's own while it lives.
class LogOfTheTest {
public:
    LogOfTheTest() : m_saved(CAppLog::GetInstance()->GetLogPath()) { CAppLog::GetInstance()->SetLogPath(m_dir.path()); }
    ~LogOfTheTest() { CAppLog::GetInstance()->SetLogPath(m_saved); }
    LogOfTheTest(const LogOfTheTest&) = delete;
    LogOfTheTest& operator=(const LogOfTheTest&) = delete;
    QString text() const
    {
        QFile file(CAppLog::GetInstance()->CurrentLogFilePath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    QTemporaryDir m_dir;
    QString m_saved;
};

} // namespace

// A local user's check-out whose refund row's COMMIT reaches the server
// and whose answer never comes: the being-checked box says so, the dialog
// stays with no balloon (none empty), the log says it is being checked,
// not that it failed; the pass then finds the row and the check-out ends.
TEST_F(ShownMoneyAnswerLost, ALocalCheckOutBeingCheckedShowsNoBalloonAndLogsNoFailure)
{
    m_dal->SetStatementTimeout(1);
    m_dal->CloseFreeConnections();
    putOnline(-7, QStringLiteral("L0007"), 9999, QStringLiteral("T-04"), 0, true, 1000);
    m_terminals->seats.insert(-7, {QStringLiteral("T-04"), QStringLiteral("10.0.0.4")});
    m_desktop->boxes.clear();
    m_desktop->rowBoxes.clear();
    ShownReturnDlg dialog;
    ASSERT_NO_FATAL_FAILURE(open(dialog, QStringLiteral("L0007")));
    const LogOfTheTest log;

    m_forwarder->stallWhenClientSends(std::string("\x03" "COMMIT"), std::chrono::milliseconds(0),
                                      dbtest::CuttingForwarder::AfterStall::DeliverAndHoldAnswers);
    clickOk(dialog);

    EXPECT_TRUE(nomi::center::CCashierOps::IsCheckOutBeingChecked(-7));
    EXPECT_EQ(m_desktop->rowBoxes.size(), 1);
    ASSERT_EQ(m_desktop->boxes.size(), 1) << m_desktop->boxes.join(u'\n').toStdString();
    EXPECT_TRUE(m_desktop->boxes[0].contains(QStringLiteral("正在核实"))) << m_desktop->boxes[0].toStdString();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.balloonShown()) << tipText(dialog).toStdString();
    const QString logged = log.text();
    EXPECT_FALSE(logged.contains(QStringLiteral("失败"))) << logged.toStdString();
    EXPECT_TRUE(logged.contains(QStringLiteral("断网结账的记录已提交，正在核实是否已写入"))) << logged.toStdString();

    // The server answers again: the pass finds the row, the check-out ends.
    ASSERT_TRUE(dbtest::waitFor([this] { return m_dal->GetDBState() != CNomiDAL::DBUnreachable; },
                                std::chrono::seconds(10)));
    EXPECT_EQ(completeJournal(), 0);
    EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from localconsume where memberId = -7")), QStringLiteral("1"));
    CActiveMember listed;
    EXPECT_FALSE(m_list->FindByMemberId(-7, listed));
    dialog.reject();
}
