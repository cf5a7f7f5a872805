/*
 * Builds the store setup dialog and carries its values between the configuration objects, the
 * member variables and the edits. LoadValues copies configuration to members and UpdateData(false)
 * copies members to edits; on the way back UpdateData(true) parses the edits, ValidValues tests
 * the members and StoreValues writes them out. That order matters, because the later steps read
 * the members and not the edits. The check button runs the same path, then synchronises, asks the
 * center about the register and reloads everything. Each outside call can be replaced through a
 * hook, with a built-in call where the hook is empty.
 */
#include "mainwnd/netbarcfg/dlgnetbarconfig.h"

#include "center/cashier/cashierhelpers.h"
#include "center/cashier/currentcashier.h"
#include "center/commands/commands.h"
#include "core/config/cashierconfig.h"
#include "core/log/applog.h"
#include "core/netbar/clientconfig.h"
#include "core/netbar/netbarconfig.h"
#include "core/text/stringcontainer.h"
#include "core/util/helpers.h"
#include "core/util/textformat.h"
#include "mainwnd/netbarcfg/configofother.h"
#include "members/checkout/allcheckoutentry.h"
#include "terminals/localserver.h"
#include "ui/base/controlid.h"
#include "ui/dialogs/ddxhelpers.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>

using namespace nomi::ui;

namespace {

QLabel* label(QWidget* parent, int id, const QString& text, int x, int y, int width)
{
    auto* l = withId(new QLabel(text, parent), id);
    placeControl(l, x, y, width, 10);
    return l;
}

QLineEdit* edit(QWidget* parent, int id, int x, int y, int width)
{
    auto* e = withId(new QLineEdit(parent), id);
    placeControl(e, x, y, width, 14);
    return e;
}

QGroupBox* group(QWidget* parent, int id, const QString& text, int x, int y, int width, int height)
{
    auto* g = withId(new QGroupBox(text, parent), id);
    placeControl(g, x, y, width, height);
    // The controls are siblings of the box, not its children, so it goes to the bottom of the
    // stacking order; otherwise it would lie over controls created before it.
    g->lower();
    return g;
}

// The check's texts about this register, as the container words them, or
// these where it has none.
nomi::util::TextFormat registerText(int id)
{
    // Built once, on the first call. The placeholders must keep the order in which TellRegister
    // passes its arguments: the register number first, then, for the other-PC and no-answer texts,
    // a string. A container text under the same id is given the same arguments.
    static const QHash<int, QString> builtIn = {
        {CDlgNetbarConfig::IDS_REGISTER_KNOWN, QStringLiteral("中心设置校验成功！收银台ID %d 已在中心登记。")},
        {CDlgNetbarConfig::IDS_REGISTER_UNKNOWN,
         QStringLiteral("中心设置已同步，但中心没有登记收银台ID %d：本收银台无法登录！\r\n"
                        "请填入中心已登记的收银台ID（或先到中心登记本收银台），再按“校验”。")},
        {CDlgNetbarConfig::IDS_REGISTER_OTHER_PC,
         QStringLiteral("中心设置已同步，但收银台ID %d 在中心登记的是另一台电脑（本机MAC地址为%s）：本收银台无法登录！\r\n"
                        "请填入本机的收银台ID，或到中心修改该收银台的MAC地址，再按“校验”。")},
        {CDlgNetbarConfig::IDS_REGISTER_NO_ANSWER,
         QStringLiteral("中心设置已同步，但无法向中心核对收银台ID %d：%s\r\n请检查主中心地址和端口，再按“校验”。")},
    };
    return LoadFormat(nomi::platform::UINT(id), builtIn.value(id));
}

} // namespace

namespace nomi::mainwnd {

RegisterAnswer AskCenterAboutRegister(int cashRegisterId)
{
    // The cash register's login without a cashier. The center keys the
    // login by the register (its number, and this PC's adapter address in
    // the key of the request), so it answers for the register first: a
    // register it takes comes back with the account refused (15), and no
    // one is logged in. Nothing of the answer is kept. A center that cannot
    // be reached is met as by any request (the link's probe, local mode).
    CCashRegisterLoginMethod login;
    // The unsigned cast would turn a negative number into a huge one; the check stores a number
    // from 1 to 99 before it asks.
    login.SetCashRegisterId(quint32(cashRegisterId));
    login.SetCashRegisterType(1);
    RegisterAnswer answer;
    // A failed Execute becomes -1, which no case names, so it ends as NoAnswer like each status
    // other than 0, 15, 30 and 50. A status of 30, for example, gives OtherMachine and leaves the
    // reason text empty.
    const int status = login.Execute() ? login.GetStatus() : -1;
    switch (status) {
    case 0:
    case 15:
        answer.kind = RegisterAnswer::Known;
        break;
    case 30:
        answer.kind = RegisterAnswer::OtherMachine;
        break;
    case 50:
        answer.kind = RegisterAnswer::Unknown;
        break;
    default:
        answer.kind = RegisterAnswer::NoAnswer;
        answer.why = login.GetStatusText().trimmed();
        break;
    }
    return answer;
}

// The dialog keeps references to the context's configuration and settings, so the context must
// outlive DoModal. False says just that the dialog did not end with OK: a check pressed before
// cancelling has already stored its values.
bool OpenNetbarConfigFromLogin(CDlgNetbarConfig::Hooks hooks)
{
    const auto& ctx = nomi::center::currentCashier()->Context();
    CDlgNetbarConfig dialog(nullptr, &ctx.NetBar(), &ctx.Settings(), &ctx.Dal(), std::move(hooks));
    return dialog.DoModal() == nomi::ui::IDOK;
}

} // namespace nomi::mainwnd

// Null configuration arguments are replaced by the global instances here, while a null database
// pointer is kept as it is. The constructor makes and places the controls; their values come
// later, in OnInitDialog.
CDlgNetbarConfig::CDlgNetbarConfig(QWidget* parent, CNetBarConfig* netBar, CCashierConfig* config, CNomiDAL* dal,
                                   Hooks hooks)
    : CCashierDialog(IDD, parent),
      m_netBar(netBar ? *netBar : *CNetBarConfig::GetInstance()),
      m_config(config ? *config : *CCashierConfig::GetInstance()),
      m_dal(dal),
      m_hooks(std::move(hooks))
{
    setWindowTitle(QStringLiteral(" 门店建设"));
    group(this, 1252, QStringLiteral("中心设置"), 7, 7, 266, 62);
    label(this, 1508, QStringLiteral("门店ID："), 14, 22, 54);
    m_editNetBarId = edit(this, IDC_EDIT_NETBARID, 70, 20, 66);
    label(this, 1510, QStringLiteral("识别码："), 142, 22, 40);
    m_editPsk = edit(this, IDC_EDIT_PSK, 184, 20, 82);
    m_editPsk->setEchoMode(QLineEdit::Password);
    label(this, 1509, QStringLiteral("主中心地址："), 14, 44, 54);
    // The port field holds five digits (ports go to 65535), the address
    // field an address of four three-digit numbers.
    m_editHost = edit(this, IDC_EDIT_MAINHOST, 70, 42, 92);
    label(this, 1511, QStringLiteral("端口："), 165, 44, 26);
    m_editPort = edit(this, IDC_EDIT_MAINPORT, 193, 42, 41);
    m_check = withId(new QPushButton(QStringLiteral("校验"), this), IDC_BUTTON_CHECK);
    placeControl(m_check, 238, 42, 32, 14);

    group(this, 1253, QStringLiteral("门店信息"), 7, 73, 266, 44);
    label(this, 1486, QStringLiteral("名称："), 14, 87, 30);
    m_name = label(this, IDC_STATIC_NAME, QString(), 46, 87, 220);
    // The manager and telephone rows are hidden, but LoadValues still fills their value labels,
    // and the accessors still hand them out.
    label(this, 1487, QStringLiteral("负责人："), 14, 101, 36)->hide();
    m_manager = label(this, IDC_STATIC_MANAGER, QString(), 52, 101, 80);
    m_manager->hide();
    label(this, 1506, QStringLiteral("电话："), 140, 101, 30)->hide();
    m_tel = label(this, IDC_STATIC_TEL, QString(), 172, 101, 90);
    m_tel->hide();

    group(this, 1254, QStringLiteral("本收银台设置(添加副收银台仅需要配置收银台ID)"), 7, 121, 266, 108);
    label(this, 1512, QStringLiteral("收银台ID："), 14, 136, 50);
    m_editCashRegister = edit(this, IDC_EDIT_CASHREGISTER, 66, 134, 60);
    label(this, 1513, QStringLiteral("本机MAC："), 132, 136, 44);
    m_editMac = edit(this, IDC_EDIT_MAC, 178, 134, 88);
    // Read-only because the address is found by LoadValues and not stored from here; TellRegister
    // also quotes this text when the number belongs to another PC.
    m_editMac->setReadOnly(true);
    group(this, 1256, QStringLiteral("应急模式设置"), 14, 154, 252, 28);
    const QString kinds[3] = {QStringLiteral("禁止启用"), QStringLiteral("凭管理密码启用"), QStringLiteral("允许直接启用")};
    auto* buttons = new QButtonGroup(this);
    // One index serves as array position, button group id and stored kind, so the order of the
    // captions is part of the stored meaning. The buttons start at 20, 102 and 184; the last ends
    // at 264, inside the box's right edge of 14 + 252 = 266.
    for (int i = 0; i < 3; ++i) {
        m_radios[i] = withId(new QRadioButton(kinds[i], this), IDC_RADIO_KIND0 + i);
        placeControl(m_radios[i], 20 + i * 82, 166, 80, 10);
        buttons->addButton(m_radios[i], i);
    }
    // idClicked comes from a click and not from setChecked, so the preselection in LoadValues
    // leaves m_kind alone.
    connect(buttons, &QButtonGroup::idClicked, this, [this](int kind) { m_kind = kind; });
    label(this, 1507, QStringLiteral("管理密码："), 14, 190, 50);
    m_editBossPwd = edit(this, IDC_EDIT_BOSSPWD, 66, 188, 120);
    m_editBossPwd->setEchoMode(QLineEdit::Password);
    auto* allCheckOut = withId(new QPushButton(QStringLiteral("全场结账"), this), IDC_BUTTON_ALLCHECKOUT);
    placeControl(allCheckOut, 14, 208, 60, 14);

    auto* ok = withId(new QPushButton(QStringLiteral("确定"), this), IDOK);
    auto* cancel = withId(new QPushButton(QStringLiteral("取消"), this), IDCANCEL);
    placeControl(ok, 168, 236, 50, 14);
    placeControl(cancel, 223, 236, 50, 14);
    // The lowest buttons end at 236 + 14 = 250 and the rightmost at 223 + 50 = 273, which leaves a
    // margin of 7 at the bottom and at the right.
    setFixedSize(dialogUnitsToPixels(0, 0, 280, 257).size());

    // The other settings: Ctrl+F1 while this dialog is active.
    auto* hotKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F1), this);
    hotKey->setContext(Qt::WindowShortcut);
    connect(hotKey, &QShortcut::activated, this, [this] {
        if (m_hooks.otherSettings) {
            m_hooks.otherSettings(this);
            return;
        }
        CConfigOfOther other(nullptr, m_dal);
        other.DoModal();
    });
}

CDlgNetbarConfig::~CDlgNetbarConfig() = default;

// Null when the id belongs to no control, or to one that is not a line edit, such as a label or
// button.
QLineEdit* CDlgNetbarConfig::Edit(int id) const
{
    return qobject_cast<QLineEdit*>(GetDlgItem(id));
}

QRadioButton* CDlgNetbarConfig::Radio(int kind) const
{
    return kind >= 0 && kind < 3 ? m_radios[kind] : nullptr;
}

// LoadValues must come before UpdateData(false), which shows what the members hold; the other way
// round the edits would show the initial zeros and empty texts.
bool CDlgNetbarConfig::OnInitDialog()
{
    CCashierDialog::OnInitDialog();
    SetEditFont();
    LoadValues();
    UpdateData(false);
    return true;
}

// Runs at the start and again after each check, so it must overwrite all that an earlier run left.
// Labels and the adapter address are set directly, while the editable values wait in members for
// UpdateData(false).
void CDlgNetbarConfig::LoadValues()
{
    QString mac;
    if (m_hooks.localMac) {
        mac = m_hooks.localMac();
    } else {
        QString ip;
        nomi::core::GetLocalIpAndMac(ip, mac);
    }
    // Dashes are dropped for display: "00-11-22-33-44-55" becomes "001122334455".
    m_editMac->setText(QString(mac).remove(QLatin1Char('-')));
    m_cashRegister = QString::number(m_config.GetCashRegisterID());
    m_psk = m_netBar.GetNetBarPSK();
    m_netBarId = m_netBar.GetNetBarId();
    m_mainHost = m_netBar.GetMainCenterIP();
    m_mainPort = m_netBar.GetMainPort();
    m_mainPath = m_netBar.GetMainPath();
    m_name->setText(m_netBar.GetNetBarName());
    // Kept beside the editable copy so that OnOK can tell whether the password was changed.
    m_storedBossPwd = m_netBar.GetBossPwd();
    m_bossPwd = m_storedBossPwd;
    // Cleared first, so that an id missing from the list leaves both labels empty instead of
    // showing the previous store's data.
    m_manager->clear();
    m_tel->clear();
    for (const CNetBarInfo& info : m_netBar.GetNetBars()) {
        if (info.netbarid == m_netBarId) {
            m_manager->setText(info.manager);
            m_tel->setText(info.tel);
            break;
        }
    }
    // A kind this version does not know selects the password start and is
    // kept as it is until a radio is clicked.
    m_kind = m_netBar.GetLocalModeStartKind();
    // With a stored kind of 7, radio 1 is checked while m_kind stays 7, and StoreValues writes 7
    // back if no radio was clicked.
    m_radios[m_kind >= 0 && m_kind <= 2 ? m_kind : 1]->setChecked(true);
}

// False fills the edits from the members, true reads the edits into the members.
bool CDlgNetbarConfig::DoDataExchange(bool saveAndValidate)
{
    if (!saveAndValidate) {
        m_editNetBarId->setText(QString::number(m_netBarId));
        m_editPsk->setText(m_psk);
        m_editHost->setText(m_mainHost);
        m_editPort->setText(QString::number(m_mainPort));
        m_editCashRegister->setText(m_cashRegister);
        m_editBossPwd->setText(m_bossPwd);
        return true;
    }
    // Both numbers are parsed before a member is assigned, so a failed parse leaves the members as
    // they were.
    const std::optional<int> id = parseIntText(m_editNetBarId->text());
    if (!id)
        return failIntExchange(m_editNetBarId);
    const std::optional<int> port = parseIntText(m_editPort->text());
    if (!port)
        return failIntExchange(m_editPort);
    m_netBarId = *id;
    m_mainPort = *port;
    m_psk = m_editPsk->text();
    m_mainHost = m_editHost->text();
    // Stays text here; ValidValues converts it, so a register that is not a number is answered
    // with text 166 and not with the integer failure of the two fields above.
    m_cashRegister = m_editCashRegister->text();
    m_bossPwd = m_editBossPwd->text();
    return true;
}

// Ids not handled here, IDCANCEL among them, go to the base class.
bool CDlgNetbarConfig::OnCommand(int id)
{
    switch (id) {
    case IDOK:
        OnOK();
        return true;
    case IDC_BUTTON_CHECK:
        OnBnClickedCheck();
        return true;
    case IDC_BUTTON_ALLCHECKOUT:
        if (m_hooks.allCheckOut)
            m_hooks.allCheckOut(nullptr);
        else
            nomi::members::OpenAllCheckOut(nullptr);
        return true;
    default:
        return CCashierDialog::OnCommand(id);
    }
}

void CDlgNetbarConfig::Balloon(int textId, bool error)
{
    Balloon(LoadText(textId), error);
}

// Both overloads end here, so LastBalloon has the text whichever one was called.
void CDlgNetbarConfig::Balloon(const QString& text, bool error)
{
    m_lastBalloon = text;
    ShowBalloonTip(m_lastBalloon, error);
}

// Just the Known answer is shown as a success; the other three pass the error flag.
void CDlgNetbarConfig::TellRegister(int cashRegisterId)
{
    const nomi::mainwnd::RegisterAnswer answer = m_hooks.askRegister
                                                     ? m_hooks.askRegister(cashRegisterId)
                                                     : nomi::mainwnd::AskCenterAboutRegister(cashRegisterId);
    using Kind = nomi::mainwnd::RegisterAnswer;
    switch (answer.kind) {
    case Kind::Known:
        Balloon(nomi::util::formatText(registerText(IDS_REGISTER_KNOWN), cashRegisterId), false);
        break;
    case Kind::Unknown:
        Balloon(nomi::util::formatText(registerText(IDS_REGISTER_UNKNOWN), cashRegisterId), true);
        break;
    case Kind::OtherMachine:
        Balloon(nomi::util::formatText(registerText(IDS_REGISTER_OTHER_PC), cashRegisterId, m_editMac->text()), true);
        break;
    case Kind::NoAnswer:
        Balloon(nomi::util::formatText(registerText(IDS_REGISTER_NO_ANSWER), cashRegisterId, answer.why), true);
        break;
    }
}

// Tests the members, so UpdateData(true) must have succeeded first. The check also needs a key and
// an address, because it contacts the center at once; OK accepts them empty.
bool CDlgNetbarConfig::ValidValues(bool forCheck)
{
    // The center takes café ids of 1-99999 and cash registers of 1-99 only,
    // and the request carries the port as a number: anything wider made
    // every later request fail.
    bool registerOk = false;
    // Text that is empty, not a number or too large for an int clears registerOk. " 7 " passes as
    // 7, while "100" converts but fails the range.
    const int cashRegister = m_cashRegister.trimmed().toInt(&registerOk);
    const bool valid = m_netBarId >= 1 && m_netBarId <= 99999 && registerOk && cashRegister >= 1 &&
                       cashRegister <= 99 && m_mainPort >= 1 && m_mainPort <= 65535 &&
                       (!forCheck || (!m_psk.isEmpty() && !m_mainHost.trimmed().isEmpty()));
    if (!valid)
        Balloon(IDS_INPUTERROR, false);
    return valid;
}

// Call after ValidValues has passed, since the register's conversion is not tested again here. The
// management password is left out; OnOK writes it.
void CDlgNetbarConfig::StoreValues()
{
    // Saved at once: the seat page reloads Nomi.ini and would revert a
    // value kept in memory only.
    m_config.SetCashRegisterID(m_cashRegister.trimmed().toInt());
    m_config.Save();
    // Id and key are set together, and just when one of them differs from the configuration.
    if (m_psk != m_netBar.GetNetBarPSK() || m_netBarId != m_netBar.GetNetBarId())
        m_netBar.SetNetBarId(m_netBarId, m_psk);
    // A host "center" with port 8080 is passed as "center:8080". The path has no edit, so the
    // loaded one is handed back with the new address.
    m_netBar.SetMainCenter(QStringLiteral("%1:%2").arg(m_mainHost.trimmed()).arg(m_mainPort), m_mainPath.trimmed());
    m_netBar.SetLocalModeStartKind(m_kind);
}

void CDlgNetbarConfig::OnOK()
{
    // Set before validation, because a failure there already shows a balloon.
    SetTipAnchor(IDOK);
    if (!UpdateData(true) || !ValidValues(false))
        return;
    StoreValues();
    // Compared with the loaded value, so an untouched password is not written again.
    if (m_bossPwd != m_storedBossPwd)
        m_netBar.SetBossPwd(m_bossPwd);
    EndDialog(IDOK);
}

void CDlgNetbarConfig::OnBnClickedCheck()
{
    SetTipAnchor(IDC_BUTTON_CHECK);
    if (!UpdateData(true) || !ValidValues(true))
        return;
    // Stored before synchronising, because the request is given m_netBar and the register question
    // later reads its number from m_config.
    StoreValues();
    // Disabled while the requests run, against a second click; no return lies between here and the
    // line that enables it again.
    m_check->setEnabled(false);
    const int confirmed = m_hooks.synchronize ? m_hooks.synchronize(m_netBar)
                                              : nomi::center::SynchronizeCashRegister(&m_netBar);
    // Just the value 1 counts as confirmed; anything else shows the failure text and skips both
    // the notice to the terminal server and the register question.
    if (confirmed == 1) {
        if (m_hooks.sendConfigChanged)
            m_hooks.sendConfigChanged();
        else if (CLocalServer* server = CLocalServer::GetInstance())
            server->SendConfigChanged();
        // The café's settings are taken over; whether this desk can log in
        // is the center's word on its register number.
        TellRegister(m_config.GetCashRegisterID());
    } else {
        Balloon(IDS_CHECKFAILED, true);
    }
    // Done after success and failure alike: the configuration is reread first, then the members,
    // then the edits, each step feeding the next.
    m_netBar.LoadFromDB();
    LoadValues();
    UpdateData(false);
    m_check->setEnabled(true);
}
