#pragma once
// printf-style formatting of a text from the container: the format's %s
// takes QString arguments (and 8-bit UTF-8 strings), the other conversions
// their usual C types.

#include <QByteArray>
#include <QString>

#include <deque>
#include <type_traits>

namespace nomi::ui {
namespace detail {

template <typename T>
auto printfArg(const T& value, std::deque<QByteArray>& keep) {
    if constexpr (std::is_convertible_v<const T&, QString> && !std::is_arithmetic_v<T>) {
        keep.push_back(QString(value).toUtf8());
        return keep.back().constData();
    } else {
        return value;
    }
}

} // namespace detail

template <typename... Args>
QString FormatText(const QString& format, const Args&... args) {
    if constexpr (sizeof...(Args) == 0) {
        return format;
    } else {
        std::deque<QByteArray> keep; // holds the converted texts during the call
        const QByteArray utf8 = format.toUtf8();
        return QString::asprintf(utf8.constData(), detail::printfArg(args, keep)...);
    }
}

} // namespace nomi::ui
