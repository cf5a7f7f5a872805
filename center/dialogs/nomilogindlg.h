#pragma once
// CNomiLoginDlg (template 154): the skinned, borderless login window of the
// cashier: at start-up and again at a shift change (re-login mode). It logs
// the cashier in at the center through the current cashier, or against the
// local table cashregister while the program is in local mode, explains the
// center's refusals, and on success shows the center's notice, opens its
// pop-up page (http and https only), sets the PC clock to the center's time
// and closes with OK.
//
// Its pictures (background and button faces) carry no words: the heading,
// the labels and the button texts come from the text container and are
// drawn over them. Without its picture files the window paints its own
// background and its buttons draw as text buttons; it keeps the template's
// 318 x 242 pixels in every language.
//
// The settings, whole-house check-out and language dialogs belong to other
// parts of the program; they are reached through LoginDialogActions.

#include "ui/dialogs/cashierdialog.h"

#include <QImage>

#include <functional>

class CBCGPLinkStatic;
class CCashRegisterLoginMethod;
class CImageButton;
class QComboBox;
class QLabel;
class QLineEdit;

namespace nomi::center {

struct LoginDialogActions {
    // The net-bar configuration dialog; true when it ended with OK.
    std::function<bool(QWidget* parent)> netbarConfig;
    // The whole-house check-out dialog.
    std::function<void(QWidget* parent)> allCheckOut;
    // The language dialog.
    std::function<void(QWidget* parent)> languageSelect;
};

// The process-wide actions (none until set: the buttons do nothing).
LoginDialogActions loginDialogActions();
void setLoginDialogActions(const LoginDialogActions& actions);

} // namespace nomi::center

class CNomiLoginDlg : public CCashierDialog {
    Q_OBJECT
public:
    enum {
        IDD = 154,
        IDC_COMBO_ACCOUNT = 1047,
        IDC_EDIT_PWD = 1048,
        IDC_BUTTON_SET = 1178,
        IDC_STATIC_ACCOUNT = 1486,
        IDC_STATIC_PWD = 1487,
        IDC_BUTTON_CHECKOUTALL = 1042,
        IDC_STATIC_LANGUAGE = 1538,
    };

    explicit CNomiLoginDlg(QWidget* parent = nullptr);
    ~CNomiLoginDlg() override;

    void SetReloginMode(int relogin);

    QComboBox* AccountBox() const { return m_cboAccount; }
    QLineEdit* PasswordEdit() const { return m_edtPassword; }
    CImageButton* SettingsButton() const { return m_btnSet; }
    CBCGPLinkStatic* CheckOutAllLink() const { return m_lnkCheckOutAll; }
    // True when the background picture was read (else a painted one shows).
    bool HasBackground() const { return !m_imgBackground.isNull(); }

protected:
    bool OnInitDialog() override;
    bool DoDataExchange(bool saveAndValidate) override;
    bool OnCommand(int id) override;
    void OnOK() override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void loginOk();
    void fillAccountList();
    void refused(int status, CCashRegisterLoginMethod& login);
    void onSettings();
    void placeBottomLinks();

    int m_nRelogin = 0;
    QString m_strPwd;
    QImage m_imgBackground;
    QImage m_imgPainted;
    QComboBox* m_cboAccount = nullptr;
    QLineEdit* m_edtPassword = nullptr;
    CImageButton* m_btnOK = nullptr;
    CImageButton* m_btnCancel = nullptr;
    CImageButton* m_btnSet = nullptr;
    CImageButton* m_btnCheckOutAll = nullptr;
    CBCGPLinkStatic* m_lnkCheckOutAll = nullptr;
    CBCGPLinkStatic* m_lnkLanguage = nullptr;
    QLabel* m_lblHeading = nullptr;
    QLabel* m_lblAccount = nullptr;
    QLabel* m_lblPassword = nullptr;
    bool m_backgroundCopied = false;
};
