/*
 * Merges one member account into another. The dialog holds two records, m_main and m_merged, and
 * m_nSide tells which of them a query works on: focus or Enter on an account edit sets it,
 * querySide empties that side and checks the account, and OnCardChecked and OnBalanceReceived
 * write the answers into side(). OnMerge needs a found member on both sides; it sends their
 * numbers with the merged account's password and then queries the main side again for its new
 * balances. Because the answers go to whichever side is current, m_nSide must be set before a
 * query starts.
 */
#include "members/merge/mergememberdlg.h"

#include "center/cashier/cashierneighbours.h"
#include "center/cashier/currentcashier.h"
#include "core/log/applog.h"
#include "core/netbar/netbarconfig.h"
#include "core/text/stringcontainer.h"
#include "core/util/money.h"
#include "members/dialogs/memberlookup.h"
#include "terminals/activememberlist.h"
#include "ui/base/controlid.h"
#include "ui/base/waitcursor.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QScopeGuard>

using namespace nomi::ui;

namespace {

using nomi::members::MoneyText;

// Sex 0 gives the first text, every other number the second.
QString sexText(int sex)
{
    return sex == 0 ? LoadTextOr(136, QStringLiteral("男")) : LoadTextOr(137, QStringLiteral("女"));
}

// The controls of one side's fields, in the order of the labels.
struct SideControls {
    // Both tables below fill this by position, so a reordered member would silently bind fields to
    // the wrong controls.
    int account, name, memberId, idNumber, openNetBar, className, cash, withPresent, present, total;
};
// The main account uses the base's own IDC_NETID, so the base's handling of that edit touches this
// side; DoDataExchange reconciles the two.
constexpr SideControls kMainControls{CNDDialogBase::IDC_NETID,
                                     CMergeMemberDlg::IDC_NAME_MAIN,
                                     CMergeMemberDlg::IDC_MEMBERID_MAIN,
                                     CMergeMemberDlg::IDC_IDNUMBER_MAIN,
                                     CMergeMemberDlg::IDC_OPENNETBAR_MAIN,
                                     CMergeMemberDlg::IDC_CLASS_MAIN,
                                     CMergeMemberDlg::IDC_CASH_MAIN,
                                     CMergeMemberDlg::IDC_WITHPRESENT_MAIN,
                                     CMergeMemberDlg::IDC_PRESENT_MAIN,
                                     CMergeMemberDlg::IDC_TOTAL_MAIN};
constexpr SideControls kMergedControls{CMergeMemberDlg::IDC_NETID_MERGED,
                                       CMergeMemberDlg::IDC_NAME_MERGED,
                                       CMergeMemberDlg::IDC_MEMBERID_MERGED,
                                       CMergeMemberDlg::IDC_IDNUMBER_MERGED,
                                       CMergeMemberDlg::IDC_OPENNETBAR_MERGED,
                                       CMergeMemberDlg::IDC_CLASS_MERGED,
                                       CMergeMemberDlg::IDC_CASH_MERGED,
                                       CMergeMemberDlg::IDC_WITHPRESENT_MERGED,
                                       CMergeMemberDlg::IDC_PRESENT_MERGED,
                                       CMergeMemberDlg::IDC_TOTAL_MERGED};

// Index for index the labels of the ids array in the constructor: row 6, for example, pairs the
// seventh label with the cash control.
const char* const kFieldLabels[] = {"上网账号：", "姓名：",     "用户号：",   "证件号码：", "开户网吧：",
                                    "用户级别：", "无送账户：", "有送账户：", "赠送账户：", "账户合计："};

} // namespace

CMergeMemberDlg::CMergeMemberDlg(QWidget* parent) : CNDDialogBase(IDD, parent)
{
    setWindowTitle(QStringLiteral(" 合并账户"));
    // Takes over an account the base already holds. The first exchange outward copies the main
    // side's account into the base and would otherwise replace it with an empty text.
    m_main.netId = m_strNetId;

    // Two panels of the same fields: the main account left, the merged one
    // right, an arrow between them pointing from right to left.
    constexpr int kPanelWidth = 170, kTop = 8, kRow = 17;
    // The panels start at 8 and 8 + 170 + 28 = 206. The gap of 28 holds the arrow, 24 wide from
    // 180 to 204, with 2 units free on either side.
    const int left[2] = {8, 8 + kPanelWidth + 28};
    const SideControls* controls[2] = {&kMainControls, &kMergedControls};
    const char* titles[2] = {"主账户信息", "被合并账号信息"};
    // The counter runs on through both panels: the main side takes the first ten label IDs and the
    // merged side the next ten.
    int labelId = IDC_STATIC_FIRST_LABEL;
    for (int s = 0; s < 2; ++s) {
        auto* group = withId(new QGroupBox(QString::fromUtf8(titles[s]), this), s == 0 ? IDC_GROUP_MAIN : IDC_GROUP_MERGED);
        placeControl(group, left[s], kTop, kPanelWidth, 10 * kRow + 16);
        // The fields are siblings of the group box and not its children, so the box has to lie
        // behind them.
        group->lower();
        const SideControls& c = *controls[s];
        const int ids[10] = {c.account, c.name, c.memberId, c.idNumber, c.openNetBar,
                             c.className, c.cash, c.withPresent, c.present, c.total};
        for (int row = 0; row < 10; ++row) {
            // Rows stand 17 apart: the first at 21, the last at 174. That one ends at 187, inside
            // the box, which ends at 8 + 186 = 194.
            const int y = kTop + 13 + row * kRow;
            placeControl(withId(new QLabel(QString::fromUtf8(kFieldLabels[row]), this), labelId++), left[s] + 6, y + 2,
                         52, 10);
            QWidget* field = nullptr;
            // Of the ten rows the account alone is typed; the others are framed labels that show
            // the center's answer.
            if (row == 0) {
                field = withId(new QLineEdit(this), ids[row]);
            } else {
                auto* value = withId(new QLabel(this), ids[row]);
                value->setFrameStyle(QFrame::Panel | QFrame::Sunken);
                field = value;
            }
            placeControl(field, left[s] + 60, y, kPanelWidth - 66, row == 0 ? 15 : 13);
        }
    }
    for (int id : {int(IDC_TOTAL_MAIN), int(IDC_TOTAL_MERGED)}) {
        QWidget* total = GetDlgItem(id);
        QPalette palette = total->palette();
        palette.setColor(QPalette::WindowText, QColor(0, 0, 255));
        total->setPalette(palette);
    }
    auto* arrow = withId(new QLabel(QStringLiteral("←"), this), IDC_ARROW);
    arrow->setAlignment(Qt::AlignCenter);
    placeControl(arrow, left[0] + kPanelWidth + 2, kTop + 80, 24, 16);

    // Comes to 8 + 170 + 24 = 202, clear of the boxes' end at 194. The caption, 144 wide from 14,
    // ends at 158, just before the password edit at 160.
    const int bottom = kTop + 10 * kRow + 24;
    // The password's caption stands in the captions' column of the panels.
    placeControl(withId(new QLabel(QStringLiteral("合并账户，需要输入被合并账号密码："), this), IDC_STATIC_PASSWORD),
                 left[0] + 6, bottom + 3, 160 - 2 - (left[0] + 6), 10);
    m_edtPassword = withId(new QLineEdit(this), IDC_PASSWORD);
    m_edtPassword->setEchoMode(QLineEdit::Password);
    placeControl(m_edtPassword, 160, bottom, 80, 15);
    placeControl(withId(new QPushButton(QStringLiteral("查询(&Q)"), this), IDC_QUERY), 248, bottom, 56, 15);
    placeControl(withId(new QPushButton(QStringLiteral("合并账户"), this), IDOK), 310, bottom, 58, 15);
    setFixedSize(dialogUnitsToPixels(0, 0, left[1] + kPanelWidth + 8, bottom + 24).size());
}

bool CMergeMemberDlg::OnInitDialog()
{
    CNDDialogBase::OnInitDialog();
    QFont bold = font();
    bold.setPixelSize(18);
    bold.setWeight(QFont::Bold);
    GetDlgItem(IDC_TOTAL_MAIN)->setFont(bold);
    GetDlgItem(IDC_TOTAL_MERGED)->setFont(bold);
    for (int id : {int(IDC_NETID), int(IDC_NETID_MERGED), int(IDC_PASSWORD), int(IDC_ARROW)})
        GetDlgItem(id)->setFont(GetFont(5));
    GetDlgItem(IDC_NETID)->setFocus();
    return false;
}

bool CMergeMemberDlg::DoDataExchange(bool saveAndValidate)
{
    const auto exchange = [this, saveAndValidate](int id, QString& text) { ExchangeText(id, text, saveAndValidate); };
    const std::pair<const SideControls*, SideInfo*> sides[] = {{&kMainControls, &m_main}, {&kMergedControls, &m_merged}};
    for (const auto& [c, info] : sides) {
        // The account goes both ways on both sides; the fields after the check are labels and are
        // written but not read back.
        exchange(c->account, info->netId);
        if (saveAndValidate)
            continue;
        exchange(c->name, info->name);
        exchange(c->memberId, info->memberId);
        exchange(c->idNumber, info->idNumber);
        exchange(c->openNetBar, info->openNetBar);
        exchange(c->className, info->className);
        exchange(c->cash, info->cash);
        exchange(c->withPresent, info->withPresent);
        exchange(c->present, info->present);
        exchange(c->total, info->total);
    }
    exchange(IDC_PASSWORD, m_strPwd);
    // The base's account is the main side's.
    if (!saveAndValidate)
        m_strNetId = m_main.netId;
    // Order matters around this call. When showing, the base must already hold the main account,
    // or it could put an older one into the edit; when reading, the account it took is copied back
    // after the call, so both ends agree.
    const bool ok = CNDDialogBase::DoDataExchange(saveAndValidate);
    if (saveAndValidate)
        m_main.netId = m_strNetId;
    return ok;
}

bool CMergeMemberDlg::OnCommand(int id)
{
    // The query and OK are taken here and do not reach the base, whose query knows one account and
    // not two sides.
    switch (id) {
    case IDOK:
        OnMerge();
        return true;
    case IDC_QUERY:
        OnQueryButton();
        return true;
    default:
        return CNDDialogBase::OnCommand(id);
    }
}

void CMergeMemberDlg::postCommand(int id)
{
    // The queued call runs after the key event has been dealt with, so a query or merge that moves
    // the focus does not run in the middle of it. With this as the context object, a call still
    // waiting is dropped if the dialog is destroyed.
    QMetaObject::invokeMethod(this, [this, id] { OnCommand(id); }, Qt::QueuedConnection);
}

// Focus on an account edit chooses its side; Enter queries that side, and
// in the password edit merges (the base's Enter map is not used).
bool CMergeMemberDlg::PreTranslateMessage(QObject* target, QEvent* event)
{
    auto* widget = qobject_cast<QWidget*>(target);
    // Widgets without a control ID, and targets that are no widgets, get kNoControlId and match
    // none of the cases below.
    const int id = widget != nullptr && hasControlId(widget) ? controlId(widget) : kNoControlId;
    if (event->type() == QEvent::FocusIn) {
        if (id == IDC_NETID)
            m_nSide = Main;
        else if (id == IDC_NETID_MERGED)
            m_nSide = Merged;
    } else if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (id == IDC_NETID || id == IDC_NETID_MERGED) {
                // Sets the side again for the key itself, so the posted query does not rest on an
                // earlier focus event.
                m_nSide = id == IDC_NETID ? Main : Merged;
                postCommand(IDC_QUERY);
                return true;
            }
            if (id == IDC_PASSWORD) {
                m_nSide = Main;
                postCommand(IDOK);
                return true;
            }
        }
    }
    return CCashierDialog::PreTranslateMessage(target, event);
}

void CMergeMemberDlg::OnQueryButton()
{
    // querySide takes the account from the side's record and not from the edit, so the typed text
    // must be copied first.
    UpdateData(true);
    const QWidget* focused = focusWidget();
    const int id = focused != nullptr && hasControlId(focused) ? controlId(focused) : kNoControlId;
    // An account edit holding the focus names its own side. If the click moved the focus to the
    // button, the side chosen last is queried; with the focus elsewhere, as in the password edit,
    // nothing is queried.
    if (id == IDC_NETID)
        querySide(Main);
    else if (id == IDC_NETID_MERGED)
        querySide(Merged);
    else if (id == IDC_QUERY)
        querySide(m_nSide);
}

void CMergeMemberDlg::querySide(int which)
{
    CWaitCursor wait;
    // Must come before the first use of side() and sideAccountEdit(), which follow the current
    // side.
    m_nSide = which;
    const QString account = side().netId;
    if (account.isEmpty()) {
        ShowTipAt(sideAccountEdit(), LoadTextOr(237, QStringLiteral("请先输入上网账号！")), false);
        GetDlgItem(sideAccountEdit())->setFocus();
        return;
    }
    // Clearing comes before the check, whose answers fill the record anew. The closing
    // UpdateData(false) then shows the result, or the emptied fields if no member was found.
    OnBeforeQuery();
    CheckCard(account);
    UpdateData(false);
}

// Empties the side being queried, all but its account text, so that a
// member not found leaves no field of the member before.
void CMergeMemberDlg::OnBeforeQuery()
{
    SideInfo& s = side();
    const QString account = s.netId;
    // The member number is emptied with the rest. OnMerge reads an empty number as 0 and refuses,
    // so a failed query cannot merge the member found before.
    s = SideInfo();
    s.netId = account;
}

void CMergeMemberDlg::OnCardChecked(unsigned cardId, unsigned memberId)
{
    // The numbers are kept as signed text so that toInt() in OnMerge can read them back. A member
    // number of 4294967295 is kept as "-1" and becomes 4294967295 again in the quint32 conversion.
    side().cardId = QString::number(int(cardId));
    side().memberId = QString::number(int(memberId));
    // Kept in a local variable, because the focus change below moves m_nSide on: after the main
    // account it becomes Merged.
    const int which = m_nSide;
    QueryBalance(memberId, cardId);
    // The next step's edit: the merged account after the main one, then
    // the password (focus on an account edit also chooses its side).
    GetDlgItem(which == Main ? int(IDC_NETID_MERGED) : int(IDC_PASSWORD))->setFocus();
    UpdateData(false);
}

void CMergeMemberDlg::OnCardNotRegistered(unsigned)
{
    // Only this side's number: the last member found on it is not kept.
    side().memberId.clear();
    // The tip can name the account because OnBeforeQuery kept it when it emptied the side.
    ShowTipAt(sideAccountEdit(), side().netId + LoadTextOr(170, QStringLiteral("此账号未注册！")), false);
    GetDlgItem(sideAccountEdit())->setFocus();
}

void CMergeMemberDlg::OnBalanceReceived(CBalanceNewMethod& balance)
{
    auto number = [&balance](const char* name) { return balance.GetInt(QLatin1String(name)); };
    auto text = [&balance](const char* name) { return balance.GetText(QLatin1String(name)); };
    const CNetBarConfig& netBar = nomi::center::currentCashier()->Context().NetBar();

    SideInfo& s = side();
    // The account as the center writes it replaces the typed text; the next UpdateData(false)
    // shows it in the edit.
    s.netId = text("serailNum");
    // One arg() call with both values fills the places in a single pass, so a "%2" within a name
    // is left as it is.
    s.name = QStringLiteral("%1(%2)").arg(text("username"), sexText(number("sex")));
    s.memberName = text("memberName");
    s.idNumber = text("personalId");
    s.isMember = balance.IsMember();
    s.className = netBar.GetUserClassName(number("userClass"));
    s.openNetBar = netBar.GetNetBarNameById(number("openNetbarId"));
    s.cash = MoneyText(number("cashBalance"));
    s.withPresent = MoneyText(number("usePresent"));
    s.present = MoneyText(number("creditPresent"));
    // The total is kept in cents as a number, and its shown text is made from that number.
    s.totalCents = balance.TotalBalance().Cents();
    s.total = MoneyText(s.totalCents);
}

void CMergeMemberDlg::OnMerge()
{
    // Brings in the password. The members to merge are given by the numbers the queries stored,
    // and toInt() turns a number not yet found into 0.
    UpdateData(true);
    const int mergedId = m_merged.memberId.toInt();
    const int mainId = m_main.memberId.toInt();
    // Both sides must hold a member found by a query, and two different ones.
    if (mergedId == 0 || mainId == 0 || mergedId == mainId) {
        ShowTipAt(IDOK, LoadTextOr(166, QStringLiteral("输入错误，请检查！")), true);
        return;
    }

    CMergeMemberMethod merge;
    // The direction lies in these two lines: the request's member is the one merged away, whose
    // password is sent, and destMemberId is the one that stays. Exchanging them would merge the
    // wrong way round.
    merge.SetMemberId(quint32(mergedId));
    merge.SetUInt(QStringLiteral("destMemberId"), quint32(mainId));
    merge.SetPassword(m_strPwd);
    nomi::center::currentCashier()->IDMergeMember(merge);

    // A refusal leaves both sides and the password as they are, so the cashier can correct the
    // password and press OK again.
    if (merge.GetStatus() != 0) {
        CAppLog::GetInstance()->Write(
            QStringLiteral("MemberID :%1 MergeMemberMethod is error to %2!").arg(m_merged.memberId, m_main.memberId));
        ShowTipAt(IDOK, merge.GetStatusText(), true);
        return;
    }
    CAppLog::GetInstance()->Write(
        QStringLiteral("MemberID :%1 MergeMemberMethod is well done to %2!").arg(m_merged.memberId, m_main.memberId));
    // The merged side is set to zero here without asking the center again, while the main side's
    // new amounts come from a fresh query. That query's UpdateData(false) shows both sides, so the
    // zeros must be set before it.
    const QString zero = MoneyText(0);
    m_merged.cash = m_merged.withPresent = m_merged.present = m_merged.total = zero;
    m_merged.totalCents = 0;
    querySide(Main);
    // The query of the main side leaves the focus on the merged account's edit when it finds the
    // member; this takes it back to the main one for the next merge.
    GetDlgItem(IDC_NETID)->setFocus();
    ShowTipAt(IDOK, merge.GetStatusText(), false);

    // The merged member leaves the list of members online before the views are refreshed, so that
    // they are redrawn from the shortened list. The refresh is skipped when no terminals neighbour
    // is set.
    nomi::members::OnlineMemberList().RemoveMember(mergedId);
    if (const auto& terminals = nomi::center::cashierNeighbours().terminals)
        terminals->RefreshViews();
}
