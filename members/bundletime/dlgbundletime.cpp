/*
 * Lets the cashier sell time bundles to a member: it shows the member's running bundle and the
 * offers, and buys, transfers or cancels on request. A query first empties the old member's data
 * in OnBeforeQuery. The answer arrives in OnBalanceReceived, which loads the offers, then the
 * running bundle, and then puts the strings on screen through DoDataExchange. A click on an offer
 * decides which of the three buying actions are open. Those actions meet in DoBundle, which sends
 * the purchase and refreshes the account before it prints. The center is called synchronously, and
 * its state is mirrored in the m_str fields, which the ticket also reads.
 */
#include "members/bundletime/dlgbundletime.h"

#include "center/cashier/cashierneighbours.h"
#include "center/cashier/currentcashier.h"
#include "core/config/cashierconfig.h"
#include "core/netbar/netbarconfig.h"
#include "core/rights/operatorrights.h"
#include "core/text/stringcontainer.h"
#include "members/bundletime/bundletimeitem.h"
#include "members/bundletime/custombundledlg.h"
#include "members/credit/creditsteps.h"
#include "members/credit/ndcreditdlg.h"
#include "members/dialogs/dialogfields.h"
#include "members/dialogs/memberlookup.h"
#include "members/receipts/printtemplates.h"
#include "members/receipts/receiptprinter.h"
#include "terminals/activememberlist.h"
#include "ui/base/controlid.h"
#include "ui/base/guifont.h"
#include "ui/base/waitcursor.h"
#include "ui/controls/bcgplinkstatic.h"
#include "ui/controls/nofocuslinkbutton.h"
#include "core/util/money.h"

#include <QCheckBox>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <algorithm>
#include <climits>

using namespace nomi::ui;
using nomi::members::MoneyText;

namespace {

// Milliseconds DoBundle waits after an answer that asks for a new login. One value serves every
// instance of the dialog, and 0 or less skips the wait.
int g_reloginPauseMs = 3000;

// One entry per list column, in the order of the titles and of the cells built in LoadBundleList.
// The column count is taken from this array, so a new column needs a change in all three places.
constexpr int kColumnWidths[] = {40, 110, 110, 40, 50, 110, 220};

// The colours of the total link and of the amounts (0x00BBGGRR).
constexpr COLORREF kBlue = 0xFF0000;

using nomi::members::CurrentCashierContext;

// The center's yyyyMMddHHmmss as a date and time.
QDateTime centerTime(const QString& text)
{
    // Text in any other form, the empty string included, gives an invalid QDateTime. The callers
    // rely on that to show nothing instead of a wrong time.
    return QDateTime::fromString(text.trimmed(), QStringLiteral("yyyyMMddHHmmss"));
}

// The fixed layout matters beyond the display: PrintTicket cuts the hour and minute out of this
// text by position.
QString longTimeText(const QDateTime& time)
{
    return time.isValid() ? time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

// For example "20240501183000" gives "18:30"; a text that is no valid center time gives an empty
// string.
QString shortTimeText(const QString& centerText)
{
    const QDateTime time = centerTime(centerText);
    return time.isValid() ? time.toString(QStringLiteral("HH:mm")) : QString();
}

} // namespace

void CDlgBundleTime::SetReloginPause(int milliseconds)
{
    g_reloginPauseMs = milliseconds;
}

// Only creates and places the controls, in dialog units; the choice between the cash and the
// account layout is left to OnInitDialog. Some controls therefore share the same spot here, and
// exactly one of each pair is visible later.
CDlgBundleTime::CDlgBundleTime(QWidget* parent) : CNDDialogBase(IDD, parent)
{
    using nomi::members::FieldLabel;
    using nomi::members::FieldValue;
    setWindowTitle(QStringLiteral(" 收银台包时"));

    nomi::members::PlaceAccountRow(this, IDC_NETID_CAPTION, IDC_NETID, IDC_QUERY);
    m_PrintCheck = withId(new QCheckBox(QStringLiteral("打印小票"), this), IDC_PRINTCHECK);
    placeControl(m_PrintCheck, 290, 10, 80, 12);
    auto* print = withId(new QPushButton(QStringLiteral("打印"), this), IDC_PRINT);
    placeControl(print, 372, 9, 50, 14);

    static constexpr nomi::members::MemberFieldRow kRows[] = {
        {IDC_NAME_CAPTION, u"用户姓名：", IDC_NAME},
        {IDC_PERSONALID_CAPTION, u"证件号码：", IDC_PERSONALID},
        {IDC_USERCLASS_CAPTION, u"用户级别：", IDC_USERCLASS},
        {IDC_OPENNETBAR_CAPTION, u"开户网吧：", IDC_OPENNETBAR},
    };
    nomi::members::PlaceMemberFields(this, kRows, IDC_NAME, 32);
    // The account total is one more row of the member's fields: its caption
    // and value in their columns (SpaceCaptions widens them together).
    placeControl(FieldLabel(this, IDC_TOTAL_CAPTION, QStringLiteral("账户合计(元)：")), 7, 64, 50, 10);
    // Shares its place with the view-balance link below. The account mode shows this one with the
    // total in it, the cash mode shows the other, and both lead to OnShowAccountParts.
    m_TotalLink = withId(new CBCGPLinkStatic(this), IDC_TOTAL);
    placeControl(m_TotalLink, 60, 64, 70, 10);
    auto* view = withId(new CNoFocusLinkButton(QStringLiteral("查看余额"), this), IDC_VIEWBALANCE);
    placeControl(view, 60, 62, 80, 12);
    auto* credit = withId(new CNoFocusLinkButton(QStringLiteral("充值"), this), IDC_CREDIT);
    placeControl(credit, 157, 62, 50, 12);

    // The current bundle.
    auto* group = withId(new QGroupBox(QStringLiteral("当前包时"), this), IDC_CURRENT_GROUP);
    placeControl(group, 7, 80, 416, 64);
    // Positions are offsets inside the group: captions start at 12 and values at 62, both from y
    // 94. The end time with x 150 and y 14 so gets its caption at 162, 108 and its value at 212,
    // 108.
    struct Field {
        int captionId;
        const char16_t* caption;
        int valueId;
        int x, y, width;
    };
    static constexpr Field kCurrent[] = {
        {IDC_CUR_ID_CAPTION, u"包时编号：", IDC_CUR_ID, 0, 0, 80},
        {IDC_CUR_TYPE_CAPTION, u"包时类型：", IDC_CUR_TYPE, 150, 0, 100},
        {IDC_CUR_AREA_CAPTION, u"包时区域：", IDC_CUR_AREA, 300, 0, 60},
        {IDC_CUR_START_CAPTION, u"开始时间：", IDC_CUR_START, 0, 14, 100},
        {IDC_CUR_END_CAPTION, u"结束时间：", IDC_CUR_END, 150, 14, 100},
        {IDC_CUR_AMOUNT_CAPTION, u"包时金额：", IDC_CUR_AMOUNT, 0, 28, 80},
        {IDC_CUR_REALAMOUNT_CAPTION, u"实扣金额：", IDC_CUR_REALAMOUNT, 150, 28, 80},
    };
    for (const Field& f : kCurrent) {
        placeControl(FieldLabel(this, f.captionId, QString::fromUtf16(f.caption)), 12 + f.x, 94 + f.y, 48, 10);
        placeControl(FieldValue(this, f.valueId), 62 + f.x, 94 + f.y, f.width, 10);
    }

    m_BundleList = withId(new QTableWidget(this), IDC_LIST);
    m_BundleList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_BundleList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_BundleList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_BundleList->setShowGrid(true);
    m_BundleList->verticalHeader()->hide();
    m_BundleList->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    m_BundleList->horizontalHeader()->setHighlightSections(false);
    m_BundleList->horizontalHeader()->setStretchLastSection(true);
    placeControl(m_BundleList, 7, 150, 416, 100);
    connect(m_BundleList, &QTableWidget::cellClicked, this, [this] { OnListClick(); });

    // The amount on a row of its own under the list, the actions under it:
    // the amount keeps its room whatever the buttons' texts take.
    auto* amountCaption = FieldLabel(this, IDC_AMOUNT_CAPTION, QStringLiteral("应扣金额(元)："));
    placeControl(amountCaption, 7, 260, 70, 10);
    placeControl(FieldValue(this, IDC_ACCOUNT_AMOUNT), 80, 256, 90, 18);
    // Lies exactly over the account amount label. OnListClick fills both with the same price, and
    // OnInitDialog hides the one that does not fit the payment mode.
    auto* cash = withId(new QLineEdit(this), IDC_CASH_AMOUNT);
    cash->setReadOnly(true);
    placeControl(cash, 80, 256, 90, 18);
    static constexpr struct {
        int id;
        const char16_t* text;
    } kButtons[] = {
        {IDOK, u"包时(&B)"},
        {IDC_ADVANCE, u"提前包时(&T)"},
        {IDC_TRANSFER, u"转包时(&Z)"},
        {IDC_CANCELBUNDLE, u"取消包时(&C)"},
        {IDC_CUSTOM, u"自定义包时(&S)"},
    };
    // Starting positions only: five buttons of 50 units, 54 apart, run from 158 to 424.
    // OnInitDialog lines them up again once their texts are known.
    int x = 158;
    for (const auto& b : kButtons) {
        placeControl(withId(new QPushButton(QString::fromUtf16(b.text), this), b.id), x, 280, 50, 14);
        x += 54;
    }
    setFixedSize(dialogUnitsToPixels(0, 0, 430, 302).size());
    m_bDrawMemberIcon = false;
}

CDlgBundleTime::~CDlgBundleTime() = default;

// ---- opening ------------------------------------------------------------------------

bool CDlgBundleTime::OnInitDialog()
{
    CNDDialogBase::OnInitDialog();
    // Enter in the account field starts the query. Without this mapping the key could end up at
    // the default button, and IDOK buys here.
    AddEnterKeyMap(IDC_NETID, IDC_QUERY);

    m_TotalLink->setFont(GetFont(5));
    m_TotalLink->SetLinkColor(kBlue);
    m_TotalLink->SetVisitedColor(kBlue);
    m_TotalLink->SetHoverColor(kBlue);

    // A translated text with fewer parts does no harm: value(i) gives an empty title for a missing
    // one, while the column count stays that of kColumnWidths.
    const QStringList titles =
        LoadTextOr(57345, QStringLiteral("编号|开始时间|结束时间|时长|金额|包时类型|其他信息")).split(QLatin1Char('|'));
    m_BundleList->setColumnCount(int(std::size(kColumnWidths)));
    for (int i = 0; i < m_BundleList->columnCount(); ++i) {
        auto* header = new QTableWidgetItem(titles.value(i));
        header->setTextAlignment((i == 4 ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
        m_BundleList->setHorizontalHeaderItem(i, header);
    }
    nomi::members::FitColumnsToList(m_BundleList, kColumnWidths);

    SetEditFont();
    // No offer is chosen yet. The three buying buttons wait for a click in the list, and the
    // cancel button waits until QueryCurrentBundle has found a bundle.
    for (int id : {int(IDC_CANCELBUNDLE), int(IDC_ADVANCE), int(IDC_TRANSFER), int(IDOK)})
        setEnabled(id, false);
    m_bigFont = CreateGuiFont(22, 900);
    for (int id : {int(IDC_NETID), int(IDC_CASH_AMOUNT), int(IDC_ACCOUNT_AMOUNT)}) {
        if (QWidget* w = GetDlgItem(id))
            w->setFont(m_bigFont);
    }

    // Decides for the whole life of the dialog how a bundle is paid. When set, the cashier takes
    // the price in cash and DoBundle sends it along as creditAmount; otherwise no such amount is
    // sent. The two branches swap the overlapping controls to match.
    m_bCashMode = nomi::members::CurrentNetBar().IsBundleTimeSeparate() != 0;
    if (m_bCashMode) {
        SetWindowText(GetDlgItem(IDC_AMOUNT_CAPTION), LoadTextOr(323, QStringLiteral("应收现金(元)：")));
        setEnabled(IDC_CREDIT, false);
        for (int id : {int(IDC_CREDIT), int(IDC_TOTAL), int(IDC_TOTAL_CAPTION), int(IDC_ACCOUNT_AMOUNT)})
            setVisible(id, false);
        // The cash to take in red.
        GetDlgItem(IDC_CASH_AMOUNT)->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0);"));
    } else {
        setVisible(IDC_VIEWBALANCE, false);
        setVisible(IDC_CASH_AMOUNT, false);
        GetDlgItem(IDC_ACCOUNT_AMOUNT)->setStyleSheet(QStringLiteral("color: rgb(0, 0, 255);"));
    }

    setVisible(IDC_PRINT, false);
    setEnabled(IDC_CUSTOM, false);
    const auto cashier = nomi::center::currentCashier();
    // Visibility depends on the cashier, who must be on duty and hold the right; enabling depends
    // on the member and is done in OnBalanceReceived. Keeping the two apart means that enabling
    // the button never brings it up for a cashier without the right.
    setVisible(IDC_CUSTOM, cashier->IsOnDuty() &&
                               cashier->HasRight(QString::fromUtf16(nomi::core::kRightCustomBundle)));
    // The actions under the list, each as wide as its text in the language
    // shown, end at the list's right edge.
    nomi::members::AlignButtonsToList(m_BundleList, {GetDlgItem(IDOK), GetDlgItem(IDC_ADVANCE), GetDlgItem(IDC_TRANSFER),
                                                     GetDlgItem(IDC_CANCELBUNDLE), GetDlgItem(IDC_CUSTOM)});
    // The total caption and the amount caption appear twice because two controls share the place
    // behind each, so both have to move with it.
    nomi::members::SpaceCaptions(this, {{IDC_CUR_ID_CAPTION, IDC_CUR_ID},
                                        {IDC_CUR_TYPE_CAPTION, IDC_CUR_TYPE},
                                        {IDC_CUR_AREA_CAPTION, IDC_CUR_AREA},
                                        {IDC_CUR_START_CAPTION, IDC_CUR_START},
                                        {IDC_CUR_END_CAPTION, IDC_CUR_END},
                                        {IDC_CUR_AMOUNT_CAPTION, IDC_CUR_AMOUNT},
                                        {IDC_CUR_REALAMOUNT_CAPTION, IDC_CUR_REALAMOUNT},
                                        {IDC_TOTAL_CAPTION, IDC_TOTAL},
                                        {IDC_TOTAL_CAPTION, IDC_VIEWBALANCE},
                                        {IDC_AMOUNT_CAPTION, IDC_ACCOUNT_AMOUNT},
                                        {IDC_AMOUNT_CAPTION, IDC_CASH_AMOUNT}});
    // The amount to charge shows the largest price whole in its large font.
    const int amountText = QFontMetrics(m_bigFont).horizontalAdvance(QStringLiteral("-99999.99"));
    for (int id : {int(IDC_ACCOUNT_AMOUNT), int(IDC_CASH_AMOUNT)}) {
        QWidget* amount = GetDlgItem(id);
        if (amount == nullptr)
            continue;
        // A field's frame and margins, or a label's, around its text.
        const int around = qobject_cast<QLineEdit*>(amount) != nullptr ? 16 : 4;
        const int right = m_BundleList->geometry().right();
        // The field grows to the sample text plus its frame, never shrinks below its present
        // width, and stops at the list's right edge. With a sample of 150 pixels and a field of
        // 120, the line edit becomes 166 wide and the label 154, if there is room.
        amount->resize(std::min(std::max(amount->width(), amountText + around), right - amount->x()), amount->height());
    }

    if (m_bAutoQuery) {
        // Checked only when the dialog was opened for a given account. State 2 is refused with the
        // message that local users may not buy bundles, and the dialog closes without starting a
        // query.
        if (nomi::members::OnlineMemberList().GetNetIdState(m_strNetId) == 2) {
            MsgBox(LoadTextOr(337, QStringLiteral("本地用户不允许包时")), MB_OK | MB_ICONINFORMATION);
            EndDialogLater(IDCANCEL);
            return false;
        }
        // The query runs from the timer, so it starts only after this method has returned and
        // events are being handled.
        SetTimer(kAutoQueryTimer, 100);
    }
    if (QWidget* edit = GetDlgItem(IDC_NETID))
        edit->setFocus();
    return false;
}

void CDlgBundleTime::OnTimer(int id)
{
    OnAutoQueryTimer(id);
}

bool CDlgBundleTime::DoDataExchange(bool saveAndValidate)
{
    CNDDialogBase::DoDataExchange(saveAndValidate);
    // The strings below travel one way, from the members to the controls. What is read back from
    // the controls is left to the base class.
    if (saveAndValidate)
        return true;
    const QList<QPair<int, QString>> values = {
        {IDC_NAME, m_strUserName},           {IDC_OPENNETBAR, m_strOpenNetBar},
        {IDC_PERSONALID, m_strPersonalId},   {IDC_USERCLASS, m_strUserClassName},
        {IDC_CUR_ID, m_strBundleId},         {IDC_CUR_START, m_strStartTime},
        {IDC_CUR_END, m_strEndTime},         {IDC_CUR_TYPE, m_strBundleType},
        {IDC_CUR_AMOUNT, m_strAmount},       {IDC_CUR_REALAMOUNT, m_strRealAmount},
        {IDC_CUR_AREA, m_strArea},
    };
    for (const auto& [id, text] : values)
        SetWindowText(GetDlgItem(id), text);
    m_TotalLink->setText(m_strBalance);
    return true;
}

void CDlgBundleTime::setEnabled(int id, bool enabled)
{
    // An id without a control is passed over silently, here and in setVisible, so callers need no
    // check of their own.
    if (QWidget* w = GetDlgItem(id))
        w->setEnabled(enabled);
}

void CDlgBundleTime::setVisible(int id, bool visible)
{
    if (QWidget* w = GetDlgItem(id))
        w->setVisible(visible);
}

// ---- the member and the offers ------------------------------------------------------------

void CDlgBundleTime::clearCurrentBundle()
{
    // Empties everything QueryCurrentBundle fills except m_nCurrentAmount. An empty m_strBundleId
    // is the sign for "no running bundle" that the buying methods test, and -1 means that the
    // bundle matches no row of the list.
    m_strBundleId.clear();
    m_strStartTime.clear();
    m_strEndTime.clear();
    m_strBundleType.clear();
    m_strAmount.clear();
    m_strRealAmount.clear();
    m_strArea.clear();
    m_currentEnd = QDateTime();
    m_nCurrentIndex = -1;
}

void CDlgBundleTime::OnBeforeQuery()
{
    // Runs before the answer is there, so that nothing of the previous member can be read or acted
    // on meanwhile. The offers stay in place, since OnBalanceReceived replaces them only for a
    // different member.
    m_strUserName.clear();
    m_strUserClassName.clear();
    m_strPersonalId.clear();
    clearCurrentBundle();
    // Together with the disabled buttons this asks for a new click in the list before a purchase,
    // even if a row is still highlighted.
    m_nSelBundleId = 0;
    for (int id : {int(IDC_TRANSFER), int(IDC_CANCELBUNDLE), int(IDC_ADVANCE), int(IDOK), int(IDC_CUSTOM)})
        setEnabled(id, false);
    m_bBundleDone = false;
    setVisible(IDC_PRINT, false);
    SetWindowText(GetDlgItem(IDC_ACCOUNT_AMOUNT), QString());
    SetWindowText(GetDlgItem(IDC_CASH_AMOUNT), QString());
}

void CDlgBundleTime::OnBalanceReceived(CBalanceNewMethod& balance)
{
    CNDDialogBase::OnBalanceReceived(balance);
    // First rule for the custom bundle: payType 0 and no bundle just bought in this dialog. The
    // check of the remaining time further down can still open the button when this rule has closed
    // it.
    setEnabled(IDC_CUSTOM, !m_bBundleDone && balance.GetInt(QStringLiteral("payType")) == 0);
    // The offers are fetched once per member. A refresh for the same member, such as the one after
    // a purchase, keeps the list and the cashier's selected row.
    if (m_nMemberId != m_nLoadedMemberId) {
        LoadBundleList();
        m_nLoadedMemberId = m_nMemberId;
    }
    // Has to follow the loading of the offers, because the running bundle's row is looked up in
    // m_offers.
    QueryCurrentBundle();
    if (m_currentEnd.isValid()) {
        const qint64 minutes = nomi::members::WholeMinutes(m_clock->now().msecsTo(m_currentEnd));
        // A bundle near its end may already be followed by a custom one. With a limit of 30
        // minutes, 20 minutes left enable the button; exactly 30 do not, as the comparison is
        // strict.
        if (nomi::members::BundleLimitMinutes(nomi::members::CurrentNetBar().GetBTLimitTime()) > minutes)
            setEnabled(IDC_CUSTOM, true);
    }
    // Overwrites what the cashier ticked with the configured value, which is kept separately for
    // members and non-members. DoBundle saves the tick before its refresh for this reason.
    m_PrintCheck->setChecked(CurrentCashierContext().Settings().GetPrintTicketBundleTime(m_bIsMember ? 1 : 0) != 0);
    // Must come last: it shows the strings that the base class and QueryCurrentBundle have just
    // set.
    UpdateData(false);
}

void CDlgBundleTime::LoadBundleList()
{
    // The table, m_offers and m_descriptions run in parallel, so they are emptied together. If the
    // center refuses the list, all three stay empty and there is nothing to click.
    m_BundleList->setRowCount(0);
    m_offers.clear();
    m_descriptions.clear();
    CBundleTimeListMethod list;
    list.SetMemberId(m_nMemberId);
    nomi::center::currentCashier()->BundleTimeList(list);
    if (list.GetStatus() != 0)
        return;
    for (int i = 0; i < list.GetRecordCount(); ++i) {
        nomi::members::BundleOffer offer;
        offer.bundleId = list.RecordInt(i, QStringLiteral("bundleId"));
        offer.startTime = list.GetStartTime(i);
        offer.endTime = list.GetEndTime(i);
        offer.price = list.RecordInt(i, QStringLiteral("price"));
        m_offers << offer;
        const QString description = list.RecordText(i, QStringLiteral("Description")).trimmed();
        m_descriptions << description;
        const QStringList columns = {QString::number(offer.bundleId),
                                     offer.startTime,
                                     offer.endTime,
                                     QString::number(list.RecordInt(i, QStringLiteral("timePass"))),
                                     MoneyText(offer.price),
                                     nomi::members::BundleTypeText(list.RecordInt(i, QStringLiteral("bundleType"))),
                                     description};
        m_BundleList->insertRow(i);
        for (int c = 0; c < columns.size(); ++c) {
            auto* cell = new QTableWidgetItem(columns[c]);
            // Each cell carries its index in m_offers, so OnListClick can start from whichever
            // selected cell comes first.
            cell->setData(Qt::UserRole, i);
            if (c == 4)
                cell->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            m_BundleList->setItem(i, c, cell);
        }
    }
    nomi::members::FitColumnsToList(m_BundleList, kColumnWidths);
}

void CDlgBundleTime::QueryCurrentBundle()
{
    CBundleTimeActionMethod action;
    action.SetMemberId(m_nMemberId);
    nomi::center::currentCashier()->BundleTimeAction(action);
    // A failed call and a netBarId of 0 both count as "no bundle" and leave the fields untouched.
    // Callers that know the old bundle is gone have to empty them first, as OnBeforeQuery and
    // DoBundle do.
    if (action.GetStatus() != 0 || action.GetInt(QStringLiteral("netBarId")) == 0)
        return;
    const int timeId = action.GetInt(QStringLiteral("timeId"));
    m_strBundleId = QString::number(timeId);
    m_nCurrentIndex = nomi::members::FindOfferIndex(m_offers, timeId);
    m_strStartTime = longTimeText(centerTime(action.GetText(QStringLiteral("startTime"))));
    // Kept as a date besides its text, because the remaining time is computed from it in
    // OnBalanceReceived and in the evaluation of a clicked offer.
    m_currentEnd = centerTime(action.GetText(QStringLiteral("endTime")));
    m_strEndTime = longTimeText(m_currentEnd);
    m_strBundleType = nomi::members::BundleTypeText(action.GetInt(QStringLiteral("payType")));
    // Signed: the center's fields are ints of cents.
    m_nCurrentAmount = action.GetInt(QStringLiteral("amount1"));
    m_strAmount = MoneyText(m_nCurrentAmount);
    m_strRealAmount = MoneyText(action.GetInt(QStringLiteral("amount2")));
    m_strArea = nomi::members::CurrentNetBar().GetPCClassName(action.GetInt(QStringLiteral("pcClass")));
    // An area class without a name in the configuration is shown as "no area restriction".
    if (m_strArea.isEmpty())
        m_strArea = LoadTextOr(207, QStringLiteral("不限区域"));
    setEnabled(IDC_CANCELBUNDLE, true);
}

void CDlgBundleTime::OnListClick()
{
    const QList<QTableWidgetItem*> selected = m_BundleList->selectedItems();
    if (selected.isEmpty())
        return;
    const int index = selected.first()->data(Qt::UserRole).toInt();
    // Also covers a cell without stored data, whose value reads as 0: with no offers loaded, index
    // 0 is out of range too.
    if (index < 0 || index >= m_offers.size())
        return;
    m_nSelBundleId = unsigned(m_offers[index].bundleId);
    nomi::members::CurrentBundle current;
    current.bundleId = m_strBundleId;
    current.end = m_currentEnd;
    current.listIndex = m_nCurrentIndex;
    // Weighs the clicked offer against the running bundle, the time limit and the clock. The
    // result says which of the three ways to buy are open and what to charge.
    const nomi::members::BundleSelection choice = nomi::members::EvaluateSelection(
        m_offers, index, current, nomi::members::BundleLimitMinutes(nomi::members::CurrentNetBar().GetBTLimitTime()),
        *m_clock);
    // The price comes from the evaluation, not straight from the offer's row. It is also the
    // amount that DoBundle sends in cash mode, so the sum on screen and the sum sent are the same.
    m_nSelPrice = choice.price;
    setEnabled(IDOK, choice.buyNow);
    setEnabled(IDC_ADVANCE, choice.advance);
    setEnabled(IDC_TRANSFER, choice.transfer);
    SetWindowText(GetDlgItem(IDC_ACCOUNT_AMOUNT), MoneyText(m_nSelPrice));
    SetWindowText(GetDlgItem(IDC_CASH_AMOUNT), MoneyText(m_nSelPrice));
}

// ---- commands ------------------------------------------------------------------------------

bool CDlgBundleTime::OnCommand(int id)
{
    switch (id) {
    // OK buys the selected offer and is not passed on to the base class.
    case IDOK:
        OnBundle();
        return true;
    case IDC_ADVANCE:
        OnAdvanceBundle();
        return true;
    case IDC_TRANSFER:
        OnTransferBundle();
        return true;
    case IDC_CANCELBUNDLE:
        OnCancelBundle();
        return true;
    case IDC_CUSTOM:
        OnCustomBundle();
        return true;
    case IDC_PRINT:
        PrintTicket();
        return true;
    case IDC_PRINTCHECK:
        OnPrintCheck();
        return true;
    case IDC_CREDIT:
        OnCredit();
        return true;
    case IDC_TOTAL:
    case IDC_VIEWBALANCE:
        OnShowAccountParts(id);
        return true;
    default:
        return CNDDialogBase::OnCommand(id);
    }
}

bool CDlgBundleTime::confirm(const QString& text)
{
    // Every result other than OK counts as a no.
    return MsgBox(text, MB_OKCANCEL | MB_ICONQUESTION) == IDOK;
}

QString CDlgBundleTime::cancelledText() const
{
    // In cash mode the text also says that the money went back to the member's account and has to
    // be reversed before another bundle is chosen, since the cashier took it as cash.
    return m_bCashMode ? LoadTextOr(250, QStringLiteral("包时已取消，钱已退到用户的账户中。如果要选择其他包时，请先冲正。"))
                       : LoadTextOr(208, QStringLiteral("包时已取消"));
}

// Cancels the running bundle as the first half of a replacement and returns true only if the
// center did so. On failure it shows the center's reason at the pressed button, and the caller
// must stop there.
bool CDlgBundleTime::cancelBeforeBuying(int buttonId)
{
    CCancelBundleTimeMethod cancel;
    {
        CWaitCursor wait;
        cancel.SetMemberId(m_nMemberId);
        nomi::center::currentCashier()->CancelBundleTime(cancel);
    }
    if (cancel.GetStatus() == 0)
        return true;
    // The current bundle still runs: buying now would charge twice.
    ShowTipAt(buttonId, cancel.GetStatusText(), true);
    return false;
}

void CDlgBundleTime::OnBundle()
{
    const QString question = m_strBundleId.isEmpty()
                                 ? LoadTextOr(213, QStringLiteral("确定要包时吗？"))
                                 : LoadTextOr(316, QStringLiteral("用户已经包时了，确定要进行续包时吗？"));
    if (!confirm(question))
        return;
    // A replacement is two separate calls, cancel and then buy, with nothing to undo the first.
    // DoBundle is therefore told that the old bundle is already gone, so that it can report this
    // if the purchase fails.
    const bool cancelFirst = !m_strBundleId.isEmpty();
    if (cancelFirst && !cancelBeforeBuying(IDOK))
        return;
    setEnabled(IDOK, false);
    // After a success the button stays disabled here, so a second press cannot buy the same offer
    // again. A new click in the list evaluates the offer afresh.
    if (!DoBundle(KindBundle, cancelFirst))
        setEnabled(IDOK, true);
}

void CDlgBundleTime::OnAdvanceBundle()
{
    if (!confirm(LoadTextOr(213, QStringLiteral("确定要包时吗？"))))
        return;
    const bool cancelFirst = !m_strBundleId.isEmpty();
    if (cancelFirst && !cancelBeforeBuying(IDC_ADVANCE))
        return;
    setEnabled(IDC_ADVANCE, false);
    DoBundle(KindAdvance, cancelFirst);
    setEnabled(IDC_ADVANCE, true);
}

void CDlgBundleTime::OnTransferBundle()
{
    if (!confirm(LoadTextOr(213, QStringLiteral("确定要包时吗？"))))
        return;
    // Unlike the other two ways to buy, a transfer does not cancel the running bundle beforehand;
    // the center receives only the kind and the chosen offer.
    setEnabled(IDC_TRANSFER, false);
    DoBundle(KindTransfer);
    setEnabled(IDC_TRANSFER, true);
}

// Sends the purchase for all three buttons and returns whether it succeeded. The kind goes to the
// center as "reserve"; cancelled says that the caller has already ended the old bundle. The caller
// disables its own button before the call and decides afterwards whether to enable it again.
bool CDlgBundleTime::DoBundle(int kind, bool cancelled)
{
    UpdateData(true);
    // The cashier's choice as it stands now: the query after the purchase
    // sets the box back to the café's setting.
    const bool printTicket = m_PrintCheck->isChecked();
    const int memberId = int(m_nMemberId);
    const auto n = nomi::center::cashierNeighbours();
    CNewBundleTimeMethod bundle;
    QString message;
    {
        CWaitCursor wait;
        bundle.SetMemberId(m_nMemberId);
        bundle.SetInt(QStringLiteral("reserve"), kind);
        bundle.SetUInt(QStringLiteral("timeId"), m_nSelBundleId);
        // The cash taken from the member, in cents. In account mode the field is left out.
        if (m_bCashMode)
            bundle.SetInt(QStringLiteral("creditAmount"), int(m_nSelPrice));
        nomi::center::currentCashier()->NewBundleTime(bundle);

        const int status = bundle.GetStatus();
        const bool relogin = bundle.GetInt(QStringLiteral("needRelogin")) != 0;
        // The wish for a new login can come with a success or with a positive status, and the
        // terminal is told in both cases. A negative status sends no notice.
        if (status >= 0 && relogin)
            nomi::members::NotifyBundleTerminal(memberId);

        if (status == 0) {
            // The amount the center reports, not the price on screen, is what is spoken and
            // recorded.
            const int amount = bundle.GetInt(QStringLiteral("amount"));
            m_strTaxAmount = bundle.GetTaxAmount();
            if (m_bCashMode)
                nomi::members::OnlineMemberList().UpdateBalance(memberId, unsigned(m_nSelPrice), 0, 0);
            if (kind == KindTransfer)
                n.voice->SpeakBundlePatch(amount);
            else
                n.voice->SpeakBundleTimeResult(amount);
            // Brings in the new bundle and balance. It must run before PrintTicket, which takes
            // times, area, amount and total from the dialog's fields and would otherwise print the
            // state before the purchase.
            RefreshBalance();
            message = LoadTextOr(206, QStringLiteral("包时成功"));
            if (printTicket)
                PrintTicket();
            m_bBundleDone = true;
            // The refresh has reset the box, so the saved choice is put back. OnPrintCheck then
            // needs m_bBundleDone already set to show the print button.
            m_PrintCheck->setChecked(printTicket);
            OnPrintCheck();

            COperationRecord record;
            record.operationType = 7;
            record.SetUserName(m_strUserName);
            record.SetNetId(m_strNetId);
            record.amount = amount;
            // The remark holds the clock times from the center's answer, for example "18:30 -
            // 20:30", without the date.
            record.SetRemark(shortTimeText(bundle.GetText(QStringLiteral("startTime"))) + QStringLiteral(" - ") +
                             shortTimeText(bundle.GetText(QStringLiteral("endTime"))));
            n.outputBar->AddOperation(record);
        } else {
            m_bBundleDone = false;
            message = bundle.GetStatusText();
            if (cancelled) {
                // The old bundle is gone: say so and show the account as it is.
                message += QStringLiteral("\n") + cancelledText();
                // QueryCurrentBundle keeps old values when it finds no bundle, so the cancelled
                // one is removed here before the refresh. Otherwise the next purchase would try to
                // cancel it again.
                clearCurrentBundle();
                setEnabled(IDC_CANCELBUNDLE, false);
                RefreshBalance();
            }
        }
    }
    const int button = kind == KindAdvance ? IDC_ADVANCE : kind == KindTransfer ? IDC_TRANSFER : IDOK;
    ShowTipAt(button, message, !m_bBundleDone);

    // Only a positive status leads here, which means that nothing was bought; a success with the
    // same wish for a login does not wait.
    if (bundle.GetStatus() > 0 && bundle.GetInt(QStringLiteral("needRelogin")) != 0 && g_reloginPauseMs > 0) {
        // Let the terminal log in again before the cashier acts once more;
        // the actions stay disabled and keys and clicks wait meanwhile (Esc
        // would close the dialog in the middle of this step).
        const QList<int> actions = {IDOK, IDC_ADVANCE, IDC_TRANSFER, IDC_CANCELBUNDLE, IDC_CUSTOM};
        QList<bool> wasEnabled;
        for (int id : actions) {
            // All five buttons are created in the constructor, so the pointer is used without a
            // check. The pressed button was disabled by the caller and is remembered as such; the
            // caller enables it after the return.
            wasEnabled << GetDlgItem(id)->isEnabled();
            setEnabled(id, false);
        }
        QEventLoop loop;
        QTimer::singleShot(g_reloginPauseMs, &loop, &QEventLoop::quit);
        // Timers and network events still run in this loop. The states restored below replace
        // whatever a handler may have set on these buttons in the meantime.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        for (int i = 0; i < actions.size(); ++i)
            setEnabled(actions[i], wasEnabled[i]);
    }
    if (QWidget* edit = GetDlgItem(IDC_NETID))
        edit->setFocus();
    return m_bBundleDone;
}

void CDlgBundleTime::OnCancelBundle()
{
    if (!confirm(nomi::util::formatText(LoadFormat(212, QStringLiteral("确定取消 %s 的当前包时？")), m_strUserName)))
        return;
    CCancelBundleTimeMethod cancel;
    QString message;
    {
        CWaitCursor wait;
        cancel.SetMemberId(m_nMemberId);
        nomi::center::currentCashier()->CancelBundleTime(cancel);
        if (cancel.GetStatus() == 0) {
            // Looks the member up again, so that the dialog shows the account as it stands after
            // the cancellation.
            OnQuery();
            message = cancelledText();
            m_bBundleDone = false;
            // Reset by hand, because clearCurrentBundle leaves this number alone.
            m_nCurrentAmount = 0;
        } else {
            message = cancel.GetStatusText();
        }
    }
    ShowTipAt(IDC_CANCELBUNDLE, message, cancel.GetStatus() != 0);
}

void CDlgBundleTime::OnCustomBundle()
{
    CDlgBundTimeSelfDef dialog;
    dialog.m_nMemberId = m_nMemberId;
    // That dialog makes the purchase itself, so after OK only the account has to be read again;
    // nothing is sent from here.
    if (dialog.DoModal() == IDOK)
        RefreshBalance();
}

void CDlgBundleTime::OnCredit()
{
    // Without a member loaded there is no account to credit.
    if (m_nMemberId == 0)
        return;
    CNDCreditDlg dialog;
    // From here neither of its links (check-out, bundle time) may be used.
    for (int id : {int(CNDCreditDlg::IDC_BUNDLETIME), int(CNDCreditDlg::IDC_CHECKOUT)}) {
        if (QWidget* link = dialog.GetDlgItem(id))
            link->setEnabled(false);
    }
    dialog.SetNetId(m_strNetId);
    if (dialog.DoModal() == IDOK) {
        RefreshBalance();
        m_BundleList->setFocus();
    }
}

void CDlgBundleTime::OnShowAccountParts(int controlId)
{
    if (m_nMemberId == 0)
        return;
    // Breaks the total down into cash, the two present amounts and the online amount, in a tip at
    // the link that was clicked.
    ShowTipAt(controlId,
              nomi::members::AccountPartsText(m_nCashBalance, m_nUsePresent, m_nCreditPresent, m_nOnlineAmount), false);
}

void CDlgBundleTime::OnPrintCheck()
{
    // The button for another print needs both the tick and a completed purchase, so it is hidden
    // again after a failed one.
    setVisible(IDC_PRINT, m_PrintCheck->isChecked() && m_bBundleDone);
}

void CDlgBundleTime::PrintTicket()
{
    using namespace nomi::members;
    // Fills the template from the fields on screen, so those must belong to the bundle being
    // printed. The money entry is the bundle's amount, not the sum really deducted, and the tax
    // text is that of the last successful purchase.
    QString text;
    LoadBundleTimeTemplate(text, {{QStringLiteral("[name]"), m_strUserName},
                                  {QStringLiteral("[idnumber]"), m_strPersonalId},
                                  {QStringLiteral("[memberclass]"), m_strUserClassName},
                                  {QStringLiteral("[cardserialnumber]"), m_strNetId},
                                  {QStringLiteral("[netid]"), ReceiptNetId(m_strNetId)},
                                  {QStringLiteral("[pcclass]"), m_strArea},
                                  {QStringLiteral("[money]"), m_strAmount},
                                  {QStringLiteral("[starttime]"), m_strStartTime.mid(11, 5)},
                                  {QStringLiteral("[endtime]"), m_strEndTime.mid(11, 5)},
                                  {QStringLiteral("[totalmoney]"), m_strBalance},
                                  {QStringLiteral("[taxamount]"), m_strTaxAmount}});
    PrintReceiptText(text);
}
