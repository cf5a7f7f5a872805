#pragma once
// The online members: CActiveMemberGrid shows one row per member of the
// link's online-member list (row data = member id) and keeps the rows in
// step with it; CActiveMemberView, the tab around it, offers the cashier's
// commands on the selected member (context menu, double click, Enter) and
// every 3 s closes the windows whose titles the net-bar configuration lists.

#include <QDateTime>
#include <QHash>
#include <QTimer>
#include <QWidget>

#include "platform/winmsg/winmsg.h"
#include "terminals/neighbours.h"
#include "terminals/views/moneysortgrid.h"

class CActiveMember;
class CActiveMemberList;
class CLocalServer;
class QMenu;

class CActiveMemberGrid : public CMoneySortGridCtrl, public nomi::platform::MessageTarget {
    Q_OBJECT
public:
    enum { kColumnCount = 15, kUseTimeColumn = 7, kRemarkColumn = 14 };
    static constexpr nomi::ui::COLORREF kLocalUserColor = 0x039926; // RGB(38, 153, 3)

    // With startCheckThread the list's check thread runs while the grid lives.
    CActiveMemberGrid(CActiveMemberList* list, QWidget* parent = nullptr, bool startCheckThread = true);
    ~CActiveMemberGrid() override;

    // Full reload now; or the rows of the members changed since the last
    // refresh, taken at the end of this pass of the event loop with every
    // other change of the pass (Flush takes them now).
    void Refresh(bool full);
    void AddMemberRow(const CActiveMember& member, bool redraw);

    static CGridRow MakeRow(const CActiveMember& member, int littleMoney);
    // The same with the use time at `now` (taken once for all the rows).
    static CGridRow MakeRow(const CActiveMember& member, int littleMoney, const QDateTime& now);
    static int IconOf(const CActiveMember& member, int littleMoney);
    static QString RemarkText(const CActiveMember& member);
    // The order of two members' rows for a sort of `column` in state s.
    static int CompareMembers(const CActiveMember& a, const CActiveMember& b, int column, int s,
                              const QString& textA, const QString& textB);
    int CompareRows(const CGridRow& a, const CGridRow& b, int column, int s) const override;

    // Timers 1000 (use times), 1001 (posted by the list) and 1002 (notices).
    void OnTimer(int id);
    CActiveMemberList* List() const { return m_list; }

protected:
    nomi::platform::LRESULT windowProc(nomi::platform::UINT msg, nomi::platform::WPARAM wParam,
                                       nomi::platform::LPARAM lParam) override;
    void OnEnterKey() override;
    void ApplyPending() override;

private:
    void UpdateChangedRows();
    // A row for the member; its sort values are kept with it.
    CGridRow RowOf(const CActiveMember& member, int littleMoney, const QDateTime& now);

    // What the order of the rows depends on, as the rows show each member:
    // a sort compares these instead of looking every member up in the list.
    // The times are kept as instants (milliseconds since the epoch, the
    // least value for an invalid time, which sorts before every valid one),
    // so that a comparison converts no local time.
    struct SortValues {
        bool isOnline = false;
        qint64 activationTime = 0;
        qint64 checkinTime = 0;
    };
    static SortValues SortValuesOf(const CActiveMember& member);
    QHash<int, SortValues> m_sortValues;
    static int CompareValues(const SortValues& a, const SortValues& b, int column, int s, const QString& textA,
                             const QString& textB);

    CActiveMemberList* m_list;
    QTimer m_useTimeTimer;
    QTimer m_noticeTimer;
    bool m_threadStarted = false;
};

class CActiveMemberView : public QWidget, public nomi::terminals::IMemberView {
    Q_OBJECT
public:
    enum Command {
        ID_CREDIT = 32892, ID_CHECKOUT = 32928, ID_BUNDLETIME = 33066, ID_CREDIT_REVERSE = 33111,
        ID_REBILL = 33117, ID_CHECKIN = 33096, ID_CHANGE_TERMINAL = 33091, ID_SEND_MESSAGE = 32865,
        ID_REMARK = 33110, ID_ONLINE_SHOPPING = 33093, ID_CONSUME_RECORDS = 32990, ID_REFRESH = 33092,
    };

    CActiveMemberView(CLocalServer* server, QWidget* parent = nullptr, bool startCheckThread = true);
    ~CActiveMemberView() override;

    CActiveMemberGrid* Grid() const { return m_grid; }
    CActiveMemberList& GetMemberList() const;

    // IMemberView
    void RefreshChangedRows() override { RefreshGrid(false); }
    void RefreshGrid(bool full) { m_grid->Refresh(full); }
    // Takes the changed rows waiting for the end of the pass now: for code
    // that reads the grid's rows right after a change of the list.
    void Flush() { m_grid->Flush(); }

    // mode 0: column 0 ends with the text; 1: equals it (ignoring case).
    // The grid is flushed first, so that the row found is the one
    // SelectRow then selects.
    int FindRow(int mode, const QString& text) const;
    void SelectRow(int index, bool focus);

    // The menu a right click shows; the caller owns it.
    QMenu* PrepareContextMenu();
    bool IsCommandEnabled(int id) const;
    void OnCommand(int id);
    // The double-click / Enter action a (1 credit, 2 check-out).
    void RunAction(int action);
    void OnDoubleClick();

    // Timer 101: closes the windows that the kill-captions list names.
    void CloseListedWindows();
    QTimer& CaptionTimer() { return m_captionTimer; }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnLeftButtonUp();
    // The member of the current row (a copy); false without one.
    bool CurrentMember(CActiveMember& out) const;
    QList<int> SelectedMemberIds() const;

    CLocalServer* m_server;
    CActiveMemberGrid* m_grid;
    QTimer m_captionTimer;
};
