#pragma once
// The upgrader's message boxes on the screen.

#include "zupro/upgraderun.h"

namespace nomi::zupro {

class CMessageBoxPrompt final : public IZuproPrompt {
public:
    void ShowMessage(const QString& text) override;
    bool AskYesNo(const QString& text, const QString& caption) override;
};

} // namespace nomi::zupro
