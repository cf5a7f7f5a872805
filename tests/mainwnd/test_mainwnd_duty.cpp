// The main window's tab view opening the member of an account or terminal,
// and the duty command: going on duty, the hand-over and the next
// cashier's login, whose answer decides the menu's login commands again.

#include "mainwndtest.h"

#include <QMenu>
#include <QMenuBar>

#include <optional>

namespace {

// The tab view's member lookups: two online members, the center's answer,
// the credit right; the calls that matter are recorded in order.
QStringList L(std::initializer_list<const char*> items)
{
    QStringList list;
    for (const char* i : items)
        list << QString::fromUtf8(i);
    return list;
}

struct RecordingOpening : IMemberOpening {
    int mode = 0;
    bool right = true;
    std::optional<CenterMemberRef> center = CenterMemberRef{2001, true};
    QList<OnlineMemberRef> online{{QStringLiteral("L0012345"), QStringLiteral("A-07"), true},
                                  {QStringLiteral("NET000039"), QStringLiteral("T0039"), false}};
    QStringList actions;

    int LocalModeState() override { return mode; }
    bool CheckCreditRight() override { return actions << QStringLiteral("right"), right; }
    std::optional<OnlineMemberRef> FindOnlineByNetId(const QString& text) override
    {
        for (const OnlineMemberRef& m : online)
            if (m.netId.contains(text))
                return m;
        return std::nullopt;
    }
    std::optional<OnlineMemberRef> FindOnlineByTerminal(const QString& text) override
    {
        for (const OnlineMemberRef& m : online)
            if (m.termId.contains(text))
                return m;
        return std::nullopt;
    }
    bool IsOnline(int memberId) override { return memberId == 2002; }
    std::optional<CenterMemberRef> QueryCenterMember(const QString& account) override
    {
        actions << QStringLiteral("query:") + account;
        return center;
    }
    void OpenReturn(const QString& netId) override { actions << QStringLiteral("return:") + netId; }
    void OpenCredit(const QString& netId) override { actions << QStringLiteral("creditdlg:") + netId; }
};

} // namespace

// Opening the member of an account from the tab view: the online local
// member (or any online member in local mode) without the center, else the
// center's answer decides between the credit and the refund dialog; the
// credit right is asked once; false only when the center query failed.
TEST(NomiView, OpensTheMemberOfAnAccountOrTerminal)
{
    app();
    CCashierConfig::GetInstance()->SetDisplayType(0);
    struct Case {
        const char* name;
        const char* account;
        std::function<void(RecordingOpening&)> setup;
        bool result;
        QStringList expected;
    };
    const auto none = [](RecordingOpening&) {};
    const Case cases[] = {
        {"member account offline: credit dialog", "A1000001", none, true,
         L({"query:A1000001", "right", "creditdlg:A1000001"})},
        {"member account online at the center: refund dialog", "A1000002",
         [](RecordingOpening& o) { o.center = CenterMemberRef{2002, true}; }, true,
         L({"query:A1000002", "right", "return:A1000002"})},
        {"temporary account offline: refund dialog", "T0000001",
         [](RecordingOpening& o) { o.center = CenterMemberRef{2003, false}; }, true,
         L({"query:T0000001", "right", "return:T0000001"})},
        {"center query fails: nothing opens", "A1000009", [](RecordingOpening& o) { o.center.reset(); }, false,
         L({"query:A1000009"})},
        {"without the credit right: nothing opens", "A1000001", [](RecordingOpening& o) { o.right = false; }, true,
         L({"query:A1000001", "right"})},
        {"online local member by part of its account: refund without the center", "12345", none, true,
         L({"right", "return:L0012345"})},
        {"online center member in local mode: refund without the center", "0039",
         [](RecordingOpening& o) { o.mode = 1; }, true, L({"right", "return:NET000039"})},
        {"online center member in normal mode: the center decides", "NET000039",
         [](RecordingOpening& o) { o.center = CenterMemberRef{2002, true}; }, true,
         L({"query:NET000039", "right", "return:NET000039"})},
    };
    for (const Case& c : cases) {
        CNomiView view(nullptr, {});
        EXPECT_FALSE(view.OpenMemberByAccount(QStringLiteral("A1000001"), true)) << "no lookups yet";
        auto opening = std::make_shared<RecordingOpening>();
        c.setup(*opening);
        view.SetMemberOpening(opening);
        view.Tabs()->setCurrentIndex(0);
        EXPECT_EQ(view.OpenMemberByAccount(QString::fromUtf8(c.account), false), c.result) << c.name;
        EXPECT_EQ(opening->actions, c.expected) << c.name << ": " << opening->actions.join(u' ').toStdString();
        EXPECT_EQ(view.Tabs()->currentIndex(), 0) << c.name;
    }

    // With activate the online members come to the front.
    CNomiView view(nullptr, {});
    auto opening = std::make_shared<RecordingOpening>();
    view.SetMemberOpening(opening);
    view.Tabs()->setCurrentIndex(0);
    EXPECT_TRUE(view.OpenMemberByAccount(QStringLiteral("A1000001"), true));
    EXPECT_EQ(view.Tabs()->currentIndex(), 1);

    // By terminal: the member's terminal id comes back and its account is
    // opened without bringing the members to the front; nobody there: false,
    // the text left alone.
    view.Tabs()->setCurrentIndex(0);
    opening->actions.clear();
    opening->center = CenterMemberRef{2002, true};
    QString terminal = QStringLiteral("039");
    EXPECT_TRUE(view.OpenMemberAtTerminal(terminal, &terminal));
    EXPECT_EQ(terminal, QStringLiteral("T0039"));
    EXPECT_EQ(opening->actions, (L({"query:NET000039", "right", "return:NET000039"})));
    EXPECT_EQ(view.Tabs()->currentIndex(), 0);
    opening->actions.clear();
    terminal = QStringLiteral("B12");
    EXPECT_FALSE(view.OpenMemberAtTerminal(terminal, &terminal));
    EXPECT_EQ(terminal, QStringLiteral("B12"));
    EXPECT_TRUE(opening->actions.isEmpty());
    EXPECT_TRUE(view.OpenMemberAtTerminal(QStringLiteral("A-0"), nullptr));
    EXPECT_EQ(opening->actions, (L({"right", "return:L0012345"})));
}

// The duty command through the frame, with the dialogs recorded: going on
// duty runs the duty dialog only; a hand-over that cannot close the shift
// (recovery mode, local consumption waiting) shows the local figures; a
// hand-over confirmed starts the companion programs again and asks for the
// next cashier's login, whose Cancel ends the program without the exit
// question; without the duty right nothing opens.
TEST(MainFrame, DutyCommandHandsOverAndLogsTheNextCashierIn)
{
    app();
    auto state = std::make_shared<FakeState>();
    nomi::core::setCashierState(state);
    RecordingServices boxes;
    nomi::ui::setAppServices(&boxes);
    COperatorRights::GetInstance()->SetRights(QStringLiteral("NOMIP_ONOFFDUTY"), 0);

    // The member last looked up (on the identity button, and the account
    // the member dialogs start from) goes at a hand-over, before the next
    // cashier's login; it stays otherwise.
    struct Case {
        const char* name;
        bool onDuty;
        int localMode;
        bool rowsWaiting;
        int dutyAnswer;
        int loginAnswer;
        QStringList expected;
        bool closed;
        bool memberKept;
    };
    const Case cases[] = {
        {"going on duty", false, 0, false, nomi::ui::IDOK, 0, L({"duty"}), false, true},
        {"going on duty, cancelled", false, 0, false, nomi::ui::IDCANCEL, 0, L({"duty"}), false, true},
        {"going on duty in recovery mode", false, 2, false, nomi::ui::IDOK, 0, L({"duty"}), false, true},
        {"hand-over in recovery mode: the local figures", true, 2, false, nomi::ui::IDOK, 0, L({"figures"}), false,
         true},
        {"hand-over with local rows waiting: the local figures", true, 0, true, nomi::ui::IDOK, 0, L({"figures"}),
         false, true},
        {"hand-over cancelled", true, 0, false, nomi::ui::IDCANCEL, 0, L({"duty"}), false, true},
        {"hand-over, next cashier logs in", true, 0, false, nomi::ui::IDOK, nomi::ui::IDOK,
         L({"duty", "helpers", "relogin without a member"}), false, false},
        {"hand-over, login cancelled: the program ends", true, 0, false, nomi::ui::IDOK, nomi::ui::IDCANCEL,
         L({"duty", "helpers", "relogin without a member"}), true, false},
    };
    const QString account = QStringLiteral("A1000001");
    for (const Case& c : cases) {
        state->duty = c.onDuty;
        state->local = c.localMode;
        QStringList actions;
        CMainFrame* shown = nullptr;
        MainFrameServices services;
        services.handOverPossible = [&] { return c.localMode != 2 && !c.rowsWaiting; };
        services.startHelperPrograms = [&] { actions << QStringLiteral("helpers"); };
        services.runDutyDialog = [&](DutyDialog which) {
            switch (which) {
            case DutyDialog::LocalFigures: actions << QStringLiteral("figures"); return int(nomi::ui::IDOK);
            case DutyDialog::Duty: actions << QStringLiteral("duty"); return c.dutyAnswer;
            case DutyDialog::Relogin: {
                const bool none = shown->IdentityText().isEmpty() && shown->IdentityLabel()->text().isEmpty()
                                  && CCurrentMember::GetInstance()->GetNetId().isEmpty();
                actions << (none ? QStringLiteral("relogin without a member") : QStringLiteral("relogin"));
                return c.loginAnswer;
            }
            }
            return int(nomi::ui::IDCANCEL);
        };
        CMainFrame frame(services);
        shown = &frame;
        frame.show();
        frame.SetCurrentNetId(account);
        boxes.boxes.clear();
        frame.OnCommand(ID_DUTY);
        EXPECT_EQ(actions, c.expected) << c.name << ": " << actions.join(u' ').toStdString();
        EXPECT_EQ(!frame.isVisible(), c.closed) << c.name;
        EXPECT_EQ(frame.IdentityText(), c.memberKept ? account : QString()) << c.name;
        EXPECT_EQ(CCurrentMember::GetInstance()->GetNetId(), c.memberKept ? account : QString()) << c.name;
        EXPECT_TRUE(boxes.boxes.isEmpty()) << c.name << ": " << boxes.boxes.join(u'|').toStdString();
    }
    CCurrentMember::DestroyInstance();

    // The program's own rule: recovery mode refuses the hand-over before
    // the database is asked.
    state->local = 2;
    EXPECT_FALSE(IsHandOverPossible());

    // Without the right the boss password stands in; no prompt here, so the
    // check fails and nothing opens.
    state->duty = true;
    state->local = 0;
    COperatorRights::GetInstance()->SetRights(QString(), 0);
    QStringList actions;
    MainFrameServices services;
    services.handOverPossible = [] { return true; };
    services.runDutyDialog = [&](DutyDialog) { return actions << QStringLiteral("dialog"), int(nomi::ui::IDOK); };
    CMainFrame frame(services);
    frame.OnCommand(ID_DUTY);
    EXPECT_TRUE(actions.isEmpty());

    nomi::ui::setAppServices(nullptr);
    nomi::core::setCashierState(nullptr);
}

// The commands whose presence the login answer decides: the frame is built
// before the answer arrives, so direct credit and the real-name pop-up wait
// for it; each next cashier's login after a hand-over decides them again.
// Direct credit keeps its place in 用户管理, after the merge command.
TEST(MainFrame, LoginAnswersDecideDirectCreditAndTheRealNameMenu)
{
    app();
    QTemporaryDir work;
    nomi::core::setWorkFolder(work.path());
    auto state = std::make_shared<FakeState>();
    nomi::core::setCashierState(state);
    RecordingServices boxes;
    nomi::ui::setAppServices(&boxes);
    COperatorRights::GetInstance()->SetRights(QStringLiteral("NOMIP_ONOFFDUTY"), 0);
    struct CardMenuFacade : NoRealNameFacade {
        bool cards = false;
        bool IsCardMenuEnabled() override { return cards; }
    };
    auto facade = std::make_shared<CardMenuFacade>();
    setRealNameFacade(facade);
    CNetBarConfig* config = CNetBarConfig::GetInstance();
    config->SetAllowCreditNegative(0);

    // The login answers: negative credit allowed, and the vendor's card
    // commands.
    struct Answer {
        int allowCreditNegative;
        bool cardMenu;
    };
    auto answer = [&](Answer a) {
        config->SetAllowCreditNegative(a.allowCreditNegative);
        facade->cards = a.cardMenu;
    };
    Answer next{0, false};
    MainFrameServices services;
    services.handOverPossible = [] { return true; };
    services.runDutyDialog = [&](DutyDialog which) {
        if (which == DutyDialog::Relogin)
            answer(next);
        return int(nomi::ui::IDOK);
    };
    CMainFrame frame(services);
    auto memberMenu = [&frame] {
        QList<UINT> ids;
        for (QAction* a : frame.menuBar()->actions().value(1)->menu()->actions())
            ids << a->property("commandId").toUInt();
        return ids;
    };
    auto directCreditInPlace = [&] {
        const QList<UINT> ids = memberMenu();
        const qsizetype at = ids.indexOf(UINT(ID_CREDITDIRECT));
        return at > 0 && ids.value(at - 1) == UINT(ID_MERGEMEMBER) && ids.value(at + 1) == UINT(ID_USEPOINT);
    };
    EXPECT_FALSE(frame.HasMenuCommand(ID_CREDITDIRECT));
    EXPECT_FALSE(frame.HasMenuCommand(ID_RN_ISSUECARD));

    // The first login's answer allows both.
    answer({1, true});
    ASSERT_TRUE(frame.StartNomi());
    EXPECT_TRUE(frame.HasMenuCommand(ID_CREDITDIRECT));
    EXPECT_TRUE(directCreditInPlace()) << memberMenu().size();
    EXPECT_TRUE(frame.HasMenuCommand(ID_RN_ISSUECARD));
    EXPECT_EQ(frame.MenuTitles().size(), 7);

    // A hand-over: the next cashier's answer allows neither, the one after
    // that both again; the pop-up and the command appear once.
    state->duty = true;
    const struct {
        Answer answer;
        bool present;
    } logins[] = {{{0, false}, false}, {{1, true}, true}, {{1, true}, true}};
    for (const auto& login : logins) {
        next = login.answer;
        frame.OnCommand(ID_DUTY);
        EXPECT_EQ(frame.HasMenuCommand(ID_CREDITDIRECT), login.present);
        EXPECT_EQ(frame.HasMenuCommand(ID_RN_ISSUECARD), login.present);
        EXPECT_EQ(memberMenu().count(UINT(ID_CREDITDIRECT)), login.present ? 1 : 0);
        EXPECT_EQ(frame.MenuTitles().size(), login.present ? 7 : 6);
        if (login.present)
            EXPECT_TRUE(directCreditInPlace());
    }
    EXPECT_TRUE(boxes.boxes.isEmpty()) << boxes.boxes.join(u'|').toStdString();

    frame.CloseWithoutConfirmation();
    config->SetAllowCreditNegative(0);
    COperatorRights::GetInstance()->SetRights(QString(), 0);
    setRealNameFacade(nullptr);
    nomi::ui::setAppServices(nullptr);
    nomi::core::setCashierState(nullptr);
}
