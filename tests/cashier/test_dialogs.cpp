// The login window, the boss-password dialogs and the local duty dialog on
// the offscreen platform, with the real text container, against the
// simulated center and the real database.

#include "cashierfixture.h"

#include "center/dialogs/dlgbosspwd.h"
#include "center/dialogs/dlgdutylocal.h"
#include "center/dialogs/nomilogindlg.h"
#include "core/netbar/bosspassword.h"
#include "core/util/workfolder.h"
#include "ui/controls/bcgplinkstatic.h"
#include "ui/controls/imagebutton.h"
#include "ui/dialogs/balloontip.h"
#include "core/text/stringcontainer.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTimer>

using namespace cashiertest;
using namespace nomi::center;

namespace {

class CashierDialogs : public CashierTest {
protected:
    void SetUp() override
    {
        if (!QApplication::instance()) {
            static int argc = 1;
            static char name[] = "cashier_test";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
        static const bool loaded = CStringContainer::GetInstance().Load(
            QStringLiteral(TEXTBANK_LIBRARY), QStringLiteral(NOMI_STAGE_DIR "/NomiConfig/Nomi0.grc"));
        ASSERT_TRUE(loaded);
        CashierTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The skin images are those of the staged work folder.
        nomi::core::setWorkFolder(QStringLiteral(NOMI_STAGE_DIR));
    }

    static QString tipText(CCashierDialog& dialog)
    {
        return dialog.GetToolTip() && dialog.GetToolTip()->IsVisible() ? dialog.GetToolTip()->Text() : QString();
    }

    // Types into the login window and presses its OK button.
    static void submit(CNomiLoginDlg& dialog, const QString& account, const QString& password)
    {
        dialog.AccountBox()->setEditText(account);
        dialog.PasswordEdit()->setText(password);
        static_cast<QAbstractButton*>(dialog.GetDlgItem(1))->click();
    }
};

} // namespace

TEST_F(CashierDialogs, BossPasswordIsHashedAsTypedAndComparedIgnoringCase)
{
    struct Case {
        const char* stored; // password whose digest is stored
        bool lowerDigest;
        const char* typed;
        bool ok;
    };
    for (const Case& c : {Case{"Secret", false, "Secret", true}, Case{"Secret", true, "Secret", true},
                          Case{"Secret", false, "secret", false}, Case{"", false, "", true},
                          Case{"x", false, "", false}}) {
        SCOPED_TRACE(std::string(c.stored) + "/" + c.typed);
        CDlgBossPwd dialog;
        QString digest = nomi::core::BossPasswordDigest(QLatin1String(c.stored));
        if (c.lowerDigest)
            digest = digest.toLower();
        dialog.SetDigestSource([digest] { return digest; });
        dialog.show();
        dialog.PasswordEdit()->setText(QLatin1String(c.typed));
        static_cast<QAbstractButton*>(dialog.GetDlgItem(1))->click();
        EXPECT_EQ(dialog.isVisible(), !c.ok);
        if (c.ok) {
            EXPECT_EQ(dialog.result(), 1);
        } else {
            EXPECT_EQ(dialog.PasswordEdit()->text(), QString());
            EXPECT_TRUE(tipText(dialog).contains(QStringLiteral("密码错误")));
        }
    }

    CDlgBossPwdEx ex;
    ex.SetDigestSource([] { return nomi::core::BossPasswordDigest(QStringLiteral("k")); });
    ex.show();
    EXPECT_EQ(ex.windowTitle(), QStringLiteral("Mirrowen请求进入应急模式"));
    ex.PasswordEdit()->setText(QStringLiteral("k"));
    static_cast<QAbstractButton*>(ex.GetDlgItem(1))->click();
    EXPECT_EQ(ex.result(), 1);
}

TEST_F(CashierDialogs, LocalDutyShowsShiftFiguresOnlyOnDuty)
{
    {
        CDlgDutyLocal dialog;
        dialog.show();
        EXPECT_EQ(dialog.ValueText(CDlgDutyLocal::IDC_OTHER), QString());
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("恢复模式班次信息"));
    }
    ASSERT_TRUE(login(QStringLiteral("alice"), QStringLiteral("secret")));
    ASSERT_TRUE(onDuty());
    CActiveMemberRecord local;
    local.memberId = -1;
    local.isLocal = 1;
    local.advancePayment = 1550; // counted as whole yuan
    m_members->AddOrUpdate(local, false);

    CDlgDutyLocal dialog;
    dialog.show();
    ASSERT_EQ(dialog.ValueText(CDlgDutyLocal::IDC_OTHER), QStringLiteral("0.00")) << tipText(dialog).toStdString();
    EXPECT_EQ(dialog.ValueText(CDlgDutyLocal::IDC_CREDIT), QStringLiteral("15.00"));
    EXPECT_EQ(dialog.ValueText(CDlgDutyLocal::IDC_RESERVE), QStringLiteral("100.00"));
    EXPECT_EQ(dialog.ValueText(CDlgDutyLocal::IDC_INCOME), QStringLiteral("15.00"));
    EXPECT_EQ(dialog.ValueText(CDlgDutyLocal::IDC_CASHTOTAL), QStringLiteral("115.00"));
}

TEST_F(CashierDialogs, LoginWindowLogsInAgainstTheCenter)
{
    ASSERT_EQ(db().exec(QStringLiteral("insert into netbarcashier (userId) values ('bob'), ('alice')")), QString());
    m_cashier->Context().Profile().writeProfileString(QStringLiteral("NetBarInfo"), QStringLiteral("LastOperator"),
                                                      QStringLiteral("bob"));
    CNomiLoginDlg dialog;
    dialog.show();
    EXPECT_TRUE(dialog.HasBackground());
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(dialog.AccountBox()->count(), 2);
    EXPECT_EQ(dialog.AccountBox()->currentText(), QStringLiteral("bob"));
    EXPECT_FALSE(dialog.CheckOutAllLink()->isVisible()); // EnmergencyVisible 0

    // An account of blanks only: the balloon asks for it.
    submit(dialog, QStringLiteral("   "), QStringLiteral("secret"));
    EXPECT_TRUE(tipText(dialog).contains(QStringLiteral("请先输入收银员账号和密码！")));
    EXPECT_TRUE(dialog.isVisible());

    submit(dialog, QStringLiteral(" alice "), QStringLiteral("secret"));
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), 1);
    EXPECT_TRUE(m_cashier->IsLogin());
    EXPECT_EQ(m_cashier->GetName(), QStringLiteral("alice"));
    EXPECT_EQ(m_realName->logins, 1);
    EXPECT_TRUE(m_desktop->clock.isValid()); // the PC clock follows the center
}

TEST_F(CashierDialogs, LoginWindowExplainsRefusals)
{
    struct Case {
        int status;
        const char* text;
        bool clipboard;
    };
    for (const Case& c : {Case{15, "账号或者密码错误，请检查！", false},
                          Case{30, "本机MAC地址与后台登记的不一致(错误码:3)", true},
                          Case{50, "无效收银台(错误码:3)", true}, Case{5, "收银员帐号或密码错误", false}}) {
        SCOPED_TRACE(c.status);
        m_desktop->clipboard.clear();
        m_sim->setStatus(QStringLiteral("CashRegisterLogin"), c.status);
        CNomiLoginDlg dialog;
        dialog.show();
        submit(dialog, QStringLiteral("alice"), QStringLiteral("secret"));
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_TRUE(tipText(dialog).contains(QString::fromUtf8(c.text))) << tipText(dialog).toStdString();
        EXPECT_EQ(dialog.PasswordEdit()->text(), QString());
        EXPECT_EQ(m_desktop->clipboard, c.clipboard ? QStringLiteral("001A2B3C4D5E") : QString());
        if (c.clipboard) {
            EXPECT_TRUE(tipText(dialog).contains(QStringLiteral("001A2B3C4D5E")));
        }
        EXPECT_FALSE(m_cashier->IsLogin());
    }
}

TEST_F(CashierDialogs, CenterDownLogsInLocallyOnTheSecondOk)
{
    // An earlier online login on duty left this register's row.
    ASSERT_TRUE(login(QStringLiteral("alice"), QStringLiteral("secret")));
    ASSERT_TRUE(onDuty());
    auto fresh = std::make_shared<CCurrentCashier>(m_cashier->Context());
    m_cashier = fresh;
    setCurrentCashier(fresh);

    m_sim->setDown(true);
    CNomiLoginDlg dialog;
    dialog.SetReloginMode(1);
    dialog.show();
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
    submit(dialog, QStringLiteral("alice"), QStringLiteral("secret"));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(m_localMode->GetLocalModeState(), 1);
    EXPECT_TRUE(dialog.SettingsButton()->isVisible());

    submit(dialog, QStringLiteral("alice"), QStringLiteral("secret"));
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), 1);
    EXPECT_TRUE(m_cashier->IsLocalLogin());
    EXPECT_TRUE(m_cashier->IsOnDuty());
    EXPECT_FALSE(m_desktop->clock.isValid()); // no center time in local mode

    // A wrong password in local mode keeps the window open with text 635.
    CNomiLoginDlg again;
    again.show();
    submit(again, QStringLiteral("alice"), QStringLiteral("nope"));
    EXPECT_TRUE(again.isVisible());
    ASSERT_FALSE(m_desktop->boxes.isEmpty());
    EXPECT_TRUE(m_desktop->boxes.last().startsWith(QStringLiteral("网络连接中断")));
}

TEST_F(CashierDialogs, OnlyWebAddressesAreOpened)
{
    struct Case {
        const char* url;
        bool web;
    };
    for (const Case& c : {Case{"http://example.invalid/notice", true}, Case{"HTTPS://host:8443/a?b=c", true},
                          Case{"file:///etc/passwd", false}, Case{"cmd.exe /c calc", false},
                          Case{"javascript:alert(1)", false}, Case{"http://", false}, Case{"", false}}) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(IsWebAddress(QLatin1String(c.url)), c.web);
    }
}

// The login window opens the café setup by itself while the café id is 0
// or its key shorter than 16 characters, and from its settings button once
// the boss password was given.
TEST_F(CashierDialogs, LoginWindowOpensTheCafeSetup)
{
    int opened = 0;
    LoginDialogActions actions;
    actions.netbarConfig = [&](QWidget*) {
        ++opened;
        return true;
    };
    setLoginDialogActions(actions);
    struct Restore {
        ~Restore() { setLoginDialogActions({}); }
    } restore;

    // Answers the boss-password dialog once it shows: the password typed
    // and OK, or Cancel for a null text.
    auto answerBossPassword = [](const QString& password) {
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, poll, [poll, password] {
            auto* boss = qobject_cast<CDlgBossPwd*>(QApplication::activeModalWidget());
            if (!boss)
                return;
            poll->deleteLater();
            poll->stop();
            if (password.isNull()) {
                boss->reject();
                return;
            }
            boss->PasswordEdit()->setText(password);
            static_cast<QAbstractButton*>(boss->GetDlgItem(1))->click();
        });
        poll->start(10);
    };

    m_netBar->SetBossPwd(QStringLiteral("boss7"));
    {
        CNomiLoginDlg dialog;
        dialog.show();
        EXPECT_EQ(opened, 0);
        answerBossPassword(QString());
        dialog.SettingsButton()->click();
        EXPECT_EQ(opened, 0);
        answerBossPassword(QStringLiteral("boss7"));
        dialog.SettingsButton()->click();
        EXPECT_EQ(opened, 1);
    }

    for (const auto& [id, key] : {std::pair{0, QStringLiteral("3A7F1C9E5B2D8046")},
                                  std::pair{kNetBarId, QStringLiteral("3A7F1C9E5B2D804")}}) {
        SCOPED_TRACE(id);
        m_netBar->SetNetBarId(id, key);
        opened = 0;
        CNomiLoginDlg dialog;
        dialog.show();
        EXPECT_EQ(opened, 1);
    }
}
