#pragma once
// The upgrader's texts in the cashier desk's language.
//
// On the cashier machine the desk's language is the one its settings name
// (NomiConfig/Nomi.ini of the work folder, [Nomi] LanguageType: 0 Chinese,
// 1 English), the language the desk started in; without them (a client
// machine, the server) the texts are Chinese.

#include <QString>

namespace nomi::zupro {

enum class ZuproText {
    SettingsMissing,  // the settings file is missing
    ListTooLong,      // %1 lines, over %2
    CannotStart,      // heading of why the program cannot start
    ServiceQuestion,  // location 1: upgrade the terminal server now?
    ServiceCaption,
    RefusedCount,      // %1 files refused, heading of the reasons
    ReasonNoManifest,  // %1 of them: the update came without a valid signed manifest
    ReasonNotListed,   // %1: the signed manifest does not name them
    ReasonBytes,       // %1: named, but their bytes are not the ones signed
    ReasonDamaged,     // %1: (no key built in) their bytes are not the ones the list names
    ReasonPlace,       // %1: a place no update may write
    ReasonOlder,       // %1: older than the installed version
    ReasonProgram,     // %1: programs, and no key is built in
    ReasonMissing,     // %1: signed files the service left out or did not send
    SignedNames,       // heading of the refused files the manifest names
    NotWhole,          // nothing of the update was installed
    PutBack,           // the install failed and every file was put back
    FloorLost,         // one record of the installed update was lost
    InterruptedFinished,  // an install a crash left half done was finished
    InterruptedPutBack,   // ... could not be finished: every old file put back
    ButtonOk,
    ButtonYes,
    ButtonNo,
};

// 0 Chinese, 1 English.
int DeskLanguage(const QString& workFolder);

QString Text(ZuproText text, int language);

} // namespace nomi::zupro
