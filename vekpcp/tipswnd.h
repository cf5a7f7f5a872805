#pragma once
// The toast: a small frameless window in the lower right corner of the work
// area that shows a page (or some HTML) for a few seconds, stays
// while the mouse is over it and then fades out. The page can close it
// (WndClose), open the pay-card dialog (WndLooK), hold it longer
// (SetAppearTime) and reach the platform (GetHostApp).
//
// CTipsPopup makes a toast window and owns nothing afterwards; CTipsWnd
// lives on the GUI thread and frees itself once closed. A toast never
// takes the keyboard focus.

#include "vekpcp/webbrowser.h"

#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

namespace nomi::vekpcp {

class CHoverButton;
class IFullScreenProbe;

// The toast parameter record: 20 int32 slots (80 bytes).
struct TipsParams {
    enum Slot { Size = 0, Force = 11, AppearTime = 13, NoLoad = 14, X = 15, Y = 16, RightMargin = 17, BottomMargin = 18 };
    std::array<qint32, 20> values{};

    static TipsParams Platform(); // size 80, appear time 10, zero elsewhere
};
static_assert(sizeof(TipsParams) == 80);

// What the toasts take from their surroundings (tests put in their own).
struct TipsEnvironment {
    int showDelayMs = 6000; // timer 1000: show when the page has not
    int tickMs = 1000;      // timer 1001: count seconds with the mouse away
    int fadeMs = 30;        // timer 1002: one fade step
    std::function<QPoint()> cursor;            // global cursor position
    std::function<QRect()> workArea;           // the primary screen's work area
    std::shared_ptr<IFullScreenProbe> fullScreen;
};
TipsEnvironment& tipsEnvironment();

// What the page reaches as window.external.
class CTipsAutomation;

class CTipsWnd : public QWidget, public IBrowserEventHandler {
    Q_OBJECT
public:
    enum TimerId { ShowTimer = 1000, CountTimer = 1001, FadeTimer = 1002 };
    static constexpr int kWidth = 270;
    static constexpr int kHeight = 162;

    CTipsWnd();
    ~CTipsWnd() override;

    void SetParams(const TipsParams& params) { m_params = params; }
    const TipsParams& GetParams() const { return m_params; }
    void SetHost(QObject* host) { m_host = host; }
    QObject* GetHost() const { return m_host; }

    void ShowUrl(const QString& address);
    void ShowHtml(const QString& title, const QString& body);

    // Shown (top-most, without activation) and counting.
    void ShowTips();
    void CloseTips();
    bool IsClosing() const { return m_closing; }

    // Page methods.
    void WndClose() { CloseTips(); }
    void WndLooK();
    void SetAppearTime(int seconds) { m_params.values[TipsParams::AppearTime] = seconds; }

    // The timers' work (the timers call these; tests call them directly).
    void OnTimer(int id);
    bool IsTimerActive(int id) const;
    int GetOpacity() const { return m_opacity; }
    int GetAwayCount() const { return m_away; }
    CWebBrowser* GetBrowser() const { return m_browser; }
    QString GetTitleText() const;

    // IBrowserEventHandler
    void TitleChange(CWebBrowser*, const QString& title) override;
    void DocumentComplete(CWebBrowser*, const QString& url) override;
    void NewWindow2(CWebBrowser*, QObject**, bool*) override;
    long GetExternal(CWebBrowser*, QObject** external) override;

protected:
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void Place();
    bool CursorInside() const;
    void ApplyOpacity(int opacity);

    TipsParams m_params;
    QPointer<QObject> m_host;
    CWebBrowser* m_browser = nullptr;
    CHoverButton* m_close = nullptr;
    QLabel* m_title = nullptr;
    CTipsAutomation* m_automation = nullptr;
    QTimer m_showTimer, m_countTimer, m_fadeTimer;
    int m_away = 0;
    int m_opacity = 255;
    bool m_htmlMode = false;
    bool m_closing = false;
};

class CTipsPopup {
public:
    CTipsPopup() = default;

    // Copies the first min(size, 80) bytes of the record (a size above 79
    // counts as 80); returns the bytes copied.
    int SetParams(const void* record);
    const TipsParams& GetParams() const { return m_params; }
    // -1 when refused because another program is full screen, else 0.
    int ShowUrl(const QString& address);
    int ShowHtml(const QString& title, const QString& body);
    void SetHost(QObject* host) { m_host = host; }
    // Closes the last toast made, when it is still open.
    void Close();

    CTipsWnd* GetLastWindow() const { return m_last; }

private:
    CTipsWnd* Make(bool* refused);

    TipsParams m_params;
    QPointer<QObject> m_host;
    QPointer<CTipsWnd> m_last;
};

} // namespace nomi::vekpcp
