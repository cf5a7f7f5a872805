#include "core/text/stringcontainer.h"

#include "platform/text/codepage.h"

#include <QFile>

#include <dlfcn.h>

#include <array>

CStringContainer& CStringContainer::GetInstance() {
    static CStringContainer instance;
    return instance;
}

CStringContainer::~CStringContainer() { Unload(); }

void CStringContainer::Unload() {
    m_load = nullptr;
    m_getA = nullptr;
    m_getW = nullptr;
    if (m_module != nullptr)
        dlclose(m_module);
    m_module = nullptr;
}

bool CStringContainer::Load(const QString& libraryPath, const QString& containerPath) {
    Unload();
    m_module = dlopen(QFile::encodeName(libraryPath).constData(), RTLD_NOW | RTLD_LOCAL);
    if (m_module == nullptr)
        return false;
    auto load = reinterpret_cast<LoadStringContainerFn>(dlsym(m_module, "LoadStringContainer"));
    auto getA = reinterpret_cast<GetStringAFn>(dlsym(m_module, "GetStringA"));
    auto getW = reinterpret_cast<GetStringWFn>(dlsym(m_module, "GetStringW"));
    if (load == nullptr || getA == nullptr || getW == nullptr) {
        Unload();
        return false;
    }
    m_load = load;
    m_getA = getA;
    m_getW = getW;

    // Textbank takes the path in GBK. A path with characters outside GBK
    // would come out with '?' in their place and name another file.
    const QByteArray ansiPath = nomi::platform::toAnsi(containerPath);
    if (nomi::platform::fromAnsi(ansiPath) != containerPath)
        return false;
    return m_load(ansiPath.constData()) != 0;
}

QString CStringContainer::GetText(nomi::platform::UINT id) const {
    if (m_getW == nullptr)
        return QString();
    // The capacity is one unit less than the buffer, so that a text of 1024
    // units or more is cut and still terminated.
    std::array<char16_t, 1024> buffer{};
    m_getW(static_cast<int>(id), buffer.data(), static_cast<int>(buffer.size()) - 1);
    return QString::fromUtf16(buffer.data());
}

QString LoadText(QString& target, nomi::platform::UINT id) {
    target = CStringContainer::GetInstance().GetText(id);
    return target;
}

QString LoadText(nomi::platform::UINT id) { return CStringContainer::GetInstance().GetText(id); }

QString LoadTextOr(nomi::platform::UINT id, const QString& fallback) {
    const QString text = LoadText(id);
    return text.isEmpty() || text == UnknownStringId() ? fallback : text;
}

nomi::util::TextFormat LoadFormat(nomi::platform::UINT id, const QString& builtIn) {
    return nomi::util::TextFormat{static_cast<int>(id), LoadTextOr(id, builtIn), builtIn};
}
