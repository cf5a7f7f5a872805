#include "platform/sysobj/objectname.h"

#include <QCryptographicHash>

#include <cerrno>
#include <pwd.h>
#include <vector>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace nomi::platform {

namespace {

bool isPlainByte(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'
        || c == '-';
}

std::string escaped(const QByteArray& utf8, std::size_t maxLength)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(static_cast<std::size_t>(utf8.size()));
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        if (isPlainByte(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0F]);
        }
    }
    if (out.size() > maxLength) {
        // Keep a readable head and make the whole name unique by a hash.
        const QByteArray hash =
            QCryptographicHash::hash(utf8, QCryptographicHash::Sha256).toHex().left(32);
        out.resize(maxLength - 33);
        out.push_back('~');
        out.append(hash.constData(), static_cast<std::size_t>(hash.size()));
    }
    return out;
}

bool checkFolder(const std::string& path, std::string* error)
{
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        if (error)
            *error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (error)
            *error = "cannot inspect " + path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        if (error)
            *error = path + " is not a folder of this user";
        return false;
    }
    if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) {
        if (error)
            *error = "cannot restrict " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// Why `home` cannot hold the runtime folder, or empty when it can: it must
// be a folder of this user that no other account may write. In a folder
// others may write (the shared /tmp as root's $HOME) another account can
// make the desk's folder first and stop the desk. A group may write it only
// where it is the user's own group.
std::string homeRefusal(const std::string& home)
{
    struct stat st {};
    if (home.empty() || home[0] != '/' || ::stat(home.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != ::geteuid())
        return "the home folder \"" + home + "\" is not a folder of this user";
    if ((st.st_mode & S_IWOTH) != 0 || ((st.st_mode & S_IWGRP) != 0 && st.st_gid != ::getegid()))
        return "the home folder \"" + home + "\" can be written by other accounts";
    return {};
}

std::string trimmedPath(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// The home folder of the effective user ($HOME, else the user database),
// which must be a folder of this user that no other account may write.
std::string userHomeFolder(std::string* error)
{
    const char* variable = std::getenv("HOME");
    std::string home = variable ? variable : "";
    if (home.empty() || home[0] != '/') {
        std::vector<char> buffer(16384);
        passwd entry {};
        passwd* found = nullptr;
        if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
            home = found->pw_dir;
    }
    home = trimmedPath(home);
    const std::string refusal = homeRefusal(home);
    if (!refusal.empty()) {
        if (error)
            *error = "no runtime folder: XDG_RUNTIME_DIR is not set or not the user's alone, and " + refusal;
        return {};
    }
    return home;
}

} // namespace

std::string safeFileKey(const QString& key, std::size_t maxLength)
{
    if (key.isEmpty())
        return {};
    return escaped(key.toUtf8(), maxLength < 40 ? 40 : maxLength);
}

std::string safeObjectName(const QString& name)
{
    QString rest = name;
    std::string prefix = "L-";
    if (rest.startsWith(QLatin1String("Global\\"), Qt::CaseInsensitive)) {
        rest = rest.mid(7);
        prefix = "G-";
    } else if (rest.startsWith(QLatin1String("Local\\"), Qt::CaseInsensitive)) {
        rest = rest.mid(6);
    }
    if (rest.isEmpty())
        return {};
    return prefix + safeFileKey(rest, 160);
}

std::string objectScope()
{
    const char* value = std::getenv("NOMI_OBJECT_SCOPE");
    std::string scope;
    for (const char* c = value; c && *c && scope.size() < 40; ++c)
        if (isPlainByte(static_cast<unsigned char>(*c)))
            scope.push_back(*c);
    return scope;
}

std::string sessionRuntimeFolder()
{
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (!xdg || *xdg != '/')
        return {};
    // lstat: a link could be turned elsewhere by whoever owns it.
    struct stat st {};
    if (::lstat(xdg, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
        return {};
    return xdg;
}

std::string userRuntimeFolder(std::string* error)
{
    const std::string session = sessionRuntimeFolder();
    if (!session.empty()) {
        const std::string folder = session + "/nomi";
        if (checkFolder(folder, error))
            return folder;
        return {};
    }
    // Without a runtime folder of the session that is the user's alone, a
    // folder in the user's own home: no other account can make it first
    // (as it could in /tmp, or in a runtime folder others may write).
    const std::string home = userHomeFolder(error);
    if (home.empty())
        return {};
    const std::string folder = home + "/.nomi-runtime";
    if (checkFolder(folder, error))
        return folder;
    return {};
}

std::string privateRuntimeFolder(const std::string& name, std::string* error)
{
    const std::string runtime = userRuntimeFolder(error);
    if (runtime.empty())
        return {};
    const std::string folder = runtime + "/" + name;
    if (checkFolder(folder, error))
        return folder;
    return {};
}

} // namespace nomi::platform
