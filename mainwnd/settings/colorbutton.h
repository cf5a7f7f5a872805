#pragma once
// CNomiColorButton: a button that shows a colour and lets the cashier pick
// another one from a palette of ten columns, or from the full colour
// dialog through the palette's "更多..." button (text 197).
//
// Colours are kept as Windows colour values (0x00BBGGRR), as Nomi.ini
// stores them; QColor is only used on screen and in the dialog.

#include "ui/base/wintypes.h"

#include <QColor>
#include <QPushButton>

#include <functional>

class QFrame;

class CNomiColorButton : public QPushButton {
    Q_OBJECT
public:
    // The full colour dialog: the colour shown, returns the colour picked
    // or an invalid QColor when cancelled. Replaceable for tests.
    using ColorDialog = std::function<QColor(const QColor& initial, QWidget* parent)>;

    explicit CNomiColorButton(QWidget* parent = nullptr);
    ~CNomiColorButton() override;

    void SetColor(nomi::ui::COLORREF color);
    nomi::ui::COLORREF GetColor() const { return m_color; }

    void SetColorDialog(ColorDialog dialog) { m_dialog = std::move(dialog); }

    // The palette, made when the button is first pressed; null before.
    QFrame* Palette() const { return m_palette; }
    // Shows the palette (what a click does).
    void ShowPalette();
    // Picks through the full dialog (what "更多..." does).
    void ChooseOther();

    static nomi::ui::COLORREF ToColorRef(const QColor& color);
    static QColor FromColorRef(nomi::ui::COLORREF color);

signals:
    // The cashier picked a colour (also when it equals the one shown).
    void ColorChosen(nomi::ui::COLORREF color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void choose(nomi::ui::COLORREF color);
    void buildPalette();

    nomi::ui::COLORREF m_color = 0;
    ColorDialog m_dialog;
    QFrame* m_palette = nullptr;
};
