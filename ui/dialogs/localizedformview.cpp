/*
 * Sets up a view's texts once, either when it is first shown or earlier if its owner calls
 * InitialUpdate.
 */
#include "ui/dialogs/localizedformview.h"

#include "ui/base/controlid.h"

using namespace nomi::ui;

CLocalizedFormView::CLocalizedFormView(UINT templateId, QWidget* parent)
    : QWidget(parent), CLocalizedWindow(templateId) {
    setTemplateId(this, templateId);
}

CLocalizedFormView::~CLocalizedFormView() = default;

QWidget* CLocalizedFormView::GetDlgItem(int id) const { return nomi::ui::GetDlgItem(this, id); }

void CLocalizedFormView::OnInitialUpdate() {
    CollectControlIds();
    LocalizeControls();
    LocalizeCaption();
}

void CLocalizedFormView::InitialUpdate() {
    if (m_initialised)
        return;
    // Set before the call, so that a nested InitialUpdate from within OnInitialUpdate returns at
    // once.
    m_initialised = true;
    OnInitialUpdate();
}

void CLocalizedFormView::showEvent(QShowEvent* event) {
    InitialUpdate();
    QWidget::showEvent(event);
}
