#pragma once
// Formatting of a text with conversions: the call names the text's number
// and its built-in text (nomi::util::TextFormat), so that a container text
// that does not fit its call falls back to the built-in one. The formatter
// itself is core's (core/util/textformat.h); see there for what a text may
// hold.

#include "core/util/textformat.h"

namespace nomi::ui {

using nomi::util::TextFormat;

template <typename... Args>
QString FormatText(const TextFormat& format, const Args&... args) {
    return nomi::util::formatText(format, args...);
}

} // namespace nomi::ui
