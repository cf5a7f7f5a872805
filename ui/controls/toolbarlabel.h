#pragma once
// CToolbarLabel: a text label for toolbars and the fast-lane bar. It draws
// only its text, one pixel from the left and centred vertically, so the
// toolbar's own background (its gradient or picture) shows around the
// letters: the label's background colour is the colour left out.

#include "ui/base/wintypes.h"

#include <QLabel>

class QFont;

class CToolbarLabel : public QLabel {
    Q_OBJECT
public:
    explicit CToolbarLabel(QWidget* parent = nullptr);
    explicit CToolbarLabel(const QString& text, QWidget* parent = nullptr);
    ~CToolbarLabel() override;

    void SetFont(QFont* font); // not owned; null uses the label's font
    void SetTextColor(nomi::ui::COLORREF color, bool redraw = true);
    nomi::ui::COLORREF GetTextColor() const { return m_textColor; }

protected:
    virtual void Draw(QPainter& painter);
    void paintEvent(QPaintEvent* event) override;

private:
    QFont* m_pFont = nullptr;
    nomi::ui::COLORREF m_textColor = 0;
};
