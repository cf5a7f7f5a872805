// A further desk of a café whose database already holds the café's id, key
// and center: its cash register number is the one thing to set. Along the
// cashier's path, against the simulated center and the real database: the
// login window refused by the center for the register, its settings button,
// the boss password, the café set-up dialog as the program opens it from
// there, and the dialog's check.

#include "cashierfixture.h"
#include "shots.h"

#include "center/dialogs/dlgbosspwd.h"
#include "center/dialogs/nomilogindlg.h"
#include "core/text/stringcontainer.h"
#include "mainwnd/netbarcfg/dlgnetbarconfig.h"
#include "ui/base/controlid.h"
#include "ui/controls/imagebutton.h"
#include "ui/dialogs/balloontip.h"
#include "uitest.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QJsonArray>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <functional>

using namespace cashiertest;

namespace {

// A register the center keeps for another machine's adapter address.
constexpr int kOtherPcRegister = 7;
// A register the center does not know.
constexpr int kUnknownRegister = 6;

class NewDesk : public CashierTest {
protected:
    void AdjustCenterFixture(QJsonObject& fixture) override
    {
        QJsonArray registers = fixture.value(QStringLiteral("cashRegisters")).toArray();
        registers.append(QJsonObject{{QStringLiteral("id"), kOtherPcRegister},
                                     {QStringLiteral("adapter"), QStringLiteral("02-00-00-00-00-07")}});
        fixture.insert(QStringLiteral("cashRegisters"), registers);
    }

    void SetUp() override
    {
        uitest::ensureApp();
        CashierTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        shots::UseProgramLook();
        ASSERT_TRUE(shots::LoadLanguage(shots::Chinese));
        // The first desk set the café up: its id and key, its center and
        // its local server (where the check's synchronisation is asked)
        // are in the café's database; so is the boss password.
        const int keyId = db().scalar(QStringLiteral("select ifnull(max(keyId), 0) + 1 from systemconfig")).toInt();
        ASSERT_EQ(db().exec(QStringLiteral("insert into systemconfig (keyId, keyString, keyName, keyType, keyValue1, "
                                           "keyValue2, keyValue3) values (?, 'serverIP', 'serverIP', 'xxxx', 0, 0, ?)"),
                            {keyId, QStringLiteral("127.0.0.1")}),
                  QString());
        m_netBar->SetMainCenter(QStringLiteral("127.0.0.1:%1").arg(m_sim->port()), QStringLiteral("netbar"));
        m_netBar->SetBossPwd(QStringLiteral("boss"));
        m_netBar->LoadFromDB();
        ASSERT_EQ(m_netBar->GetLocalServerIP(), QStringLiteral("127.0.0.1"));
        qputenv("NOMI_SYNC_PORT", QByteArray::number(m_sim->port()));
        // The login window's settings open the dialog as the program does.
        nomi::center::LoginDialogActions actions;
        actions.netbarConfig = [](QWidget*) { return nomi::mainwnd::OpenNetbarConfigFromLogin({}); };
        nomi::center::setLoginDialogActions(actions);
    }

    void TearDown() override
    {
        nomi::center::setLoginDialogActions({});
        qunsetenv("NOMI_SYNC_PORT");
        shots::LoadLanguage(shots::Chinese);
        CashierTest::TearDown();
    }

    static QString tipText(CCashierDialog& dialog)
    {
        return dialog.GetToolTip() && dialog.GetToolTip()->IsVisible() ? dialog.GetToolTip()->Text() : QString();
    }

    // Red (an error) or grey, from the balloon's own picture.
    // How far the balloon stands from the control (0 where they touch): a
    // balloon that points at a control stands beside it, or outside the
    // window at an edge near it, never across the window from it.
    static int tipDistance(CCashierDialog& dialog, int id)
    {
        const CPPToolTip* tip = dialog.GetToolTip();
        const QWidget* control = dialog.GetDlgItem(id);
        const QRect c(control->mapToGlobal(QPoint(0, 0)), control->size());
        const QRect b(tip->Position(), tip->Window()->size());
        const int dx = std::max({0, b.left() - c.right(), c.left() - b.right()});
        const int dy = std::max({0, b.top() - c.bottom(), c.top() - b.bottom()});
        return std::max(dx, dy);
    }
    static constexpr int kNearTheControl = 120;

    static bool tipIsRed(CCashierDialog& dialog)
    {
        const QImage picture = dialog.GetToolTip()->Window()->grab().toImage();
        qsizetype red = 0, all = 0;
        for (int y = 0; y < picture.height(); y += 2) {
            for (int x = 0; x < picture.width(); x += 2) {
                const QColor c = picture.pixelColor(x, y);
                ++all;
                red += c.red() > 200 && c.green() < 160 && c.blue() < 160 ? 1 : 0;
            }
        }
        return red * 4 > all;
    }

    static void submit(CNomiLoginDlg& dialog, const QString& account, const QString& password)
    {
        dialog.AccountBox()->setEditText(account);
        dialog.PasswordEdit()->setText(password);
        static_cast<QAbstractButton*>(dialog.GetDlgItem(nomi::ui::IDOK))->click();
    }

    // Runs `action` on the first modal window of type T once it shows.
    template <typename T>
    static void whenShows(std::function<void(T&)> action)
    {
        auto* timer = new QTimer;
        timer->setInterval(5);
        QObject::connect(timer, &QTimer::timeout, [timer, action] {
            T* modal = qobject_cast<T*>(QApplication::activeModalWidget());
            if (modal == nullptr || !modal->isVisible())
                return;
            timer->stop();
            timer->deleteLater();
            action(*modal);
        });
        timer->start();
    }

    // The login window's settings button, the boss password, then `work`
    // in the café set-up dialog the login window opened; the dialog is
    // closed with OK after it.
    static void inSetupFromLogin(CNomiLoginDlg& login, std::function<void(CDlgNetbarConfig&)> work)
    {
        bool reached = false;
        whenShows<CDlgBossPwd>([&](CDlgBossPwd& boss) {
            whenShows<CDlgNetbarConfig>([&](CDlgNetbarConfig& setup) {
                reached = true;
                work(setup);
                static_cast<QAbstractButton*>(setup.GetDlgItem(nomi::ui::IDOK))->click();
            });
            boss.PasswordEdit()->setText(QStringLiteral("boss"));
            static_cast<QAbstractButton*>(boss.GetDlgItem(nomi::ui::IDOK))->click();
        });
        ASSERT_TRUE(login.SettingsButton()->isVisible());
        login.SettingsButton()->click();
        EXPECT_TRUE(reached) << "the café set-up dialog did not open from the login window";
    }

    static void check(CDlgNetbarConfig& setup, int cashRegister)
    {
        setup.Edit(CDlgNetbarConfig::IDC_EDIT_CASHREGISTER)->setText(QString::number(cashRegister));
        setup.CheckButton()->click();
    }
};

} // namespace

// The new desk keeps the starting number, which the center does not know:
// the refusal is red and names the number and the way to the set-up; the
// check there says the center does not know it; with a number the center
// knows the check succeeds and the login goes through. In both languages,
// with the pictures of both balloons.
TEST_F(NewDesk, AnUnknownRegisterIsNamedInRedAndSetRightFromTheLoginWindow)
{
    struct Case {
        shots::Language language;
        const char* refused; // a part of the login's refusal, beside the number
        const char* unknown; // the check's word on the unknown number
        const char* known;   // and on the known one
    };
    const Case cases[] = {
        {shots::Chinese, "在“门店建设”中填入中心已登记的收银台ID", "中心没有登记收银台ID 6：本收银台无法登录！",
         "中心设置校验成功！收银台ID 3 已在中心登记。"},
        {shots::English, "in Café setup, enter a register ID the center knows",
         "the center knows no register ID 6!\r\nThis register cannot log in",
         "The center check succeeded! Register ID 3 is known to the center."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(shots::tag(c.language).toStdString());
        ASSERT_TRUE(shots::LoadLanguage(c.language));
        m_settings->SetCashRegisterID(kUnknownRegister);
        m_cashier = std::make_shared<CCurrentCashier>(m_cashier->Context());
        nomi::center::setCurrentCashier(m_cashier);

        CNomiLoginDlg login;
        login.show();
        submit(login, QStringLiteral("alice"), QStringLiteral("secret"));
        EXPECT_TRUE(login.isVisible());
        EXPECT_FALSE(m_cashier->IsLogin());
        const QString refusal = tipText(login);
        EXPECT_TRUE(refusal.contains(QString::fromUtf8(c.refused))) << refusal.toStdString();
        EXPECT_TRUE(refusal.contains(c.language == shots::Chinese ? QStringLiteral("收银台ID：6")
                                                                  : QStringLiteral("register ID 6")))
            << refusal.toStdString();
        EXPECT_TRUE(tipIsRed(login));
        shots::CheckBalloon(&login, login.GetToolTip(), QStringLiteral("netbarcfg"),
                            QStringLiteral("login-register-unknown"), c.language);

        QString unknown, known;
        bool unknownRed = false, knownRed = true;
        inSetupFromLogin(login, [&](CDlgNetbarConfig& setup) {
            // The desk's own number, as the login window had it.
            EXPECT_EQ(setup.Edit(CDlgNetbarConfig::IDC_EDIT_CASHREGISTER)->text(), QStringLiteral("6"));
            check(setup, kUnknownRegister);
            unknown = setup.LastBalloon();
            unknownRed = tipIsRed(setup);
            shots::CheckBalloon(&setup, setup.GetToolTip(), QStringLiteral("netbarcfg"),
                                QStringLiteral("check-register-unknown"), c.language);
            EXPECT_LE(tipDistance(setup, CDlgNetbarConfig::IDC_BUTTON_CHECK), kNearTheControl);
            check(setup, kCashRegister);
            known = setup.LastBalloon();
            knownRed = tipIsRed(setup);
            shots::CheckBalloon(&setup, setup.GetToolTip(), QStringLiteral("netbarcfg"),
                                QStringLiteral("check-register-known"), c.language);
        });
        EXPECT_TRUE(unknown.contains(QString::fromUtf8(c.unknown))) << unknown.toStdString();
        EXPECT_TRUE(unknownRed);
        EXPECT_EQ(known, QString::fromUtf8(c.known));
        EXPECT_FALSE(knownRed);
        EXPECT_EQ(m_settings->GetCashRegisterID(), kCashRegister);

        submit(login, QStringLiteral("alice"), QStringLiteral("secret"));
        EXPECT_FALSE(login.isVisible());
        EXPECT_EQ(login.result(), nomi::ui::IDOK);
        EXPECT_TRUE(m_cashier->IsLogin());
    }
}

// A number the center keeps for another machine, and a center whose answer
// about the register says neither: red, never the check's success.
TEST_F(NewDesk, TheCheckNeverCallsARegisterThatCannotLogInASuccess)
{
    struct Case {
        shots::Language language;
        const char* refused;  // the login's refusal of register 7
        const char* otherPc;  // the check's word on it
        const char* noAnswer; // and on register 3 without the center's word
        const char* success;  // what the check says on success
    };
    const Case cases[] = {
        {shots::Chinese, "本机MAC地址与后台登记的不一致(错误码:7)", "收银台ID 7 在中心登记的是另一台电脑",
         "无法向中心核对收银台ID 3", "成功"},
        {shots::English, "This PC's MAC address differs from the one registered at the center (code: 7)",
         "register ID 7 is registered at the center for another PC", "register ID 3 could not be checked with the center",
         "succeeded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(shots::tag(c.language).toStdString());
        ASSERT_TRUE(shots::LoadLanguage(c.language));
        m_settings->SetCashRegisterID(kOtherPcRegister);
        CNomiLoginDlg login;
        login.show();
        submit(login, QStringLiteral("alice"), QStringLiteral("secret"));
        EXPECT_TRUE(tipText(login).contains(QString::fromUtf8(c.refused))) << tipText(login).toStdString();
        EXPECT_TRUE(tipIsRed(login));

        QString otherPc, noAnswer;
        bool otherPcRed = false, noAnswerRed = false;
        inSetupFromLogin(login, [&](CDlgNetbarConfig& setup) {
            check(setup, kOtherPcRegister);
            otherPc = setup.LastBalloon();
            otherPcRed = tipIsRed(setup);
            // The center answers the register question with a status of no
            // meaning for it (a malformed request).
            m_sim->setStatus(QStringLiteral("CashRegisterLogin"), 1, 1);
            check(setup, kCashRegister);
            noAnswer = setup.LastBalloon();
            noAnswerRed = tipIsRed(setup);
        });
        EXPECT_TRUE(otherPc.contains(QString::fromUtf8(c.otherPc))) << otherPc.toStdString();
        EXPECT_TRUE(noAnswer.contains(QString::fromUtf8(c.noAnswer))) << noAnswer.toStdString();
        EXPECT_TRUE(otherPcRed);
        EXPECT_TRUE(noAnswerRed);
        for (const QString& text : {otherPc, noAnswer})
            EXPECT_FALSE(text.contains(QString::fromUtf8(c.success))) << text.toStdString();
    }
}
