#pragma once
// The parts of the program that are loaded on first use rather than linked
// (each through platform/toolkit/partloader.h): the HTTP library (libcurl),
// the web view (libNomiWeb.so), the pay-card platform (libVekPcp.so), the
// card issuer's reader (libTolvex.so), the speech engine (libNomiSpeech.so)
// and the sound player (libNomiSound.so); and the automation components
// the program creates by ProgID (platform/automation), at the paths the key
// store registers them with.
//
// When one cannot be loaded, the loader writes its reason to the program
// log. The first four report it here: the cashier is told once per part and
// run, in the program's language, which part is missing and what will not
// work. The voice's parts fail as the spoken prompts fail (text 297). At
// start-up CheckPartsAtStartup writes one log line for each part whose file
// is absent (or component that is not registered), without loading any of
// them.
//
// Web views are left out as a missing part is where the web engine would
// end the program (run as root with its sandbox on,
// platform/toolkit/websandbox.h): the log says why and the cashier is told
// once what will not work and how to run the desk.

#include "platform/automation/componentregistry.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace nomi::app {

enum class Part { HttpLibrary, WebView, PayCard, CardIssuer, Speech, Sound, Component };

// The card issuer's library, loaded by name (the dynamic loader finds it in
// NomiBin, where it finds the program's other libraries).
inline constexpr const char* kCardIssuerLibrary = "libTolvex.so";

// What the part is, for the log ("the HTTP library" ...).
QString PartName(Part part);
// What the cashier is told when the part is missing: which part (the file)
// and what will not work, in the program's language (empty for the voice's
// parts, which are reported as the prompts' failure, and for a component,
// whose caller reports its failure).
QString MissingPartText(Part part, const QString& file);

// The parts' loader writes to the program log (from here on).
void LogPartsToProgramLog();

// Web views may not be made in this process (`reason`, for the log): the
// reason goes to the program log; the cashier is told once per run, in the
// program's language, that the notices, the portal and the pay-card
// platform need the desk run as a normal user or the web engine's sandbox
// switched off.
void ReportWebViewsRefused(const QString& reason);
// What the cashier is told then.
QString WebViewsRefusedText();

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
    QString file;        // a path, or a bare name the dynamic loader searches for
    QString progId = {}; // a component's ProgID
};
// The parts of the program: the HTTP library and the card issuer by name,
// the web view, the pay-card platform, the speech engine and the sound
// player at their paths (left out when empty: not used by this start).
QList<PartFile> ProgramParts(const QString& webViewLibrary, const QString& payCardLibrary,
                             const QString& speechLibrary = {}, const QString& soundLibrary = {});
// The component libraries of these ProgIDs, at the paths the key store of
// `registry` registers (an empty file for a ProgID that is not registered).
QList<PartFile> ProgramComponents(const QStringList& progIds,
                                  const nomi::platform::automation::ComponentRegistry& registry =
                                      nomi::platform::automation::ComponentRegistry());
// Writes one log line for each part whose file cannot be found (a
// component's: at an absolute path, as it is loaded) and returns those
// parts; and one line when web views may not be made in this process.
// Loads nothing.
QList<Part> CheckPartsAtStartup(const QList<PartFile>& parts);

} // namespace nomi::app
