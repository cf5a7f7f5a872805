#include "ui/base/controlid.h"

#include <QAbstractButton>
#include <QColor>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QVariant>
#include <QWidget>

namespace nomi::ui {
namespace {

constexpr char kControlIdProperty[] = "nomiControlId";
constexpr char kTemplateIdProperty[] = "nomiTemplateId";

void collect(const QWidget* parent, QList<QWidget*>& out) {
    for (QObject* child : parent->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget == nullptr || widget->isWindow() || templateId(widget) != 0)
            continue;
        if (hasControlId(widget))
            out.append(widget);
        collect(widget, out);
    }
}

} // namespace

void setControlId(QWidget* control, int id) { control->setProperty(kControlIdProperty, id); }

int controlId(const QWidget* control) {
    const QVariant value = control->property(kControlIdProperty);
    return value.isValid() ? value.toInt() : kNoControlId;
}

bool hasControlId(const QWidget* control) { return control->property(kControlIdProperty).isValid(); }

void setTemplateId(QWidget* window, UINT id) { window->setProperty(kTemplateIdProperty, id); }

UINT templateId(const QWidget* window) { return window->property(kTemplateIdProperty).toUInt(); }

QList<QWidget*> controlsOf(const QWidget* window) {
    QList<QWidget*> controls;
    if (window != nullptr)
        collect(window, controls);
    return controls;
}

QWidget* GetDlgItem(const QWidget* window, int id) {
    for (QWidget* control : controlsOf(window))
        if (controlId(control) == id)
            return control;
    return nullptr;
}

QString GetWindowText(const QWidget* control) {
    if (auto* label = qobject_cast<const QLabel*>(control))
        return label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(control))
        return button->text();
    if (auto* group = qobject_cast<const QGroupBox*>(control))
        return group->title();
    if (auto* edit = qobject_cast<const QLineEdit*>(control))
        return edit->text();
    if (auto* edit = qobject_cast<const QPlainTextEdit*>(control))
        return edit->toPlainText();
    if (auto* edit = qobject_cast<const QTextEdit*>(control))
        return edit->toPlainText();
    if (auto* combo = qobject_cast<const QComboBox*>(control))
        return combo->currentText();
    return control->windowTitle();
}

void SetWindowText(QWidget* control, const QString& text) {
    if (auto* label = qobject_cast<QLabel*>(control))
        label->setText(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(control))
        button->setText(text);
    else if (auto* group = qobject_cast<QGroupBox*>(control))
        group->setTitle(text);
    else if (auto* edit = qobject_cast<QLineEdit*>(control))
        edit->setText(text);
    else if (auto* edit = qobject_cast<QPlainTextEdit*>(control))
        edit->setPlainText(text);
    else if (auto* edit = qobject_cast<QTextEdit*>(control))
        edit->setPlainText(text);
    else if (auto* combo = qobject_cast<QComboBox*>(control)) {
        // A drop-down list shows only its own items: the matching one is chosen.
        if (combo->isEditable())
            combo->setEditText(text);
        else if (const int index = combo->findText(text); index >= 0)
            combo->setCurrentIndex(index);
    } else
        control->setWindowTitle(text);
}

QRect dialogUnitsToPixels(int x, int y, int width, int height) {
    const auto horizontal = [](int v) { return (v * 6 + 2) / 4; };
    const auto vertical = [](int v) { return (v * 13 + 4) / 8; };
    return QRect(horizontal(x), vertical(y), horizontal(width), vertical(height));
}

void placeControl(QWidget* control, int x, int y, int width, int height) {
    control->setGeometry(dialogUnitsToPixels(x, y, width, height));
}

QColor colorFromColorRef(COLORREF color) {
    return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                  static_cast<int>((color >> 16) & 0xFF));
}

} // namespace nomi::ui
