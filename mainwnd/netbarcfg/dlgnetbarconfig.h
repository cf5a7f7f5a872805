#pragma once
// CDlgNetbarConfig: sets up this cash register against its café and the
// billing center (template 207): café id and key, main center address and
// port, cash register id, management password and the emergency-mode kind.
// OK stores the values; the check stores them too, asks the café's local
// server to take over the center settings and, only when it confirms,
// tells the terminal server that the configuration changed (command 74)
// and asks the center whether it knows this cash register (its number for
// this PC's adapter address): a register the center does not know could
// not log in, and the check says so with the number.
// Ctrl+F1 opens the other settings (CConfigOfOther).

#include "ui/dialogs/cashierdialog.h"

#include <functional>

class CCashierConfig;
class CNetBarConfig;
class CNomiDAL;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace nomi::mainwnd {

// What the center says of a cash register number for this PC.
struct RegisterAnswer {
    enum Kind {
        Known,        // the center takes the number from this PC
        Unknown,      // the center knows no register of the number
        OtherMachine, // the number is registered for another adapter address
        NoAnswer,     // the center did not answer, or answered otherwise
    };
    Kind kind = NoAnswer;
    // The center's wording where it answered otherwise (or the link's text
    // where it did not answer).
    QString why;
};

// Asks the center, through the center link, whether it knows the cash
// register of this number for this PC.
RegisterAnswer AskCenterAboutRegister(int cashRegisterId);

} // namespace nomi::mainwnd

class CDlgNetbarConfig : public CCashierDialog {
    Q_OBJECT
public:
    enum {
        IDD = 207,
        IDC_EDIT_NETBARID = 1170,
        IDC_EDIT_PSK = 1164,
        IDC_EDIT_MAINHOST = 1165,
        IDC_EDIT_MAINPORT = 1166,
        IDC_BUTTON_CHECK = 1167,
        IDC_STATIC_NAME = 1217,
        IDC_STATIC_MANAGER = 1255,
        IDC_STATIC_TEL = 1189,
        IDC_EDIT_CASHREGISTER = 1216,
        IDC_EDIT_MAC = 1251,
        IDC_RADIO_KIND0 = 1500,
        IDC_RADIO_KIND1 = 1501,
        IDC_RADIO_KIND2 = 1502,
        IDC_EDIT_BOSSPWD = 1048,
        IDC_BUTTON_ALLCHECKOUT = 1042,
        IDS_INPUTERROR = 166,
        IDS_NOHTTP = 216,
        IDS_CHECKFAILED = 217,
        IDS_CHECKOK = 249,
        // The check's word on this cash register (its number, and for the
        // other machine this PC's MAC; the no-answer text the reason).
        IDS_REGISTER_KNOWN = 9524,
        IDS_REGISTER_UNKNOWN = 9521,
        IDS_REGISTER_OTHER_PC = 9522,
        IDS_REGISTER_NO_ANSWER = 9523,
    };

    // What the dialog reaches beyond its configuration; empty members take
    // the program's own (the sync request, the terminal server, the all
    // check-out, the other settings).
    struct Hooks {
        std::function<int(const CNetBarConfig&)> synchronize;
        std::function<void()> sendConfigChanged;
        std::function<void(QWidget*)> allCheckOut;
        std::function<void(QWidget*)> otherSettings;
        // This PC's LAN address ("00-11-..." allowed).
        std::function<QString()> localMac;
        // The center's word on a cash register number.
        std::function<nomi::mainwnd::RegisterAnswer(int)> askRegister;
    };

    // Null arguments: the program's configuration, settings and database.
    explicit CDlgNetbarConfig(QWidget* parent = nullptr, CNetBarConfig* netBar = nullptr,
                              CCashierConfig* config = nullptr, CNomiDAL* dal = nullptr, Hooks hooks = {});
    ~CDlgNetbarConfig() override;

    QLineEdit* Edit(int id) const;
    QRadioButton* Radio(int kind) const;
    QPushButton* CheckButton() const { return m_check; }
    QLabel* NameLabel() const { return m_name; }
    QLabel* ManagerLabel() const { return m_manager; }
    QLabel* TelLabel() const { return m_tel; }
    int LocalModeKind() const { return m_kind; }
    // The last balloon text (also shown).
    QString LastBalloon() const { return m_lastBalloon; }

    // The check button's work (also for tests).
    void OnBnClickedCheck();

protected:
    bool OnInitDialog() override;
    bool DoDataExchange(bool saveAndValidate) override;
    bool OnCommand(int id) override;
    void OnOK() override;

private:
    void LoadValues();
    // The values of the edits, checked; false (text 166 shown) when the
    // center or the request cannot take them.
    bool ValidValues(bool forCheck);
    void StoreValues();
    void Balloon(int textId, bool error);
    void Balloon(const QString& text, bool error);
    // After a confirmed synchronisation: the center's word on the register.
    void TellRegister(int cashRegisterId);

    CNetBarConfig& m_netBar;
    CCashierConfig& m_config;
    CNomiDAL* m_dal;
    Hooks m_hooks;

    int m_netBarId = 0;
    QString m_psk;
    QString m_mainHost;
    int m_mainPort = 0;
    QString m_mainPath;
    QString m_cashRegister;
    QString m_bossPwd;
    QString m_storedBossPwd;
    int m_kind = 0;
    QString m_lastBalloon;

    QLineEdit* m_editNetBarId;
    QLineEdit* m_editPsk;
    QLineEdit* m_editHost;
    QLineEdit* m_editPort;
    QLineEdit* m_editCashRegister;
    QLineEdit* m_editMac;
    QLineEdit* m_editBossPwd;
    QPushButton* m_check;
    QLabel* m_name;
    QLabel* m_manager;
    QLabel* m_tel;
    QRadioButton* m_radios[3];
};

namespace nomi::mainwnd {

// The dialog as the login window opens it (by itself for a café without
// its id or key, or from its settings button after the boss password): on
// the configuration, settings and database of the cashier logging in.
// True when it ended with OK.
bool OpenNetbarConfigFromLogin(CDlgNetbarConfig::Hooks hooks);

} // namespace nomi::mainwnd
