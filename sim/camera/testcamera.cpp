// A camera with one device and a drawn picture: a head and shoulders on a
// sky gradient, with the frame number turning a small sun, so the preview
// moves. The capture writes the picture as a real JPEG file.

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QString>

#include <cmath>
#include <cstring>

#define NOMI_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

const char kDeviceName[] = "Nomi test pattern camera";

void drawPicture(QImage& image, int frame)
{
    const int w = image.width();
    const int h = image.height();
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0, QColor(135, 190, 235));
    sky.setColorAt(1, QColor(30, 60, 120));
    painter.fillRect(image.rect(), sky);
    // The sun goes round the top-right corner.
    const double angle = frame * 0.15;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 210, 80));
    painter.drawEllipse(QPointF(w * 0.8 + std::cos(angle) * w * 0.08, h * 0.18 + std::sin(angle) * h * 0.06),
                        w * 0.06, w * 0.06);
    // Shoulders and head.
    painter.setBrush(QColor(70, 90, 110));
    painter.drawEllipse(QPointF(w * 0.5, h * 1.05), w * 0.42, h * 0.38);
    painter.setBrush(QColor(240, 205, 170));
    painter.drawEllipse(QPointF(w * 0.5, h * 0.42), w * 0.2, h * 0.22);
    painter.setBrush(QColor(50, 40, 35));
    painter.drawChord(QRectF(w * 0.3, h * 0.18, w * 0.4, h * 0.3), 0, 180 * 16);
}

} // namespace

NOMI_EXPORT int NomiTestCameraDeviceCount()
{
    return 1;
}

// The device's name (UTF-8) into the buffer; its length.
NOMI_EXPORT int NomiTestCameraDeviceName(int index, char* buffer, int size)
{
    if (index != 0 || buffer == nullptr || size <= 0)
        return 0;
    const int length = int(std::strlen(kDeviceName));
    const int copied = length < size - 1 ? length : size - 1;
    std::memcpy(buffer, kDeviceName, size_t(copied));
    buffer[copied] = '\0';
    return copied;
}

// One preview frame into 32-bit ARGB pixels (width x height, rows packed).
NOMI_EXPORT int NomiTestCameraDrawFrame(int index, unsigned char* argb, int width, int height, int frame)
{
    if (index != 0 || argb == nullptr || width <= 0 || height <= 0)
        return 0;
    QImage image(argb, width, height, width * 4, QImage::Format_ARGB32);
    drawPicture(image, frame);
    return 1;
}

// The picture as a JPEG file at the path (8-bit, UTF-8); 1 when written.
NOMI_EXPORT int NomiTestCameraCaptureJpeg(int index, const char* path)
{
    if (index != 0 || path == nullptr)
        return 0;
    QImage image(240, 320, QImage::Format_RGB32);
    drawPicture(image, 0);
    return image.save(QString::fromUtf8(path), "JPG", 85) ? 1 : 0;
}
