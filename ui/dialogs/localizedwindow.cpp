/*
 * Gives a window's controls and caption their texts by number. CollectControlIds fills two
 * parallel lists, and LocalizeControls reads them, so collecting must come first; LocalizeCaption
 * needs neither list. Where no text is found, the present one stays.
 */
#include "ui/dialogs/localizedwindow.h"

#include "ui/base/controlid.h"
#include "core/text/stringcontainer.h"

#include <QWidget>

#include <optional>

using namespace nomi::ui;

namespace {
// The container's text; none when it lacks the number or no container is
// loaded (the built-in texts then stay in place rather than going blank).
std::optional<QString> localizedText(UINT number) {
    const CStringContainer& texts = CStringContainer::GetInstance();
    if (!texts.IsBound())
        return std::nullopt;
    QString text = texts.GetText(number);
    if (text == UnknownStringId())
        return std::nullopt;
    return text;
}
} // namespace

CLocalizedWindow::CLocalizedWindow(UINT templateId) : m_templateId(templateId) {}

CLocalizedWindow::~CLocalizedWindow() = default;

void CLocalizedWindow::CollectControlIds() {
    for (QWidget* control : controlsOf(LocalizedWidget())) {
        const int id = controlId(control);
        if (id == kNoControlId)
            continue;
        m_controlIds.append(id);
        // Appended in step with m_controlIds: index i in both lists means the same control.
        m_overrideTextIds.append(0);
    }
}

void CLocalizedWindow::LocalizeControls() {
    QWidget* window = LocalizedWidget();
    for (qsizetype i = 0; i < m_controlIds.size(); ++i) {
        // Looked up anew by id, since the control may have gone since it was collected.
        QWidget* control = GetDlgItem(window, m_controlIds[i]);
        if (control == nullptr)
            continue;
        const int override = i < m_overrideTextIds.size() ? m_overrideTextIds[i] : 0;
        // Override 0 selects the standard number: template 238 with control 1259 gives (238 << 16)
        // | 1259 = 15598827.
        const UINT number = override != 0 ? static_cast<UINT>(override) : textNumber(m_templateId, m_controlIds[i]);
        if (const std::optional<QString> text = localizedText(number))
            SetWindowText(control, *text);
    }
}

bool CLocalizedWindow::LocalizeCaption() {
    const std::optional<QString> text = localizedText(textNumber(m_templateId, 0));
    if (!text)
        return false;
    LocalizedWidget()->setWindowTitle(*text);
    return true;
}
