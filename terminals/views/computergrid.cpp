/*
 * Turns the terminal list into coloured grid rows and keeps them in step with it. A full refresh
 * rebuilds the rows at once; a partial one is only posted, and ApplyPending later walks the
 * changed terminals. Both paths reload the settings cache first, then go through TakeTerminal,
 * which clears a terminal's change mark, and Belongs, which decides whether it gets a row. Row
 * data is the terminal's index in the list, so a row is looked up by that index and not by its
 * position. The minute timer brings the use times up to date and starts the XML export.
 */
#include "terminals/views/computergrid.h"

#include <QFile>
#include <QFont>
#include <QHeaderView>
#include <QSaveFile>
#include <QXmlStreamWriter>

#include "core/util/helpers.h"
#include "terminals/computerlist.h"
#include "terminals/neighbours.h"
#include "terminals/timetexts.h"
#include "terminals/views/viewhost.h"

using namespace nomi::terminals;

CComputerGridCtrl::CComputerGridCtrl(CComputerList* terminals, QWidget* parent)
    : CMoneySortGridCtrl(parent), m_terminals(terminals)
{
    const int fontType = viewHost().MonitorFontType();
    if (fontType == 1 || fontType == 2) {
        QFont f = font();
        f.setPixelSize(fontType == 1 ? 14 : 18);
        setFont(f);
    }
    // One text holds the headings, separated by '|'. With 13 parts two blank headings are added,
    // and parts after the fifteenth are dropped, so the model gets exactly kColumnCount columns.
    QStringList headings = ViewText(141).split(QLatin1Char('|'));
    while (headings.size() < kColumnCount)
        headings << QString();
    Model()->SetHeadings(headings.mid(0, kColumnCount));
    for (int c = 0; c < kColumnCount; ++c)
        SetColumnWidth(c, 80, c == kIpColumn ? QStringLiteral("255.255.255.255") : QString());
    m_minuteTimer.setInterval(kTimerPeriod);
    connect(&m_minuteTimer, &QTimer::timeout, this, &CComputerGridCtrl::OnMinuteTimer);
    m_minuteTimer.start();
}

QStringList CComputerGridCtrl::RowTexts(const CComputerInfo& t)
{
    return RowTexts(t, currentTime());
}

// The order here is the column order. The use time must stay at position 6 and the IP at 12,
// because kUseTimeColumn and kIpColumn address them by number.
QStringList CComputerGridCtrl::RowTexts(const CComputerInfo& t, const QDateTime& now)
{
    return {t.GetTermId(),        t.GetStatusText(),     t.GetNetIdText(),    t.GetClassNameText(),
            t.GetCheckInTimeText(), t.GetPayTypeText(),  UseTimeText(t, now), t.GetAmountText(),
            t.GetBalanceText(),   t.GetUserName(true),   t.GetPersonalId(),   t.GetPCClassName(),
            t.GetIP(),            t.GetClientVersion(),  t.GetLocation()};
}

// Later rules override earlier ones: the status colour, then the user class colour for a terminal
// in status UserOnline, then the bundle colour for a pay type other than 0. An online user on a
// bundle therefore gets the bundle colour whatever the class.
nomi::ui::COLORREF CComputerGridCtrl::RowColor(const CComputerInfo& t) const
{
    IViewHost& host = viewHost();
    nomi::ui::COLORREF color = nomi::ui::COLORREF(host.StatusColor(t.GetStatus()));
    if (t.GetStatus() == CComputerInfo::UserOnline) {
        const QString className = t.GetClassNameText();
        auto it = m_userClassColor.constFind(className);
        if (it != m_userClassColor.constEnd())
            color = nomi::ui::COLORREF(*it);
        else if (m_userClassColor.isEmpty()) {
            // No cache (a caller outside a refresh): ask the settings.
            for (const auto& c : host.UserClasses())
                if (c.second == className)
                    color = nomi::ui::COLORREF(host.UserTypeColor(c.first));
        }
    }
    if (t.GetPayType() != 0)
        color = nomi::ui::COLORREF(host.BundleTimeColor());
    return color;
}

// Must run before the rows of a refresh are made. When two user classes share a name, the first
// one keeps its colour. The area visibilities are only cleared here; Belongs fills them in as
// areas turn up.
void CComputerGridCtrl::LoadSettingsCache()
{
    IViewHost& host = viewHost();
    m_userClassColor.clear();
    for (const auto& c : host.UserClasses())
        if (!m_userClassColor.contains(c.second))
            m_userClassColor.insert(c.second, host.UserTypeColor(c.first));
    m_pcClassVisible.clear();
    m_showAll = host.ShowAllComputer();
}

const CComputerInfo& CComputerGridCtrl::TakeTerminal(int index)
{
    // The list's changed entries are taken by this refresh.
    const CComputerInfo& t = m_terminals->GetAt(index);
    // ApplyPending skips terminals whose source is 0, so one taken by a full refresh is not
    // handled again when the posted changes are applied.
    const_cast<CComputerInfo&>(t).SetSource(0);
    return t;
}

// The host is asked about an area once per refresh, at its first terminal; the answer then serves
// the area's other terminals.
bool CComputerGridCtrl::Belongs(const CComputerInfo& t)
{
    auto vis = m_pcClassVisible.constFind(t.GetPCClass());
    if (vis == m_pcClassVisible.constEnd())
        vis = m_pcClassVisible.insert(t.GetPCClass(), viewHost().PCClassVisible(t.GetPCClass()));
    return (m_showAll || t.GetStatus() != CComputerInfo::Off) && *vis;
}

// A change can also move a terminal into or out of the grid. If terminals that are off are not
// shown, one that switches off loses its row here and one that starts gets a new row; otherwise
// the existing row is replaced.
void CComputerGridCtrl::UpdateRow(int index, const QDateTime& now)
{
    const CComputerInfo& t = TakeTerminal(index);
    const bool belongs = Belongs(t);
    const int row = Model()->FindRowByData(index);
    if (row >= 0) {
        if (belongs)
            Model()->SetRow(row, {index, RowTexts(t, now), RowColor(t), -1});
        else
            Model()->RemoveRow(row);
    } else if (belongs) {
        Model()->AddRow({index, RowTexts(t, now), RowColor(t), -1});
    }
}

void CComputerGridCtrl::Refresh(bool full)
{
    if (!full) {
        PostPending();
        return;
    }
    LoadSettingsCache();
    const QDateTime now = currentTime();
    std::vector<CGridRow> rows;
    rows.reserve(size_t(m_terminals->GetCount()));
    for (int i = 0; i < m_terminals->GetCount(); ++i) {
        const CComputerInfo& t = TakeTerminal(i);
        if (Belongs(t))
            rows.push_back({i, RowTexts(t, now), RowColor(t), -1});
    }
    Model()->ReplaceRows(std::move(rows));
    AdjustLayout();
}

void CComputerGridCtrl::ApplyPending()
{
    // Every terminal changed during the pass, each once (its row is taken
    // with its latest report), then one sort and one announcement.
    LoadSettingsCache();
    const QDateTime now = currentTime();
    // An index can be out of date or come up twice. The first check drops indexes the list no
    // longer has; the second drops a repeat, since UpdateRow has already set the source to 0.
    for (int i = m_terminals->GetNextChanged(); i >= 0; i = m_terminals->GetNextChanged()) {
        if (!m_terminals->IsBadIndex(i) && m_terminals->GetAt(i).GetSource() != 0)
            UpdateRow(i, now);
    }
    AdjustLayout();
}

void CComputerGridCtrl::OnMinuteTimer()
{
    // Pending changes go in first, so that terminals which have just gained a row get their use
    // time below as well.
    Flush();
    const QDateTime now = currentTime();
    for (int i = 0; i < m_terminals->GetCount(); ++i) {
        const int row = Model()->FindRowByData(i);
        if (row >= 0)
            Model()->SetCell(row, kUseTimeColumn, UseTimeText(m_terminals->GetAt(i), now));
    }
    // Without a cashier on duty or an online terminal nothing is written, and a file from an
    // earlier minute stays as it is.
    if (viewHost().IsOnDuty()) {
        CComputerList::Counts counts;
        m_terminals->GetCounts(counts);
        if (counts.online > 0)
            ExportActiveMembers();
    }
}

QString CComputerGridCtrl::ExportPath() const
{
    return ConfigFolder() + QStringLiteral("ActiveMembers.xml");
}

bool CComputerGridCtrl::ExportActiveMembers()
{
    // QSaveFile writes to a temporary file and puts it in place of the old one on commit. A return
    // before that, or an XML error, leaves the previous export untouched.
    QSaveFile file(ExportPath());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Names and identity numbers: for this user's eyes only.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QXmlStreamWriter xml(&file);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("ActiveMembers"));
    xml.writeTextElement(QStringLiteral("Operator"), viewHost().CashierName());
    xml.writeTextElement(QStringLiteral("Time"), nomi::core::GetDateTimeText(currentTime(), true));
    for (int i = 0; i < m_terminals->GetCount(); ++i) {
        const CComputerInfo& t = m_terminals->GetAt(i);
        if (!t.HasMember())
            continue;
        const auto number = [](qint64 v) { return QString::number(v); };
        xml.writeStartElement(QStringLiteral("MemberInfo"));
        xml.writeTextElement(QStringLiteral("TermId"), t.GetTermId());
        xml.writeTextElement(QStringLiteral("TermIP"), t.GetIP());
        xml.writeTextElement(QStringLiteral("Status"), t.GetStatusText());
        xml.writeTextElement(QStringLiteral("NetId"), t.GetNetIdText());
        xml.writeTextElement(QStringLiteral("MemberId"), number(t.GetMemberId()));
        xml.writeTextElement(QStringLiteral("UserName"), t.GetUserName(false));
        xml.writeTextElement(QStringLiteral("Sex"), number(t.GetSex()));
        xml.writeTextElement(QStringLiteral("IdType"), number(t.GetIdType()));
        xml.writeTextElement(QStringLiteral("PersonalId"), t.GetPersonalId());
        xml.writeTextElement(QStringLiteral("ClassName"), t.GetClassNameText());
        xml.writeTextElement(QStringLiteral("ClassId"), number(t.GetClassId()));
        xml.writeTextElement(QStringLiteral("IsMember"), number(t.IsMemberClass() ? 1 : 0));
        xml.writeTextElement(QStringLiteral("AvailavleBalance"), number(t.GetBalance()));
        xml.writeTextElement(QStringLiteral("Amount"), number(t.GetAmount()));
        xml.writeTextElement(QStringLiteral("PayType"), number(t.GetPayType()));
        xml.writeTextElement(QStringLiteral("Lcation"), t.GetLocation());
        xml.writeTextElement(QStringLiteral("CheckInTime"), nomi::core::GetDateTimeText(t.GetCheckInTime(), true));
        xml.writeTextElement(QStringLiteral("UseTime"), t.GetUseTimeText());
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return !xml.hasError() && file.commit();
}

// Enter takes the same path as a double click: the view that listens to the signal decides what to
// open.
void CComputerGridCtrl::OnEnterKey()
{
    if (viewHost().OpenAfterEnter())
        emit doubleClicked();
}
