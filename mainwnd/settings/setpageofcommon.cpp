/*
 * Loads eight check boxes and five lists from the cashier and net-bar configuration and writes
 * them back when the page is confirmed. The constructor builds the controls with empty lists;
 * OnInitDialog fills the lists, copies the settings into members and pushes those to the controls
 * through UpdateData and DoDataExchange. OnOK runs the same exchange the other way and then calls
 * the setters. The check boxes share one index across m_boxes, m_checks and the table of loaded
 * values, so their order must agree everywhere.
 */
#include "mainwnd/settings/setpageofcommon.h"

#include "core/config/cashierconfig.h"
#include "core/netbar/netbarconfig.h"
#include "mainwnd/settings/pagehelpers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

using namespace nomi::settings;

namespace {
// Shared by the swipe, Enter and double-click lists. The settings store an entry's position, so
// reordering the text would change what stored values mean.
const QString kOperations =
    QStringLiteral("不弹出对话框;弹出充值退款对话框;会员弹出充值对话框，临时用户弹出结账对话框;");

// An index outside the list selects nothing.
void selectIndex(QComboBox* list, int index)
{
    // With three entries a stored 2 selects the last one, while 3 or -5 gives -1 and leaves the
    // list blank.
    list->setCurrentIndex(index >= 0 && index < list->count() ? index : -1);
}
} // namespace

// A null config or net bar falls back to the shared instance. Both are held as references, so a
// passed object must outlive the page.
CSetPageOfCommon::CSetPageOfCommon(CCashierConfig* config, CNetBarConfig* netBar, QWidget* parent)
    : CLocalizedPropertyPage(IDD, 0, parent),
      m_config(config ? *config : *CCashierConfig::GetInstance()),
      m_netBar(netBar ? *netBar : *CNetBarConfig::GetInstance())
{
    setWindowTitle(QStringLiteral("基本设置"));
    const struct {
        int id;
        const char16_t* text;
    } boxes[8] = {
        {IDC_CHECK_SHOWALL, u"显示离线终端"},
        {IDC_CHECK_OPENAFTERSAVE, u"自动打开截屏图片或日志"},
        {IDC_CHECK_SHOWLASTNETID, u"在屏幕右上方显示最后操作的上网账号"},
        {IDC_CHECK_MSGLEFTBOTTOM, u"在屏幕左下角弹出客户端消息提示"},
        {IDC_CHECK_MSGAUTOHIDE, u"15秒后自动关闭客户端消息提示"},
        {IDC_CHECK_USERRCHECKIN, u"禁用用户视图右键上机功能"},
        {IDC_CHECK_PAUSEREVMSG, u"暂停接收客户端消息"},
        {IDC_CHECK_EMERGENCY, u"登录界面显示“全场结账”按钮"},
    };
    // The eighth box lands at 10 + 14 * 7 = 108, above the font row at 126.
    for (int i = 0; i < 8; ++i)
        m_boxes[i] = addCheck(this, boxes[i].id, QString::fromUtf16(boxes[i].text), 14, 10 + 14 * i, 316);

    addLabel(this, IDC_STATIC_FONT, QStringLiteral("界面字体："), 14, 126, 126);
    m_font = addList(this, IDC_COMBO_FONT, 144, 126, 60);
    addLabel(this, IDC_STATIC_FONTNOTE, QStringLiteral("(重启程序才能生效)"), 210, 126, 120);
    addLabel(this, IDC_STATIC_SWIPE, QStringLiteral("刷卡或扫描后："), 14, 144, 126);
    m_swipe = addList(this, IDC_COMBO_SWIPE, 144, 144, 190);
    addLabel(this, IDC_STATIC_ENTER, QStringLiteral("用户视图按下回车后："), 14, 162, 126);
    m_enter = addList(this, IDC_COMBO_ENTER, 144, 162, 190);
    addLabel(this, IDC_STATIC_DCLICK, QStringLiteral("用户视图双击鼠标后："), 14, 180, 126);
    m_dclick = addList(this, IDC_COMBO_DCLICK, 144, 180, 190);
    // The scanner choice is kept on the page but not shown.
    QLabel* scannerLabel = addLabel(this, IDC_STATIC_SCANNER, QStringLiteral("扫描仪："), 14, 198, 126);
    m_scannerList = addList(this, IDC_COMBO_SCANNER, 144, 198, 100);
    QLabel* scannerNote = addLabel(this, IDC_STATIC_SCANNERNOTE, QStringLiteral("(重启程序才能生效)"), 250, 198, 84);
    // The hidden list is still filled and exchanged like the others, so m_scanner carries a real
    // selection into OnOK.
    for (QWidget* hidden : {static_cast<QWidget*>(scannerLabel), static_cast<QWidget*>(m_scannerList),
                            static_cast<QWidget*>(scannerNote)})
        hidden->setVisible(false);
    setPageSize(this, 344, 200);
}

CSetPageOfCommon::~CSetPageOfCommon() = default;

bool CSetPageOfCommon::OnInitDialog()
{
    const bool result = CLocalizedPropertyPage::OnInitDialog();
    m_font->addItems(listEntries(573, QStringLiteral("小;中;大;")));
    m_scannerList->addItems(listEntries(
        572, QStringLiteral("没有扫描仪;E验通;鼎识;清华文通;汉王;金伦、华旭金卡二代证;矽感;华视扫描仪;华视二代证")));
    for (QComboBox* list : {m_swipe, m_enter, m_dclick})
        list->addItems(listEntries(552, kOperations));

    // Same order as the boxes in the constructor; entry 5 is the one that comes from the net-bar
    // configuration.
    const int values[8] = {m_config.GetShowAllComputer(), m_config.GetOpenAfterSave(),
                           m_config.GetShowLastUserNetId(), m_config.GetMsgLeftBottom(),
                           m_config.GetMsgAutoHide(), m_netBar.GetUserRCheckIn(),
                           m_config.GetPauseRevMsg(), m_config.GetEnmergencyVisible()};
    for (int i = 0; i < 8; ++i)
        m_checks[i] = values[i] != 0;
    m_fontType = m_config.GetFontType();
    m_scanner = m_config.GetScannerModel();
    m_afterSwipe = m_config.GetOperationAfterSwipingCard();
    m_afterEnter = m_config.GetOperationAfterEnter();
    m_afterDClick = m_config.GetOperationAfterDClick();
    // Must follow both the filling of the lists and the loads above: selectIndex checks each value
    // against the list's count, so an unfilled list would end up with nothing selected.
    UpdateData(false);
    return result;
}

bool CSetPageOfCommon::DoDataExchange(bool saveAndValidate)
{
    // One row serves both directions of the exchange, so a further list needs only its pair here.
    const std::pair<QComboBox*, int*> lists[] = {{m_font, &m_fontType},
                                                  {m_scannerList, &m_scanner},
                                                  {m_swipe, &m_afterSwipe},
                                                  {m_enter, &m_afterEnter},
                                                  {m_dclick, &m_afterDClick}};
    if (saveAndValidate) {
        for (int i = 0; i < 8; ++i)
            m_checks[i] = m_boxes[i]->isChecked();
        for (const auto& [list, value] : lists)
            *value = list->currentIndex();
    } else {
        for (int i = 0; i < 8; ++i)
            m_boxes[i]->setChecked(m_checks[i]);
        for (const auto& [list, value] : lists)
            selectIndex(list, *value);
    }
    return true;
}

void CSetPageOfCommon::OnOK()
{
    // Before OnInitDialog has run, the members hold only their defaults, and writing them would
    // overwrite the stored settings.
    if (!IsInitialised() || !UpdateData(true))
        return;
    m_config.SetShowAllComputer(m_checks[0] ? 1 : 0);
    m_config.SetOpenAfterSave(m_checks[1] ? 1 : 0);
    m_config.SetShowLastUserNetId(m_checks[2] ? 1 : 0);
    m_config.SetMsgLeftBottom(m_checks[3] ? 1 : 0);
    m_config.SetMsgAutoHide(m_checks[4] ? 1 : 0);
    // Index 5 is skipped here because it belongs to the net-bar configuration, which is written
    // last.
    m_config.SetPauseRevMsg(m_checks[6] ? 1 : 0);
    m_config.SetEnmergencyVisible(m_checks[7] ? 1 : 0);
    // A list with nothing selected (a stored value outside its entries)
    // keeps the stored value.
    if (m_fontType >= 0)
        m_config.SetFontType(m_fontType);
    if (m_afterSwipe >= 0)
        m_config.SetOperationAfterSwipingCard(m_afterSwipe);
    if (m_afterEnter >= 0)
        m_config.SetOperationAfterEnter(m_afterEnter);
    if (m_afterDClick >= 0)
        m_config.SetOperationAfterDClick(m_afterDClick);
    // The scanner library reads its ini file when it is loaded.
    m_config.SetScannerModel(m_scanner >= 0 ? m_scanner : m_config.GetScannerModel());
    m_netBar.SetUserRCheckIn(m_checks[5] ? 1 : 0);
}
