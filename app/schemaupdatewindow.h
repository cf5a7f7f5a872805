#pragma once
// The start-up's wait for the schema update (CUpdateDBThread). Mostly it
// ends at once; the first start after an upgrade may rebuild a big table
// for minutes. Once it takes longer than a moment, a small window says what
// the desk does meanwhile, and it goes when the update has ended.

#include <QWidget>

#include <chrono>

class CThread;

namespace nomi::app {

// The window: the text that the database is being updated.
class SchemaUpdateWindow : public QWidget {
public:
    SchemaUpdateWindow();
};

// Waits for `update` to end, with the window shown after `quiet` (the GUI
// thread's events run meanwhile, so that the window paints).
void WaitForSchemaUpdate(CThread& update, std::chrono::milliseconds quiet = std::chrono::milliseconds(700));

} // namespace nomi::app
