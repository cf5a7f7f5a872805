/*
 * Runs a code-built dialog through a fixed life cycle. The first showEvent wires the controls with
 * prepare and then calls OnInitDialog, which transfers the data and sets the texts. Button clicks
 * arrive at OnCommand, which hands OK and Cancel to their virtual handlers, while accept and
 * reject lead to the same handlers. The event filter gives PreTranslateMessage the first look at
 * events.
 */
#include "ui/dialogs/localizeddialog.h"

#include "ui/base/controlid.h"

#include <QAbstractButton>
#include <QPushButton>

using namespace nomi::ui;

CLocalizedDialog::CLocalizedDialog(UINT templateId, QWidget* parent)
    : QDialog(parent), CLocalizedWindow(templateId) {
    setTemplateId(this, templateId);
}

CLocalizedDialog::~CLocalizedDialog() = default;

int CLocalizedDialog::DoModal() { return exec(); }

bool CLocalizedDialog::UpdateData(bool saveAndValidate) { return DoDataExchange(saveAndValidate); }

QWidget* CLocalizedDialog::GetDlgItem(int id) const { return nomi::ui::GetDlgItem(this, id); }

bool CLocalizedDialog::DoDataExchange(bool) { return true; }

bool CLocalizedDialog::OnInitDialog() {
    CollectControlIds();
    const bool result = UpdateData(false);
    LocalizeControls();
    if (LocalizeCaption())
        UpdateData(false);
    // Reports the first transfer; the result of the repeated one is not used.
    return result;
}

void CLocalizedDialog::OnOK() {
    // A failed exchange leaves the dialog open.
    if (UpdateData(true))
        done(IDOK);
}

void CLocalizedDialog::OnCancel() { done(IDCANCEL); }

bool CLocalizedDialog::OnCommand(int id) {
    if (id == IDOK) {
        OnOK();
        return true;
    }
    if (id == IDCANCEL) {
        OnCancel();
        return true;
    }
    return false;
}

bool CLocalizedDialog::PreTranslateMessage(QObject*, QEvent*) { return false; }

void CLocalizedDialog::accept() { OnOK(); }

// QDialog calls this for Esc and the close box. An OnCancel override must end the dialog with
// done(), since calling reject() from there would recurse.
void CLocalizedDialog::reject() { OnCancel(); }

// Wires the buttons to OnCommand and routes the events of the dialog and its
// controls through PreTranslateMessage.
void CLocalizedDialog::prepare() {
    installEventFilter(this);
    bool hasDefault = false;
    QPushButton* okButton = nullptr;
    for (QWidget* control : controlsOf(this)) {
        control->installEventFilter(this);
        auto* button = qobject_cast<QAbstractButton*>(control);
        if (button == nullptr || controlId(control) == kNoControlId)
            continue;
        const int id = controlId(control);
        // The id is captured now, so changing a control's id later does not change the command it
        // sends.
        connect(button, &QAbstractButton::clicked, this, [this, id] { OnCommand(id); });
        if (auto* push = qobject_cast<QPushButton*>(button)) {
            hasDefault = hasDefault || push->isDefault();
            if (id == IDOK)
                okButton = push;
        }
    }
    // As in a dialog template, OK is the default button unless another is.
    if (!hasDefault && okButton != nullptr)
        okButton->setDefault(true);
}

void CLocalizedDialog::showEvent(QShowEvent* event) {
    if (!m_initialised) {
        m_initialised = true;
        // Runs before OnInitDialog, so controls created there get neither the click wiring nor the
        // event filter.
        prepare();
        OnInitDialog();
        // Comes last, when the controls have their final texts.
        fitControlTexts(this);
    }
    QDialog::showEvent(event);
}

bool CLocalizedDialog::eventFilter(QObject* watched, QEvent* event) {
    if (PreTranslateMessage(watched, event))
        return true;
    return QDialog::eventFilter(watched, event);
}
