#pragma once
// CRegisterDlg: opens a new account ("开户"): the holder's identity, member
// or temporary user and class, the account name, the money paid in, a time
// package bought with it and a terminal to start on. The rules themselves
// are in registerrules.h; the dialog's source is split by job: the form
// (registerdlg.cpp), its lists (registerdlg_lists.cpp), the checks at OK
// (registerdlg_checks.cpp), the opening and what follows it
// (registerdlg_opening.cpp) and the identity devices
// (registerdlg_devices.cpp).

#include "core/db/accountrecords.h"
#include "members/dialogs/nddialogbase.h"
#include "members/register/registerrules.h"

#include <QList>
#include <QPair>
#include <QString>

#include <memory>

class CDefineBundleTimeDlg;
class COperationRecord;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;

class CRegisterDlg : public CNDDialogBase {
    Q_OBJECT
public:
    enum { IDD = 160 };
    enum {
        IDC_CUSTOM_BUNDLE = 1042,
        IDC_NAME_EDIT = 1043,
        IDC_PHOTO = 1045,
        IDC_READ_CARD = 1046,
        IDC_SEX = 1058,
        IDC_ID_NUMBER = 1059,
        IDC_ID_TYPE = 1061,
        IDC_AMOUNT = 1062,
        IDC_MEMBER_CLASS = 1063,
        IDC_OWN_CARD = 1064,
        IDC_NO_PRESENT = 1065,
        IDC_SCAN_MENU = 1068,
        IDC_PRINT = 1070,
        IDC_CHOOSE_BUNDLE = 1184,
        IDC_DEPOSIT = 1232,
        IDC_AUTO_NETID = 1304,
        IDC_BUNDLE = 1306,
        IDC_REPRINT = 1311,
        IDC_AMOUNT_LABEL = 1344,
        IDC_TEMP_USER = 1459,
        IDC_MEMBER = 1460,
        IDC_TEMP_CLASS = 1461,
        IDC_COMPUTER = 1474,
        IDC_USER_GROUP = 1486,
        IDC_BUNDLE_GROUP = 1496,
        IDC_BIRTHDAY = 1544,
        IDC_RACE = 1545,
        IDC_EMERGENCY = 1546,
        // labels of the form (no ids of their own in the template)
        IDC_LABEL_NAME = 1700,
        IDC_LABEL_SEX,
        IDC_LABEL_ID_TYPE,
        IDC_LABEL_ID_NUMBER,
        IDC_LABEL_NETID,
        IDC_LABEL_COMPUTER,
        IDC_LABEL_BUNDLE,
    };

    explicit CRegisterDlg(QWidget* parent = nullptr);
    ~CRegisterDlg() override;

    // An identity handed over before the dialog opens (the real-name
    // system's new-user step, a scan).
    void SetIdentityInfo(const CIdentityInfo& info);

    // The identity chosen at OK, for the caller and the tests.
    bool IsTempUser() const { return m_bTempUser; }
    int UserClassId() const { return m_nUserClassId; }
    int Deposit() const { return m_nDeposit; }
    int CreditAmount() const { return m_nCreditAmount; }
    int TimeId() const { return m_nTimeId; }
    int MemberId() const { return int(m_nMemberId); }
    QString Password() const { return m_strPassword; }

protected:
    bool OnInitDialog() override;
    bool DoDataExchange(bool saveAndValidate) override;
    bool OnCommand(int id) override;
    void OnBeforeQuery() override;
    void OnOK() override;

    // The checks at OK, in order; false at the first that fails (shown).
    bool RunChecks();

    void FillIdTypes();
    void SelectIdTypeAndSex();
    void FillClassCombos();
    void ApplyKind(bool tempUser);
    void ReadClassChoice();
    void OnClassChanged();
    void FillBundleCombo();
    // No package: the combo's first entry, nothing to pay for it.
    void ChooseNoBundle();
    void OnBundleChanged();
    void FillComputerCombo();
    void EnableIdentityFields(bool enable);
    void OnAutoNetId();
    bool PreparePassword();
    enum class Duplicate { None, Found, NoDatabase, Failed };
    Duplicate FindOnlineDuplicate();
    void ReportRegister(bool local, int memberId, int present);
    bool RegisterOnline();
    bool RegisterLocal();
    void ShowEmergencyForm();

    // After an opening: the package bought with it, the operation records
    // and voice, the receipts, the identity for the real-name system and
    // the check-in on the chosen terminal.
    bool RunScanCheck();
    void OnCustomBundle();
    void OnChooseBundle();
    bool CustomBundleChosen() const;
    bool ConfirmBundle();
    void ReportRegisterBundle();
    // The operation record of the opening, without its type.
    COperationRecord OpeningRecord(int memberId, int present) const;
    // The placeholders every opening receipt fills.
    QList<QPair<QString, QString>> TicketFields() const;
    void PrintRegisterTicket();
    void PrintRegisterBundleTicket();
    void OnReprint();
    void OnPrintCheck();
    void UploadIdentity();
    void CheckInOnChosenComputer();

    // The custom package, kept while the dialog lives so that its values
    // stay for the next opening of it.
    std::unique_ptr<CDefineBundleTimeDlg> m_CustomBundleDlg;
    int m_nCreditPresent = 0;
    bool m_bBundleConfirmed = false; // the receipt printed was the package's
    QString m_strPCClassName;
    QString m_strTotalMoney;
    QString m_strTaxAmount;

    QComboBox* m_cboSex = nullptr;
    QComboBox* m_cboMemberClass = nullptr;
    QComboBox* m_cboTempClass = nullptr;
    QComboBox* m_cboIdType = nullptr;
    QComboBox* m_cboBundleTime = nullptr;
    QComboBox* m_cboComputer = nullptr;
    QLineEdit* m_edtName = nullptr;
    QLineEdit* m_edtIdNumber = nullptr;
    QLineEdit* m_edtNetId = nullptr;
    QLineEdit* m_edtAmount = nullptr;
    QCheckBox* m_chkAutoNetId = nullptr;
    QCheckBox* m_chkPrint = nullptr;
    QCheckBox* m_chkOwnCard = nullptr;
    QCheckBox* m_chkNoPresent = nullptr;
    QRadioButton* m_rdoTempUser = nullptr;
    QRadioButton* m_rdoMember = nullptr;
    QLabel* m_lblDeposit = nullptr;

    bool m_filling = false;
    bool m_bPrintTicket = false;
    bool m_bOwnIdCard = false;
    bool m_bNoPresent = false;
    int m_nSexIndex = 0;
    QString m_strName;
    QString m_strIdNumber;
    QString m_strCardId;
    QString m_strPassword;
    QString m_strNewNetId;
    QString m_strCardNetId;
    QString m_strNation;
    QString m_strTel;
    QString m_strIdDepart;
    QString m_strAmount;
    bool m_bTempUser = true;
    bool m_bFromScan = false;
    bool m_bFromRealNameCard = false;
    bool m_bIdentityEditable = true;
    bool m_bOtherDocument = false;
    int m_nCreditAmount = 0;
    int m_nIdType = 0;
    int m_nCostExpense = 0;
    int m_nDeposit = 0;
    bool m_bRegistered = false;
    int m_nTimeId = 0;
    int m_nBundleAmount = 0;
    QString m_strBundleStart;
    QString m_strBundleEnd;

    // ---- identity devices, timers, starting over (registerdlg_devices.cpp) ----
public:
    enum {
        ID_SCAN_OTHER = 33008, // scan another document (the scan menu's fourth command)
        kFocusTimer = 1000,    // once, 400 ms after opening: pull the keyboard focus
        kMustScanTimer = 1002, // every 300 ms while scanning is required: keep fields locked
    };
    // The register dialog that is open in the program (null when none).
    static CRegisterDlg* OpenDialog();
    // Runs the dialog; it is the program's open register dialog meanwhile.
    int DoModal();
    // The identity hand-over to the open dialog (in place of the window
    // message): refills the identity fields; returns 0.
    int HandOverIdentity(const CIdentityInfo* info);
    // The scan button's menu (its four commands), owned by the caller.
    QMenu* CreateRegisterScanMenu(QWidget* parent) const;

protected:
    // Called at the end of OnInitDialog: the timers, the open-dialog
    // pointer, the account edit's focus and the ID number's changes.
    void InitDevices();
    // The commands of the scan menu, read card, photo and query; false for
    // any other command.
    bool OnDeviceCommand(int id);
    void OnTimer(int id) override;
    void ShowRegisterScanMenu();
    // Scans a document (kind 1..4) into the identity fields.
    void ScanDocument(int kind);
    void OnReadCard();
    void OnPhoto();
    void OnQueryMember();
    void OnIdNumberChanged();
    // The account edit got the focus: after an opening the form starts over.
    void StartOver();

    bool m_bInIdNumberChange = false;
};
