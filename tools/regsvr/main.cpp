// nomi-regsvr [/s] [/u] <library>
//
// Loads a component library by its path (a relative path is taken from the
// current folder, never searched for) and calls its NomiRegisterServer, or
// with /u its NomiUnregisterServer, which write or remove the library's own
// ProgIDs in the key store. /s prints nothing. Exit status: 0 done, 1 bad
// command line, 3 the library cannot be loaded, 4 it lacks the entry point,
// 5 the entry point failed.

#include "platform/process/newfiles.h"
#include "platform/automation/componentregistry.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>

using namespace nomi::platform::automation;

namespace {

void say(bool silent, FILE* to, const QString& text)
{
    if (!silent)
        std::fprintf(to, "%s\n", text.toLocal8Bit().constData());
}

} // namespace

int main(int argc, char** argv)
{
    nomi::platform::keepNewFilesPrivate();
    QCoreApplication app(argc, argv);
    bool silent = false;
    bool unregister = false;
    QStringList names;
    for (const QString& a : app.arguments().mid(1)) {
        if (a.compare(QLatin1String("/s"), Qt::CaseInsensitive) == 0)
            silent = true;
        else if (a.compare(QLatin1String("/u"), Qt::CaseInsensitive) == 0)
            unregister = true;
        else
            names << a;
    }
    if (names.size() != 1 || names.first().isEmpty()) {
        say(false, stderr, QStringLiteral("usage: nomi-regsvr [/s] [/u] <library>"));
        return 1;
    }
    const QString library = names.first();
    const QString path = QFileInfo(library).absoluteFilePath();
    QString error;
    const auto lib = ComponentLibrary::load(path, &error);
    if (!lib) {
        say(silent, stderr, error);
        return 3;
    }
    const auto entry = unregister ? lib->unregisterServer : lib->registerServer;
    const char* entryName = unregister ? kUnregisterServerSymbol : kRegisterServerSymbol;
    if (!entry) {
        say(silent, stderr, QStringLiteral("%1 has no entry point %2").arg(path, QLatin1String(entryName)));
        return 4;
    }
    if (entry() != 0) {
        say(silent, stderr, QStringLiteral("%1 in %2 failed").arg(QLatin1String(entryName), path));
        return 5;
    }
    say(silent, stdout, QStringLiteral("%1 in %2 succeeded").arg(QLatin1String(entryName), path));
    return 0;
}
