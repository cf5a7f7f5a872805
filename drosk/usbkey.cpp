#include "drosk/usbkey.h"

#include <QFile>

#include <array>
#include <cstring>
#include <string>

#include <dlfcn.h>

namespace nomi::drosk {

QuilletKey::QuilletKey(QString libraryPath) : m_path(std::move(libraryPath)) {}

QuilletKey::~QuilletKey()
{
    if (m_handle)
        dlclose(m_handle);
}

void QuilletKey::load()
{
    if (m_tried)
        return;
    m_tried = true;
    m_handle = dlopen(QFile::encodeName(m_path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle)
        return;
    m_getId = reinterpret_cast<int (*)(std::uint32_t*)>(dlsym(m_handle, "KeyGetID"));
    m_tea = reinterpret_cast<int (*)(const char*, char*)>(dlsym(m_handle, "TeaFunction"));
}

bool QuilletKey::KeyGetID(std::uint32_t* id)
{
    load();
    if (!m_getId)
        return false;
    std::uint32_t value = 0;
    if (m_getId(&value) != 1)
        return false;
    *id = value;
    return true;
}

bool QuilletKey::TeaFunction(const QString& input, QString* output)
{
    load();
    if (!m_tea)
        return false;
    // The library gets a copy of the 16 digits it reads (the id text's hex
    // is longer; libQuillet refuses anything but 16 characters) and a
    // 17-byte answer buffer.
    std::string copy = input.left(16).toLatin1().toStdString();
    copy.resize(17, '\0');
    std::array<char, 17> answer{};
    if (m_tea(copy.data(), answer.data()) != 1)
        return false;
    answer[16] = '\0';
    const QString text = QString::fromLatin1(answer.data());
    if (text.size() != 16)
        return false;
    for (const QChar c : text)
        if (!c.isDigit() && !(c >= QLatin1Char('A') && c <= QLatin1Char('F')))
            return false;
    *output = text;
    return true;
}

QString KeyIdText(std::uint32_t id)
{
    return QString::number(static_cast<std::int32_t>(id));
}

} // namespace nomi::drosk
