#pragma once
// The parts of the program that are loaded on first use rather than linked:
// the HTTP library (libcurl), the web view (libNomiWeb.so), the pay-card
// platform (libVekPcp.so) and the card issuer's reader (libTolvex.so).
//
// When one cannot be loaded, its loader reports it here: the dynamic
// loader's reason goes to the program log, and the cashier is told once per
// part and run, in the program's language, which part is missing and what
// will not work. At start-up CheckPartsAtStartup writes one log line for
// each part whose file is absent, without loading any of them.

#include <QList>
#include <QString>

#include <functional>

namespace nomi::app {

enum class Part { HttpLibrary, WebView, PayCard, CardIssuer };

// The card issuer's library, loaded by name (the dynamic loader finds it in
// NomiBin, where it finds the program's other libraries).
inline constexpr const char* kCardIssuerLibrary = "libTolvex.so";

// What the part is, for the log ("the HTTP library" ...).
QString PartName(Part part);
// What the cashier is told when the part is missing: which part (the file)
// and what will not work, in the program's language.
QString MissingPartText(Part part, const QString& file);

// A part could not be loaded from `file` (a path, or a name the dynamic
// loader searched for): the reason goes to the program log; the cashier is
// told once per part, from the event loop (never inside the caller's work,
// nor on the caller's thread).
void ReportMissingPart(Part part, const QString& file, const QString& reason);

// How the cashier is told (the program's message box by default); tests
// record the texts. An empty notice restores the default.
using MissingPartNotice = std::function<void(const QString& text)>;
void SetMissingPartNotice(MissingPartNotice notice);
// Forgets which parts the cashier was told of (tests).
void ResetMissingPartReports();

struct PartFile {
    Part part;
    QString file; // a path, or a bare name the dynamic loader searches for
};
// The parts of the program: the HTTP library and the card issuer by name,
// the web view and the pay-card platform at their paths (left out when
// empty: not used by this start).
QList<PartFile> ProgramParts(const QString& webViewLibrary, const QString& payCardLibrary);
// Writes one log line for each part whose file cannot be found and returns
// those parts. Loads nothing.
QList<Part> CheckPartsAtStartup(const QList<PartFile>& parts);

// Where the dynamic loader would find a library of that name for this
// program: its run path, LD_LIBRARY_PATH and the system folders as the
// loader lists them, then the loader's cache. Empty when nowhere. A name
// with a slash is a path and is only checked.
QString FindSharedLibrary(const QString& name);

} // namespace nomi::app
