#pragma once
// CHoverButton: a button that paints one frame of a horizontal image strip
// for its normal, pressed and hover states (the toast's close button).

#include <QAbstractButton>
#include <QPixmap>

namespace nomi::vekpcp {

class CHoverButton : public QAbstractButton {
public:
    explicit CHoverButton(QWidget* parent = nullptr);

    // Loads the platform's bitmap of that id (":/vekpcp/bitmaps/<id>.png");
    // 1, or 0 when it cannot be loaded.
    int LoadStateBitmap(int bitmapId, int stateCount);
    // The strip itself.
    int SetStateBitmap(const QPixmap& strip, int stateCount);
    // 1: one frame for all states; 2: frame 1 for hover and pressed; any
    // other value: three frames, hover 2, pressed 1. Resizes the button to
    // one frame and clears its text.
    void SetStateCount(int count);

    int GetFrameCount() const { return m_frames; }
    QSize GetFrameSize() const { return m_frameSize; }
    // The frame painted in the present state.
    int CurrentFrame() const;
    bool IsHover() const { return m_hover; }

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    QPixmap m_strip;
    QSize m_frameSize;
    int m_frames = 1;
    int m_hoverFrame = 2;
    int m_pressedFrame = 1;
    bool m_hover = false;
};

} // namespace nomi::vekpcp
