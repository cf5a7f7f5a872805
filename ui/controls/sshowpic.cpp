#include "ui/controls/sshowpic.h"

#include <QImageReader>
#include <QPainter>

CSShowPic::CSShowPic(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

CSShowPic::~CSShowPic() = default;

void CSShowPic::SetPicture(const QString& path) {
    m_picture = QImage();
    // A path that does not fit the buffer is not cut short (that would name
    // another file): it is kept out, and there is no picture.
    if (path.size() > kMaxPath) {
        m_path.clear();
    } else {
        m_path = path;
        if (!path.isEmpty()) {
            QImageReader reader(path);
            const QImage loaded = reader.read();
            if (!loaded.isNull())
                m_picture = loaded.convertToFormat(QImage::Format_ARGB32);
        }
    }
    update();
}

void CSShowPic::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect client = rect();
    if (!m_picture.isNull()) {
        painter.fillRect(client, Qt::white); // under transparent parts
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(client, m_picture, m_picture.rect());
        return;
    }
    painter.fillRect(client, Qt::white);
    painter.setPen(QPen(QColor(255, 0, 0), 1, Qt::SolidLine));
    painter.drawLine(client.topLeft(), client.bottomRight());
    painter.drawLine(client.topRight(), client.bottomLeft());
}
