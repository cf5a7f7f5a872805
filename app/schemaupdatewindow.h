#pragma once
// The start-up's wait for the schema update (CUpdateDBThread). Mostly it
// ends at once; the first start after an upgrade may rebuild a big table
// for minutes, and another session's lock may hold a step. Once it takes
// longer than a moment, a small window says what the desk does meanwhile,
// and it goes when the update has ended. After a minute the window offers
// to start without waiting for the rest of the update, and says what
// waiting and starting now each mean (waiting: the desk opens complete once
// the update is done; starting now: the change under way is undone, the
// desk works without what the update has not added, and the update goes on
// at the next start).

#include <QWidget>

#include <chrono>
#include <functional>

class CThread;
class QLabel;
class QPushButton;

namespace nomi::app {

// How long the start-up waits for the update before it offers to start.
inline constexpr std::chrono::milliseconds kOfferToStartAfter{60000};

// The window: the text that the database is being updated, and, once
// offered, the choice to start now.
class SchemaUpdateWindow : public QWidget {
public:
    SchemaUpdateWindow();
    // Shows what waiting and starting now mean, and the button that asks
    // for the start.
    void OfferToStart();
    bool IsOffering() const;
    // True once the cashier pressed the button.
    bool StartWanted() const { return m_startWanted; }
    QPushButton* StartButton() const { return m_start; }

private:
    QLabel* m_offer = nullptr;
    QPushButton* m_start = nullptr;
    bool m_startWanted = false;
};

// Waits for `update` to end, with the window shown after `quiet` (the GUI
// thread's events run meanwhile, so that the window paints). After
// `offerAfter` the window offers to start without the rest of the update:
// taken, `stop` is called (CUpdateDBThread::Stop, which returns at once and
// ends the update's statements on threads of its own) and the wait, the
// window's events running, ends once the update has ended. Without `stop`
// nothing is offered. `onWindow`
// (tests) sees the window each time the wait looks at it.
void WaitForSchemaUpdate(CThread& update, std::chrono::milliseconds quiet = std::chrono::milliseconds(700),
                         std::function<void()> stop = {}, std::chrono::milliseconds offerAfter = kOfferToStartAfter,
                         const std::function<void(SchemaUpdateWindow&)>& onWindow = {});

} // namespace nomi::app
