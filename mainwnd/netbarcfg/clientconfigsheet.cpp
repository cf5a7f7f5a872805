/*
 * Builds the three option pages for the client PCs and the sheet that holds them. A page's
 * constructor lays out the controls, OnInitDialog loads the stored settings and shows them,
 * DoDataExchange moves values between controls and members, and OnOK writes the result back
 * through setters. Loading has to come first, because OnOK works on members and controls that were
 * filled there. The settings live in two places: m_client, which a page builds for itself over the
 * context's database, and m_netBar, one configuration object shared by the pages.
 */
#include "mainwnd/netbarcfg/clientconfigsheet.h"

#include "core/netbar/netbarconfig.h"
#include "mainwnd/settings/pagehelpers.h"
#include "terminals/localserver.h"
#include "ui/base/controlid.h"
#include "ui/dialogs/ddxhelpers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>

using namespace nomi::settings;

namespace {

// Falls back to the singleton when the context names no object. The pages keep the returned
// reference for their whole life, so a configuration that is passed in must outlive them.
CNetBarConfig& netBarOf(const ClientConfigContext& context)
{
    return context.netBar ? *context.netBar : *CNetBarConfig::GetInstance();
}

// The pattern also accepts an empty text, so the validator alone does not guarantee a number. It
// is a child of the edit and is deleted with it. A maxLength of 0 sets no limit; the pages pass 6,
// which caps the number at 999999 and keeps the later casts to int in range.
void digitsOnly(QLineEdit* edit, int maxLength = 0)
{
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*")), edit));
    if (maxLength > 0)
        edit->setMaxLength(maxLength);
}

// The selection of a list for a stored value (none when out of range).
void selectEntry(QComboBox* list, int value)
{
    list->setCurrentIndex(value >= 0 && value < list->count() ? value : -1);
}

// Leaves value untouched when the text does not parse, and hands on the result of failIntExchange
// so that the page can stop its exchange.
bool readUnsigned(QLineEdit* edit, unsigned& value)
{
    const std::optional<unsigned> v = nomi::ui::parseUIntText(edit->text());
    if (!v)
        return nomi::ui::failIntExchange(edit);
    value = *v;
    return true;
}

} // namespace

// ---- Common page ------------------------------------------------------------------------------------

CClientConfigCommonPage::CClientConfigCommonPage(const ClientConfigContext& context, QWidget* parent)
    : CLocalizedPropertyPage(IDD, 0, parent), m_context(context), m_netBar(netBarOf(context)), m_client(context.dal)
{
    setWindowTitle(QStringLiteral("z"));
    // The two changes of terminal one under the other, in a column wide
    // enough for the longer English words.
    m_changeTemp = addCheck(this, IDC_CHECK_CHANGETEMP, QStringLiteral("允许临时用户在线换机"), 14, 10, 180);
    m_suspend = addCheck(this, IDC_CHECK_SUSPEND, QStringLiteral("允许客户端挂机"), 198, 10, 126);
    m_changeMember = addCheck(this, IDC_CHECK_CHANGEMEMBER, QStringLiteral("允许会员用户在线换机"), 14, 26, 180);
    m_showUseTime = addCheck(this, IDC_CHECK_SHOWUSETIME, QStringLiteral("允许客户端显示使用时间"), 198, 26, 126);
    m_autoCheckIn = addCheck(this, IDC_CHECK_AUTOCHECKIN, QStringLiteral("允许客户端重启自动登录"), 14, 42, 180);
    addLabel(this, 1516, QStringLiteral("调节音量："), 14, 60, 90);
    m_volume = addList(this, IDC_COMBO_VOLUME, 106, 60, 70, true);
    addLabel(this, 1253, QStringLiteral("锁屏时间(分钟)："), 14, 78, 90);
    m_delayEdit = addEdit(this, IDC_EDIT_DELAY, 106, 78, 70);
    addLabel(this, 1486, QStringLiteral("结账后客户端："), 14, 96, 90);
    m_shutDownList = addList(this, IDC_COMBO_SHUTDOWN, 106, 96, 70);
    addLabel(this, 1487, QStringLiteral("当余额不足使用"), 14, 114, 90);
    m_noEnoughEdit = addEdit(this, IDC_EDIT_NOENOUGH, 106, 114, 40);
    addLabel(this, 1506, QStringLiteral("分钟时开始提醒用户"), 150, 114, 150);
    m_loginStyleLabel = addLabel(this, IDC_STATIC_LOGINSTYLE, QStringLiteral("客户端登入密码方式："), 14, 132, 90);
    m_loginStyleList = addList(this, IDC_COMBO_LOGINSTYLE, 106, 132, 70);
    auto* note = addLabel(this, 1507, QStringLiteral("(提醒两次，比如设置10分，就是10分钟时候提示一次，5分钟时候提示一次)"),
                          14, 150, 310);
    note->setWordWrap(true);
    note->setFixedHeight(nomi::ui::dialogUnitsToPixels(0, 0, 10, 18).height());
    // Entry i stands for i * 10 percent, which gives 11 entries from 0% to 100%. OnInitDialog
    // divides by 10 and OnVolumeChosen multiplies by 10, so a different step has to be changed in
    // all three places.
    for (int i = 0; i <= 100; i += 10)
        m_volume->addItem(QStringLiteral("%1%").arg(i));
    // The position in the list is the stored login style: 0 none, 1 user password, 2 ID card
    // number. Another order would change the meaning of stored values, and OnInitDialog sets style
    // 1 by its number.
    m_loginStyleList->addItems({QStringLiteral("无"), QStringLiteral("用户密码"), QStringLiteral("身份证号码")});
    digitsOnly(m_delayEdit, 6);
    digitsOnly(m_noEnoughEdit, 6);
    // Only a chosen entry changes the volume, not the selection made when
    // the page is loaded.
    connect(m_volume, &QComboBox::activated, this, &CClientConfigCommonPage::OnVolumeChosen);
    setPageSize(this, 330, 180);
}

bool CClientConfigCommonPage::OnInitDialog()
{
    const bool result = CLocalizedPropertyPage::OnInitDialog();
    // Integer division picks the step below: a volume of 75 gives entry 7, shown as 70%. A result
    // outside 0 to 10 shows entry 5, 50%. This only selects; nothing is stored until the user
    // chooses an entry.
    const int volume = m_netBar.GetClientVolume() / 10;
    m_volume->setCurrentIndex(volume >= 0 && volume <= 10 ? volume : 5);
    // The list must have its entries before UpdateData(false), because selectEntry checks the
    // stored value against the entry count and would select nothing in an empty list.
    m_shutDownList->addItems(listEntries(582, QStringLiteral("锁屏;关机;重启;")));
    m_client.Load();
    m_loginStyle = m_client.GetClientLoginStyle();
    m_shutDown = m_client.GetShutDownFlag();
    // The members are unsigned, so a negative stored number becomes 0 here. OnOK then compares 0
    // with the negative number, finds a difference and writes 0.
    m_delay = static_cast<unsigned>(qMax(0, m_client.GetClientDelayMinutes()));
    m_noEnough = static_cast<unsigned>(qMax(0, m_client.GetNoEnoughTime()));
    // The getter without a suffix belongs to temporary users, the one ending in 2 to members, as
    // the captions of the two boxes show.
    m_changeTemp->setChecked(m_client.GetSelfChangeComputer() != 0);
    m_changeMember->setChecked(m_client.GetSelfChangeComputer2() != 0);
    m_suspend->setChecked(m_client.GetAllowSuspend() != 0);
    m_showUseTime->setChecked(m_client.GetShowUseTime() != 0);
    m_autoCheckIn->setChecked(m_client.GetAutoCheckIn() != 0);
    const int softwareType = m_netBar.GetSoftwareType();
    // The hidden box still carries the loaded state, so OnOK finds no difference and leaves the
    // stored value alone.
    if (softwareType < 3)
        m_showUseTime->hide();
    // Software types above 2 have no choice of login style: it is fixed to 1, the user password.
    // Disabling the list matters as well as hiding it, because DoDataExchange reads the list only
    // while it is enabled. The 1 therefore survives until OnOK, which stores it if another style
    // was there.
    if (softwareType > 2) {
        m_loginStyle = 1;
        m_loginStyleList->setEnabled(false);
        m_loginStyleList->hide();
        m_loginStyleLabel->setEnabled(false);
        m_loginStyleLabel->hide();
    }
    m_loaded = true;
    UpdateData(false);
    return result;
}

// Covers the two lists and the two number edits; OnInitDialog and OnOK handle the check boxes
// directly, and the volume goes its own way. When saving, the edits are read first and the first
// bad one ends the exchange, so the list members keep their earlier values.
bool CClientConfigCommonPage::DoDataExchange(bool saveAndValidate)
{
    if (!saveAndValidate) {
        selectEntry(m_loginStyleList, m_loginStyle);
        selectEntry(m_shutDownList, m_shutDown);
        m_delayEdit->setText(QString::number(m_delay));
        m_noEnoughEdit->setText(QString::number(m_noEnough));
        return true;
    }
    if (!readUnsigned(m_delayEdit, m_delay) || !readUnsigned(m_noEnoughEdit, m_noEnough))
        return false;
    if (m_loginStyleList->isEnabled())
        m_loginStyle = m_loginStyleList->currentIndex();
    // With no entry selected this is -1, which OnOK takes as "do not write".
    m_shutDown = m_shutDownList->currentIndex();
    return true;
}

// Entry 7 is stored and sent as 70. A negative index means no entry and is ignored.
void CClientConfigCommonPage::OnVolumeChosen(int index)
{
    if (index < 0)
        return;
    // Stored and sent at once; the sheet's Cancel does not take it back.
    m_netBar.SetClientVolume(index * 10);
    // A callback in the context replaces the broadcast of the local server. With neither a
    // callback nor a server the volume is still stored, but not sent.
    if (m_context.sendVolumeAll)
        m_context.sendVolumeAll(index * 10);
    else if (CLocalServer* server = CLocalServer::GetInstance())
        server->SendVolumeAll(index * 10);
}

// An uninitialised page must not write: its members would still hold the defaults from the header,
// such as 0 minutes, and would replace the stored settings. A failed exchange also ends here,
// before the first setter is called.
void CClientConfigCommonPage::OnOK()
{
    if (!IsInitialised() || !UpdateData(true))
        return;
    // Both sides of the comparisons below are reduced to 0 or 1, so a stored value such as 2
    // counts as checked and is not rewritten as 1 when the box was left alone.
    auto flag = [](QCheckBox* box) { return box->isChecked() ? 1 : 0; };
    // The test for >= 0 protects values the list cannot show. A stored style of 7 selects nothing
    // in the list of three, comes back as -1 and stays 7 in the database.
    if (m_loginStyle >= 0 && m_loginStyle != m_client.GetClientLoginStyle())
        m_client.SetClientLoginStyle(m_loginStyle);
    if (m_shutDown >= 0 && m_shutDown != m_client.GetShutDownFlag())
        m_client.SetShutDownFlag(m_shutDown);
    if (static_cast<int>(m_delay) != m_client.GetClientDelayMinutes())
        m_client.SetClientDelayMinutes(static_cast<int>(m_delay));
    if (flag(m_changeTemp) != (m_client.GetSelfChangeComputer() != 0 ? 1 : 0))
        m_client.SetSelfChangeComputer(flag(m_changeTemp));
    if (flag(m_changeMember) != (m_client.GetSelfChangeComputer2() != 0 ? 1 : 0))
        m_client.SetSelfChangeComputer2(flag(m_changeMember));
    if (flag(m_showUseTime) != (m_client.GetShowUseTime() != 0 ? 1 : 0))
        m_client.SetShowUseTime(flag(m_showUseTime));
    if (flag(m_suspend) != (m_client.GetAllowSuspend() != 0 ? 1 : 0))
        m_client.SetAllowSuspend(flag(m_suspend));
    if (static_cast<int>(m_noEnough) != m_client.GetNoEnoughTime())
        m_client.SetNoEnoughTime(static_cast<int>(m_noEnough));
    if (flag(m_autoCheckIn) != (m_client.GetAutoCheckIn() != 0 ? 1 : 0))
        m_client.SetAutoCheckIn(flag(m_autoCheckIn));
}

// ---- Bundle-time page -------------------------------------------------------------------------------

CClientConfigBundleTimePage::CClientConfigBundleTimePage(const ClientConfigContext& context, QWidget* parent)
    : CLocalizedPropertyPage(IDD, 0, parent), m_netBar(netBarOf(context)), m_client(context.dal)
{
    setWindowTitle(QStringLiteral("包时设置"));
    m_allow = addCheck(this, IDC_CHECK_ALLOWBUNDLE, QStringLiteral("允许网民在客户端自助包时"), 14, 10, 300);
    // The captions have room for the longer English ones, so that the
    // three stand at one left edge in either language.
    addLabel(this, 1486, QStringLiteral("临时用户包时结束后："), 14, 30, 106);
    m_tempEnd = addList(this, IDC_COMBO_TEMPEND, 122, 30, 194);
    addLabel(this, 1487, QStringLiteral("会员用户包时结束后："), 14, 50, 106);
    m_memberEnd = addList(this, IDC_COMBO_MEMBEREND, 122, 50, 194);
    auto* before = addLabel(this, 1506, QStringLiteral("离包时结束\n分钟之内不允许包时"), 14, 70, 106);
    // The caption contains a line break, so the label needs the height of two lines.
    before->setWordWrap(true);
    before->setFixedHeight(nomi::ui::dialogUnitsToPixels(0, 0, 10, 20).height());
    m_limitEdit = addEdit(this, IDC_EDIT_LIMIT, 122, 72, 50);
    digitsOnly(m_limitEdit, 6);
    setPageSize(this, 330, 180);
}

bool CClientConfigBundleTimePage::OnInitDialog()
{
    const bool result = CLocalizedPropertyPage::OnInitDialog();
    const QStringList ends = listEntries(
        583, QStringLiteral("转正常计费;自动结账;提前3分钟提示用户选择转正常计费、自动结账、续包时;"));
    // Both lists share the same entries, and the position is the stored operation. In the built-in
    // text 0 returns to normal billing, 1 checks out automatically and 2 asks the user three
    // minutes before the end.
    m_tempEnd->addItems(ends);
    m_memberEnd->addItems(ends);
    m_client.Load();
    m_allow->setChecked(m_client.GetAllowBundleTime() != 0);
    // The limit comes from the shared m_netBar, while the other values of this page come from
    // m_client.
    m_limit = static_cast<unsigned>(qMax(0, m_netBar.GetBTLimitTime()));
    // The lists are set here and read in OnOK, outside DoDataExchange. They need their entries
    // first, or selectEntry would find the value out of range.
    selectEntry(m_tempEnd, m_client.GetBundleTimeEndOperation());
    selectEntry(m_memberEnd, m_client.GetBundleTimeEndOperation2());
    UpdateData(false);
    return result;
}

// Only the limit passes through here, so it is the one value of this page that can make
// UpdateData(true) fail.
bool CClientConfigBundleTimePage::DoDataExchange(bool saveAndValidate)
{
    if (!saveAndValidate) {
        m_limitEdit->setText(QString::number(m_limit));
        return true;
    }
    return readUnsigned(m_limitEdit, m_limit);
}

void CClientConfigBundleTimePage::OnOK()
{
    if (!IsInitialised() || !UpdateData(true))
        return;
    const int allow = m_allow->isChecked() ? 1 : 0;
    if (allow != (m_client.GetAllowBundleTime() != 0 ? 1 : 0))
        m_client.SetAllowBundleTime(allow);
    // A list without a selection gives -1 and leaves the stored operation as it is.
    if (m_tempEnd->currentIndex() >= 0 && m_tempEnd->currentIndex() != m_client.GetBundleTimeEndOperation())
        m_client.SetBundleTimeEndOperation(m_tempEnd->currentIndex());
    if (m_memberEnd->currentIndex() >= 0 && m_memberEnd->currentIndex() != m_client.GetBundleTimeEndOperation2())
        m_client.SetBundleTimeEndOperation2(m_memberEnd->currentIndex());
    // The limit is written without a comparison, and 0 is replaced: an entered 0 is stored as 50,
    // an entered 20 as 20.
    m_netBar.SetBTLimitTime(m_limit == 0 ? 50 : static_cast<int>(m_limit));
}

// ---- Maintenance page -------------------------------------------------------------------------------

CClientCOnfigUnlockPage::CClientCOnfigUnlockPage(const ClientConfigContext& context, QWidget* parent)
    : CLocalizedPropertyPage(IDD, 0, parent), m_netBar(netBarOf(context)), m_client(context.dal)
{
    setWindowTitle(QStringLiteral("维护设置"));
    addLabel(this, 1252, QStringLiteral("维护密码："), 14, 12, 100);
    m_passwordEdit = addEdit(this, IDC_EDIT_PASSWORD, 116, 12, 120);
    m_passwordEdit->setEchoMode(QLineEdit::Password);
    addLabel(this, IDC_STATIC_UNLOCK, QStringLiteral("解屏维护时间(分钟)："), 14, 32, 100);
    m_unlockEdit = addEdit(this, IDC_EDIT_UNLOCKMINUTES, 116, 32, 60);
    addLabel(this, IDC_STATIC_HARDWARE, QStringLiteral("硬件刻盘维护时间(分钟)："), 14, 52, 100);
    m_hardwareEdit = addEdit(this, IDC_EDIT_HARDWAREMINUTES, 116, 52, 60);
    setPageSize(this, 330, 180);
}

bool CClientCOnfigUnlockPage::OnInitDialog()
{
    const bool result = CLocalizedPropertyPage::OnInitDialog();
    m_client.Load();
    // The stored digest stands in the masked edit, so that it is not empty
    // when a password is set.
    m_password = m_client.GetClientPassword();
    m_unlock = static_cast<unsigned>(qMax(0, m_client.GetMaxKeepTime()));
    m_hardware = static_cast<unsigned>(qMax(0, m_client.GetMaxKeepTime2()));
    const int softwareType = m_netBar.GetSoftwareType();
    // Shows or hides a caption together with its edit. A hidden edit still holds the loaded
    // number, so DoDataExchange can read it as usual.
    const auto showRow = [this](int labelId, QLineEdit* edit, bool shown) {
        GetDlgItem(labelId)->setVisible(shown);
        edit->setVisible(shown);
    };
    // The two rows have different thresholds: type 3 can show the unlock time but not the hardware
    // time, type 4 can show both. The unlock row also needs GetGintDisallowUnlock to be 0 or less.
    showRow(IDC_STATIC_UNLOCK, m_unlockEdit, softwareType >= 3 && m_netBar.GetGintDisallowUnlock() <= 0);
    showRow(IDC_STATIC_HARDWARE, m_hardwareEdit, softwareType > 3);
    UpdateData(false);
    return result;
}

// The password is taken over last, after both numbers have parsed, so a bad number leaves
// m_password as it was.
bool CClientCOnfigUnlockPage::DoDataExchange(bool saveAndValidate)
{
    if (!saveAndValidate) {
        m_passwordEdit->setText(m_password);
        m_unlockEdit->setText(QString::number(m_unlock));
        m_hardwareEdit->setText(QString::number(m_hardware));
        return true;
    }
    if (!readUnsigned(m_unlockEdit, m_unlock) || !readUnsigned(m_hardwareEdit, m_hardware))
        return false;
    m_password = m_passwordEdit->text();
    return true;
}

void CClientCOnfigUnlockPage::OnOK()
{
    if (!IsInitialised() || !UpdateData(true))
        return;
    // An untouched edit still contains the stored digest, compares equal and is not written, which
    // keeps the digest from being set as a new password. Anything else counts as a change,
    // including an emptied edit when a password was set. Spaces at either end are dropped.
    const QString typed = m_password.trimmed();
    if (typed != m_client.GetClientPassword())
        m_client.SetClientPassword(typed);
    if (static_cast<int>(m_unlock) != m_client.GetMaxKeepTime())
        m_client.SetMaxKeepTime(static_cast<int>(m_unlock));
    if (static_cast<int>(m_hardware) != m_client.GetMaxKeepTime2())
        m_client.SetMaxKeepTime2(static_cast<int>(m_hardware));
}

// ---- Sheet ------------------------------------------------------------------------------------------

CClientConfigPropertySheet::CClientConfigPropertySheet(QWidget* parent, ClientConfigContext context)
    : CLocalizedPropertySheet(IDS_CAPTION, QStringLiteral(" 客户端设置"), parent)
{
    // The same context goes to the three pages, so they work on one CNetBarConfig, while each
    // builds its own CClientConfig over the same database pointer.
    m_common = new CClientConfigCommonPage(context);
    m_bundle = new CClientConfigBundleTimePage(context);
    m_unlock = new CClientCOnfigUnlockPage(context);
    AddPage(m_common);
    AddPage(m_bundle);
    AddPage(m_unlock);
    InitSheet();
}

CClientConfigPropertySheet::~CClientConfigPropertySheet() = default;
