/*
 * Loads the defaults for new registrations into a page of controls and stores them again on OK.
 * OnInitDialog fills the lists before selecting in them, then sends the amount and the two boxes
 * through members with UpdateData(false). OnOK runs the same exchange the other way and writes
 * nothing if it fails. The lists and password edits bypass the exchange: they are set in
 * OnInitDialog and read straight from the controls in OnOK. Both password rows share one handler,
 * which ties the edit to the chosen kind.
 */
#include "mainwnd/settings/setpageofregister.h"

#include "core/config/cashierconfig.h"
#include "core/netbar/netbarconfig.h"
#include "mainwnd/settings/pagehelpers.h"
#include "ui/dialogs/ddxhelpers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRegularExpressionValidator>

#include <limits>

using namespace nomi::settings;

namespace {
// The position of an entry is the value stored as password type, so the order is part of the
// settings format. Entry 2, the third, has to stay the fixed password because kFixedPassword is 2.
const QString kPasswordKinds = QStringLiteral("随机密码;证件后6位;固定密码;用户输入密码;空密码;");

// Selects the entry whose item data is the id. An unknown id falls back to entry 0, and an empty
// list gets no selection, so OnOK can store the first entry's id in place of one that no longer
// exists.
void selectById(QComboBox* list, int id)
{
    const int index = list->findData(id);
    list->setCurrentIndex(index >= 0 ? index : (list->count() > 0 ? 0 : -1));
}

// Unlike selectById this has no fallback: an index outside the list selects nothing, and OnOK then
// leaves the stored type as it is.
void selectIndex(QComboBox* list, int index)
{
    list->setCurrentIndex(index >= 0 && index < list->count() ? index : -1);
}
} // namespace

CSetPageOfRegister::CSetPageOfRegister(CCashierConfig* config, CNetBarConfig* netBar, QWidget* parent)
    : CLocalizedPropertyPage(IDD, 0, parent),
      m_config(config ? *config : *CCashierConfig::GetInstance()),
      m_netBar(netBar ? *netBar : *CNetBarConfig::GetInstance())
{
    setWindowTitle(QStringLiteral("开户设置"));
    m_hasCard = addCheck(this, IDC_CHECK_MEMBERHASCARD, QStringLiteral("显示“用户自带卡”"), 14, 10, 130);
    m_checkId = addCheck(this, IDC_CHECK_IDNUMBER, QStringLiteral("校验身份证号码"), 150, 10, 126);
    addLabel(this, IDC_STATIC_MONEY, QStringLiteral("开户默认金额："), 14, 30, 92);
    m_money = addEdit(this, IDC_EDIT_MONEY, 110, 30, 60);
    addLabel(this, IDC_STATIC_YUAN, QStringLiteral("元"), 174, 30, 30);
    addLabel(this, IDC_STATIC_AGE, QStringLiteral("开户年龄限制："), 14, 48, 92);
    m_age = addList(this, IDC_COMBO_AGE, 110, 48, 60);
    addLabel(this, IDC_STATIC_USERCLASS, QStringLiteral("开户默认用户级别："), 14, 66, 92);
    m_userClass = addList(this, IDC_COMBO_USERCLASS, 110, 66, 110);
    addLabel(this, IDC_STATIC_IDTYPE, QStringLiteral("开户默认证件类型："), 14, 84, 92);
    m_idType = addList(this, IDC_COMBO_IDTYPE, 110, 84, 110);
    addLabel(this, IDC_STATIC_PWDTYPE, QStringLiteral("会员用户密码类型："), 14, 102, 92);
    m_pwdType = addList(this, IDC_COMBO_PWDTYPE, 110, 102, 90);
    m_pwd = addEdit(this, IDC_EDIT_PWD, 206, 102, 70);
    addLabel(this, IDC_STATIC_TEMPPWDTYPE, QStringLiteral("临时用户密码类型："), 14, 120, 92);
    m_tempPwdType = addList(this, IDC_COMBO_TEMPPWDTYPE, 110, 120, 90);
    m_tempPwd = addEdit(this, IDC_EDIT_TEMPPWD, 206, 120, 70);

    // Accepts digits alone, so neither a sign nor a decimal point can be typed. The upper limit is
    // checked later, in DoDataExchange.
    m_money->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*")), m_money));
    // The default passwords are never shown.
    for (QLineEdit* edit : {m_pwd, m_tempPwd})
        edit->setEchoMode(QLineEdit::Password);
    // The stored password is fetched again at each change of kind, so leaving the fixed kind and
    // coming back shows the stored value, not what was typed in between.
    connect(m_pwdType, &QComboBox::currentIndexChanged, this,
            [this] { onPasswordKindChanged(m_pwdType, m_pwd, m_config.GetDefPassword()); });
    connect(m_tempPwdType, &QComboBox::currentIndexChanged, this,
            [this] { onPasswordKindChanged(m_tempPwdType, m_tempPwd, m_config.GetTempDefPassword()); });
    setPageSize(this, 344, 200);
}

CSetPageOfRegister::~CSetPageOfRegister() = default;

bool CSetPageOfRegister::OnInitDialog()
{
    const bool result = CLocalizedPropertyPage::OnInitDialog();
    m_age->addItems(listEntries(584, QStringLiteral("无;16;18;")));
    for (const CMemberClassInfo& userClass : m_netBar.GetUserClasses())
        m_userClass->addItem(userClass.className, userClass.classId);
    selectById(m_userClass, m_config.GetDefUserClassID());
    for (const CIdNameInfo& idType : m_netBar.GetIdTypes())
        m_idType->addItem(idType.name, idType.id);
    selectById(m_idType, m_config.GetDefIDTypeId());

    const QStringList kinds = listEntries(574, kPasswordKinds);
    m_pwdType->addItems(kinds);
    selectIndex(m_pwdType, m_config.GetPasswordType());
    // Called directly so that the edit's state does not depend on the selection above having
    // changed the index; an unchanged index emits no signal.
    onPasswordKindChanged(m_pwdType, m_pwd, m_config.GetDefPassword());
    m_tempPwdType->addItems(kinds);
    selectIndex(m_tempPwdType, m_config.GetTempPasswordType());
    onPasswordKindChanged(m_tempPwdType, m_tempPwd, m_config.GetTempDefPassword());
    m_pwd->setMaxLength(8);
    m_tempPwd->setMaxLength(8);

    // The entry that begins with the age; none stored: entry 0 ("无").
    const int age = m_config.GetRegisterAge();
    // Starts at 0 when no age is stored, otherwise at -1 until an entry matches. With 18 stored,
    // "无" and "16" fail and index 2 is taken; an age that matches no entry leaves the list
    // unselected.
    int ageIndex = age != 0 ? -1 : 0;
    for (int i = 0; age != 0 && i < m_age->count(); ++i)
        if (m_age->itemText(i).startsWith(QString::number(age))) {
            ageIndex = i;
            break;
        }
    m_age->setCurrentIndex(ageIndex < m_age->count() ? ageIndex : -1);

    // The setting counts hundredths of a yuan: 1234 becomes 12.34 and is shown as "12". Keeping
    // the shown text lets OnOK tell an edited amount from a rounded one.
    m_moneyShown = QString::number(m_config.GetRegisterMoney() * 0.01, 'f', 0);
    m_moneyText = m_moneyShown;
    m_memberHasCard = m_config.GetMemberHasCard() != 0;
    m_checkIdNumber = m_config.GetCheckIDCardNumber() != 0;
    UpdateData(false);
    return result;
}

void CSetPageOfRegister::onPasswordKindChanged(QComboBox* kind, QLineEdit* edit, const QString& stored)
{
    // Any other kind disables and empties the edit, so OnOK stores an empty default password for
    // it.
    const bool fixed = kind->currentIndex() == kFixedPassword;
    edit->setEnabled(fixed);
    edit->setText(fixed ? stored : QString());
}

bool CSetPageOfRegister::DoDataExchange(bool saveAndValidate)
{
    if (saveAndValidate) {
        const QString money = m_money->text();
        // Text that still equals what was shown is not parsed at all.
        if (money != m_moneyShown) {
            // The limit keeps the later multiplication by 100 inside an int: 21474836 yuan gives
            // 2147483600, while one yuan more would overflow. Failing here returns before any
            // member has changed.
            const std::optional<int> yuan = nomi::ui::parseIntText(money);
            if (!yuan || *yuan < 0 || *yuan > std::numeric_limits<int>::max() / 100)
                return nomi::ui::failIntExchange(m_money);
        }
        m_moneyText = money;
        m_memberHasCard = m_hasCard->isChecked();
        m_checkIdNumber = m_checkId->isChecked();
    } else {
        m_money->setText(m_moneyText);
        m_hasCard->setChecked(m_memberHasCard);
        m_checkId->setChecked(m_checkIdNumber);
    }
    return true;
}

void CSetPageOfRegister::OnOK()
{
    // A page that was not initialised holds no loaded values, and a refused amount ends here too,
    // before the first setter runs.
    if (!IsInitialised() || !UpdateData(true))
        return;
    m_config.SetTempDefPassword(m_tempPwd->text());
    if (m_tempPwdType->currentIndex() >= 0)
        m_config.SetTempPasswordType(m_tempPwdType->currentIndex());
    m_config.SetDefPassword(m_pwd->text());
    if (m_pwdType->currentIndex() >= 0)
        m_config.SetPasswordType(m_pwdType->currentIndex());
    if (m_userClass->currentIndex() >= 0)
        m_config.SetDefUserClassID(m_userClass->currentData().toInt());
    if (m_idType->currentIndex() >= 0)
        m_config.SetDefIDTypeId(m_idType->currentData().toInt());
    // Entry 0 is a word, not a number, so it is stored as 0; the others are stored as their
    // number, "16" as 16. Without a selection the stored age stays.
    if (const int age = m_age->currentIndex(); age >= 0)
        m_config.SetRegisterAge(age == 0 ? 0 : m_age->itemText(age).toInt());
    // Whole yuan typed by the cashier; an unchanged text keeps the cents.
    if (m_moneyText != m_moneyShown)
        m_config.SetRegisterMoney(m_moneyText.toInt() * 100);
    m_config.SetMemberHasCard(m_memberHasCard ? 1 : 0);
    m_config.SetCheckIDCardNumber(m_checkIdNumber ? 1 : 0);
}
