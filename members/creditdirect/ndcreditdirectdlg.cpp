/*
 * Builds the direct-credit form, queries one member and sends a single CreditDirect request per
 * OK. OK is disabled until OnBalanceReceived has shown the center's answer, and OnBeforeQuery
 * disables it again before the next query. OnOK copies the controls into the data members, checks
 * the member id and the amount, sends the request and, on success, queries again to refresh the
 * balances. The two combo boxes work by index, so the order of their items is part of the
 * request's meaning.
 */
#include "members/creditdirect/ndcreditdirectdlg.h"

#include "center/cashier/currentcashier.h"
#include "core/text/stringcontainer.h"
#include "core/util/money.h"
#include "members/credit/controltexts.h"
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
#include <QRegularExpressionValidator>

using namespace nomi::ui;

namespace {

// The largest amount one request may carry, in cents.
constexpr qint64 kMaxAmount = 999999;


using nomi::members::MoneyText;



} // namespace

CNDCreditDirectDlg::CNDCreditDirectDlg(QWidget* parent) : CNDDialogBase(IDD, parent)
{
    setWindowTitle(QStringLiteral(" 账户直充"));

    nomi::members::PlaceAccountRow(this, IDC_LABEL_NETID, IDC_NETID, IDC_QUERY);

    // The member and the three parts of the account.
    const nomi::members::MemberFieldRow rows[] = {
        {IDC_LABEL_NAME, u"用户姓名：", IDC_NAME},
        {IDC_LABEL_OPEN_NETBAR, u"开户网吧：", IDC_OPEN_NETBAR},
        {IDC_LABEL_PERSONAL_ID, u"证件号码：", IDC_PERSONAL_ID},
        {IDC_LABEL_USER_CLASS, u"用户级别：", IDC_USER_CLASS},
        {IDC_LABEL_CASH, u"无送账户：", IDC_CASH},
        {IDC_LABEL_USE_PRESENT, u"有送账户：", IDC_USE_PRESENT},
        {IDC_LABEL_CREDIT_PRESENT, u"赠送账户：", IDC_CREDIT_PRESENT},
        {IDC_LABEL_TOTAL, u"账户合计：", IDC_TOTAL},
    };
    nomi::members::PlaceMemberFields(this, rows, IDC_NAME, 34);

    // The operation.
    auto* operationLabel = nomi::members::FieldLabel(this, IDC_LABEL_OPERATION, QStringLiteral("操作类型："));
    m_OperationList = withId(new QComboBox(this), IDC_OPERATION);
    auto* accountLabel = nomi::members::FieldLabel(this, IDC_LABEL_ACCOUNT_TYPE, QStringLiteral("账户类型："));
    m_AccountTypeList = withId(new QComboBox(this), IDC_ACCOUNT_TYPE);
    auto* amountLabel = nomi::members::FieldLabel(this, IDC_LABEL_AMOUNT, QStringLiteral("金额："));
    m_AmountEdit = withId(new QLineEdit(this), IDC_AMOUNT);
    auto* yuanLabel = withId(new QLabel(QStringLiteral("元"), this), IDC_LABEL_YUAN);
    auto* ok = withId(new QPushButton(QStringLiteral("确定"), this), IDOK);
    placeControl(operationLabel, 7, 104, 50, 10);
    placeControl(m_OperationList, 60, 102, 92, 60);
    placeControl(accountLabel, 157, 104, 50, 10);
    placeControl(m_AccountTypeList, 210, 102, 92, 60);
    placeControl(amountLabel, 7, 124, 50, 10);
    placeControl(m_AmountEdit, 60, 121, 70, 16);
    placeControl(yuanLabel, 133, 124, 20, 10);
    placeControl(ok, 252, 146, 50, 14);
    setFixedSize(dialogUnitsToPixels(0, 0, 310, 168).size());

    // Digits and a point, at most 6 characters, in red.
    m_AmountEdit->setMaxLength(6);
    // The pattern admits any mix of digits and points, "1.2.3" included, and six characters can
    // hold 999999 yuan. OnOK therefore still has to parse the text and check its range.
    m_AmountEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]*")), m_AmountEdit));
    QPalette red = m_AmountEdit->palette();
    red.setColor(QPalette::Text, QColor(255, 0, 0));
    m_AmountEdit->setPalette(red);
}

CNDCreditDirectDlg::~CNDCreditDirectDlg() = default;

void CNDCreditDirectDlg::fillList(QComboBox* list, const QString& items)
{
    // The position of an item becomes the value sent. "加钱|减钱" gives index 0 for adding and 1 for
    // subtracting, so a translated text must keep the order and the number of its parts.
    list->clear();
    list->addItems(items.split(u'|'));
}

bool CNDCreditDirectDlg::OnInitDialog()
{
    // This dialog has no scan button, photo panel or state icons: only the
    // common dialog set-up.
    CCashierDialog::OnInitDialog();
    nomi::members::SpaceCaptions(this, {{IDC_LABEL_OPERATION, IDC_OPERATION},
                                        {IDC_LABEL_ACCOUNT_TYPE, IDC_ACCOUNT_TYPE},
                                        {IDC_LABEL_AMOUNT, IDC_AMOUNT}});
    fillList(m_OperationList, LoadTextOr(637, QStringLiteral("加钱|减钱")));
    fillList(m_AccountTypeList, LoadTextOr(638, QStringLiteral("无送账户|赠送账户|有送账户")));
    if (m_bAutoQuery)
        SetTimer(kAutoQueryTimer, 100);
    // The preset is to subtract from the account without present. The indexes are selected after
    // fillList, because an empty list has no item to select.
    m_nOperation = 1;
    m_nAccountType = 0;
    m_OperationList->setCurrentIndex(m_nOperation);
    m_AccountTypeList->setCurrentIndex(m_nAccountType);
    // Nothing has been queried yet; OnBalanceReceived enables the button.
    if (QWidget* ok = GetDlgItem(IDOK))
        ok->setEnabled(false);
    QWidget* netId = GetDlgItem(IDC_NETID);
    netId->setFont(GetFont(7));
    netId->setFocus();
    AddEnterKeyMap(IDC_NETID, IDC_QUERY);
    AddEnterKeyMap(IDC_AMOUNT, IDOK);
    return false;
}

bool CNDCreditDirectDlg::DoDataExchange(bool saveAndValidate)
{
    CNDDialogBase::DoDataExchange(saveAndValidate);
    if (saveAndValidate) {
        m_strAmount = m_AmountEdit->text().trimmed();
        m_nOperation = m_OperationList->currentIndex();
        m_nAccountType = m_AccountTypeList->currentIndex();
        return true;
    }
    nomi::members::SetControlTexts(this, {{IDC_NAME, m_strUserName},
                                          {IDC_OPEN_NETBAR, m_strOpenNetBarName},
                                          {IDC_PERSONAL_ID, m_strPersonalId},
                                          {IDC_USER_CLASS, m_strUserClassName},
                                          {IDC_CASH, m_strCashBalance},
                                          {IDC_USE_PRESENT, m_strUsePresent},
                                          {IDC_CREDIT_PRESENT, m_strCreditPresent},
                                          {IDC_TOTAL, m_strBalance}});
    m_AmountEdit->setText(m_strAmount);
    // An index with no item behind it is skipped and the present selection stays. This covers -1,
    // which currentIndex reports for an empty list.
    if (m_nOperation >= 0 && m_nOperation < m_OperationList->count())
        m_OperationList->setCurrentIndex(m_nOperation);
    if (m_nAccountType >= 0 && m_nAccountType < m_AccountTypeList->count())
        m_AccountTypeList->setCurrentIndex(m_nAccountType);
    return true;
}

void CNDCreditDirectDlg::OnTimer(int id)
{
    if (id == kAutoQueryTimer)
        OnAutoQueryTimer(id);
    else
        CNDDialogBase::OnTimer(id);
}

// ---- the query ----------------------------------------------------------------

void CNDCreditDirectDlg::OnBeforeQuery()
{
    // The old member's texts go before the new query runs, so a query that fails cannot leave his
    // balances standing beside the newly typed account.
    m_strUserName.clear();
    m_strOpenNetBarName.clear();
    m_strPersonalId.clear();
    m_strUserClassName.clear();
    m_strBalance.clear();
    m_strCashBalance.clear();
    m_strUsePresent.clear();
    m_strCreditPresent.clear();
    if (QWidget* ok = GetDlgItem(IDOK))
        ok->setEnabled(false);
}

void CNDCreditDirectDlg::OnBalanceReceived(CBalanceNewMethod& balance)
{
    // The base comes first: the lines below format the cent amounts it has filled in, and the user
    // name set here has to replace the base's.
    CNDDialogBase::OnBalanceReceived(balance);
    // The plain user name, without the sex.
    m_strUserName = balance.GetText(QStringLiteral("username"));
    m_strOpenNetBarName = m_strOpenNetBar;
    m_strCashBalance = MoneyText(m_nCashBalance);
    m_strUsePresent = MoneyText(m_nUsePresent);
    m_strCreditPresent = MoneyText(m_nCreditPresent);
    if (QWidget* ok = GetDlgItem(IDOK))
        ok->setEnabled(true);
    m_AmountEdit->setFocus();
}

bool CNDCreditDirectDlg::QueryLocalMember()
{
    // The base's result is not looked at, because the refusal is the same either way. With the
    // member id back at 0, OnOK returns before it builds a request.
    CNDDialogBase::QueryLocalMember();
    // Local users are not credited here: nothing of the record is shown and
    // no member is kept to act on.
    m_nMemberId = 0;
    m_strUserName.clear();
    m_strPersonalId.clear();
    m_strUserClassName.clear();
    m_strBalance.clear();
    MsgBox(LoadTextOr(9041, QStringLiteral("不允许本地用户进行账户直充")), MB_ICONINFORMATION);
    return false;
}

// ---- OK: the request ------------------------------------------------------------

void CNDCreditDirectDlg::OnOK()
{
    // The checks and the request below use the data members and not the controls, so the typed
    // amount and both selections must be copied over first.
    UpdateData(true);
    // For an account in state 2 the dialog closes with IDOK and no request is sent, so a result of
    // IDOK does not prove that money was moved.
    if (nomi::members::OnlineMemberList().GetNetIdState(m_strNetId) == 2) {
        EndDialog(IDOK);
        return;
    }
    if (m_nMemberId == 0)
        return;

    // The amount as typed, to the cent: nothing, 0 or a text that is no
    // amount is an input error.
    const std::optional<nomi::core::Money> amount = nomi::core::Money::Parse(m_strAmount);
    // "12.5" becomes 1250 cents and passes. "0.00" parses but is 0 cents, and "1.2.3" is no
    // amount; both end here with the tip.
    if (!amount || amount->Cents() <= 0) {
        ShowTipAt(IDC_AMOUNT, LoadTextOr(166, QStringLiteral("输入错误，请检查！")), true);
        m_AmountEdit->setFocus();
        return;
    }
    // The limit is 999999 cents, or 9999.99 yuan: "9999.9" passes with 999990 cents, while "10000"
    // gives 1000000 and is refused.
    if (amount->Cents() > kMaxAmount) {
        ShowTipAt(IDC_AMOUNT, LoadTextOr(185, QStringLiteral("金额必须小于1万！")), true);
        m_AmountEdit->setFocus();
        return;
    }

    CCreditDirectMethod direct;
    {
        // The inner block ends the wait cursor before any tip is shown.
        CWaitCursor wait;
        direct.SetMemberId(m_nMemberId);
        direct.SetInt(QStringLiteral("creditMode"), m_nOperation);
        direct.SetInt(QStringLiteral("amount"), int(amount->Cents()));
        // The account type counts from 1 in the request, so list index 0 is sent as 1 and index 2
        // as 3. The creditMode above is the list index unchanged.
        direct.SetUInt(QStringLiteral("accountType"), quint32(m_nAccountType + 1));
        nomi::center::currentCashier()->CreditDirect(direct);
    }
    if (direct.GetStatus() == 0) {
        // Both the member and the edit are emptied, since a later DoDataExchange(false) would
        // write m_strAmount back into the field. After a failure the amount stays for another try.
        m_strAmount.clear();
        m_AmountEdit->clear();
        OnQuery();
        ShowTipAt(IDOK, LoadTextOr(209, QStringLiteral("操作成功")), false);
    } else {
        ShowTipAt(IDOK, direct.GetStatusText(), true);
    }
}
