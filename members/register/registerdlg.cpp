#include "members/register/registerdlg.h"

#include "center/cashier/currentcashier.h"
#include "center/cashier/pendingrows.h"
#include "core/db/accountrecords.h"
#include "core/util/helpers.h"
#include "core/config/cashierconfig.h"
#include "center/cashier/cashierneighbours.h"
#include "core/db/dalsupport.h"
#include "core/db/nomidal.h"
#include "members/current/currentmember.h"
#include "core/log/applog.h"
#include "core/netbar/netbarconfig.h"
#include "core/rights/operatorrights.h"
#include "core/text/stringcontainer.h"
#include "core/util/textformat.h"
#include "members/bundletime/custombundledlg.h"
#include "members/bundletime/dlgbundletimelist.h"
#include "members/bundletime/netbarbundletime.h"
#include "members/edit/dlgpwd.h"
#include "members/receipts/printtemplates.h"
#include "members/receipts/receiptprinter.h"
#include "core/crypto/crypto.h"
#include "members/dialogs/memberlookup.h"
#include "terminals/activememberlist.h"
#include "terminals/localserver.h"
#include "ui/base/controlid.h"
#include "core/util/money.h"

#include <QSet>
#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>

using namespace nomi::ui;
using namespace nomi::members::reg;

namespace {

// The state of "自动生成上网账号", kept from one opening to the next.
bool g_autoNetId = false;

// Item data of the package combo for the custom package.
constexpr int kCustomBundleId = 9999;

const nomi::center::CashierContext& ctx()
{
    return nomi::members::CurrentCashierContext();
}

QLabel* label(QWidget* parent, int id, const QString& text)
{
    auto* l = withId(new QLabel(text, parent), id);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

// The texts of the checks, with the program's own wording where the text
// file has none.
QString checkText(int id)
{
    switch (id) {
    case 168: return LoadTextOr(168, QStringLiteral("请输入开户金额！"));
    case 185: return LoadTextOr(185, QStringLiteral("金额必须小于1万！"));
    case 211: return LoadTextOr(211, QStringLiteral("账号必须为6到20个数字或字母。"));
    case 233: return LoadTextOr(233, QStringLiteral("用户姓名必须为2到10字符。"));
    case 234: return LoadTextOr(234, QStringLiteral("身份证号码有误，请检查！"));
    case 236: return LoadTextOr(236, QStringLiteral("请输入证件号码！"));
    case 286: return LoadTextOr(286, QStringLiteral("开户金额不足，请重新输入！"));
    default: return LoadTextOr(id, QString());
    }
}

int localModeState()
{
    const auto link = nomi::center::cashierNeighbours().localMode;
    return link ? link->GetLocalModeState() : 0;
}


} // namespace

CRegisterDlg::CRegisterDlg(QWidget* parent) : CNDDialogBase(IDD, parent)
{
    setWindowTitle(QStringLiteral(" 开户"));

    auto* userGroup = withId(new QGroupBox(QStringLiteral("用户信息"), this), IDC_USER_GROUP);
    placeControl(userGroup, 7, 4, 366, 150);

    m_rdoTempUser = withId(new QRadioButton(QStringLiteral("开临时用户"), this), IDC_TEMP_USER);
    m_cboTempClass = withId(new QComboBox(this), IDC_TEMP_CLASS);
    m_rdoMember = withId(new QRadioButton(QStringLiteral("开会员"), this), IDC_MEMBER);
    m_cboMemberClass = withId(new QComboBox(this), IDC_MEMBER_CLASS);
    placeControl(m_rdoTempUser, 16, 18, 56, 12);
    placeControl(m_cboTempClass, 74, 16, 90, 80);
    placeControl(m_rdoMember, 170, 18, 44, 12);
    placeControl(m_cboMemberClass, 216, 16, 84, 80);
    // Room for the deposit in either language ("Deposit: 100.00").
    m_lblDeposit = withId(new QLabel(this), IDC_DEPOSIT);
    placeControl(m_lblDeposit, 304, 18, 66, 10);

    placeControl(label(this, IDC_LABEL_NETID, QStringLiteral("上网账号：")), 12, 38, 58, 10);
    m_edtNetId = withId(new QLineEdit(this), IDC_NETID);
    placeControl(m_edtNetId, 74, 36, 150, 14);
    m_chkAutoNetId = withId(new QCheckBox(QStringLiteral("自动生成上网账号"), this), IDC_AUTO_NETID);
    placeControl(m_chkAutoNetId, 232, 38, 90, 10);
    auto* query = withId(new QPushButton(QStringLiteral("查询(&Q)"), this), IDC_QUERY);
    placeControl(query, 326, 35, 42, 14);

    placeControl(label(this, IDC_LABEL_NAME, QStringLiteral("用户姓名：")), 12, 58, 58, 10);
    m_edtName = withId(new QLineEdit(this), IDC_NAME_EDIT);
    placeControl(m_edtName, 74, 56, 150, 14);
    placeControl(label(this, IDC_LABEL_SEX, QStringLiteral("性别：")), 228, 58, 30, 10);
    m_cboSex = withId(new QComboBox(this), IDC_SEX);
    placeControl(m_cboSex, 262, 56, 50, 60);

    placeControl(label(this, IDC_LABEL_ID_TYPE, QStringLiteral("证件类型：")), 12, 78, 58, 10);
    m_cboIdType = withId(new QComboBox(this), IDC_ID_TYPE);
    placeControl(m_cboIdType, 74, 76, 150, 80);
    auto* scan = withId(new QPushButton(QStringLiteral("扫描证件(&S)"), this), IDC_SCAN_MENU);
    placeControl(scan, 232, 75, 60, 14);
    auto* readCard = withId(new QPushButton(QStringLiteral("读卡"), this), IDC_READ_CARD);
    placeControl(readCard, 296, 75, 34, 14);
    auto* photo = withId(new QPushButton(QStringLiteral("拍照(&P)"), this), IDC_PHOTO);
    placeControl(photo, 334, 75, 34, 14);

    placeControl(label(this, IDC_LABEL_ID_NUMBER, QStringLiteral("证件号码：")), 12, 98, 58, 10);
    m_edtIdNumber = withId(new QLineEdit(this), IDC_ID_NUMBER);
    placeControl(m_edtIdNumber, 74, 96, 150, 14);
    placeControl(withId(new QLabel(this), IDC_BIRTHDAY), 232, 98, 70, 10);
    placeControl(withId(new QLabel(this), IDC_RACE), 306, 98, 60, 10);

    m_chkOwnCard = withId(new QCheckBox(QStringLiteral("用户自带ID卡"), this), IDC_OWN_CARD);
    placeControl(m_chkOwnCard, 16, 118, 80, 10);
    m_chkNoPresent =
        withId(new QCheckBox(QStringLiteral("进行无送充值(这些钱可以到Zantle消费)"), this), IDC_NO_PRESENT);
    placeControl(m_chkNoPresent, 100, 118, 180, 10);
    placeControl(label(this, IDC_LABEL_COMPUTER, QStringLiteral("上机电脑：")), 12, 136, 58, 10);
    m_cboComputer = withId(new QComboBox(this), IDC_COMPUTER);
    placeControl(m_cboComputer, 74, 134, 90, 80);

    auto* bundleGroup = withId(new QGroupBox(QStringLiteral("开户直接包时"), this), IDC_BUNDLE_GROUP);
    placeControl(bundleGroup, 7, 158, 366, 38);
    placeControl(label(this, IDC_LABEL_BUNDLE, QStringLiteral("包时：")), 12, 174, 30, 10);
    m_cboBundleTime = withId(new QComboBox(this), IDC_BUNDLE);
    placeControl(m_cboBundleTime, 46, 172, 230, 80);
    auto* choose = withId(new QPushButton(QStringLiteral("选包时(&B)"), this), IDC_CHOOSE_BUNDLE);
    placeControl(choose, 282, 171, 46, 14);
    auto* custom = withId(new QPushButton(QStringLiteral("自定义"), this), IDC_CUSTOM_BUNDLE);
    custom->setFlat(true);
    placeControl(custom, 332, 171, 36, 14);

    auto* amountLabel = label(this, IDC_AMOUNT_LABEL, QStringLiteral("实收(元)："));
    placeControl(amountLabel, 12, 210, 58, 12);
    m_edtAmount = withId(new QLineEdit(this), IDC_AMOUNT);
    placeControl(m_edtAmount, 74, 204, 110, 22);
    m_chkPrint = withId(new QCheckBox(QStringLiteral("打印小票"), this), IDC_PRINT);
    placeControl(m_chkPrint, 192, 210, 50, 10);
    auto* reprint = withId(new QPushButton(QStringLiteral("重复打印"), this), IDC_REPRINT);
    placeControl(reprint, 246, 207, 40, 14);
    auto* ok = withId(new QPushButton(QStringLiteral("开户(&R)"), this), IDOK);
    placeControl(ok, 292, 205, 50, 18);
    ok->setDefault(true);
    auto* emergency = withId(new QLabel(this), IDC_EMERGENCY);
    emergency->setWordWrap(true);
    emergency->hide();

    setFixedSize(dialogUnitsToPixels(0, 0, 380, 234).size());

    // Digits and a point, at most 6 characters, large and red.
    m_edtAmount->setMaxLength(6);
    m_edtAmount->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]*")), m_edtAmount));
    QFont amountFont = m_edtAmount->font();
    amountFont.setPixelSize(28);
    amountFont.setWeight(QFont::Black);
    m_edtAmount->setFont(amountFont);
    QPalette red = m_edtAmount->palette();
    red.setColor(QPalette::Text, QColor(255, 0, 0));
    m_edtAmount->setPalette(red);
    QPalette blue = m_lblDeposit->palette();
    blue.setColor(QPalette::WindowText, QColor(0, 0, 255));
    m_lblDeposit->setPalette(blue);

    m_bIdentityEditable = ctx().NetBar().GetGintMustScan() == 0;
    m_nIdType = ctx().Settings().GetDefIDTypeId();

    const auto classChanged = [this] {
        if (!m_filling)
            OnClassChanged();
    };
    connect(m_cboTempClass, &QComboBox::activated, this, classChanged);
    connect(m_cboMemberClass, &QComboBox::activated, this, classChanged);
    connect(m_cboBundleTime, &QComboBox::activated, this, [this] { OnBundleChanged(); });
}

CRegisterDlg::~CRegisterDlg() = default;

void CRegisterDlg::SetIdentityInfo(const CIdentityInfo& info)
{
    m_bFromRealNameCard = info.m_nKind == 1;
    m_bFromScan = info.m_nKind == 2;
    m_bIdentityEditable = info.m_bEditable != 0;
    m_nSexIndex = info.m_nSex;
    m_strName = info.GetName();
    m_strIdNumber = info.GetIdNumber();
    m_nIdType = info.m_nIdType;
    m_strPassword = info.GetPassword();
    m_strNewNetId = info.GetSerialNum();
    m_strCardNetId = info.GetSerialNum();
}

bool CRegisterDlg::OnInitDialog()
{
    CCashierDialog::OnInitDialog();
    FillIdTypes();
    m_cboSex->addItem(LoadTextOr(136, QStringLiteral("男")));
    m_cboSex->addItem(LoadTextOr(137, QStringLiteral("女")));
    m_cboSex->setCurrentIndex(m_nSexIndex == 1 ? 1 : 0);
    m_filling = true;
    FillClassCombos();
    m_filling = false;
    FillComputerCombo();

    const CNetBarConfig& netBar = ctx().NetBar();
    if (netBar.GetGintMustScan() == 1) {
        GetDlgItem(IDC_QUERY)->hide();
        m_edtNetId->setEnabled(false);
        m_edtNetId->setReadOnly(true);
        EnableIdentityFields(m_bIdentityEditable);
    }
    m_chkAutoNetId->setVisible(m_cboTempClass->count() > 0 && netBar.GetGintTempMember() != 0
                               && m_rdoTempUser->isVisible());
    const auto realName = nomi::center::cashierNeighbours().realName;
    GetDlgItem(IDC_SCAN_MENU)->setVisible(realName && realName->IsScanEnabled() && netBar.GetGintMustScan() != 2);
    GetDlgItem(IDC_REPRINT)->hide();
    if (const int money = ctx().Settings().GetRegisterMoney())
        m_strAmount = nomi::core::MoneyText(money);
    m_chkOwnCard->setVisible(ctx().Settings().GetMemberHasCard() != 0);
    bool anyDeposit = false;
    for (const CMemberClassInfo& c : netBar.GetUserClasses())
        anyDeposit = anyDeposit || c.deposit != 0;
    m_lblDeposit->setVisible(anyDeposit);
    GetDlgItem(IDC_PHOTO)->setVisible(netBar.GetGintEnablePhoto() != 0);
    GetDlgItem(IDC_READ_CARD)->setVisible(netBar.GetGintEnableReadCard() != 0);

    if (g_autoNetId && m_chkAutoNetId->isVisible()) {
        m_chkAutoNetId->setChecked(true);
        OnAutoNetId();
    }
    AddEnterKeyMap(IDC_NAME_EDIT, IDC_QUERY);
    AddEnterKeyMap(IDC_ID_NUMBER, IDC_QUERY);
    if (localModeState() == 1)
        ShowEmergencyForm();
    UpdateData(false);
    if (m_strIdNumber.isEmpty())
        m_edtNetId->setFocus();
    else
        m_edtAmount->setFocus();
    // The timers, the open-dialog pointer, starting over and the ID
    // number's changes (registerdlg_devices.cpp).
    InitDevices();
    return false;
}

bool CRegisterDlg::DoDataExchange(bool saveAndValidate)
{
    if (saveAndValidate) {
        m_strNewNetId = m_edtNetId->text().trimmed();
        m_strName = m_edtName->text().trimmed();
        m_strIdNumber = m_edtIdNumber->text().trimmed();
        m_strAmount = m_edtAmount->text().trimmed();
        m_bPrintTicket = m_chkPrint->isChecked();
        m_bOwnIdCard = m_chkOwnCard->isChecked();
        m_bNoPresent = m_chkNoPresent->isChecked();
        m_nSexIndex = m_cboSex->currentIndex();
        return true;
    }
    m_edtNetId->setText(m_strNewNetId);
    m_edtName->setText(m_strName);
    m_edtIdNumber->setText(m_strIdNumber);
    m_edtAmount->setText(m_strAmount);
    m_chkPrint->setChecked(m_bPrintTicket);
    m_chkOwnCard->setChecked(m_bOwnIdCard);
    m_chkNoPresent->setChecked(m_bNoPresent);
    return true;
}

void CRegisterDlg::OnBeforeQuery()
{
    m_strNetId.clear();
    m_strCardNetId.clear();
    m_strPassword.clear();
    m_strIdNumber.clear();
    m_strName.clear();
}

bool CRegisterDlg::OnCommand(int id)
{
    switch (id) {
    case IDC_TEMP_USER:
        ApplyKind(true);
        return true;
    case IDC_MEMBER:
        ApplyKind(false);
        return true;
    case IDC_AUTO_NETID:
        OnAutoNetId();
        return true;
    case IDC_CUSTOM_BUNDLE:
        OnCustomBundle();
        return true;
    case IDC_CHOOSE_BUNDLE:
        OnChooseBundle();
        return true;
    case IDC_PRINT:
        OnPrintCheck();
        return true;
    case IDC_REPRINT:
        OnReprint();
        return true;
    default:
        // The identity devices, the photo and the member lookup
        // (registerdlg_devices.cpp).
        if (OnDeviceCommand(id))
            return true;
        return CNDDialogBase::OnCommand(id);
    }
}

// ---- the form's lists ---------------------------------------------------------------

void CRegisterDlg::EnableIdentityFields(bool enable)
{
    m_edtName->setEnabled(enable);
    m_edtName->setReadOnly(!enable);
    m_edtIdNumber->setEnabled(enable);
    m_edtIdNumber->setReadOnly(!enable);
    m_cboIdType->setEnabled(enable);
    m_cboSex->setEnabled(enable);
}

void CRegisterDlg::FillIdTypes()
{
    m_cboIdType->clear();
    for (const CIdNameInfo& type : ctx().NetBar().GetIdTypes())
        m_cboIdType->addItem(type.name, type.id);
    SelectIdTypeAndSex();
}

void CRegisterDlg::SelectIdTypeAndSex()
{
    const int index = m_cboIdType->findData(m_nIdType);
    if (index >= 0)
        m_cboIdType->setCurrentIndex(index);
    if (m_cboSex->count() > 0)
        m_cboSex->setCurrentIndex(m_nSexIndex == 1 ? 1 : 0);
}

void CRegisterDlg::FillClassCombos()
{
    const QList<CMemberClassInfo> classes = ctx().NetBar().GetUserClasses();
    const int defaultClass = ctx().Settings().GetDefUserClassID();
    int defaultPos = -1;
    bool defaultIsMember = false;
    m_cboMemberClass->clear();
    m_cboTempClass->clear();
    for (int i = 0; i < classes.size(); ++i) {
        QComboBox* combo = classes[i].isMember ? m_cboMemberClass : m_cboTempClass;
        combo->addItem(classes[i].className, i);
        if (classes[i].classId == defaultClass) {
            defaultPos = combo->count() - 1;
            defaultIsMember = classes[i].isMember != 0;
        }
    }
    const int temps = m_cboTempClass->count();
    const int members = m_cboMemberClass->count();
    if (temps == 0) {
        m_cboTempClass->hide();
        m_rdoTempUser->hide();
    } else if (temps == 1) {
        m_cboTempClass->hide();
    }
    if (temps > 0)
        m_cboTempClass->setCurrentIndex(0);
    if (members == 0) {
        m_rdoMember->hide();
        m_cboMemberClass->hide();
    } else {
        m_cboMemberClass->setCurrentIndex(0);
    }

    bool tempUser = true;
    if (temps > 0 && members == 0) {
        if (defaultPos >= 0 && !defaultIsMember)
            m_cboTempClass->setCurrentIndex(defaultPos);
    } else if (members > 0 && temps == 0) {
        tempUser = false;
        if (defaultPos >= 0 && defaultIsMember)
            m_cboMemberClass->setCurrentIndex(defaultPos);
        m_chkAutoNetId->hide();
    } else if (defaultPos >= 0 && defaultIsMember) {
        tempUser = false;
        m_cboMemberClass->setCurrentIndex(defaultPos);
    } else if (defaultPos >= 0 && temps > 0) {
        m_cboTempClass->setCurrentIndex(defaultPos);
    }
    ApplyKind(tempUser);
}

void CRegisterDlg::ApplyKind(bool tempUser)
{
    m_bTempUser = tempUser;
    m_rdoTempUser->setChecked(tempUser);
    m_rdoMember->setChecked(!tempUser);
    m_cboMemberClass->setEnabled(!tempUser);
    m_cboTempClass->setEnabled(tempUser);
    m_bPrintTicket = tempUser ? ctx().Settings().GetPrintTicketOpenTemp() != 0
                              : ctx().Settings().GetPrintTicketOpenMember() != 0;
    OnClassChanged();
    m_chkPrint->setChecked(m_bPrintTicket);
}

void CRegisterDlg::ReadClassChoice()
{
    m_nIdType = m_cboIdType->currentData().toInt();
    QComboBox* combo = m_bTempUser ? m_cboTempClass : m_cboMemberClass;
    const QList<CMemberClassInfo> classes = ctx().NetBar().GetUserClasses();
    const int index = combo->currentData().isValid() ? combo->currentData().toInt() : -1;
    if (index < 0 || index >= classes.size()) {
        m_nUserClassId = 0;
        m_strUserClassName.clear();
        m_nCostExpense = 0;
        m_nDeposit = 0;
        return;
    }
    m_strUserClassName = classes[index].className;
    m_nUserClassId = classes[index].classId;
    m_nCostExpense = classes[index].costExpense;
    m_nDeposit = classes[index].deposit;
}

void CRegisterDlg::OnClassChanged()
{
    ReadClassChoice();
    m_lblDeposit->setText(m_nDeposit != 0 ? nomi::util::formatText(LoadFormat(287, QStringLiteral("押金：%s")),
                                                                     nomi::core::MoneyText(m_nDeposit))
                                          : QString());
    FillBundleCombo();
}

void CRegisterDlg::FillBundleCombo()
{
    m_cboBundleTime->clear();
    m_cboBundleTime->addItem(LoadTextOr(184, QStringLiteral("无")), 0);
    m_cboBundleTime->setCurrentIndex(0);
    // The combo shows no package now: a package of the class chosen before
    // is not sent with the account.
    m_nTimeId = 0;
    m_nBundleAmount = 0;
    const bool custom = ctx().Rights().HasRight(QStringView(nomi::core::kRightCustomBundle));
    GetDlgItem(IDC_CUSTOM_BUNDLE)->setVisible(custom);
    if (custom)
        m_cboBundleTime->addItem(LoadTextOr(305, QStringLiteral("自定义包时...")), kCustomBundleId);
    const auto format = LoadFormat(223, QStringLiteral("编号:%d，%s - %s，时长:%d，价格:%.2f  (%s)"));
    for (const CBundleTimeItem& offer : CNetbarBundleTime::GetInstance()->GetOffers()) {
        if (offer.classId != m_nUserClassId)
            continue;
        m_cboBundleTime->addItem(nomi::util::formatText(format, offer.bundleId, offer.GetStartTimeText(true).left(5),
                                                        offer.GetEndTimeText(true).left(5), offer.timePass,
                                                        nomi::core::Money::FromCents(offer.price), offer.GetBundleTypeText()),
                                 offer.bundleId);
    }
}

void CRegisterDlg::OnBundleChanged()
{
    m_nTimeId = m_cboBundleTime->currentData().toInt();
    if (m_nTimeId == kCustomBundleId && ctx().Rights().HasRight(QStringView(nomi::core::kRightCustomBundle))) {
        OnCustomBundle();
        return;
    }
    CBundleTimeItem offer;
    if (m_nTimeId != 0 && m_nTimeId != kCustomBundleId
        && CNetbarBundleTime::GetInstance()->FindOffer(m_nUserClassId, m_nTimeId, offer)) {
        m_strBundleStart = offer.GetStartTimeText(true).left(5);
        m_strBundleEnd = offer.GetEndTimeText(true).left(5);
        m_nBundleAmount = offer.price;
        m_edtAmount->setText(nomi::core::MoneyText(m_nDeposit + offer.price));
        if (m_CustomBundleDlg)
            m_CustomBundleDlg->m_bDefined = false;
        return;
    }
    if (m_CustomBundleDlg)
        m_CustomBundleDlg->m_bDefined = false;
    m_edtAmount->clear();
    m_cboBundleTime->setCurrentIndex(0);
    m_nTimeId = 0;
    m_nBundleAmount = 0;
    m_strBundleStart.clear();
    m_strBundleEnd.clear();
    m_strPCClassName.clear();
    m_strTotalMoney.clear();
}

void CRegisterDlg::OnCustomBundle()
{
    if (!m_CustomBundleDlg) {
        m_CustomBundleDlg = std::make_unique<CDefineBundleTimeDlg>(this);
        m_CustomBundleDlg->SetClock(ctx().Clock());
    }
    const bool ok = m_CustomBundleDlg->DoModal() == IDOK;
    if (ok && m_CustomBundleDlg->m_bDefined) {
        m_nBundleAmount = m_CustomBundleDlg->bundleAmount;
        m_edtAmount->setText(nomi::core::MoneyText(m_nDeposit + m_nBundleAmount));
    }
    const int entry = m_cboBundleTime->findData(kCustomBundleId);
    if (ok && entry >= 0) {
        m_cboBundleTime->setCurrentIndex(entry);
        m_nTimeId = kCustomBundleId;
        return;
    }
    // Cancelled: no package, as the combo shows.
    m_cboBundleTime->setCurrentIndex(0);
    m_nTimeId = 0;
    m_nBundleAmount = 0;
}

bool CRegisterDlg::CustomBundleChosen() const
{
    return m_nTimeId == kCustomBundleId && m_CustomBundleDlg && m_CustomBundleDlg->m_bDefined;
}

void CRegisterDlg::OnChooseBundle()
{
    ReadClassChoice();
    CDlgBundleTimeList list(this);
    list.m_nClassId = m_nUserClassId;
    list.SetClock(ctx().Clock());
    if (list.DoModal() != IDOK)
        return;
    const int entry = m_cboBundleTime->findData(list.m_nBundleId);
    if (entry >= 0)
        m_cboBundleTime->setCurrentIndex(entry);
    OnBundleChanged();
}

void CRegisterDlg::FillComputerCombo()
{
    // The terminal is kept by id and address, not by its place in the list:
    // the list is re-sorted while the dialog is open.
    m_cboComputer->clear();
    m_cboComputer->addItem(LoadTextOr(184, QStringLiteral("无")));
    CLocalServer* server = CLocalServer::GetInstance();
    if (!server)
        return;
    CComputerList& computers = server->GetComputerList();
    QList<QPair<QString, QString>> free;
    for (int i = 0; i < computers.GetCount(); ++i) {
        const CComputerInfo& c = computers.GetAt(i);
        if (c.GetStatus() == CComputerInfo::Off || c.GetStatus() == CComputerInfo::Locked)
            free.append({c.GetTermId(), c.GetIP()});
    }
    std::sort(free.begin(), free.end());
    QSet<QString> inUse;
    CActiveMemberList& members = nomi::members::OnlineMemberList();
    members.Lock();
    members.BeginEnum();
    for (CActiveMember m; members.GetNext(m);)
        inUse.insert(m.termId);
    members.Unlock();
    for (const auto& [termId, ip] : free)
        if (!inUse.contains(termId))
            m_cboComputer->addItem(termId, QStringList{termId, ip});
    m_cboComputer->setCurrentIndex(0);
}

void CRegisterDlg::OnAutoNetId()
{
    const bool on = m_chkAutoNetId->isChecked();
    g_autoNetId = on;
    if (on) {
        ApplyKind(true);
        if (m_cboIdType->count() > 0)
            m_cboIdType->setCurrentIndex(m_cboIdType->count() - 1);
        m_nIdType = m_cboIdType->currentData().toInt();
        m_strNewNetId = ctx().Dal().GetNextTempNetId();
        m_strName = LoadTextOr(576, QStringLiteral("普通用户"));
        m_strIdNumber = m_strNewNetId;
        UpdateData(false);
    }
    m_cboIdType->setEnabled(!on);
    m_edtName->setEnabled(!on);
    m_edtIdNumber->setEnabled(!on);
    m_edtNetId->setEnabled(!on);
    m_edtAmount->setFocus();
}

// ---- OK ---------------------------------------------------------------------------

bool CRegisterDlg::RunScanCheck()
{
    const auto realName = nomi::center::cashierNeighbours().realName;
    ScanInput input;
    input.mustScan = ctx().NetBar().GetGintMustScan();
    input.scanRequired = input.mustScan == 1 && realName && realName->IsScanRequired();
    input.fromRealNameCard = m_bFromRealNameCard;
    input.fromScan = m_bFromScan;
    input.idNumber = m_strIdNumber;
    input.netId = m_strNewNetId;
    input.cardNetId = m_strCardNetId;
    switch (CheckScan(input)) {
    case ScanCheck::Passed:
        return true;
    case ScanCheck::BadIdNumber:
        MsgBox(QStringLiteral("证件号码长度不能小于11且第一位不能为0！"), MB_ICONINFORMATION);
        return false;
    case ScanCheck::NotScanned:
        CAppLog::GetInstance()->Write(QStringLiteral("CheckScan failed!"));
        break;
    case ScanCheck::Mismatch:
        break;
    }
    MsgBox(QStringLiteral("请先刷实名卡或者扫描证件！"), MB_ICONINFORMATION);
    return false;
}

bool CRegisterDlg::RunChecks()
{
    UpdateData(true);
    // The real-name system shows its own reason when it refuses.
    if (const auto realName = nomi::center::cashierNeighbours().realName; realName && !realName->AllowRegister())
        return false;
    if (!RunScanCheck())
        return false;
    ReadClassChoice();

    RegisterInput input;
    input.netId = m_strNewNetId;
    input.name = m_strName;
    input.idNumber = m_strIdNumber;
    input.idType = m_nIdType;
    input.idTypeSelected = m_cboIdType->currentIndex() >= 0;
    input.idTypeName = m_cboIdType->currentText();
    input.autoNetId = m_chkAutoNetId->isChecked();
    input.enableReadCard = ctx().NetBar().GetGintEnableReadCard() != 0;
    input.mustScan = ctx().NetBar().GetGintMustScan();
    input.registerAge = ctx().Settings().GetRegisterAge();
    input.today = ctx().Clock().now().date();
    CheckResult check = ValidateInput(input);
    m_strName = input.name;
    if (!check.ok()) {
        const QString text = check.textId == 626
                                 ? nomi::util::formatText(LoadFormat(626, QStringLiteral("此用户年龄未满%d岁")), check.arg)
                                 : checkText(check.textId);
        ShowTipAt(check.control, text, false);
        if (QWidget* control = GetDlgItem(check.control))
            control->setFocus();
        return false;
    }

    const AmountResult amount = ParseAmount(m_strAmount, m_nDeposit, m_nCostExpense, m_bOwnIdCard,
                                            m_nTimeId != 0 ? m_nBundleAmount : 0);
    if (!amount.check.ok()) {
        ShowTipAt(IDC_AMOUNT, checkText(amount.check.textId), false);
        m_edtAmount->setFocus();
        return false;
    }
    m_nDeposit = amount.deposit;
    m_nCostExpense = amount.costExpense;
    m_nCreditAmount = amount.creditAmount;
    return true;
}

bool CRegisterDlg::PreparePassword()
{
    const CCashierConfig& settings = ctx().Settings();
    PasswordInput input;
    input.password = m_strPassword;
    input.fromRealNameCard = m_bFromRealNameCard;
    input.fromScan = m_bFromScan;
    input.glwPassword = ctx().NetBar().GetGintGlwPassword();
    input.mode = m_bTempUser ? settings.GetTempPasswordType() : settings.GetPasswordType();
    input.defaultPassword = m_bTempUser ? settings.GetTempDefPassword() : settings.GetDefPassword();
    input.idNumber = m_strIdNumber;
    const PasswordResult result = nomi::members::reg::PreparePassword(input, [this] {
        CDlgPwd ask(this);
        return ask.DoModal() == IDOK ? ask.GetPassword() : QString();
    });
    m_strPassword = result.password;
    if (result.warnEmpty)
        MsgBox(LoadTextOr(298, QStringLiteral("密码为空，请检查实名或收银台密码设置是否正确！")), MB_ICONINFORMATION);
    return true;
}

CRegisterDlg::Duplicate CRegisterDlg::FindOnlineDuplicate()
{
    // The online-member table keeps local accounts padded to 10
    // characters: both forms of the typed account are looked for.
    nomi::core::dal::PooledConnection conn(ctx().Dal());
    if (!conn)
        return Duplicate::NoDatabase;
    const QStringList forms = NetIdForms(m_strNewNetId);
    CADORecordset rs(conn.db());
    if (!rs.Open(QStringLiteral("select count(*) as n from activemember where netId = ? or netId = ?"),
                 {forms.first(), forms.last()}))
        return Duplicate::Failed;
    int n = 0;
    rs.GetFieldValue("n", n);
    return n > 0 ? Duplicate::Found : Duplicate::None;
}

void CRegisterDlg::ReportRegister(bool local, int memberId, int present)
{
    if (const auto voice = nomi::center::cashierNeighbours().voice)
        voice->SpeakRegisterResult(m_nCreditAmount, present);
    COperationRecord record;
    record.operationType = local ? 11 : 3;
    record.SetUserName(QStringLiteral("%1(%2)").arg(m_strName, m_cboSex->currentText()));
    record.SetNetId(m_strNewNetId);
    record.memberId = memberId;
    record.amount = m_nCreditAmount;
    record.deposit = m_nDeposit;
    record.present = present;
    record.userClassId = m_nUserClassId;
    if (m_bTempUser)
        record.SetPassword(m_strPassword);
    if (const auto bar = nomi::center::cashierNeighbours().outputBar)
        bar->AddOperation(record);
}

void CRegisterDlg::ReportRegisterBundle()
{
    COperationRecord record;
    record.operationType = 3;
    record.SetUserName(QStringLiteral("%1(%2)").arg(m_strName, m_cboSex->currentText()));
    record.SetNetId(m_strNewNetId);
    record.memberId = int(m_nMemberId);
    record.amount = m_nCreditAmount;
    record.deposit = m_nDeposit;
    record.present = m_nCreditPresent;
    record.userClassId = m_nUserClassId;
    record.bundleFlag = 1;
    record.bundleAmount = m_nBundleAmount;
    if (m_bTempUser)
        record.SetPassword(m_strPassword);
    if (const auto bar = nomi::center::cashierNeighbours().outputBar)
        bar->AddOperation(record);
}

bool CRegisterDlg::ConfirmBundle()
{
    m_bBundleConfirmed = false;
    if (m_nTimeId == 0)
        return false;
    CBundleTimeActionMethod action;
    action.SetMemberId(m_nMemberId);
    nomi::center::currentCashier()->BundleTimeAction(action);
    // netBarId 0: the center holds no package for the new account.
    if (action.GetStatus() != 0 || action.GetInt(QStringLiteral("netBarId")) == 0)
        return false;
    const int price = action.GetInt(QStringLiteral("amount1"));
    const int left = m_nCreditAmount + m_nCreditPresent - price;
    if (const auto voice = nomi::center::cashierNeighbours().voice)
        voice->SpeakBundleTimeRegisterResult(price, left);
    m_strBundleStart = nomi::core::CompactTimeToText(action.GetText(QStringLiteral("startTime")).trimmed());
    m_strBundleEnd = nomi::core::CompactTimeToText(action.GetText(QStringLiteral("endTime")).trimmed());
    m_nBundleAmount = price;
    m_strPCClassName = ctx().NetBar().GetPCClassName(action.GetInt(QStringLiteral("pcClass")));
    if (m_strPCClassName.isEmpty())
        m_strPCClassName = LoadTextOr(207, QStringLiteral("不限区域"));
    m_strTotalMoney = nomi::core::MoneyText(left);
    m_strTaxAmount = action.GetTaxAmount();
    m_bBundleConfirmed = true;
    ReportRegisterBundle();
    if (m_bPrintTicket)
        PrintRegisterBundleTicket();
    return true;
}

void CRegisterDlg::PrintRegisterTicket()
{
    using namespace nomi::members;
    QString text;
    LoadRegisterTemplate(text, {{QStringLiteral("[name]"), m_strName},
                                {QStringLiteral("[idnumber]"), m_strIdNumber},
                                {QStringLiteral("[password]"), ReceiptPassword(m_strPassword)},
                                {QStringLiteral("[memberclass]"), m_strUserClassName},
                                {QStringLiteral("[money]"), ReceiptMoney(m_nCreditAmount)},
                                {QStringLiteral("[cardserialnumber]"), m_strNewNetId},
                                {QStringLiteral("[netid]"), ReceiptNetId(m_strNewNetId)},
                                {QStringLiteral("[memberid]"), QString::number(int(m_nMemberId))}});
    PrintReceiptText(text);
}

void CRegisterDlg::PrintRegisterBundleTicket()
{
    using namespace nomi::members;
    QString text;
    LoadRegisterAndBundleTimeTemplate(
        text, {{QStringLiteral("[name]"), m_strName},
               {QStringLiteral("[idnumber]"), m_strIdNumber},
               {QStringLiteral("[password]"), ReceiptPassword(m_strPassword)},
               {QStringLiteral("[memberclass]"), m_strUserClassName},
               {QStringLiteral("[money]"), ReceiptMoney(m_nCreditAmount)},
               {QStringLiteral("[cardserialnumber]"), m_strNewNetId},
               {QStringLiteral("[netid]"), ReceiptNetId(m_strNewNetId)},
               {QStringLiteral("[memberid]"), QString::number(int(m_nMemberId))},
               {QStringLiteral("[pcclass]"), m_strPCClassName},
               {QStringLiteral("[bundletimemoney]"), ReceiptMoney(m_nBundleAmount)},
               {QStringLiteral("[starttime]"), m_strBundleStart.mid(11, 5)},
               {QStringLiteral("[endtime]"), m_strBundleEnd.mid(11, 5)},
               {QStringLiteral("[totalmoney]"), m_strTotalMoney},
               {QStringLiteral("[taxamount]"), m_strTaxAmount}});
    PrintReceiptText(text);
}

void CRegisterDlg::OnReprint()
{
    // The receipt printed at the opening again: a package the center did
    // not confirm was printed (and recorded) as a plain opening.
    if (m_nTimeId != 0 && m_bBundleConfirmed)
        PrintRegisterBundleTicket();
    else
        PrintRegisterTicket();
}

void CRegisterDlg::OnPrintCheck()
{
    UpdateData(true);
    GetDlgItem(IDC_REPRINT)->setVisible(m_bPrintTicket && m_bRegistered);
}

void CRegisterDlg::UploadIdentity()
{
    CIdentityInfo info;
    info.SetSerialNum(m_strIdNumber);
    info.SetIdNumber(m_strIdNumber);
    info.m_nIdType = m_nIdType;
    info.SetName(m_strName);
    if (const auto realName = nomi::center::cashierNeighbours().realName)
        realName->UploadIdentityPhoto(0, info, m_bFromScan);
    m_bFromScan = false;
}

void CRegisterDlg::CheckInOnChosenComputer()
{
    const QStringList key = m_cboComputer->currentData().toStringList();
    if (m_cboComputer->currentIndex() <= 0 || key.size() != 2)
        return;
    CLocalServer* server = CLocalServer::GetInstance();
    if (!server)
        return;
    // The terminal is looked up again: it may have gone or been taken
    // since the combo was filled.
    CComputerList& computers = server->GetComputerList();
    const int index = computers.FindByKey(key[0], key[1]);
    const int status = index >= 0 ? computers.GetAt(index).GetStatus() : -1;
    if (status != CComputerInfo::Off && status != CComputerInfo::Locked) {
        MsgBox(LoadTextOr(318, QStringLiteral("选择的电脑已经有人使用！")), MB_ICONINFORMATION);
        return;
    }
    const CComputerInfo terminal = computers.GetAt(index);

    // The terminal logs in with the account as the online-member list
    // holds it (local accounts are kept padded).
    QString netId = m_strNewNetId;
    CActiveMemberList& members = nomi::members::OnlineMemberList();
    CActiveMember member;
    if (members.FindByMemberId(int(m_nMemberId), member)) {
        member.termId = terminal.GetTermId();
        member.pcClass = terminal.GetPCClass();
        members.AddOrUpdate(member, true);
        netId = member.netId;
        nomi::center::cashierNeighbours().members->RefreshGrid();
    }

    CLastUserInfo last;
    last.termId = terminal.GetTermId();
    last.netId = netId;
    last.password = nomi::core::EncodeMemberPassword(m_strPassword);
    last.UpdateTime = ctx().Clock().now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    last.memberId = int(m_nMemberId);
    last.suspend = 0;
    last.loginStyle = 1;
    ctx().Dal().DeleteLastUserInfoByTermId(last.termId);
    ctx().Dal().AddLastUserInfo(last);

    if (status == CComputerInfo::Locked)
        server->SendCheckInNotice(index);
}

bool CRegisterDlg::RegisterLocal()
{
    switch (FindOnlineDuplicate()) {
    case Duplicate::NoDatabase:
        MsgBox(QStringLiteral("数据库连接失败"), MB_ICONINFORMATION);
        return false;
    case Duplicate::Found:
        MsgBox(QStringLiteral("开户失败,上网账号重复"), MB_ICONINFORMATION);
        return false;
    case Duplicate::Failed:
    case Duplicate::None:
        break;
    }
    int memberId = 0;
    if (!ctx().Dal().DrawLocalMemberId(memberId)) {
        // No id could be stored: a second opening would get it again.
        MsgBox(QStringLiteral("数据库连接失败"), MB_ICONINFORMATION);
        return false;
    }
    CLocalRegisterInfo info;
    info.netBarId = ctx().NetBar().GetNetBarId();
    info.memberId = memberId;
    info.userClassId = m_nUserClassId;
    info.netId = PadNetId(m_strNewNetId);
    info.serialNum = info.netId;
    info.idType = m_nIdType;
    info.idNumber = m_strIdNumber;
    info.sex = m_cboSex->currentIndex();
    info.name = m_strName;
    info.balance = m_nCreditAmount;
    info.password = m_strPassword;

    CCurrentMember::GetInstance()->SetNetId(info.netId);
    nomi::members::OnlineMemberList().AddLocalMember(info);
    nomi::members::SetAppCurrentNetId(info.netId, false);
    ReportRegister(true, memberId, 0);
    m_nMemberId = unsigned(memberId);
    m_bRegistered = true;
    CheckInOnChosenComputer();
    EndDialogLater(IDOK);
    return true;
}

void CRegisterDlg::ShowEmergencyForm()
{
    for (int id : {int(IDC_MEMBER), int(IDC_MEMBER_CLASS), int(IDC_BUNDLE_GROUP), int(IDC_BUNDLE),
                   int(IDC_CHOOSE_BUNDLE), int(IDC_CUSTOM_BUNDLE), int(IDC_NO_PRESENT), int(IDC_LABEL_BUNDLE)})
        if (QWidget* w = GetDlgItem(id))
            w->hide();
    auto* notice = static_cast<QLabel*>(GetDlgItem(IDC_EMERGENCY));
    // The notice takes the place of the package group, above the amount.
    placeControl(notice, 12, 158, 356, 44);
    QPalette red = notice->palette();
    red.setColor(QPalette::WindowText, QColor(255, 0, 0));
    notice->setPalette(red);
    notice->setText(LoadTextOr(
        642, QStringLiteral("The billing system is in emergency mode because the internet connection or the server "
                            "failed. In emergency mode only accounts can be created; members can neither log in nor "
                            "top up until the service is back.\nPlease contact your billing service provider.")));
    notice->show();
    setWindowTitle(LoadTextOr(340, QStringLiteral("开本地用户 - (应急模式)")));
}

void CRegisterDlg::OnOK()
{
    if (!RunChecks() || !PreparePassword())
        return;
    if (localModeState() == 1) {
        RegisterLocal();
        return;
    }
    RegisterOnline();
    // The center failed during the opening and the program went into local
    // mode: the cashier finishes the opening locally.
    if (!m_bRegistered && localModeState() == 1)
        ShowEmergencyForm();
}

bool CRegisterDlg::RegisterOnline()
{
    if (FindOnlineDuplicate() == Duplicate::Found) {
        MsgBox(QStringLiteral("开户失败,上网账号重复"), MB_ICONINFORMATION);
        return false;
    }
    auto cashier = nomi::center::currentCashier();
    CCheckCardMethod check;
    check.SetSerialNum(PadNetId(m_strNewNetId));
    cashier->IDCheckCard(check);
    if (check.GetStatus() != 0) {
        ShowTipAt(IDOK, check.GetStatusText(), true);
        return false;
    }
    if (check.GetMemberId() != 0) {
        ShowTipAt(IDC_NETID, LoadTextOr(169, QStringLiteral("此账号已注册！")), false);
        return false;
    }
    m_strCardId = check.GetCardIdText().trimmed();

    CRegisterNewMethod reg;
    reg.SetInt(QStringLiteral("userClass"), m_nUserClassId);
    reg.SetInt(QStringLiteral("idType"), m_nIdType);
    reg.SetText(QStringLiteral("PersonalId"), m_strIdNumber);
    reg.SetText(QStringLiteral("country"), QStringLiteral("CN"));
    reg.SetText(QStringLiteral("userName"), m_strName);
    reg.SetInt(QStringLiteral("Sex"), m_cboSex->currentIndex());
    reg.SetInt(QStringLiteral("costExpense"), m_nCostExpense);
    reg.SetInt(QStringLiteral("guarantyMoney"), m_nDeposit);
    reg.SetText(QStringLiteral("cardId"), m_strCardId);
    reg.SetInt(QStringLiteral("noCard"), m_bOwnIdCard ? 1 : 0);
    reg.SetInt(QStringLiteral("noPresent"), m_bNoPresent ? 1 : 0);
    reg.SetPassword(m_strPassword);
    reg.SetInt(QStringLiteral("creditAmount"), m_nCreditAmount);
    reg.SetText(QStringLiteral("auditId"), m_strNewNetId);
    reg.SetText(QStringLiteral("Tel"), m_strTel);
    reg.SetText(QStringLiteral("IdDepart"), m_strIdDepart);
    reg.SetText(QStringLiteral("Job"), m_strNation);
    if (CustomBundleChosen()) {
        const CDefineBundleTimeDlg& custom = *m_CustomBundleDlg;
        reg.SetInt(QStringLiteral("timeId"), custom.timeId);
        reg.SetInt(QStringLiteral("accountType"), custom.accountType);
        reg.SetInt(QStringLiteral("pcClass"), custom.pcClass);
        reg.SetInt(QStringLiteral("timePass"), custom.timePass);
        reg.SetText(QStringLiteral("beginTime"), custom.beginTime);
        reg.SetInt(QStringLiteral("bundleAmount"), custom.bundleAmount);
        m_nTimeId = custom.timeId;
        m_nBundleAmount = custom.bundleAmount;
    } else {
        reg.SetInt(QStringLiteral("timeId"), m_nTimeId == kCustomBundleId ? 0 : m_nTimeId);
    }
    cashier->RegisterNew(reg);
    if (reg.GetStatus() != 0) {
        ShowTipAt(IDOK, reg.GetStatusText(), true);
        return false;
    }
    const int memberId = reg.GetInt(QStringLiteral("memberId"));
    const int present = reg.GetInt(QStringLiteral("creditPresent"));

    // The new member joins the online-member list from his balance; a failed
    // balance query only skips this.
    CBalanceNewMethod& balance = CCurrentMember::GetInstance()->BalanceMethod();
    balance.SetCardid(m_strCardId.toUInt());
    balance.SetMemberId(quint32(memberId));
    cashier->BalanceNew(balance);
    if (balance.GetStatus() == 0) {
        nomi::members::OnlineMemberList().AddFromBalance(balance, m_nTimeId != 0, m_nBundleAmount,
                                                         balance.GetInt(QStringLiteral("payType")));
        nomi::members::SetAppCurrentNetId(balance.GetText(QStringLiteral("serailNum")), false);
    }
    m_bOtherDocument = false;
    m_bRegistered = true;
    m_bIdentityEditable = ctx().NetBar().GetGintMustScan() == 0;
    m_edtAmount->clear();
    OnPrintCheck();
    m_nMemberId = unsigned(memberId);
    m_nCreditPresent = present;

    const QString tranTime = nomi::core::CompactTimeToText(reg.GetText(QStringLiteral("Trantime")).trimmed());
    CCardOpenInfo open;
    open.operationDateTime = tranTime;
    open.refNo = reg.GetInt(QStringLiteral("refNo"));
    open.serialNo = reg.GetRequestSerialNo();
    open.operatorName = cashier->GetName();
    open.netBarId = ctx().NetBar().GetNetBarId();
    open.CashRegisterID = ctx().Settings().GetCashRegisterID();
    open.memberId = memberId;
    open.classId = m_nUserClassId;
    open.costExpense = m_nCostExpense;
    open.deposit = m_nDeposit;
    open.cardId = m_strCardId.toInt();
    open.idType = m_nIdType;
    open.idNumber = m_strIdNumber;
    open.serialNum = m_strNewNetId;
    open.name = m_strName;
    open.sex = m_cboSex->currentIndex();
    nomi::center::CPendingRows::StoreCardOpen(open);

    CCreditedInfo credited;
    credited.creditDate = tranTime;
    credited.refNo = reg.GetInt(QStringLiteral("refNo1"));
    credited.creditPresent = present;
    credited.creditAmount = m_nCreditAmount;
    credited.operatorName = open.operatorName;
    credited.netBarId = open.netBarId;
    credited.CashRegisterID = open.CashRegisterID;
    credited.memberId = memberId;
    credited.serialNo = open.serialNo;
    credited.classId = m_nUserClassId;
    nomi::center::CPendingRows::StoreCredited(credited);

    if (!ConfirmBundle()) {
        ReportRegister(false, memberId, present);
        if (m_bPrintTicket)
            PrintRegisterTicket();
    }
    UploadIdentity();
    CheckInOnChosenComputer();
    EndDialogLater(IDOK);
    return true;
}
