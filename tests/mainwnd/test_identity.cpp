// The identity button follows the closing of the account it shows, against
// the simulated center: the refund that closes the account (a Deregister of
// the logged-in cashier) takes the account off the button, and it is no
// longer the account looked up last; the closing of another account, and the
// refund of what is left after a package, which keeps the account, leave it.
// F3 opens on the account the button shows, and on none while the setting
// hides it.

#include "cashierfixture.h"

#include "center/cashier/currentcashier.h"
#include "center/commands/commands.h"
#include "core/config/cashierconfig.h"
#include "core/rights/cashierstate.h"
#include "core/rights/operatorrights.h"
#include "core/netbar/netbarenv.h"
#include "mainwnd/commandids.h"
#include "mainwnd/mainframe.h"
#include "members/current/currentmember.h"
#include "members/dialogs/nddialogbase.h"
#include "ui/base/controlid.h"

#include "../support/programapplication.h"
#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <thread>

using namespace nomi::mainwnd;

namespace {

class IdentityButton : public cashiertest::CashierTest {
protected:
    // The application of these tests only, gone before the program's
    // statics are.
    static void SetUpTestSuite()
    {
        if (!QApplication::instance()) {
            static int argc = 1;
            static char name[] = "mainwnd_identity";
            static char* argv[] = {name, nullptr};
            s_app = new testsupport::ProgramApplication(argc, argv);
        }
        CashierTest::SetUpTestSuite();
    }
    static void TearDownTestSuite()
    {
        CashierTest::TearDownTestSuite();
        // The frame made the program's café configuration, which saves
        // itself at exit, after the program log's clock has gone: its lines
        // go nowhere from here on.
        nomi::core::setNetBarLogSink([](const QString&) {});
        delete s_app;
        s_app = nullptr;
    }
    static inline QApplication* s_app = nullptr;

    void SetUp() override
    {
        CashierTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        ASSERT_TRUE(login(QStringLiteral("alice"), QStringLiteral("secret")));
        ASSERT_TRUE(onDuty());
    }
    void TearDown() override
    {
        CCurrentMember::DestroyInstance();
        CashierTest::TearDown();
    }

    // The account looked up at the center and shown, as the member dialogs
    // do it: its balance query, then the application's current account.
    static void lookUp(CMainFrame& frame, const QString& account)
    {
        ASSERT_TRUE(CCurrentMember::GetInstance()->Query(account));
        frame.SetCurrentNetId(account);
        ASSERT_EQ(frame.IdentityText(), account);
    }
    static int deregister(int memberId, unsigned returnMode)
    {
        CDeregisterMethod closing;
        closing.SetMemberId(quint32(memberId));
        closing.SetPassword(QString());
        closing.SetUInt(QStringLiteral("returnMode"), returnMode);
        nomi::center::currentCashier()->Deregister(closing);
        return closing.GetStatus();
    }
};

} // namespace

TEST_F(IdentityButton, FollowsTheClosingOfItsAccount)
{
    CMainFrame frame{MainFrameServices{}};
    const QString account = QStringLiteral("T0000001"); // member 1002, not online

    lookUp(frame, account);
    // Another account closed: the button keeps its own.
    nomi::center::TellAccountClosed(1001);
    EXPECT_EQ(frame.IdentityText(), account);
    // What is left after a package paid out: the account stays open.
    ASSERT_EQ(deregister(1002, 2), 0);
    EXPECT_EQ(frame.IdentityText(), account);
    EXPECT_EQ(CCurrentMember::GetInstance()->GetNetId(), account);

    // The refund that closes it.
    ASSERT_EQ(deregister(1002, 0), 0);
    EXPECT_EQ(frame.IdentityText(), QString());
    EXPECT_EQ(frame.IdentityLabel()->text(), QString());
    EXPECT_EQ(CCurrentMember::GetInstance()->GetNetId(), QString());
}

// A closing on a worker thread (the online-member check's automatic refund)
// reaches the button on the GUI thread.
TEST_F(IdentityButton, AClosingOnAWorkerReachesTheButton)
{
    CMainFrame frame{MainFrameServices{}};
    const QString account = QStringLiteral("T0000001");
    lookUp(frame, account);
    std::thread worker([] { nomi::center::TellAccountClosed(1002); });
    worker.join();
    EXPECT_EQ(frame.IdentityText(), account); // not before the GUI thread runs it
    QApplication::processEvents();
    EXPECT_EQ(frame.IdentityText(), QString());
}

// F3's command (充值退款) opens on the account the identity button shows,
// and on none while the setting hides the button's account: neither the
// account the identity message told nor the member selected before, which
// the button does not show, is put in the dialog's account field.
TEST_F(IdentityButton, F3OpensOnTheAccountTheButtonShows)
{
    // The rights check of the command sees the cashier on duty with the right.
    struct OnDuty : nomi::core::ICashierState {
        QString GetUserId() const override { return QStringLiteral("alice"); }
        bool IsLoggedInAndOnDuty() const override { return true; }
        int GetLocalModeState() const override { return 0; }
    };
    const auto before = nomi::core::cashierState();
    nomi::core::setCashierState(std::make_shared<OnDuty>());
    COperatorRights::GetInstance()->SetRights(QStringLiteral("NOMIP_CREDIT,"), 0);
    CCashierConfig* config = CCashierConfig::GetInstance();
    const int shown = config->GetShowLastUserNetId();
    CMainFrame frame{MainFrameServices{}};
    // The template and the account of the dialog F3's command opens.
    auto pressF3 = [&frame] {
        QString opened;
        QTimer::singleShot(0, [&opened] {
            auto* dialog = qobject_cast<CNDDialogBase*>(QApplication::activeModalWidget());
            if (dialog == nullptr)
                return;
            opened = QStringLiteral("%1:%2").arg(dialog->GetTemplateId()).arg(
                nomi::ui::GetWindowText(dialog->GetDlgItem(CNDDialogBase::IDC_NETID)));
            dialog->reject();
        });
        frame.OnCommand(ID_CREDIT);
        return opened;
    };
    struct Case {
        const char* name;
        int showLastUser;
        bool highlight;
        const char* button;
        const char* opens;
    };
    const Case cases[] = {
        {"shown", 1, false, "NET000003", "162:NET000003"},
        {"hidden by the setting", 0, false, "", "162:"},
        {"hidden by the setting, told highlighted", 0, true, "NET000003", "162:NET000003"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        config->SetShowLastUserNetId(c.showLastUser);
        // Another member was the current one (a row selected before).
        CCurrentMember::GetInstance()->SetNetId(QStringLiteral("SELECTED01"));
        frame.HandleMessage(WM_APP_SETNETID, PutIdentityText(QStringLiteral("NET000003")), c.highlight ? 1 : 0);
        EXPECT_EQ(frame.IdentityText(), QLatin1String(c.button));
        EXPECT_EQ(pressF3(), QLatin1String(c.opens));
    }
    // A member the cashier picks himself while the setting hides it: not
    // on the button, so not in the dialog either.
    config->SetShowLastUserNetId(0);
    frame.SetCurrentNetId(QStringLiteral("SELECTED01"));
    EXPECT_EQ(frame.IdentityText(), QString());
    EXPECT_EQ(pressF3(), QStringLiteral("162:"));
    config->SetShowLastUserNetId(shown);
    COperatorRights::GetInstance()->SetRights(QString(), 0);
    nomi::core::setCashierState(before);
}
