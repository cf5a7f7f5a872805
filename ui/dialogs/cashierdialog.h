#pragma once
// CCashierDialog: the base of the program's dialogs. Beyond the localized
// texts it gives its dialogs eight fonts, a balloon tip pointing at a
// control, the message-box helpers and a delayed end. Enter does nothing
// unless the derived dialog handles the OK command (id 1) itself; Esc and
// the close box end the dialog with IDCANCEL.

#include "core/util/textformat.h"
#include "ui/dialogs/localizeddialog.h"
#include "core/text/stringcontainer.h"

#include <QFont>
#include <QPointer>
#include <QRect>

#include <array>

class CPPToolTip;

class CCashierDialog : public CLocalizedDialog {
    Q_OBJECT
public:
    CCashierDialog(nomi::ui::UINT templateId, QWidget* parent = nullptr);
    ~CCashierDialog() override;

    // The program's message box with this dialog as parent; the text wraps
    // by the desk's one rule (CMsgBoxDlg); a null caption keeps the box's own.
    int MsgBox(const QString& text, nomi::ui::UINT style = nomi::ui::MB_OK, const QString& caption = QString());
    int MsgBoxById(nomi::ui::UINT textId, nomi::ui::UINT style = nomi::ui::MB_OK, const QString& caption = QString());
    // The text formatted (nomi::util::formatText), shown without a caption.
    template <typename... Args>
    int MsgBoxFormat(nomi::ui::UINT style, const nomi::util::TextFormat& format, const Args&... args) {
        return MsgBox(nomi::util::formatText(format, args...), style);
    }

    // The balloon points at the control, or at the OK button (id 1) when the
    // dialog has no such control or named none.
    void SetTipAnchor(nomi::ui::UINT controlId);
    void ShowBalloonTip(const QString& text, bool error = true);
    void ShowBalloonTipById(nomi::ui::UINT textId, bool error = true);
    void ShowBalloonTipAt(nomi::ui::UINT textId, nomi::ui::UINT controlId, bool error = true);
    template <typename... Args>
    void ShowBalloonTipFormat(const nomi::util::TextFormat& format, const Args&... args) {
        ShowBalloonTip(nomi::util::formatText(format, args...), false);
    }

    // Gives font 1 to every edit control of the dialog.
    void SetEditFont();

    // Ends the dialog with the result shortly (10 ms) after the current event.
    void EndDialogLater(int result);

    // Fonts 1..8 (created when the dialog is first shown).
    const QFont& GetFont(int number) const;
    CPPToolTip* GetToolTip() const { return m_toolTip; }
    QRect GetTipAnchor() const { return m_tipAnchor; }

protected:
    bool OnInitDialog() override;
    // A balloon shown before the dialog stood in its place (from
    // OnInitDialog) points at its control again once it does.
    void showEvent(QShowEvent* event) override;
    void OnOK() override;
    void OnCancel() override;
    bool PreTranslateMessage(QObject* target, QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    int m_delayedResult = nomi::ui::IDCANCEL;
    int m_endTimer = 0;
    std::array<QFont, 8> m_fonts;
    // Shows the balloon shown last again, at its control where it stands
    // now.
    void placeTipAgain();

    CPPToolTip* m_toolTip = nullptr;
    QRect m_tipAnchor;
    // What the anchor was taken from (null: the dialog itself), and the
    // balloon shown last.
    QPointer<QWidget> m_tipControl;
    QString m_tipText;
    bool m_tipError = false;
};
