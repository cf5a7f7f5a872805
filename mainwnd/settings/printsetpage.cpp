/*
 * Edits the receipt font size and eight print-by-default switches. Values travel from the
 * configuration into m_size and m_checks when the page opens, from there into the controls, and
 * back the same way on OK. DoDataExchange moves them between members and controls in both
 * directions, and only OnOK writes to the configuration. One index from 0 to 7 ties together the
 * box table, the two setting functions and the member arrays, so their order must agree.
 */
#include "mainwnd/settings/printsetpage.h"

#include "core/config/cashierconfig.h"
#include "mainwnd/settings/pagehelpers.h"
#include "ui/base/controlid.h"
#include "ui/dialogs/ddxhelpers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>

using namespace nomi::settings;
using nomi::ui::placeControl;
using nomi::ui::withId;

namespace {
// The boxes in the page's order.
struct PrintBox {
    int id;
    const char16_t* text;
};
// The first four entries are for members, the last four for temporary users; the constructor
// chooses the column by that split, and the texts alone do not tell the two groups apart.
const PrintBox kBoxes[CPrintSetPage::kBoxes] = {
    {CPrintSetPage::IDC_CHECK_OPENMEMBER, u"开户默认打印小票"},
    {CPrintSetPage::IDC_CHECK_CREDITMEMBER, u"充值默认打印小票"},
    {CPrintSetPage::IDC_CHECK_BTMEMBER, u"包时默认打印小票"},
    {CPrintSetPage::IDC_CHECK_RETURNMEMBER, u"结账时默认打印小票"},
    {CPrintSetPage::IDC_CHECK_OPENTEMP, u"开户默认打印小票"},
    {CPrintSetPage::IDC_CHECK_CREDITTEMP, u"充值默认打印小票"},
    {CPrintSetPage::IDC_CHECK_BTTEMP, u"包时默认打印小票"},
    {CPrintSetPage::IDC_CHECK_RETURNTEMP, u"退款默认打印小票"},
};

// The setting of box `box` (in the page's order). Plain calls rather than
// a table of member function pointers: the sanitizer build miscompiles a
// call through such a table.
int boxSetting(const CCashierConfig& config, int box)
{
    switch (box) {
    case 0: return config.GetPrintTicketOpenMember();
    case 1: return config.GetPrintTicketCreditMember();
    case 2: return config.GetPrintTicketBTMember();
    case 3: return config.GetPrintTicketReturnMember();
    case 4: return config.GetPrintTicketOpenTemp();
    case 5: return config.GetPrintTicketCreditTemp();
    case 6: return config.GetPrintTicketBTTemp();
    case 7: return config.GetPrintTicketReturnTemp();
    default: return 0;
    }
}

// The counterpart of boxSetting: both switches must map an index to the same setting, or a tick
// would be saved under another operation.
void setBoxSetting(CCashierConfig& config, int box, int value)
{
    switch (box) {
    case 0: config.SetPrintTicketOpenMember(value); break;
    case 1: config.SetPrintTicketCreditMember(value); break;
    case 2: config.SetPrintTicketBTMember(value); break;
    case 3: config.SetPrintTicketReturnMember(value); break;
    case 4: config.SetPrintTicketOpenTemp(value); break;
    case 5: config.SetPrintTicketCreditTemp(value); break;
    case 6: config.SetPrintTicketBTTemp(value); break;
    case 7: config.SetPrintTicketReturnTemp(value); break;
    default: break;
    }
}
} // namespace

CPrintSetPage::CPrintSetPage(CCashierConfig* config, QWidget* parent)
    : CLocalizedPropertyPage(IDD, 0, parent), m_config(config ? *config : *CCashierConfig::GetInstance())
{
    setWindowTitle(QStringLiteral("打印设置"));
    addLabel(this, IDC_STATIC_FONTSIZE, QStringLiteral("小票字体："), 14, 12, 90);
    m_fontSize = addList(this, IDC_COMBO_FONTSIZE, 108, 12, 50, true);
    // The template's entries.
    m_fontSize->addItems({QStringLiteral("8"), QStringLiteral("9"), QStringLiteral("10"), QStringLiteral("11"),
                          QStringLiteral("12")});
    auto* members = withId(new QGroupBox(QStringLiteral("会员用户"), this), IDC_GROUP_MEMBER);
    placeControl(members, 8, 32, 134, 80);
    auto* temps = withId(new QGroupBox(QStringLiteral("临时用户"), this), IDC_GROUP_TEMP);
    placeControl(temps, 148, 32, 134, 80);
    // Inside the class plain kBoxes is the count, while ::kBoxes is the table above. Box 5 goes to
    // the right column, x 156, in the second row, y 46 + 16 = 62.
    for (int i = 0; i < kBoxes; ++i)
        m_boxes[i] = addCheck(this, ::kBoxes[i].id, QString::fromUtf16(::kBoxes[i].text), i < 4 ? 16 : 156,
                              46 + 16 * (i % 4), 120);
    setPageSize(this, 344, 200);
}

CPrintSetPage::~CPrintSetPage() = default;

bool CPrintSetPage::OnInitDialog()
{
    // The members are filled before UpdateData(false) copies them to the controls; otherwise the
    // page would show its built-in defaults.
    m_size = m_config.GetFontSize();
    for (int i = 0; i < kBoxes; ++i)
        m_checks[i] = boxSetting(m_config, i) != 0;
    const bool result = CLocalizedPropertyPage::OnInitDialog();
    UpdateData(false);
    return result;
}

bool CPrintSetPage::DoDataExchange(bool saveAndValidate)
{
    if (saveAndValidate) {
        // A size too small to read is refused like a text that is no number.
        const std::optional<int> size = nomi::ui::parseIntText(m_fontSize->currentText());
        // Returns before any member is changed, so a refused size such as "0" or "abc" leaves the
        // ticks in m_checks as they were too.
        if (!size || *size <= 0)
            return nomi::ui::failIntExchange(m_fontSize);
        m_size = *size;
        for (int i = 0; i < kBoxes; ++i)
            m_checks[i] = m_boxes[i]->isChecked();
    } else {
        // Set as text rather than by selecting an entry, so a stored size outside the list, such
        // as 14, is shown as well.
        m_fontSize->setEditText(QString::number(m_size));
        for (int i = 0; i < kBoxes; ++i)
            m_boxes[i]->setChecked(m_checks[i]);
    }
    return true;
}

void CPrintSetPage::OnOK()
{
    // A page that was never opened still holds its defaults, size 9 and no ticks, and writing them
    // would overwrite the real settings. A refused size also stops here, with nothing written.
    if (!IsInitialised() || !UpdateData(true))
        return;
    m_config.SetFontSize(m_size);
    for (int i = 0; i < kBoxes; ++i)
        setBoxSetting(m_config, i, m_checks[i] ? 1 : 0);
}
