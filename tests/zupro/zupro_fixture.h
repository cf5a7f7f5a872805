#pragma once
// Shared helpers of the upgrader tests: the event loop, waiting for an
// event, and a prompt that answers from a script.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <functional>

#include "zupro/upgraderun.h"

namespace nomi::zupro::testing {

inline void EnsureApp()
{
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "test_zupro";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
    }
}

// Runs the event loop until the condition holds (true) or the time is up.
template <typename Pred>
bool WaitFor(Pred pred, int timeoutMs = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

class ScriptedPrompt final : public IZuproPrompt {
public:
    void ShowMessage(const QString& text) override { messages.append(text); }
    bool AskYesNo(const QString& text, const QString& caption) override
    {
        questions.append(caption + QLatin1Char('|') + text);
        return answers.isEmpty() ? false : answers.takeFirst();
    }
    QStringList messages;
    QStringList questions;
    QList<bool> answers;
};

} // namespace nomi::zupro::testing
