#pragma once
// CPPToolTip: the balloon tip of the dialog and view bases. A small
// frameless tip window over its owner that shows rich text (a header and a
// message) on a three-colour gradient with a border, pointing at a place on
// the screen. It hides at the next mouse click or key press that its owner
// relays to it, or when told to.

#include "ui/base/wintypes.h"

#include <QObject>
#include <QPoint>
#include <QPointer>

class QEvent;
class QLabel;
class QWidget;

class CPPToolTip : public QObject {
    Q_OBJECT
public:
    // A balloon over the owner window.
    explicit CPPToolTip(QWidget* owner);
    ~CPPToolTip() override;

    void SetGradientColors(nomi::ui::COLORREF begin, nomi::ui::COLORREF middle, nomi::ui::COLORREF end);
    void SetEffectBk(int effect, int granularity);
    void SetBorder(nomi::ui::COLORREF color, int width, int height);

    // Shows the rich text with its top-left corner at the global position.
    void ShowHelpTooltip(const QPoint& globalPos, const QString& html);

    // The look of the dialog and view bases' tips: a grey gradient with a
    // grey border.
    void UseCashierLook();
    // The dialog and view bases' tip: the balloon header (text 161) and the
    // message with its line breaks, red for an error, grey otherwise.
    void ShowCashierTip(const QPoint& globalPos, const QString& message, bool error);
    void HideTooltip();

    // Events of the owner window pass through here first; true when the
    // event was the tip's (Escape while it shows) and goes no further.
    bool RelayEvent(QObject* target, QEvent* event);

    bool IsVisible() const;
    QString Text() const;
    QPoint Position() const;
    // The tip's window (for tests and pictures).
    QWidget* Window() const;

    // The widest a tip grows before its text wraps.
    static constexpr int kMaxWidth = 420;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyStyle();

    QPointer<QWidget> m_owner;
    QLabel* m_tip = nullptr;
    nomi::ui::COLORREF m_colors[3] = {0xC8C8C8, 0xDCDCDC, 0xC8C8C8};
    nomi::ui::COLORREF m_border = 0xC8C8C8;
    int m_borderWidth = 1;
    int m_effect = 0;
    int m_granularity = 0;
};
