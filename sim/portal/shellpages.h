#pragma once
// The pages the managers' browser window shows, apart from the login:
// home, breadcrumb pages, the message page, adverts, tables of amounts and
// times, and a frameset. Each is HTML; `port` is the portal's own port for
// the absolute addresses a page carries.

#include <QByteArray>
#include <QString>

#include <optional>

namespace nomi::sim {

std::optional<QString> ShellPage(const QByteArray& name, const QString& user, int port);

} // namespace nomi::sim
