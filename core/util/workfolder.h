#pragma once
// The work folder: every data path of the cashier program is built on it.
// It is the parent of the folder that holds the program (NomiBin).

#include <QString>
#include <QStringList>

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

// What the desk keeps in the work folder for its user alone, relative to
// it: the settings folder itself, the settings with their keys and the
// prepaid cards' passwords (privateWorkFiles, each narrowed by itself), and
// the folders of logs, temporary files, scans, photos, screen captures,
// terminal logs and card swipes (privateWorkFolders, with all they hold).
// The program folder (NomiBin) and NomiRealName keep their installed
// modes: other programs of the café load what they hold.
QStringList privateWorkFiles();
QStringList privateWorkFolders();

// Takes group and other permissions off what privateWorkFiles() and
// privateWorkFolders() name (the folders with everything in them), as an
// earlier version may have left them. What is missing is skipped; the
// messages say what could not be narrowed.
QStringList narrowWorkFolder(const QString& folder);

} // namespace nomi::core
