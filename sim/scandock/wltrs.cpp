// The stand-in photo decoder libWltRS.so: a 1024-byte .WLT photo becomes
// a bitmap of the same name with the extension BMP.

#include "sim/scandock/simvendor.h"

#include <QFile>
#include <QImage>

#include <cstdint>

using namespace nomi::sim::scandock;

SIM_EXPORT int32_t GetBmp(const char* wltPath, int32_t mode) {
    logCall("GetBmp(%s, %d)", wltPath ? wltPath : "(null)", mode);
    const QString wlt = QFile::decodeName(wltPath);
    QFile data(wlt);
    if (!data.open(QIODevice::ReadOnly) || data.size() != 1024)
        return -1;
    const QByteArray bytes = data.readAll();
    QImage image(32, 32, QImage::Format_RGB32);
    for (int i = 0; i < 1024; ++i) {
        const int v = static_cast<unsigned char>(bytes[i]);
        image.setPixel(i % 32, i / 32, qRgb(v, 255 - v, 64));
    }
    const int dot = wlt.lastIndexOf(QLatin1Char('.'));
    return image.save(wlt.left(dot + 1) + QStringLiteral("BMP"), "BMP") ? 1 : -1;
}
