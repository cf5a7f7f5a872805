/*
 * Runs the sale and cancellation of period packages for one queried member. A query clears the old
 * texts, then OnCardChecked fetches the balance, the member's current package and, for a different
 * member, the package list. The cancel button's enabled state doubles as the record that a current
 * package exists, and OnListClick reads it to decide whether buying is possible. Purchase and
 * cancellation each ask first, send one request and, on success, query again so that the display
 * comes from the center and not from local guesses.
 */
#include "members/bundletime/ndbundletime2dlg.h"

#include "center/cashier/currentcashier.h"
#include "core/netbar/netbarconfig.h"
#include "core/text/stringcontainer.h"
#include "members/bundletime/bundletimeitem.h"
#include "members/bundletime/custombundle.h"
#include "members/dialogs/dialogfields.h"
#include "members/dialogs/memberlookup.h"
#include "ui/base/controlid.h"
#include "ui/base/guifont.h"
#include "ui/base/waitcursor.h"
#include "core/util/money.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSysInfo>
#include <QTableWidget>

using namespace nomi::ui;
using nomi::members::MoneyText;

namespace {

// Seven widths, which also fix the column count; the title indexes below and the values in
// LoadPackageList must keep the same length and order. For example, column 3 shows the period and
// takes label 5, while column 4 shows the days and takes label 3.
constexpr int kColumnWidths[] = {40, 80, 80, 85, 55, 80, 120};
// The list's columns (id, start, end, period, days, price, description)
// take these labels of the offer columns' text.
constexpr int kColumnTitles[] = {0, 1, 2, 5, 3, 4, 6};

// Turns the center's 20240305143000 into 2024-03-05 14:30:00. Text that does not parse as such a
// time gives an empty string, so the field stays blank.
QString longTimeText(const QString& centerText)
{
    const QDateTime time = QDateTime::fromString(centerText.trimmed(), QStringLiteral("yyyyMMddHHmmss"));
    return time.isValid() ? time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

} // namespace

CNDBundleTime2Dlg::CNDBundleTime2Dlg(QWidget* parent) : CNDDialogBase(IDD, parent)
{
    using nomi::members::FieldLabel;
    using nomi::members::FieldValue;
    setWindowTitle(QStringLiteral(" 闲时包月"));
    nomi::members::PlaceAccountRow(this, IDC_NETID_CAPTION, IDC_NETID, IDC_QUERY);

    static constexpr nomi::members::MemberFieldRow kRows[] = {
        {IDC_NAME_CAPTION, u"用户姓名：", IDC_NAME},
        {IDC_MEMBERID_CAPTION, u"用户号：", IDC_MEMBERID},
        {IDC_PERSONALID_CAPTION, u"证件号码：", IDC_PERSONALID},
        {IDC_USERCLASS_CAPTION, u"用户级别：", IDC_USERCLASS},
        {IDC_OPENNETBAR_CAPTION, u"开户网吧：", IDC_OPENNETBAR},
        {IDC_TOTAL_CAPTION, u"账户合计：", IDC_TOTAL},
    };
    nomi::members::PlaceMemberFields(this, kRows, IDC_NAME, 32);
    // Kept for the data exchange, not shown.
    for (int id : {int(IDC_USEPRESENT), int(IDC_CASHBALANCE)}) {
        QLabel* hidden = FieldValue(this, id);
        hidden->hide();
    }

    // The group box is only a frame: the fields inside it are children of the dialog, placed in
    // the dialog's own coordinates. They are created after it and so lie above it.
    auto* group = withId(new QGroupBox(QStringLiteral("当前包月"), this), IDC_CURRENT_GROUP);
    placeControl(group, 7, 82, 326, 64);
    struct Field {
        int captionId;
        const char16_t* caption;
        int valueId;
        // Offsets from the first field, whose caption starts at 12, 96 with its value 50 units
        // further right. The end time, at 160, 14, gets its caption at 172, 110 and its value at
        // 222, 110; the value ends at 322, inside the frame's right edge at 333.
        int x, y;
    };
    static constexpr Field kCurrent[] = {
        {IDC_CUR_ID_CAPTION, u"包月编号：", IDC_CUR_ID, 0, 0},
        {IDC_CUR_AREA_CAPTION, u"包时区域：", IDC_CUR_AREA, 160, 0},
        {IDC_CUR_START_CAPTION, u"开始时间：", IDC_CUR_START, 0, 14},
        {IDC_CUR_END_CAPTION, u"结束时间：", IDC_CUR_END, 160, 14},
        {IDC_CUR_AMOUNT_CAPTION, u"包月金额：", IDC_CUR_AMOUNT, 0, 28},
        {IDC_CUR_REALAMOUNT_CAPTION, u"已用金额：", IDC_CUR_REALAMOUNT, 160, 28},
    };
    for (const Field& f : kCurrent) {
        placeControl(FieldLabel(this, f.captionId, QString::fromUtf16(f.caption)), 12 + f.x, 96 + f.y, 48, 10);
        placeControl(FieldValue(this, f.valueId), 62 + f.x, 96 + f.y, 100, 10);
    }

    // Whole-row, single selection lets OnListClick take any selected cell as standing for the one
    // chosen package.
    m_PackageList = withId(new QTableWidget(this), IDC_LIST);
    m_PackageList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_PackageList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_PackageList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_PackageList->setShowGrid(true);
    m_PackageList->verticalHeader()->hide();
    m_PackageList->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    m_PackageList->horizontalHeader()->setHighlightSections(false);
    m_PackageList->horizontalHeader()->setStretchLastSection(true);
    placeControl(m_PackageList, 7, 152, 326, 90);
    connect(m_PackageList, &QTableWidget::cellClicked, this, [this] { OnListClick(); });

    placeControl(withId(new QPushButton(QStringLiteral("包月(&B)"), this), IDOK), 203, 248, 60, 14);
    placeControl(withId(new QPushButton(QStringLiteral("取消包月(&C)"), this), IDC_CANCELPACKAGE), 267, 248, 66,
                 14);
    setFixedSize(dialogUnitsToPixels(0, 0, 340, 270).size());
}

CNDBundleTime2Dlg::~CNDBundleTime2Dlg() = default;

bool CNDBundleTime2Dlg::OnInitDialog()
{
    CNDDialogBase::OnInitDialog();
    nomi::members::SpaceCaptions(this, {{IDC_CUR_ID_CAPTION, IDC_CUR_ID},
                                        {IDC_CUR_AREA_CAPTION, IDC_CUR_AREA},
                                        {IDC_CUR_START_CAPTION, IDC_CUR_START},
                                        {IDC_CUR_END_CAPTION, IDC_CUR_END},
                                        {IDC_CUR_AMOUNT_CAPTION, IDC_CUR_AMOUNT},
                                        {IDC_CUR_REALAMOUNT_CAPTION, IDC_CUR_REALAMOUNT}});
    AddEnterKeyMap(IDC_NETID, IDC_QUERY);
    const QStringList titles =
        LoadTextOr(57345, QStringLiteral("编号|开始时间|结束时间|时长|金额|包时类型|其他信息")).split(QLatin1Char('|'));
    m_PackageList->setColumnCount(int(std::size(kColumnWidths)));
    for (int i = 0; i < m_PackageList->columnCount(); ++i) {
        auto* header = new QTableWidgetItem(titles.value(kColumnTitles[i]));
        header->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        m_PackageList->setHorizontalHeaderItem(i, header);
    }
    nomi::members::FitColumnsToList(m_PackageList, kColumnWidths);
    nomi::members::AlignButtonsToList(m_PackageList, {GetDlgItem(IDOK), GetDlgItem(IDC_CANCELPACKAGE)});
    SetEditFont();
    // Both buttons start disabled because no member is known yet. QueryCurrentBundle enables
    // cancelling and OnListClick enables buying.
    setEnabled(IDOK, false);
    setEnabled(IDC_CANCELPACKAGE, false);
    if (QWidget* edit = GetDlgItem(IDC_NETID)) {
        edit->setFont(CreateGuiFont(22, 900));
        edit->setFocus();
    }
    return false;
}

// Only moves member texts to the controls. In the saving direction the base does all the work,
// since the fields listed here are display labels with nothing to read back.
bool CNDBundleTime2Dlg::DoDataExchange(bool saveAndValidate)
{
    CNDDialogBase::DoDataExchange(saveAndValidate);
    if (saveAndValidate)
        return true;
    const QList<QPair<int, QString>> values = {
        {IDC_NAME, m_strUserName},         {IDC_MEMBERID, m_strMemberIdText},
        {IDC_PERSONALID, m_strPersonalId}, {IDC_USERCLASS, m_strUserClassName},
        {IDC_OPENNETBAR, m_strOpenNetBar2}, {IDC_TOTAL, m_strTotal},
        {IDC_USEPRESENT, m_strUsePresent}, {IDC_CASHBALANCE, m_strCashBalance},
        {IDC_CUR_ID, m_strBundleId},       {IDC_CUR_START, m_strStartTime},
        {IDC_CUR_END, m_strEndTime},       {IDC_CUR_AMOUNT, m_strAmount},
        {IDC_CUR_REALAMOUNT, m_strRealAmount}, {IDC_CUR_AREA, m_strArea},
    };
    for (const auto& [id, text] : values)
        SetWindowText(GetDlgItem(id), text);
    return true;
}

// An id without a control is ignored.
void CNDBundleTime2Dlg::setEnabled(int id, bool enabled)
{
    if (QWidget* w = GetDlgItem(id))
        w->setEnabled(enabled);
}

// Mode 1 is a month and mode 2 a week; every other value, 0 included, is shown as a number of
// days, which the days column then gives. The text ids carry the dialog's template number in the
// upper 16 bits, so the same low number can be used by another dialog.
QString CNDBundleTime2Dlg::GetPeriodText(int mode)
{
    switch (mode) {
    case 1:
        return LoadTextOr((IDD << 16) | 2360, QStringLiteral("包月"));
    case 2:
        return LoadTextOr((IDD << 16) | 2361, QStringLiteral("包周"));
    default:
        return LoadTextOr((IDD << 16) | 2362, QStringLiteral("自定义天数"));
    }
}

// Clears what belongs to the previous query, so that its texts cannot stand beside a new account.
// The package selection goes too: a row must be clicked again before buying is enabled.
// m_strLoadedMemberId is kept on purpose of the comparison in OnCardChecked, which needs to know
// whose packages the list holds.
void CNDBundleTime2Dlg::OnBeforeQuery()
{
    for (QString* text : {&m_strUsePresent, &m_strCashBalance, &m_strUserName, &m_strMemberIdText,
                          &m_strUserClassName, &m_strPersonalId, &m_strOpenNetBar2, &m_strBundleId, &m_strStartTime,
                          &m_strEndTime, &m_strAmount, &m_strRealAmount, &m_strArea, &m_strTotal})
        text->clear();
    m_nSelBundleId = 0;
    setEnabled(IDOK, false);
    m_bBundleDone = false;
}

void CNDBundleTime2Dlg::OnCardChecked(unsigned cardId, unsigned memberId)
{
    // Must be set before the calls below: QueryCurrentBundle takes the member id from this text,
    // as do the later purchase and cancellation.
    m_strMemberIdText = QString::number(memberId);
    QueryBalance(memberId, cardId);
    QueryCurrentBundle();
    // The loaded id starts empty and so differs from the first member's number, which makes the
    // first query load the list. A repeated query of the same member leaves the rows in place.
    if (m_strMemberIdText != m_strLoadedMemberId) {
        LoadPackageList();
        m_strLoadedMemberId = m_strMemberIdText;
    }
}

// Turns the balance answer into display texts. User class and opening netbar arrive as ids and are
// looked up in the current netbar's configuration; the amounts arrive in cents and are formatted
// as money.
void CNDBundleTime2Dlg::OnBalanceReceived(CBalanceNewMethod& balance)
{
    auto number = [&balance](const char* name) { return qint64(balance.GetInt(QLatin1String(name))); };
    CNetBarConfig& config = nomi::members::CurrentNetBar();
    m_bOnline2 = number("Online") == 1;
    m_strUserName = balance.GetText(QStringLiteral("username"));
    m_strPersonalId = balance.GetText(QStringLiteral("personalId"));
    m_strUserClassName = config.GetUserClassName(int(number("userClass")));
    m_strOpenNetBar2 = config.GetNetBarNameById(int(number("openNetbarId")));
    m_strCashBalance = MoneyText(number("cashBalance"));
    m_strUsePresent = MoneyText(number("usePresent"));
    // The total comes from the balance object's own sum; it is not added up from the two amounts
    // above.
    m_strTotal = balance.TotalBalance().ToText();
}

void CNDBundleTime2Dlg::LoadPackageList()
{
    // Rows and ids are emptied before the request, so a refused request leaves an empty list and
    // not the packages of another member.
    m_PackageList->setRowCount(0);
    m_packageIds.clear();
    CBundleTimeList2Method list;
    nomi::center::currentCashier()->BundleTimeList2(list);
    if (list.GetStatus() != 0)
        return;
    for (int i = 0; i < list.GetRecordCount(); ++i) {
        const int id = list.RecordInt(i, QStringLiteral("bundleId"));
        // Ids and rows grow together, one of each per record, so index i means the same package in
        // m_packageIds and in the table.
        m_packageIds << id;
        const QStringList columns = {QString::number(id),
                                     list.GetStartTime(i),
                                     list.GetEndTime(i),
                                     GetPeriodText(list.RecordInt(i, QStringLiteral("mode"))),
                                     QString::number(list.RecordInt(i, QStringLiteral("days"))),
                                     MoneyText(list.RecordInt(i, QStringLiteral("price"))),
                                     list.RecordText(i, QStringLiteral("Description")).trimmed()};
        m_PackageList->insertRow(i);
        for (int c = 0; c < columns.size(); ++c) {
            auto* cell = new QTableWidgetItem(columns[c]);
            // Each cell gets the index, because OnListClick reads it from whichever selected cell
            // comes first.
            cell->setData(Qt::UserRole, i);
            m_PackageList->setItem(i, c, cell);
        }
    }
    nomi::members::FitColumnsToList(m_PackageList, kColumnWidths);
}

// Reads the member's current package and sets the cancel button to match. The button is switched
// off first, so both early exits, a failed request and an answer without a package, leave it off.
void CNDBundleTime2Dlg::QueryCurrentBundle()
{
    setEnabled(IDC_CANCELPACKAGE, false);
    CBundleTimeActionMethod action;
    action.SetMemberId(m_strMemberIdText.toUInt());
    nomi::center::currentCashier()->BundleTimeAction(action);
    // A netBarId of 0 is taken as no current package, even when the status reports success.
    if (action.GetStatus() != 0 || action.GetInt(QStringLiteral("netBarId")) == 0)
        return;
    m_strBundleId = QString::number(action.GetInt(QStringLiteral("timeId")));
    m_strStartTime = longTimeText(action.GetText(QStringLiteral("startTime")));
    m_strEndTime = longTimeText(action.GetText(QStringLiteral("endTime")));
    // Signed: the center's fields are ints of cents.
    m_strAmount = MoneyText(action.GetInt(QStringLiteral("amount1")));
    // Shown in yuan with two decimals: 2500 cents gives 25.00.
    m_strRealAmount = MoneyText(action.GetInt(QStringLiteral("amount2")));
    m_strArea = nomi::members::CurrentNetBar().GetPCClassName(action.GetInt(QStringLiteral("pcClass")));
    // A PC class without a name in the configuration is shown as an unrestricted area.
    if (m_strArea.isEmpty())
        m_strArea = LoadTextOr(207, QStringLiteral("不限区域"));
    setEnabled(IDC_CANCELPACKAGE, true);
}

void CNDBundleTime2Dlg::OnListClick()
{
    const QList<QTableWidgetItem*> selected = m_PackageList->selectedItems();
    if (selected.isEmpty())
        return;
    const int index = selected.first()->data(Qt::UserRole).toInt();
    // Guards the lookup below: the index comes from cell data and must lie within the ids loaded
    // with the rows.
    if (index < 0 || index >= m_packageIds.size())
        return;
    // The id is remembered even when buying stays disabled; OnBuyPackage sends this value and does
    // not look at the list again.
    m_nSelBundleId = unsigned(m_packageIds[index]);
    // Buying only while the member has no current package.
    setEnabled(IDOK, !GetDlgItem(IDC_CANCELPACKAGE)->isEnabled());
}

bool CNDBundleTime2Dlg::OnCommand(int id)
{
    switch (id) {
    // IDOK starts a purchase here and does not close the dialog, so it is handled before the base
    // sees it.
    case IDOK:
        OnBuyPackage();
        return true;
    case IDC_CANCELPACKAGE:
        OnCancelPackage();
        return true;
    default:
        return CNDDialogBase::OnCommand(id);
    }
}

// Buys the selected package after a confirmation. Declining it sends nothing and changes nothing.
void CNDBundleTime2Dlg::OnBuyPackage()
{
    if (MsgBox(LoadTextOr(213, QStringLiteral("确定要包时吗？")), MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
        return;
    // Declared outside the inner block, whose end destroys the wait cursor before the result is
    // shown.
    QString message;
    {
        CWaitCursor wait;
        CBundleTime2Method buy;
        buy.SetMemberId(m_strMemberIdText.toUInt());
        // The request names the member, the package and this machine. No price is sent with it.
        buy.SetUInt(QStringLiteral("timeId"), m_nSelBundleId);
        buy.SetText(QStringLiteral("termId"), nomi::members::PackageTermId(QSysInfo::machineHostName()));
        nomi::center::currentCashier()->BundleTime2(buy);
        if (buy.GetStatus() != 0) {
            m_bBundleDone = false;
            message = buy.GetStatusText();
        } else {
            // The query must come before the flag is set: OnBeforeQuery resets m_bBundleDone, and
            // a flag set earlier would be lost, making the tip below treat the success as a
            // failure.
            OnQuery();
            message = LoadTextOr(206, QStringLiteral("包时成功"));
            m_bBundleDone = true;
        }
    }
    ShowTipAt(IDOK, message, !m_bBundleDone);
    if (QWidget* edit = GetDlgItem(IDC_NETID))
        edit->setFocus();
}

void CNDBundleTime2Dlg::OnCancelPackage()
{
    // The prompt uses the queried user's name, which is still present here; the query after a
    // successful cancellation clears and refills it.
    if (MsgBox(nomi::util::formatText(LoadFormat(212, QStringLiteral("确定取消 %s 的当前包时？")), m_strUserName),
               MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
        return;
    // Lives outside the inner block because its status is read once more for the tip, after the
    // wait cursor is gone.
    CCancelBundleTimeMethod cancel;
    QString message;
    {
        CWaitCursor wait;
        cancel.SetMemberId(m_strMemberIdText.toUInt());
        nomi::center::currentCashier()->CancelBundleTime(cancel);
        if (cancel.GetStatus() == 0) {
            // Querying again refreshes the current package and the cancel button. On failure
            // nothing is queried, so the package stays on display with the center's text at the
            // button.
            OnQuery();
            message = LoadTextOr(208, QStringLiteral("包时已取消"));
            m_bBundleDone = false;
        } else {
            message = cancel.GetStatusText();
        }
    }
    ShowTipAt(IDC_CANCELPACKAGE, message, cancel.GetStatus() != 0);
}
