#pragma once
// Where a photo goes in the place the window keeps for it: the largest
// rectangle of the photo's own proportions inside the place, centred, so a
// photo is never stretched or squeezed; the whole place when there is no
// photo (the empty picture fills it).

#include <QRect>
#include <QSize>

namespace nomi::realname {

inline QRect FitPhoto(const QSize& photo, const QRect& place)
{
    if (photo.isEmpty() || place.isEmpty())
        return place;
    const QSize fitted = photo.scaled(place.size(), Qt::KeepAspectRatio);
    return QRect(place.x() + (place.width() - fitted.width()) / 2, place.y() + (place.height() - fitted.height()) / 2,
                 fitted.width(), fitted.height());
}

} // namespace nomi::realname
