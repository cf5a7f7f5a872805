#include "platform/toolkit/sharedlibrary.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <dlfcn.h>
#include <link.h>

#include <vector>

namespace nomi::platform {

QString FindSharedLibrary(const QString& name)
{
    if (name.isEmpty())
        return {};
    if (name.contains(QLatin1Char('/')))
        return QFileInfo(name).isFile() ? name : QString();
    // The folders the dynamic loader searches for a library this program
    // opens by name, in its order, with $ORIGIN expanded.
    QStringList folders;
    if (void* self = ::dlopen(nullptr, RTLD_LAZY)) {
        Dl_serinfo size{};
        if (::dlinfo(self, RTLD_DI_SERINFOSIZE, &size) == 0 && size.dls_size >= sizeof(Dl_serinfo)) {
            std::vector<char> buffer(size.dls_size);
            auto* info = reinterpret_cast<Dl_serinfo*>(buffer.data());
            info->dls_size = size.dls_size;
            info->dls_cnt = size.dls_cnt;
            if (::dlinfo(self, RTLD_DI_SERINFO, info) == 0)
                for (unsigned i = 0; i < info->dls_cnt; ++i)
                    folders.append(QFile::decodeName(info->dls_serpath[i].dls_name));
        }
        ::dlclose(self);
    }
    for (const QString& folder : std::as_const(folders)) {
        const QString path = folder + QLatin1Char('/') + name;
        if (QFileInfo(path).isFile())
            return path;
    }
    // The loader's cache (ldconfig) names the libraries of the configured
    // folders by their full paths, each ended by a zero byte.
    QFile cache(QStringLiteral("/etc/ld.so.cache"));
    if (cache.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = cache.readAll();
        const QByteArray tail = '/' + QFile::encodeName(name) + '\0';
        for (qsizetype at = bytes.indexOf(tail); at >= 0; at = bytes.indexOf(tail, at + 1)) {
            const qsizetype start = bytes.lastIndexOf('\0', at) + 1;
            const QString path = QFile::decodeName(bytes.mid(start, at + tail.size() - 1 - start));
            if (path.startsWith(QLatin1Char('/')) && QFileInfo(path).isFile())
                return path;
        }
    }
    return {};
}

} // namespace nomi::platform
