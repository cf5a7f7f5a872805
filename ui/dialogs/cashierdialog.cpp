/*
 * Gives derived dialogs their fonts, a balloon tip and message boxes on top of CLocalizedDialog.
 * The first show runs OnInitDialog, which fills the fonts and prepares the tip;
 * PreTranslateMessage then offers events to the tip before the base class. ShowBalloonTip keeps
 * the text, the error flag and the anchor, so that placeTipAgain can repeat the balloon once the
 * dialog has reached its place. EndDialogLater and timerEvent share m_endTimer, where 0 means that
 * no end is pending.
 */
#include "ui/dialogs/cashierdialog.h"

#include "ui/base/controlid.h"
#include "ui/base/guifont.h"
#include "ui/dialogs/balloontip.h"
#include "ui/msgbox/msgboxdlg.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>
#include <QTimerEvent>

using namespace nomi::ui;

namespace {
constexpr int kEndDelayMs = 10;
} // namespace

CCashierDialog::CCashierDialog(UINT templateId, QWidget* parent) : CLocalizedDialog(templateId, parent) {}

CCashierDialog::~CCashierDialog() = default;

bool CCashierDialog::OnInitDialog() {
    CLocalizedDialog::OnInitDialog();

    struct FontDef {
        int size;
        int weight;
        bool underline;
    };
    // Entry i becomes font number i + 1 of GetFont. The loop below runs over m_fonts, so the table
    // needs at least as many entries as that array.
    static constexpr FontDef fontDefs[8] = {{15, 500, false}, {13, 500, false}, {12, 400, false}, {12, 600, false},
                                      {15, 600, false}, {12, 400, true},  {22, 900, false}, {22, 900, true}};
    for (size_t i = 0; i < m_fonts.size(); ++i)
        m_fonts[i] = CreateGuiFont(fontDefs[i].size, fontDefs[i].weight, fontDefs[i].underline);

    // ShowBalloonTip may have created the tip before the first show; that one is kept and only
    // gets its look here.
    if (m_toolTip == nullptr)
        m_toolTip = new CPPToolTip(this);
    m_toolTip->UseCashierLook();
    return true;
}

const QFont& CCashierDialog::GetFont(int number) const {
    // Numbers count from 1 and are clamped: 3 gives m_fonts[2], 0 gives m_fonts[0] and 12 gives
    // m_fonts[7].
    return m_fonts[static_cast<size_t>(qBound(1, number, 8) - 1)];
}

// Left empty on purpose of the override: the base version would transfer the data and end the
// dialog with IDOK.
void CCashierDialog::OnOK() {}

void CCashierDialog::OnCancel() { done(IDCANCEL); }

bool CCashierDialog::PreTranslateMessage(QObject* target, QEvent* event) {
    if (m_toolTip != nullptr && m_toolTip->RelayEvent(target, event))
        return true; // Escape took the tip away, not the dialog
    return CLocalizedDialog::PreTranslateMessage(target, event);
}

int CCashierDialog::MsgBox(const QString& text, UINT style, const QString& caption) {
    CMsgBoxDlg dlg(this);
    dlg.SetText(text, true);
    dlg.m_nStyle = style;
    // Tests for null, not for empty: an empty but non-null caption still replaces the box's own.
    if (!caption.isNull())
        dlg.m_strCaption = caption;
    return dlg.DoModal();
}

int CCashierDialog::MsgBoxById(UINT textId, UINT style, const QString& caption) {
    return MsgBox(LoadText(textId), style, caption);
}

void CCashierDialog::SetTipAnchor(UINT id) {
    QWidget* control = GetDlgItem(static_cast<int>(id));
    if (control == nullptr)
        control = GetDlgItem(IDOK);
    // Null when the dialog has neither the control nor an OK button; the anchor is then the
    // dialog's own rectangle, in screen coordinates like the others.
    m_tipControl = control;
    if (control != nullptr)
        m_tipAnchor = QRect(control->mapToGlobal(QPoint(0, 0)), control->size());
    else
        m_tipAnchor = QRect(mapToGlobal(QPoint(0, 0)), size());
}

void CCashierDialog::showEvent(QShowEvent* event) {
    // On the first show this runs OnInitDialog, so a balloon shown there is already visible to the
    // check below.
    CLocalizedDialog::showEvent(event);
    // The dialog takes its place on the screen as it shows: a balloon its
    // set-up showed is placed again once it has.
    if (m_toolTip != nullptr && m_toolTip->IsVisible())
        QTimer::singleShot(0, this, [this] { placeTipAgain(); });
}

void CCashierDialog::placeTipAgain() {
    // Runs later from the event loop, when the balloon or the dialog may already be hidden again.
    if (m_toolTip == nullptr || !m_toolTip->IsVisible() || !isVisible())
        return;
    const QRect anchor = m_tipControl != nullptr
                             ? QRect(m_tipControl->mapToGlobal(QPoint(0, 0)), m_tipControl->size())
                             : QRect(mapToGlobal(QPoint(0, 0)), size());
    if (anchor == m_tipAnchor && m_toolTip->Anchor() == anchor)
        return;
    m_tipAnchor = anchor;
    m_toolTip->ShowCashierTip(m_tipAnchor, m_tipText, m_tipError, BalloonKeepClear::Of(window()));
}

void CCashierDialog::ShowBalloonTip(const QString& text, bool error) {
    if (m_toolTip == nullptr)
        m_toolTip = new CPPToolTip(this);
    // A tip whose dialog named no control points at the OK button, as for a
    // control the dialog does not have, never at the screen's corner.
    if (m_tipAnchor.isNull())
        SetTipAnchor(IDOK);
    m_tipText = text;
    m_tipError = error;
    // Beside the control, clear of the dialog's other controls where the
    // screen leaves room.
    m_toolTip->ShowCashierTip(m_tipAnchor, text, error, BalloonKeepClear::Of(window()));
    if (isVisible())
        activateWindow();
}

void CCashierDialog::ShowBalloonTipById(UINT textId, bool error) { ShowBalloonTip(LoadText(textId), error); }

void CCashierDialog::ShowBalloonTipAt(UINT textId, UINT controlId, bool error) {
    // The anchor must be set first, because ShowBalloonTip reads it; it also stays in force for
    // later tips that name no control.
    SetTipAnchor(controlId);
    ShowBalloonTipById(textId, error);
}

void CCashierDialog::SetEditFont() {
    // Needs the fonts made by OnInitDialog; before that, m_fonts[0] is still a default QFont.
    for (QWidget* control : controlsOf(this))
        if (qobject_cast<QLineEdit*>(control) || qobject_cast<QPlainTextEdit*>(control) ||
            qobject_cast<QTextEdit*>(control))
            control->setFont(m_fonts[0]);
}

void CCashierDialog::EndDialogLater(int result) {
    m_delayedResult = result;
    // A second call before the timer fires restarts the delay, and only the last result counts.
    if (m_endTimer != 0)
        killTimer(m_endTimer);
    m_endTimer = startTimer(kEndDelayMs);
}

void CCashierDialog::timerEvent(QTimerEvent* event) {
    CLocalizedDialog::timerEvent(event);
    if (event->timerId() == m_endTimer) {
        // A Qt timer repeats until it is killed, so it is stopped and forgotten before done() ends
        // the dialog.
        killTimer(m_endTimer);
        m_endTimer = 0;
        done(m_delayedResult);
    }
}
