/*
 * Shows the data of an identity document beside the data stored for the member, and sends the
 * document's data to the center as a correction while the dialog opens. The caller hands over both
 * sets through SetNetId, SetIdentityInfo and SetMemberInfo before the dialog runs. The data
 * exchange carries them to the controls and back, and sendCorrection builds its request from the
 * fields read back. The OK button only closes the dialog, and the outcome stays in
 * m_nCorrectionStatus.
 */
#include "members/edit/checkmemberdlg.h"

#include "center/cashier/currentcashier.h"
#include "center/link/centerenv.h"
#include "core/netbar/netbarconfig.h"
#include "ui/base/controlid.h"
#include "ui/base/waitcursor.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>

using namespace nomi::ui;

namespace {

// The name of the first ID type with that id; empty when none has it.
QString idTypeName(int idType)
{
    for (const CIdNameInfo& type : nomi::center::currentCashier()->Context().NetBar().GetIdTypes()) {
        if (type.id == idType)
            return type.name;
    }
    return QString();
}

// The order must match the rows of the ids in the constructor, which pairs caption and value by
// index.
const char* const kLabels[] = {"上网账号：", "姓名：", "证件类型：", "证件号码："};

} // namespace

CCheckMemberDlg::CCheckMemberDlg(QWidget* parent) : CCashierDialog(IDD, parent)
{
    setWindowTitle(QStringLiteral(" 用户资料对比"));
    constexpr int kGroupWidth = 166, kTop = 8, kRow = 17;
    const int left[2] = {8, 8 + kGroupWidth + 8};
    const char* titles[2] = {"实名卡用户信息", "计费系统用户信息"};
    const int values[2][4] = {{IDC_IDENTITY_NETID, IDC_IDENTITY_NAME, IDC_IDENTITY_IDTYPE, IDC_IDENTITY_IDNUMBER},
                              {IDC_MEMBER_NETID, IDC_MEMBER_NAME, IDC_MEMBER_IDTYPE, IDC_MEMBER_IDNUMBER}};
    // Counts up through both columns, so 2 * 4 = 8 consecutive ids from here on must stay free for
    // captions.
    int labelId = IDC_STATIC_FIRST_LABEL;
    for (int g = 0; g < 2; ++g) {
        auto* group = withId(new QGroupBox(QString::fromUtf8(titles[g]), this), g == 0 ? IDC_GROUP_IDENTITY : IDC_GROUP_MEMBER);
        placeControl(group, left[g], kTop, kGroupWidth, 4 * kRow + 18);
        // The labels are siblings of the box, not its children, so the box has to lie behind them
        // in the stacking order.
        group->lower();
        for (int row = 0; row < 4; ++row) {
            const int y = kTop + 14 + row * kRow;
            // Captions wide enough for the English ones ("ID number:"),
            // so that none widens out of the column.
            placeControl(withId(new QLabel(QString::fromUtf8(kLabels[row]), this), labelId++), left[g] + 6, y + 2, 50,
                         10);
            auto* value = withId(new QLabel(this), values[g][row]);
            value->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            placeControl(value, left[g] + 56, y, kGroupWidth - 62, 13);
        }
    }
    const int noticeTop = kTop + 4 * kRow + 26;
    auto* notice = withId(new QLabel(QStringLiteral("用户信息不一致，系统已经修正，请确认！"), this), IDC_NOTICE);
    notice->setAlignment(Qt::AlignCenter);
    notice->setWordWrap(true);
    placeControl(notice, 8, noticeTop, 2 * kGroupWidth + 8, 22);
    // Not shown to the user: it holds m_strMemberName so that the data exchange covers this value
    // too.
    auto* memberName = withId(new QLineEdit(this), IDC_MEMBERNAME);
    memberName->hide();
    auto* ok = withId(new QPushButton(QStringLiteral("确定"), this), IDOK);
    ok->setDefault(true);
    placeControl(ok, 2 * kGroupWidth + 16 - 58, noticeTop + 26, 50, 15);
    // In dialog units noticeTop is 8 + 4 * 17 + 26 = 102, the button reaches from 128 to 143, and
    // the dialog measures 356 by 150. Another row moves all of these through kRow only if the 4s
    // are changed as well.
    setFixedSize(dialogUnitsToPixels(0, 0, 2 * kGroupWidth + 24, noticeTop + 48).size());
}

void CCheckMemberDlg::SetNetId(const QString& netId)
{
    // Both columns show the same account, since the two sets of data describe one account.
    m_strIdentityNetId = netId;
    m_strMemberNetId = netId;
}

void CCheckMemberDlg::SetIdentityInfo(const CIdentityInfo& identity)
{
    m_strIdentityName = identity.GetName();
    m_nIdentityIdType = identity.m_nIdType;
    // A type missing from the list leaves the name as it was.
    const QString name = idTypeName(m_nIdentityIdType);
    if (!name.isEmpty())
        m_strIdentityIdTypeName = name;
    m_strIdentityIdNumber = identity.GetIdNumber();
}

void CCheckMemberDlg::SetMemberInfo(const CBalanceNewMethod& balance)
{
    m_strMemberUserName = balance.GetText(QStringLiteral("username"));
    m_nMemberIdType = balance.GetInt(QStringLiteral("idType"));
    // Unlike on the document's side, an unknown type empties the name here.
    m_strMemberIdTypeName = idTypeName(m_nMemberIdType);
    m_strMemberIdNumber = balance.GetText(QStringLiteral("personalId"));
    // Has no control of its own; it is kept to go back to the center with the correction.
    m_nOpenNetBarId = balance.GetInt(QStringLiteral("openNetbarId"));
    m_strMemberName = balance.GetText(QStringLiteral("memberName"));
}

bool CCheckMemberDlg::DoDataExchange(bool saveAndValidate)
{
    // IDC_MEMBERNAME and IDC_MEMBER_NAME are two controls: the hidden edit holds the answer's
    // memberName, the visible label its username.
    const std::pair<int, QString*> texts[] = {
        {IDC_MEMBERNAME, &m_strMemberName},
        {IDC_IDENTITY_NETID, &m_strIdentityNetId},
        {IDC_MEMBER_NETID, &m_strMemberNetId},
        {IDC_IDENTITY_NAME, &m_strIdentityName},
        {IDC_MEMBER_NAME, &m_strMemberUserName},
        {IDC_IDENTITY_IDTYPE, &m_strIdentityIdTypeName},
        {IDC_MEMBER_IDTYPE, &m_strMemberIdTypeName},
        {IDC_IDENTITY_IDNUMBER, &m_strIdentityIdNumber},
        {IDC_MEMBER_IDNUMBER, &m_strMemberIdNumber},
    };
    for (const auto& [id, text] : texts) {
        if (QWidget* control = GetDlgItem(id)) {
            if (saveAndValidate)
                *text = GetWindowText(control);
            else
                SetWindowText(control, *text);
        }
    }
    return CCashierDialog::DoDataExchange(saveAndValidate);
}

bool CCheckMemberDlg::OnInitDialog()
{
    CCashierDialog::OnInitDialog();
    QFont noticeFont = font();
    noticeFont.setPixelSize(16);
    // Regular, never lighter: a light face, where the system has one (for
    // Latin text), would make the window's key notice look disabled.
    noticeFont.setWeight(QFont::Normal);
    GetDlgItem(IDC_NOTICE)->setFont(noticeFont);
    // The controls must be filled by now, because sendCorrection first reads the fields back from
    // them; empty controls would send empty data.
    sendCorrection();
    return false;
}

void CCheckMemberDlg::sendCorrection()
{
    CWaitCursor wait;
    UpdateData(true);

    CModifyMemberNewMethod modify;
    // Name, ID type and ID number come from the document. The opening net bar, the old ID number
    // and the member name come from the stored data, so SetMemberInfo must have run.
    modify.SetText(QStringLiteral("username"), m_strIdentityName);
    modify.SetInt(QStringLiteral("openNetBarId"), m_nOpenNetBarId);
    modify.SetInt(QStringLiteral("idType"), m_nIdentityIdType);
    modify.SetText(QStringLiteral("personalId"), m_strIdentityIdNumber);
    modify.SetText(QStringLiteral("oldPersonalId"), m_strMemberIdNumber);
    // Nobody typed the member's password: the installation's placeholder
    // goes in its place, unencoded.
    const auto config = nomi::center::CenterLink::instance().config();
    // Without a configuration the password field is set to an empty text.
    modify.SetPassword(config ? config->AccountPlaceholder() : QString());
    modify.SetMemberName(m_strMemberName);
    modify.SetText(QStringLiteral("countryId"), QStringLiteral("CN"));
    nomi::center::currentCashier()->ModifyMemberNew(modify);
    // Kept in the object, so the result can still be read after the dialog has closed.
    m_nCorrectionStatus = modify.GetStatus();
    if (m_nCorrectionStatus == 0)
        GetDlgItem(IDOK)->setFocus();
}

bool CCheckMemberDlg::OnCommand(int id)
{
    if (id == IDOK) {
        OnOK();
        return true;
    }
    return CCashierDialog::OnCommand(id);
}

void CCheckMemberDlg::OnOK()
{
    // No data exchange and no request here: the correction went out at opening, and OK merely
    // confirms the notice.
    EndDialog(IDOK);
}
