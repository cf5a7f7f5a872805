// The member-operation dialog base through TestMemberDlg: the query flow
// against the simulated center and the online-member list, the member
// fields it fills, the scan button and its documents, the Enter routing,
// the auto-query timer and the resize message.

#include "memberdialogfixture.h"

#include "core/text/stringcontainer.h"
#include "members/current/currentmember.h"
#include "platform/winmsg/winmsg.h"
#include "ui/controls/bcgpstatictips.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

using namespace memberstest;

namespace {

// Runs a TestMemberDlg against the fixture's simulated center and online-member list, and compares
// its recorded steps, fields, balloon and request counts with what the situation must give. Query
// follows the path set by the local-mode state and falls back to the list when the center is down;
// a test that changes this state sets it back to 0. A direct Query is finished when it returns,
// while outcomes of key presses and timers are awaited by pumping events. The count of card checks
// tells whether the center was asked.
class MemberDialogBase : public MemberDialogTest {
protected:
    // Processes events until the predicate holds (a posted command, a timer).
    static bool waitFor(const std::function<bool()>& done)
    {
        // The limit is in rounds, not in time: a round ends as soon as no event is left, and 10 ms
        // is its upper bound. A predicate that never holds ends the wait after 500 rounds instead
        // of hanging the run.
        for (int i = 0; i < 500 && !done(); ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Asked once more, so that a predicate made true by the last round still counts; it must
        // therefore bear repeated calls.
        return done();
    }
    int checks() const { return m_sim->requestCount(QStringLiteral("IDCheckCard")); }
};

} // namespace

TEST_F(MemberDialogBase, CenterQueryOutcomes)
{
    struct Case {
        const char* name;
        const char* account;
        std::function<void(nomi::sim::SimCenter&)> fault;
        std::vector<const char*> steps; // after OnBeforeQuery
        unsigned memberId;
        unsigned cardIdAtLeast;  // 0: exactly 0
        const char* tipText;     // a part of the balloon's text; null: none
        int tipControl;
    };
    // Status 75 does not decide by itself: with a member id the query goes on to the balance,
    // without one it ends in OnCardNotRegistered. A refused balance leaves member 1001 and card
    // 2001 in place, since the card check had already set them. With the center down the member id
    // comes from the list, which gives no card id, so that stays 0.
    const QList<Case> cases = {
        {"member", "A1000001", {}, {"OnCardChecked:2001:1001", "OnBalanceReceived"}, 1001, 2001, nullptr, 0},
        {"75 with a member id", "N0000001", {}, {"OnCardChecked:2003:1003", "OnBalanceReceived"}, 1003, 2003,
         nullptr, 0},
        {"75 without a member id", "A1000001",
         [](nomi::sim::SimCenter& c) { c.setStatus(QStringLiteral("IDCheckCard"), 75); },
         {"OnCardNotRegistered:0"}, 0, 0, "此账号未注册！", 1094},
        {"unregistered", "NOBODY01", {}, {"OnCardNotRegistered:*"}, 0, 1, "此账号未注册！", 1094},
        {"other status", "A1000001",
         [](nomi::sim::SimCenter& c) { c.setStatus(QStringLiteral("IDCheckCard"), 15); }, {}, 0, 0, "余额不足",
         1067},
        {"balance refused", "A1000001",
         [](nomi::sim::SimCenter& c) { c.setStatus(QStringLiteral("IDBalanceNew"), 15); },
         {"OnCardChecked:2001:1001", "OnBalanceFailed:15"}, 1001, 2001, nullptr, 0},
        // The center's own -1 is its answer: its message, not the local list.
        {"the center answers -1", "A1000001",
         [](nomi::sim::SimCenter& c) { c.setStatus(QStringLiteral("IDCheckCard"), -1); }, {}, 0, 0, "中心维护中",
         1067},
        {"center down, online", "A1000001", [](nomi::sim::SimCenter& c) { c.setDown(true); },
         {"QueryLocalMember:1"}, 1001, 0, nullptr, 0},
        {"center down, not online", "N0000001", [](nomi::sim::SimCenter& c) { c.setDown(true); },
         {"QueryLocalMember:0"}, 0, 0, nullptr, 0},
    };
    // Makes A1000001 the account the list can find when the center is down; N0000001 is left out,
    // so its local query gives QueryLocalMember:0.
    addOnline(kMember, QStringLiteral("A1000001"), false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestMemberDlg dialog;
        dialog.show();
        // A member found first: a failed query must not leave it behind.
        dialog.Query(QStringLiteral("T0000001"));
        // Shows that another member's id really is in the dialog; without it, an id of 0 after the
        // query under test would prove nothing about clearing.
        ASSERT_EQ(dialog.m_nMemberId, unsigned(kTemporary));
        dialog.steps.clear();
        if (c.fault)
            c.fault(*m_sim);
        dialog.Query(QLatin1String(c.account));
        // The cases share one center, so the fault has to go before the next case, whose first
        // query needs a working one.
        m_sim->resetSwitches();
        // A center that did not answer put the desk in local mode.
        m_localMode->SetLocalModeState(0);

        ASSERT_FALSE(dialog.steps.isEmpty());
        EXPECT_EQ(dialog.steps.takeFirst(), QStringLiteral("OnBeforeQuery"));
        ASSERT_EQ(size_t(dialog.steps.size()), c.steps.size()) << dialog.steps.join(QLatin1Char(' ')).toStdString();
        for (int i = 0; i < dialog.steps.size(); ++i) {
            // A trailing asterisk stands for a card id the test does not fix:
            // OnCardNotRegistered:* is compared as the prefix OnCardNotRegistered: alone.
            const QString want = QLatin1String(c.steps[size_t(i)]);
            if (want.endsWith(QLatin1Char('*')))
                EXPECT_TRUE(dialog.steps[i].startsWith(want.chopped(1))) << dialog.steps[i].toStdString();
            else
                EXPECT_EQ(dialog.steps[i], want);
        }
        EXPECT_EQ(dialog.m_nMemberId, c.memberId);
        if (c.cardIdAtLeast == 0)
            EXPECT_EQ(dialog.m_nCardId, 0u);
        else
            EXPECT_GE(dialog.m_nCardId, c.cardIdAtLeast);
        if (c.tipText) {
            EXPECT_TRUE(tipText(dialog).contains(QString::fromUtf8(c.tipText))) << tipText(dialog).toStdString();
            EXPECT_TRUE(tipAt(dialog, c.tipControl));
        }
        EXPECT_FALSE(dialog.m_bFromIdDocument);
    }
}

TEST_F(MemberDialogBase, BalanceAnswerFillsTheMemberFields)
{
    // m_ActiveMember is read from this online record; without it the id checked below would be 0,
    // as it is for T0000001 at the end.
    addOnline(kMember, QStringLiteral("A1000001"), false);
    TestMemberDlg dialog;
    dialog.show();
    dialog.Query(QStringLiteral("A1000001"));

    EXPECT_TRUE(dialog.m_bIsMember);
    EXPECT_FALSE(dialog.m_bOnline);
    EXPECT_EQ(dialog.m_strNetId, QStringLiteral("A1000001"));
    // The sex in brackets is added for the dialog: the center's own username field, checked
    // further down, is plain wangxm. The member's real name is a separate field.
    EXPECT_EQ(dialog.m_strUserName, QStringLiteral("wangxm(女)"));
    EXPECT_EQ(dialog.m_strPersonalId, QStringLiteral("110101199001011234"));
    EXPECT_EQ(dialog.m_nUserClassId, 1);
    EXPECT_EQ(dialog.m_strUserClassName, QStringLiteral("会员"));
    EXPECT_EQ(dialog.m_strMemberName, QStringLiteral("王小明"));
    EXPECT_EQ(dialog.m_strTermId, QStringLiteral("A-01"));
    EXPECT_FALSE(dialog.m_strOpenNetBar.isEmpty());
    // cash 120.00 + with-present 0.50 + present 1.00 + online reserve 0
    EXPECT_EQ(dialog.m_strBalance, QStringLiteral("121.50"));
    // These fields count hundredths of the displayed unit: 12000 + 50 + 100 + 0 = 12150, shown as
    // 121.50.
    EXPECT_EQ(dialog.m_nCashBalance, 12000);
    EXPECT_EQ(dialog.m_nUsePresent, 50);
    EXPECT_EQ(dialog.m_nCreditPresent, 100);
    EXPECT_EQ(dialog.m_nOnlineAmount, 0);
    EXPECT_EQ(dialog.m_nCurrentPort, 300);
    EXPECT_EQ(dialog.m_ActiveMember.memberId, kMember);
    // The edit shows the account, the current member holds the answer, the
    // application was told the account.
    EXPECT_EQ(static_cast<QLineEdit*>(dialog.GetDlgItem(1094))->text(), QStringLiteral("A1000001"));
    EXPECT_EQ(CCurrentMember::GetInstance()->BalanceMethod().GetText(QStringLiteral("username")),
              QStringLiteral("wangxm"));
    EXPECT_EQ(CCurrentMember::GetInstance()->GetNetId(), QStringLiteral("A1000001"));
    EXPECT_EQ(m_appNetIds, QStringList{QStringLiteral("A1000001")});
    EXPECT_NE(dialog.m_NameStatic, nullptr);

    // The next member is not online: its online record is none, not the
    // record of the member before.
    dialog.Query(QStringLiteral("T0000001"));
    EXPECT_EQ(dialog.m_nMemberId, unsigned(kTemporary));
    EXPECT_FALSE(dialog.m_bIsMember);
    EXPECT_EQ(dialog.m_strUserName, QStringLiteral("t1(男)"));
    EXPECT_EQ(dialog.m_ActiveMember.memberId, 0);
}

TEST_F(MemberDialogBase, ReplacingTheFillLeavesTheBaseFieldsAsTheyWere)
{
    TestMemberDlg dialog({.replaceFill = true});
    dialog.show();
    dialog.Query(QStringLiteral("A1000001"));
    EXPECT_TRUE(dialog.steps.contains(QStringLiteral("OnBalanceReceived")));
    // Set by the card check, before the balance is asked for, so replacing the fill does not touch
    // it.
    EXPECT_EQ(dialog.m_nMemberId, unsigned(kMember));
    EXPECT_TRUE(dialog.m_strUserName.isEmpty());
    EXPECT_TRUE(dialog.m_strBalance.isEmpty());
    EXPECT_EQ(dialog.m_nCashBalance, 0);
    // The answer is still the current member's.
    EXPECT_EQ(CCurrentMember::GetInstance()->BalanceMethod().GetText(QStringLiteral("serailNum")),
              QStringLiteral("A1000001"));
}

TEST_F(MemberDialogBase, LocalModeAndRecoveryChooseTheListOrTheCenter)
{
    addOnline(-5, QStringLiteral("L0000005"), true, 1234);
    addOnline(kMember, QStringLiteral("A1000001"), false, 800);
    struct Case {
        int state;
        const char* account;
        bool toCenter;
        // Unsigned like m_nMemberId, so the local member's negative id is compared in its wrapped
        // form: -5 becomes 4294967291 in 32 bits.
        unsigned memberId;
    };
    // State 1 asks the list alone, and there the whole account must match: A10000 finds nothing
    // although A1000001 begins with it. In state 2 the local account L0000005 is still served from
    // the list, while A1000001 goes to the center even though it is online in the list as well.
    for (const Case& c : {Case{1, "L0000005", false, unsigned(-5)}, Case{1, "A1000001", false, unsigned(kMember)},
                          Case{1, "A10000", false, 0u}, Case{2, "L0000005", false, unsigned(-5)},
                          Case{2, "A1000001", true, unsigned(kMember)}, Case{2, "T0000001", true, unsigned(kTemporary)}}) {
        SCOPED_TRACE(std::to_string(c.state) + " " + c.account);
        m_localMode->SetLocalModeState(c.state);
        TestMemberDlg dialog;
        dialog.show();
        const int before = checks();
        dialog.Query(QLatin1String(c.account));
        EXPECT_EQ(checks() > before, c.toCenter);
        // Expected for a query that took the list and found someone; A10000 also stays away from
        // the center but must not record a hit.
        EXPECT_EQ(dialog.steps.contains(QStringLiteral("QueryLocalMember:1")), !c.toCenter && c.memberId != 0);
        EXPECT_EQ(dialog.m_nMemberId, c.memberId);
    }
    m_localMode->SetLocalModeState(0);
}

TEST_F(MemberDialogBase, LocalQueryFillsFromTheListAndKeepsNameAndAmounts)
{
    addOnline(-5, QStringLiteral("L0000005"), true, 1234);
    TestMemberDlg dialog;
    dialog.show();
    dialog.Query(QStringLiteral("A1000001")); // the center's member first
    // The center query reported its account as well; cleared so that the check below sees the
    // local query's report alone.
    m_appNetIds.clear();

    m_localMode->SetLocalModeState(1);
    dialog.Query(QStringLiteral("l0000005")); // the list ignores case
    m_localMode->SetLocalModeState(0);

    EXPECT_EQ(int(dialog.m_nMemberId), -5);
    EXPECT_EQ(dialog.m_LocalMember.memberId, -5);
    // Taken as the list spells it, not as typed: l0000005 comes back as L0000005.
    EXPECT_EQ(dialog.m_strNetId, QStringLiteral("L0000005"));
    EXPECT_EQ(dialog.m_strUserName, QStringLiteral("本地甲(男)"));
    EXPECT_EQ(dialog.m_strPersonalId, QStringLiteral("ID--5"));
    EXPECT_EQ(dialog.m_nUserClassId, 9999);
    EXPECT_EQ(dialog.m_strUserClassName, QStringLiteral("本地用户"));
    EXPECT_EQ(dialog.m_strTermId, QStringLiteral("B-07"));
    EXPECT_EQ(dialog.m_strBalance, QStringLiteral("12.34"));
    EXPECT_TRUE(dialog.m_bOnline);
    EXPECT_FALSE(dialog.m_bIsMember);
    EXPECT_EQ(m_appNetIds, QStringList{QStringLiteral("L0000005")});
    // Not from the list: the center's member name and amounts stay.
    EXPECT_EQ(dialog.m_strMemberName, QStringLiteral("王小明"));
    EXPECT_EQ(dialog.m_nCashBalance, 12000);
    EXPECT_EQ(dialog.m_nUsePresent, 50);
    EXPECT_EQ(dialog.m_nCreditPresent, 100);
    EXPECT_EQ(dialog.m_nOnlineAmount, 0);
}

TEST_F(MemberDialogBase, EmptyAccountAsksForOneAndQueriesNothing)
{
    TestMemberDlg dialog;
    dialog.show();
    dialog.Query(QString());
    // Not even OnBeforeQuery is recorded: the empty account is turned back before the first step
    // of a query.
    EXPECT_TRUE(dialog.steps.isEmpty());
    EXPECT_EQ(checks(), 0);
    EXPECT_TRUE(tipText(dialog).contains(QStringLiteral("请先输入上网账号！")));
    EXPECT_TRUE(tipAt(dialog, 1094));
}

TEST_F(MemberDialogBase, AccountIsPresetFromTheCurrentMember)
{
    CCurrentMember::GetInstance()->SetNetId(QStringLiteral("A1000001"));
    {
        TestMemberDlg dialog;
        dialog.SetNetId(QString(), false);
        dialog.show();
        EXPECT_EQ(static_cast<QLineEdit*>(dialog.GetDlgItem(1094))->text(), QStringLiteral("A1000001"));
        EXPECT_EQ(checks(), 0);
    }
    // With auto-query the dialog queries once its timer fires.
    TestMemberDlg dialog;
    // The current member is still A1000001; the account given here goes before it, as the member
    // found shows.
    dialog.SetNetId(QStringLiteral("T0000001"), true);
    dialog.show();
    ASSERT_TRUE(waitFor([&] { return dialog.m_nMemberId != 0; }));
    EXPECT_EQ(dialog.m_nMemberId, unsigned(kTemporary));
    EXPECT_FALSE(dialog.m_bAutoQuery);
    // One more round of events, so that a timer still running could fire and raise the count to 2.
    QCoreApplication::processEvents();
    EXPECT_EQ(checks(), 1); // once
}

TEST_F(MemberDialogBase, EnterPressesTheMappedButtonUnlessItIsDisabled)
{
    TestMemberDlg dialog;
    dialog.show();
    auto* account = static_cast<QLineEdit*>(dialog.GetDlgItem(1094));
    account->setText(QStringLiteral("A1000001"));
    QTest::keyClick(account, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return dialog.m_nMemberId != 0; }));
    EXPECT_EQ(dialog.okPresses, 0); // not the default button

    // The button depends on the control that has the focus: Enter in the account queries, Enter in
    // the amount presses OK.
    QTest::keyClick(dialog.GetDlgItem(TestMemberDlg::IDC_AMOUNT), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return dialog.okPresses == 1; }));

    // A disabled button: the key does nothing at all.
    dialog.GetDlgItem(1067)->setEnabled(false);
    account->setText(QStringLiteral("T0000001"));
    const int before = checks();
    QTest::keyClick(account, Qt::Key_Return);
    // Nothing is expected to happen, so there is no predicate to wait for; five rounds give a
    // wrongly posted command the chance to run.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(checks(), before);
    EXPECT_EQ(dialog.m_nMemberId, unsigned(kMember));
    // Still the one press from the amount: Enter does not pass on to the default button either,
    // and the dialog stays open.
    EXPECT_EQ(dialog.okPresses, 1);
    EXPECT_TRUE(dialog.isVisible());
}

TEST_F(MemberDialogBase, ResizeMessageChangesOnlyTheHeight)
{
    TestMemberDlg dialog;
    dialog.show();
    dialog.move(40, 60);
    const QRect before = dialog.geometry();
    // The first message parameter is a change in height, not a height: 50 makes the dialog 50
    // pixels taller, with its top-left corner and width kept.
    nomi::platform::SendMessage(dialog.Hwnd(), nomi::platform::WM_APP + 9, 50, 0);
    EXPECT_EQ(dialog.geometry(), QRect(before.topLeft(), QSize(before.width(), before.height() + 50)));
    // A negative change travels in an unsigned WPARAM; the cast through qintptr extends the sign
    // to the full pointer width. It counts from the grown height, so 50 - 80 leaves the dialog 30
    // pixels below its first height.
    nomi::platform::SendMessage(dialog.Hwnd(), nomi::platform::WM_APP + 9,
                                static_cast<nomi::platform::WPARAM>(qintptr(-80)), 0);
    EXPECT_EQ(dialog.geometry(), QRect(before.topLeft(), QSize(before.width(), before.height() - 30)));
}

TEST_F(MemberDialogBase, ScanButtonFollowsTheRealNameInterfaceAndTheCafe)
{
    struct Case {
        bool enabled;
        const char* options;
        bool shownEnabled;
        bool visible;
    };
    // The interface decides whether the button is enabled, the café's option whether it is seen:
    // with the interface off it stays visible but disabled, and gintmustscan=2 hides it although
    // it is enabled.
    for (const Case& c : {Case{false, "", false, true}, Case{true, "", true, true},
                          Case{true, "gintmustscan=2", true, false}, Case{true, "gintmustscan=1", true, true}}) {
        SCOPED_TRACE(c.options);
        m_realName->scanEnabled = c.enabled;
        m_netBar->ParseRealNameOptions(QLatin1String(c.options));
        TestMemberDlg dialog;
        dialog.show();
        EXPECT_EQ(dialog.GetDlgItem(1181)->isEnabled(), c.shownEnabled);
        EXPECT_EQ(dialog.GetDlgItem(1181)->isVisible(), c.visible);
    }

    // The menu's texts come from the container of the language.
    const struct {
        const char* container;
        QStringList items;
    } languages[] = {
        {"Nomi0.grc", {QStringLiteral("32950 扫描一代证(&1)"), QStringLiteral("32951 扫描二代证(&2)"), QStringLiteral("-"),
                       QStringLiteral("32952 读取二代证(&3)")}},
        {"Nomi1.grc", {QStringLiteral("32950 Scan 1st-Gen ID(&1)"), QStringLiteral("32951 Scan 2nd-Gen ID(&2)"),
                       QStringLiteral("-"), QStringLiteral("32952 Read 2nd-Gen ID(&3)")}},
    };
    for (const auto& language : languages) {
        // The container is one for the whole program, so it has to hold the language before the
        // dialog and its menu are made.
        ASSERT_TRUE(CStringContainer::GetInstance().Load(
            QStringLiteral(TEXTBANK_LIBRARY), QStringLiteral(NOMI_STAGE_DIR "/NomiConfig/") + QLatin1String(language.container)));
        TestMemberDlg dialog;
        // Declared after the dialog it is made for, so it is deleted first; a QObject deleted on
        // its own leaves its parent's children, so the dialog does not delete it again.
        std::unique_ptr<QMenu> menu(dialog.CreateScanMenu(&dialog));
        QStringList items;
        // Turns the menu into lines: the command id from the action's data, a space and the text,
        // or a dash for a separator. Ids and order are thus compared along with the texts.
        for (QAction* action : menu->actions())
            items << (action->isSeparator() ? QStringLiteral("-")
                                            : QStringLiteral("%1 %2").arg(action->data().toInt()).arg(action->text()));
        EXPECT_EQ(items, language.items) << language.container;
    }
}

TEST_F(MemberDialogBase, ScannedDocumentNumberIsQueried)
{
    m_realName->scanEnabled = true;
    CIdentityInfo identity;
    identity.SetIdNumber(QStringLiteral("110101199202022345"));
    identity.SetName(QStringLiteral("赵六"));
    m_realName->scanned = identity;
    TestMemberDlg dialog;
    dialog.show();
    dialog.OnCommand(TestMemberDlg::ID_SCAN2);

    EXPECT_EQ(m_realName->scans, QList<int>{2});
    // Recorded by the test dialog during the query, because the flag itself is already off when
    // OnCommand returns.
    EXPECT_TRUE(dialog.fromIdDocumentAtQuery);
    EXPECT_FALSE(dialog.m_bFromIdDocument); // the card check ends it
    EXPECT_EQ(dialog.m_nMemberId, unsigned(kIdNumberAccount));
    EXPECT_EQ(static_cast<QLineEdit*>(dialog.GetDlgItem(1094))->text(), QStringLiteral("110101199202022345"));

    // A failed scan: text 220 at the scan button, nothing queried.
    m_realName->scanned.reset();
    dialog.steps.clear();
    const int before = checks();
    dialog.OnCommand(TestMemberDlg::ID_SCAN3);
    EXPECT_EQ(m_realName->scans, (QList<int>{2, 3}));
    EXPECT_TRUE(dialog.steps.isEmpty());
    EXPECT_EQ(checks(), before);
    EXPECT_TRUE(tipText(dialog).contains(QStringLiteral("扫描识别失败，请检查相关设备。")));
    EXPECT_TRUE(tipAt(dialog, 1181));
}

TEST_F(MemberDialogBase, ClickToFocusPutsTheFocusInTheAccount)
{
    TestMemberDlg dialog;
    dialog.show();
    dialog.GetDlgItem(1)->setFocus();
    ASSERT_NE(dialog.focusWidget(), dialog.GetDlgItem(1094));
    dialog.ClickToFocus();
    EXPECT_EQ(dialog.focusWidget(), dialog.GetDlgItem(1094));
}

TEST_F(MemberDialogBase, MemberIconShowsTheKindOfAccount)
{
    // One point of the rendered dialog, inside the icon. The last check matches it with pixel (8,
    // 11) of the icon, which puts the icon's corner at (38 - 8, 36 - 11) = (30, 25).
    auto iconPixel = [](TestMemberDlg& dialog) { return dialog.grab().toImage().pixelColor(38, 36); };
    TestMemberDlg dialog;
    dialog.show();
    // The same point before a query, with no icon drawn; the two kinds must differ from it as well
    // as from each other.
    const QColor none = iconPixel(dialog);
    dialog.Query(QStringLiteral("A1000001"));
    const QColor member = iconPixel(dialog);
    dialog.Query(QStringLiteral("T0000001"));
    const QColor temporary = iconPixel(dialog);
    EXPECT_NE(member, none);
    EXPECT_NE(temporary, none);
    EXPECT_NE(member, temporary);
    EXPECT_EQ(member, dialog.m_ImageList.Icon(1).toImage().pixelColor(8, 11));
}
