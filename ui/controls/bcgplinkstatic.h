#pragma once
// CBCGPLinkStatic: a static text that behaves like a hyperlink: the hover
// colour while the mouse is over it, the visited colour after a click, a
// hand cursor, and a click reported to the owner at once (clicked(); in a
// dialog, OnCommand with the control's id). It never takes the focus.
//
// Colours are 0x00BBGGRR; a link or visited colour of 0 means the palette's
// button-text colour, and a disabled link is drawn in the grey-text colour.

#include "ui/base/wintypes.h"

#include <QAbstractButton>
#include <QColor>

class QFont;

class CBCGPLinkStatic : public QAbstractButton {
    Q_OBJECT
public:
    enum State { StateNormal = 0, StateHover = 1, StateClicked = 2 };

    // style: SS_* flags (SS_CENTER / SS_RIGHT align the text, SS_NOPREFIX
    // shows "&" as it is).
    explicit CBCGPLinkStatic(QWidget* parent = nullptr, nomi::ui::DWORD style = nomi::ui::SS_NOTIFY);
    ~CBCGPLinkStatic() override;

    void SetLinkFont(QFont* font);  // not owned; null uses the control's font
    void SetBkColor(nomi::ui::COLORREF color);
    void SetLinkColor(nomi::ui::COLORREF color);
    void SetHoverColor(nomi::ui::COLORREF color);
    void SetVisitedColor(nomi::ui::COLORREF color);
    void SetTransparent(bool transparent);
    void SetCenterVertically(bool center);
    void SetStaticStyle(nomi::ui::DWORD style);
    nomi::ui::DWORD GetStaticStyle() const { return m_style; }

    int GetState() const { return m_state; }
    bool IsVisited() const { return m_visited; }
    // The colour the text is drawn in now.
    QColor CurrentTextColor() const;

    QSize sizeHint() const override;

protected:
    virtual void DrawLinkText(QPainter& painter, const QRect& rect, const QString& text, int state);
    virtual void DrawBackground(QPainter& painter, const QRect& rect);

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setState(int state);
    QColor colorOrDefault(nomi::ui::COLORREF color) const;

    QFont* m_pFont = nullptr;
    nomi::ui::DWORD m_style;
    QColor m_background;
    nomi::ui::COLORREF m_linkColor = 0;
    nomi::ui::COLORREF m_hoverColor = 0xFF0000;
    nomi::ui::COLORREF m_visitedColor = 0;
    bool m_centerVertically = true;
    bool m_transparent = true;
    bool m_visited = false;
    int m_state = StateNormal;
};
