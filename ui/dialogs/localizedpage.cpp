/*
 * Prepares a settings page on its first show: the data goes to the controls, then the texts are
 * localized and fitted; later shows skip this and keep what the user entered.
 */
#include "ui/dialogs/localizedpage.h"

#include "ui/base/controlid.h"

using namespace nomi::ui;

CLocalizedPropertyPage::CLocalizedPropertyPage(UINT templateId, UINT captionId, QWidget* parent)
    : QWidget(parent), CLocalizedWindow(templateId), m_captionId(captionId) {
    setTemplateId(this, templateId);
}

CLocalizedPropertyPage::~CLocalizedPropertyPage() = default;

bool CLocalizedPropertyPage::UpdateData(bool saveAndValidate) { return DoDataExchange(saveAndValidate); }

QWidget* CLocalizedPropertyPage::GetDlgItem(int id) const { return nomi::ui::GetDlgItem(this, id); }

bool CLocalizedPropertyPage::DoDataExchange(bool) { return true; }

bool CLocalizedPropertyPage::OnInitDialog() {
    CollectControlIds();
    // An override of DoDataExchange decides this result; the default exchange moves nothing and
    // returns true.
    const bool result = UpdateData(false);
    LocalizeControls();
    LocalizeCaption();
    return result;
}

void CLocalizedPropertyPage::showEvent(QShowEvent* event) {
    if (!m_initialised) {
        m_initialised = true;
        OnInitDialog();
        nomi::ui::fitControlTexts(this);
    }
    QWidget::showEvent(event);
}
