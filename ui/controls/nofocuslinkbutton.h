#pragma once
// CNoFocusLinkButton: a link-styled button that does not keep the keyboard
// focus. A click gives the focus back to the widget that had it (the edit
// field the cashier was typing in) and then reports the click (posted, so
// the owner sees it after the focus is back): clicked() and, in a dialog,
// its OnCommand with the button's control id.

#include <QPointer>
#include <QPushButton>

class CNoFocusLinkButton : public QPushButton {
    Q_OBJECT
public:
    explicit CNoFocusLinkButton(QWidget* parent = nullptr);
    explicit CNoFocusLinkButton(const QString& text, QWidget* parent = nullptr);
    ~CNoFocusLinkButton() override;

    // The widget that had the focus before the button took it (may be null).
    QWidget* PreviousFocus() const { return m_previousFocus; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<QWidget> m_previousFocus;
};
