// The goods pages that book for a member: the merge by commodity code and
// the prepaid top-up without a window, then the point-exchange and present
// pages on the offscreen platform against the simulated center and the
// test's own database, and the member pages following what the desk learns
// of their members.

#include "goodspagetest.h"
#include "memberdialogfixture.h"
#include "modalanswer.h"

#include "core/rights/cashierstate.h"
#include "core/text/stringcontainer.h"
#include "goods/jxcmaindlg.h"
#include "goods/jxcselldlg.h"
#include "goods/member/jxcexchangedlg.h"
#include "goods/member/memberpagelogic.h"
#include "members/cards/cardlistfile.h"
#include "members/credit/creditsteps.h"
#include "members/current/currentmember.h"
#include "platform/text/codepage.h"
#include "platform/toolkit/clock.h"
#include "ui/base/controlid.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

using namespace nomi::ui;
using namespace goodstest;

namespace {

CSellRecord line(const QString& code, int quantity, int price, int point)
{
    CSellRecord r;
    r.commodityCode = code;
    r.barCode = QStringLiteral("69") + code;
    r.commodityName = code;
    r.quantity = quantity;
    r.price = price;
    r.amount = quantity * price;
    r.point = point;
    return r;
}

void writeCards(const QString& path, const QStringList& cards)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(nomi::platform::toAnsi((QStringList{QStringLiteral("类型,级别,卡号,面值,密码,有效期")} + cards)
                                          .join(QStringLiteral("\r\n"))));
}

QStringList readCards(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = nomi::platform::fromAnsi(file.readAll()).split(QStringLiteral("\r\n"));
    lines.removeFirst();
    return lines;
}

const QString kOldCard = QStringLiteral("XN,99,90000001,50,pw000001,2001-01-01 00:00:00");
const QString kOtherClass = QStringLiteral("XN,5,90000003,50,pw000003,2099-01-01 00:00:00");
const QString kGoodCard = QStringLiteral("XN,99,90000002,100,pw000002,2099-01-01 00:00:00");

} // namespace

// ---- the rules -------------------------------------------------------------------------------------------

TEST(GoodsMemberLogic, MergeByCommodityCode)
{
    struct Case {
        bool points;
        int quantity, amount, point;
    } cases[] = {{true, 3, 1500, 150}, {false, 3, 1500, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.points);
        std::vector<CSellRecord> lines;
        nomi::goods::MergeByCommodityCode(lines, line(QStringLiteral("CHIPS"), 2, 500, 100), c.points);
        nomi::goods::MergeByCommodityCode(lines, line(QStringLiteral("COLA"), 1, 250, 0), c.points);
        // The code in another case is the same commodity.
        nomi::goods::MergeByCommodityCode(lines, line(QStringLiteral("chips"), 1, 500, 50), c.points);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].commodityCode, QStringLiteral("CHIPS"));
        EXPECT_EQ(lines[0].quantity, c.quantity);
        EXPECT_EQ(lines[0].amount, c.amount);
        EXPECT_EQ(lines[0].point, c.point);
        EXPECT_EQ(nomi::goods::PointTotal(lines), c.point);
    }
}

TEST(GoodsMemberLogic, TopUpTotalCountsCzkInAnyCase)
{
    const std::vector<CSellRecord> lines{line(QStringLiteral("CZK50"), 1, 5000, 10),
                                         line(QStringLiteral("czk50b"), 1, 5000, 10),
                                         line(QStringLiteral("CZ"), 3, 100, 0), line(QStringLiteral("XCZK"), 1, 700, 0)};
    EXPECT_EQ(nomi::goods::TopUpTotal(lines), 10000);
    EXPECT_EQ(nomi::goods::TopUpTotal({line(QStringLiteral("CZ"), 1, 100, 0)}), 0);
}

TEST(GoodsMemberLogic, TopUpTakesTheFirstUnexpiredCardOfClass99)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cards.txt"));
    using nomi::goods::TopUpResult;
    struct Case {
        const char* name;
        QStringList cards;
        int status;                // the center's answer
        TopUpResult result;
        QString serialSent;        // empty: nothing sent
        QStringList left;
    } cases[] = {
        {"accepted", {kOldCard, kOtherClass, kGoodCard}, 0, TopUpResult::Done, QStringLiteral("90000002"),
         {kOldCard, kOtherClass}},
        {"refused keeps the card", {kOldCard, kGoodCard}, 8, TopUpResult::Refused, QStringLiteral("90000002"),
         {kOldCard, kGoodCard}},
        {"no usable card", {kOldCard, kOtherClass}, 0, TopUpResult::NoCard, QString(), {kOldCard, kOtherClass}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeCards(path, c.cards);
        QStringList sent;
        {
            CCardListFile cards(path);
            const TopUpResult result = nomi::goods::TopUpFromCardList(
                cards, 1001, 10000, [&](CCardCreditNewMethod& cmd) {
                    sent << cmd.GetParam(QStringLiteral("cardSerial")) + QLatin1Char(':')
                                + cmd.GetParam(QStringLiteral("category")) + QLatin1Char(':')
                                + cmd.GetParam(QStringLiteral("amount"));
                    return c.status;
                });
            EXPECT_EQ(result, c.result);
        }
        EXPECT_EQ(sent, c.serialSent.isEmpty() ? QStringList() : QStringList{c.serialSent + QStringLiteral(":XN:010000")});
        EXPECT_EQ(readCards(path), c.left);
    }
    // Nothing to top up: the list is not even read.
    CCardListFile none(dir.filePath(QStringLiteral("missing.txt")));
    EXPECT_EQ(nomi::goods::TopUpFromCardList(none, 1001, 0, [](CCardCreditNewMethod&) { return 0; }),
              TopUpResult::Nothing);
}

// ---- the pages ---------------------------------------------------------------------------------------------

// Alice logged in and on duty with the rights of both pages; goods with
// points (chips 50, the two top-up cards 10 each) in the database and at the
// center; the member A1000001 holds 300 points.
class GoodsMemberTest : public goodstest::GoodsPageTest {
protected:
    void AdjustCenterFixture(QJsonObject& fixture) override
    {
        MemberDialogTest::AdjustCenterFixture(fixture);
        QJsonArray goods = fixture.value(QStringLiteral("goods")).toArray();
        for (const char* code : {"CZK50", "czk50b"})
            goods.append(QJsonObject{{QStringLiteral("code"), QLatin1String(code)},
                                     {QStringLiteral("name"), QStringLiteral("充值卡")},
                                     {QStringLiteral("price"), 5000},
                                     {QStringLiteral("stores"), QJsonObject{{QStringLiteral("1"), 10}}}});
        fixture.insert(QStringLiteral("goods"), goods);
        QJsonArray cards = fixture.value(QStringLiteral("prepaidCards")).toArray();
        cards.append(QJsonObject{{QStringLiteral("category"), QStringLiteral("XN")},
                                 {QStringLiteral("serial"), QStringLiteral("90000002")},
                                 {QStringLiteral("password"), QStringLiteral("pw000002")},
                                 {QStringLiteral("amount"), 10000}});
        fixture.insert(QStringLiteral("prepaidCards"), cards);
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
            "('CZK50', '充值卡', 'G2', '6909CZK50', 'U1', 'U1', 1, 5000), "
            "('czk50b', '充值卡乙', 'G2', '6909CZK50B', 'U1', 'U1', 1, 5000)",
            "insert into retailprice values ('COLA', 250, 0), ('CHIPS', 500, 50), ('CZK50', 5000, 10), "
            "('czk50b', 5000, 10)",
            "insert into storetotal (storeId, commodityCode, remainQuantity) values "
            "(1, 'COLA', 48), (1, 'CHIPS', 5), (1, 'CZK50', 10), (1, 'czk50b', 10)",
        });
        if (IsSkipped() || HasFatalFailure())
            return;
        m_rights->SetRights(QStringLiteral("NOMIP_RETAIL,NOMIP_RETAILPOINT,NOMIP_RETAILPRESENT"), 0);
        m_cards = m_dir.filePath(QStringLiteral("cards.txt"));
        nomi::core::setCashierState(std::make_shared<OnDuty>());
    }
    void TearDown() override
    {
        CloseJXCMainDlg();
        nomi::core::setCashierState(nullptr);
        MemberDialogTest::TearDown();
    }

    CJXCExchangeDlg* openPage(int tab)
    {
        auto* page = openTab<CJXCExchangeDlg>(tab);
        if (page)
            page->SetCardListPath(m_cards);
        return page;
    }
    void query(CJXCExchangeDlg* page, const QString& account)
    {
        type(page, CNDDialogBase::IDC_NETID, account);
        static_cast<QAbstractButton*>(GetDlgItem(page, CNDDialogBase::IDC_QUERY))->click();
    }
    void addByCode(CJXCExchangeDlg* page, const QString& code, int quantity)
    {
        page->OnLookupTimer();
        type(page, CJXCExchangeDlg::IDC_CODE, code);
        page->OnLookup();
        type(page, CJXCExchangeDlg::IDC_QUANTITY, QString::number(quantity));
        page->OnAdd();
    }
    QString m_cards;
};

// One body over what differs between the two pages.
namespace {
struct PageCase {
    int tab;
    int payType, card, pointsSent, pointsLeft, success;
    QString heading2, column2, column4, detailPoint;
    bool memberStays;
    int pause;
};
const PageCase kPageCases[] = {
        {CJXCMainDlg::TabExchange, 2, 2001, 150, 150, 611, QStringLiteral("所需积分"), QStringLiteral("50"),
         QStringLiteral("150"), QStringLiteral("150"), false, 1000},
        {CJXCMainDlg::TabPresent, 1, 0, 0, 300, 614, QStringLiteral("单价"), QStringLiteral("5.00"),
         QStringLiteral("15.00"), QStringLiteral("0"), true, 500},
};
} // namespace

class GoodsMemberPageTest : public GoodsMemberTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(GoodsMemberPageTest, BooksForTheMember)
{
    const PageCase& c = GetParam();
    {
        CJXCExchangeDlg* page = openPage(c.tab);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->LookupPause(), c.pause);
        auto* list = static_cast<QTableWidget*>(GetDlgItem(page, CJXCExchangeDlg::IDC_LIST));
        EXPECT_EQ(list->horizontalHeaderItem(2)->text(), c.heading2);

        // Lines first, then the member: OK only with both.
        addByCode(page, QStringLiteral("CHIPS"), 2);
        addByCode(page, QStringLiteral("3chips"), 1); // the end of the bar code, any case: the same line
        ASSERT_EQ(page->Lines().size(), 1u);
        EXPECT_EQ(page->Lines()[0].quantity, 3);
        EXPECT_EQ(list->item(0, 2)->text(), c.column2);
        EXPECT_EQ(list->item(0, 4)->text(), c.column4);
        EXPECT_FALSE(enabled(page, IDOK));
        query(page, QStringLiteral("A1000001"));
        EXPECT_EQ(page->MemberId(), unsigned(memberstest::kMember));
        EXPECT_EQ(shown(page, CJXCExchangeDlg::IDC_MEMBER_POINTS), QStringLiteral("300"));
        EXPECT_EQ(shown(page, CJXCExchangeDlg::IDC_NAME), QStringLiteral("wangxm"));
        EXPECT_TRUE(enabled(page, IDOK));

        page->OnExchange();
        EXPECT_TRUE(tipShows(*page, LoadText(UINT(c.success)))) << tipText(*page).toStdString();
        EXPECT_EQ(m_sim->stateValue(QStringLiteral("retail:retailType")), 3);
        EXPECT_EQ(m_sim->stateValue(QStringLiteral("retail:payType")), c.payType);
        EXPECT_EQ(m_sim->stateValue(QStringLiteral("retail:card")), c.card);
        EXPECT_EQ(m_sim->stateValue(QStringLiteral("retail:member")), memberstest::kMember);
        EXPECT_EQ(m_sim->stateValue(QStringLiteral("retail:points")), c.pointsSent);
        EXPECT_EQ(m_sim->stateValue(QStringLiteral("member:1001:points")), c.pointsLeft);
        EXPECT_EQ(m_sim->stateValue(QStringLiteral("member:1001:cash")), 12000); // no money moves
        // The local voucher, its line (points, no amount) and the stock.
        EXPECT_EQ(cell(QStringLiteral("select concat(payType, ':', retailType, ':', memberId, ':', userId) "
                                      "from retailvoucher")),
                  QStringLiteral("0:3:1001:alice"));
        EXPECT_EQ(cell(QStringLiteral("select concat(commodityCode, ':', quantity, ':', price, ':', amount, ':', Point) "
                                      "from retaildetail")),
                  QStringLiteral("CHIPS:3:500:0:") + c.detailPoint);
        EXPECT_EQ(cell(QStringLiteral("select remainQuantity from storetotal where commodityCode = 'CHIPS'")),
                  QStringLiteral("2"));
        // The page is reset: no lines; the member is cleared after an
        // exchange and shown afresh after a present.
        EXPECT_TRUE(page->Lines().empty());
        EXPECT_FALSE(enabled(page, IDOK));
        EXPECT_EQ(shown(page, CNDDialogBase::IDC_NETID), QStringLiteral("A1000001"));
        EXPECT_EQ(page->MemberId(), c.memberStays ? unsigned(memberstest::kMember) : 0u);
        EXPECT_EQ(shown(page, CJXCExchangeDlg::IDC_NAME), c.memberStays ? QStringLiteral("wangxm") : QString());
        // No top-up without top-up cards.
        EXPECT_EQ(m_sim->requestCount(QStringLiteral("CardCreditNew")), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(ExchangeAndPresent, GoodsMemberPageTest, ::testing::ValuesIn(kPageCases));

// A scanner's second Enter within the pause, in the code or the quantity
// edit, never presses the exchange button.
TEST_F(GoodsMemberTest, EnterWithinThePauseNeverExchanges)
{
    CJXCExchangeDlg* page = openPage(CJXCMainDlg::TabExchange);
    ASSERT_TRUE(page);
    page->SetLookupPause(60000);
    query(page, QStringLiteral("A1000001"));
    addByCode(page, QStringLiteral("CHIPS"), 1);
    ASSERT_TRUE(enabled(page, IDOK));
    page->OnLookupTimer();
    type(page, CJXCExchangeDlg::IDC_CODE, QStringLiteral("chips"));
    QTest::keyClick(GetDlgItem(page, CJXCExchangeDlg::IDC_CODE), Qt::Key_Return);
    ASSERT_FALSE(page->IsLookupAllowed());
    for (int id : {CJXCExchangeDlg::IDC_QUANTITY, CJXCExchangeDlg::IDC_CODE}) {
        QTest::keyClick(GetDlgItem(page, id), Qt::Key_Return);
        QTest::qWait(0);
        EXPECT_EQ(retails(), 0) << id;
        EXPECT_EQ(page->Lines().size(), 1u) << id;
    }
}

TEST_F(GoodsMemberTest, RefusalsWriteNothingAndKeepTheLines)
{
    CJXCExchangeDlg* page = openPage(CJXCMainDlg::TabExchange);
    ASSERT_TRUE(page);
    query(page, QStringLiteral("A1000001"));
    // The center refuses: more than the stock.
    addByCode(page, QStringLiteral("CHIPS"), 6);
    page->OnExchange();
    EXPECT_EQ(retails(), 1);
    EXPECT_TRUE(tipText(*page).contains(QStringLiteral("积分兑换失败"))) << tipText(*page).toStdString();
    EXPECT_EQ(cell(QStringLiteral("select count(*) from retailvoucher")), QStringLiteral("0"));
    EXPECT_EQ(page->Lines().size(), 1u);
    EXPECT_EQ(page->MemberId(), unsigned(memberstest::kMember));
    EXPECT_EQ(m_sim->stateValue(QStringLiteral("member:1001:points")), 300);

    // Without the right (and no boss password to ask) nothing is sent.
    m_rights->SetRights(QStringLiteral("NOMIP_RETAIL"), 0);
    page->OnExchange();
    EXPECT_EQ(retails(), 1);

    // A line beyond the request's six-digit fields is refused before sending.
    m_rights->SetRights(QStringLiteral("NOMIP_RETAILPOINT"), 0);
    CSellRecord huge = page->Lines()[0];
    huge.quantity = 999;
    huge.point = 999 * 50;
    huge.price = 5000;
    huge.amount = 999 * 5000; // 4 995 000 cents: seven digits
    {
        // Cancelling the exchange asks first; "Cancel" keeps the lines.
        ModalAnswer modal;
        modal.answer(IDCANCEL);
        page->OnCancelExchange();
        EXPECT_EQ(modal.boxes, QStringList{QStringLiteral("取消本次积分兑换吗？")});
    }
    ASSERT_EQ(page->Lines().size(), 1u);
    page->AddSellRecord(huge);
    page->OnExchange();
    EXPECT_EQ(retails(), 1);
    EXPECT_TRUE(tipShows(*page, LoadText(166))) << tipText(*page).toStdString();
}

TEST_F(GoodsMemberTest, ExchangedTopUpCardsCreditTheMember)
{
    writeCards(m_cards, {kOldCard, kOtherClass, kGoodCard});
    CJXCExchangeDlg* page = openPage(CJXCMainDlg::TabExchange);
    ASSERT_TRUE(page);
    query(page, QStringLiteral("A1000001"));
    addByCode(page, QStringLiteral("CZK50"), 1);
    addByCode(page, QStringLiteral("CZK50B"), 1);
    ASSERT_EQ(page->Lines().size(), 2u);
    ModalAnswer modal;
    modal.answer(IDOK);
    page->OnExchange();
    EXPECT_TRUE(modal.done());
    EXPECT_EQ(modal.boxes, QStringList{QStringLiteral("充值卡已经自动充值到用户的账户！")});
    EXPECT_EQ(m_sim->requestCount(QStringLiteral("CardCreditNew")), 1);
    // 100.00 credited from the one card of class 99 that has not expired.
    EXPECT_EQ(m_sim->stateValue(QStringLiteral("member:1001:cash")), 12000 + 10000);
    EXPECT_EQ(readCards(m_cards), (QStringList{kOldCard, kOtherClass}));
    EXPECT_EQ(m_sim->stateValue(QStringLiteral("member:1001:points")), 300 - 20);

    // The card is used up at the center: refused, the list keeps its lines.
    writeCards(m_cards, {kGoodCard});
    query(page, QStringLiteral("A1000001"));
    addByCode(page, QStringLiteral("CZK50"), 1);
    modal.answer(IDOK);
    page->OnExchange();
    EXPECT_TRUE(modal.done());
    EXPECT_EQ(modal.boxes.value(1), QStringLiteral("请到充值卡充值界面给用户充值！"));
    EXPECT_EQ(readCards(m_cards), QStringList{kGoodCard});
    EXPECT_EQ(m_sim->stateValue(QStringLiteral("member:1001:cash")), 12000 + 10000);
}

TEST_F(GoodsMemberTest, ADoubleEnterLooksUpOnce)
{
    CJXCExchangeDlg* page = openPage(CJXCMainDlg::TabExchange);
    ASSERT_TRUE(page);
    QWidget* code = GetDlgItem(page, CJXCExchangeDlg::IDC_CODE);
    type(page, CJXCExchangeDlg::IDC_CODE, QStringLiteral("chips"));
    QTest::keyClick(code, Qt::Key_Return);
    EXPECT_EQ(shown(page, CJXCExchangeDlg::IDC_CODE), QStringLiteral("6903CHIPS"));
    EXPECT_FALSE(page->IsLookupAllowed());
    // The scanner's second Enter within the pause: no lookup (a lookup of
    // this code would say that nothing was found).
    type(page, CJXCExchangeDlg::IDC_CODE, QStringLiteral("NOSUCH"));
    QTest::keyClick(code, Qt::Key_Return);
    EXPECT_FALSE(tipShows(*page, LoadText(255)));
    page->OnLookupTimer();
    QTest::keyClick(code, Qt::Key_Return);
    EXPECT_TRUE(tipShows(*page, LoadText(255))) << tipText(*page).toStdString();
    // Goods without points are not found by code on either page.
    type(page, CJXCExchangeDlg::IDC_CODE, QStringLiteral("COLA"));
    page->OnLookupTimer();
    EXPECT_TRUE(page->OnLookup());
    EXPECT_EQ(shown(page, CJXCExchangeDlg::IDC_COMMODITY), QString());
    EXPECT_TRUE(tipShows(*page, LoadText(255))) << tipText(*page).toStdString();
}

// The member pages follow what the desk learns of the members they show.
// On the point-exchange page: a credit made in another dialog (the center's
// answer to that dialog's query) and a new balance in the online-member
// list show in the account total; a member who leaves (checked out) is no
// longer shown, with the account, while the lines stay. The sale page's
// account field forgets that member's account too. A member who was never
// online stays shown.
TEST_F(GoodsMemberTest, PagesFollowTheMembersBalanceAndLeaving)
{
    addOnline(memberstest::kMember, QStringLiteral("A1000001"), false, 12000);
    CJXCExchangeDlg* page = openPage(CJXCMainDlg::TabExchange);
    ASSERT_TRUE(page);
    CJXCMainDlg* window = JXCMainDlg();
    CJXCSellDlg* sell = window->SellPage();
    static_cast<QComboBox*>(GetDlgItem(sell, CJXCSellDlg::IDC_PAYTYPE))->setCurrentIndex(1);
    type(sell, CJXCSellDlg::IDC_ACCOUNT, QStringLiteral("A1000001"));
    type(sell, CJXCSellDlg::IDC_PASSWORD, QStringLiteral("1234"));
    query(page, QStringLiteral("A1000001"));
    addByCode(page, QStringLiteral("CHIPS"), 1);
    const QString shownFirst = shown(page, CJXCExchangeDlg::IDC_TOTAL);
    ASSERT_FALSE(shownFirst.isEmpty());
    window->FollowMembers();
    EXPECT_EQ(shown(page, CJXCExchangeDlg::IDC_TOTAL), shownFirst);

    // A credit of 22.00 in the credit dialog, which queries the member again.
    CCreditMethod credit;
    nomi::members::CreditAtCenter(credit, memberstest::kMember, 2200, true);
    ASSERT_EQ(credit.GetStatus(), 0) << credit.GetStatusText().toStdString();
    ASSERT_TRUE(CCurrentMember::GetInstance()->Query(QStringLiteral("A1000001")));
    const nomi::core::Money credited = CCurrentMember::GetInstance()->BalanceMethod().TotalBalance();
    ASSERT_NE(credited.ToText(), shownFirst);
    window->FollowMembers();
    EXPECT_EQ(shown(page, CJXCExchangeDlg::IDC_TOTAL), credited.ToText());

    // A spend the online-member list books (online shopping).
    ASSERT_TRUE(m_list->UpdateBalance(memberstest::kMember, 0, 0, 500));
    CActiveMember listed;
    ASSERT_TRUE(m_list->FindByMemberId(memberstest::kMember, listed));
    window->FollowMembers();
    EXPECT_EQ(shown(page, CJXCExchangeDlg::IDC_TOTAL), nomi::core::MoneyText(listed.lastRemainAmount));
    EXPECT_EQ(shown(sell, CJXCSellDlg::IDC_ACCOUNT), QStringLiteral("A1000001"));

    // The member is checked out.
    ASSERT_TRUE(m_list->RemoveMember(memberstest::kMember));
    window->FollowMembers();
    EXPECT_EQ(page->MemberId(), 0u);
    for (int id : {int(CNDDialogBase::IDC_NETID), int(CJXCExchangeDlg::IDC_NAME), int(CJXCExchangeDlg::IDC_TOTAL),
                   int(CJXCExchangeDlg::IDC_MEMBER_POINTS)})
        EXPECT_EQ(shown(page, id), QString()) << id;
    EXPECT_EQ(page->Lines().size(), 1u);
    EXPECT_FALSE(enabled(page, IDOK));
    EXPECT_EQ(shown(sell, CJXCSellDlg::IDC_ACCOUNT), QString());
    EXPECT_EQ(shown(sell, CJXCSellDlg::IDC_PASSWORD), QString());

    // A member never seen online stays.
    query(page, QStringLiteral("A1000001"));
    ASSERT_EQ(page->MemberId(), unsigned(memberstest::kMember));
    window->FollowMembers();
    window->FollowMembers();
    EXPECT_EQ(page->MemberId(), unsigned(memberstest::kMember));
    EXPECT_EQ(shown(page, CJXCExchangeDlg::IDC_TOTAL), credited.ToText());
}

// The two pages with a member and lines, in Chinese and in English, drawn
// and checked.
TEST_F(GoodsMemberTest, PagesInBothLanguages)
{
    shots::Options data;
    data.dataTexts = goodsNames();
    for (const shots::Language language : {shots::Chinese, shots::English}) {
        SCOPED_TRACE(shots::tag(language).toStdString());
        ASSERT_TRUE(shots::LoadLanguage(language));
        for (int tab : {int(CJXCMainDlg::TabExchange), int(CJXCMainDlg::TabPresent)}) {
            CJXCExchangeDlg* page = openPage(tab);
            ASSERT_TRUE(page);
            query(page, QStringLiteral("A1000001"));
            addByCode(page, QStringLiteral("CHIPS"), 2);
            addByCode(page, QStringLiteral("CZK50"), 1);
            EXPECT_EQ(page->Lines().size(), 2u);
            picture(JXCMainDlg(), QStringLiteral("goods"),
                    tab == CJXCMainDlg::TabExchange ? QStringLiteral("exchange") : QStringLiteral("present"), language,
                    data);
            CloseJXCMainDlg();
        }
    }
}
