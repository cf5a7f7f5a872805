// The credit-and-refund dialog: its controls and their layout, opening and
// the account hand-over, the display of the account a query found, the
// commands and keys, and the real-name code's entry. The credit, the
// refund and the bundle time are in creditdlgcredit.cpp,
// creditdlgrefund.cpp and creditdlgbundle.cpp.

#include "members/creditrefund/creditdlg.h"

#include "center/cashier/cashierhelpers.h"
#include "center/cashier/cashierneighbours.h"
#include "center/cashier/cashierops.h"
#include "center/cashier/cashierops_shown.h"
#include "center/cashier/cashiertexts.h"
#include "center/cashier/currentcashier.h"
#include "center/cashier/pendingrows.h"
#include "core/config/cashierconfig.h"
#include "core/db/nomidal.h"
#include "core/log/applog.h"
#include "core/netbar/netbarconfig.h"
#include "core/text/stringcontainer.h"
#include "core/util/helpers.h"
#include "core/util/money.h"
#include "members/credit/controltexts.h"
#include "members/credit/creditsteps.h"
#include "members/creditrefund/creditdlgpeers.h"
#include "members/current/currentmember.h"
#include "members/dialogs/dialogfields.h"
#include "members/dialogs/memberlookup.h"
#include "members/receipts/printtemplates.h"
#include "members/receipts/receiptprinter.h"
#include "terminals/activememberlist.h"
#include "terminals/cashierlinks.h"
#include "ui/base/controlid.h"
#include "ui/base/guifont.h"
#include "ui/base/waitcursor.h"
#include "ui/controls/bcgpstatictips.h"
#include "ui/controls/nofocuslinkbutton.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

#include <algorithm>
#include <optional>

using namespace nomi::ui;

namespace {

using nomi::members::CurrentCashierContext;

using nomi::members::MoneyText;

using nomi::members::WriteDialogLog;

// The open dialog of the program.
QPointer<CCreditDlg> s_openDialog;

// The buttons an action disables while it runs.
constexpr int kActionButtons[] = {IDOK,
                                  CCreditDlg::IDC_CREDIT_PRINT,
                                  CCreditDlg::IDC_REPRINT,
                                  CCreditDlg::IDC_REFUND,
                                  CCreditDlg::IDC_BUNDLETIME,
                                  CCreditDlg::IDC_LOGOFF,
                                  CCreditDlg::IDC_CANCEL_ACTIVATION,
                                  CCreditDlg::IDC_CONSUME,
                                  CNDDialogBase::IDC_QUERY};

// A COLORREF keeps red in its lowest byte and blue in its third, the reverse of the usual RRGGBB
// notation, so 0x0000FF is red and 0xFF0000 is blue.
constexpr COLORREF kRed = 0x0000FF;
constexpr COLORREF kBlue = 0xFF0000;

// Takes the bytes apart from the lowest up: kBlue, 0xFF0000, gives 0, 0 and 255 and so "color:
// rgb(0, 0, 255);".
QString colourStyle(COLORREF colour)
{
    return QStringLiteral("color: rgb(%1, %2, %3);").arg(colour & 0xFF).arg((colour >> 8) & 0xFF).arg((colour >> 16) & 0xFF);
}

} // namespace

// Creates the controls at their template positions, in dialog units. OnInitDialog later shifts
// some of them in pixels to fit the language shown, so a position changed here also moves the
// starting point of that adjustment.
CCreditDlg::CCreditDlg(QWidget* parent) : CNDDialogBase(IDD, parent)
{
    setWindowTitle(QStringLiteral(" 充值退款"));
    using nomi::members::FieldLabel;
    using nomi::members::FieldValue;

    // The account.
    // Left of the account the member's state icon is drawn.
    placeControl(FieldLabel(this, IDC_ACCOUNT_LABEL, QStringLiteral("上网账号：")), 26, 11, 42, 10);
    m_NetIdEdit = withId(new QLineEdit(this), IDC_NETID);
    placeControl(m_NetIdEdit, 70, 6, 140, 20);
    placeControl(withId(new QPushButton(QStringLiteral("查询(&Q)"), this), IDC_QUERY), 214, 8, 52, 16);
    auto* logoff = withId(new QPushButton(QStringLiteral("远程下机"), this), IDC_LOGOFF);
    placeControl(logoff, 270, 8, 58, 16);

    // The member.
    struct Row {
        int labelId;
        const char16_t* text;
        int valueId;
    };
    const Row rows[] = {
        {IDC_NAME_LABEL, u"姓名：", IDC_NAME},
        {IDC_USERNO_LABEL, u"用户号：", IDC_USERNO},
        {IDC_PERSONALID_LABEL, u"证件号码：", IDC_PERSONALID},
        {IDC_OPENNETBAR_LABEL, u"开户网吧：", IDC_OPENNETBAR},
        {IDC_CLASS_LABEL, u"用户级别：", IDC_CLASS},
        {IDC_POINTS_LABEL, u"积分：", IDC_POINTS},
        {IDC_BIRTHDAY_LABEL, u"出生日期：", IDC_BIRTHDAY},
        {IDC_NATION_LABEL, u"民族：", IDC_NATION},
        {IDC_CASHBALANCE_LABEL, u"无送账户：", IDC_CASHBALANCE},
        {IDC_USEPRESENT_LABEL, u"有送账户：", IDC_USEPRESENT},
        {IDC_CREDITPRESENT_LABEL, u"赠送账户：", IDC_CREDITPRESENT},
        {IDC_RESERVE_LABEL, u"上网预留：", IDC_RESERVE},
        {IDC_DEPOSIT_LABEL, u"押金：", IDC_DEPOSIT},
    };
    // Lays the fields out in two columns, left to right and then down. Index 5 lands at x = 164, y
    // = 32 + 2 * 13 = 58; the thirteenth field, index 12, is alone in the last line at y = 110.
    // The two link buttons below use the free right half of that line, so one more field would
    // collide with them.
    for (size_t i = 0; i < std::size(rows); ++i) {
        const int x = int(i % 2) * 164;
        const int y = 32 + int(i / 2) * 13;
        QWidget* value = rows[i].valueId == IDC_NAME
                             ? static_cast<QWidget*>(withId(new CBCGPStaticTips(this), IDC_NAME))
                             : FieldValue(this, rows[i].valueId);
        placeControl(FieldLabel(this, rows[i].labelId, QString::fromUtf16(rows[i].text)), x + 1, y, 67, 10);
        placeControl(value, x + 70, y, 93, 10);
    }
    placeControl(withId(new CNoFocusLinkButton(QStringLiteral("消费记录"), this), IDC_CONSUME), 178, 110, 64, 12);
    placeControl(withId(new CNoFocusLinkButton(QStringLiteral("取消激活"), this), IDC_CANCEL_ACTIVATION), 246, 110,
                 84, 12);

    // The credit.
    auto* credit = withId(new QGroupBox(this), IDC_BUNDLE_GROUP);
    placeControl(credit, 4, 126, 324, 78);
    placeControl(FieldLabel(this, IDC_AMOUNT_LABEL, QStringLiteral("充值金额(元)：")), 6, 136, 78, 12);
    m_AmountEdit = withId(new QLineEdit(this), IDC_AMOUNT);
    placeControl(m_AmountEdit, 86, 132, 60, 20);
    placeControl(withId(new QPushButton(QStringLiteral("充值(&C)"), this), IDOK), 150, 133, 56, 18);
    placeControl(withId(new QPushButton(QStringLiteral("充值并打印"), this), IDC_CREDIT_PRINT), 210, 133, 56, 18);
    placeControl(withId(new QPushButton(QStringLiteral("重复打印(&T)"), this), IDC_REPRINT), 270, 133, 54, 18);
    placeControl(withId(new QCheckBox(QStringLiteral("进行无送充值(即不参与充值赠送)"), this), IDC_NOPRESENT), 12,
                 156, 250, 12);
    // Bundle time.
    placeControl(withId(new QPushButton(QStringLiteral("选择包时"), this), IDC_BUNDLETIME), 12, 174, 72, 18);
    const Row bundleRows[] = {
        {IDC_BUNDLE_REMAIN_LABEL, u"剩余时间", IDC_BUNDLE_REMAIN},
        {IDC_BUNDLE_PERIOD_LABEL, u"包时时段", IDC_BUNDLE_PERIOD},
        {IDC_BUNDLE_AMOUNT_LABEL, u"包时金额", IDC_BUNDLE_AMOUNT},
    };
    // The three columns start at 88, 168 and 248; the last ends at 324, inside the 328 units where
    // the group box stops.
    for (int i = 0; i < 3; ++i) {
        auto* caption = withId(new QLabel(QString::fromUtf16(bundleRows[i].text), this), bundleRows[i].labelId);
        caption->setAlignment(Qt::AlignCenter);
        placeControl(caption, 88 + i * 80, 172, 76, 10);
        auto* value = FieldValue(this, bundleRows[i].valueId);
        value->setAlignment(Qt::AlignCenter);
        placeControl(value, 88 + i * 80, 184, 76, 10);
    }

    // The refund.
    placeControl(withId(new QGroupBox(this), IDC_REFUND_GROUP), 4, 206, 324, 46);
    auto* refundableLabel = FieldLabel(this, IDC_REFUNDABLE_LABEL, QStringLiteral("可退金额(元)："));
    placeControl(refundableLabel, 6, 216, 78, 12);
    placeControl(FieldValue(this, IDC_REFUNDABLE), 86, 212, 64, 20);
    placeControl(FieldLabel(this, IDC_REFUND_PWD_LABEL, QStringLiteral("用户密码：")), 150, 216, 48, 12);
    auto* password = withId(new QLineEdit(this), IDC_REFUND_PWD);
    password->setEchoMode(QLineEdit::Password);
    placeControl(password, 200, 212, 66, 20);
    placeControl(withId(new QPushButton(QStringLiteral("退款(&R)"), this), IDC_REFUND), 270, 213, 54, 18);
    auto* status = withId(new QLabel(this), IDC_STATUS);
    status->setWordWrap(true);
    placeControl(status, 10, 236, 314, 12);

    auto* ownCard = withId(new QCheckBox(QStringLiteral("用户自带ID卡"), this), IDC_OWN_IDCARD);
    placeControl(ownCard, 200, 156, 100, 12);
    placeControl(withId(new QLabel(this), IDC_PHOTO_PLACE), 10, 256, 314, 2);
    setFixedSize(dialogUnitsToPixels(0, 0, 332, 260).size());

    // Digits and "." only, at most 4 characters; the amount is read exactly.
    m_AmountEdit->setMaxLength(4);
    // The pattern limits characters, not form: "1..2" and "." pass it, so a text accepted here is
    // not yet an amount.
    m_AmountEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]{0,4}")), m_AmountEdit));
    m_bDrawMemberIcon = true;
    // textEdited comes only from typing, not from setText, so filling the field in DoDataExchange
    // does not trigger this. Once the account text is changed, the buttons that act on the account
    // shown no longer match it, and the remembered credit is dropped so that it cannot be
    // reprinted under another account.
    connect(m_NetIdEdit, &QLineEdit::textEdited, this, [this] {
        SetActionEnabled(IDC_BUNDLETIME, false);
        setVisible(IDC_REPRINT, false);
        setVisible(IDC_CONSUME, false);
        setVisible(IDC_CANCEL_ACTIVATION, false);
        m_nLastCreditAmount = 0;
    });
    // Called on the thread that settles (the online-member check's worker):
    // the dialog follows on its own thread.
    m_settledListener = nomi::center::CCashierOps::AddSettledListener([this](int memberId, const QString& notice) {
        // With the dialog as context object, Qt drops the queued call if the dialog is destroyed
        // before it runs. The notice is captured by value because the caller's string may be gone
        // by then.
        QMetaObject::invokeMethod(
            this, [this, memberId, notice] { followSettled(memberId, notice); }, Qt::QueuedConnection);
    });
}

CCreditDlg::~CCreditDlg()
{
    // The registered callback holds a bare `this`, so the registration must not outlive the
    // object.
    nomi::center::CCashierOps::RemoveSettledListener(m_settledListener);
    if (s_openDialog == this)
        s_openDialog = nullptr;
}

// Null while no dialog is registered. OpenCreditDlgFor uses it to choose between handing the
// account over and opening a new dialog.
CCreditDlg* CCreditDlg::OpenDialog()
{
    return s_openDialog.data();
}

int CCreditDlg::DoModal()
{
    // With the cashier off duty nothing is shown, and the result is 0 instead of a modal result.
    if (!nomi::center::currentCashier()->IsOnDuty())
        return 0;
    const int result = CNDDialogBase::DoModal();
    // Cleared when the loop ends and not only in the destructor: the object may live on, and a
    // closed dialog must not be offered an account.
    if (s_openDialog == this)
        s_openDialog = nullptr;
    return result;
}

// ---- opening -------------------------------------------------------------------------------

bool CCreditDlg::OnInitDialog()
{
    CNDDialogBase::OnInitDialog();
    // Room for the texts of the language shown: the captions before their
    // values and fields, the credit buttons at the right end of their group.
    nomi::members::SpaceCaptions(this, {{IDC_ACCOUNT_LABEL, IDC_NETID},
                                        {IDC_NAME_LABEL, IDC_NAME},
                                        {IDC_USERNO_LABEL, IDC_USERNO},
                                        {IDC_PERSONALID_LABEL, IDC_PERSONALID},
                                        {IDC_OPENNETBAR_LABEL, IDC_OPENNETBAR},
                                        {IDC_CLASS_LABEL, IDC_CLASS},
                                        {IDC_POINTS_LABEL, IDC_POINTS},
                                        {IDC_BIRTHDAY_LABEL, IDC_BIRTHDAY},
                                        {IDC_NATION_LABEL, IDC_NATION},
                                        {IDC_CASHBALANCE_LABEL, IDC_CASHBALANCE},
                                        {IDC_USEPRESENT_LABEL, IDC_USEPRESENT},
                                        {IDC_CREDITPRESENT_LABEL, IDC_CREDITPRESENT},
                                        {IDC_RESERVE_LABEL, IDC_RESERVE},
                                        {IDC_DEPOSIT_LABEL, IDC_DEPOSIT},
                                        {IDC_AMOUNT_LABEL, IDC_AMOUNT},
                                        {IDC_REFUNDABLE_LABEL, IDC_REFUNDABLE},
                                        {IDC_REFUND_PWD_LABEL, IDC_REFUND_PWD}});
    // The account's caption stands right of the member's state icon, so it
    // is a column of its own: it ends with the member's captions below it,
    // and its field starts with their values.
    if (QWidget* account = GetDlgItem(IDC_ACCOUNT_LABEL), *name = GetDlgItem(IDC_NAME_LABEL); account && name) {
        // Moves the caption so that both right edges meet: with the name caption ending at pixel
        // 150 and the account caption at 120, it goes 30 to the right.
        const int shift = name->geometry().right() - account->geometry().right();
        account->move(account->x() + shift, account->y());
        KeepMemberIconLeftOf(account);
        const QRect field = m_NetIdEdit->geometry();
        const int left = GetDlgItem(IDC_NAME)->x();
        // The right edge stays and only the left one moves. QRect::right() is the last pixel
        // inside, hence the + 1: from left 140 to right 419 is a width of 280.
        m_NetIdEdit->setGeometry(QRect(left, field.top(), field.right() - left + 1, field.height()));
    }
    nomi::members::AlignButtonsRight(GetDlgItem(IDC_REPRINT)->geometry().right(),
                                     {GetDlgItem(IDOK), GetDlgItem(IDC_CREDIT_PRINT), GetDlgItem(IDC_REPRINT)});
    // Runs after AlignButtonsRight, which may have moved the credit button towards the field. The
    // field is cut to end five pixels before the button: with the button at 300 and the field at
    // 172 the width becomes 124, which ends it at 295.
    if (QWidget* ok = GetDlgItem(IDOK); m_AmountEdit->geometry().right() > ok->x() - 5)
        m_AmountEdit->resize(ok->x() - 5 - m_AmountEdit->x() + 1, m_AmountEdit->height());
    m_bigFont = CreateGuiFont(22, 900);
    for (int id : {int(IDC_AMOUNT), int(IDC_REFUNDABLE), int(IDC_REFUND_PWD), int(IDC_NETID)}) {
        if (QWidget* control = GetDlgItem(id))
            control->setFont(m_bigFont);
    }
    setVisible(IDC_QUERY, true);
    setVisible(IDC_OWN_IDCARD, false);
    setVisible(IDC_LOGOFF, false);
    // A credit needs a queried member, so the button starts disabled; OnBalanceReceived enables
    // it, as does QueryLocalMember for a local user.
    SetActionEnabled(IDOK, false);
    SetActionEnabled(IDC_REFUND, !m_strMemberNo.isEmpty());
    SetActionEnabled(IDC_CREDIT_PRINT, !m_strMemberNo.isEmpty());
    AddEnterKeyMap(IDC_AMOUNT, IDOK);
    AddEnterKeyMap(IDC_REFUND_PWD, IDC_REFUND);
    setVisible(IDC_REPRINT, false);
    setVisible(IDC_CONSUME, false);
    setVisible(IDC_CANCEL_ACTIVATION, false);
    SetActionEnabled(IDC_BUNDLETIME, false);
    // These calls also record a wanted state. Together with the calls above, every button in
    // kActionButtons gets an entry; without one, applyActionStates would fall back on the
    // control's current state and leave a button disabled by an action that way for good.
    SetActionEnabled(IDC_CONSUME, true);
    SetActionEnabled(IDC_CANCEL_ACTIVATION, true);
    SetActionEnabled(IDC_REPRINT, true);
    SetActionEnabled(IDC_LOGOFF, true);
    SetActionEnabled(IDC_QUERY, true);

    // With an account already given, the query is left to the timer, so it runs once the dialog is
    // open. Otherwise the cashier types the account first.
    if (m_bAutoQuery)
        SetTimer(kAutoQueryTimer, 100);
    else
        m_NetIdEdit->setFocus();
    UpdateData(false);
    updateColours();
    // Registered last, so that HandOverAccount only meets a dialog whose controls and states are
    // complete.
    s_openDialog = this;
    return true;
}

void CCreditDlg::OnTimer(int id)
{
    if (id != kAutoQueryTimer) {
        CNDDialogBase::OnTimer(id);
        return;
    }
    // One query per opening: the timer would otherwise go on firing every 100 ms.
    KillTimer(kAutoQueryTimer);
    m_bAutoQuery = false;
    if (m_bFromCardSwipe) {
        // The real-name code has just queried the member: its answer is the
        // current member's.
        CBalanceNewMethod& last = CCurrentMember::GetInstance()->BalanceMethod();
        // The ids are set before OnBalanceReceived, which looks up the online session by
        // m_nMemberId.
        m_nMemberId = last.GetMemberIdSet();
        m_nCardId = unsigned(last.GetParam(QStringLiteral("Cardid")).toUInt());
        // A failed answer, or one without a member id, is not shown; the fields stay as they were
        // at opening.
        if (last.GetStatus() == 0 && m_nMemberId != 0)
            OnBalanceReceived(last);
        UpdateData(false);
    } else if (!m_strNetId.isEmpty()) {
        // The account set before opening goes through the card check; OnCardChecked then asks for
        // the balance with the ids it receives.
        CheckCard(m_strNetId);
    }
}

// ---- the account hand-over -----------------------------------------------------------------------

int CCreditDlg::HandOverAccount(QString account)
{
    // A running action still works with the member shown, so he must not be exchanged under it.
    if (IsActionRunning())
        return 0;
    // A typed amount is meant for the member on screen; switching now could credit it to somebody
    // else.
    if (!m_AmountEdit->text().isEmpty())
        return 0;
    // The same account again, in whatever letter case, needs no new query: "ab12" equals "AB12".
    if (account.compare(m_strNetId, Qt::CaseInsensitive) == 0)
        return 0;
    m_strNetId = account;
    m_bFromCardSwipe = true;
    // Nothing of the account shown before may stay: not its last credit (a
    // reprint) nor its display.
    m_nMemberId = 0;
    m_nCardId = 0;
    // The order matters: OnBeforeQuery empties the fields and CheckCard may fill them again. The
    // other way round would wipe the new answer.
    OnBeforeQuery();
    CheckCard(m_strNetId);
    UpdateData(false);
    update();
    return 1;
}

// ---- the query -------------------------------------------------------------------------------------

void CCreditDlg::emptyDisplay()
{
    // Clears texts only, among them the typed amount and the refund password; the flags and
    // amounts behind them are reset by OnBeforeQuery. The screen changes with the next
    // UpdateData(false).
    m_strBundleRemain.clear();
    m_strBundlePeriod.clear();
    m_strBundleAmount.clear();
    m_strBundleStart.clear();
    m_strBundleEnd.clear();
    m_strAmount.clear();
    m_strUserName.clear();
    m_strMemberNo.clear();
    m_strOpenNetBarName.clear();
    m_strPersonalId.clear();
    m_strUserClassName.clear();
    m_strBalance.clear();
    m_strCashBalance.clear();
    m_strUsePresent.clear();
    m_strCreditPresent.clear();
    m_strReserve.clear();
    m_strRefundPwd.clear();
    m_strRefundable.clear();
    m_strDeposit.clear();
    m_strStatus.clear();
    m_strPoints.clear();
    m_strMemberPwd.clear();
    m_strBirthDate.clear();
    m_strNation.clear();
}

void CCreditDlg::OnBeforeQuery()
{
    // Resets what the previous account left behind before anything new is asked, so a failed query
    // shows an empty form and not a mixture of two members. The last credit goes as well, and with
    // it the reprint button.
    m_bHasBundle = false;
    m_nBundleTimeId = 0;
    m_nBundlePrice = 0;
    m_bNoPresent = false;
    m_bOwnIdCard = false;
    m_bOnline = false;
    m_nLastCreditAmount = 0;
    m_nLastCreditPresent = 0;
    m_bPrintReceipt = false;
    m_bQueriedLocally = false;
    m_LocalMember = CActiveMember();
    emptyDisplay();
    setVisible(IDC_REPRINT, false);
    SetActionEnabled(IDC_CREDIT_PRINT, false);
    SetActionEnabled(IDC_BUNDLETIME, false);
    SetActionEnabled(IDC_REFUND, false);
    UpdateData(false);
    updateColours();
}

void CCreditDlg::OnCardChecked(unsigned cardId, unsigned memberId)
{
    // QueryBalance takes the member id first, the reverse of this method's parameters. Both are
    // unsigned, so the compiler would not notice them swapped.
    QueryBalance(memberId, cardId);
    UpdateData(false);
}

void CCreditDlg::OnBalanceReceived(CBalanceNewMethod& balance)
{
    auto number = [&balance](const char* name) { return balance.GetInt(QLatin1String(name)); };
    auto text = [&balance](const char* name) { return balance.GetText(QLatin1String(name)).trimmed(); };

    // The base must run first: the total, the three account texts and the session lookup below use
    // values that it takes from the answer.
    CNDDialogBase::OnBalanceReceived(balance);
    m_bQueriedLocally = false;
    // Emptied before the lookup, so that a member who is not online does not keep the session of
    // the one shown before.
    m_OnlineMember = CActiveMember();
    nomi::members::OnlineMemberList().FindByMemberId(int(m_nMemberId), m_OnlineMember);

    CNetBarConfig& netBar = nomi::members::CurrentNetBar();
    m_strMemberNo = QString::number(int(balance.GetMemberIdSet()));
    m_strPoints = QString::number(number("currentPort"));
    m_strOpenNetBarName = m_strOpenNetBar;
    m_nDeposit = number("guarantyMoney");
    m_strDeposit = MoneyText(m_nDeposit);
    m_strCashBalance = MoneyText(m_nCashBalance);
    m_strUsePresent = MoneyText(m_nUsePresent);
    m_strCreditPresent = MoneyText(m_nCreditPresent);
    m_strReserve = MoneyText(m_nOnlineAmount);
    // The amount reserved for the running session is counted in with the three account parts, so
    // the total of an online member does not leave it out.
    m_nTotalBalance = int(nomi::core::TotalBalance(m_nCashBalance, m_nUsePresent, m_nCreditPresent, m_nOnlineAmount).Cents());

    m_strBirthDate.clear();
    m_strNation.clear();
    if (number("idType") == 99)
        readIdType99(balance);

    const int allowReturn = number("allowReturn");
    // With allowReturn above 0 the field shows what can be paid out: a returnAmount of 2000 and a
    // deposit of 1000 cents give 30 yuan. Otherwise it shows the account total, and the caption
    // set further down changes with it. The sum is made in 64 bits, so it cannot overflow int.
    m_strRefundable =
        allowReturn > 0 ? MoneyText(qint64(number("returnAmount")) + m_nDeposit) : MoneyText(m_nTotalBalance);
    m_strMemberPwd = number("isMember") == 0 ? balance.GetMemberPwd() : QString();

    // Emptied before the bundle is filled in. The line about the online terminal is written below
    // only when there is no bundle, so it does not replace a bundle's status.
    m_strStatus.clear();
    fillBundleTime(balance);

    // The buttons.
    SetActionEnabled(IDOK, true);
    SetActionEnabled(IDC_CREDIT_PRINT, true);
    setVisible(IDC_CONSUME, true);
    // Cancelling an activation is offered only where the net bar requires activation, and only
    // while the member is not online.
    setVisible(IDC_CANCEL_ACTIVATION, !m_bOnline && netBar.GetGintNeedActivation() == 1);
    if (m_bOnline) {
        // The center can forbid the log-off for a single account; the button is then hidden
        // although the member is online.
        setVisible(IDC_LOGOFF, number("disallowLogout") == 0);
        if (!m_bHasBundle)
            m_strStatus = nomi::util::formatText(LoadFormat(222, QStringLiteral("该用户正在终端%s上机！")), text("termId"));
    } else {
        setVisible(IDC_REFUNDABLE, true);
        setVisible(IDC_LOGOFF, false);
    }
    // The button and the password field follow the same condition, so a password cannot be typed
    // for a refund that is not allowed.
    SetActionEnabled(IDC_REFUND, allowReturn > 0);
    if (QWidget* password = GetDlgItem(IDC_REFUND_PWD))
        password->setEnabled(allowReturn > 0);
    SetWindowText(GetDlgItem(IDC_REFUNDABLE_LABEL), allowReturn > 0
                                                        ? LoadTextOr(520, QStringLiteral("可退金额(元)："))
                                                        : LoadTextOr(421, QStringLiteral("账户合计(元)：")));
    if (QWidget* refund = GetDlgItem(IDC_REFUND))
        SetWindowText(refund, LoadTextOr(518, QStringLiteral("退款(&R)")));
    // The button has two uses: without a bundle it chooses one, with a bundle it cancels it. Only
    // a bundle whose member is online leaves it disabled.
    SetActionEnabled(IDC_BUNDLETIME, !(m_bHasBundle && m_bOnline));
    SetWindowText(GetDlgItem(IDC_BUNDLETIME), m_bHasBundle ? LoadTextOr(435, QStringLiteral("取消包时(&C)"))
                                                           : LoadTextOr(489, QStringLiteral("选包时(&B)")));
    updateColours();

    // An idle temporary user is refunded at once, unless a refund is
    // already on its way (its log-off asks for the balance again).
    if (!IsActionRunning() && nomi::center::CanAutoRefund(balance, CurrentCashierContext().Clock().now())) {
        // The callers copy the members to the screen only after this method returns, so the
        // balance is put up here, before the refund starts.
        UpdateData(false);
        RefundSteps(true);
    }
    // Leaves the cursor where the amount is typed, so that the next Enter is taken as a credit.
    m_AmountEdit->setFocus();
    ShowPhoto();
}

void CCreditDlg::readIdType99(const CBalanceNewMethod& balance)
{
    // Called for idType 99 only; for other kinds of document both texts stay empty, as
    // OnBalanceReceived has just cleared them.
    const nomi::members::IdCardDetails details = nomi::members::IdCardDetailsOf(m_strPersonalId, balance);
    m_strBirthDate = details.birthDate;
    m_strNation = details.job;
}

bool CCreditDlg::QueryLocalMember()
{
    m_bQueriedLocally = true;
    if (!CNDDialogBase::QueryLocalMember())
        return false;
    // The money shown is his row's (another desk's credit or sale since the
    // list's last pass included): the list takes it in, then is read again.
    if (nomi::center::TakeRowMoneyForShowing(m_LocalMember.memberId) && !CNDDialogBase::QueryLocalMember())
        return false;
    m_strMemberNo = QString::number(m_LocalMember.memberId);
    m_strMemberName = m_strUserName;
    m_strOpenNetBarName = m_strOpenNetBar;
    // The local list carries one remaining amount and no division into parts. The three parts are
    // therefore shown as zero, and the whole amount stands under the reserve.
    m_nTotalBalance = m_LocalMember.lastRemainAmount;
    m_nDeposit = 0;
    const QString zero = MoneyText(0);
    m_strDeposit = m_strCashBalance = m_strUsePresent = m_strCreditPresent = zero;
    m_strReserve = MoneyText(m_nTotalBalance);
    // A first value that stays for a center member found in the local list. For a local user
    // showLocalUserRefund replaces it with the money left plus the deposit.
    m_strRefundable = MoneyText(m_nTotalBalance);
    m_strMemberPwd = m_LocalMember.password;
    // The result is kept until the form has been redrawn, so that the tip about an unread deposit
    // appears over the new display.
    const bool depositRead = showLocalUserRefund();
    UpdateData(false);
    if (!depositRead)
        tellDepositUnread();
    // Only a local user's credit is enabled here; a center member found in the local list does not
    // get the buttons.
    if (m_LocalMember.isLocal != 0) {
        SetActionEnabled(IDOK, true);
        SetActionEnabled(IDC_CREDIT_PRINT, true);
    }
    if (m_bOnline) {
        m_strStatus = nomi::util::formatText(LoadFormat(222, QStringLiteral("该用户正在终端%s上机！")),
                                             m_LocalMember.termId);
    } else {
        m_strStatus.clear();
        setVisible(IDC_REFUNDABLE, true);
        setVisible(IDC_LOGOFF, false);
    }
    // True for a center account that was found through the local list. Its button then reads as a
    // member check-out and its amount as the account total; local and temporary users get the
    // refund wording for both.
    const bool centerMember = m_LocalMember.isLocal == 0 && m_LocalMember.IsMember();
    SetWindowText(GetDlgItem(IDC_REFUND), centerMember ? LoadTextOr(398, QStringLiteral("会员结账(&R)"))
                                                       : LoadTextOr(518, QStringLiteral("退款(&R)")));
    SetActionEnabled(IDC_REFUND, true);
    SetWindowText(GetDlgItem(IDC_REFUNDABLE_LABEL), centerMember ? LoadTextOr(421, QStringLiteral("账户合计(元)："))
                                                                 : LoadTextOr(520, QStringLiteral("可退金额(元)：")));
    updateColours();
    return true;
}

// Returns false only when the deposit could not be read; a user who is not local leaves everything
// untouched and counts as success. Example: 5000 cents paid in advance, a cost of 3200 and a
// deposit of 2000 leave 1800, and the refund shown is 3800 cents.
bool CCreditDlg::showLocalUserRefund()
{
    if (m_LocalMember.isLocal == 0)
        return true;
    // What the refund pays a local user, as the check-out dialog shows it:
    // what is left of his money and the deposit taken at his registration.
    const int left = std::max(0, m_LocalMember.advancePayment - m_LocalMember.CalcLocalCost(false));
    // Never negative: a cost of 5600 against an advance payment of 5000 gives 0, and the deposit
    // is then paid in full.
    m_nLocalLeft = left;
    m_nLocalRefund = left;
    // An empty optional means the read failed, which is not the same as a deposit of 0; the latter
    // is shown as an ordinary amount.
    const std::optional<int> deposit = nomi::center::CCashierOps::LocalUserDeposit(m_LocalMember.memberId);
    if (!deposit) {
        // No amount rather than one short of the deposit.
        m_strDeposit.clear();
        m_strRefundable.clear();
        return false;
    }
    m_nLocalRefund = left + *deposit;
    m_strDeposit = MoneyText(*deposit);
    m_strRefundable = MoneyText(m_nLocalRefund);
    return true;
}

void CCreditDlg::tellDepositUnread()
{
    // The wording comes from CNomiDAL's last error, so this belongs close behind the failed read.
    // QueryLocalMember puts only UpdateData(false) in between.
    ShowTipAt(IDC_REFUND,
              nomi::util::formatText(nomi::center::cashierFormat(nomi::center::kTextDepositUnread),
                                     nomi::center::DatabaseFaultWords(CNomiDAL::LastError(), CNomiDAL::LastFailure())),
              true);
}

// ---- display ------------------------------------------------------------------------------------

bool CCreditDlg::DoDataExchange(bool saveAndValidate)
{
    CNDDialogBase::DoDataExchange(saveAndValidate);
    // The three controls are used below without a null check. That holds because the constructor
    // creates them with exactly these types; another widget class under one of the ids would turn
    // its cast into null.
    auto* noPresent = qobject_cast<QCheckBox*>(GetDlgItem(IDC_NOPRESENT));
    auto* ownCard = qobject_cast<QCheckBox*>(GetDlgItem(IDC_OWN_IDCARD));
    auto* password = qobject_cast<QLineEdit*>(GetDlgItem(IDC_REFUND_PWD));
    if (saveAndValidate) {
        // Only what the cashier can enter is read back; the display texts go one way, from the
        // members to the controls.
        m_strAmount = m_AmountEdit->text().trimmed();
        m_strRefundPwd = password->text();
        m_bNoPresent = noPresent->isChecked();
        m_bOwnIdCard = ownCard->isChecked();
        return true;
    }
    m_AmountEdit->setText(m_strAmount);
    password->setText(m_strRefundPwd);
    noPresent->setChecked(m_bNoPresent);
    ownCard->setChecked(m_bOwnIdCard);
    nomi::members::SetControlTexts(this, {
        {IDC_NAME, m_strUserName},           {IDC_USERNO, m_strMemberNo},
        {IDC_OPENNETBAR, m_strOpenNetBarName}, {IDC_PERSONALID, m_strPersonalId},
        {IDC_CLASS, m_strUserClassName},     {IDC_USEPRESENT, m_strUsePresent},
        {IDC_CASHBALANCE, m_strCashBalance}, {IDC_CREDITPRESENT, m_strCreditPresent},
        {IDC_POINTS, m_strPoints},           {IDC_REFUNDABLE, m_strRefundable},
        {IDC_STATUS, m_strStatus},           {IDC_DEPOSIT, m_strDeposit},
        {IDC_BUNDLE_PERIOD, m_strBundlePeriod}, {IDC_BUNDLE_AMOUNT, m_strBundleAmount},
        {IDC_BUNDLE_REMAIN, m_strBundleRemain}, {IDC_RESERVE, m_strReserve},
        {IDC_BIRTHDAY, m_strBirthDate},      {IDC_NATION, m_strNation},
    });
    // The colours depend on m_bHasBundle and m_bIsMember, which may have changed along with the
    // texts.
    updateColours();
    return true;
}

void CCreditDlg::updateColours()
{
    // The status is red with a bundle and blue without one; the refundable amount is blue for a
    // member and red for everybody else.
    if (QWidget* status = GetDlgItem(IDC_STATUS))
        status->setStyleSheet(colourStyle(m_bHasBundle ? kRed : kBlue));
    if (QWidget* refundable = GetDlgItem(IDC_REFUNDABLE))
        refundable->setStyleSheet(colourStyle(m_bIsMember ? kBlue : kRed));
    m_AmountEdit->setStyleSheet(colourStyle(kRed));
}

void CCreditDlg::setVisible(int id, bool visible)
{
    if (QWidget* control = GetDlgItem(id))
        control->setVisible(visible);
}

void CCreditDlg::SetActionEnabled(int id, bool enabled)
{
    // The wish is recorded even when it cannot be applied yet. A button enabled while an action
    // runs stays grey on screen, and applyActionStates enables it from this record once the action
    // is over.
    m_wantedEnabled[id] = enabled;
    if (QWidget* control = GetDlgItem(id))
        control->setEnabled(enabled && !IsActionRunning());
}

void CCreditDlg::applyActionStates()
{
    // Serves both ends of an action: while one runs all these buttons go grey, and afterwards each
    // returns to its recorded state. It therefore has to be called after IsActionRunning has
    // changed its answer.
    for (int id : kActionButtons) {
        if (QWidget* control = GetDlgItem(id))
            control->setEnabled(m_wantedEnabled.value(id, control->isEnabled()) && !IsActionRunning());
    }
}

// ---- commands and keys ----------------------------------------------------------------------------

bool CCreditDlg::OnCommand(int id)
{
    // Read and cleared by whichever command comes next, so an Enter that led to no credit cannot
    // mark a later click as a key press.
    const bool enterKey = std::exchange(m_enterKeyCredit, false);
    // A click that queued while an action ran comes too late.
    for (int action : kActionButtons) {
        // Reported as handled, so the base does not act on the late click either.
        if (id == action && IsActionRunning())
            return true;
    }
    switch (id) {
    case IDOK:
        OnCredit(enterKey);
        return true;
    case IDC_CREDIT_PRINT:
        // Set before OnCredit, because that call takes no argument for printing. OnBeforeQuery
        // resets the flag with the next account.
        m_bPrintReceipt = true;
        OnCredit(false);
        return true;
    case IDC_REPRINT:
        OnReprint();
        return true;
    case IDC_CONSUME:
        OnConsumeRecords();
        return true;
    case IDC_REFUND:
        OnRefund();
        return true;
    case IDC_LOGOFF:
        OnRemoteLogoff();
        return true;
    case IDC_BUNDLETIME:
        OnBundleTime();
        return true;
    case IDC_CANCEL_ACTIVATION:
        OnCancelActivation();
        return true;
    default:
        return CNDDialogBase::OnCommand(id);
    }
}

void CCreditDlg::OnOK()
{
    // OK means credit in this dialog, not close. Going through OnCommand also applies the check
    // for a running action.
    OnCommand(IDOK);
}

void CCreditDlg::OnCancel()
{
    // Esc or the close box while an action runs (during the terminal's
    // pause): the action would go on without its dialog on screen.
    if (IsActionRunning())
        return;
    CNDDialogBase::OnCancel();
}

bool CCreditDlg::PreTranslateMessage(QObject* target, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (key->modifiers() & Qt::ControlModifier) {
                // Ctrl+Enter credits and prints. The call is queued so that the action starts
                // after this key event has been dealt with and not from inside its handling.
                QMetaObject::invokeMethod(this, [this] { OnCommand(IDC_CREDIT_PRINT); }, Qt::QueuedConnection);
                return true;
            }
            const QWidget* ok = GetDlgItem(IDOK);
            // When no credit is possible and a status is on display, Enter just closes the dialog.
            // The check for a running action is needed because OK is disabled during an action
            // too, and Enter would then close the dialog in the middle of it.
            if (ok != nullptr && !ok->isEnabled() && !IsActionRunning() && !m_strStatus.isEmpty()) {
                EndDialogLater(IDCANCEL);
                return true;
            }
            // Enter in the amount edit credits; the credit tells it from a click.
            if (target == m_AmountEdit && !(key->modifiers() & Qt::AltModifier))
                m_enterKeyCredit = true;
        }
    }
    // The base still sees the key, and through the Enter map set in OnInitDialog it becomes IDOK;
    // OnCommand then picks up the mark set above.
    return CNDDialogBase::PreTranslateMessage(target, event);
}
// ---- the real-name code's entry ----------------------------------------------------------------------------

namespace nomi::members {

void OpenCreditDlgFor(const QString& account)
{
    // At most one such dialog is worked with. If the open one refuses the account, nothing more
    // happens: it keeps its member and is not brought forward, and no second dialog opens.
    if (CCreditDlg* open = CCreditDlg::OpenDialog()) {
        if (open->HandOverAccount(account) == 1) {
            open->raise();
            open->activateWindow();
            open->setFocus(Qt::OtherFocusReason);
        }
        return;
    }
    CCreditDlg dialog(nullptr);
    dialog.SetNetId(account, true);
    // Must be set before DoModal: the open timer reads it and then shows the current member's last
    // answer instead of asking again.
    dialog.m_bFromCardSwipe = true;
    dialog.DoModal();
}

} // namespace nomi::members
