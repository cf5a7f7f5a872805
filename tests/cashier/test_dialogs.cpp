// The login window, the boss-password dialogs and the local duty dialog on
// the offscreen platform, with the real text container, against the
// simulated center and the real database.

#include "cashierfixture.h"
#include "shots.h"

#include <algorithm>

#include "center/dialogs/cashierui.h"
#include "center/dialogs/dlgbosspwd.h"
#include "center/dialogs/dlgdutylocal.h"
#include "center/cashier/cashiertexts.h"
#include "center/dialogs/nomilogindlg.h"
#include "core/netbar/bosspassword.h"
#include "core/util/money.h"
#include "core/util/workfolder.h"
#include "ui/base/controlid.h"
#include "ui/controls/bcgplinkstatic.h"
#include "ui/controls/imagebutton.h"
#include "ui/dialogs/balloontip.h"
#include "ui/msgbox/msgboxdlg.h"
#include "core/text/stringcontainer.h"

#include "../support/programapplication.h"
#include <QApplication>
#include <QImage>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

using namespace cashiertest;
using namespace nomi::center;
using nomi::ui::textNumber;

namespace {

class CashierDialogs : public CashierTest {
protected:
    void SetUp() override
    {
        if (!QApplication::instance()) {
            static int argc = 1;
            static char name[] = "cashier_test";
            static char* argv[] = {name, nullptr};
            new testsupport::ProgramApplication(argc, argv);
        }
        static const bool loaded = CStringContainer::GetInstance().Load(
            QStringLiteral(TEXTBANK_LIBRARY), QStringLiteral(NOMI_STAGE_DIR "/NomiConfig/Nomi0.grc"));
        ASSERT_TRUE(loaded);
        CashierTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The skin images are those the build stages, in a work folder of
        // the tests' own: the demo's folder is left alone.
        nomi::core::setWorkFolder(shots::WorkFolder());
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
    local.advancePayment = 1550; // counted to the cent
    m_members->AddOrUpdate(local, false);

    CDlgDutyLocal dialog;
    dialog.show();
    ASSERT_EQ(dialog.ValueText(CDlgDutyLocal::IDC_OTHER), QStringLiteral("0.00")) << tipText(dialog).toStdString();
    EXPECT_EQ(dialog.ValueText(CDlgDutyLocal::IDC_CREDIT), QStringLiteral("15.50"));
    EXPECT_EQ(dialog.ValueText(CDlgDutyLocal::IDC_RESERVE), QStringLiteral("100.00"));
    EXPECT_EQ(dialog.ValueText(CDlgDutyLocal::IDC_INCOME), QStringLiteral("15.50"));
    EXPECT_EQ(dialog.ValueText(CDlgDutyLocal::IDC_CASHTOTAL), QStringLiteral("115.50"));
}

TEST_F(CashierDialogs, LoginWindowLogsInAgainstTheCenter)
{
    ASSERT_EQ(db().exec(QStringLiteral("insert into netbarcashier (netBarId, userId) values (?, 'bob'), (?, 'alice')"),
                        {kNetBarId, kNetBarId}), QString());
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
                          Case{50, "中心没有登记本收银台（收银台ID：3）", true},
                          Case{72, "该收银台已有收银员上班", false}}) {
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

namespace {

// Loads the container of the language for the scope, and the Chinese one
// the other tests of the suite use after it.
struct LanguageScope {
    explicit LanguageScope(shots::Language language) { ok = shots::LoadLanguage(language); }
    ~LanguageScope() { shots::LoadLanguage(shots::Chinese); }
    bool ok = false;
};

const shots::Language kLanguages[] = {shots::Chinese, shots::English};

} // namespace

// The login window in both languages: the template's size, its words from
// the container drawn over pictures that carry none (the emergency check-out
// link shown too), and the balloon of a refused login. Without its picture
// files it still shows a background and every button, as text buttons.
TEST_F(CashierDialogs, LoginWindowInBothLanguages)
{
    shots::UseProgramLook();
    m_settings->SetEnmergencyVisible(1);
    for (const shots::Language language : kLanguages) {
        SCOPED_TRACE(shots::tag(language).toStdString());
        LanguageScope scope(language);
        ASSERT_TRUE(scope.ok);
        CNomiLoginDlg dialog;
        dialog.show();
        EXPECT_EQ(dialog.size(), QSize(318, 242));
        EXPECT_TRUE(dialog.HasBackground());
        for (int id : {1, 2, 1178})
            EXPECT_TRUE(qobject_cast<CImageButton*>(dialog.GetDlgItem(id))->HasPicture()) << id;
        const QList<QLabel*> labels = dialog.findChildren<QLabel*>();
        const auto shows = [&](const QString& text) {
            return std::any_of(labels.begin(), labels.end(),
                               [&](QLabel* l) { return l->isVisible() && l->text() == text; });
        };
        EXPECT_TRUE(shows(LoadText(kTextLoginHeading)));
        EXPECT_TRUE(shows(LoadText(textNumber(CNomiLoginDlg::IDD, CNomiLoginDlg::IDC_STATIC_ACCOUNT))));
        EXPECT_TRUE(shows(LoadText(textNumber(CNomiLoginDlg::IDD, CNomiLoginDlg::IDC_STATIC_PWD))));
        EXPECT_TRUE(dialog.CheckOutAllLink()->isVisible());
        EXPECT_EQ(dialog.CheckOutAllLink()->text(),
                  LoadText(textNumber(CNomiLoginDlg::IDD, CNomiLoginDlg::IDC_BUTTON_CHECKOUTALL)));
        shots::Check(&dialog, QStringLiteral("center"), QStringLiteral("login"), language);

        // The center's own answer to a wrong password, in the window's language.
        submit(dialog, QStringLiteral("alice"), QStringLiteral("wrong"));
        ASSERT_TRUE(dialog.GetToolTip()->IsVisible());
        EXPECT_TRUE(tipText(dialog).contains(language == shots::Chinese
                                                 ? QStringLiteral("账号或者密码错误，请检查！")
                                                 : QStringLiteral("Wrong account or password. Please check them!")))
            << tipText(dialog).toStdString();
        shots::CheckBalloon(&dialog, dialog.GetToolTip(), QStringLiteral("center"), QStringLiteral("login-refused"), language);
    }

    QTemporaryDir empty;
    nomi::core::setWorkFolder(empty.path());
    for (const shots::Language language : kLanguages) {
        SCOPED_TRACE(shots::tag(language).toStdString());
        LanguageScope scope(language);
        CNomiLoginDlg dialog;
        dialog.show();
        EXPECT_FALSE(dialog.HasBackground());
        EXPECT_EQ(dialog.size(), QSize(318, 242));
        for (int id : {1, 2, 1178}) {
            auto* button = qobject_cast<CImageButton*>(dialog.GetDlgItem(id));
            EXPECT_FALSE(button->HasPicture()) << id;
            EXPECT_TRUE(button->isVisible()) << id;
            EXPECT_FALSE(button->text().isEmpty()) << id;
        }
        // The painted background: the header band differs from the body.
        const QImage picture = dialog.grab().toImage();
        EXPECT_NE(picture.pixelColor(160, 8), picture.pixelColor(160, 120));
        shots::Check(&dialog, QStringLiteral("center"), QStringLiteral("login-noimages"), language);
    }
    nomi::core::setWorkFolder(shots::WorkFolder());
}

// The boss-password dialogs keep the template's width in both languages: a
// long label wraps and the buttons stay right-aligned under the edit.
TEST_F(CashierDialogs, BossPasswordDialogsKeepTheirWidthInBothLanguages)
{
    shots::UseProgramLook();
    for (const shots::Language language : kLanguages) {
        SCOPED_TRACE(shots::tag(language).toStdString());
        LanguageScope scope(language);
        ASSERT_TRUE(scope.ok);
        CDlgBossPwd dialog;
        dialog.SetDigestSource([] { return nomi::core::BossPasswordDigest(QStringLiteral("boss")); });
        dialog.show();
        EXPECT_EQ(dialog.width(), nomi::ui::dialogUnitsToPixels(0, 0, 184, 63).width());
        const QWidget* cancel = dialog.GetDlgItem(2);
        EXPECT_EQ(cancel->geometry().right(), dialog.PasswordEdit()->geometry().right());
        EXPECT_GT(cancel->y(), dialog.PasswordEdit()->geometry().bottom());
        shots::Check(&dialog, QStringLiteral("center"), QStringLiteral("bosspwd"), language);

        dialog.PasswordEdit()->setText(QStringLiteral("nope"));
        static_cast<QAbstractButton*>(dialog.GetDlgItem(1))->click();
        EXPECT_EQ(tipText(dialog), LoadText(161) + LoadText(kTextWrongPassword));
        shots::CheckBalloon(&dialog, dialog.GetToolTip(), QStringLiteral("center"), QStringLiteral("bosspwd-refused"), language);

        CDlgBossPwdEx ex;
        ex.show();
        EXPECT_EQ(ex.width(), nomi::ui::dialogUnitsToPixels(0, 0, 274, 127).width());
        shots::Check(&ex, QStringLiteral("center"), QStringLiteral("bosspwdex"), language);
    }
}

// The local duty dialog with the figures of a shift, in both languages.
TEST_F(CashierDialogs, LocalDutyDialogInBothLanguages)
{
    shots::UseProgramLook();
    ASSERT_TRUE(login(QStringLiteral("alice"), QStringLiteral("secret")));
    ASSERT_TRUE(onDuty());
    for (const shots::Language language : kLanguages) {
        SCOPED_TRACE(shots::tag(language).toStdString());
        LanguageScope scope(language);
        CDlgDutyLocal dialog;
        dialog.show();
        EXPECT_EQ(dialog.ValueText(CDlgDutyLocal::IDC_RESERVE), QStringLiteral("100.00"));
        shots::Options options;
        options.dataTexts = {QStringLiteral("alice")};
        shots::Check(&dialog, QStringLiteral("center"), QStringLiteral("dutylocal"), language, options);
    }
}

// A row being checked and its outcome, as the desk's boxes show them: the
// outcome that comes while the row's "being checked" box is open takes that
// box's place (no second box opens inside it), so the last word the cashier
// reads is the outcome; a "being checked" box of the row that comes after
// its outcome is not shown. The same for the three kinds of rows being
// checked (a local credit, a journal row, a check-out), in both languages.
TEST_F(CashierDialogs, TheOutcomeOfARowBeingCheckedTakesThePlaceOfItsOpenBox)
{
    shots::UseProgramLook();
    for (const shots::Language language : kLanguages) {
        SCOPED_TRACE(shots::tag(language).toStdString());
        LanguageScope scope(language);
        ASSERT_TRUE(scope.ok);
        const QString row = nomi::util::formatText(cashierFormat(kTextRowCreditedByAccount), QStringLiteral("A1000001"),
                                                   nomi::core::Money::FromCents(1500),
                                                   QStringLiteral("2026-12-17 10:00:00"));
        struct Case {
            const char* name;
            QString topic;
            QString checking;
            QString outcome;
        };
        const auto money = nomi::core::Money::FromCents(1500);
        const Case cases[] = {
            {"credit", QStringLiteral("2026-12-17 10:00:00|3|1"),
             nomi::util::formatText(cashierFormat(kTextCreditNotKnown), QStringLiteral("LOC0000001"), money),
             nomi::util::formatText(cashierFormat(kTextCreditSettled), QStringLiteral("LOC0000001"), money,
                                    QStringLiteral("2026-12-17 10:00:00"))},
            {"journal-row", row, nomi::util::formatText(cashierFormat(kTextPendingChecking), row),
             nomi::util::formatText(cashierFormat(kTextPendingChecked), row)},
            {"checkout", QStringLiteral("checkout|1001|2026-12-17 10:00:00"),
             nomi::util::formatText(cashierFormat(kTextCheckOutUnknown), row),
             nomi::util::formatText(cashierFormat(kTextCheckOutSettled), row)},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const QString topic = c.topic + shots::tag(language);
            QtDesktop desktop;
            const auto openBoxes = [] {
                QList<CMsgBoxDlg*> open;
                for (QWidget* w : QApplication::topLevelWidgets()) {
                    if (auto* box = qobject_cast<CMsgBoxDlg*>(w); box && box->isVisible())
                        open << box;
                }
                return open;
            };
            // While the "being checked" box is open, the pass settles the
            // row; the cashier then reads the box and presses OK.
            QStringList read;
            int boxesSeen = 0;
            bool settled = false;
            QTimer watch;
            watch.setInterval(20);
            QObject::connect(&watch, &QTimer::timeout, [&] {
                const QList<CMsgBoxDlg*> open = openBoxes();
                boxesSeen = std::max(boxesSeen, int(open.size()));
                if (open.isEmpty())
                    return;
                if (!settled) {
                    settled = true;
                    read << open.first()->GetTextLabel()->text();
                    desktop.RowBox(topic, c.outcome, true);
                    return;
                }
                read << open.first()->GetTextLabel()->text();
                shots::Check(open.first(), QStringLiteral("center"),
                             QStringLiteral("row-settled-%1").arg(QLatin1String(c.name)), language);
                open.first()->GetButton(nomi::ui::IDOK)->click();
            });
            watch.start();
            desktop.RowBox(topic, c.checking, false);
            QElapsedTimer waited;
            waited.start();
            while (read.size() < 2 && waited.elapsed() < 10000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            // The outcome's own post, once the box has closed, shows nothing more.
            for (int i = 0; i < 10; ++i)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            ASSERT_EQ(read.size(), 2);
            EXPECT_EQ(boxesSeen, 1);
            EXPECT_TRUE(openBoxes().isEmpty());
            EXPECT_EQ(read.last().simplified().remove(u' '),
                      QString(c.outcome).remove(u'\r').simplified().remove(u' '));

            // A late "being checked" of the settled row shows no box.
            desktop.RowBox(topic, c.checking, false);
            for (int i = 0; i < 10; ++i)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            EXPECT_EQ(read.size(), 2);
            watch.stop();
        }
    }
}
