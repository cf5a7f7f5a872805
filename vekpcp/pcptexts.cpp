#include "vekpcp/pcptexts.h"

#include "textbank/textbank.h"

#include <dlfcn.h>

#include <iterator>

namespace nomi::vekpcp {

QString PcpText(int id, const QString& fallback)
{
    // Only a library the program has loaded: one loaded here would hold no
    // container.
    void* library = ::dlopen("libTextbank.so", RTLD_NOW | RTLD_NOLOAD);
    if (!library)
        return fallback;
    auto get = reinterpret_cast<GetStringWFn>(::dlsym(library, "GetStringW"));
    QString text;
    if (get) {
        char16_t buffer[1024] = {};
        get(id, buffer, int(std::size(buffer)) - 1);
        text = QString::fromUtf16(buffer);
    }
    ::dlclose(library);
    if (text.isEmpty() || text == QLatin1String(kTextbankUnknownId))
        return fallback;
    return text;
}

} // namespace nomi::vekpcp
