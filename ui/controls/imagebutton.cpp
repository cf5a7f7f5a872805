/*
 * Paints a button from three ready-made pictures and picks one by the button's state. Loading a
 * picture only stores it and marks the looks as not built; the next paintEvent has
 * BuildStateImages compose them over the parent's background. Until a picture was loaded, painting
 * goes to the plain push button.
 */
#include "ui/controls/imagebutton.h"

#include <QFile>
#include <QPainter>

CImageButton::CImageButton(QWidget* parent) : QPushButton(parent) {
    setAttribute(Qt::WA_Hover);
}

CImageButton::~CImageButton() = default;

bool CImageButton::LoadImageFromFile(const QString& path) {
    QImage picture;
    // A failed load returns before any member changes, so an earlier picture stays in use.
    if (!picture.load(path))
        return false;
    // BuildStateImages reads the scan lines as QRgb with plain, not premultiplied, colours, which
    // this format guarantees.
    m_picture = picture.convertToFormat(QImage::Format_ARGB32);
    m_built = false;
    setFlat(true);
    update();
    return true;
}

bool CImageButton::LoadImageFromResource(unsigned id, const QString& type) {
    // Type "PNG" with id 130 gives ":/PNG/130".
    const QString path = QStringLiteral(":/%1/%2").arg(type).arg(id);
    if (!QFile::exists(path))
        return false;
    return LoadImageFromFile(path);
}

void CImageButton::SetTextOverPicture(const QColor& color) {
    m_textColor = color;
    update();
}

void CImageButton::CopyParentBackground(const QImage& parentClient) {
    // geometry() is in the parent's coordinates, so the parent's picture must start at its client
    // origin. Parts of the button outside that picture come out transparent.
    m_background = parentClient.copy(geometry()).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage CImageButton::StateImage(Look look) const {
    switch (look) {
    case Look::Pressed: return m_pressed;
    case Look::Hover: return m_hover;
    case Look::Normal: break;
    }
    return m_normal;
}

// Builds the three looks once, over the background captured from the
// parent (captured now when the parent has not handed one over).
void CImageButton::BuildStateImages() {
    if (m_built || m_picture.isNull())
        return;
    const QSize size = this->size();
    if (m_background.isNull() && parentWidget() != nullptr) {
        QImage parentImage(size, QImage::Format_ARGB32_Premultiplied);
        parentImage.fill(Qt::transparent);
        // Only the parent's own background and painting, not its children.
        parentWidget()->render(&parentImage, QPoint(), QRegion(geometry()), QWidget::DrawWindowBackground);
        m_background = parentImage;
    }
    const auto compose = [&](const QImage& picture, QPoint at) {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        // The background goes in first, so that the picture's transparent parts blend over it.
        // Only the picture takes the offset; the background stays put in the pressed look.
        if (!m_background.isNull())
            painter.drawImage(0, 0, m_background);
        painter.drawImage(at, picture);
        return image;
    };

    // Hover: red, green and blue times 1.05 plus 0.05, alpha unchanged.
    QImage bright = m_picture;
    // scanLine detaches the copy from m_picture, so the source picture keeps its colours for the
    // other two looks.
    for (int y = 0; y < bright.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(bright.scanLine(y));
        for (int x = 0; x < bright.width(); ++x) {
            const QRgb p = line[x];
            // 0.05 of the full range is 12.75, so 0 becomes 13, 100 becomes 118 (105 + 12.75,
            // rounded), and 255 would pass the top and is held at 255.
            const auto lift = [](int c) { return qMin(255, qRound(c * 1.05 + 0.05 * 255)); };
            line[x] = qRgba(lift(qRed(p)), lift(qGreen(p)), lift(qBlue(p)), qAlpha(p));
        }
    }

    m_normal = compose(m_picture, QPoint(0, 0));
    m_pressed = compose(m_picture, QPoint(1, 1));
    m_hover = compose(bright, QPoint(0, 0));
    m_built = true;
}

void CImageButton::paintEvent(QPaintEvent* event) {
    BuildStateImages();
    if (!m_built) {
        QPushButton::paintEvent(event); // no picture: the text on a button face
        return;
    }
    // Pressed wins over hover, as the pointer is normally over a button that is being pressed.
    const QImage& look = isDown() ? m_pressed : (m_hovering ? m_hover : m_normal);
    QPainter painter(this);
    painter.drawImage(0, 0, look);
    if (m_textColor.isValid() && !text().isEmpty()) {
        painter.setPen(m_textColor);
        painter.setFont(font());
        // The text moves one pixel with the pressed picture, so the two stay in register.
        const QRect area = isDown() ? rect().translated(1, 1) : rect();
        painter.drawText(area, Qt::AlignCenter | Qt::TextShowMnemonic, text());
    }
}

void CImageButton::enterEvent(QEnterEvent* event) {
    m_hovering = true;
    update();
    QPushButton::enterEvent(event);
}

void CImageButton::leaveEvent(QEvent* event) {
    m_hovering = false;
    update();
    QPushButton::leaveEvent(event);
}
