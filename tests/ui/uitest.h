#pragma once
// Shared helpers of the UI tests: the application object, a scratch
// folder, and loading a text container through the real Textbank.

#include <QString>
#include <QTemporaryDir>

#include <functional>

namespace uitest {

// Creates the QApplication on first use (offscreen in ctest).
void ensureApp();

// Writes the lines (UTF-8 here, stored as GBK with CR LF) to a container in
// a scratch folder and loads it with CStringContainer; true on success.
bool loadContainer(const QStringList& lines);

// Loads a staged container of the work folder ("Nomi0.grc" / "Nomi1.grc").
bool loadStagedContainer(const QString& fileName);

// Runs `action` once the next modal dialog is showing (from the event loop).
void whenModalShows(std::function<void(QWidget*)> action);

// Processes events until the predicate holds or about 2 s have passed.
bool waitFor(const std::function<bool()>& predicate);

} // namespace uitest
