#include "zupro/prompt.h"

#include "ui/base/linebreaks.h"
#include "zupro/zuprotext.h"

#include <QAbstractButton>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMessageBox>

namespace nomi::zupro {

namespace {
// Without a screen nobody can answer: nothing is shown and a question is
// answered No, which leaves everything as it is.
bool ScreenPresent()
{
    return QGuiApplication::platformName() != QStringLiteral("offscreen");
}

constexpr int kRaiseMs = 500;

// The box's text in the lines the desk's rule breaks it into, each
// narrower than the box's own lines so that the box breaks none again.
QString BoxLines(const QString& text, const QFont& font)
{
    return nomi::ui::WrappedLines(text, font, nomi::ui::kMessageBoxLineWidth);
}
} // namespace

std::unique_ptr<QMessageBox> MakeMessageBox(const QString& text, int language)
{
    auto box = std::make_unique<QMessageBox>(QMessageBox::Warning, QStringLiteral("Zupro"), text, QMessageBox::Ok);
    box->setText(BoxLines(text, box->font()));
    box->button(QMessageBox::Ok)->setText(Text(ZuproText::ButtonOk, language));
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    return box;
}

CMessageBoxPrompt::CMessageBoxPrompt() : CMessageBoxPrompt(ScreenPresent()) {}

CMessageBoxPrompt::CMessageBoxPrompt(bool shown) : m_shown(shown)
{
    QObject::connect(&m_keepOnTop, &QTimer::timeout, [this] {
        if (m_box && m_box->isVisible())
            m_box->raise();
    });
}

CMessageBoxPrompt::~CMessageBoxPrompt() = default;

void CMessageBoxPrompt::ShowMessage(const QString& text)
{
    if (!m_shown)
        return;
    if (m_box && !m_box->isVisible()) {
        // Read and closed: a later message begins a box of its own.
        m_box.reset();
        m_texts.clear();
    }
    m_texts.append(text);
    const QString all = m_texts.join(QStringLiteral("\n\n"));
    if (m_box) {
        m_box->setText(BoxLines(all, m_box->font()));
        m_box->raise();
        return;
    }
    m_box = MakeMessageBox(all, m_language);
    m_box->setModal(false);
    m_box->show();
    m_box->raise();
    m_keepOnTop.start(kRaiseMs);
}

void CMessageBoxPrompt::WaitUntilRead()
{
    if (!m_box || !m_box->isVisible())
        return;
    QEventLoop loop;
    QObject::connect(m_box.get(), &QMessageBox::finished, &loop, &QEventLoop::quit);
    loop.exec();
    m_keepOnTop.stop();
}

bool CMessageBoxPrompt::AskYesNo(const QString& text, const QString& caption)
{
    if (!m_shown)
        return false;
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No);
    box.setText(BoxLines(text, box.font()));
    box.button(QMessageBox::Yes)->setText(Text(ZuproText::ButtonYes, m_language));
    box.button(QMessageBox::No)->setText(Text(ZuproText::ButtonNo, m_language));
    box.setDefaultButton(QMessageBox::No);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    QTimer keepOnTop;
    QObject::connect(&keepOnTop, &QTimer::timeout, &box, [&box] { box.raise(); });
    keepOnTop.start(kRaiseMs);
    return box.exec() == QMessageBox::Yes;
}

} // namespace nomi::zupro
