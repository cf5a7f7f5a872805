#pragma once
// CQueryFormView: what the query views share on top of CCashierFormView: a
// start and an end date-time control (1196, 1197) in the fixed format
// "yyyy-MM-dd HH:mm", the result list with its columns fitted to their
// contents (columnfit.h), the blue result line (1073), the form template's
// 9-point font for all of them, the end-moving timer, and the seams the
// tests use (clock, timer period, the credit dialog).

#include "core/db/backgroundread.h"
#include "mainwnd/queryviews/queryrules.h"
#include "ui/dialogs/cashierformview.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QColor;
class QDateTimeEdit;
class QLabel;
class QPushButton;
class QTableWidget;
class QTimer;
class CCurrentCashier;

namespace nomi::platform {
class Clock;
}
namespace nomi::mainwnd {
class ColumnFitter;
}

class CQueryFormView : public CCashierFormView {
    Q_OBJECT
public:
    enum { IDC_START = 1196, IDC_END = 1197, IDC_RESULT = 1073, TIMER_END = 1000 };

    CQueryFormView(nomi::ui::UINT templateId, QWidget* parent);
    ~CQueryFormView() override;

    // The clock the view reads "now" from (default: the current cashier's).
    void SetClock(const nomi::platform::Clock* clock) { m_clock = clock; }
    // Opens the credit dialog for an account (default: CNDCreditDlg, modal).
    void SetCreditOpener(std::function<void(const QString& netId)> opener) { m_openCredit = std::move(opener); }

    // Reads the local identities of members on a worker thread, with a
    // connection of its own on the connection string given (members not
    // found are left out); a read that failed sets `failure`.
    using IdentityReader = std::function<QHash<int, nomi::mainwnd::query::MemberIdentity>(
        const QString& connectionString, const QList<int>& memberIds, const std::atomic<bool>& stopped,
        nomi::core::ReadFailure& failure)>;
    void SetIdentityReader(IdentityReader reader) { m_readIdentities = std::move(reader); }

    QDateTimeEdit* StartControl() const { return m_dtStart; }
    QDateTimeEdit* EndControl() const { return m_dtEnd; }
    QTableWidget* List() const { return m_list; }
    QString ResultText() const;
    // A read of the café database runs (off the GUI thread).
    bool IsReading() const { return m_read.IsRunning(); }
    // Stops waiting for the read under way: its result is dropped.
    void StopRead();
    // The timer's work, as a timer message runs it.
    void OnTimer(int id);

protected:
    void OnInitialUpdate() override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

    // The list's place for a view of that size.
    virtual QRect ListRect(int cx, int cy) const = 0;
    // The conditions box (the view's group box) ends within the view, at
    // most as wide as its template; the result line in it spans the box up
    // to the control beside it on its row, or to the box's inner edge. A
    // desk on a small screen with the side bar shown keeps every control
    // of the box in view.
    void FitConditionBox();
    // Runs on every resize once the list is placed.
    virtual void OnSized() {}
    // The end control's new time on a timer tick (none: no timer).
    virtual QDateTime TimerEnd(const QDateTime&) const { return {}; }

    QDateTime Now() const;
    std::shared_ptr<CCurrentCashier> Cashier() const;
    bool IsOnDuty() const;
    // The current cashier's on-duty time (invalid when none).
    QDateTime OnDutyTime() const;

    void SetupDateControl(QDateTimeEdit* control);
    void SetColumns(const QStringList& headings, const std::vector<int>& widths);
    // Appends a row; its item data is its index.
    int AddRow(const QStringList& cells);
    void ClearList();
    void SetResult(const QString& text);
    // The result line says that the read failed (ReadFailureText), in red.
    void SetReadFailure(const nomi::core::ReadFailure& failure);
    // The result line of rows shown without what a read of the local
    // database should have added to them: the result and, where that read
    // failed, that the members' names are missing and why.
    void SetResultAfterRead(const QString& result, const nomi::core::ReadFailure& failure);
    // The row marked in the list (-1 none).
    int MarkedRow() const;
    // The check of the credit command (the right with a cashier on duty,
    // else the boss password), then the credit dialog for the account.
    void OpenCreditChecked(const QString& netId);

    // Runs a read of the café database on a worker (BackgroundRead): while
    // it runs the query button reads "Stop" and stops the wait, the result
    // line says that the view is searching and the view (only) shows a busy
    // cursor. False when no worker could start (nothing runs).
    bool StartRead(QPushButton* queryButton, nomi::core::BackgroundRead::Work work);
    // The connection string of the program's database, for a worker's own
    // connection.
    QString ConnectionString() const;

    IdentityReader m_readIdentities;

    QDateTimeEdit* m_dtStart = nullptr;
    QDateTimeEdit* m_dtEnd = nullptr;
    QLabel* m_result = nullptr;
    QTableWidget* m_list = nullptr;

private:
    void setResultColor(const QColor& color);
    void setFailureResult(const QString& text);
    // The result line one line high, or, for a failure that wraps, as high
    // as its lines need, down to the list.
    void fitResultHeight();

    const nomi::platform::Clock* m_clock = nullptr;
    QTimer* m_timer = nullptr;
    std::function<void(const QString&)> m_openCredit;
    nomi::mainwnd::ColumnFitter* m_columns = nullptr;
    nomi::core::BackgroundRead m_read;
    QPushButton* m_readButton = nullptr;
    int m_boxTemplateWidth = 0;
    int m_resultLineHeight = 0;
    // What lies under the result line with its place, and the box's height,
    // as the view placed them (kept once a failure first wraps).
    bool m_underResultKept = false;
    QList<std::pair<QPointer<QWidget>, int>> m_underResult;
    int m_boxHeight = 0;
    QString m_readButtonText;
};
