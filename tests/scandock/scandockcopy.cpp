/*
 * Gives the scanner tests their own folders under /tmp and removes them when the program exits.
 * The first CaseFolder makes the shared root and points the runtime and temporary folders into it;
 * each case then gets a subfolder with its ini text and copied files. LibraryCopy adds a copy of
 * libScandock.so and loads it from there. The remaining helpers convert text and read back what a
 * test left on disk.
 */
#include "tests/scandock/scandockcopy.h"

#include "platform/text/codepage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace scandocktest {

std::string staged(const char* file) { return std::string(NOMI_STAGE_DIR "/NomiBin/") + file; }
std::string lean(const char* file) { return std::string(SCANDOCK_LEAN_DIR "/") + file; }

namespace {

std::string g_root;

void removeRoot() {
    if (!g_root.empty())
        QDir(QString::fromStdString(g_root)).removeRecursively();
}

} // namespace

void privateFolders() {
    static bool done = false;
    if (done)
        return;
    // Set before the work, so a failed mkdtemp is not tried again.
    done = true;
    char pattern[] = "/tmp/nomi-scandock-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return;
    const std::string root = pattern;
    g_root = root;
    std::atexit(removeRoot);
    mkdir((root + "/run").c_str(), 0700);
    mkdir((root + "/tmp").c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
    setenv("TMPDIR", (root + "/tmp").c_str(), 1);
}

CaseFolder::CaseFolder(const std::string& ini, const std::vector<std::string>& files) {
    privateFolders();
    std::string pattern = g_root + "/case-XXXXXX";
    // mkdtemp replaces the XXXXXX in the buffer itself, so pattern holds the real name afterwards.
    if (mkdtemp(pattern.data()) != nullptr)
        dir = pattern;
    if (!ini.empty())
        write("Scandock.ini", ini);
    for (const std::string& f : files) {
        const QString from = QString::fromStdString(f);
        const QString to = QString::fromStdString(dir) + QLatin1Char('/') + QFileInfo(from).fileName();
        QFile::copy(from, to);
        // The owner's write permission is added so that a read-only source still gives a copy that
        // can be changed.
        QFile::setPermissions(to, QFile::permissions(from) | QFileDevice::WriteOwner);
    }
}

void CaseFolder::write(const std::string& name, const std::string& content) const {
    std::ofstream(path(name), std::ios::binary | std::ios::trunc) << content;
}

std::string CaseFolder::read(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool CaseFolder::exists(const std::string& name) const { return access(path(name).c_str(), F_OK) == 0; }

LibraryCopy::LibraryCopy(const std::string& ini, const std::vector<std::string>& files) : CaseFolder(ini, files) {
    const std::string from = staged("libScandock.so");
    QFile::copy(QString::fromStdString(from), QString::fromStdString(path("libScandock.so")));
    // dlopen returns the library already loaded when given the same file again; a separate copy
    // gets its own globals and start-up.
    handle = dlopen(path("libScandock.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return;
    const char* names[] = SCANDOCK_EXPORT_NAMES;
    // Index 0 holds ordinal 1, which at() relies on when it subtracts one.
    for (int i = 0; i < SCANDOCK_EXPORT_COUNT; ++i)
        symbols[i] = dlsym(handle, names[i]);
}

std::string gbk(const char* utf8) { return nomi::platform::toAnsiString(QString::fromUtf8(utf8)); }

// A field filled to its full width has no terminating zero, so the length is capped.
std::string field(const char* data, std::size_t width) { return std::string(data, strnlen(data, width)); }

std::string hostLog() {
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    std::ifstream in(program.toStdString() + ".LOG", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool isJpeg(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char head[2] = {};
    in.read(reinterpret_cast<char*>(head), 2);
    // A file shorter than two bytes fails the read, which makes the result false.
    return in && head[0] == 0xFF && head[1] == 0xD8;
}

} // namespace scandocktest
