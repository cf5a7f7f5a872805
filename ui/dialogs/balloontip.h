#pragma once
// CPPToolTip: the balloon tip of the dialog and view bases. A small
// frameless tip window over its owner that shows rich text (a header and a
// message) on a three-colour gradient with a border, and points at a
// control with a pointed stem from beside it (under it, over it, to its
// right or left), never on it, within the screen and over none of the other
// controls of its window where there is room. With no such room it stands
// outside the window, beside the window's edge nearest the control, its
// stem short with its point at that edge, and frames the control, unless
// it would stand there over what the cashier reads in the main window (the
// desk's places) while a place beside the control covers only a list; with
// no room there either it covers a list before any other control, and the
// fewest controls it can.
// It hides at the next mouse click or key press that its owner relays to
// it, or when told to.

#include "ui/base/wintypes.h"

#include <QList>
#include <functional>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QRegion>

class QEvent;
class QLabel;
class QPainter;
class QWidget;

// What a tip keeps clear of (global rectangles): the other controls of the
// window its control is in, and that window's frame.
struct BalloonKeepClear {
    // Buttons: kept clear of before all others.
    QList<QRect> buttons;
    QList<QRect> controls;
    // Lists and grids: kept clear of too, before all others given up.
    QList<QRect> lists;
    QRect window;
    // What the cashier reads in the desk's main window (its output bar's
    // rows and headers, its fast lane) where the window above does not hide
    // it: a balloon that stands out of its window keeps clear of it too.
    QList<QRect> desk;
    // The shown, enabled controls of `within` and its children in its
    // window: buttons; fields, combos, tab rows and labels with text; lists;
    // and the desk's places (SetDeskPlaces) outside that window.
    static BalloonKeepClear Of(const QWidget* within);
    // The program's main window tells where the cashier reads it (global
    // rectangles, asked for at each balloon); an empty function: nothing.
    // GUI thread.
    static void SetDeskPlaces(std::function<QList<QRect>()> places);
};

class CPPToolTip : public QObject {
    Q_OBJECT
public:
    // A balloon over the owner window.
    explicit CPPToolTip(QWidget* owner);
    ~CPPToolTip() override;

    void SetGradientColors(nomi::ui::COLORREF begin, nomi::ui::COLORREF middle, nomi::ui::COLORREF end);
    void SetEffectBk(int effect, int granularity);
    void SetBorder(nomi::ui::COLORREF color, int width, int height);

    // Shows the rich text pointing at the global position, beside it.
    void ShowHelpTooltip(const QPoint& globalPos, const QString& html);
    // Shows the rich text pointing at the control whose global rectangle is
    // `anchor`, beside it and never over it, within the screen: the place
    // beside the control that covers none of the other controls, under it
    // first, then over it, to its right, to its left; else outside the
    // window `keepClear` names, the control framed (Mark); else the place
    // beside the control that covers the fewest (lists last).
    void ShowHelpTooltip(const QRect& anchor, const QString& html, const BalloonKeepClear& keepClear = {});

    // The look of the dialog and view bases' tips: a grey gradient with a
    // grey border.
    void UseCashierLook();
    // The dialog and view bases' tip: the balloon header (text 161) and the
    // message with its line breaks, red for an error, grey otherwise.
    void ShowCashierTip(const QPoint& globalPos, const QString& message, bool error);
    // The same, pointing at a control (see ShowHelpTooltip).
    void ShowCashierTip(const QRect& anchor, const QString& message, bool error,
                        const BalloonKeepClear& keepClear = {});
    void HideTooltip();

    // Events of the owner window pass through here first; true when the
    // event was the tip's (Escape while it shows) and goes no further.
    bool RelayEvent(QObject* target, QEvent* event);

    bool IsVisible() const;
    QString Text() const;
    // The top-left corner of the tip's window (its stem included).
    QPoint Position() const;
    // The global rectangle the tip points at (a point's is 1x1).
    QRect Anchor() const { return m_anchor; }
    // The tip's window (for tests and pictures).
    QWidget* Window() const;
    // The tip's outline within its window: the body and the stem (the
    // window's mask; the rest of the window is never shown).
    QRegion Shape() const;
    // The control marked with a frame (global; null when none is): the
    // control of a tip that stands outside the control's window.
    QRect Mark() const;
    // Draws the shown tip as the screen shows it into `painter`, whose
    // origin is `origin` on the screen (a window's picture with the tip
    // drawn in; nothing when the tip is hidden).
    void PaintOnto(QPainter& painter, const QPoint& origin) const;

    // The stem's height and the gap between its point and the control.
    static constexpr int kStemHeight = 9;
    static constexpr int kStemGap = 1;

    // The widest a tip grows before its text wraps.
    static constexpr int kMaxWidth = 420;
    // The narrowest a tip outside its control's window is made.
    static constexpr int kMinOutsideWidth = 110;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyStyle();
    // Sizes the tip for the html and the screen area around `anchor`.
    QRect screenArea(const QRect& anchor) const;
    // Sizes the tip for the html: one line while it fits, else wrapped at
    // `widest`.
    void fitText(const QString& html, int widest);

    QPointer<QWidget> m_owner;
    QRect m_anchor;
    QLabel* m_tip = nullptr;
    QWidget* m_mark = nullptr; // the frame of the control of a tip outside its window
    bool m_error = false;
    // The html shown, as given (the label holds it with its line breaks
    // marked).
    QString m_html;
    nomi::ui::COLORREF m_colors[3] = {0xC8C8C8, 0xDCDCDC, 0xC8C8C8};
    nomi::ui::COLORREF m_border = 0xC8C8C8;
    int m_borderWidth = 1;
    int m_effect = 0;
    int m_granularity = 0;
};
