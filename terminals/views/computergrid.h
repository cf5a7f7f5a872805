#pragma once
// CComputerGridCtrl: the terminal grid. One row per terminal of the
// CComputerList that the view shows (row data = the terminal's index),
// fifteen columns, the row's text colour by the terminal's status, its
// user class or its bundle billing. Once a minute it refreshes the use
// times and, while a cashier is on duty and a terminal is online, writes
// NomiConfig/ActiveMembers.xml (readable by its user only: it holds names
// and identity numbers).

#include <QHash>
#include <QTimer>

#include "terminals/views/moneysortgrid.h"

class CComputerInfo;
class CComputerList;

class CComputerGridCtrl : public CMoneySortGridCtrl {
    Q_OBJECT
public:
    enum { kColumnCount = 15, kUseTimeColumn = 6, kIpColumn = 12, kTimerPeriod = 60000 };

    CComputerGridCtrl(CComputerList* terminals, QWidget* parent = nullptr);

    // Full reload now; or the rows of the terminals changed since the last
    // refresh, taken at the end of this pass of the event loop with every
    // other change of the pass (Flush takes them now); then the layout.
    void Refresh(bool full);

    // The texts and colour of a terminal's row.
    static QStringList RowTexts(const CComputerInfo& terminal);
    // The same with the use time at `now` (taken once for all the rows).
    static QStringList RowTexts(const CComputerInfo& terminal, const QDateTime& now);
    nomi::ui::COLORREF RowColor(const CComputerInfo& terminal) const;

    // Writes the active-members file; false when it could not be saved.
    bool ExportActiveMembers();
    QString ExportPath() const;

    // Timer 1000 (60 s): use times, then the export while on duty.
    void OnMinuteTimer();
    QTimer& MinuteTimer() { return m_minuteTimer; }

protected:
    void OnEnterKey() override;
    void ApplyPending() override;

private:
    // The terminal at index, which is marked as shown.
    const CComputerInfo& TakeTerminal(int index);
    // Whether the terminal's row belongs in the grid: its area is visible,
    // and it is not off unless every terminal is shown.
    bool Belongs(const CComputerInfo& terminal);
    void UpdateRow(int index, const QDateTime& now);
    void LoadSettingsCache();

    CComputerList* m_terminals;
    QTimer m_minuteTimer;
    // Taken once per refresh: the settings read for every row.
    QHash<QString, int> m_userClassColor;
    QHash<int, bool> m_pcClassVisible;
    bool m_showAll = true;
};
