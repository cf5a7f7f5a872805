#pragma once
// The upgrader's message boxes on the screen.
//
// A message is shown at once, in a box that does not stop the run (its
// timers still end it); a message of the same run that follows is added to
// the box on the screen. When the run is over the program waits until the
// box is closed (WaitUntilRead), so that a message stays until it is read.
// The box keeps itself above the other windows, the cashier desk's
// included, which the desk opens while the upgrader works at its start:
// where no window manager keeps a window on top (a bare X server), it
// raises itself again.

#include "zupro/upgraderun.h"

#include <QStringList>
#include <QTimer>

#include <memory>

class QMessageBox;

namespace nomi::zupro {

class CMessageBoxPrompt final : public IZuproPrompt {
public:
    // Without a screen (the offscreen platform) nobody can answer: nothing
    // is shown and a question is answered No. `shown` overrides that (the
    // tests draw the boxes offscreen).
    CMessageBoxPrompt();
    explicit CMessageBoxPrompt(bool shown);
    ~CMessageBoxPrompt() override;

    // The language of the boxes' buttons (zupro/zuprotext.h); Chinese
    // until it is set.
    void SetLanguage(int language) { m_language = language; }

    void ShowMessage(const QString& text) override;
    bool AskYesNo(const QString& text, const QString& caption) override;

    // Waits until the message box on the screen (if any) is closed.
    void WaitUntilRead();

private:
    bool m_shown = true;
    int m_language = 0;
    QStringList m_texts;
    std::unique_ptr<QMessageBox> m_box;
    QTimer m_keepOnTop;
};

// The box of a message as the upgrader shows it, its button in the given
// language (the tests draw it).
std::unique_ptr<QMessageBox> MakeMessageBox(const QString& text, int language);

} // namespace nomi::zupro
