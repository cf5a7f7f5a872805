#pragma once
// The upgrader's message boxes on the screen.
//
// The messages of a run are kept and shown when the run is over
// (ShowKept), not in the middle of it: the run's timers then still end the
// run, and a message stays until it is read. A message box keeps itself
// above the other windows, the cashier desk's included, which the desk
// opens while the upgrader works at its start: where no window manager
// keeps a window on top (a bare X server), it raises itself again.

#include "zupro/upgraderun.h"

#include <QStringList>

#include <memory>

class QMessageBox;

namespace nomi::zupro {

class CMessageBoxPrompt final : public IZuproPrompt {
public:
    void ShowMessage(const QString& text) override;
    bool AskYesNo(const QString& text, const QString& caption) override;

    // Shows the kept messages, one box, and waits until it is closed.
    void ShowKept();

private:
    QStringList m_kept;
};

// The box of a message as the upgrader shows it (the tests draw it).
std::unique_ptr<QMessageBox> MakeMessageBox(const QString& text);

} // namespace nomi::zupro
