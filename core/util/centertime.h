#pragma once
// The center's short times: ten digits MMDDhhmmss (consumption and payment
// lists) shown as "MM-DD hh:mm", or "MM-DD hh:mm:ss" with the seconds.

#include <QString>

namespace nomi::core {

// A text shorter than ten characters is returned as it is.
QString CenterShortTimeText(const QString& mmddhhmmss, bool withSeconds);

} // namespace nomi::core
