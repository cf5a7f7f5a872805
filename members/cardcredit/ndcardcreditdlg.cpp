#include "members/cardcredit/ndcardcreditdlg.h"

#include "center/cashier/currentcashier.h"
#include "center/cashier/pendingrows.h"
#include "core/config/cashierconfig.h"
#include "core/db/nomidal.h"
#include "core/log/applog.h"
#include "core/netbar/netbarconfig.h"
#include "core/text/stringcontainer.h"
#include "core/util/helpers.h"
#include "core/util/money.h"
#include "core/util/workfolder.h"
#include "members/credit/controltexts.h"
#include "members/credit/creditsteps.h"
#include "members/dialogs/dialogfields.h"
#include "members/dialogs/memberlookup.h"
#include "terminals/activememberlist.h"
#include "ui/base/controlid.h"
#include "ui/base/waitcursor.h"
#include "ui/controls/bcgpstatictips.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace nomi::ui;

namespace {

// The largest amount the request's field holds, in cents.
constexpr qint64 kMaxAmount = 999999;


using nomi::members::MoneyText;


QString inputError()
{
    return LoadTextOr(166, QStringLiteral("输入错误，请检查！"));
}

} // namespace

CNDCardCreditDlg::CNDCardCreditDlg(QWidget* parent)
    : CNDDialogBase(IDD, parent),
      m_CardList(std::make_unique<CCardListFile>(nomi::core::workPath(QStringLiteral("NomiConfig/cards.txt")),
                                                 &nomi::center::currentCashier()->Context().Clock()))
{
    setWindowTitle(QStringLiteral(" 充值卡充值"));

    nomi::members::PlaceAccountRow(this, IDC_LABEL_NETID, IDC_NETID, IDC_QUERY);

    // The member and the account.
    const nomi::members::MemberFieldRow rows[] = {
        {IDC_LABEL_NAME, u"用户姓名：", IDC_NAME},
        {IDC_LABEL_MEMBER_ID, u"会员号：", IDC_MEMBER_ID},
        {IDC_LABEL_OPEN_NETBAR, u"开户网吧：", IDC_OPEN_NETBAR},
        {IDC_LABEL_PERSONAL_ID, u"证件号码：", IDC_PERSONAL_ID},
        {IDC_LABEL_USER_CLASS, u"用户级别：", IDC_USER_CLASS},
        {IDC_LABEL_POINTS, u"积分：", IDC_POINTS},
        {IDC_LABEL_CASH, u"无送账户：", IDC_CASH},
        {IDC_LABEL_USE_PRESENT, u"有送账户：", IDC_USE_PRESENT},
        {IDC_LABEL_CREDIT_PRESENT, u"赠送账户：", IDC_CREDIT_PRESENT},
        {IDC_LABEL_TOTAL, u"账户合计：", IDC_TOTAL},
    };
    nomi::members::PlaceMemberFields(this, rows, IDC_NAME, 34);

    // The card.
    auto* serialLabel = nomi::members::FieldLabel(this, IDC_LABEL_CARD_SERIAL, QStringLiteral("卡号："));
    auto* serial = withId(new QLineEdit(this), IDC_CARD_SERIAL);
    auto* passwordLabel = nomi::members::FieldLabel(this, IDC_LABEL_CARD_PASSWORD, QStringLiteral("密码："));
    auto* password = withId(new QLineEdit(this), IDC_CARD_PASSWORD);
    password->setEchoMode(QLineEdit::Password);
    auto* typeLabel = nomi::members::FieldLabel(this, IDC_LABEL_CARD_TYPE, QStringLiteral("卡类型："));
    m_CardTypeList = withId(new QComboBox(this), IDC_CARD_TYPE);
    auto* amountLabel = nomi::members::FieldLabel(this, IDC_LABEL_AMOUNT, QStringLiteral("金额："));
    auto* amount = withId(new QLineEdit(this), IDC_AMOUNT);
    auto* readCard = withId(new QPushButton(QStringLiteral("读取充值卡(&D)"), this), IDC_READ_CARD);
    auto* credit = withId(new QPushButton(QStringLiteral("充值(&C)"), this), IDC_CREDIT);
    placeControl(serialLabel, 7, 122, 50, 10);
    placeControl(serial, 60, 120, 92, 14);
    placeControl(passwordLabel, 157, 122, 50, 10);
    placeControl(password, 210, 120, 92, 14);
    placeControl(typeLabel, 7, 140, 50, 10);
    placeControl(m_CardTypeList, 60, 138, 92, 40);
    placeControl(amountLabel, 157, 140, 50, 10);
    placeControl(amount, 210, 138, 92, 14);
    placeControl(readCard, 178, 162, 64, 14);
    placeControl(credit, 248, 162, 54, 14);
    setFixedSize(dialogUnitsToPixels(0, 0, 310, 184).size());
}

CNDCardCreditDlg::~CNDCardCreditDlg() = default;

bool CNDCardCreditDlg::OnInitDialog()
{
    CNDDialogBase::OnInitDialog();
    nomi::members::SpaceCaptions(this, {{IDC_LABEL_CARD_SERIAL, IDC_CARD_SERIAL},
                                        {IDC_LABEL_CARD_PASSWORD, IDC_CARD_PASSWORD},
                                        {IDC_LABEL_CARD_TYPE, IDC_CARD_TYPE},
                                        {IDC_LABEL_AMOUNT, IDC_AMOUNT}});
    if (m_bAutoQuery)
        SetTimer(kAutoQueryTimer, 100);
    SetEditFont();
    QWidget* netId = GetDlgItem(IDC_NETID);
    netId->setFont(GetFont(7));
    netId->setFocus();
    enable(IDC_CREDIT, false);
    enable(IDC_READ_CARD, false);
    m_CardTypeList->clear();
    m_CardTypeList->addItem(LoadTextOr(508, QStringLiteral("虚拟卡")));
    m_CardTypeList->addItem(LoadTextOr(510, QStringLiteral("真实卡")));
    m_nCardType = 0;
    m_CardTypeList->setCurrentIndex(0);
    AddEnterKeyMap(IDC_AMOUNT, IDC_CREDIT);
    AddEnterKeyMap(IDC_CARD_PASSWORD, IDC_CREDIT);
    AddEnterKeyMap(IDC_CARD_SERIAL, IDC_CREDIT);
    return false;
}

void CNDCardCreditDlg::enable(int controlId, bool enabled)
{
    if (QWidget* control = GetDlgItem(controlId))
        control->setEnabled(enabled);
}

void CNDCardCreditDlg::tipAt(int controlId, const QString& text, bool error)
{
    ShowTipAt(controlId, text, error);
    if (QWidget* control = GetDlgItem(controlId))
        control->setFocus();
}

bool CNDCardCreditDlg::DoDataExchange(bool saveAndValidate)
{
    CNDDialogBase::DoDataExchange(saveAndValidate);
    if (saveAndValidate) {
        m_strMemberNumber = GetWindowText(GetDlgItem(IDC_MEMBER_ID));
        m_strCardSerial = GetWindowText(GetDlgItem(IDC_CARD_SERIAL)).trimmed();
        m_strCardPassword = GetWindowText(GetDlgItem(IDC_CARD_PASSWORD));
        m_strAmount = GetWindowText(GetDlgItem(IDC_AMOUNT)).trimmed();
        m_nCardType = m_CardTypeList->currentIndex();
        return true;
    }
    nomi::members::SetControlTexts(this, {{IDC_NAME, m_strUserName},
                                          {IDC_MEMBER_ID, m_strMemberNumber},
                                          {IDC_OPEN_NETBAR, m_strOpenNetBar},
                                          {IDC_PERSONAL_ID, m_strPersonalId},
                                          {IDC_USER_CLASS, m_strUserClassName},
                                          {IDC_POINTS, m_strPoints},
                                          {IDC_CASH, m_strCashBalance},
                                          {IDC_USE_PRESENT, m_strUsePresent},
                                          {IDC_CREDIT_PRESENT, m_strCreditPresent},
                                          {IDC_TOTAL, m_strBalance},
                                          {IDC_CARD_SERIAL, m_strCardSerial},
                                          {IDC_CARD_PASSWORD, m_strCardPassword},
                                          {IDC_AMOUNT, m_strAmount}});
    if (m_nCardType >= 0 && m_nCardType < m_CardTypeList->count())
        m_CardTypeList->setCurrentIndex(m_nCardType);
    return true;
}

bool CNDCardCreditDlg::OnCommand(int id)
{
    switch (id) {
    case IDC_READ_CARD:
        OnReadCard();
        return true;
    case IDC_CREDIT:
        OnCredit();
        return true;
    default:
        return CNDDialogBase::OnCommand(id);
    }
}

void CNDCardCreditDlg::OnTimer(int id)
{
    if (id == kAutoQueryTimer)
        OnAutoQueryTimer(id);
    else
        CNDDialogBase::OnTimer(id);
}

// ---- the query ----------------------------------------------------------------

void CNDCardCreditDlg::OnCardChecked(unsigned cardId, unsigned memberId)
{
    m_strMemberNumber = QString::number(int(memberId));
    QueryBalance(memberId, cardId);
    if (QWidget* serial = GetDlgItem(IDC_CARD_SERIAL))
        serial->setFocus();
    UpdateData(false);
}

void CNDCardCreditDlg::OnBeforeQuery()
{
    m_strUserName.clear();
    m_strMemberNumber.clear();
    m_strOpenNetBar.clear();
    m_strPersonalId.clear();
    m_strUserClassName.clear();
    m_strPoints.clear();
    m_strCashBalance.clear();
    m_strUsePresent.clear();
    m_strCreditPresent.clear();
    m_strBalance.clear();
    m_strCardSerial.clear();
    m_strCardPassword.clear();
    m_strAmount.clear();
    m_nCardType = 0;
    enable(IDC_CREDIT, false);
}

void CNDCardCreditDlg::OnBalanceReceived(CBalanceNewMethod& balance)
{
    const nomi::members::AccountTexts account = nomi::members::AccountTextsOf(balance);
    m_strMemberName = balance.GetText(QStringLiteral("memberName"));
    m_strUserName = account.userName;
    m_strPersonalId = account.personalId;
    m_nUserClassId = account.userClassId;
    m_strUserClassName = account.userClassName;
    m_strOpenNetBar = account.openNetBarName;
    m_strCashBalance = account.cashBalance;
    m_strUsePresent = account.usePresent;
    m_strCreditPresent = account.creditPresent;
    m_strBalance = account.total;
    m_strPoints = account.points;
    enable(IDC_CREDIT, true);
    enable(IDC_READ_CARD, true);
}

// ---- the card list ----------------------------------------------------------------

void CNDCardCreditDlg::OnReadCard()
{
    if (!m_CardList->ReadNext())
        return;
    if (!m_CardList->IsNotExpired()) {
        m_CardList->RemoveCurrent();
        return;
    }
    UpdateData(true);
    m_strCardSerial = m_CardList->GetCardSerial();
    m_strCardPassword = m_CardList->GetPassword();
    m_nCardType = m_CardList->GetTypeFlag();
    m_strAmount = MoneyText(m_CardList->GetAmount());
    enable(IDC_AMOUNT, m_CardList->GetClassId() == 99);
    UpdateData(false);
}

// ---- the credit ---------------------------------------------------------------------

void CNDCardCreditDlg::OnCredit()
{
    UpdateData(true);
    const int memberId = m_strMemberNumber.toInt();
    if (!nomi::members::OnlineMemberList().IsCreditAllowed(memberId))
        return;

    // The card as typed: serial and password are needed, and the serial must
    // fit the request whole (a cut serial names another card).
    if (m_strCardSerial.isEmpty() || m_strCardSerial.size() > kCardSerialLength) {
        tipAt(IDC_CARD_SERIAL, inputError(), true);
        return;
    }
    if (m_strCardPassword.isEmpty()) {
        tipAt(IDC_CARD_PASSWORD, inputError(), true);
        return;
    }
    // The amount to the cent; nothing typed sends 0.
    qint64 cents = 0;
    if (!m_strAmount.isEmpty()) {
        const std::optional<nomi::core::Money> amount = nomi::core::Money::Parse(m_strAmount);
        if (!amount) {
            tipAt(IDC_AMOUNT, inputError(), true);
            return;
        }
        if (amount->Cents() > kMaxAmount) {
            tipAt(IDC_AMOUNT, LoadTextOr(185, QStringLiteral("金额必须小于1万！")), true);
            return;
        }
        cents = amount->Cents();
    }

    const QString category = m_nCardType == 1 ? QStringLiteral("ZS") : QStringLiteral("XN");
    CCardCreditNewMethod credit;
    {
        CWaitCursor wait;
        credit.SetCategory(category);
        credit.SetCardPwd(m_strCardPassword);
        credit.SetMemberId(quint32(memberId));
        credit.SetCardSerial(m_strCardSerial);
        credit.SetUInt(QStringLiteral("amount"), quint32(cents));
        nomi::center::currentCashier()->CardCreditNew(credit);
    }
    const int status = credit.GetStatus();
    if (status == 0) {
        // The card of the list leaves it only when it is the card credited:
        // the cashier may have typed another one after reading it.
        if (m_CardList->GetCardSerial().trimmed() == m_strCardSerial)
            m_CardList->RemoveCurrent();
        storeCardCredited(credit, category, memberId);
        m_strCardPassword.clear();
        m_strAmount.clear();
        m_strCardSerial.clear();
        UpdateData(false);
        enable(IDC_CREDIT, false);
        enable(IDC_READ_CARD, false);
        OnQuery();
    }
    ShowTipAt(IDC_CREDIT, credit.GetStatusText(), status != 0);
}

void CNDCardCreditDlg::storeCardCredited(const CCardCreditNewMethod& credit, const QString& category, int memberId)
{
    const auto& context = nomi::center::currentCashier()->Context();
    CCreditedInfo row;
    row.creditDate = nomi::core::CompactTimeToText(credit.GetText(QStringLiteral("tranTime")));
    row.netBarId = context.NetBar().GetNetBarId();
    row.refNo = credit.GetInt(QStringLiteral("refNo"));
    row.serialNo = credit.GetRequestSerialNo();
    row.memberId = memberId;
    row.creditAmount = credit.GetInt(QStringLiteral("Amount"));
    row.category = category;
    row.cardSerial = m_strCardSerial;
    row.creditPresent = credit.GetInt(QStringLiteral("creditPresent"));
    row.operatorName = nomi::center::currentCashier()->GetName();
    row.CashRegisterID = context.Settings().GetCashRegisterID();
    row.classId = m_nUserClassId;
    // Kept for a later pass when the database cannot take it: the center
    // has already credited the card. The cashier is told.
    nomi::center::CPendingRows::StoreCardCredited(row);
}
