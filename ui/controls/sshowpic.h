#pragma once
// CSShowPic: shows a picture file (a member's photo, a camera capture)
// stretched over the whole control, or a red cross on white when it has
// none. The picture is read into memory at once, so the file may be
// replaced or deleted while it is shown.

#include <QImage>
#include <QString>
#include <QWidget>

class CSShowPic : public QWidget {
    Q_OBJECT
public:
    // Longest path kept, in UTF-16 units (the path buffer holds 260 with
    // its terminator).
    static constexpr int kMaxPath = 259;

    explicit CSShowPic(QWidget* parent = nullptr);
    ~CSShowPic() override;

    // Shows the picture in the file; an empty path, a path too long for the
    // buffer, or a file that is missing or no picture leaves no picture (the
    // cross). Repaints in every case.
    void SetPicture(const QString& path);

    QString GetPath() const { return m_path; }
    bool HasPicture() const { return !m_picture.isNull(); }
    const QImage& Picture() const { return m_picture; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_path;
    QImage m_picture; // 32-bit ARGB copy of the file's picture
};
