/*
 * Copies the label's text into its tooltip at construction and again at each mouse move, which
 * tracking delivers without a pressed button.
 */
#include "ui/controls/bcgpstatictips.h"

CBCGPStaticTips::CBCGPStaticTips(QWidget* parent) : QLabel(parent) {
    setMouseTracking(true);
    setToolTip(text());
}

CBCGPStaticTips::CBCGPStaticTips(const QString& text, QWidget* parent) : CBCGPStaticTips(parent) {
    setText(text);
    setToolTip(text);
}

CBCGPStaticTips::~CBCGPStaticTips() = default;

void CBCGPStaticTips::mouseMoveEvent(QMouseEvent* event) {
    setToolTip(text());
    QLabel::mouseMoveEvent(event);
}
