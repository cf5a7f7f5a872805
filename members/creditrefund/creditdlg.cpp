#include "members/creditrefund/creditdlg.h"

#include "center/cashier/cashierhelpers.h"
#include "center/cashier/cashierneighbours.h"
#include "center/cashier/cashierops.h"
#include "center/cashier/currentcashier.h"
#include "center/cashier/pendingrows.h"
#include "core/config/cashierconfig.h"
#include "core/log/applog.h"
#include "core/netbar/netbarconfig.h"
#include "core/text/stringcontainer.h"
#include "core/util/helpers.h"
#include "core/util/money.h"
#include "members/credit/ndcreditdlg.h"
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

// The time of a center time text ("yyyyMMddHHmmss") as "HH:mm".
QString hourMinute(const QString& compact)
{
    const QDateTime at = nomi::core::ParseCompactTime(compact.trimmed());
    return at.isValid() ? at.toString(QStringLiteral("HH:mm")) : QString();
}

// "HH:MM:SS" of a span of seconds, the hours counted on.
QString spanText(qint64 seconds)
{
    if (seconds < 0)
        seconds = 0;
    return QString::asprintf("%02lld:%02lld:%02lld", seconds / 3600, (seconds / 60) % 60, seconds % 60);
}

constexpr COLORREF kRed = 0x0000FF;
constexpr COLORREF kBlue = 0xFF0000;

QString colourStyle(COLORREF colour)
{
    return QStringLiteral("color: rgb(%1, %2, %3);").arg(colour & 0xFF).arg((colour >> 8) & 0xFF).arg((colour >> 16) & 0xFF);
}

} // namespace

// Marks an action as running for its scope: the action buttons are
// disabled and the account hand-over refuses until it ends.
class CreditDlgAction {
public:
    explicit CreditDlgAction(CCreditDlg& dialog) : m_dialog(dialog)
    {
        if (m_dialog.m_actionDepth++ == 0)
            m_dialog.applyActionStates();
    }
    ~CreditDlgAction()
    {
        if (--m_dialog.m_actionDepth == 0)
            m_dialog.applyActionStates();
    }
    CreditDlgAction(const CreditDlgAction&) = delete;
    CreditDlgAction& operator=(const CreditDlgAction&) = delete;

private:
    CCreditDlg& m_dialog;
};

CCreditDlg::CCreditDlg(QWidget* parent) : CNDDialogBase(IDD, parent)
{
    setWindowTitle(QStringLiteral(" 充值退款"));
    using nomi::members::FieldLabel;
    using nomi::members::FieldValue;

    // The account.
    // Left of the account the member's state icon is drawn.
    placeControl(FieldLabel(this, IDC_ACCOUNT_LABEL, QStringLiteral("上网账号：")), 30, 11, 42, 10);
    m_NetIdEdit = withId(new QLineEdit(this), IDC_NETID);
    placeControl(m_NetIdEdit, 74, 6, 136, 20);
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
    m_AmountEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]{0,4}")), m_AmountEdit));
    m_bDrawMemberIcon = true;
    connect(m_NetIdEdit, &QLineEdit::textEdited, this, [this] {
        SetActionEnabled(IDC_BUNDLETIME, false);
        setVisible(IDC_REPRINT, false);
        setVisible(IDC_CONSUME, false);
        setVisible(IDC_CANCEL_ACTIVATION, false);
        m_nLastCreditAmount = 0;
    });
}

CCreditDlg::~CCreditDlg()
{
    if (s_openDialog == this)
        s_openDialog = nullptr;
}

CCreditDlg* CCreditDlg::OpenDialog()
{
    return s_openDialog.data();
}

int CCreditDlg::DoModal()
{
    if (!nomi::center::currentCashier()->IsOnDuty())
        return 0;
    const int result = CNDDialogBase::DoModal();
    if (s_openDialog == this)
        s_openDialog = nullptr;
    return result;
}

// ---- opening -------------------------------------------------------------------------------

bool CCreditDlg::OnInitDialog()
{
    CNDDialogBase::OnInitDialog();
    m_bigFont = CreateGuiFont(22, 900);
    for (int id : {int(IDC_AMOUNT), int(IDC_REFUNDABLE), int(IDC_REFUND_PWD), int(IDC_NETID)}) {
        if (QWidget* control = GetDlgItem(id))
            control->setFont(m_bigFont);
    }
    setVisible(IDC_QUERY, true);
    setVisible(IDC_OWN_IDCARD, false);
    setVisible(IDC_LOGOFF, false);
    SetActionEnabled(IDOK, false);
    SetActionEnabled(IDC_REFUND, !m_strMemberNo.isEmpty());
    SetActionEnabled(IDC_CREDIT_PRINT, !m_strMemberNo.isEmpty());
    AddEnterKeyMap(IDC_AMOUNT, IDOK);
    AddEnterKeyMap(IDC_REFUND_PWD, IDC_REFUND);
    setVisible(IDC_REPRINT, false);
    setVisible(IDC_CONSUME, false);
    setVisible(IDC_CANCEL_ACTIVATION, false);
    SetActionEnabled(IDC_BUNDLETIME, false);
    SetActionEnabled(IDC_CONSUME, true);
    SetActionEnabled(IDC_CANCEL_ACTIVATION, true);
    SetActionEnabled(IDC_REPRINT, true);
    SetActionEnabled(IDC_LOGOFF, true);
    SetActionEnabled(IDC_QUERY, true);

    if (m_bAutoQuery)
        SetTimer(kAutoQueryTimer, 100);
    else
        m_NetIdEdit->setFocus();
    UpdateData(false);
    updateColours();
    s_openDialog = this;
    return true;
}

void CCreditDlg::OnTimer(int id)
{
    if (id != kAutoQueryTimer) {
        CNDDialogBase::OnTimer(id);
        return;
    }
    KillTimer(kAutoQueryTimer);
    m_bAutoQuery = false;
    if (m_bFromCardSwipe) {
        // The real-name code has just queried the member: its answer is the
        // current member's.
        CBalanceNewMethod& last = CCurrentMember::GetInstance()->BalanceMethod();
        m_nMemberId = last.GetMemberIdSet();
        m_nCardId = unsigned(last.GetParam(QStringLiteral("Cardid")).toUInt());
        if (last.GetStatus() == 0 && m_nMemberId != 0)
            OnBalanceReceived(last);
        UpdateData(false);
    } else if (!m_strNetId.isEmpty()) {
        CheckCard(m_strNetId);
    }
}

// ---- the account hand-over -----------------------------------------------------------------------

int CCreditDlg::HandOverAccount(QString account)
{
    if (IsActionRunning())
        return 0;
    if (!m_AmountEdit->text().isEmpty())
        return 0;
    if (account.compare(m_strNetId, Qt::CaseInsensitive) == 0)
        return 0;
    m_strNetId = account;
    m_bFromCardSwipe = true;
    // Nothing of the account shown before may stay: not its last credit (a
    // reprint) nor its display.
    m_nMemberId = 0;
    m_nCardId = 0;
    OnBeforeQuery();
    CheckCard(m_strNetId);
    UpdateData(false);
    update();
    return 1;
}

// ---- the query -------------------------------------------------------------------------------------

void CCreditDlg::emptyDisplay()
{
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
    QueryBalance(memberId, cardId);
    UpdateData(false);
}

void CCreditDlg::OnBalanceReceived(CBalanceNewMethod& balance)
{
    auto number = [&balance](const char* name) { return balance.GetInt(QLatin1String(name)); };
    auto text = [&balance](const char* name) { return balance.GetText(QLatin1String(name)).trimmed(); };

    CNDDialogBase::OnBalanceReceived(balance);
    m_bQueriedLocally = false;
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
    m_nTotalBalance = int(nomi::core::TotalBalance(m_nCashBalance, m_nUsePresent, m_nCreditPresent, m_nOnlineAmount).Cents());

    m_strBirthDate.clear();
    m_strNation.clear();
    if (number("idType") == 99)
        readIdType99(balance);

    const int allowReturn = number("allowReturn");
    m_strRefundable =
        allowReturn > 0 ? MoneyText(qint64(number("returnAmount")) + m_nDeposit) : MoneyText(m_nTotalBalance);
    m_strMemberPwd = number("isMember") == 0 ? balance.GetMemberPwd() : QString();

    m_strStatus.clear();
    fillBundleTime(balance);

    // The buttons.
    SetActionEnabled(IDOK, true);
    SetActionEnabled(IDC_CREDIT_PRINT, true);
    setVisible(IDC_CONSUME, true);
    setVisible(IDC_CANCEL_ACTIVATION, !m_bOnline && netBar.GetGintNeedActivation() == 1);
    if (m_bOnline) {
        setVisible(IDC_LOGOFF, number("disallowLogout") == 0);
        if (!m_bHasBundle)
            m_strStatus = nomi::util::formatText(LoadFormat(222, QStringLiteral("该用户正在终端%s上机！")), text("termId"));
    } else {
        setVisible(IDC_REFUNDABLE, true);
        setVisible(IDC_LOGOFF, false);
    }
    SetActionEnabled(IDC_REFUND, allowReturn > 0);
    if (QWidget* password = GetDlgItem(IDC_REFUND_PWD))
        password->setEnabled(allowReturn > 0);
    SetWindowText(GetDlgItem(IDC_REFUNDABLE_LABEL), allowReturn > 0
                                                        ? LoadTextOr(520, QStringLiteral("可退金额(元)："))
                                                        : LoadTextOr(421, QStringLiteral("账户合计(元)：")));
    if (QWidget* refund = GetDlgItem(IDC_REFUND))
        SetWindowText(refund, LoadTextOr(518, QStringLiteral("退款(&R)")));
    SetActionEnabled(IDC_BUNDLETIME, !(m_bHasBundle && m_bOnline));
    SetWindowText(GetDlgItem(IDC_BUNDLETIME), m_bHasBundle ? LoadTextOr(435, QStringLiteral("取消包时(&C)"))
                                                           : LoadTextOr(489, QStringLiteral("选包时(&B)")));
    updateColours();

    // An idle temporary user is refunded at once, unless a refund is
    // already on its way (its log-off asks for the balance again).
    if (!IsActionRunning() && nomi::center::CanAutoRefund(balance, CurrentCashierContext().Clock().now())) {
        UpdateData(false);
        RefundSteps(true);
    }
    m_AmountEdit->setFocus();
    ShowPhoto();
}

void CCreditDlg::fillBundleTime(const CBalanceNewMethod& balance)
{
    const int payType = balance.GetInt(QStringLiteral("payType"));
    m_bHasBundle = payType != 0;
    if (!m_bHasBundle)
        return;
    const QString start = balance.GetText(QStringLiteral("startTime")).trimmed();
    const QString end = balance.GetText(QStringLiteral("endTime")).trimmed();
    m_nBundlePrice = balance.GetInt(QStringLiteral("price"));
    m_strBundleAmount = MoneyText(m_nBundlePrice);
    m_strBundleStart = hourMinute(start);
    m_strBundleEnd = hourMinute(end);
    m_strBundlePeriod = QStringLiteral("%1-%2").arg(m_strBundleStart, m_strBundleEnd);
    const QDateTime from = nomi::core::ParseCompactTime(start);
    const QDateTime to = nomi::core::ParseCompactTime(end);
    const QDateTime now = CurrentCashierContext().Clock().now();
    if (from.isValid() && to.isValid()) {
        qint64 left = 0;
        if (now < from)
            left = (from.msecsTo(to) + 500) / 1000;
        else if (now < to)
            left = (now.msecsTo(to) + 500) / 1000;
        m_strBundleRemain = spanText(left);
    }
    if (!m_bOnline) {
        const QString kind = payType == 1 ? LoadTextOr(138, QStringLiteral("累计封顶"))
                                          : LoadTextOr(139, QStringLiteral("足额预扣"));
        m_strStatus = nomi::util::formatText(LoadFormat(201, QStringLiteral("该用户%s包时：%s。")), kind,
                                             m_strBundleStart + QStringLiteral(" - ") + m_strBundleEnd);
    }
}

void CCreditDlg::readIdType99(const CBalanceNewMethod& balance)
{
    m_strBirthDate = CNDCreditDlg::BirthDateText(m_strPersonalId, CurrentCashierContext().Clock().now().date().year());
    CMemberInfoNewMethod info;
    info.SetText(QStringLiteral("SerialNum"), balance.GetText(QStringLiteral("serailNum")).trimmed());
    nomi::center::currentCashier()->MemberInfoNew(info);
    if (info.GetStatus() == 0 && info.GetRecordCount() > 0)
        m_strNation = info.RecordText(0, QStringLiteral("Job")).trimmed();
}

bool CCreditDlg::QueryLocalMember()
{
    m_bQueriedLocally = true;
    if (!CNDDialogBase::QueryLocalMember())
        return false;
    m_strMemberNo = QString::number(m_LocalMember.memberId);
    m_strMemberName = m_strUserName;
    m_strOpenNetBarName = m_strOpenNetBar;
    m_nTotalBalance = m_LocalMember.lastRemainAmount;
    m_nDeposit = 0;
    const QString zero = MoneyText(0);
    m_strDeposit = m_strCashBalance = m_strUsePresent = m_strCreditPresent = zero;
    m_strReserve = MoneyText(m_nTotalBalance);
    m_strRefundable = m_LocalMember.isLocal != 0
                          ? MoneyText(qint64(m_LocalMember.advancePayment) - m_LocalMember.CalcLocalCost(false))
                          : MoneyText(m_nTotalBalance);
    m_strMemberPwd = m_LocalMember.password;
    UpdateData(false);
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
    const bool centerMember = m_LocalMember.isLocal == 0 && m_LocalMember.IsMember();
    SetWindowText(GetDlgItem(IDC_REFUND), centerMember ? LoadTextOr(398, QStringLiteral("会员结账(&R)"))
                                                       : LoadTextOr(518, QStringLiteral("退款(&R)")));
    SetActionEnabled(IDC_REFUND, true);
    SetWindowText(GetDlgItem(IDC_REFUNDABLE_LABEL), centerMember ? LoadTextOr(421, QStringLiteral("账户合计(元)："))
                                                                 : LoadTextOr(520, QStringLiteral("可退金额(元)：")));
    updateColours();
    return true;
}

// ---- display ------------------------------------------------------------------------------------

bool CCreditDlg::DoDataExchange(bool saveAndValidate)
{
    CNDDialogBase::DoDataExchange(saveAndValidate);
    auto* noPresent = qobject_cast<QCheckBox*>(GetDlgItem(IDC_NOPRESENT));
    auto* ownCard = qobject_cast<QCheckBox*>(GetDlgItem(IDC_OWN_IDCARD));
    auto* password = qobject_cast<QLineEdit*>(GetDlgItem(IDC_REFUND_PWD));
    if (saveAndValidate) {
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
    const std::pair<int, const QString*> texts[] = {
        {IDC_NAME, &m_strUserName},           {IDC_USERNO, &m_strMemberNo},
        {IDC_OPENNETBAR, &m_strOpenNetBarName}, {IDC_PERSONALID, &m_strPersonalId},
        {IDC_CLASS, &m_strUserClassName},     {IDC_USEPRESENT, &m_strUsePresent},
        {IDC_CASHBALANCE, &m_strCashBalance}, {IDC_CREDITPRESENT, &m_strCreditPresent},
        {IDC_POINTS, &m_strPoints},           {IDC_REFUNDABLE, &m_strRefundable},
        {IDC_STATUS, &m_strStatus},           {IDC_DEPOSIT, &m_strDeposit},
        {IDC_BUNDLE_PERIOD, &m_strBundlePeriod}, {IDC_BUNDLE_AMOUNT, &m_strBundleAmount},
        {IDC_BUNDLE_REMAIN, &m_strBundleRemain}, {IDC_RESERVE, &m_strReserve},
        {IDC_BIRTHDAY, &m_strBirthDate},      {IDC_NATION, &m_strNation},
    };
    for (const auto& [id, value] : texts)
        SetWindowText(GetDlgItem(id), *value);
    updateColours();
    return true;
}

void CCreditDlg::updateColours()
{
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
    m_wantedEnabled[id] = enabled;
    if (QWidget* control = GetDlgItem(id))
        control->setEnabled(enabled && !IsActionRunning());
}

void CCreditDlg::applyActionStates()
{
    for (int id : kActionButtons) {
        if (QWidget* control = GetDlgItem(id))
            control->setEnabled(m_wantedEnabled.value(id, control->isEnabled()) && !IsActionRunning());
    }
}

// ---- commands and keys ----------------------------------------------------------------------------

bool CCreditDlg::OnCommand(int id)
{
    const bool enterKey = std::exchange(m_enterKeyCredit, false);
    // A click that queued while an action ran comes too late.
    for (int action : kActionButtons) {
        if (id == action && IsActionRunning())
            return true;
    }
    switch (id) {
    case IDOK:
        OnCredit(enterKey);
        return true;
    case IDC_CREDIT_PRINT:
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
                QMetaObject::invokeMethod(this, [this] { OnCommand(IDC_CREDIT_PRINT); }, Qt::QueuedConnection);
                return true;
            }
            const QWidget* ok = GetDlgItem(IDOK);
            if (ok != nullptr && !ok->isEnabled() && !IsActionRunning() && !m_strStatus.isEmpty()) {
                EndDialogLater(IDCANCEL);
                return true;
            }
            // Enter in the amount edit credits; the credit tells it from a click.
            if (target == m_AmountEdit && !(key->modifiers() & Qt::AltModifier))
                m_enterKeyCredit = true;
        }
    }
    return CNDDialogBase::PreTranslateMessage(target, event);
}

// ---- the credit -------------------------------------------------------------------------------------

std::optional<int> CCreditDlg::readAmount()
{
    const std::optional<int> amount = nomi::core::ParseMoneyText(m_strAmount);
    if (!amount || *amount == 0) {
        ShowTipAt(IDC_AMOUNT, LoadTextOr(166, QStringLiteral("输入错误，请检查！")), true);
        return std::nullopt;
    }
    return amount;
}

void CCreditDlg::OnCredit(bool fromEnterKey)
{
    UpdateData(true);
    if (m_strAmount.isEmpty() && m_nBundleTimeId == 0 && fromEnterKey &&
        !(QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier)) {
        if (CurrentCashierContext().Settings().GetReturnAction() == 1)
            OnRefund();
        else
            EndDialogLater(IDCANCEL);
        return;
    }
    if (!nomi::center::cashierNeighbours().members->IsCreditAllowed(int(m_nMemberId)))
        return;
    if (m_nBundleTimeId == 0) {
        CreditSteps();
        return;
    }
    const std::optional<int> amount = nomi::core::ParseMoneyText(m_strAmount);
    if (amount && *amount < m_nBundlePrice) {
        ShowTipAt(IDC_AMOUNT, LoadTextOr(281, QStringLiteral("请先充值！")), true);
        return;
    }
    if (CreditSteps())
        PurchaseChosenOffer();
}

bool CCreditDlg::CreditSteps()
{
    CreditDlgAction action(*this);
    CWaitCursor wait;
    UpdateData(true);
    const std::optional<int> parsed = readAmount();
    if (!parsed)
        return false;
    const int amount = *parsed;
    if (CurrentCashierContext().Settings().GetPopMsgBox() != 0 &&
        !confirm(nomi::util::formatText(LoadFormat(173, QStringLiteral("确定给 %s 充值 %.2f 元吗？")), m_strUserName,
                                        nomi::core::Money::FromCents(amount))))
        return false;
    if (m_bQueriedLocally && m_LocalMember.isLocal != 0)
        return CreditLocalMember(amount);

    const auto n = nomi::center::cashierNeighbours();
    const auto cashier = nomi::center::currentCashier();
    CCreditMethod credit;
    credit.SetMemberId(m_nMemberId);
    credit.SetText(QStringLiteral("termTime"),
                   nomi::core::GetDateTimeText(CurrentCashierContext().Clock().now(), false));
    credit.SetUInt(QStringLiteral("activityId"), 0);
    credit.SetUInt(QStringLiteral("noPresent"), m_bNoPresent ? 1 : 0);
    credit.SetAmount(quint32(amount));
    cashier->Credit(credit);
    if (credit.GetStatus() != 0) {
        ShowTipAt(IDOK, credit.GetStatusText(), true);
        return false;
    }
    const int present = credit.GetInt(QStringLiteral("creditPresent"));
    const int available = credit.GetInt(QStringLiteral("availableBalance"));
    m_nLastCreditAmount = amount;
    m_nLastCreditPresent = m_bNoPresent ? 0 : present;
    if (m_bPrintReceipt)
        setVisible(IDC_REPRINT, true);
    if (m_bOnline)
        n.terminals->SendMessageToMember(
            int(m_nMemberId), nomi::util::formatText(LoadFormat(176, QStringLiteral("在线充值:%.2f元 赠送:%.2f元")),
                                                     nomi::core::Money::FromCents(amount), nomi::core::Money::FromCents(present)));

    COperationRecord record;
    record.operationType = 1;
    record.SetUserName(m_strUserName);
    record.SetNetId(m_strNetId);
    record.memberId = int(m_nMemberId);
    record.amount = amount;
    record.deposit = m_nDeposit;
    record.SetPassword(m_strMemberPwd);
    record.present = present;
    n.outputBar->AddOperation(record);

    CCreditedInfo row;
    row.creditDate = nomi::core::CompactTimeToText(credit.GetText(QStringLiteral("Trantime")).trimmed());
    row.netBarId = CurrentCashierContext().NetBar().GetNetBarId();
    row.refNo = credit.GetInt(QStringLiteral("refNo"));
    row.creditPresent = present;
    row.serialNo = credit.GetRequestSerialNo();
    row.memberId = int(m_nMemberId);
    row.creditAmount = amount;
    row.operatorName = cashier->GetName();
    row.CashRegisterID = CurrentCashierContext().Settings().GetCashRegisterID();
    row.classId = m_nUserClassId;
    nomi::center::CPendingRows::StoreCredited(row);

    m_strStatus = nomi::util::formatText(LoadFormat(172, QStringLiteral("本次充值:%.2f元 赠送:%.2f元")),
                                         nomi::core::Money::FromCents(amount), nomi::core::Money::FromCents(present));
    UpdateData(false);
    ShowTipAt(IDC_AMOUNT, m_strStatus, false);

    const bool purchaseFollows = m_nBundleTimeId != 0 && !m_bHasBundle && !m_bOnline;
    if (!purchaseFollows) {
        n.voice->SpeakCreditResult(amount, present, available);
        const bool print = m_bPrintReceipt;
        CheckCard(m_strNetId);
        if (print)
            printCreditReceipt(amount);
    }
    clearAmount();
    return true;
}

bool CCreditDlg::CreditLocalMember(int amount)
{
    CActiveMemberRecord member = nomi::terminals::ToCashierRecord(m_LocalMember);
    if (nomi::center::CCashierOps::ApplyCredit(member, amount) == 0) {
        ShowTipAt(IDOK, LoadTextOr(523, QStringLiteral("本地充值失败")), true);
        return false;
    }
    m_LocalMember.lastRemainAmount = member.lastRemainAmount;
    m_LocalMember.advancePayment = member.advancePayment;
    m_nLastCreditAmount = amount;
    m_nLastCreditPresent = 0;
    if (m_bPrintReceipt)
        setVisible(IDC_REPRINT, true);
    m_strStatus = nomi::util::formatText(LoadFormat(172, QStringLiteral("本次充值:%.2f元 赠送:%.2f元")),
                                         nomi::core::Money::FromCents(amount), 0.0);
    UpdateData(false);
    ShowTipAt(IDC_AMOUNT, m_strStatus, false);
    if (m_bPrintReceipt)
        printCreditReceipt(amount);
    clearAmount();
    return true;
}

void CCreditDlg::clearAmount()
{
    m_strAmount.clear();
    m_AmountEdit->clear();
    m_AmountEdit->setFocus();
}

void CCreditDlg::setEnterAmount(const QString& text)
{
    m_strAmount = text;
    m_AmountEdit->setText(text);
}

bool CCreditDlg::confirm(const QString& text)
{
    return MsgBox(text, MB_OKCANCEL | MB_ICONQUESTION) == IDOK;
}

QString CCreditDlg::AmountEditText(int cents)
{
    // The edit holds four characters: "15.00" would be cut to "15.0" and
    // "123.50" to "123.", less than the price.
    QString text = MoneyText(cents);
    while (text.contains(QLatin1Char('.')) && (text.endsWith(QLatin1Char('0')) || text.endsWith(QLatin1Char('.'))))
        text.chop(1);
    if (text.size() > 4)
        text = QString::number((qint64(cents) + 99) / 100);
    return text;
}

// ---- receipts -----------------------------------------------------------------------------------------

void CCreditDlg::printCreditReceipt(int amount)
{
    using namespace nomi::members;
    QString text;
    LoadCreditTemplate(text, {{QStringLiteral("[name]"), m_strUserName},
                              {QStringLiteral("[idnumber]"), m_strPersonalId},
                              {QStringLiteral("[memberclass]"), m_strUserClassName},
                              {QStringLiteral("[inmoney]"), ReceiptMoney(amount)},
                              {QStringLiteral("[cardserialnumber]"), m_strNetId},
                              {QStringLiteral("[password]"), ReceiptPassword(m_strMemberPwd)},
                              {QStringLiteral("[netid]"), ReceiptNetId(m_strNetId)},
                              {QStringLiteral("[memberid]"), m_strMemberNo},
                              {QStringLiteral("[totalmoney]"), m_strRefundable}});
    PrintReceiptText(text);
}

void CCreditDlg::printCreditAndBundleReceipt()
{
    using namespace nomi::members;
    QString text;
    LoadCreditAndBundleTimeTemplate(text, {{QStringLiteral("[name]"), m_strUserName},
                                           {QStringLiteral("[memberid]"), QString::number(int(m_nMemberId))},
                                           {QStringLiteral("[cardserialnumber]"), m_strNetId},
                                           {QStringLiteral("[memberclass]"), m_strUserClassName},
                                           {QStringLiteral("[inmoney]"), ReceiptMoney(m_nLastCreditAmount)},
                                           {QStringLiteral("[bundletimemoney]"), m_strBundleAmount},
                                           {QStringLiteral("[starttime]"), m_strBundleStart},
                                           {QStringLiteral("[endtime]"), m_strBundleEnd},
                                           {QStringLiteral("[pcclass]"), m_strBundlePcClass},
                                           {QStringLiteral("[totalmoney]"), ReceiptMoney(m_nTotalBalance)},
                                           {QStringLiteral("[password]"), ReceiptPassword(m_strMemberPwd)}});
    PrintReceiptText(text);
}

void CCreditDlg::OnReprint()
{
    if (m_bHasBundle && m_nBundleTimeId != 0)
        printCreditAndBundleReceipt();
    else
        printCreditReceipt(m_nLastCreditAmount);
}

void CCreditDlg::OnConsumeRecords()
{
    EndDialogLater(IDCANCEL);
    if (!m_strNetId.isEmpty())
        nomi::members::creditDlgPeers().ShowConsumeList(m_strNetId, int(m_nMemberId));
}

// ---- the refund ------------------------------------------------------------------------------------------

void CCreditDlg::OnRefund()
{
    if (!m_wantedEnabled.value(IDC_REFUND, false) || IsActionRunning())
        return;
    WriteDialogLog(QStringLiteral("CCreditDlg::OnBnClickedButtonRefundment"));
    CreditDlgAction action(*this);
    CWaitCursor wait;
    UpdateData(true);
    if (m_bQueriedLocally) {
        const CActiveMemberRecord member = nomi::terminals::ToCashierRecord(m_LocalMember);
        if (m_LocalMember.isLocal != 0)
            nomi::center::CCashierOps::LocalCheckOutLocalUser(member);
        else
            nomi::center::CCashierOps::LocalCheckOut(member);
        return;
    }
    if (m_bOnline)
        OnRemoteLogoff();
    // The questions name the amount the dialog shows as refundable (queried
    // again after the log-off), which is what the closing pays out.
    if (m_bOnline) {
        if (!confirm(nomi::util::formatText(LoadFormat(9072, QStringLiteral("用户在线，确定强制退款 %s 元？")),
                                            m_strRefundable)))
            return;
    } else if (CurrentCashierContext().Settings().GetPopMsgBox() != 0) {
        if (!confirm(nomi::util::formatText(LoadFormat(9071, QStringLiteral("确定给 %s 退款 %s 元吗？")),
                                            m_strUserName, m_strRefundable)))
            return;
    }
    if (m_bOnline) {
        CCheckout2Method checkout;
        checkout.SetMemberId(m_nMemberId);
        checkout.SetUInt(QStringLiteral("safeLogout"), 0);
        nomi::center::currentCashier()->Checkout2(checkout);
        nomi::center::cashierNeighbours().members->RefreshGrid();
    }
    RefundSteps(false);
}

void CCreditDlg::RefundSteps(bool automatic)
{
    CreditDlgAction action(*this);
    const auto n = nomi::center::cashierNeighbours();
    const auto cashier = nomi::center::currentCashier();
    const int memberId = int(m_nMemberId);

    CDeregisterMethod dereg;
    dereg.SetMemberId(m_nMemberId);
    dereg.SetText(QStringLiteral("personalId"), m_strPersonalId);
    dereg.SetText(QStringLiteral("memberName"), m_strMemberName);
    dereg.SetUInt(QStringLiteral("cardId"), m_nCardId);
    dereg.SetPassword(m_strRefundPwd);
    dereg.SetUInt(QStringLiteral("returnMode"), m_bOwnIdCard ? 1 : 0);
    cashier->Deregister(dereg);
    if (dereg.GetStatus() != 0) {
        ShowTipAt(IDC_REFUND, dereg.GetStatusText(), true);
        return;
    }

    m_bHasBundle = false;
    const int balance = dereg.GetInt(QStringLiteral("balance"));
    const int guaranty = dereg.GetInt(QStringLiteral("guarantyMoney"));
    const int total = balance + guaranty;
    m_strStatus = nomi::util::formatText(LoadFormat(174, QStringLiteral("退款成功 已退金额: %.2f元")), nomi::core::Money::FromCents(total));
    if (!automatic || CurrentCashierContext().NetBar().GetReminderAutoReturn() != 0)
        n.voice->SpeakReturnResult(total);

    n.outputBar->AddOperation(nomi::members::RefundRecordOf(m_strUserName, m_strNetId, memberId, balance, guaranty,
                                                            m_OnlineMember.memberId > 0 ? &m_OnlineMember : nullptr));

    nomi::center::CPendingRows::StoreReturned(
        nomi::center::ReturnedRowOf(dereg, memberId, total, guaranty, m_nUserClassId, int(m_nCardId)));

    m_strBalance.clear();
    m_strCreditPresent.clear();
    m_strReserve.clear();
    m_strCashBalance.clear();
    m_strUsePresent.clear();
    m_strRefundable.clear();
    m_strDeposit.clear();
    m_strPoints.clear();
    m_strRefundPwd.clear();
    UpdateData(false);
    for (int id : {int(IDOK), int(IDC_REFUND), int(IDC_CREDIT_PRINT), int(IDC_BUNDLETIME)})
        SetActionEnabled(id, false);
    for (int id : {int(IDC_REPRINT), int(IDC_LOGOFF), int(IDC_CANCEL_ACTIVATION), int(IDC_CONSUME)})
        setVisible(id, false);
    m_AmountEdit->setFocus();

    if (m_nUserClassId != CurrentCashierContext().NetBar().GetReturnOnlyClassId())
        n.realName->InvokeRealName(100, m_strNetId, 0);
    nomi::members::creditDlgPeers().ClearTerminalMember(memberId);
    n.members->RefreshGrid();
}

// ---- remote log-off ---------------------------------------------------------------------------------------

void CCreditDlg::OnRemoteLogoff()
{
    CreditDlgAction action(*this);
    const auto n = nomi::center::cashierNeighbours();
    const QWidget* button = GetDlgItem(IDC_LOGOFF);
    const bool buttonShown = button != nullptr && !button->isHidden();
    QString termId, ip;
    if (n.terminals->FindByMemberId(int(m_nMemberId), termId, ip)) {
        n.terminals->SendLogoff(termId, ip, 0);
        if (!buttonShown)
            return;
        nomi::members::creditDlgPeers().Pause(kTerminalPauseMs);
        m_bOnline = false;
        RefreshBalance();
        UpdateData(false);
    } else if (!buttonShown) {
        return;
    }
    if (!m_bOnline)
        return;
    if (MsgBox(LoadTextOr(230, QStringLiteral("远程下机失败，是否要执行换机？")), MB_OKCANCEL | MB_ICONINFORMATION) !=
        IDOK)
        return;
    CWaitCursor wait;
    UpdateData(true);
    CCheckout2Method checkout;
    checkout.SetMemberId(m_nMemberId);
    checkout.SetUInt(QStringLiteral("safeLogout"), 0);
    nomi::center::currentCashier()->Checkout2(checkout);
    n.members->RefreshGrid();
    m_bOnline = false;
    RefreshBalance();
    UpdateData(false);
}

// ---- bundle time ------------------------------------------------------------------------------------------

void CCreditDlg::OnBundleTime()
{
    if (m_bOnline) {
        if (!m_bHasBundle)
            BuyOnTerminal();
        return;
    }
    if (m_bHasBundle)
        CancelBundleTime();
    else
        ChooseOffer();
}

void CCreditDlg::BuyOnTerminal()
{
    CreditDlgAction action(*this);
    auto& peers = nomi::members::creditDlgPeers();
    const std::optional<nomi::members::ChosenBundleOffer> offer = peers.ChooseBundleOffer(this, m_nUserClassId, true);
    if (!offer)
        return;
    peers.SendBundleTimeNotice(int(m_nMemberId), offer->bundleId);
    peers.Pause(kTerminalPauseMs);
    OnQuery();
    MsgBox(m_bHasBundle ? LoadTextOr(288, QStringLiteral("在线包时成功！"))
                        : LoadTextOr(293, QStringLiteral("在线包时失败！")),
           MB_OK | MB_ICONINFORMATION);
}

void CCreditDlg::ChooseOffer()
{
    const std::optional<nomi::members::ChosenBundleOffer> offer =
        nomi::members::creditDlgPeers().ChooseBundleOffer(this, m_nUserClassId, false);
    if (!offer)
        return;
    m_nBundleTimeId = unsigned(offer->bundleId);
    m_nBundlePrice = offer->price;
    const QString price = MoneyText(offer->price);
    setEnterAmount(AmountEditText(offer->price));
    if (m_nTotalBalance < offer->price) {
        ShowTipAt(IDC_AMOUNT, LoadTextOr(281, QStringLiteral("请先充值！")), true);
    } else {
        setEnterAmount(QString());
        PurchaseChosenOffer();
    }
    m_strBundleAmount = price;
    m_strBundlePeriod = QStringLiteral("%1-%2").arg(offer->start, offer->end);
    m_strBundleRemain = offer->duration;
    m_strAmount = m_AmountEdit->text();
    m_AmountEdit->setFocus();
    UpdateData(false);
}

void CCreditDlg::PurchaseChosenOffer()
{
    if (m_nBundleTimeId == 0 || m_bHasBundle || m_bOnline)
        return;
    CreditDlgAction action(*this);
    const auto cashier = nomi::center::currentCashier();
    CNewBundleTimeMethod buy;
    buy.SetMemberId(m_nMemberId);
    buy.SetInt(QStringLiteral("reserve"), 0);
    buy.SetInt(QStringLiteral("timeId"), int(m_nBundleTimeId));
    cashier->NewBundleTime(buy);
    if (buy.GetStatus() != 0) {
        ShowTipAt(IDOK, buy.GetStatusText(), true);
        return;
    }
    CBundleTimeActionMethod state;
    state.SetMemberId(m_nMemberId);
    cashier->BundleTimeAction(state);
    if (state.GetStatus() == 0 && state.GetInt(QStringLiteral("netBarId")) > 0) {
        auto& peers = nomi::members::creditDlgPeers();
        const int price = state.GetInt(QStringLiteral("amount1"));
        if (m_nLastCreditAmount > 0)
            peers.SpeakCreditWithBundleTime(m_nLastCreditAmount, m_nLastCreditPresent,
                                            m_nTotalBalance + m_nLastCreditPresent + m_nLastCreditAmount - price,
                                            price);
        else
            peers.SpeakBundleTimeResult(price);
        const bool print = m_bPrintReceipt;
        CheckCard(m_strNetId);
        if (print)
            printCreditAndBundleReceipt();
    }
    m_nBundleTimeId = 0;
}

void CCreditDlg::CancelBundleTime()
{
    if (m_strMemberNo.isEmpty())
        return;
    CreditDlgAction action(*this);
    CWaitCursor wait;
    CCancelBundleTimeMethod cancel;
    cancel.SetMemberId(m_strMemberNo.toUInt());
    nomi::center::currentCashier()->CancelBundleTime(cancel);
    if (cancel.GetStatus() == 0) {
        const QString account = m_strNetId;
        OnBeforeQuery();
        CheckCard(account);
        UpdateData(false);
        ShowTipAt(IDC_AMOUNT, cancel.GetStatusText(), false);
    } else {
        WriteDialogLog(QStringLiteral("MemberID:%1 CancelBundleTime failed!").arg(m_strMemberNo));
        ShowTipAt(IDC_AMOUNT, cancel.GetStatusText(), true);
    }
}

// ---- cancel activation ------------------------------------------------------------------------------------

void CCreditDlg::OnCancelActivation()
{
    CreditDlgAction action(*this);
    const auto n = nomi::center::cashierNeighbours();
    const int memberId = int(m_nMemberId);
    CActivationMethod activation;
    activation.SetMemberId(m_nMemberId);
    activation.SetUInt(QStringLiteral("Mode"), 2);
    nomi::center::currentCashier()->Activation(activation);
    if (activation.GetStatus() != 0) {
        ShowTipAt(IDC_CANCEL_ACTIVATION, activation.GetStatusText(), true);
        return;
    }
    ShowTipAt(IDC_CANCEL_ACTIVATION, activation.GetStatusText(), false);
    const CBalanceNewMethod& last = CCurrentMember::GetInstance()->BalanceMethod();
    if (last.GetInt(QStringLiteral("isMember")) == 1) {
        n.members->RemoveMember(memberId);
    } else {
        // The time that means "not activated".
        const QDateTime notActivated(QDate(1970, 1, 1), QTime(8, 0));
        n.members->UpdateIfPresent(memberId, [&](CActiveMemberRecord& m) { m.activationTime = notActivated; }, true);
    }
    n.members->RefreshGrid();
    QString termId, ip;
    if (n.terminals->FindByMemberId(memberId, termId, ip))
        n.realName->ReportLogout(termId, ip, memberId);
}

// ---- the real-name code's entry ----------------------------------------------------------------------------

namespace nomi::members {

void OpenCreditDlgFor(const QString& account)
{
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
    dialog.m_bFromCardSwipe = true;
    dialog.DoModal();
}

} // namespace nomi::members
