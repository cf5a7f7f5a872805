#include "zupro/prompt.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QTimer>

namespace nomi::zupro {

namespace {
// Without a screen nobody can answer: nothing is shown and a question is
// answered No, which leaves everything as it is.
bool NoScreen()
{
    return QGuiApplication::platformName() == QStringLiteral("offscreen");
}

// Runs the box, raising it over the other windows while it is open.
int RunOnTop(QMessageBox& box)
{
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    QTimer keepOnTop;
    QObject::connect(&keepOnTop, &QTimer::timeout, &box, [&box] {
        if (box.isVisible())
            box.raise();
    });
    keepOnTop.start(500);
    return box.exec();
}
} // namespace

std::unique_ptr<QMessageBox> MakeMessageBox(const QString& text)
{
    return std::make_unique<QMessageBox>(QMessageBox::Warning, QStringLiteral("Zupro"), text, QMessageBox::Ok);
}

void CMessageBoxPrompt::ShowMessage(const QString& text)
{
    m_kept.append(text);
}

void CMessageBoxPrompt::ShowKept()
{
    if (m_kept.isEmpty() || NoScreen())
        return;
    const auto box = MakeMessageBox(m_kept.join(QStringLiteral("\n\n")));
    m_kept.clear();
    RunOnTop(*box);
}

bool CMessageBoxPrompt::AskYesNo(const QString& text, const QString& caption)
{
    if (NoScreen())
        return false;
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::No);
    return RunOnTop(box) == QMessageBox::Yes;
}

} // namespace nomi::zupro
