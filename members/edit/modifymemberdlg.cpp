/*
 * Fetches a member's record from the center, lets the cashier edit it and sends the changes back
 * under the member's password. A query first empties the members (OnBeforeQuery); OnCardChecked
 * then asks for the balance, OnBalanceReceived fills the members from the answer, and
 * UpdateData(false) shows them. OnModify goes the other way: it reads the controls, checks the ID
 * number and the characters, and sends one request. Sex and ID type bypass the data exchange and
 * live in their combo boxes. Three values the center gave (member name, opening net bar, old ID
 * number) are kept unseen or unedited for the request.
 */
#include "members/edit/modifymemberdlg.h"

#include "center/cashier/currentcashier.h"
#include "core/netbar/netbarconfig.h"
#include "core/text/gbkfit.h"
#include "core/text/stringcontainer.h"
#include "core/util/idnumber.h"
#include "core/util/money.h"
#include "members/dialogs/dialogfields.h"
#include "ui/base/controlid.h"
#include "ui/base/waitcursor.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>

#include <tuple>

using namespace nomi::ui;

namespace {

// ID types of the resident ID card (first and second generation).
bool isIdCardType(int idType)
{
    // These numbers are the item data of the ID type box, not positions in it; they decide whether
    // OnModify checks the ID number.
    return idType == 11 || idType == 12;
}

} // namespace

CModifyMemberDlg::CModifyMemberDlg(QWidget* parent) : CNDDialogBase(IDD, parent)
{
    setWindowTitle(QStringLiteral(" 修改用户资料"));
    auto label = [this](const char* text, int id) { return withId(new QLabel(QString::fromUtf8(text), this), id); };
    auto value = [this](int id) {
        auto* l = withId(new QLabel(this), id);
        l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        return l;
    };

    placeControl(label("上网账号：", IDC_STATIC_ACCOUNT), 10, 12, 50, 10);
    placeControl(withId(new QLineEdit(this), IDC_NETID), 62, 8, 120, 16);
    placeControl(withId(new QPushButton(QStringLiteral("查询(&Q)"), this), IDC_QUERY), 188, 8, 62, 16);

    placeControl(label("用户号：", IDC_STATIC_MEMBERID), 10, 34, 50, 10);
    placeControl(value(IDC_MEMBERID), 62, 32, 65, 13);
    placeControl(label("用户级别：", IDC_STATIC_CLASS), 133, 34, 50, 10);
    placeControl(value(IDC_CLASS), 185, 32, 65, 13);
    placeControl(label("开户网吧：", IDC_STATIC_OPENNETBAR), 10, 52, 50, 10);
    placeControl(value(IDC_OPENNETBAR), 62, 50, 65, 13);
    placeControl(label("账户合计：", IDC_STATIC_TOTAL), 133, 52, 50, 10);
    placeControl(value(IDC_TOTAL), 185, 50, 65, 13);

    placeControl(label("姓名：", IDC_STATIC_NAME), 10, 74, 50, 10);
    placeControl(withId(new QLineEdit(this), IDC_NAME_EDIT), 62, 71, 65, 14);
    placeControl(label("性别：", IDC_STATIC_SEX), 133, 74, 50, 10);
    m_cboSex = withId(new QComboBox(this), IDC_SEX);
    placeControl(m_cboSex, 185, 71, 65, 60);
    placeControl(label("证件类型：", IDC_STATIC_IDTYPE), 10, 93, 50, 10);
    m_cboIdType = withId(new QComboBox(this), IDC_IDTYPE);
    placeControl(m_cboIdType, 62, 90, 188, 100);
    placeControl(label("证件号码：", IDC_STATIC_IDNUMBER), 10, 112, 50, 10);
    placeControl(withId(new QLineEdit(this), IDC_IDNUMBER), 62, 109, 188, 14);

    placeControl(label("修改资料需要用户密码，请输入：", IDC_STATIC_PASSWORD), 10, 132, 240, 10);
    m_edtPassword = withId(new QLineEdit(this), IDC_PASSWORD);
    m_edtPassword->setEchoMode(QLineEdit::Password);
    placeControl(m_edtPassword, 62, 145, 110, 14);
    m_btnModify = withId(new QPushButton(QStringLiteral("修改资料(&M)"), this), IDC_MODIFY);
    placeControl(m_btnModify, 180, 144, 70, 16);
    setFixedSize(dialogUnitsToPixels(0, 0, 260, 170).size());
}

bool CModifyMemberDlg::OnInitDialog()
{
    CNDDialogBase::OnInitDialog();
    nomi::members::SpaceCaptions(this, {{IDC_STATIC_ACCOUNT, IDC_NETID},
                                        {IDC_STATIC_MEMBERID, IDC_MEMBERID},
                                        {IDC_STATIC_CLASS, IDC_CLASS},
                                        {IDC_STATIC_OPENNETBAR, IDC_OPENNETBAR},
                                        {IDC_STATIC_TOTAL, IDC_TOTAL},
                                        {IDC_STATIC_NAME, IDC_NAME_EDIT},
                                        {IDC_STATIC_SEX, IDC_SEX},
                                        {IDC_STATIC_IDTYPE, IDC_IDTYPE},
                                        {IDC_STATIC_IDNUMBER, IDC_IDNUMBER}});
    // The password field, under its own caption, stands in the fields'
    // column all the same; its right edge stays clear of the button.
    if (QWidget* account = GetDlgItem(IDC_NETID)) {
        // The left edge alone moves: the rectangle runs from the account edit's x and the old top
        // to the old bottom-right corner, so the width changes while the height and the right edge
        // stay. It reads the account edit's position, so it must follow SpaceCaptions, which
        // arranges that row.
        const QRect r = m_edtPassword->geometry();
        m_edtPassword->setGeometry(QRect(QPoint(account->x(), r.top()), r.bottomRight()));
    }
    m_cboSex->clear();
    // The order of the two items is part of the data: index 0 stands for sex 0 and index 1 for sex
    // 1. OnBalanceReceived selects by that rule and OnModify sends the index itself as "sex", so
    // sorting or inserting an item would change what the center stores.
    m_cboSex->addItem(LoadTextOr(136, QStringLiteral("男")));
    m_cboSex->addItem(LoadTextOr(137, QStringLiteral("女")));
    m_cboSex->setCurrentIndex(0);
    m_cboIdType->clear();
    // The type's number travels as item data, so the order of the configured list does not matter:
    // OnBalanceReceived looks the number up with findData and OnModify reads it back with
    // currentData. The clear() before keeps a second opening from listing the types twice.
    for (const CIdNameInfo& type : nomi::center::currentCashier()->Context().NetBar().GetIdTypes())
        m_cboIdType->addItem(type.name, type.id);

    SetEditFont();
    // There is no member to change yet; OnCardChecked enables the button once a balance answer has
    // been read.
    m_btnModify->setEnabled(false);
    if (QWidget* account = GetDlgItem(IDC_NETID)) {
        account->setFont(GetFont(5));
        account->setFocus();
    }
    AddEnterKeyMap(IDC_NETID, IDC_QUERY);
    AddEnterKeyMap(IDC_PASSWORD, IDC_MODIFY);
    return false;
}

// Moves the password, name and ID number both ways and the four display texts outward. The combo
// boxes are absent on purpose: their state is set in OnBalanceReceived and read in OnModify.
bool CModifyMemberDlg::DoDataExchange(bool saveAndValidate)
{
    const auto exchange = [this, saveAndValidate](int id, QString& text) { ExchangeText(id, text, saveAndValidate); };
    exchange(IDC_PASSWORD, m_strPwd);
    exchange(IDC_NAME_EDIT, m_strName);
    exchange(IDC_IDNUMBER, m_strIdNumber);
    if (!saveAndValidate) {
        // Read-only texts: shown, never read back.
        exchange(IDC_MEMBERID, m_strMemberIdText);
        exchange(IDC_CLASS, m_strClassName);
        exchange(IDC_OPENNETBAR, m_strOpenNetBarName);
        exchange(IDC_TOTAL, m_strTotal);
    }
    return CNDDialogBase::DoDataExchange(saveAndValidate);
}

bool CModifyMemberDlg::OnCommand(int id)
{
    // The modify button is the one command handled here; the others, the account query among them,
    // go to the base.
    if (id == IDC_MODIFY) {
        OnModify();
        return true;
    }
    return CNDDialogBase::OnCommand(id);
}

void CModifyMemberDlg::setEditingEnabled(bool enabled)
{
    for (int id : {IDC_PASSWORD, IDC_NAME_EDIT, IDC_IDNUMBER, IDC_IDTYPE})
        if (QWidget* control = GetDlgItem(id))
            control->setEnabled(enabled);
}

// Empties the members, not the controls; the screen follows at the next UpdateData(false). The
// password goes too, so one typed for the member before is not carried over to the next. The
// account text stays, being the query's input.
void CModifyMemberDlg::OnBeforeQuery()
{
    m_strPwd.clear();
    m_strName.clear();
    m_strMemberIdText.clear();
    m_strOpenNetBarName.clear();
    m_strIdNumber.clear();
    m_strClassName.clear();
    m_strTotal.clear();
    m_strKeptMemberName.clear();
    m_nOpenNetBarId = 0;
    m_strOldPersonalId.clear();
    m_btnModify->setEnabled(false);
}

void CModifyMemberDlg::OnCardChecked(unsigned, unsigned memberId)
{
    m_strMemberIdText = QString::number(int(memberId));
    // QueryBalance has to run before UpdateData(false) below: its answer fills the members through
    // OnBalanceReceived, and the exchange then puts them on the screen. The result also decides
    // whether the modify button comes on.
    const bool found = QueryBalance(m_nMemberId, m_nCardId);
    // An account refused earlier left the editing controls off.
    setEditingEnabled(true);
    m_btnModify->setEnabled(found);
    m_edtPassword->setFocus();
    UpdateData(false);
}

void CModifyMemberDlg::OnCardNotRegistered(unsigned cardId)
{
    // Without a member there is nothing to edit, so the fields stay off until a later query
    // reaches OnCardChecked. The base then does its own handling of the refusal.
    setEditingEnabled(false);
    m_btnModify->setEnabled(false);
    if (QWidget* account = GetDlgItem(IDC_NETID))
        account->setFocus();
    CNDDialogBase::OnCardNotRegistered(cardId);
}

void CModifyMemberDlg::OnBalanceReceived(CBalanceNewMethod& balance)
{
    auto number = [&balance](const char* name) { return balance.GetInt(QLatin1String(name)); };
    auto text = [&balance](const char* name) { return balance.GetText(QLatin1String(name)); };
    const CNetBarConfig& netBar = nomi::center::currentCashier()->Context().NetBar();

    m_strName = text("username");
    // The number is kept twice. m_strIdNumber follows the edit, while m_strOldPersonalId keeps
    // what the center had and is sent as "oldPersonalId", so the request carries both the old and
    // the new number.
    m_strOldPersonalId = m_strIdNumber = text("personalId");
    m_nOpenNetBarId = number("openNetbarId");
    m_strOpenNetBarName = netBar.GetNetBarNameById(m_nOpenNetBarId);
    m_strClassName = netBar.GetUserClassName(number("userClass"));
    m_strKeptMemberName = text("memberName");
    // Sex 0 selects the first item and every other value the second, so the index stays within the
    // two items.
    m_cboSex->setCurrentIndex(number("sex") == 0 ? 0 : 1);
    const int typeIndex = m_cboIdType->findData(number("idType"));
    if (typeIndex >= 0)
        m_cboIdType->setCurrentIndex(typeIndex);
    m_strTotal = balance.TotalBalance().ToText();
}

void CModifyMemberDlg::OnModify()
{
    CWaitCursor wait;
    // The checks and the request below read the members, so the controls must be copied into them
    // first.
    UpdateData(true);

    // With an empty list currentData() is an invalid variant and toInt() gives 0, which counts as
    // no ID card type. For types other than 11 and 12 the number's form is not checked here.
    const int idType = m_cboIdType->currentData().toInt();
    if (isIdCardType(idType) && !CIdNumber(m_strIdNumber).IsValid()) {
        ShowTipAt(IDC_IDNUMBER, LoadTextOr(234, QStringLiteral("身份证号码有误，请检查！")), true);
        if (QWidget* edit = GetDlgItem(IDC_IDNUMBER))
            edit->setFocus();
        return;
    }
    // The center keeps the data in GBK: a character outside it would come
    // back as "?". Refused at its field.
    for (const auto& [control, caption, text] : {std::tuple{int(IDC_NAME_EDIT), int(IDC_STATIC_NAME), m_strName},
                                                 std::tuple{int(IDC_IDNUMBER), int(IDC_STATIC_IDNUMBER), m_strIdNumber}}) {
        // The name is tried before the ID number and the first field with such characters ends the
        // method, so one tip appears at a time. Its text is built from the field's own caption and
        // the characters found.
        const QString outside = nomi::core::CharactersOutsideGbk(text);
        if (outside.isEmpty())
            continue;
        ShowTipAt(control, nomi::core::OutsideGbkWords(GetWindowText(GetDlgItem(caption)), outside), true);
        if (QWidget* edit = GetDlgItem(control))
            edit->setFocus();
        return;
    }

    CModifyMemberNewMethod modify;
    // The index can be sent as it is because the items were added in the order of the center's
    // values, 0 and 1.
    modify.SetInt(QStringLiteral("sex"), m_cboSex->currentIndex());
    modify.SetText(QStringLiteral("username"), m_strName);
    modify.SetInt(QStringLiteral("idType"), idType);
    modify.SetText(QStringLiteral("personalId"), m_strIdNumber);
    modify.SetText(QStringLiteral("oldPersonalId"), m_strOldPersonalId);
    modify.SetInt(QStringLiteral("openNetBarId"), m_nOpenNetBarId);
    modify.SetPassword(m_strPwd);
    // The member name has no control in this dialog; the one received with the balance goes back
    // unchanged.
    modify.SetMemberName(m_strKeptMemberName);
    modify.SetText(QStringLiteral("countryId"), QStringLiteral("CN"));
    // The call works on the request object itself: the status and its text are read from modify
    // afterwards.
    nomi::center::currentCashier()->ModifyMemberNew(modify);

    if (modify.GetStatus() == 0) {
        // The button stays off until the next query. m_strOldPersonalId still holds the number
        // from before the change, so a second request from the same data would name an old ID
        // number that may no longer be the center's. After a failure the button stays on, and the
        // cashier can correct the password or a field and try again.
        m_btnModify->setEnabled(false);
        if (QWidget* query = GetDlgItem(IDC_QUERY))
            query->setFocus();
        ShowTipAt(IDC_MODIFY, LoadTextOr(204, QStringLiteral("用户资料修改成功！")), false);
    } else {
        ShowTipAt(IDC_MODIFY, modify.GetStatusText(), true);
    }
}
