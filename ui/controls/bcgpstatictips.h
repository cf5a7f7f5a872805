#pragma once
// CBCGPStaticTips: a static text that shows its own text as a tooltip, for
// texts that do not fit. The tip follows the text: at every mouse move over
// the control the tip takes the control's current text.

#include <QLabel>

class CBCGPStaticTips : public QLabel {
    Q_OBJECT
public:
    explicit CBCGPStaticTips(QWidget* parent = nullptr);
    explicit CBCGPStaticTips(const QString& text, QWidget* parent = nullptr);
    ~CBCGPStaticTips() override;

    // The text the tip shows now.
    QString TipText() const { return toolTip(); }

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
};
