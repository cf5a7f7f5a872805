/*
 * Edits the terminal view's colours and display options on two pages. The first is driven by a
 * table that ties each state to a colour button, a caption, a getter and a setter; building,
 * loading and saving all loop over it. The second passes the low-balance amount and a check box
 * through DoDataExchange, edits the colour of one user class at a time and lists the machine areas
 * with a check box each. One colour button serves every user class there, so it is reloaded
 * whenever the class list changes.
 */
#include "core/util/money.h"
#include "mainwnd/settings/setpageofmonitor.h"

#include "core/config/cashierconfig.h"
#include "core/netbar/netbarconfig.h"
#include "mainwnd/settings/colorbutton.h"
#include "mainwnd/settings/pagehelpers.h"
#include "ui/base/controlid.h"
#include "ui/dialogs/ddxhelpers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalBlocker>

using namespace nomi::settings;
using nomi::ui::placeControl;
using nomi::ui::withId;

namespace {

// The states in the page's order: button, label, getter and setter. The
// settings are reached through plain functions rather than member function
// pointers: the sanitizer build miscompiles a call through a table of those.
struct StateColor {
    // Doubles as the key for ColorButton and as the test for the hidden online state.
    int button;
    const char16_t* label;
    int (*get)(const CCashierConfig&);
    void (*set)(CCashierConfig&, int);
};

// A row's position also indexes m_buttons and sets its caption's id, IDC_STATIC_FIRST plus the
// position. A further state needs a row here and a matching CSetPageOfMonitor::kStates; a size
// larger than the rows would leave null function pointers at the end.
const StateColor kStates[CSetPageOfMonitor::kStates] = {
    {CSetPageOfMonitor::IDC_BUTTON_LITTLEMONEY, u"余额不多：",
     [](const CCashierConfig& c) { return c.GetLittleMoneyColor(); },
     [](CCashierConfig& c, int v) { c.SetLittleMoneyColor(v); }},
    {CSetPageOfMonitor::IDC_BUTTON_OFFLINE, u"离线：",
     [](const CCashierConfig& c) { return c.GetOffLineColor(); },
     [](CCashierConfig& c, int v) { c.SetOffLineColor(v); }},
    {CSetPageOfMonitor::IDC_BUTTON_LOCKSCREEN, u"锁屏：",
     [](const CCashierConfig& c) { return c.GetLockScreenColor(); },
     [](CCashierConfig& c, int v) { c.SetLockScreenColor(v); }},
    {CSetPageOfMonitor::IDC_BUTTON_BUNDTIME, u"包时：",
     [](const CCashierConfig& c) { return c.GetBundTimeColor(); },
     [](CCashierConfig& c, int v) { c.SetBundTimeColor(v); }},
    {CSetPageOfMonitor::IDC_BUTTON_BIRTHDAY, u"生日：",
     [](const CCashierConfig& c) { return c.GetBirthDayColor(); },
     [](CCashierConfig& c, int v) { c.SetBirthDayColor(v); }},
    {CSetPageOfMonitor::IDC_BUTTON_ONLINE, u"在线：",
     [](const CCashierConfig& c) { return c.GetOnLineColor(); },
     [](CCashierConfig& c, int v) { c.SetOnLineColor(v); }},
    {CSetPageOfMonitor::IDC_BUTTON_UNLOCK, u"维护模式：",
     [](const CCashierConfig& c) { return c.GetUnLockColor(); },
     [](CCashierConfig& c, int v) { c.SetUnLockColor(v); }},
    {CSetPageOfMonitor::IDC_BUTTON_VIP, u"重点用户：",
     [](const CCashierConfig& c) { return c.GetVIPColor(); },
     [](CCashierConfig& c, int v) { c.SetVIPColor(v); }},
    {CSetPageOfMonitor::IDC_BUTTON_THIEF, u"可疑电脑：",
     [](const CCashierConfig& c) { return c.GetThiefColor(); },
     [](CCashierConfig& c, int v) { c.SetThiefColor(v); }},
    {CSetPageOfMonitor::IDC_BUTTON_BLACK, u"黑名单：",
     [](const CCashierConfig& c) { return c.GetBlackColor(); },
     [](CCashierConfig& c, int v) { c.SetBlackColor(v); }},
    {CSetPageOfMonitor::IDC_BUTTON_SUSPEND, u"挂机：",
     [](const CCashierConfig& c) { return c.GetSuspendColor(); },
     [](CCashierConfig& c, int v) { c.SetSuspendColor(v); }},
};

} // namespace

// A null config means the shared instance; the page keeps a reference, so a passed object must
// outlive it.
CSetPageOfMonitor::CSetPageOfMonitor(CCashierConfig* config, QWidget* parent)
    : CLocalizedPropertyPage(IDD, 0, parent), m_config(config ? *config : *CCashierConfig::GetInstance())
{
    setWindowTitle(QStringLiteral("监控颜色"));
    auto* group = withId(new QGroupBox(QStringLiteral("状态颜色"), this), IDC_GROUP_STATES);
    placeControl(group, 8, 6, 274, 130);
    // Two columns of buttons; the hidden online state takes no place.
    int slot = 0;
    // Inside the class, plain kStates is the number of states, while ::kStates is the table above.
    for (int i = 0; i < kStates; ++i) {
        const bool online = ::kStates[i].button == IDC_BUTTON_ONLINE;
        // The slot, not i, decides the place. Online is entry 5 of the table, so IDC_BUTTON_UNLOCK
        // at i = 6 still gets slot 5: column 1, row 2, x = 152, y = 62.
        const int column = slot % 2;
        const int row = slot / 2;
        const int x = 18 + column * 134;
        const int y = 22 + row * 20;
        auto* label = withId(new QLabel(QString::fromUtf16(::kStates[i].label), this), IDC_STATIC_FIRST + i);
        // The captions take the room up to their buttons, so that the
        // longest English one fits without leaving its column.
        placeControl(label, x - 6, y + 3, 62, 8);
        m_buttons[i] = withId(new CNomiColorButton(this), ::kStates[i].button);
        placeControl(m_buttons[i], x + 58, y, 62, 14);
        if (online) {
            label->setVisible(false);
            m_buttons[i]->setVisible(false);
        } else {
            ++slot;
        }
    }
    setPageSize(this, 344, 200);
}

CSetPageOfMonitor::~CSetPageOfMonitor() = default;

// Finds a button by its control id, the hidden online one included; an id outside the table gives
// null.
CNomiColorButton* CSetPageOfMonitor::ColorButton(int id) const
{
    for (int i = 0; i < kStates; ++i)
        if (::kStates[i].button == id)
            return m_buttons[i];
    return nullptr;
}

bool CSetPageOfMonitor::OnInitDialog()
{
    const bool result = CLocalizedPropertyPage::OnInitDialog();
    // Loads the hidden button too, because OnOK saves every state and would otherwise replace the
    // stored online colour.
    for (int i = 0; i < kStates; ++i)
        m_buttons[i]->SetColor(static_cast<nomi::ui::COLORREF>(::kStates[i].get(m_config)));
    return result;
}

void CSetPageOfMonitor::OnOK()
{
    if (!IsInitialised())
        return;
    // The hidden online button still holds the loaded colour.
    for (int i = 0; i < kStates; ++i)
        ::kStates[i].set(m_config, static_cast<int>(m_buttons[i]->GetColor()));
}

// ---------------------------------------------------------------------------

CSetPageOfMonitor2::CSetPageOfMonitor2(CCashierConfig* config, CNetBarConfig* netBar, QWidget* parent)
    : CLocalizedPropertyPage(IDD, 0, parent),
      m_config(config ? *config : *CCashierConfig::GetInstance()),
      m_netBar(netBar ? *netBar : *CNetBarConfig::GetInstance())
{
    setWindowTitle(QStringLiteral("监控设置"));
    m_openAfterEnter =
        addCheck(this, IDC_CHECK_OPENAFTERENTER, QStringLiteral("按下回车键弹出结账(退款)对话框"), 14, 10, 262);
    addLabel(this, IDC_STATIC_LITTLEMONEY, QStringLiteral("余额不多提示额度(单位：元)："), 14, 28, 130);
    m_threshold = addEdit(this, IDC_EDIT_LITTLEMONEY, 148, 28, 50);
    auto* group = withId(new QGroupBox(QStringLiteral("用户级别颜色"), this), IDC_GROUP_CLASSCOLOR);
    placeControl(group, 8, 46, 274, 44);
    addLabel(this, IDC_STATIC_CLASS, QStringLiteral("级别："), 14, 64, 36);
    m_classes = addList(this, IDC_COMBO_CLASS, 52, 64, 90);
    addLabel(this, IDC_STATIC_CLASSCOLOR, QStringLiteral("颜色设置："), 150, 64, 50);
    m_classColor = withId(new CNomiColorButton(this), IDC_BUTTON_CLASSCOLOR);
    placeControl(m_classColor, 202, 62, 62, 14);
    addLabel(this, IDC_STATIC_PCCLASS, QStringLiteral("机器视图显示下列区域的机器"), 14, 96, 262);
    m_pcClasses = withId(new QListWidget(this), IDC_LIST_PCCLASS);
    placeControl(m_pcClasses, 14, 110, 262, 82);

    connect(m_classes, &QComboBox::currentIndexChanged, this, [this] { onClassChanged(); });
    connect(m_classColor, &CNomiColorButton::ColorChosen, this,
            [this](nomi::ui::COLORREF color) { onClassColorChosen(color); });
    setPageSize(this, 344, 200);
}

CSetPageOfMonitor2::~CSetPageOfMonitor2() = default;

bool CSetPageOfMonitor2::OnInitDialog()
{
    const bool result = CLocalizedPropertyPage::OnInitDialog();
    m_littleMoney = m_config.GetLittleMoney();
    m_thresholdText = nomi::core::MoneyText(m_littleMoney);
    m_classColor->SetColor(0);
    {
        // Filling the list selects its first entry and would run onClassChanged before the default
        // class is looked up. The blocker ends with this scope, so later changes are handled.
        const QSignalBlocker blocker(m_classes);
        for (const CMemberClassInfo& userClass : m_netBar.GetUserClasses())
            m_classes->addItem(userClass.className, userClass.classId);
        // Falls back to the first class if the default one is not listed, and to no selection if
        // there are no classes.
        const int index = m_classes->findData(m_config.GetDefUserClassID());
        m_classes->setCurrentIndex(index >= 0 ? index : (m_classes->count() > 0 ? 0 : -1));
    }
    m_classColor->SetColor(static_cast<nomi::ui::COLORREF>(m_config.GetUserTypeColor(m_config.GetDefUserClassID())));
    for (const CIdNameInfo& pcClass : m_netBar.GetPCClasses()) {
        // Constructing the item with the list as parent adds it and hands over ownership, so it is
        // not deleted here.
        auto* item = new QListWidgetItem(pcClass.name, m_pcClasses);
        item->setData(Qt::UserRole, pcClass.id);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // Giving the item a check state is what makes its box appear; OnOK reads the state back
        // together with the id stored above.
        item->setCheckState(m_config.GetPCClassVisible(pcClass.id) != 0 ? Qt::Checked : Qt::Unchecked);
    }
    m_enterOpens = m_config.GetOpenAfterEnter() != 0;
    UpdateData(false);
    return result;
}

bool CSetPageOfMonitor2::DoDataExchange(bool saveAndValidate)
{
    if (saveAndValidate) {
        // An empty text is 0; anything else must be an amount of yuan.
        const std::optional<int> cents = nomi::ui::parseYuanToCents(m_threshold->text());
        // Returning before any member is assigned keeps the previous values.
        if (!cents)
            return nomi::ui::failNumberExchange(m_threshold);
        // The text is kept as typed, so a later UpdateData(false) shows the same spelling rather
        // than a reformatted amount.
        m_thresholdText = m_threshold->text();
        m_littleMoney = *cents;
        m_enterOpens = m_openAfterEnter->isChecked();
    } else {
        m_threshold->setText(m_thresholdText);
        m_openAfterEnter->setChecked(m_enterOpens);
    }
    return true;
}

void CSetPageOfMonitor2::onClassChanged()
{
    // Without a selection currentData is invalid and toInt would give 0, a class id that was not
    // chosen.
    if (m_classes->currentIndex() < 0)
        return;
    m_classColor->SetColor(
        static_cast<nomi::ui::COLORREF>(m_config.GetUserTypeColor(m_classes->currentData().toInt())));
}

// Stores the colour picked for the selected class. As onClassChanged reads the configuration, a
// colour held back until OnOK would vanish from the button on switching to another class and back.
void CSetPageOfMonitor2::onClassColorChosen(nomi::ui::COLORREF color)
{
    // Written at once: the sheet's OK or Cancel does not change it.
    if (m_classes->currentIndex() >= 0)
        m_config.SetUserTypeColor(m_classes->currentData().toInt(), static_cast<int>(color));
}

void CSetPageOfMonitor2::OnOK()
{
    // A rejected amount also keeps the Enter option and the area check marks from being stored.
    if (!IsInitialised() || !UpdateData(true))
        return;
    m_config.SetLittleMoney(m_littleMoney);
    m_config.SetOpenAfterEnter(m_enterOpens ? 1 : 0);
    // Writes a flag for each listed area, changed or not, under the id kept in the item.
    for (int i = 0; i < m_pcClasses->count(); ++i) {
        const QListWidgetItem* item = m_pcClasses->item(i);
        m_config.SetPCClassVisible(item->data(Qt::UserRole).toInt(), item->checkState() == Qt::Checked ? 1 : 0);
    }
}
