#include "mainwnd/tabplaceholders.h"

#include "terminals/localserver.h"

#include <QHeaderView>
#include <QTimer>

namespace nomi::mainwnd {

namespace {
void setup(QTableWidget* table, const QStringList& headers)
{
    table->setColumnCount(int(headers.size()));
    table->setHorizontalHeaderLabels(headers);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->verticalHeader()->setVisible(false);
    table->horizontalHeader()->setStretchLastSection(true);
    table->setAlternatingRowColors(true);
}
void put(QTableWidget* table, int row, int column, const QString& text)
{
    table->setItem(row, column, new QTableWidgetItem(text));
}
} // namespace

TerminalTable::TerminalTable(CLocalServer* server, QWidget* parent) : QTableWidget(parent), m_server(server)
{
    setup(this, {QStringLiteral("终端号"), QStringLiteral("状态"), QStringLiteral("区域"), QStringLiteral("IP"),
                 QStringLiteral("账号"), QStringLiteral("姓名"), QStringLiteral("用户级别"), QStringLiteral("余额"),
                 QStringLiteral("上机时间")});
    // The view refreshes itself while the link comes and goes.
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this] { RefreshView(true); });
    timer->start(2000);
}

void TerminalTable::RefreshView(bool)
{
    CComputerList& list = m_server->GetComputerList();
    setRowCount(list.GetCount());
    for (int i = 0; i < list.GetCount(); ++i) {
        const CComputerInfo& t = list.GetAt(i);
        put(this, i, 0, t.GetTermId());
        put(this, i, 1, t.GetStatusText());
        put(this, i, 2, t.GetPCClassName());
        put(this, i, 3, t.GetIP());
        put(this, i, 4, t.GetNetIdText());
        put(this, i, 5, t.GetRawUserName());
        put(this, i, 6, t.GetClassNameText());
        put(this, i, 7, t.GetBalanceText());
        put(this, i, 8, t.GetCheckInTimeText());
    }
}

OnlineMemberTable::OnlineMemberTable(CLocalServer* server, QWidget* parent) : QTableWidget(parent), m_server(server)
{
    setup(this, {QStringLiteral("账号"), QStringLiteral("姓名"), QStringLiteral("用户级别"), QStringLiteral("终端号"),
                 QStringLiteral("余额"), QStringLiteral("预付款"), QStringLiteral("上机时间"), QStringLiteral("状态")});
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &OnlineMemberTable::Refresh);
    timer->start(2000);
}

void OnlineMemberTable::Refresh()
{
    CActiveMemberList::MemberMap members;
    m_server->GetOnlineMembers().CopyTo(members);
    QList<CActiveMember> rows = members.values();
    std::sort(rows.begin(), rows.end(),
              [](const CActiveMember& a, const CActiveMember& b) { return a.GetTermIdText() < b.GetTermIdText(); });
    const QString selected = currentRow() >= 0 && item(currentRow(), 0) ? item(currentRow(), 0)->text() : QString();
    setRowCount(int(rows.size()));
    for (int i = 0; i < rows.size(); ++i) {
        const CActiveMember& m = rows[i];
        put(this, i, 0, m.netId);
        put(this, i, 1, m.GetDisplayName(true));
        put(this, i, 2, m.userClassName);
        put(this, i, 3, m.GetTermIdText());
        put(this, i, 4, m.GetRemainAmountText());
        put(this, i, 5, m.GetAdvancePaymentText());
        put(this, i, 6, m.GetCheckinTimeText());
        put(this, i, 7, m.GetStateText());
    }
    if (!selected.isEmpty())
        SelectAccount(selected);
}

bool OnlineMemberTable::SelectAccount(const QString& account)
{
    for (int r = 0; r < rowCount(); ++r) {
        if (item(r, 0) && item(r, 0)->text().compare(account, Qt::CaseInsensitive) == 0) {
            selectRow(r);
            return true;
        }
    }
    clearSelection();
    return false;
}

} // namespace nomi::mainwnd
