#pragma once
// Settings files that hold secrets (Nomi.ini: default passwords, the café's
// key, installation values). Every write of CIniSettings to such a file
// first makes it readable and writable by its owner only (mode 0600), also
// when the write creates it.

#include <QString>

namespace nomi::core {

void markOwnerOnlyFile(const QString& path);

} // namespace nomi::core
