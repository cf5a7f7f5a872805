#pragma once
// CImageButton: a push button that shows a PNG picture instead of a drawn
// face, in three looks: normal, pressed (the picture one pixel right and
// down) and hover (the picture slightly brightened). The picture is blended
// over a copy of the parent's background taken from under the button, so
// transparent parts show the parent's own background picture. Without a
// picture (its file missing, say) it draws as a plain push button with its
// text, so that it never vanishes from its window. A button whose picture
// is only a face (no words on it) may draw its text over the picture, so
// that the words come from the text container like every other text.

#include <QColor>
#include <QImage>
#include <QPushButton>

class CImageButton : public QPushButton {
    Q_OBJECT
public:
    explicit CImageButton(QWidget* parent = nullptr);
    ~CImageButton() override;

    // Reads the picture from a file; false when it cannot be read.
    bool LoadImageFromFile(const QString& path);
    // Reads the picture from the program's resources (":/<type>/<id>");
    // false when there is no such resource or it is not a picture.
    bool LoadImageFromResource(unsigned id, const QString& type);

    // The parent calls this after painting its own background: the area
    // under the button is copied from the parent's client picture.
    void CopyParentBackground(const QImage& parentClient);

    enum class Look { Normal, Pressed, Hover };
    // The picture of a look (null until the pictures are built).
    QImage StateImage(Look look) const;
    bool IsHovering() const { return m_hovering; }
    // True once a picture was read: the button draws it instead of a face.
    bool HasPicture() const { return !m_picture.isNull(); }
    // Draws the button's text centred over its picture, in that colour.
    void SetTextOverPicture(const QColor& color);
    bool DrawsTextOverPicture() const { return m_textColor.isValid(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void BuildStateImages();

    QImage m_picture;
    QImage m_background;
    QImage m_normal;
    QImage m_pressed;
    QImage m_hover;
    QColor m_textColor; // invalid: the picture alone
    bool m_built = false;
    bool m_hovering = false;
};
