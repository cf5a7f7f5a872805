#include "drosk/usbkey.h"

#include "platform/toolkit/partloader.h"

#include <array>
#include <cstring>
#include <string>

namespace nomi::drosk {

QuilletKey::QuilletKey(QString libraryPath) : m_path(std::move(libraryPath)) {}

QuilletKey::~QuilletKey() = default;

void QuilletKey::load()
{
    if (m_tried)
        return;
    m_tried = true;
    // Either function may be missing: the other still works.
    nomi::platform::PartLibrary& library =
        nomi::platform::SharedPart(QStringLiteral("the USB key library"), m_path, {}, {"KeyGetID", "TeaFunction"});
    if (!library.Load())
        return;
    m_getId = library.Resolve<int (*)(std::uint32_t*)>("KeyGetID");
    m_tea = library.Resolve<int (*)(const char*, char*)>("TeaFunction");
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
