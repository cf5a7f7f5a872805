#pragma once
// The texts the platform shows in its own windows, by number, in the
// program's language: the program loads its text container into
// libTextbank.so, and the platform, running in the program's process, reads
// the same table. Without that library in the process (or without the
// number in its container) the platform shows its own Chinese text.

#include <QString>

namespace nomi::vekpcp {

// A "vek" link of the pay-card page was not followed.
constexpr int kTextVekLinkRefused = 14010;

// The text of `id` from the program's loaded container, else `fallback`.
QString PcpText(int id, const QString& fallback);

} // namespace nomi::vekpcp
