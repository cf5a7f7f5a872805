// A private runtime folder for the window messages of the vendor tests: the
// windows they open and look for (consoles, Nomi's main window) are not
// mixed up with those of a demo or of another test run of this user.
// Children started by the tests inherit it.

#include <QByteArray>
#include <QTemporaryDir>

#include <cstdlib>

namespace {

const bool kPrivateRuntimeFolder = [] {
    static QTemporaryDir dir(QStringLiteral("/tmp/nomi-rnvendors-XXXXXX"));
    ::setenv("XDG_RUNTIME_DIR", dir.path().toLocal8Bit().constData(), 1);
    return true;
}();

} // namespace
