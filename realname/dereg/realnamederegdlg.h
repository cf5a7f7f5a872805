#pragma once
// CRealNameDeRegDlg (template 276): the cashier types the account of a
// temporary card and de-registers it from the real-name system. A member's
// card is sent to the check-out dialog instead. The dialog stays open after
// each OK; only close or cancel end it.

#include "ui/dialogs/cashierdialog.h"

#include <functional>

class QLineEdit;

class CRealNameDeRegDlg : public CCashierDialog {
    Q_OBJECT
public:
    enum { IDD = 276, IDC_EDIT_ACCOUNT = 1273, IDC_STATIC_ACCOUNT = 1274 };

    // The center's answer about an account: its status (-1 when no answer
    // came), the status text and the member id (0 for a card without one).
    struct CardAnswer {
        int status = -1;
        QString statusText;
        int memberId = 0;
    };
    struct Hooks {
        std::function<CardAnswer(const QString& account)> checkCard;
        std::function<void(const QString& account)> openCheckOut;
        std::function<int(const QString& account)> deregister;
    };

    explicit CRealNameDeRegDlg(QWidget* parent = nullptr);
    // Tests give their own; by default the center, the check-out dialog and
    // the real-name facade.
    void SetHooks(Hooks hooks) { m_hooks = std::move(hooks); }
    QLineEdit* AccountEdit() const { return m_edit; }

protected:
    bool OnInitDialog() override;
    bool DoDataExchange(bool saveAndValidate) override;
    bool OnCommand(int id) override;
    void OnOK() override;

private:
    QLineEdit* m_edit = nullptr;
    QString m_strAccount;
    Hooks m_hooks;
};
