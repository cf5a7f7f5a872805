#pragma once
// CFastlaneBar: the main window's second toolbar. It hosts one fast-lane
// window (CDlgNomiFastlane), made anew at every reset of the bar, owns the
// ticker thread, and sends the characters typed in the main window that no
// edit field takes to the window's command box.

#include "mainwnd/fastlane/tickerthread.h"

#include <QPointer>
#include <QToolBar>

namespace nomi::mainwnd {

class CDlgNomiFastlane;
class IFastlaneHost;

class CFastlaneBar : public QToolBar {
    Q_OBJECT
public:
    static constexpr int kControlId = 0xE805;
    static constexpr unsigned kButtonCommand = 33106;

    // `host` (not owned) runs the commands of the window.
    CFastlaneBar(QWidget* frame, IFastlaneHost* host);
    ~CFastlaneBar() override;

    // Destroys the hosted window and makes a new one (the bar's reset).
    void ResetToolbar();
    // The hosted window; null when there is none.
    CDlgNomiFastlane* GetFastlaneWindow() const { return m_window; }

    // Starts the ticker thread with the request it makes; its texts reach
    // the hosted window of the moment by a queued call.
    void StartTicker(CTickerThread::Fetch fetch);
    void SetTickerPeriod(std::chrono::milliseconds period) { m_ticker.SetPeriod(period); }
    void RequestTickerStop() { m_ticker.RequestStop(); }
    void StopTicker() { m_ticker.Stop(); }
    bool IsTickerRunning() const { return m_ticker.IsRunning(); }

    // A key typed at `target` in the main window: true when it went to the
    // command box instead.
    bool RedirectKey(QObject* target, QEvent* event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    IFastlaneHost* m_host;
    QPointer<CDlgNomiFastlane> m_window;
    QPointer<QAction> m_action;
    CTickerThread m_ticker;
};

} // namespace nomi::mainwnd
