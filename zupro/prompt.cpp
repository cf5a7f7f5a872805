#include "zupro/prompt.h"

#include <QGuiApplication>
#include <QMessageBox>

namespace nomi::zupro {

namespace {
// Without a screen nobody can answer: nothing is shown and a question is
// answered No, which leaves everything as it is.
bool NoScreen()
{
    return QGuiApplication::platformName() == QStringLiteral("offscreen");
}
} // namespace

void CMessageBoxPrompt::ShowMessage(const QString& text)
{
    if (NoScreen())
        return;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Zupro"), text, QMessageBox::Ok);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
}

bool CMessageBoxPrompt::AskYesNo(const QString& text, const QString& caption)
{
    if (NoScreen())
        return false;
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::No);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    return box.exec() == QMessageBox::Yes;
}

} // namespace nomi::zupro
