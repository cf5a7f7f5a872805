// The online-shopping page of the goods window on the offscreen platform,
// against the simulated center, the simulated terminal server (the member's
// terminal records what it is told) and the test's own database.

#include "goodspagetest.h"
#include "memberdialogfixture.h"
#include "modalanswer.h"
#include "terminalserverlink.h"

#include "center/cashier/cashierhelpers.h"
#include "core/rights/cashierstate.h"
#include "core/text/stringcontainer.h"
#include "goods/jxcmaindlg.h"
#include "goods/member/jxcretailonlinedlg.h"
#include "platform/text/codepage.h"
#include "sim/lantor/lantorsimulator.h"
#include "terminals/cashierlinks.h"
#include "terminals/lantorpacket.h"
#include "terminals/localserver.h"
#include "ui/base/controlid.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

using namespace nomi::ui;
using namespace goodstest;

namespace {

// A member of class 1 online at terminal T0003 whose account total is 4.35.
constexpr int kShopper = 1011;
const QString kShopperAccount = QStringLiteral("S0000001");

struct NullView : nomi::terminals::ITerminalView {
    void RefreshView(bool) override {}
    void OnClientMessage(const nomi::terminals::ClientMessageRecord&) override {}
};

} // namespace

// Alice logged in and on duty; cola, chewing gum and chips in the database
// and at the center; the shopper online at the third terminal of the
// simulated terminal server, which the cashier's terminal link talks to.
class RetailOnlineTest : public goodstest::GoodsPageTest {
protected:
    void AdjustCenterFixture(QJsonObject& fixture) override
    {
        MemberDialogTest::AdjustCenterFixture(fixture);
        QJsonArray members = fixture.value(QStringLiteral("members")).toArray();
        members.append(QJsonObject{{QStringLiteral("memberId"), kShopper},
                                   {QStringLiteral("cardId"), 2011},
                                   {QStringLiteral("serialNum"), kShopperAccount},
                                   {QStringLiteral("name"), QStringLiteral("购物者")},
                                   {QStringLiteral("username"), QStringLiteral("shopper")},
                                   {QStringLiteral("classId"), 1},
                                   {QStringLiteral("cash"), 435},
                                   {QStringLiteral("online"), 1},
                                   {QStringLiteral("termId"), QStringLiteral("T0003")}});
        fixture.insert(QStringLiteral("members"), members);
        addGumAtCenter(fixture);
    }
    void SetUp() override
    {
        startWithGoods({
            "insert into commoditygroup values ('G1', '饮料', ''), ('G2', '零食', '')",
            "insert into commodityunit values ('U1', '瓶')",
            "insert into commodity (commodityCode, commodityName, groupId, barCode, storeUnit, retailUnit, "
            "unitMultiple, contractPrice) values "
            "('COLA', '可乐', 'G1', '6901COLA', 'U1', 'U1', 1, 200), "
            "('CHIPS', '薯片', 'G2', '6903CHIPS', 'U1', 'U1', 1, 300), "
            "('GUM', '口香糖', 'G2', '6904GUM', 'U1', 'U1', 1, 100)",
            "insert into retailprice values ('COLA', 250, 0), ('CHIPS', 500, 50), ('GUM', 145, 0)",
            "insert into storetotal (storeId, commodityCode, remainQuantity) values "
            "(1, 'COLA', 48), (1, 'CHIPS', 5), (1, 'GUM', 100)",
        });
        if (IsSkipped() || HasFatalFailure())
            return;
        nomi::core::setCashierState(std::make_shared<OnDuty>());

        // The shopper's terminal at the simulated terminal server.
        membertest::ConnectTerminalServer(m_lantor, kShopper, m_termNetBar, m_termCashier, m_view, *m_list, m_server,
                                          [this](auto&& done) { return waitFor(done); });
        if (HasFatalFailure())
            return;

        m_recording = std::make_shared<RecordingMembers>();
        nomi::center::CashierNeighbours n = nomi::center::cashierNeighbours();
        n.members = m_recording;
        n.terminals = std::make_shared<nomi::terminals::LocalServerTerminalLink>(*m_server);
        nomi::center::setCashierNeighbours(n);
    }
    void TearDown() override
    {
        CloseJXCMainDlg();
        nomi::center::CashierNeighbours n = nomi::center::cashierNeighbours();
        n.terminals = m_terminals;
        nomi::center::setCashierNeighbours(n);
        if (m_list)
            m_list->SetLocalServer(nullptr);
        m_server.reset();
        nomi::core::setCashierState(nullptr);
        MemberDialogTest::TearDown();
    }

    // The goods window opened for the member at the terminal, as the
    // terminal and member views open it.
    CJXCRetailOnlineDlg* openFor(const QString& termId, const QString& account)
    {
        ShowJXCRetailOnline(termId, account);
        CJXCMainDlg* window = JXCMainDlg();
        if (!window || !QTest::qWaitForWindowExposed(window))
            return nullptr;
        return qobject_cast<CJXCRetailOnlineDlg*>(window->Page(CJXCMainDlg::TabRetailOnline));
    }
    int purchases() const { return m_sim->requestCount(QStringLiteral("RetailOnline")); }
    // The texts the shopper's terminal was told, in order.
    QList<QByteArray> told() const { return m_lantor.ReceivedCommand(nomi::terminals::cmd::TerminalMessage); }
    static bool carries(const QByteArray& packet, const QString& text)
    {
        return packet.contains(nomi::platform::toAnsi(text));
    }

    nomi::sim::LantorSimulator m_lantor;
    nomi::terminals::SimpleCashierSettings m_termCashier;
    NullView m_view;
    std::unique_ptr<CLocalServer> m_server;
    std::shared_ptr<RecordingMembers> m_recording;
};

// The views' command opens the page on its tab with the member queried;
// a purchase of exactly the account total (4.35, which as a float times 100
// truncates to 434) passes and books 435 cents everywhere.
TEST_F(RetailOnlineTest, OnlineMemberBuysTheWholeAccountTotal)
{
    CJXCRetailOnlineDlg* page = openFor(QStringLiteral("T0003"), kShopperAccount);
    ASSERT_TRUE(page);
    EXPECT_EQ(JXCMainDlg()->Tabs()->currentIndex(), int(CJXCMainDlg::TabRetailOnline));
    EXPECT_EQ(page->EnterPause(), 1000);
    EXPECT_EQ(shown(page, CJXCRetailOnlineDlg::IDC_TERM), QStringLiteral("T0003"));
    EXPECT_EQ(shown(page, CNDDialogBase::IDC_NETID), kShopperAccount);
    EXPECT_EQ(shown(page, CNDDialogBase::IDC_NAME), QStringLiteral("shopper"));
    EXPECT_EQ(shown(page, CJXCRetailOnlineDlg::IDC_CLASS), QStringLiteral("会员"));
    EXPECT_EQ(shown(page, CJXCRetailOnlineDlg::IDC_TOTAL), QStringLiteral("4.35"));
    EXPECT_EQ(page->OnlineState(), 1);
    EXPECT_EQ(page->MemberId(), unsigned(kShopper));

    addByCode(page, QStringLiteral("GUM"), 2);
    addByCode(page, QStringLiteral("4gum"), 1); // the end of the bar code in another case: the same line
    ASSERT_EQ(page->Lines().size(), 1u);
    EXPECT_EQ(page->Lines()[0].quantity, 3);
    EXPECT_EQ(shown(page, CJXCRetailOnlineDlg::IDC_AMOUNT_DUE), QStringLiteral("4.35"));
    EXPECT_TRUE(enabled(page, IDOK));

    page->OnCheckout();
    EXPECT_TRUE(tipShows(*page, LoadText(607))) << tipText(*page).toStdString();
    EXPECT_EQ(purchases(), 1);
    EXPECT_EQ(m_sim->stateValue(QStringLiteral("retail:payType")), 2);
    EXPECT_EQ(m_sim->stateValue(QStringLiteral("retail:retailType")), 1);
    EXPECT_EQ(m_sim->stateValue(QStringLiteral("retail:member")), kShopper);
    EXPECT_EQ(m_sim->stateValue(QStringLiteral("retail:card")), 0);
    EXPECT_EQ(m_sim->stateValue(QStringLiteral("member:1011:cash")), 0);
    EXPECT_EQ(m_recording->changes, QStringList{QStringLiteral("1011:0:0:435")});
    EXPECT_EQ(cell(QStringLiteral("select concat(payType, ':', retailType, ':', memberId, ':', userId) from retailvoucher")),
              QStringLiteral("2:1:1011:alice"));
    EXPECT_EQ(cell(QStringLiteral("select concat(commodityCode, ':', quantity, ':', price, ':', amount) from retaildetail")),
              QStringLiteral("GUM:3:145:435"));
    EXPECT_EQ(cell(QStringLiteral("select remainQuantity from storetotal where commodityCode = 'GUM'")),
              QStringLiteral("97"));
    nomi::center::CLastTranInfo last;
    last.Load();
    EXPECT_EQ(last.LastTranType, 7);
    // The terminal is told the sum of the lines.
    ASSERT_TRUE(waitFor([&] { return told().size() == 1; }));
    EXPECT_TRUE(carries(told()[0], QStringLiteral("在线购物成功, 您本次在线消费金额为 4.35 元")));
    // The member is forgotten; the terminal stays.
    EXPECT_TRUE(page->Lines().empty());
    EXPECT_EQ(page->OnlineState(), CJXCRetailOnlineDlg::kNotQueried);
    EXPECT_EQ(page->MemberId(), 0u);
    EXPECT_EQ(shown(page, CNDDialogBase::IDC_NETID), QString());
    EXPECT_EQ(shown(page, CNDDialogBase::IDC_NAME), QString());
    EXPECT_EQ(shown(page, CJXCRetailOnlineDlg::IDC_AMOUNT_DUE), QString());
    EXPECT_EQ(shown(page, CJXCRetailOnlineDlg::IDC_TERM), QStringLiteral("T0003"));
    EXPECT_FALSE(enabled(page, IDOK));
}

// A short balance tells the terminal (text 306) and sends no request; the
// center's refusal tells the terminal nothing and keeps member and lines.
TEST_F(RetailOnlineTest, RefusalsAndWhatTheTerminalIsTold)
{
    CJXCRetailOnlineDlg* page = openFor(QStringLiteral("T0003"), kShopperAccount);
    ASSERT_TRUE(page);
    addByCode(page, QStringLiteral("GUM"), 3);
    addByCode(page, QStringLiteral("COLA"), 1);
    page->OnCheckout();
    EXPECT_TRUE(tipShows(*page, LoadText(306))) << tipText(*page).toStdString();
    EXPECT_TRUE(tipAt(*page, IDOK));
    EXPECT_EQ(purchases(), 0);
    ASSERT_TRUE(waitFor([&] { return told().size() == 1; }));
    EXPECT_TRUE(carries(told()[0], LoadText(306)));
    EXPECT_EQ(page->Lines().size(), 2u);

    // Within the total, refused by the center: text 609 in error colours,
    // nothing written, nothing told.
    ASSERT_EQ(page->Lines()[1].commodityCode, QStringLiteral("COLA"));
    auto* list = static_cast<QTableWidget*>(GetDlgItem(page, CJXCRetailOnlineDlg::IDC_LIST));
    list->selectRow(1);
    page->OnDelete();
    ASSERT_EQ(page->Lines().size(), 1u);
    m_sim->setStatus(QStringLiteral("RetailOnline"), 8, 1);
    page->OnCheckout();
    EXPECT_EQ(purchases(), 1);
    EXPECT_TRUE(tipText(*page).contains(QStringLiteral("购物失败！原因："))) << tipText(*page).toStdString();
    EXPECT_EQ(cell(QStringLiteral("select count(*) from retailvoucher")), QStringLiteral("0"));
    EXPECT_TRUE(m_recording->changes.isEmpty());
    EXPECT_EQ(page->Lines().size(), 1u);
    EXPECT_EQ(page->MemberId(), unsigned(kShopper));

    // The next purchase passes: the terminal's next message is its 606.
    page->OnCheckout();
    EXPECT_EQ(purchases(), 2);
    ASSERT_TRUE(waitFor([&] { return told().size() >= 2; }));
    EXPECT_EQ(told().size(), 2);
    EXPECT_TRUE(carries(told()[1], QStringLiteral("4.35"))) << told()[1].toHex().toStdString();
}

// A member who is not online is shown but cannot buy; a query needs the
// terminal and the account and always starts from an empty list; cancel
// forgets the member.
TEST_F(RetailOnlineTest, OfflineMemberQueryAndCancel)
{
    CJXCRetailOnlineDlg* page = openFor(QString(), QString());
    ASSERT_TRUE(page);
    EXPECT_TRUE(tipShows(*page, LoadText(237))) << tipText(*page).toStdString();
    EXPECT_TRUE(tipAt(*page, CJXCRetailOnlineDlg::IDC_TERM));
    EXPECT_EQ(page->OnlineState(), CJXCRetailOnlineDlg::kNotQueried);

    page->SetTerminalAndAccount(QStringLiteral("A-01"), QStringLiteral("A1000001"));
    EXPECT_EQ(page->MemberId(), unsigned(memberstest::kMember));
    EXPECT_EQ(page->OnlineState(), 0);
    EXPECT_TRUE(tipShows(*page, QStringLiteral("用户离线，请上线后再操作！"))) << tipText(*page).toStdString();
    EXPECT_TRUE(tipAt(*page, CNDDialogBase::IDC_QUERY));
    addByCode(page, QStringLiteral("COLA"), 2);
    ASSERT_EQ(page->Lines().size(), 1u);
    EXPECT_FALSE(enabled(page, IDOK));
    EXPECT_TRUE(enabled(page, CJXCRetailOnlineDlg::IDC_CANCEL));
    page->OnCheckout();
    EXPECT_TRUE(tipShows(*page, QStringLiteral("离线用户不能执行在线购物！"))) << tipText(*page).toStdString();
    EXPECT_EQ(purchases(), 0);

    // A new query empties the lines.
    page->SetTerminalAndAccount(QStringLiteral("T0003"), kShopperAccount);
    EXPECT_TRUE(page->Lines().empty());
    EXPECT_EQ(page->OnlineState(), 1);
    addByCode(page, QStringLiteral("COLA"), 1);
    EXPECT_TRUE(enabled(page, IDOK));
    {
        ModalAnswer modal;
        modal.answer(IDOK);
        page->OnCancelSale();
        EXPECT_EQ(modal.boxes, QStringList{QStringLiteral("取消本次销售吗？")});
    }
    EXPECT_TRUE(page->Lines().empty());
    EXPECT_EQ(page->MemberId(), 0u);
    EXPECT_EQ(page->OnlineState(), CJXCRetailOnlineDlg::kNotQueried);
    EXPECT_EQ(shown(page, CJXCRetailOnlineDlg::IDC_TOTAL), QString());
    EXPECT_EQ(shown(page, CJXCRetailOnlineDlg::IDC_TERM), QStringLiteral("T0003"));
    EXPECT_EQ(shown(page, CNDDialogBase::IDC_NETID), kShopperAccount);

    // The center itself sells only to a member who is online.
    CRetailOnlineMethod direct;
    direct.SetInt(QStringLiteral("payType"), 2);
    direct.SetMemberId(memberstest::kMember);
    direct.SetInt(QStringLiteral("retailType"), 1);
    CSellRecord gum;
    gum.commodityCode = QStringLiteral("GUM");
    gum.quantity = 1;
    gum.price = gum.amount = 145;
    direct.SetSellRecords({gum});
    m_cashier->RetailOnline(direct);
    EXPECT_NE(direct.GetStatus(), 0);
    EXPECT_EQ(m_sim->stateValue(QStringLiteral("member:1001:cash")), 12000);
}

// A scanner's double Enter looks up once and never checks out; a line
// beyond the request's six-digit fields is refused before sending.
TEST_F(RetailOnlineTest, DoubleEnterAndOversizedLines)
{
    CJXCRetailOnlineDlg* page = openFor(QStringLiteral("T0003"), kShopperAccount);
    ASSERT_TRUE(page);
    addByCode(page, QStringLiteral("GUM"), 1);
    ASSERT_TRUE(enabled(page, IDOK));
    QWidget* code = GetDlgItem(page, CJXCRetailOnlineDlg::IDC_CODE);
    page->OnEnterTimer();
    type(page, CJXCRetailOnlineDlg::IDC_CODE, QStringLiteral("cola"));
    QTest::keyClick(code, Qt::Key_Return);
    EXPECT_EQ(shown(page, CJXCRetailOnlineDlg::IDC_CODE), QStringLiteral("6901COLA"));
    EXPECT_FALSE(page->IsEnterHandlingOn());
    type(page, CJXCRetailOnlineDlg::IDC_CODE, QStringLiteral("NOSUCH"));
    QTest::keyClick(code, Qt::Key_Return);
    QTest::keyClick(code, Qt::Key_Return);
    EXPECT_FALSE(tipShows(*page, LoadText(255)));
    EXPECT_EQ(purchases(), 0);
    page->OnEnterTimer();
    QTest::keyClick(code, Qt::Key_Return);
    EXPECT_TRUE(tipShows(*page, LoadText(255))) << tipText(*page).toStdString();

    CSellRecord huge = page->Lines()[0];
    huge.barCode = QStringLiteral("BIG");
    huge.quantity = 1;
    huge.price = huge.amount = 1000000; // 10 000.00: seven digits
    page->AddSellRecord(huge);
    page->OnCheckout();
    EXPECT_TRUE(tipShows(*page, LoadText(166))) << tipText(*page).toStdString();
    EXPECT_EQ(purchases(), 0);
    EXPECT_TRUE(told().isEmpty());
}

// The page with a member and lines, in Chinese and in English, drawn and
// checked.
TEST_F(RetailOnlineTest, PageInBothLanguages)
{
    shots::Options data;
    data.dataTexts = goodsNames();
    for (const shots::Language language : {shots::Chinese, shots::English}) {
        SCOPED_TRACE(shots::tag(language).toStdString());
        ASSERT_TRUE(shots::LoadLanguage(language));
        CJXCRetailOnlineDlg* page = openFor(QStringLiteral("T0003"), kShopperAccount);
        ASSERT_TRUE(page);
        addByCode(page, QStringLiteral("GUM"), 2);
        addByCode(page, QStringLiteral("COLA"), 1);
        EXPECT_EQ(page->Lines().size(), 2u);
        EXPECT_EQ(GetWindowText(GetDlgItem(page, CJXCRetailOnlineDlg::IDC_LABEL_TERM)),
                  language == shots::Chinese ? QStringLiteral("电脑名称：") : QStringLiteral("Terminal:"));
        picture(JXCMainDlg(), QStringLiteral("goods"), QStringLiteral("retailonline"), language, data);
        CloseJXCMainDlg();
    }
}
