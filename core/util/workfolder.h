#pragma once
// The work folder: every data path of the cashier program is built on it.
// It is the parent of the folder that holds the program (NomiBin).

#include <QString>

namespace nomi::core {

// The work folder without a trailing separator. Until set, it is derived
// from the running program's path.
QString workFolder();

// Sets the work folder (start-up and tests).
void setWorkFolder(const QString& folder);

// The work folder for a program file at programPath: the parent of the
// folder that holds it.
QString workFolderForProgram(const QString& programPath);

// "<work folder>/<relative>".
QString workPath(const QString& relative);

} // namespace nomi::core
