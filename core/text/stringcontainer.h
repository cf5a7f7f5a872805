#pragma once
// Text lookup: every text the program shows comes from the Textbank text
// container by number. Textbank is loaded by path at start-up and its three
// entry points are bound by name.

#include "core/util/textformat.h"
#include "platform/winmsg/winmsg.h"

#include <QString>

#include "textbank/textbank.h"

// The text a number missing from the container gives. The localizing
// window bases treat it as no text; elsewhere it is shown unchanged.
inline const QString& UnknownStringId() {
    static const QString text = QString::fromLatin1(kTextbankUnknownId);
    return text;
}

class CStringContainer {
public:
    // The one lookup object of the process; the library is freed at exit.
    static CStringContainer& GetInstance();

    // Loads the library at libraryPath, binds its three entry points and
    // loads the container at containerPath (handed over as GBK text). False
    // when the library or an entry point is missing, when the container path
    // cannot be written in GBK, or when the container gave no text.
    bool Load(const QString& libraryPath, const QString& containerPath);

    // The text of that number, at most 1023 characters; "Unknown string ID"
    // when the container has none; empty while no library is bound.
    QString GetText(nomi::platform::UINT id) const;

    bool IsBound() const { return m_getW != nullptr; }

    // Frees the library; every text is empty afterwards.
    void Unload();

    ~CStringContainer();

private:
    CStringContainer() = default;
    CStringContainer(const CStringContainer&) = delete;
    CStringContainer& operator=(const CStringContainer&) = delete;

    void* m_module = nullptr;
    LoadStringContainerFn m_load = nullptr;
    GetStringAFn m_getA = nullptr; // bound, never called: the program is UTF-16
    GetStringWFn m_getW = nullptr;
};

// Sets target to the text of that number and returns a copy of it.
QString LoadText(QString& target, nomi::platform::UINT id);
// The text of that number.
QString LoadText(nomi::platform::UINT id);
// The text of that number, or the fallback when the container gives none
// (no library bound, a number it lacks, or an empty text).
QString LoadTextOr(nomi::platform::UINT id, const QString& fallback);
// The text of that number for use as a format (nomi::util::formatText): the
// container's text, or the built-in text when the container gives none,
// with the built-in text to fall back on when the container's does not fit.
nomi::util::TextFormat LoadFormat(nomi::platform::UINT id, const QString& builtIn);
