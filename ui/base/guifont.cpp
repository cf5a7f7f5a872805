/*
 * Derives fonts from the application font and puts text on the clipboard.
 */
#include "ui/base/guifont.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>

namespace nomi::ui {

QFont CreateGuiFont(int size, int weight, bool underline) {
    QFont font = QApplication::font();
    font.setPixelSize(size);
    // Qt takes weights 1 to 1000, so 0 becomes 1.
    font.setWeight(static_cast<QFont::Weight>(qBound(1, weight, 1000)));
    font.setUnderline(underline);
    return font;
}

bool CopyTextToClipboard(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr)
        return false;
    clipboard->setText(text);
    // setText returns nothing, so reading back tells whether it worked.
    return clipboard->text() == text;
}

} // namespace nomi::ui
