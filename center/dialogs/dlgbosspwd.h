#pragma once
// The boss (café administrator) password dialogs. CDlgBossPwd (template
// 195) guards a right the cashier lacks or a protected setting;
// CDlgBossPwdEx (template 342) asks before the program enters local mode.
// Both end with OK only after the correct password; a wrong one empties
// the edit and shows "密码错误" at it, without a limit on tries.
//
// BossPasswordPrompt offers CDlgBossPwd to the rights checks.

#include "core/rights/operatorrights.h"
#include "ui/dialogs/cashierdialog.h"

#include <functional>

class QLineEdit;

class CBossPwdDialog : public CCashierDialog {
    Q_OBJECT
public:
    enum { IDC_EDIT_PWD = 1048 };

    // The stored digest the typed password is checked against; default:
    // the net-bar configuration's.
    void SetDigestSource(std::function<QString()> source) { m_digest = std::move(source); }
    // Or a check of the typed password given by the caller.
    void SetPasswordCheck(std::function<bool(const QString&)> check) { m_check = std::move(check); }
    QLineEdit* PasswordEdit() const { return m_edit; }

protected:
    CBossPwdDialog(nomi::ui::UINT templateId, QWidget* parent);
    bool OnInitDialog() override;
    bool DoDataExchange(bool saveAndValidate) override;
    bool OnCommand(int id) override;
    void OnOK() override;

    QLineEdit* m_edit = nullptr;
    QString m_strPwd;

private:
    std::function<QString()> m_digest;
    std::function<bool(const QString&)> m_check;
};

class CDlgBossPwd : public CBossPwdDialog {
    Q_OBJECT
public:
    enum { IDD = 195, IDC_STATIC_TEXT = 1486 };
    explicit CDlgBossPwd(QWidget* parent = nullptr);
};

class CDlgBossPwdEx : public CBossPwdDialog {
    Q_OBJECT
public:
    enum { IDD = 342, IDC_STATIC_NOTE = 1477, IDC_STATIC_CONFIRM = 1497, IDC_STATIC_LABEL = 1486 };
    explicit CDlgBossPwdEx(QWidget* parent = nullptr);
};

namespace nomi::center {

// The question before local mode is entered: CDlgBossPwdEx over the main
// window; true when it ended with the correct password.
bool AskLocalModeBossPassword();

// The rights checks' prompt: CDlgBossPwd over the main window.
class BossPasswordPrompt final : public nomi::core::IBossPasswordPrompt {
public:
    bool Ask(const std::function<bool(const QString& typed)>& isCorrect) override;
};

} // namespace nomi::center
