#pragma once
// CDlgNomiFastlane (template 330): the window on the fast-lane bar. A
// command box with the syntax hints in its list, the ticker of the latest
// Zantle payments with a marker that blinks for a minute after each new
// text, and a picture of the connection mode whose click shows the modes'
// help.
//
// The window is a child of the bar and never closes itself. What a command
// does to the program goes through the host (fastlanecommand.h).

#include "ui/dialogs/localizeddialog.h"

#include <QPixmap>
#include <QStringList>

#include <functional>

class QComboBox;
class CStaticRollText;
class CToolbarLabel;

namespace nomi::mainwnd {

class IFastlaneHost;

class CDlgNomiFastlane : public CLocalizedDialog {
    Q_OBJECT
public:
    enum {
        IDD = 330,
        IDC_COMBO = 1461,
        IDC_MARKER = 1484,
        IDC_TICKER = 1485,
        IDC_LABEL = 1486,
        IDC_ZANTLE = 1487,
        IDC_MODE = 1518,
    };
    static constexpr int kBlinkSteps = 60;
    static constexpr int kTickerInterval = 5000;
    static constexpr int kFrameWidth = 85;
    static constexpr int kFrameHeight = 21;
    // The ticker grows for a long text up to this width (pixels).
    static constexpr int kMaxTickerWidth = 520;
    // Where a neighbour on the bar's line needs room, the command box and
    // then the ticker give way down to these widths (pixels).
    static constexpr int kMinCommandBoxWidth = 300;
    static constexpr int kMinTickerWidth = 150;

    // `host` (not owned) runs the commands; null: commands do nothing.
    CDlgNomiFastlane(QWidget* parent, IFastlaneHost* host);
    ~CDlgNomiFastlane() override;

    // A new ticker text (pieces ending with "|"); empty: the default text.
    // The marker blinks again.
    void OnNewTickerText(const QString& text);
    // The connection mode (0 normal, 1 emergency, 2 recovery, 3 trying).
    void SetModeIndex(int mode);
    int ModeIndex() const { return m_modeIndex; }
    // One blink step (timer 1, every second while blinking).
    void OnBlinkTimer();
    // Runs the text as a command and empties the box.
    void RunCommand(const QString& text);
    // Shows the modes' help at the mode area.
    void ShowModeHelp();

    QComboBox* CommandBox() const { return m_commandBox; }
    CStaticRollText* Ticker() const { return m_ticker; }
    QString DefaultTickerText() const { return m_defaultTicker; }
    int BlinkCount() const { return m_blinkCount; }
    bool BlinkOn() const { return m_blinkOn; }
    bool IsBlinkTimerRunning() const;
    QRect ModeRect() const;
    QRect MarkerRect() const;
    QString ModeName() const;
    // The help's HTML (text 451).
    static QString ModeHelpText();

    // The bar gives the window its template size (as the texts and the
    // ticker widened it); the ticker's widening never holds the main window
    // wider: the window may narrow to its size before the ticker widened.
    QSize sizeHint() const override { return size(); }
    QSize minimumSizeHint() const override { return m_baseWidth > 0 ? QSize(NarrowestWidth(), height()) : size(); }
    // Fits the ticker's widening again to the main window's width (after
    // that window was resized).
    void FitToWindow() { fitTickerTo(m_tickerText); }
    // The room (pixels) another bar takes on the fast lane's line (the
    // identity button, when the main toolbar leaves it no room beside
    // itself): the window keeps out of it, its command box and then its
    // ticker narrower than the template's.
    void SetRoomBeside(int pixels);
    int RoomBeside() const { return m_roomBeside; }
    // The narrowest the window goes: the command box and the ticker at
    // their least widths.
    int NarrowestWidth() const;

protected:
    bool OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    bool PreTranslateMessage(QObject* target, QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void startBlinking();
    void layoutControls();
    // Widens the window so that the ticker shows the widest piece of the
    // text whole (up to kMaxTickerWidth), or gives the room back.
    void fitTickerTo(const QString& text);

    IFastlaneHost* m_host;
    CToolbarLabel* m_label = nullptr;
    CToolbarLabel* m_zantle = nullptr;
    QComboBox* m_commandBox = nullptr;
    CStaticRollText* m_ticker = nullptr;
    QWidget* m_modeArea = nullptr;
    QWidget* m_marker = nullptr;
    QPixmap m_modeStrip;
    QPixmap m_markerOn;
    QPixmap m_markerOff;
    QString m_defaultTicker;
    QString m_tickerText; // the text the ticker was last fitted to
    int m_baseWidth = 0;       // the window's width with the template's ticker
    int m_baseTickerWidth = 0; // the template's ticker width
    int m_baseBoxWidth = 0;    // the command box's width in the template
    int m_baseZantleX = 0;     // where the Zantle label and the marker stand
    int m_baseMarkerX = 0;     // beside a command box of the template's width
    int m_roomBeside = 0;
    int m_templateHeight = 0; // the window's height in the template
    int m_shiftDown = 0;      // how far the controls stand lower than there
    bool m_blinkOn = true;
    int m_blinkCount = 0;
    int m_modeIndex = 0;
    class QTimer* m_blinkTimer = nullptr;
};

} // namespace nomi::mainwnd
