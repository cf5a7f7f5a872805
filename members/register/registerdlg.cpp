// CRegisterDlg: the form itself: its controls and their places, what it
// shows when it opens, the data exchange, the commands, the automatic
// account, the emergency form and OK. The form's lists are in
// registerdlg_lists.cpp, the checks at OK in registerdlg_checks.cpp, the
// opening with the center or locally in registerdlg_opening.cpp and the
// identity devices in registerdlg_devices.cpp.

#include "members/register/registerdlg.h"

#include "center/cashier/cashierneighbours.h"
#include "core/config/cashierconfig.h"
#include "core/db/nomidal.h"
#include "core/netbar/netbarconfig.h"
#include "core/text/stringcontainer.h"
#include "core/util/money.h"
#include "members/bundletime/custombundledlg.h"
#include "members/dialogs/dialogfields.h"
#include "members/register/registerdlg_common.h"
#include "ui/base/controlid.h"
#include "ui/controls/nofocuslinkbutton.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>

#include <climits>
#include <utility>

using namespace nomi::ui;
using namespace nomi::members::reg;

namespace {

// The state of "自动生成上网账号", kept from one opening to the next.
bool g_autoNetId = false;

// Gives a new control its id and places it at a template rectangle in
// dialog units.
template <typename Widget>
Widget* put(Widget* control, int id, int x, int y, int width, int height)
{
    placeControl(withId(control, id), x, y, width, height);
    return control;
}

// A caption of the form, right-aligned towards its field.
void caption(QWidget* dialog, int id, const QString& text, int x, int y, int width, int height = 10)
{
    placeControl(nomi::members::FieldLabel(dialog, id, text), x, y, width, height);
}

void setTextColour(QWidget* control, QPalette::ColorRole role, const QColor& colour)
{
    QPalette palette = control->palette();
    palette.setColor(role, colour);
    control->setPalette(palette);
}

} // namespace

CRegisterDlg::CRegisterDlg(QWidget* parent) : CNDDialogBase(IDD, parent)
{
    setWindowTitle(QStringLiteral(" 开户"));

    put(new QGroupBox(QStringLiteral("用户信息"), this), IDC_USER_GROUP, 7, 4, 366, 150);
    m_rdoTempUser = put(new QRadioButton(QStringLiteral("开临时用户"), this), IDC_TEMP_USER, 16, 18, 56, 12);
    m_cboTempClass = put(new QComboBox(this), IDC_TEMP_CLASS, 74, 16, 90, 80);
    m_rdoMember = put(new QRadioButton(QStringLiteral("开会员"), this), IDC_MEMBER, 170, 18, 44, 12);
    m_cboMemberClass = put(new QComboBox(this), IDC_MEMBER_CLASS, 216, 16, 84, 80);
    // Room for the deposit in either language ("Deposit: 100.00").
    m_lblDeposit = put(new QLabel(this), IDC_DEPOSIT, 304, 18, 66, 10);

    caption(this, IDC_LABEL_NETID, QStringLiteral("上网账号："), 12, 38, 58);
    m_edtNetId = put(new QLineEdit(this), IDC_NETID, 74, 36, 150, 14);
    m_chkAutoNetId = put(new QCheckBox(QStringLiteral("自动生成上网账号"), this), IDC_AUTO_NETID, 232, 38, 90, 10);
    put(new QPushButton(QStringLiteral("查询(&Q)"), this), IDC_QUERY, 326, 35, 42, 14);

    caption(this, IDC_LABEL_NAME, QStringLiteral("用户姓名："), 12, 58, 58);
    m_edtName = put(new QLineEdit(this), IDC_NAME_EDIT, 74, 56, 150, 14);
    caption(this, IDC_LABEL_SEX, QStringLiteral("性别："), 228, 58, 30);
    m_cboSex = put(new QComboBox(this), IDC_SEX, 262, 56, 50, 60);

    caption(this, IDC_LABEL_ID_TYPE, QStringLiteral("证件类型："), 12, 78, 58);
    m_cboIdType = put(new QComboBox(this), IDC_ID_TYPE, 74, 76, 150, 80);
    put(new QPushButton(QStringLiteral("扫描证件(&S)"), this), IDC_SCAN_MENU, 232, 75, 60, 14);
    put(new QPushButton(QStringLiteral("读卡"), this), IDC_READ_CARD, 296, 75, 34, 14);
    put(new QPushButton(QStringLiteral("拍照(&P)"), this), IDC_PHOTO, 334, 75, 34, 14);

    caption(this, IDC_LABEL_ID_NUMBER, QStringLiteral("证件号码："), 12, 98, 58);
    m_edtIdNumber = put(new QLineEdit(this), IDC_ID_NUMBER, 74, 96, 150, 14);
    put(new QLabel(this), IDC_BIRTHDAY, 232, 98, 70, 10);
    put(new QLabel(this), IDC_RACE, 306, 98, 60, 10);

    m_chkOwnCard = put(new QCheckBox(QStringLiteral("用户自带ID卡"), this), IDC_OWN_CARD, 16, 118, 80, 10);
    m_chkNoPresent = put(new QCheckBox(QStringLiteral("进行无送充值(这些钱可以到Zantle消费)"), this), IDC_NO_PRESENT,
                         100, 118, 180, 10);
    caption(this, IDC_LABEL_COMPUTER, QStringLiteral("上机电脑："), 12, 136, 58);
    m_cboComputer = put(new QComboBox(this), IDC_COMPUTER, 74, 134, 90, 80);

    put(new QGroupBox(QStringLiteral("开户直接包时"), this), IDC_BUNDLE_GROUP, 7, 158, 366, 38);
    caption(this, IDC_LABEL_BUNDLE, QStringLiteral("包时："), 12, 174, 30);
    // The combo leaves the two buttons room for their English captions.
    m_cboBundleTime = put(new QComboBox(this), IDC_BUNDLE, 46, 172, 196, 80);
    put(new QPushButton(QStringLiteral("选包时(&B)"), this), IDC_CHOOSE_BUNDLE, 248, 171, 64, 14);
    // A link, drawn as the desk's other links are.
    put(new CNoFocusLinkButton(QStringLiteral("自定义"), this), IDC_CUSTOM_BUNDLE, 318, 171, 50, 14);

    caption(this, IDC_AMOUNT_LABEL, QStringLiteral("实收(元)："), 12, 210, 58, 12);
    m_edtAmount = put(new QLineEdit(this), IDC_AMOUNT, 74, 204, 110, 22);
    m_chkPrint = put(new QCheckBox(QStringLiteral("打印小票"), this), IDC_PRINT, 192, 210, 50, 10);
    put(new QPushButton(QStringLiteral("重复打印"), this), IDC_REPRINT, 246, 207, 40, 14);
    put(new QPushButton(QStringLiteral("开户(&R)"), this), IDOK, 292, 205, 50, 18)->setDefault(true);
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
    setTextColour(m_edtAmount, QPalette::Text, QColor(255, 0, 0));
    setTextColour(m_lblDeposit, QPalette::WindowText, QColor(0, 0, 255));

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
        anyDeposit = anyDeposit || c.deposit != 0 || c.costExpense != 0;
    m_lblDeposit->setVisible(anyDeposit);
    GetDlgItem(IDC_PHOTO)->setVisible(netBar.GetGintEnablePhoto() != 0);
    GetDlgItem(IDC_READ_CARD)->setVisible(netBar.GetGintEnableReadCard() != 0);
    // The English texts are longer: the buttons of the identity row stand
    // at the right edge as wide as their texts, and the captions and
    // radio buttons keep their room before their fields.
    nomi::members::AlignButtonsRight(GetDlgItem(IDC_PHOTO)->geometry().right(),
                                     {GetDlgItem(IDC_SCAN_MENU), GetDlgItem(IDC_READ_CARD), GetDlgItem(IDC_PHOTO)});
    // Buttons widened to the left leave the ID type list (and its arrow)
    // whole: the list ends a small gap before the first of them.
    int firstButton = INT_MAX;
    for (int id : {int(IDC_SCAN_MENU), int(IDC_READ_CARD), int(IDC_PHOTO)})
        if (QWidget* button = GetDlgItem(id); button != nullptr && !button->isHidden())
            firstButton = qMin(firstButton, button->x());
    constexpr int kButtonGap = 6;
    if (const QRect list = m_cboIdType->geometry(); firstButton != INT_MAX && list.right() + kButtonGap >= firstButton)
        m_cboIdType->resize(firstButton - kButtonGap - list.left(), list.height());
    nomi::members::SpaceCaptions(this, {{IDC_TEMP_USER, IDC_TEMP_CLASS},
                                        {IDC_MEMBER, IDC_MEMBER_CLASS},
                                        {IDC_LABEL_NETID, IDC_NETID},
                                        {IDC_LABEL_NAME, IDC_NAME_EDIT},
                                        {IDC_LABEL_SEX, IDC_SEX},
                                        {IDC_LABEL_ID_TYPE, IDC_ID_TYPE},
                                        {IDC_LABEL_ID_NUMBER, IDC_ID_NUMBER},
                                        {IDC_LABEL_COMPUTER, IDC_COMPUTER},
                                        {IDC_LABEL_BUNDLE, IDC_BUNDLE},
                                        {IDC_AMOUNT_LABEL, IDC_AMOUNT}});
    // Where the first radio button's text moved the class list beside it
    // right, the fields under it follow (keeping their right edges) and
    // their captions end as far before them: one column of fields.
    if (const int shift = m_cboTempClass->x() - m_edtNetId->x(); shift > 0 && m_cboTempClass->isVisibleTo(this)) {
        const std::pair<int, int> column[] = {{IDC_LABEL_NETID, IDC_NETID},
                                              {IDC_LABEL_NAME, IDC_NAME_EDIT},
                                              {IDC_LABEL_ID_TYPE, IDC_ID_TYPE},
                                              {IDC_LABEL_ID_NUMBER, IDC_ID_NUMBER},
                                              {IDC_LABEL_COMPUTER, IDC_COMPUTER}};
        for (const auto& [captionId, fieldId] : column) {
            QWidget* caption = GetDlgItem(captionId);
            QWidget* field = GetDlgItem(fieldId);
            if (caption == nullptr || field == nullptr)
                continue;
            field->setGeometry(field->geometry().adjusted(shift, 0, 0, 0));
            caption->setGeometry(caption->geometry().adjusted(0, 0, shift, 0));
        }
    }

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

// ---- the identity fields and the automatic account ------------------------------------

void CRegisterDlg::EnableIdentityFields(bool enable)
{
    m_edtName->setEnabled(enable);
    m_edtName->setReadOnly(!enable);
    m_edtIdNumber->setEnabled(enable);
    m_edtIdNumber->setReadOnly(!enable);
    m_cboIdType->setEnabled(enable);
    m_cboSex->setEnabled(enable);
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

// ---- emergency mode and OK -----------------------------------------------------------

void CRegisterDlg::ShowEmergencyForm()
{
    for (int id : {int(IDC_MEMBER), int(IDC_MEMBER_CLASS), int(IDC_BUNDLE_GROUP), int(IDC_BUNDLE),
                   int(IDC_CHOOSE_BUNDLE), int(IDC_CUSTOM_BUNDLE), int(IDC_NO_PRESENT), int(IDC_LABEL_BUNDLE)})
        if (QWidget* w = GetDlgItem(id))
            w->hide();
    auto* notice = static_cast<QLabel*>(GetDlgItem(IDC_EMERGENCY));
    // The notice takes the place of the package group, above the amount.
    placeControl(notice, 12, 158, 356, 44);
    setTextColour(notice, QPalette::WindowText, QColor(255, 0, 0));
    notice->setText(LoadTextOr(
        642, QStringLiteral("计费系统因网络或服务器故障已进入应急模式。应急模式下只能开户，服务恢复之前会员不能登录，"
                            "也不能充值。\n请联系您的计费服务商。")));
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
