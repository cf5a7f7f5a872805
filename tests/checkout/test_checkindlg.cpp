// The check-in dialog against the café's database and the program's
// terminal list: which terminals it offers, the ten-minute rule, the
// last-user row it writes, a failed write, and the change-mode caption.

#include "checkoutfixture.h"
#include "forwardedcashier.h"

#include "core/crypto/crypto.h"
#include "core/text/stringcontainer.h"
#include "core/util/textformat.h"
#include "core/util/workfolder.h"
#include "members/checkout/dlgallcheckout.h"
#include "members/checkout/ndcheckindlg.h"
#include "members/checkout/ndreturndlg.h"
#include "members/checkout/returndlg.h"
#include "terminals/activememberlist.h"
#include "terminals/computerinfo.h"
#include "terminals/lantorrecords.h"
#include "terminals/localserver.h"
#include "terminals/views/moneysortgrid.h"
#include "shots.h"
#include "ui/base/controlid.h"
#include "ui/msgbox/msgboxdlg.h"

#include <QAbstractButton>
#include <QLabel>
#include <QThread>

#include <atomic>
#include <thread>

using namespace checkouttest;
using namespace nomi::ui;

namespace {

class TestCheckInDlg : public CNDCheckInDlg {
public:
    using CNDCheckInDlg::m_nMemberId;
    QStringList offered() const
    {
        QStringList ids;
        for (int r = 0; r < Grid()->Model()->Count(); ++r)
            ids << Grid()->Model()->Row(r).cells.value(0);
        return ids;
    }
    void choose(const QString& termId)
    {
        for (int r = 0; r < Grid()->Model()->Count(); ++r)
            if (Grid()->Model()->Row(r).cells.value(0) == termId)
                Grid()->SetCurrentRow(r);
    }
};

} // namespace

class CheckInTest : public CheckOutTest {
protected:
    void SetUp() override
    {
        CheckOutTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        CComputerList& terminals = CLocalServer::GetInstance()->GetComputerList();
        terminals.Clear();
        const struct {
            const char* id;
            int status;
            int pcClass;
        } rows[] = {{"P-01", CComputerInfo::Off, 1}, {"P-02", CComputerInfo::Locked, 1},
                    {"P-03", CComputerInfo::UserOnline, 1}, {"P-04", CComputerInfo::Off, 2},
                    {"P-05", CComputerInfo::Locked, 1}};
        for (const auto& r : rows) {
            nomi::terminals::StatusRecordFields f;
            f.termId = QLatin1String(r.id);
            f.ip = QStringLiteral("10.0.1.%1").arg(terminals.GetCount() + 1);
            CComputerInfo t(f.Build().constData());
            t.SetStatus(r.status);
            t.SetPCClass(r.pcClass);
            terminals.AddOrUpdate(t);
        }
    }
    void TearDown() override
    {
        CLocalServer::GetInstance()->GetComputerList().Clear();
        CheckOutTest::TearDown();
    }
    // Clicks OK and answers every box it opens; the texts of their labels.
    QStringList clickOkReadingBoxes(TestCheckInDlg& dialog)
    {
        QStringList texts;
        answeringModals([&] { static_cast<QAbstractButton*>(dialog.GetDlgItem(IDOK))->click(); },
                        [&texts](QDialog* box) {
                            QStringList shown;
                            for (const QLabel* label : box->findChildren<QLabel*>())
                                shown << label->text();
                            texts << shown.join(QString());
                            box->done(IDOK);
                        });
        return texts;
    }
    void open(TestCheckInDlg& dialog, const QString& account)
    {
        dialog.SetNetId(account);
        dialog.show();
        ASSERT_TRUE(waitFor([&] { return dialog.m_nMemberId != 0; }));
    }
};

TEST_F(CheckInTest, OffersFreeTerminalsOnly)
{
    putOnline(kRichMember, QStringLiteral("M0000001"), 1, QString(), 4000);
    // Someone online holds P-05, whatever its state.
    putOnline(5009, QStringLiteral("A5009"), 1, QStringLiteral("P-05"), 100);
    TestCheckInDlg dialog;
    open(dialog, QStringLiteral("M0000001"));
    EXPECT_EQ(dialog.offered(), (QStringList{QStringLiteral("P-01"), QStringLiteral("P-02"), QStringLiteral("P-04")}));
}

TEST_F(CheckInTest, TheTenMinuteRuleAndTheLastUserRow)
{
    const struct {
        const char* name;
        int minutesAgo; // -1: no earlier row
        int suspend;
        bool refused;
    } cases[] = {
        {"no earlier user", -1, 0, false},
        {"9 minutes ago", 9, 0, true},
        {"11 minutes ago", 11, 0, false},
        {"11 minutes ago, suspended", 11, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearCheckOutState();
        putOnline(kRichMember, QStringLiteral("M0000001"), 1, QString(), 4000);
        if (c.minutesAgo >= 0)
            db().exec(QStringLiteral("insert into lastuser (termId, netId, memberId, UpdateTime, suspend) values "
                                     "('P-01', 'OTHER', 9, ?, ?)"),
                      {m_clock->now().addSecs(-60 * c.minutesAgo).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                       c.suspend});
        TestCheckInDlg dialog;
        open(dialog, QStringLiteral("M0000001"));
        dialog.choose(QStringLiteral("P-01"));
        const QStringList boxes = answeringModals(
            [&] { static_cast<QAbstractButton*>(dialog.GetDlgItem(IDOK))->click(); },
            [](QDialog* box) { box->done(IDOK); });
        ASSERT_EQ(boxes.size(), 1);
        CActiveMember member;
        ASSERT_TRUE(m_list->FindByMemberId(kRichMember, member));
        if (c.refused) {
            EXPECT_TRUE(member.termId.isEmpty());
            EXPECT_EQ(db().scalar(QStringLiteral("select netId from lastuser where termId = 'P-01'")),
                      QStringLiteral("OTHER"));
            continue;
        }
        EXPECT_EQ(member.termId, QStringLiteral("P-01"));
        // The center's clear password, encoded once for the terminal.
        EXPECT_EQ(db().scalar(QStringLiteral("select concat_ws('|', netId, memberId, loginStyle, password) from "
                                             "lastuser where termId = 'P-01'")),
                  QStringLiteral("M0000001|%1|1|%2")
                      .arg(kRichMember)
                      .arg(nomi::core::EncodeMemberPassword(QStringLiteral("4321"))));
    }
}

TEST_F(CheckInTest, AFailedLastUserWriteMovesNothing)
{
    putOnline(kRichMember, QStringLiteral("M0000001"), 1, QString(), 4000);
    TestCheckInDlg dialog;
    open(dialog, QStringLiteral("M0000001"));
    dialog.choose(QStringLiteral("P-01"));
    // The terminal's last user is read; its new row is refused.
    ASSERT_EQ(db().exec(QStringLiteral("create trigger lastuser_refused before insert on lastuser for each row "
                                       "signal sqlstate '45000' set message_text = 'disk quota exceeded'")),
              QString());
    const QStringList texts = clickOkReadingBoxes(dialog);
    ASSERT_EQ(db().exec(QStringLiteral("drop trigger lastuser_refused")), QString());
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts.first().contains(QStringLiteral("数据库连接失败"))) << texts.first().toStdString();
    CActiveMember member;
    ASSERT_TRUE(m_list->FindByMemberId(kRichMember, member));
    EXPECT_TRUE(member.termId.isEmpty());
    EXPECT_TRUE(dialog.isVisible());
}

// The last-user row goes out and its answer never comes: whether the
// terminal holds a row for the member is not known. Cut with the link, or
// held on its link, it is deleted again by its key at once: nothing moved,
// told as a failed check-in. With the server answering nothing more, the
// check-in is told as not known yet and the row stays; the terminal's next
// check-in deletes it by its key before it asks whether the terminal is in
// use, and goes through (not refused as in use for ten minutes). The member
// never moves with a check-in that was not done.
class CheckInThroughForwarder : public cashiertest::ThroughCuttingForwarder<CheckInTest> {};

TEST_F(CheckInThroughForwarder, ACheckInWhoseRowsAnswerIsLostIsSettledByItsKey)
{
    using After = dbtest::CuttingForwarder::AfterStall;
    struct Case {
        const char* what;
        After after;
        bool serverGone;
        const char* rows;
        QString box;
    };
    for (const Case& c :
         {Case{"the link cut before its answer", After::DeliverAndCut, false, "0", QStringLiteral("数据库连接失败")},
          Case{"its answer held", After::DeliverAndHoldAnswers, false, "0", QStringLiteral("数据库连接失败")},
          Case{"the server answering nothing more", After::DeliverAndHoldAnswers, true, "1",
               nomi::util::formatText(LoadFormat(9968, QString()), QStringLiteral("P-01"))}}) {
        SCOPED_TRACE(c.what);
        clearCheckOutState();
        ASSERT_EQ(db().exec(QStringLiteral("delete from lastuser")), QString());
        putOnline(kRichMember, QStringLiteral("M0000001"), 1, QString(), 4000);
        TestCheckInDlg dialog;
        open(dialog, QStringLiteral("M0000001"));
        dialog.choose(QStringLiteral("P-01"));
        // The insert's parameters as they go out: the terminal, then the account.
        m_forwarder->stallWhenClientSends(std::string("\x04P-01\x08M0000001"), std::chrono::milliseconds(0), c.after);
        std::atomic<bool> stop{false};
        std::thread holder([&] {
            while (c.serverGone && !stop && m_forwarder->stalls() == 0)
                QThread::msleep(5);
            if (c.serverGone && !stop)
                m_forwarder->holdAll(true);
        });
        const QStringList texts = clickOkReadingBoxes(dialog);
        stop = true;
        holder.join();
        m_forwarder->holdAll(false);
        EXPECT_EQ(m_forwarder->stalls(), 1);
        ASSERT_EQ(texts.size(), 1);
        EXPECT_EQ(texts.first(), c.box);
        EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from lastuser")), QString::fromLatin1(c.rows));
        CActiveMember member;
        ASSERT_TRUE(m_list->FindByMemberId(kRichMember, member));
        EXPECT_TRUE(member.termId.isEmpty());
        EXPECT_TRUE(dialog.isVisible());
        dialog.hide();
    }
    // The server answers again; the member is checked in at the terminal
    // anew.
    m_dal->SetReconnectInterval(std::chrono::milliseconds(200));
    ASSERT_TRUE(waitFor([&] {
        QList<CCheckOutInfo> rows;
        return m_dal->ReadCheckOutInfo(rows);
    }));
    m_clock->advance(std::chrono::minutes(1));
    TestCheckInDlg dialog;
    open(dialog, QStringLiteral("M0000001"));
    dialog.choose(QStringLiteral("P-01"));
    const QStringList texts = clickOkReadingBoxes(dialog);
    ASSERT_EQ(texts.size(), 1);
    EXPECT_EQ(texts.first(), nomi::util::formatText(LoadFormat(304, QString()), QStringLiteral("P-01")));
    EXPECT_EQ(db().scalar(QStringLiteral("select concat_ws('|', count(*), max(UpdateTime)) from lastuser")),
              QStringLiteral("1|%1").arg(m_clock->now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
    CActiveMember member;
    ASSERT_TRUE(m_list->FindByMemberId(kRichMember, member));
    EXPECT_EQ(member.termId, QStringLiteral("P-01"));
}

// Whether the terminal is free cannot be read: nothing moves, and the box
// says why in the words of the query views (not "the terminal is free").
TEST_F(CheckInTest, ATerminalThatCannotBeCheckedMovesNothing)
{
    putOnline(kRichMember, QStringLiteral("M0000001"), 1, QString(), 4000);
    TestCheckInDlg dialog;
    open(dialog, QStringLiteral("M0000001"));
    dialog.choose(QStringLiteral("P-01"));
    ASSERT_EQ(db().exec(QStringLiteral("rename table lastuser to lastuser_away")), QString());
    const QStringList texts = clickOkReadingBoxes(dialog);
    ASSERT_EQ(db().exec(QStringLiteral("rename table lastuser_away to lastuser")), QString());
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts.first().startsWith(QStringLiteral("本地数据库设置有误，查询未完成，请通知管理员："))
                && texts.first().contains(QStringLiteral("lastuser")))
        << texts.first().toStdString();
    EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from lastuser")), QStringLiteral("0"));
    CActiveMember member;
    ASSERT_TRUE(m_list->FindByMemberId(kRichMember, member));
    EXPECT_TRUE(member.termId.isEmpty());
    EXPECT_TRUE(dialog.isVisible());
}

TEST_F(CheckInTest, ChangeModeShowsTheOldTerminal)
{
    putOnline(kRichMember, QStringLiteral("M0000001"), 1, QStringLiteral("C-01"), 4000);
    TestCheckInDlg dialog;
    dialog.m_bCheckIn = false;
    open(dialog, QStringLiteral("M0000001"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("换机 - C-01"));
}

// The four dialogs as the cashier sees them, in Chinese and English, each
// through the shared layout check (build/tests/screenshots/members).
TEST_F(CheckInTest, Screenshots)
{
    putOnline(kRichMember, QStringLiteral("M0000001"), 1, QStringLiteral("C-01"), 4000);
    db().exec(QStringLiteral("insert into CheckOutInfo (SerialNum, TerminalId, MemberId, ClassName, UserName, "
                             "PersonalId, BalanceMoney, classState, returnState) values "
                             "('B4321', 'T-07', 1, '临时卡', '李四', 'X1', 880, 0, 0)"));
    const QString workFolder = nomi::core::workFolder();
    shots::UseProgramLook();
    for (const shots::Language language : {shots::Chinese, shots::English}) {
        CStringContainer::GetInstance().Unload();
        ASSERT_TRUE(shots::LoadLanguage(language));
        auto save = [&](QWidget& w, const char* name) {
            shots::Options options;
            options.dataTexts = memberstest::CafeDataTexts();
            shots::Check(&w, QStringLiteral("members"), QLatin1String(name), language, options);
        };
        {
            TestCheckInDlg dialog;
            open(dialog, QStringLiteral("M0000001"));
            save(dialog, "checkin");
        }
        {
            CNDReturnDlg dialog;
            dialog.SetNetId(QStringLiteral("R0000001"));
            dialog.show();
            waitFor([&] { return !GetWindowText(dialog.GetDlgItem(CNDReturnDlg::IDC_BALANCE)).isEmpty(); });
            save(dialog, "return");
        }
        {
            CReturnDlg dialog;
            dialog.m_CheckOutInfo.SerialNum = QStringLiteral("B4321");
            dialog.m_CheckOutInfo.UserName = QStringLiteral("李四");
            dialog.m_CheckOutInfo.PersonalId = QStringLiteral("110101199001011234");
            dialog.m_CheckOutInfo.BalanceMoney = 880;
            dialog.show();
            save(dialog, "refundconfirm");
        }
        {
            CDlgAllCheckOut dialog;
            dialog.show();
            save(dialog, "allcheckout");
        }
        {
            // The box of a check-in whose terminal row is not known.
            CMsgBoxDlg box;
            box.SetText(nomi::util::formatText(LoadFormat(9968, QString()), QStringLiteral("P-01")), false);
            box.m_nStyle = MB_OK | MB_ICONWARNING;
            box.show();
            save(box, "checkin-not-known");
        }
    }
    nomi::core::setWorkFolder(workFolder);
}
