// One shift at the desk, run through the dialogs the cashier uses against the
// simulated center and the café's database: an account opened with its
// deposit and a package, a credit and its correction, a prepaid card's
// credit, a direct credit, bundle time, a temporary user's check-out with its
// refund, goods sold for cash and to an account, a return, goods for points,
// a point card sold on the platform's page, a room check-out, a stock-in,
// then the hand-over. Every operation's amount must be the same in the
// center's books, the database rows, the receipts, the output bar and the
// shift's figures, ticket and A4 report (whose every total is the sum of the
// rows printed above it). The same shift runs again with the database
// refusing the rows of each operation in turn: once it takes rows again and
// the pending rows are written, every row is there once and the figures
// agree.

#include "checkoutfixture.h"
#include "modalanswer.h"
#include "refusedinsert.h"

#include "center/cashier/cashierhelpers.h"
#include "center/cashier/cashierops.h"
#include "center/cashier/pendingrows.h"
#include "goods/goodscontrols.h"
#include "goods/jxcmaindlg.h"
#include "goods/jxcselldlg.h"
#include "goods/member/jxcexchangedlg.h"
#include "goods/member/jxcreturndlg.h"
#include "core/rights/cashierstate.h"
#include "goods/store/jxcstoredlg.h"
#include "mainwnd/duty/dlgnomiduty.h"
#include "members/bundletime/dlgbundletime.h"
#include "members/bundletime/netbarbundletime.h"
#include "members/cardcredit/ndcardcreditdlg.h"
#include "members/checkout/ndreturndlg.h"
#include "members/creditdirect/ndcreditdirectdlg.h"
#include "members/rooms/netbarroomdlg.h"
#include "members/creditreverse/creditreversedlg.h"
#include "members/creditreverse/dlgcreditmodify.h"
#include "members/register/registerdlg.h"
#include "ui/base/controlid.h"
#include "ui/controls/pyxlistctrl.h"
#include "ui/msgbox/msgboxdlg.h"
#include "platform/automation/componentregistry.h"
#include "platform/text/codepage.h"
#include "reports/vekreport/unity.h"
#include "vekpcp/paycard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPointer>
#include <QSpinBox>
#include <QTableWidget>
#include <QTreeWidget>
#include <QTest>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <optional>
#include <tuple>

using namespace checkouttest;
using namespace nomi::ui;

namespace {

class ReverseDlg : public CCreditReverseDlg {
public:
    using CCreditReverseDlg::m_nMemberId;
};

class BundleDlg : public CDlgBundleTime {
public:
    using CDlgBundleTime::m_nMemberId;
    using CDlgBundleTime::OnCommand;
};

class RoomDlg : public CNetbarRoomDlg {
public:
    using CNetbarRoomDlg::m_nMemberId;
};

// The rights' view of the cashier: alice, on duty.
struct OnDuty : nomi::core::ICashierState {
    QString GetUserId() const override { return QStringLiteral("alice"); }
    bool IsLoggedInAndOnDuty() const override { return true; }
    int GetLocalModeState() const override { return 0; }
};

class ReturnDlg : public CNDReturnDlg {
public:
    using CNDReturnDlg::m_nMemberId;
};

class DutyDlg : public CDlgNomiDuty {
public:
    QString Shown(int id) const
    {
        const QWidget* control = GetDlgItem(id);
        return control != nullptr ? GetWindowText(control) : QString();
    }
};

// Answers the program's message boxes with OK as they show and keeps their
// texts, for as long as it lives.
class BoxAnswers : public QObject {
public:
    BoxAnswers()
    {
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<CMsgBoxDlg*>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible() || box == m_last)
                return;
            m_last = box;
            texts << box->GetText();
            box->done(IDOK);
        });
        m_timer.start();
    }
    QStringList texts;

private:
    QTimer m_timer;
    QPointer<CMsgBoxDlg> m_last;
};

QString yuan(qint64 cents)
{
    return QStringLiteral("%1%2.%3")
        .arg(cents < 0 ? QStringLiteral("-") : QString())
        .arg(qAbs(cents) / 100)
        .arg(qAbs(cents) % 100, 2, 10, QLatin1Char('0'));
}

// The amounts of the shift (cents).
constexpr int kRegPaid = 2000;       // reg00001 opened as a temporary account (class 2) with 20.00 ...
constexpr int kRegDeposit = 500;     // ... of which the class's deposit 5.00 ...
constexpr int kRegCredit = kRegPaid - kRegDeposit; // ... and the rest credited, ...
constexpr int kRegBundle = 1000;     // ... 10.00 of it for the package 13 (three hours)
constexpr int kCredit = 3000;        // A1000001 credited 30.00 (present 10 %: 3.00) ...
constexpr int kCorrected = 2000;     // ... corrected to 20.00
constexpr int kCardCredit = 2500;    // A1000001 credited with the prepaid card ZS 20000001 of 25.00
constexpr int kDirect = 1250;        // A1000001's cash raised by 12.50 directly (no till money)
constexpr int kBundle = 1500;        // A1000001 buys 10:00 - 18:00 from the account
constexpr int kTempBalance = 1230;   // R0000001's balance ...
constexpr int kTempDeposit = 500;    // ... and deposit, paid out at the check-out
constexpr int kTempRefund = kTempBalance + kTempDeposit;
constexpr int kRoomGuest = 1016;     // G0000004, temporary, in room 3 of A1000001 ...
constexpr int kRoomBalance = 800;    // ... with 8.00 and a deposit of 5.00 left at the room's check-out
constexpr int kRoomDeposit = 500;
constexpr int kRoomRefund = kRoomBalance + kRoomDeposit;
constexpr int kRoom = 3;
constexpr int kRefunds = kTempRefund + kRoomRefund;
constexpr int kGumPrice = 145;
constexpr int kCashSale = 4 * kGumPrice;    // GUM x 4 for cash
constexpr int kAccountSale = 3 * kGumPrice; // GUM x 3 to A1000001's account ...
constexpr int kGoodsReturn = 1 * kGumPrice; // ... of which one comes back
constexpr int kAccountNet = kAccountSale - kGoodsReturn;
constexpr int kChipsPoints = 50;            // CHIPS: 50 points each ...
constexpr int kExchanged = 2;               // ... two exchanged by A1000001 for 100 of its points
constexpr int kStockGum = 10 * 100;         // stock-in: GUM x 10 at 1.00 ...
constexpr int kStockTea = 4 * 300;          // ... and TEA x 4 at 3.00
constexpr int kStockIn = kStockGum + kStockTea;
constexpr int kPointCard = 3000;            // point card PC30 sold for cash to A1000001
constexpr int kReserve = 10000;             // the standby cash the shift began with
constexpr int kCredits = kCorrected + kRegCredit; // the shift's credits in cash
constexpr int kIncome = kCredits - kRefunds + kCashSale + kPointCard - kStockIn + kRegDeposit;
const QString kPayKey = QStringLiteral("5E0A93C7B1D4F268"); // the point-card platform's signing key

} // namespace

// Alice on duty with 100.00 standby cash; gum in the database and at the
// center; receipts for every operation.
class ReconcileTest : public CheckOutTest {
protected:
    void AdjustCenterFixture(QJsonObject& fixture) override
    {
        CheckOutTest::AdjustCenterFixture(fixture);
        QJsonArray goods = fixture.value(QStringLiteral("goods")).toArray();
        goods.append(QJsonObject{{QStringLiteral("code"), QStringLiteral("GUM")},
                                 {QStringLiteral("name"), QStringLiteral("口香糖")},
                                 {QStringLiteral("price"), kGumPrice},
                                 {QStringLiteral("stores"), QJsonObject{{QStringLiteral("1"), 100}}}});
        goods.append(QJsonObject{{QStringLiteral("code"), QStringLiteral("CHIPS")},
                                 {QStringLiteral("name"), QStringLiteral("薯片")},
                                 {QStringLiteral("price"), 500},
                                 {QStringLiteral("stores"), QJsonObject{{QStringLiteral("1"), 5}}}});
        fixture.insert(QStringLiteral("goods"), goods);
        QJsonArray bundles = fixture.value(QStringLiteral("bundles")).toArray();
        bundles.append(QJsonObject{{QStringLiteral("id"), 21}, {QStringLiteral("classId"), 1},
                                   {QStringLiteral("pcClass"), 1}, {QStringLiteral("type"), 1},
                                   {QStringLiteral("start"), QStringLiteral("100000")},
                                   {QStringLiteral("end"), QStringLiteral("180000")},
                                   {QStringLiteral("timePass"), 8}, {QStringLiteral("price"), kBundle},
                                   {QStringLiteral("description"), QStringLiteral("offer 21")}});
        fixture.insert(QStringLiteral("bundles"), bundles);
        QJsonArray members = fixture.value(QStringLiteral("members")).toArray();
        members.append(QJsonObject{{QStringLiteral("memberId"), kRoomGuest},
                                   {QStringLiteral("cardId"), 3000 + kRoomGuest},
                                   {QStringLiteral("serialNum"), QStringLiteral("G0000004")},
                                   {QStringLiteral("username"), QStringLiteral("g0000004")},
                                   {QStringLiteral("classId"), 2},
                                   {QStringLiteral("cash"), kRoomBalance},
                                   {QStringLiteral("deposit"), kRoomDeposit}});
        fixture.insert(QStringLiteral("members"), members);
        fixture.insert(QStringLiteral("pointCards"),
                       QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("PC30")},
                                              {QStringLiteral("name"), QStringLiteral("点卡30")},
                                              {QStringLiteral("price"), kPointCard}}});
        fixture.insert(QStringLiteral("pointCardPayKey"), kPayKey);
        QJsonArray cards = fixture.value(QStringLiteral("prepaidCards")).toArray();
        cards.append(QJsonObject{{QStringLiteral("category"), QStringLiteral("ZS")},
                                 {QStringLiteral("serial"), QStringLiteral("20000001")},
                                 {QStringLiteral("password"), QStringLiteral("33333333")},
                                 {QStringLiteral("amount"), kCardCredit}});
        fixture.insert(QStringLiteral("prepaidCards"), cards);
    }
    void SetUp() override
    {
        CheckOutTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        for (const char* sql : {
                 "delete from commodity", "delete from commoditygroup", "delete from commodityunit",
                 "delete from retailprice", "delete from storetotal", "delete from retailvoucher",
                 "delete from retaildetail", "delete from shiftcash", "delete from netbarcashier",
                 "delete from cardcredited", "delete from cardopen", "delete from member",
                 "insert into commoditygroup values ('G2', '零食', '')",
                 "insert into commodityunit values ('U1', '瓶'), ('U2', '箱')",
                 "insert into commodity (commodityCode, commodityName, groupId, barCode, storeUnit, retailUnit, "
                 "unitMultiple, contractPrice) values ('GUM', '口香糖', 'G2', '6904GUM', 'U2', 'U1', 1, 100), "
                 "('TEA', '茶', 'G2', 'TEA', 'U2', 'U1', 1, 300), ('CHIPS', '薯片', 'G2', '6903CHIPS', 'U1', 'U1', 1, 300)",
                 "insert into retailprice values ('GUM', 145, 0), ('TEA', 400, 0), ('CHIPS', 500, 50)",
                 "insert into storetotal (storeId, commodityCode, remainQuantity) values (1, 'GUM', 100), "
                 "(1, 'CHIPS', 5)",
                 "insert into netbarcashier (userId) values ('alice')",
                 "delete from SM_TermInfo",
                 "insert into SM_TermInfo (termId, pcClass) values ('R3-01', 3), ('R3-02', 3)",
             })
            ASSERT_EQ(db().exec(QString::fromUtf8(sql)), QString()) << sql;
        for (const char* name : {"Shopping0.txt", "ShiftCash0.txt"})
            ASSERT_TRUE(QFile::copy(QStringLiteral(NOMI_TEMPLATE_DIR "/") + QLatin1String(name),
                                    m_dir.filePath(QStringLiteral("NomiConfig/PrintTemplate/") + QLatin1String(name))));
        m_rights->SetRights(QStringLiteral("NOMIP_STOREIN,NOMIP_RETAIL,NOMIP_RETAILRETURN,NOMIP_RETAILPOINT"), 0);
        nomi::core::setCashierState(std::make_shared<OnDuty>());
        ASSERT_TRUE(QFile::copy(QStringLiteral(NOMI_TEMPLATE_DIR "/BundleTime.txt"),
                                m_dir.filePath(QStringLiteral("NomiConfig/PrintTemplate/BundleTime.txt"))));
        CDlgBundleTime::SetReloginPause(0);
        // The classes as the center has them: 1 member (card cost 10, deposit
        // 20), 2 temporary (deposit 5); openings are temporary accounts with
        // the default password, and print their receipt.
        m_netBar->SetUserClasses({CMemberClassInfo{2, QStringLiteral("临时卡"), 0, kRegDeposit, 0},
                                  CMemberClassInfo{1, QStringLiteral("会员"), 1000, 2000, 1}});
        m_settings->SetDefUserClassID(2);
        m_settings->SetTempPasswordType(2);
        m_settings->SetTempDefPassword(QStringLiteral("8888"));
        m_settings->SetPrintTicketOpenTemp(1);
        for (const char* name : {"Register.txt", "RegisterAndBundleTime.txt"})
            ASSERT_TRUE(QFile::copy(QStringLiteral(NOMI_TEMPLATE_DIR "/") + QLatin1String(name),
                                    m_dir.filePath(QStringLiteral("NomiConfig/PrintTemplate/") + QLatin1String(name))));
        CNetbarBundleTime::GetInstance()->LoadOffers();
        m_netBar->SetBundleTimeUseBalance(1); // paid from the account
        m_settings->SetPrintTicketCreditMember(1);
        m_settings->SetPrintTicketReturnTemp(1);
        m_settings->SetShiftReportType(1); // the ticket
        m_settings->SetPrintShiftReport(1);
        putOnline(kRefundTemp, QStringLiteral("R0000001"), 2, QStringLiteral("C-02"), kTempBalance);
        m_cashBefore = m_sim->stateValue(QStringLiteral("member:1001:cash"));
        m_pointsAtStart = m_sim->stateValue(QStringLiteral("member:1001:points"));
    }
    void TearDown() override
    {
        CNetbarBundleTime::DestroyInstance();
        CloseJXCMainDlg();
        nomi::core::setCashierState(nullptr);
        CheckOutTest::TearDown();
    }

    // ---- the operations, as the cashier does them --------------------------------------------------

    // A temporary account opened with its deposit and a package.
    void registration()
    {
        CRegisterDlg dialog;
        dialog.show();
        auto edit = [&](int id) { return qobject_cast<QLineEdit*>(dialog.GetDlgItem(id)); };
        edit(CRegisterDlg::IDC_NETID)->setText(QStringLiteral("reg00001"));
        edit(CRegisterDlg::IDC_NAME_EDIT)->setText(QStringLiteral("张三"));
        edit(CRegisterDlg::IDC_ID_NUMBER)->setText(QStringLiteral("110101199001011234"));
        qobject_cast<QComboBox*>(dialog.GetDlgItem(CRegisterDlg::IDC_SEX))->setCurrentIndex(1);
        auto* bundle = qobject_cast<QComboBox*>(dialog.GetDlgItem(CRegisterDlg::IDC_BUNDLE));
        const int index = bundle->findData(13);
        ASSERT_GE(index, 0) << "registration: the package is not offered";
        bundle->setCurrentIndex(index);
        emit bundle->activated(index);
        EXPECT_EQ(edit(CRegisterDlg::IDC_AMOUNT)->text(), yuan(kRegDeposit + kRegBundle))
            << "registration: the preset amount (deposit and package)";
        edit(CRegisterDlg::IDC_AMOUNT)->setText(yuan(kRegPaid));
        BoxAnswers boxes;
        qobject_cast<QAbstractButton*>(dialog.GetDlgItem(IDOK))->click();
        m_newMember = dialog.MemberId();
        ASSERT_GT(m_newMember, 0) << "registration: not opened: " << tipText(dialog).toStdString();
    }
    void credit()
    {
        TestCreditDlg dialog;
        open(dialog, QStringLiteral("A1000001"));
        CreditTest::credit(dialog, yuan(kCredit));
        EXPECT_EQ(endResult(dialog), IDOK) << "credit: the dialog did not end with OK";
    }
    // The credit changed to another amount in the credit correction.
    void creditCorrection()
    {
        ReverseDlg dialog;
        dialog.SetNetId(QStringLiteral("A1000001"), true);
        dialog.SetRetryWait(std::chrono::milliseconds(0));
        dialog.show();
        ASSERT_TRUE(waitFor([&] { return dialog.CreditList()->GetItemCount() == 1 && dialog.m_nMemberId != 0; }))
            << "credit correction: the duty's credit is not listed";
        ModalAnswer modal;
        modal.then([](QDialog& d) {
            auto& amount = static_cast<CCashierDialog&>(d);
            qobject_cast<QLineEdit*>(amount.GetDlgItem(CDlgCreditModify::IDC_NEW_AMOUNT))->setText(yuan(kCorrected));
            qobject_cast<QAbstractButton*>(amount.GetDlgItem(IDOK))->click();
        });
        modal.answer(IDOK); // the confirmation
        qobject_cast<QAbstractButton*>(dialog.CreditList()->GetCellControl(0, CCreditReverseDlg::kChangeColumn))->click();
        EXPECT_TRUE(waitFor([&] { return modal.done(); })) << "credit correction: the dialogs did not show";
        EXPECT_EQ(modal.unexpected, 0) << modal.boxes.join(QLatin1Char('\n')).toStdString();
        m_screens[QStringLiteral("credit correction")] = dialog.CreditList()->GetItemText(0, 1);
    }
    // A prepaid card from the card list (cards.txt) credited to A1000001;
    // its line leaves the list when the dialog closes.
    void cardCredit()
    {
        {
            QFile file(m_dir.filePath(QStringLiteral("NomiConfig/cards.txt")));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(nomi::platform::toAnsi(QStringLiteral("类型,级别,卡号,面值,密码,有效期\r\n"
                                                             "ZS,1,20000001,%1,33333333,2024-06-30 00:00:00")
                                                  .arg(yuan(kCardCredit))));
        }
        {
            CNDCardCreditDlg dialog;
            dialog.show();
            qobject_cast<QLineEdit*>(dialog.GetDlgItem(CNDCardCreditDlg::IDC_NETID))->setText(QStringLiteral("A1000001"));
            qobject_cast<QAbstractButton*>(dialog.GetDlgItem(CNDCardCreditDlg::IDC_QUERY))->click();
            qobject_cast<QAbstractButton*>(dialog.GetDlgItem(CNDCardCreditDlg::IDC_READ_CARD))->click();
            EXPECT_EQ(GetWindowText(dialog.GetDlgItem(CNDCardCreditDlg::IDC_AMOUNT)), yuan(kCardCredit))
                << "card credit: the card's value as read";
            BoxAnswers boxes;
            qobject_cast<QAbstractButton*>(dialog.GetDlgItem(CNDCardCreditDlg::IDC_CREDIT))->click();
            EXPECT_TRUE(tipText(dialog).endsWith(QStringLiteral("操作成功"))) << "card credit: " << tipText(dialog).toStdString();
        }
        QFile file(m_dir.filePath(QStringLiteral("NomiConfig/cards.txt")));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        m_screens[QStringLiteral("card list")] = nomi::platform::fromAnsi(file.readAll());
    }
    // The account's cash part raised in the direct credit dialog.
    void directCredit()
    {
        CNDCreditDirectDlg dialog;
        dialog.show();
        auto edit = [&](int id) { return qobject_cast<QLineEdit*>(dialog.GetDlgItem(id)); };
        auto press = [&](int id) { qobject_cast<QAbstractButton*>(dialog.GetDlgItem(id))->click(); };
        edit(CNDCreditDirectDlg::IDC_NETID)->setText(QStringLiteral("A1000001"));
        press(CNDCreditDirectDlg::IDC_QUERY);
        qobject_cast<QComboBox*>(dialog.GetDlgItem(CNDCreditDirectDlg::IDC_OPERATION))->setCurrentIndex(0); // add
        qobject_cast<QComboBox*>(dialog.GetDlgItem(CNDCreditDirectDlg::IDC_ACCOUNT_TYPE))->setCurrentIndex(0); // cash
        edit(CNDCreditDirectDlg::IDC_AMOUNT)->setText(yuan(kDirect));
        const qint64 before = m_sim->stateValue(QStringLiteral("member:1001:cash"));
        press(IDOK);
        EXPECT_TRUE(tipText(dialog).endsWith(QStringLiteral("操作成功"))) << "direct credit: " << tipText(dialog).toStdString();
        EXPECT_EQ(GetWindowText(dialog.GetDlgItem(CNDCreditDirectDlg::IDC_CASH)), yuan(before + kDirect))
            << "direct credit: the dialog's cash after the operation";
    }
    void bundleTime()
    {
        nomi::platform::ManualClock clock(QDateTime(QDate(2024, 1, 1), QTime(12, 0)));
        BundleDlg dialog;
        dialog.SetClock(clock);
        dialog.SetNetId(QStringLiteral("A1000001"), true);
        dialog.show();
        ASSERT_TRUE(waitFor([&] { return dialog.m_nMemberId != 0 && dialog.List()->rowCount() > 0; }))
            << "bundle time: no offers";
        static_cast<QCheckBox*>(dialog.GetDlgItem(CDlgBundleTime::IDC_PRINTCHECK))->setChecked(true);
        dialog.List()->selectRow(0);
        QTest::mouseClick(dialog.List()->viewport(), Qt::LeftButton, {},
                          dialog.List()->visualItemRect(dialog.List()->item(0, 0)).center());
        BoxAnswers boxes;
        dialog.OnCommand(IDOK);
        EXPECT_TRUE(waitFor([&] { return m_sim->stateValue(QStringLiteral("member:1001:bundle")) == 21; }))
            << "bundle time: not bought";
    }
    void temporaryUserCheckOut()
    {
        ReturnDlg dialog;
        dialog.SetNetId(QStringLiteral("R0000001"));
        dialog.show();
        ASSERT_TRUE(waitFor([&] { return dialog.m_nMemberId != 0; })) << "check-out: no query answer";
        static_cast<QAbstractButton*>(dialog.GetDlgItem(IDOK))->click();
        EXPECT_TRUE(waitFor([&] { return !dialog.isVisible(); })) << "check-out: the dialog stayed open";
    }
    // A member in the online-member list, in room 3 of A1000001.
    void seatInRoom(int memberId, const QString& netId, int classId)
    {
        CActiveMember m;
        m.memberId = memberId;
        m.netId = netId;
        m.name = netId.toLower();
        m.idNumber = QStringLiteral("ID-%1").arg(memberId);
        m.userClassId = classId;
        m.pcClass = kRoom;
        m.roomMemberId = memberstest::kMember;
        m.termId = QStringLiteral("T-%1").arg(memberId);
        m_list->AddOrUpdate(m, false);
        m_terminals->seats[memberId] = {m.termId, QStringLiteral("127.0.0.2")};
    }
    // Room 3, opened for A1000001 with a temporary guest in it, checked out
    // from the room list.
    void roomCheckOut()
    {
        seatInRoom(memberstest::kMember, QStringLiteral("A1000001"), 1);
        seatInRoom(kRoomGuest, QStringLiteral("G0000004"), 2);
        CRoomCheckinMethod checkin;
        checkin.SetMemberId(quint32(memberstest::kMember));
        checkin.SetText(QStringLiteral("pcClass"), QString::number(kRoom));
        m_cashier->RoomCheckin(checkin);
        ASSERT_EQ(checkin.GetStatus(), 0) << "room check-out: the room did not open";

        RoomDlg dialog;
        dialog.SetNetId(QString(), false);
        dialog.SetDelays(0, 0);
        dialog.show();
        auto checkOutButton = [&]() -> QAbstractButton* {
            for (int i = 0; i < dialog.Rooms().size(); ++i)
                if (dialog.Rooms()[i].pcClass == kRoom)
                    return qobject_cast<QAbstractButton*>(
                        dialog.RoomList()->GetCellControl(i, CNetbarRoomDlg::kCheckOutColumn));
            return nullptr;
        };
        ASSERT_TRUE(waitFor([&] { return checkOutButton() != nullptr; })) << "room check-out: the room is not listed";
        ModalAnswer modal;
        modal.answer(IDOK); // what to pay out
        checkOutButton()->click();
        EXPECT_TRUE(waitFor([&] { return modal.done(); })) << "room check-out: nothing told the cashier to pay out";
        m_screens[QStringLiteral("room check-out")] = modal.boxes.join(QLatin1Char('\n'));
    }
    CJXCSellDlg* sellPage()
    {
        ShowJXCMainDlg();
        CJXCMainDlg* window = JXCMainDlg();
        return window && QTest::qWaitForWindowExposed(window) ? window->SellPage() : nullptr;
    }
    void sell(int quantity, bool toAccount)
    {
        CJXCSellDlg* page = sellPage();
        ASSERT_TRUE(page) << "goods: no sale page";
        page->OnEnterTimer();
        static_cast<QLineEdit*>(GetDlgItem(page, CJXCSellDlg::IDC_CODE))->setText(QStringLiteral("GUM"));
        page->OnLookup();
        static_cast<QLineEdit*>(GetDlgItem(page, CJXCSellDlg::IDC_QUANTITY))->setText(QString::number(quantity));
        page->OnAdd();
        ASSERT_EQ(page->Lines().size(), 1u) << "goods: the line was not taken";
        static_cast<QCheckBox*>(GetDlgItem(page, CJXCSellDlg::IDC_PRINT))->setChecked(true);
        static_cast<QComboBox*>(GetDlgItem(page, CJXCSellDlg::IDC_PAYTYPE))->setCurrentIndex(toAccount ? 1 : 0);
        if (toAccount) {
            static_cast<QLineEdit*>(GetDlgItem(page, CJXCSellDlg::IDC_ACCOUNT))->setText(QStringLiteral("A1000001"));
            static_cast<QLineEdit*>(GetDlgItem(page, CJXCSellDlg::IDC_PASSWORD))->setText(QStringLiteral("1234"));
        }
        page->OnCheckout();
        EXPECT_TRUE(page->Lines().empty()) << "goods: the sale was not booked: " << tipText(*page).toStdString();
    }
    void cashSale() { sell(kCashSale / kGumPrice, false); }
    // A point card bought on the platform's page: the desk hands the
    // pay-card platform its element, and the platform's "vek" link becomes
    // the signed request to the verify page, as the pay-card dialog sends it.
    void pointCardSale()
    {
        m_netBar->SetIncrementHost(QStringLiteral("127.0.0.1:%1").arg(m_sim->port()));
        ASSERT_EQ(nomi::center::CCashierOps::InitPayCardPlatform(), 1) << "point card: the platform was not started";
        ASSERT_FALSE(m_payCard->elements.isEmpty());
        nomi::vekpcp::PayCardParams params;
        ASSERT_EQ(nomi::vekpcp::ParsePayCardXml(m_payCard->elements.last(), &params), nomi::vekpcp::XmlResult::Ok);
        const QString link =
            QStringLiteral("vek://127.0.0.1:%1/netbar/common/buy.jsp?card=PC30&member=1001").arg(m_sim->port());
        const QByteArray body =
            nomi::vekpcp::BuildVerifyBody(params, link, QDateTime::currentSecsSinceEpoch(), kPayKey);
        const QUrl address(nomi::vekpcp::VerifyPageAddress(params));
        QTcpSocket socket;
        socket.connectToHost(address.host(), quint16(address.port()));
        ASSERT_TRUE(socket.waitForConnected(5000)) << "point card: no verify page";
        socket.write("POST " + address.path().toLatin1() + " HTTP/1.1\r\nHost: " + address.host().toLatin1() +
                     "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                     QByteArray::number(body.size()) + "\r\n\r\n" + body);
        QByteArray answer;
        while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(5000))
            answer += socket.readAll();
        answer += socket.readAll();
        const QString page = nomi::platform::fromAnsi(answer); // the platform answers in GBK
        EXPECT_TRUE(page.contains(QStringLiteral("id=\"done\""))) << "point card: not sold: " << page.toStdString();
        m_screens[QStringLiteral("point card")] = page;
    }
    void stockIn()
    {
        CJXCStoreDlg page;
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        page.SetSelectionRunner([](CJXCCommoditySelDlg&) { return false; });
        for (const auto& [code, price, quantity] : {std::tuple{"GUM", "1.00", 10}, std::tuple{"TEA", "3.00", 4}}) {
            page.OnEnterTimer();
            static_cast<QLineEdit*>(GetDlgItem(&page, CJXCStoreDlg::IDC_CODE))->setText(QLatin1String(code));
            page.OnFind();
            static_cast<QLineEdit*>(GetDlgItem(&page, CJXCStoreDlg::IDC_PRICE))->setText(QLatin1String(price));
            static_cast<QLineEdit*>(GetDlgItem(&page, CJXCStoreDlg::IDC_QUANTITY))->setText(QString::number(quantity));
            static_cast<QLineEdit*>(GetDlgItem(&page, CJXCStoreDlg::IDC_RETAIL_QUANTITY))->setText(QStringLiteral("0"));
            page.OnAdd();
        }
        ASSERT_EQ(page.Rows().size(), 2) << "stock-in: " << tipText(page).toStdString();
        page.OnBook();
        EXPECT_TRUE(page.Rows().isEmpty()) << "stock-in: not booked: " << tipText(page).toStdString();
        m_screens[QStringLiteral("stock-in")] = GetWindowText(GetDlgItem(&page, CJXCStoreDlg::IDC_STATUS));
    }
    void accountSale() { sell(kAccountSale / kGumPrice, true); }
    // Part of the account sale taken back on the return page.
    void goodsReturn()
    {
        const QString sale =
            row(QStringLiteral("select max(voucherNo) from retailvoucher where retailType = 1 and payType = 2"));
        ShowJXCMainDlg();
        CJXCMainDlg* window = JXCMainDlg();
        ASSERT_TRUE(window && QTest::qWaitForWindowExposed(window)) << "goods return: no goods window";
        window->Tabs()->setCurrentIndex(CJXCMainDlg::TabReturn);
        auto* page = qobject_cast<CJXCReturnDlg*>(window->Page(CJXCMainDlg::TabReturn));
        ASSERT_TRUE(page) << "goods return: no return page";
        ModalAnswer modal;
        modal.then([&](QDialog& dialog) {
            auto* chooser = qobject_cast<CJXCVoucherNoDlg*>(&dialog);
            QTreeWidgetItem* voucher = chooser ? chooser->VoucherRow(sale) : nullptr;
            EXPECT_TRUE(voucher) << "goods return: the sale " << sale.toStdString() << " is not offered";
            if (voucher && voucher->childCount() == 1) {
                chooser->OnSelect(voucher);
                qobject_cast<QSpinBox*>(chooser->QuantityEditor(voucher->child(0)))->setValue(kGoodsReturn / kGumPrice);
                static_cast<QAbstractButton*>(GetDlgItem(chooser, IDOK))->click();
            }
            if (dialog.isVisible())
                dialog.reject();
        });
        page->OnChooseVoucher();
        EXPECT_TRUE(waitFor([&] { return modal.done(); })) << "goods return: no voucher chooser";
        ASSERT_EQ(page->Lines().size(), 1u) << "goods return: no line to return";
        m_screens[QStringLiteral("goods return")] = GetWindowText(GetDlgItem(page, CJXCReturnDlg::IDC_AMOUNT));
        page->OnReturn();
        EXPECT_TRUE(page->Lines().empty()) << "goods return: not booked: " << tipText(*page).toStdString();
    }
    // Goods for the member's points on the exchange page.
    void pointExchange()
    {
        ShowJXCMainDlg();
        CJXCMainDlg* window = JXCMainDlg();
        ASSERT_TRUE(window && QTest::qWaitForWindowExposed(window)) << "point exchange: no goods window";
        window->Tabs()->setCurrentIndex(CJXCMainDlg::TabExchange);
        auto* page = qobject_cast<CJXCExchangeDlg*>(window->Page(CJXCMainDlg::TabExchange));
        ASSERT_TRUE(page) << "point exchange: no exchange page";
        page->SetCardListPath(m_dir.filePath(QStringLiteral("NomiConfig/cards.txt")));
        page->OnLookupTimer();
        static_cast<QLineEdit*>(GetDlgItem(page, CJXCExchangeDlg::IDC_CODE))->setText(QStringLiteral("CHIPS"));
        page->OnLookup();
        static_cast<QLineEdit*>(GetDlgItem(page, CJXCExchangeDlg::IDC_QUANTITY))->setText(QString::number(kExchanged));
        page->OnAdd();
        ASSERT_EQ(page->Lines().size(), 1u) << "point exchange: the line was not taken";
        m_pointsBefore = m_sim->stateValue(QStringLiteral("member:1001:points"));
        // A point a yuan credited: the corrected credit's, not the reversed one's.
        EXPECT_EQ(m_pointsBefore, m_pointsAtStart + kCorrected / 100) << "point exchange: the points credits earned";
        static_cast<QLineEdit*>(GetDlgItem(page, CNDDialogBase::IDC_NETID))->setText(QStringLiteral("A1000001"));
        static_cast<QAbstractButton*>(GetDlgItem(page, CNDDialogBase::IDC_QUERY))->click();
        m_screens[QStringLiteral("point exchange")] = GetWindowText(GetDlgItem(page, CJXCExchangeDlg::IDC_MEMBER_POINTS));
        page->OnExchange();
        EXPECT_TRUE(page->Lines().empty()) << "point exchange: not booked: " << tipText(*page).toStdString();
    }
    void handOver()
    {
        // The center's figures of the duty, as the dialog reads them.
        CShiftTotalMethod totals;
        nomi::center::CLastTranInfo last;
        last.Load();
        totals.SetUInt(QStringLiteral("LastRefNo"), quint32(last.LastRefNo));
        totals.SetText(QStringLiteral("lastTranTime"), last.LastTranTime);
        totals.SetUInt(QStringLiteral("lastTranType"), quint32(last.LastTranType));
        ASSERT_TRUE(m_cashier->ShiftTotal(totals)) << "hand-over: no ShiftTotal answer";
        ASSERT_EQ(totals.GetStatus(), 0) << "hand-over: " << totals.GetStatusText().toStdString();
        for (const char* name : {"creditAmount", "returnedAmount", "cashPay", "netBarPay", "deposit", "storeInAmount",
                                 "thirdPartCash", "reserveAmount", "creditCard"})
            m_totals[QLatin1String(name)] = totals.GetInt(QLatin1String(name));
        DutyDlg dialog;
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        for (const auto& [id, cents] : std::initializer_list<std::pair<int, qint64>>{
                 {CDlgNomiDuty::IDC_CREDIT, kCredits},
                 {CDlgNomiDuty::IDC_DEPOSIT, kRegDeposit},
                 {CDlgNomiDuty::IDC_STOREIN, -kStockIn},
                 {CDlgNomiDuty::IDC_RETURNED, -kRefunds},
                 {CDlgNomiDuty::IDC_CASHPAY, kCashSale},
                 {CDlgNomiDuty::IDC_PAYCARD, kPointCard},
                 {CDlgNomiDuty::IDC_CREDITCARD, kCardCredit},
                 {CDlgNomiDuty::IDC_ACCOUNTPAY, kAccountNet},
                 {CDlgNomiDuty::IDC_RESERVE, kReserve},
                 {CDlgNomiDuty::IDC_INCOME, kIncome},
                 {CDlgNomiDuty::IDC_CASHTOTAL, kIncome + kReserve},
                 {CDlgNomiDuty::IDC_HANDIN, kIncome + kReserve},
             })
            EXPECT_EQ(dialog.Shown(id), yuan(cents)) << "hand-over: the dialog's figure " << id;
        // The A4 report of the running shift, as the report component gets it.
        const QString reportLog = m_dir.filePath(QStringLiteral("reports.jsonl"));
        qputenv("DUTY_REPORT_LOG", QFile::encodeName(reportLog));
        nomi::platform::automation::ComponentRegistry registry;
        QString error;
        ASSERT_TRUE(registry.registerClass({QStringLiteral("VekReport.Unity"), QStringLiteral(RECORDING_REPORT),
                                            QStringLiteral("Zh")},
                                           &error))
            << error.toStdString();
        dialog.SetComponentRegistry(registry);
        m_settings->SetShiftReportType(0);
        static_cast<QAbstractButton*>(dialog.GetDlgItem(CDlgNomiDuty::IDC_PRINT_SHIFT))->click();
        m_settings->SetShiftReportType(1);
        qunsetenv("DUTY_REPORT_LOG");
        QFile log(reportLog);
        ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << "hand-over: no A4 report shown";
        m_reportXml = QJsonDocument::fromJson(log.readLine()).object().value(QStringLiteral("text")).toString();

        m_handOverBoxes.clear();
        BoxAnswers boxes;
        static_cast<QAbstractButton*>(dialog.GetDlgItem(IDOK))->click();
        EXPECT_TRUE(waitFor([&] { return !dialog.isVisible(); })) << "hand-over: the dialog stayed open";
        m_handOverBoxes = boxes.texts;
    }

    // ---- the shift ---------------------------------------------------------------------------------

    struct Operation {
        const char* name;
        const char* refused; // the table that refuses rows during it in the second run; null: none
        void (ReconcileTest::*run)();
        // It works on rows an earlier operation wrote: the member check's
        // periodic pass over the pending rows runs before it.
        bool afterPendingPass = false;
    };
    // Runs the shift; with `refuse`, each operation's table refuses inserts
    // while it runs. The receipts printed by each operation, by name.
    void runShift(bool refuse)
    {
        static const Operation operations[] = {
            {"registration", "cardopen", &ReconcileTest::registration},
            {"credit", "credited", &ReconcileTest::credit},
            {"credit correction", "credited", &ReconcileTest::creditCorrection},
            {"card credit", "cardcredited", &ReconcileTest::cardCredit},
            {"direct credit", nullptr, &ReconcileTest::directCredit}, // no row of its own
            {"bundle time", nullptr, &ReconcileTest::bundleTime},     // no row of its own
            {"temporary user's check-out", "returned", &ReconcileTest::temporaryUserCheckOut},
            {"goods for cash", "retaildetail", &ReconcileTest::cashSale},
            {"point card", nullptr, &ReconcileTest::pointCardSale}, // no row of its own
            {"goods to an account", "retailvoucher", &ReconcileTest::accountSale},
            {"goods return", "retaildetail", &ReconcileTest::goodsReturn, true},
            {"point exchange", "retailvoucher", &ReconcileTest::pointExchange},
            {"room check-out", "returned", &ReconcileTest::roomCheckOut},
            {"stock-in", "storetotal", &ReconcileTest::stockIn},
            {"hand-over", "shiftcash", &ReconcileTest::handOver},
        };
        newReceipts();
        for (const Operation& op : operations) {
            SCOPED_TRACE(op.name);
            if (op.afterPendingPass)
                nomi::center::CPendingRows::Complete();
            std::unique_ptr<dbtest::RefusedInsert> refused;
            if (refuse && op.refused) {
                refused = std::make_unique<dbtest::RefusedInsert>(db(), op.refused);
                ASSERT_EQ(refused->error(), QString()) << op.name;
            }
            (this->*op.run)();
            if (HasFatalFailure())
                return;
            m_receiptsOf[QLatin1String(op.name)] = newReceipts().join(QStringLiteral("\n----\n"));
        }
        if (refuse) {
            EXPECT_EQ(nomi::center::CPendingRows::Complete(), 0) << "rows still pending with the database back";
        }
        EXPECT_EQ(nomi::center::CPendingRows::Count(), 0);
    }

    // ---- the books ---------------------------------------------------------------------------------

    QString row(const QString& sql) { return db().scalar(sql); }
    // The receipt of the operation contains the text.
    void receiptShows(const char* op, const QString& text)
    {
        EXPECT_TRUE(m_receiptsOf.value(QLatin1String(op)).contains(text))
            << op << ": the receipt does not show " << text.toStdString() << "\n"
            << m_receiptsOf.value(QLatin1String(op)).toStdString();
    }
    int barRecords(int kind) const
    {
        return int(std::count_if(m_bar->records.begin(), m_bar->records.end(),
                                 [kind](const COperationRecord& r) { return r.operationType == kind; }));
    }

    void checkTheBooks()
    {
        // The center's books: the member accounts and the duty's totals.
        EXPECT_EQ(m_sim->stateValue(QStringLiteral("member:1001:cash")) - m_cashBefore, kCorrected + kCardCredit + kDirect - kBundle - kAccountNet)
            << "credit, its correction, card credit, direct credit, bundle time, goods and their return to an account: the center's account of A1000001";
        EXPECT_EQ(m_totals.value(QStringLiteral("creditAmount")), kCredits)
            << "registration, credit and its correction: the center's duty";
        EXPECT_EQ(m_totals.value(QStringLiteral("deposit")), kRegDeposit) << "registration: the center's duty";
        EXPECT_EQ(m_sim->stateValue(QStringLiteral("member:%1:cash").arg(m_newMember)), kRegCredit - kRegBundle)
            << "registration: the center's account of the new member";
        EXPECT_EQ(m_sim->stateValue(QStringLiteral("member:%1:bundle").arg(m_newMember)), 13)
            << "registration: the package at the center";
        EXPECT_EQ(m_totals.value(QStringLiteral("storeInAmount")), kStockIn) << "stock-in: the center's duty";
        EXPECT_EQ(m_totals.value(QStringLiteral("returnedAmount")), kRefunds)
            << "temporary user's and room check-out: the center's duty";
        EXPECT_EQ(m_totals.value(QStringLiteral("cashPay")), kCashSale) << "goods for cash: the center's duty";
        EXPECT_EQ(m_totals.value(QStringLiteral("thirdPartCash")), kPointCard) << "point card: the center's duty";
        EXPECT_EQ(m_totals.value(QStringLiteral("creditCard")), kCardCredit) << "card credit: the center's duty";
        EXPECT_EQ(m_totals.value(QStringLiteral("netBarPay")), kAccountNet)
            << "goods to an account and their return: the center's duty";
        EXPECT_EQ(m_sim->stateValue(QStringLiteral("stock:1:GUM")), 100 - 7 + 1 + 10) << "goods: the center's stock";
        EXPECT_EQ(m_sim->stateValue(QStringLiteral("stock:1:TEA")), 4) << "stock-in: the center's stock";
        EXPECT_EQ(m_sim->stateValue(QStringLiteral("stock:1:CHIPS")), 5 - kExchanged) << "point exchange: the center's stock";
        EXPECT_EQ(m_sim->stateValue(QStringLiteral("member:1001:points")), m_pointsBefore - kExchanged * kChipsPoints)
            << "point exchange: the center's points of A1000001";
        EXPECT_EQ(m_screens.value(QStringLiteral("point exchange")), QString::number(m_pointsBefore))
            << "point exchange: the member's points on the page";

        // The café's rows, each once.
        // The credit, the corrective credit and the wrong one's reversal.
        EXPECT_EQ(row(QStringLiteral("select concat_ws('|', count(*), sum(creditAmount), sum(creditPresent), "
                                     "min(memberId), max(memberId)) from credited where memberId = 1001")),
                  QStringLiteral("3|%1|%2|1001|1001").arg(kCorrected).arg(kCorrected / 10))
            << "credit and its correction: the credited rows (count|amount|present)";
        EXPECT_EQ(row(QStringLiteral("select group_concat(concat_ws('|', creditAmount, operator)) from credited "
                                     "where memberId = %1").arg(m_newMember)),
                  QStringLiteral("%1|alice").arg(kRegCredit))
            << "registration: its credited row";
        EXPECT_EQ(row(QStringLiteral("select group_concat(concat_ws('|', memberId, classId, deposit, costExpense, "
                                     "operator)) from cardopen")),
                  QStringLiteral("%1|2|%2|0|alice").arg(m_newMember).arg(kRegDeposit))
            << "registration: the cardopen rows";
        EXPECT_EQ(row(QStringLiteral("select count(*) from member where memberId = %1").arg(m_newMember)),
                  QStringLiteral("1"))
            << "registration: the member rows";
        EXPECT_EQ(row(QStringLiteral("select group_concat(concat_ws('|', memberId, creditAmount, category, cardSerial, "
                                     "operator)) from cardcredited")),
                  QStringLiteral("1001|%1|ZS|20000001|alice").arg(kCardCredit))
            << "card credit: the cardcredited rows";
        EXPECT_EQ(m_screens.value(QStringLiteral("card list")), QStringLiteral("类型,级别,卡号,面值,密码,有效期"))
            << "card credit: the card credited is still in the card list";
        EXPECT_EQ(row(QStringLiteral("select group_concat(concat_ws(':', memberId, returnAmount, deposit) order by "
                                     "memberId) from returned")),
                  QStringLiteral("%1:%2:%3,%4:%5:%6")
                      .arg(kRoomGuest).arg(kRoomRefund).arg(kRoomDeposit)
                      .arg(kRefundTemp).arg(kTempRefund).arg(kTempDeposit))
            << "room and temporary user's check-out: the returned rows (member:returnAmount:deposit, "
               "returnAmount the whole amount paid out)";
        EXPECT_EQ(row(QStringLiteral("select group_concat(concat_ws(':', v.payType, v.memberId, "
                                     "(select count(*) from retaildetail d where d.voucherNo = v.voucherNo), "
                                     "(select sum(d.amount) from retaildetail d where d.voucherNo = v.voucherNo)) "
                                     "order by v.retailType, v.payType) from retailvoucher v")),
                  QStringLiteral("1:0:1:%1,2:1001:1:%2,2:1001:1:%3,0:1001:1:0")
                      .arg(kCashSale).arg(kAccountSale).arg(-kGoodsReturn))
            << "goods: the vouchers of the sales, the return and the exchange (payType:member:lines:amount)";
        EXPECT_EQ(row(QStringLiteral("select group_concat(concat_ws(':', v.retailType, v.userId, d.commodityCode, "
                                     "d.quantity, d.amount, d.Point)) from retailvoucher v join retaildetail d "
                                     "on d.voucherNo = v.voucherNo where v.retailType = 3")),
                  QStringLiteral("3:alice:CHIPS:%1:0:%2").arg(kExchanged).arg(kExchanged * kChipsPoints))
            << "point exchange: its voucher and line (type:cashier:code:quantity:amount:points)";
        EXPECT_EQ(row(QStringLiteral("select group_concat(concat(commodityCode, ':', remainQuantity) order by "
                                     "commodityCode) from storetotal")),
                  QStringLiteral("CHIPS:%1,GUM:104,TEA:4").arg(5 - kExchanged))
            << "goods and stock-in: the local stock rows";
        EXPECT_EQ(row(QStringLiteral("select concat_ws('|', count(*), sum(CreditAmount), sum(ReturnAmount), "
                                     "sum(CashSoldAmount), sum(CardCreditedAmount), sum(Deposit), sum(TotalAmount), min(Operator)) from shiftcash")),
                  QStringLiteral("1|%1|%2|%3|%4|%5|%6|alice")
                      .arg(kCredits).arg(-kRefunds).arg(kCashSale).arg(kCardCredit).arg(kRegDeposit).arg(kIncome + kReserve))
            << "hand-over: the shiftcash rows";

        // The receipts.
        receiptShows("registration", QStringLiteral("开户包时凭条"));
        receiptShows("registration", QStringLiteral("包时金额：%1").arg(yuan(kRegBundle)));
        receiptShows("registration", QStringLiteral("账户余额：%1").arg(yuan(kRegCredit - kRegBundle)));
        receiptShows("credit", QStringLiteral("充值金额：%1 元").arg(yuan(kCredit)));
        EXPECT_EQ(m_screens.value(QStringLiteral("credit correction")), yuan(kCorrected))
            << "credit correction: the list after the change";
        receiptShows("bundle time", QStringLiteral("包时金额：%1 元").arg(yuan(kBundle)));
        receiptShows("temporary user's check-out", yuan(kTempRefund));
        EXPECT_EQ(m_screens.value(QStringLiteral("stock-in")), QStringLiteral("入库金额统计:%1 元").arg(yuan(kStockIn)))
            << "stock-in: the status line";
        receiptShows("goods for cash", yuan(kCashSale));
        receiptShows("goods to an account", yuan(kAccountSale));
        EXPECT_EQ(m_screens.value(QStringLiteral("goods return")), yuan(kGoodsReturn)) << "goods return: the page's amount";
        // (The ticket prints the purchase as the amount paid for the goods.)
        EXPECT_EQ(m_screens.value(QStringLiteral("room check-out")),
                  QStringLiteral("以下临时用户的账户已关闭，请退款：\nG0000004：%1 元").arg(yuan(kRoomRefund)))
            << "room check-out: the prompt";
        EXPECT_TRUE(m_screens.value(QStringLiteral("point card")).contains(QStringLiteral("金额 %1").arg(yuan(kPointCard))))
            << "point card: the platform's receipt";
        receiptShows("hand-over", QStringLiteral("点卡销售：%1").arg(yuan(kPointCard)));
        receiptShows("hand-over", QStringLiteral("充值卡充值：%1").arg(yuan(kCardCredit)));
        // The ticket's rows add up to its net cash.
        receiptShows("hand-over", QStringLiteral("押金：%1").arg(yuan(kRegDeposit)));
        receiptShows("hand-over", QStringLiteral("净现金：%1").arg(yuan(kIncome)));
        EXPECT_EQ(kCredits - kRefunds + kRegDeposit + kCashSale + kPointCard - kStockIn, kIncome);
        for (qint64 figure : {qint64(kCredits), qint64(-kRefunds), qint64(kCashSale), qint64(kAccountNet),
                              qint64(kStockIn),
                              qint64(kIncome), qint64(kIncome + kReserve)})
            receiptShows("hand-over", yuan(figure));

        // The output bar: one record each, with the amount.
        ASSERT_EQ(barRecords(3), 1) << "registration: output-bar records";
        ASSERT_EQ(barRecords(1), 1) << "credit: output-bar records";
        ASSERT_EQ(barRecords(10), 1) << "credit correction: output-bar records";
        ASSERT_EQ(barRecords(7), 1) << "bundle time: output-bar records";
        ASSERT_EQ(barRecords(2), 2) << "temporary user's and room check-out: output-bar refund records";
        ASSERT_EQ(barRecords(16), 1) << "room check-out: output-bar records";
        for (const COperationRecord& r : m_bar->records) {
            if (r.operationType == 1) {
                EXPECT_EQ(r.amount, kCredit) << "credit: the output bar";
            }
            if (r.operationType == 10) {
                EXPECT_EQ(r.amount, kCorrected) << "credit correction: the output bar";
                EXPECT_EQ(r.GetRemark(), QStringLiteral("修改前的充值金额为:%1").arg(yuan(kCredit)))
                    << "credit correction: the output bar's remark";
            }
            if (r.operationType == 3) {
                EXPECT_EQ(r.memberId, m_newMember) << "registration: the output bar";
                EXPECT_EQ(r.amount, kRegCredit) << "registration: the output bar";
                EXPECT_EQ(r.deposit, kRegDeposit) << "registration: the output bar's deposit";
                EXPECT_EQ(r.bundleFlag, 1) << "registration: the output bar's package";
                EXPECT_EQ(r.bundleAmount, kRegBundle) << "registration: the output bar's package";
            }
            if (r.operationType == 7) {
                EXPECT_EQ(r.amount, kBundle) << "bundle time: the output bar";
            }
            if (r.operationType == 2) {
                const bool room = r.GetNetId() == QLatin1String("G0000004");
                const char* op = room ? "room check-out" : "temporary user's check-out";
                EXPECT_EQ(r.GetNetId(), room ? QStringLiteral("G0000004") : QStringLiteral("R0000001")) << op;
                EXPECT_EQ(r.refundTotal, room ? kRoomRefund : kTempRefund) << op << ": the output bar";
                EXPECT_EQ(r.deposit, room ? kRoomDeposit : kTempDeposit) << op << ": the output bar's deposit";
            }
        }

        EXPECT_FALSE(m_cashier->IsOnDuty()) << "hand-over: still on duty";
        checkTheReport();
    }

    // The A4 report: each figure the shift's, every printed total the sum of
    // the rows printed above it, as its formula says.
    void checkTheReport()
    {
        const nomi::reports::ShiftReportBuild built = nomi::reports::buildShiftReport(nomi::reports::vekReportEdition(), m_reportXml);
        ASSERT_TRUE(built.report) << "A4 report: " << built.message.toStdString() << m_reportXml.toStdString();
        const nomi::reports::Report& report = *built.report;
        // The figure a field prints (cents); nullopt: not printed.
        auto printed = [&](const char* name) -> std::optional<qint64> {
            const nomi::reports::ReportControl* field = report.control(QLatin1String(name));
            if (field == nullptr || !field->visible)
                return std::nullopt;
            const QString text = nomi::reports::shownText(*field);
            const qsizetype dot = text.indexOf(QLatin1Char('.'));
            bool whole = false, part = false;
            const qint64 yuanPart = text.left(dot).toLongLong(&whole);
            const qint64 cents = text.mid(dot + 1).toLongLong(&part);
            EXPECT_TRUE(dot > 0 && whole && part && text.size() == dot + 3) << name << ": " << text.toStdString();
            return (text.startsWith(QLatin1Char('-')) ? -1 : 1) * (qAbs(yuanPart) * 100 + cents);
        };
        for (const auto& [name, cents] : std::initializer_list<std::pair<const char*, qint64>>{
                 {"fldCredit", kCredits}, {"fldReturn", kRefunds}, {"fldDeposit", kRegDeposit},
                 {"fldCashSold", kCashSale}, {"fldPayCard", kPointCard}, {"fldStoreIn", kStockIn},
                 {"fldPayout", 0}, {"fldShiftIn", kIncome}, {"fldRemain", kReserve},
                 {"fldAllCash", kIncome + kReserve}, {"fldNextRemain", 0}, {"fldFetch", kIncome + kReserve},
                 {"fldCreditCard", kCardCredit}, {"fldCardSold", kAccountNet}})
            EXPECT_EQ(printed(name), std::optional<qint64>(cents)) << "A4 report: the field " << name;
        const auto value = [&](const char* name) { return printed(name).value_or(0); };
        EXPECT_EQ(value("fldShiftIn"), value("fldCredit") - value("fldReturn") + value("fldCashSold") +
                                           value("fldPayCard") - value("fldStoreIn") - value("fldPayout") +
                                           value("fldDeposit"))
            << "A4 report: the shift income is not the sum of the rows above it";
        EXPECT_EQ(value("fldAllCash"), value("fldShiftIn") + value("fldRemain")) << "A4 report: the total cash";
        EXPECT_EQ(value("fldFetch"), value("fldAllCash") - value("fldNextRemain")) << "A4 report: the amount handed in";
        const nomi::reports::ReportControl* formula = report.control(QStringLiteral("Label10"));
        ASSERT_TRUE(formula);
        for (const char* term : {"充值金额", "退款金额", "现金购物", "点卡销售", "采购支出", "其他支出", "押金"})
            EXPECT_TRUE(formula->text.contains(QString::fromUtf8(term)))
                << "A4 report: the formula has no " << term << ": " << formula->text.toStdString();
    }

    qint64 m_cashBefore = 0;
    int m_newMember = 0; // the account opened in the registration
    qint64 m_pointsAtStart = 0;
    qint64 m_pointsBefore = 0; // A1000001's points at the center as the exchange begins
    QMap<QString, qint64> m_totals; // the duty's figures at the center before the hand-over
    QStringList m_handOverBoxes;
    QString m_reportXml; // the running shift's A4 report, as the dialog handed it over
    QMap<QString, QString> m_receiptsOf;
    QMap<QString, QString> m_screens; // what an operation's window showed at its end
};

TEST_F(ReconcileTest, AShiftReconciles)
{
    ASSERT_NO_FATAL_FAILURE(runShift(false));
    checkTheBooks();
    EXPECT_EQ(m_handOverBoxes, (QStringList{QStringLiteral("alice，您确定要下班吗？"),
                                            QStringLiteral("alice，您已成功下班！谢谢！")}));
}

TEST_F(ReconcileTest, AShiftReconcilesWithEachOperationsRowsRefusedOnce)
{
    ASSERT_NO_FATAL_FAILURE(runShift(true));
    checkTheBooks();
}
