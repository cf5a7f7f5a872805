#include "members/lookup/dlgmemberinfo.h"

#include "center/cashier/currentcashier.h"
#include "center/commands/commands.h"
#include "core/db/nomidal.h"
#include "core/netbar/netbarconfig.h"
#include "core/text/stringcontainer.h"
#include "members/dialogs/dialogfields.h"
#include "ui/base/controlid.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>

using namespace nomi::ui;

namespace {

QString sexText(int sex)
{
    return sex == 0 ? LoadTextOr(136, QStringLiteral("男")) : LoadTextOr(137, QStringLiteral("女"));
}

constexpr int kColumnWidths[] = {120, 65, 35, 70, 70, 120, 60};

} // namespace

CDlgMemberInfo::CDlgMemberInfo(QWidget* parent) : CCashierDialog(IDD, parent)
{
    setWindowTitle(QStringLiteral(" 请选择用户"));
    m_list = nomi::members::PlaceChoiceList(this, IDC_LIST);
    connect(m_list, &QTableWidget::cellDoubleClicked, this, [this] { OnOK(); });
}

bool CDlgMemberInfo::OnInitDialog()
{
    CCashierDialog::OnInitDialog();
    initColumns();
    m_list->setRowCount(0);
    search();

    fitColumns();
    const int rows = m_list->rowCount();
    if (rows == 0) {
        EndDialogLater(IDCANCEL);
        return false;
    }
    m_list->selectRow(0);
    m_list->setCurrentCell(0, 0);
    if (rows == 1) {
        // The only member found is the answer.
        takeSelectedRow();
        EndDialogLater(IDOK);
        return false;
    }
    m_list->setFocus();
    return false;
}

void CDlgMemberInfo::initColumns()
{
    const QStringList titles = LoadTextOr(183, QStringLiteral("上网账号|姓名|性别|用户级别|证件类型|证件号码|用户号"))
                                   .split(QLatin1Char('|'));
    m_list->setColumnCount(int(std::size(kColumnWidths)));
    for (int i = 0; i < m_list->columnCount(); ++i) {
        m_list->setHorizontalHeaderItem(i, new QTableWidgetItem(titles.value(i)));
        m_list->setColumnWidth(i, kColumnWidths[i]);
    }
}

// The columns take the widths their titles and values need in the language
// shown, and their usual widths where all of those fit the list.
void CDlgMemberInfo::fitColumns()
{
    nomi::members::FitColumnsToList(m_list, kColumnWidths);
}

void CDlgMemberInfo::search()
{
    switch (m_nSearchMode) {
    case CenterAll:
    case CenterAvailable:
        searchCenter();
        break;
    case LocalAvailable:
    case LocalAll:
        searchLocal();
        break;
    default:
        break;
    }
}

void CDlgMemberInfo::searchCenter()
{
    if (m_strName.isEmpty() && m_strPersonalId.isEmpty())
        return;
    CMemberInfoNewMethod info;
    info.SetText(QStringLiteral("PersonalId"), m_strPersonalId);
    info.SetText(QStringLiteral("username"), m_strName);
    info.SetInt(QStringLiteral("Available"), m_nSearchMode == CenterAll ? 3 : 1);
    nomi::center::currentCashier()->MemberInfoNew(info);
    if (info.GetStatus() != 0)
        return;

    const CNetBarConfig& netBar = nomi::center::currentCashier()->Context().NetBar();
    const int count = qMin(qMin(info.GetInt(QStringLiteral("memberCount")), info.GetRecordCount()), int(kMaxCenterRows));
    for (int i = 0; i < count; ++i) {
        auto text = [&](const char* name) { return info.RecordText(i, QLatin1String(name)); };
        auto number = [&](const char* name) { return info.RecordInt(i, QLatin1String(name)); };
        addRow({text("serailNum"), text("username"), sexText(number("sex")),
                netBar.GetUserClassName(number("userClass")), netBar.GetIdTypeName(number("idType")),
                text("personalId"), QString::number(number("memberId"))});
    }
}

void CDlgMemberInfo::searchLocal()
{
    if (m_strSerialNum.isEmpty())
        return;
    CNomiDAL& dal = nomi::center::currentCashier()->Context().Dal();
    QList<CMemberSearchRow> rows;
    if (!dal.FindInfoFromLocal(m_strSerialNum, m_nSearchMode == LocalAvailable, rows))
        return;
    const CNetBarConfig& netBar = nomi::center::currentCashier()->Context().NetBar();
    for (const CMemberSearchRow& row : rows) {
        addRow({row.serialNum, row.name, sexText(row.sex), netBar.GetUserClassName(row.classId),
                netBar.GetIdTypeName(row.idType), row.idNumber, QString::number(row.memberId)});
    }
}

void CDlgMemberInfo::addRow(const QStringList& columns)
{
    const int row = m_list->rowCount();
    m_list->insertRow(row);
    for (int i = 0; i < columns.size() && i < m_list->columnCount(); ++i)
        m_list->setItem(row, i, new QTableWidgetItem(columns[i]));
}

bool CDlgMemberInfo::takeSelectedRow()
{
    const QList<QTableWidgetItem*> selected = m_list->selectedItems();
    if (selected.isEmpty())
        return false;
    const int row = selected.first()->row();
    auto cell = [&](int column) {
        const QTableWidgetItem* item = m_list->item(row, column);
        return item ? item->text() : QString();
    };
    m_strSerialNum = cell(0);
    m_strName = cell(1);
    m_strSex = cell(2);
    m_strClassText = cell(3);
    m_strIdType = cell(4);
    m_strPersonalId = cell(5);
    m_nMemberId = cell(6).toInt();
    return true;
}

bool CDlgMemberInfo::OnCommand(int id)
{
    if (id == IDOK) {
        OnOK();
        return true;
    }
    return CCashierDialog::OnCommand(id);
}

void CDlgMemberInfo::OnOK()
{
    if (!takeSelectedRow())
        return;
    EndDialog(IDOK);
}
