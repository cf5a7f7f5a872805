// The registration form offscreen: the class combos by the café's classes
// and the default class, the deposit label, the checks at OK, and the
// windows drawn in both languages through the shared layout check.

#include "memberdialogfixture.h"

#include "core/config/cashierconfig.h"
#include "core/netbar/netbarconfig.h"
#include "core/text/stringcontainer.h"
#include "core/util/workfolder.h"
#include "members/register/registerdlg.h"
#include "shots.h"
#include "ui/base/controlid.h"
#include "ui/msgbox/msgboxdlg.h"

#include <QApplication>
#include <QImage>

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>

#include <cstdlib>

using namespace memberstest;

namespace {

// Makes RunChecks callable from the tests, so the checks can run and be judged without pressing OK
// and opening an account.
class TestRegisterDlg : public CRegisterDlg {
public:
    using CRegisterDlg::RunChecks;
};

using RegisterDialogTest = MemberDialogTest;

// Takes the deposit before the card cost, while the struct is filled with the cost first, so
// swapping either order silently exchanges the two. Both amounts are in hundredths: 500 appears on
// the form as 5.00.
CMemberClassInfo cls(int id, const char* name, bool member, int deposit = 0, int cost = 0)
{
    return CMemberClassInfo{id, QString::fromUtf8(name), cost, deposit, member ? 1 : 0};
}

// The cast is unchecked: the caller has to name a type the control really has, since a wrong one
// is undefined behaviour rather than a null result.
template <typename T> T* item(QWidget& dialog, int id)
{
    return static_cast<T*>(nomi::ui::GetDlgItem(&dialog, id));
}

// Whether the control's picture holds the colour (its text drawn in it).
bool drawsIn(QWidget* control, const QColor& colour)
{
    // Grabbing renders the widget itself, so this works without a real screen. The match is loose
    // because smoothed text edges blend with the background: the three channel differences are
    // summed and must stay under 48. A pixel off by 15 in each channel (45) counts, one off by 16
    // in each (48) does not.
    const QImage picture = control->grab().toImage();
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                    std::abs(c.blue() - colour.blue()) < 48)
                return true;
        }
    return false;
}

} // namespace

TEST_F(RegisterDialogTest, ClassCombosFollowTheClassesAndTheDefault)
{
    const QList<CMemberClassInfo> temps = {cls(2, "临时用户", false, 500, 200), cls(3, "临时二", false)};
    const QList<CMemberClassInfo> members = {cls(1, "普通会员", true), cls(4, "金卡", true)};
    // The classes and the default class are the input of a case; the remaining fields are what the
    // form must then show and return.
    struct Case {
        const char* what;
        QList<CMemberClassInfo> classes;
        int defaultClass;
        bool tempUser;
        int classId;
        bool tempRadio;
        bool memberRadio;
    };
    // A default that is not among the offered classes falls back to the first temporary class:
    // with classes 2 and 3, both default 1 and default 77 give class 2. A kind of user without
    // classes loses its radio button. With no classes at all both buttons are hidden, yet the form
    // still counts as temporary and passes its checks with class id 0.
    const Case cases[] = {
        {"temporary only", temps, 3, true, 3, true, false},
        {"temporary only, member default", temps, 1, true, 2, true, false},
        {"member only", members, 4, false, 4, false, true},
        {"both, member default", temps + members, 4, false, 4, true, true},
        {"both, temporary default", temps + members, 3, true, 3, true, true},
        {"both, unknown default", temps + members, 77, true, 2, true, true},
        {"neither", {}, 0, true, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_netBar->SetUserClasses(c.classes);
        m_settings->SetDefUserClassID(c.defaultClass);
        // Built anew for each case, after the classes and the default are set, so no case depends
        // on an open form noticing a change.
        TestRegisterDlg dialog;
        // Has to come before the visibility checks: in Qt a child of a hidden window reports
        // itself as not visible.
        dialog.show();
        EXPECT_EQ(dialog.IsTempUser(), c.tempUser);
        EXPECT_EQ(item<QAbstractButton>(dialog, CRegisterDlg::IDC_TEMP_USER)->isVisible(), c.tempRadio);
        EXPECT_EQ(item<QAbstractButton>(dialog, CRegisterDlg::IDC_MEMBER)->isVisible(), c.memberRadio);
        // The fields get acceptable values so that the class is all that varies. 20.00 also covers
        // the 7.00 that class 2 takes as deposit and card cost.
        item<QLineEdit>(dialog, CRegisterDlg::IDC_AMOUNT)->setText(QStringLiteral("20"));
        item<QLineEdit>(dialog, CRegisterDlg::IDC_NETID)->setText(QStringLiteral("abc12345"));
        item<QLineEdit>(dialog, CRegisterDlg::IDC_NAME_EDIT)->setText(QStringLiteral("张三"));
        item<QLineEdit>(dialog, CRegisterDlg::IDC_ID_NUMBER)->setText(QStringLiteral("110101199001011234"));
        EXPECT_TRUE(dialog.RunChecks());
        EXPECT_EQ(dialog.UserClassId(), c.classId);
    }
}

TEST_F(RegisterDialogTest, DepositAndCardCostComeOffTheAmount)
{
    m_netBar->SetUserClasses({cls(2, "临时用户", false, 500, 200), cls(1, "普通会员", true)});
    m_settings->SetDefUserClassID(2);
    TestRegisterDlg dialog;
    dialog.show();
    // What the class takes besides the credit, named: the deposit and the
    // card fee.
    EXPECT_EQ(item<QLabel>(dialog, CRegisterDlg::IDC_DEPOSIT)->text(), QStringLiteral("押金：5.00\n工本费：2.00"));
    item<QLineEdit>(dialog, CRegisterDlg::IDC_NETID)->setText(QStringLiteral("abc12345"));
    item<QLineEdit>(dialog, CRegisterDlg::IDC_NAME_EDIT)->setText(QStringLiteral("张三"));
    item<QLineEdit>(dialog, CRegisterDlg::IDC_ID_NUMBER)->setText(QStringLiteral("110101199001011234"));

    // 10.00 is 1000 in hundredths; less the deposit of 500 and the card cost of 200, a credit of
    // 300 remains.
    item<QLineEdit>(dialog, CRegisterDlg::IDC_AMOUNT)->setText(QStringLiteral("10"));
    ASSERT_TRUE(dialog.RunChecks());
    EXPECT_EQ(dialog.CreditAmount(), 300);

    // 600 does not cover the 700 the class takes, so the check fails and the tip points at the
    // amount.
    item<QLineEdit>(dialog, CRegisterDlg::IDC_AMOUNT)->setText(QStringLiteral("6"));
    EXPECT_FALSE(dialog.RunChecks());
    EXPECT_TRUE(tipAt(dialog, CRegisterDlg::IDC_AMOUNT));
    EXPECT_TRUE(tipText(dialog).contains(QStringLiteral("开户金额不足"))) << tipText(dialog).toStdString();

    // The member class has no deposit: the label is emptied.
    item<QAbstractButton>(dialog, CRegisterDlg::IDC_MEMBER)->click();
    EXPECT_FALSE(dialog.IsTempUser());
    EXPECT_EQ(item<QLabel>(dialog, CRegisterDlg::IDC_DEPOSIT)->text(), QString());

    // Five characters are too few for an account, whereas the eight of abc12345 passed above. The
    // amount is still 6, but the member class takes nothing from it, so the tip lands on the
    // account field instead.
    item<QLineEdit>(dialog, CRegisterDlg::IDC_NETID)->setText(QStringLiteral("abc12"));
    EXPECT_FALSE(dialog.RunChecks());
    EXPECT_TRUE(tipAt(dialog, CRegisterDlg::IDC_NETID));
}

// Text 287 of the Chinese container has one decimal ("%.1f"); the deposit,
// a Money, shows with two decimals as every amount of the desk.
TEST_F(RegisterDialogTest, DepositLabelShowsTheDepositExactlyThroughText287)
{
    // 1005 is the telling value, as one decimal could not show its last digit; 1050 proves that
    // the trailing zero is kept. The classes have no card cost here, so the label has no second
    // line.
    const struct {
        shots::Language language;
        int deposit;
        const char16_t* expected;
    } cases[] = {
        {shots::Chinese, 500, u"押金：5.00"},      {shots::Chinese, 1005, u"押金：10.05"},
        {shots::Chinese, 1050, u"押金：10.50"},    {shots::English, 1005, u"Deposit: 10.05"},
        {shots::English, 2000, u"Deposit: 20.00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deposit);
        ASSERT_TRUE(shots::LoadLanguage(c.language));
        m_netBar->SetUserClasses({cls(2, "临时用户", false, c.deposit), cls(1, "普通会员", true)});
        m_settings->SetDefUserClassID(2);
        TestRegisterDlg dialog;
        dialog.show();
        EXPECT_EQ(item<QLabel>(dialog, CRegisterDlg::IDC_DEPOSIT)->text(), QString::fromUtf16(c.expected));
    }
    // The loop ends in English, and the loaded language outlives this test; other tests here
    // compare Chinese texts.
    ASSERT_TRUE(shots::LoadLanguage(shots::Chinese));
}

TEST_F(RegisterDialogTest, Pictures)
{
    // Two temporary classes are needed, because the emergency case below selects the second entry
    // of their combo.
    m_netBar->SetUserClasses({cls(2, "临时用户", false, 500, 200), cls(3, "临时二", false), cls(1, "普通会员", true)});
    // The identity row with all its buttons, the scan button among them.
    m_netBar->ParseRealNameOptions(QStringLiteral("gintenablephoto=1;gintenablereadcard=1"));
    m_realName->scanEnabled = true;
    // The custom-bundle button beside the package choice too.
    m_rights->SetRights(QStringLiteral("NOMIP_CUSTOMBUNDLE"), 0);
    // Remembered so that the end of the test can put the folder back, whatever the picture helpers
    // set in between.
    const QString workFolder = nomi::core::workFolder();
    shots::UseProgramLook();
    for (const shots::Language language : {shots::Chinese, shots::English}) {
        ASSERT_TRUE(shots::LoadLanguage(language));
        for (int state : {0, 1}) {
            // Set before the form is built, so that each form opens in the state it is drawn in: 0
            // is the normal form, 1 the emergency one.
            m_localMode->SetLocalModeState(state);
            TestRegisterDlg dialog;
            dialog.show();
            // The custom package's link is drawn as the desk's other links.
            auto* custom = item<QAbstractButton>(dialog, CRegisterDlg::IDC_CUSTOM_BUNDLE);
            if (state == 0) {
                ASSERT_TRUE(custom->isVisible());
                EXPECT_TRUE(drawsIn(custom, custom->palette().color(QPalette::Link)));
            } else {
                // Another class chosen in the emergency form does not bring
                // the package's link back over the notice.
                auto* classes = item<QComboBox>(dialog, CRegisterDlg::IDC_TEMP_CLASS);
                classes->setCurrentIndex(1);
                // Changing the index from code does not emit activated, which Qt keeps for a
                // choice made by the user, so the signal is sent by hand.
                emit classes->activated(1);
                EXPECT_FALSE(custom->isVisible());
            }
            shots::Options options;
            options.dataTexts = memberstest::CafeDataTexts();
            shots::Check(&dialog, QStringLiteral("members"), state ? QStringLiteral("register-emergency") : QStringLiteral("register"),
                         language, options);
        }
    }
    m_localMode->SetLocalModeState(0);
    m_netBar->ParseRealNameOptions(QString());
    m_realName->scanEnabled = false;
    m_rights->SetRights(QString(), 0);
    nomi::core::setWorkFolder(workFolder);
}

namespace {

// Answers every message box of the program at once and keeps its text.
class BoxAnswerer : public QObject {
public:
    // A filter on the application object sees the events of the other objects in its thread first,
    // so boxes are caught without knowing who opens them. It works for as long as this object
    // lives, hence a test creates it before pressing OK.
    BoxAnswerer() { qApp->installEventFilter(this); }
    ~BoxAnswerer() override { qApp->removeEventFilter(this); }
    QStringList texts;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto* box = qobject_cast<CMsgBoxDlg*>(watched)) {
                texts << box->GetText();
                // The Show event arrives before the box has started its own event loop, so closing
                // it right here would be too early. The queued call runs once that loop is
                // turning, and Qt drops it if the box is destroyed first.
                QMetaObject::invokeMethod(box, [box] { box->done(1); }, Qt::QueuedConnection);
            }
        }
        // The event is merely observed; returning true would keep it from reaching its receiver.
        return false;
    }
};

// The click is handled before this returns, including any message box that a BoxAnswerer closes,
// so callers can read the result at once. Without a living BoxAnswerer, a modal box would block
// the test.
void fillAndOk(CRegisterDlg& dialog, const QString& account)
{
    item<QLineEdit>(dialog, CRegisterDlg::IDC_NETID)->setText(account);
    item<QLineEdit>(dialog, CRegisterDlg::IDC_NAME_EDIT)->setText(QStringLiteral("张三"));
    item<QLineEdit>(dialog, CRegisterDlg::IDC_ID_NUMBER)->setText(QStringLiteral("110101199001011234"));
    item<QLineEdit>(dialog, CRegisterDlg::IDC_AMOUNT)->setText(QStringLiteral("10"));
    item<QAbstractButton>(dialog, nomi::ui::IDOK)->click();
}

} // namespace

TEST_F(RegisterDialogTest, LocalAccountsOpenInTheEmergencyFormWithIdsCountingDown)
{
    m_netBar->SetUserClasses({cls(2, "临时用户", false), cls(1, "普通会员", true)});
    m_settings->SetDefUserClassID(2);
    m_settings->SetTempPasswordType(2);
    m_settings->SetTempDefPassword(QStringLiteral("8888"));
    m_localMode->SetLocalModeState(1);
    BoxAnswerer boxes;

    const QStringList accounts = {QStringLiteral("1234567"), QStringLiteral("7654321")};
    for (int i = 0; i < accounts.size(); ++i) {
        TestRegisterDlg dialog;
        dialog.show();
        EXPECT_TRUE(item<QLabel>(dialog, CRegisterDlg::IDC_EMERGENCY)->isVisible());
        EXPECT_TRUE(item<QLabel>(dialog, CRegisterDlg::IDC_EMERGENCY)
                        ->text()
                        .endsWith(QStringLiteral("请联系您的计费服务商。")));
        // Hidden although a member class is configured: the emergency form offers no member
        // opening.
        EXPECT_FALSE(item<QWidget>(dialog, CRegisterDlg::IDC_MEMBER)->isVisible());
        fillAndOk(dialog, accounts[i]);
        // Ids given out locally are negative and count down: the first account gets -1, the second
        // -2.
        EXPECT_EQ(dialog.MemberId(), -1 - i);
        // Stops the test here if the record is missing, since last() must not be called on an
        // empty list.
        ASSERT_EQ(m_outputBar->records.size(), i + 1);
        const COperationRecord& r = m_outputBar->records.last();
        EXPECT_EQ(r.operationType, 11);
        EXPECT_EQ(r.memberId, -1 - i);
        // The class has neither deposit nor card cost, so the whole 10.00 becomes credit.
        EXPECT_EQ(r.amount, 1000);
        EXPECT_EQ(r.GetPassword(), QStringLiteral("8888"));
        EXPECT_EQ(r.GetUserName(), QStringLiteral("张三(男)"));
        CActiveMember member;
        ASSERT_TRUE(m_list->FindByMemberId(-1 - i, member));
        // The list holds the account padded with zeros: 1234567 is stored as 0001234567.
        EXPECT_EQ(member.netId, QStringLiteral("000") + accounts[i]);
    }
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(u'|').toStdString();

    // The same account again, typed without its padding: refused, no id drawn.
    TestRegisterDlg again;
    again.show();
    fillAndOk(again, accounts[0]);
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("开户失败,上网账号重复")});
    EXPECT_EQ(again.MemberId(), 0);
    // Still the two records from the loop: the refused opening wrote none.
    EXPECT_EQ(m_outputBar->records.size(), 2);
    m_localMode->SetLocalModeState(0);
}

TEST_F(RegisterDialogTest, ALocalOpeningWhoseDuplicateLookUpFailsIsRefusedWithTheReason)
{
    m_netBar->SetUserClasses({cls(2, "临时用户", false), cls(1, "普通会员", true)});
    m_settings->SetDefUserClassID(2);
    m_localMode->SetLocalModeState(1);
    BoxAnswerer boxes;
    // The online-member table cannot be read: without the center nothing
    // else would find the account opened twice.
    ASSERT_EQ(db().exec(QStringLiteral("rename table activemember to activemember_away")), QString());
    TestRegisterDlg dialog;
    dialog.show();
    fillAndOk(dialog, QStringLiteral("1234567"));
    // Renamed back before the first ASSERT below, which could otherwise leave the test early and
    // the table missing for later tests.
    EXPECT_EQ(db().exec(QStringLiteral("rename table activemember_away to activemember")), QString());
    ASSERT_EQ(boxes.texts.size(), 1);
    // A table that is not there: the database is set up wrongly.
    EXPECT_TRUE(boxes.texts.first().startsWith(QStringLiteral("本地数据库设置有误")) &&
                boxes.texts.first().contains(QStringLiteral("activemember")))
        << boxes.texts.first().toStdString();
    EXPECT_EQ(dialog.MemberId(), 0);
    EXPECT_TRUE(m_outputBar->records.isEmpty());
    m_localMode->SetLocalModeState(0);
}

TEST_F(RegisterDialogTest, AnAccountOpensAtTheCenter)
{
    m_netBar->SetUserClasses({cls(2, "临时用户", false, 500, 200), cls(1, "普通会员", true)});
    m_settings->SetDefUserClassID(2);
    m_settings->SetTempPasswordType(2);
    m_settings->SetTempDefPassword(QStringLiteral("8888"));
    // The shift has to be running before the account is opened at the center.
    ASSERT_TRUE(onDuty());
    BoxAnswerer boxes;
    TestRegisterDlg dialog;
    dialog.show();
    fillAndOk(dialog, QStringLiteral("reg12345"));
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(u'|').toStdString();
    EXPECT_EQ(tipText(dialog), QString());
    // An id from the center is positive, unlike the negative ones given out in the emergency form.
    ASSERT_GT(dialog.MemberId(), 0);
    ASSERT_EQ(m_outputBar->records.size(), 1);
    const COperationRecord& r = m_outputBar->records.last();
    EXPECT_EQ(r.operationType, 3);
    EXPECT_EQ(r.memberId, dialog.MemberId());
    // Of the 1000 paid, 500 is recorded separately as the deposit and 200 goes to the card, which
    // leaves 300 as the amount.
    EXPECT_EQ(r.amount, 300);
    EXPECT_EQ(r.deposit, 500);
    EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from cardopen where memberId = ?"), {dialog.MemberId()}),
              QStringLiteral("1"));

    // The same account again is refused.
    TestRegisterDlg again;
    again.show();
    fillAndOk(again, QStringLiteral("reg12345"));
    // An id of 0 means that no account was opened by this form.
    EXPECT_EQ(again.MemberId(), 0);
}
