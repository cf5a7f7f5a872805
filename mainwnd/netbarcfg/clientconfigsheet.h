/*
 * Declares a property sheet with three pages and the context that connects them to their data. The
 * sheet hands its context to the pages it creates; a page takes the configuration and the database
 * from it and falls back to the running program's objects where it is empty. The pages share one
 * pattern, overriding OnInitDialog to load, DoDataExchange to move edit values and OnOK to save,
 * with members holding the values in between.
 */
#pragma once
// CClientConfigPropertySheet: the options of the café's client PCs kept in
// systemconfig (caption text 308): common options, bundle time and
// maintenance. Each page loads its own CClientConfig and, on OK, writes
// only the values that changed. The terminal volume is the exception: it
// is stored and sent to every terminal as soon as an entry is chosen.

#include "core/netbar/clientconfig.h"
#include "ui/dialogs/localizedpage.h"
#include "ui/dialogs/localizedpropertysheet.h"

#include <functional>

// Pointers and references need no more than these declarations. CClientConfig is a member by value
// in the pages, so its header has to be included.
class CNetBarConfig;
class CNomiDAL;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

// What the pages share: the configuration, the database of their
// CClientConfig and the volume broadcast (empty: the local server's).
struct ClientConfigContext {
    // Null selects the singleton. The object is not owned and must outlive the pages, which keep a
    // reference to it.
    CNetBarConfig* netBar = nullptr;
    CNomiDAL* dal = nullptr;
    // Receives the volume in percent, 0 to 100 in steps of 10.
    std::function<void(int volume)> sendVolumeAll;
};

class CClientConfigCommonPage : public CLocalizedPropertyPage {
    Q_OBJECT
public:
    // The numbers given to the controls when the constructor creates them. Captions that no other
    // code looks up are created with a bare number instead.
    enum {
        IDD = 205,
        IDC_CHECK_CHANGETEMP = 1394,
        IDC_CHECK_CHANGEMEMBER = 1395,
        IDC_CHECK_SUSPEND = 1409,
        IDC_CHECK_SHOWUSETIME = 1402,
        IDC_CHECK_AUTOCHECKIN = 1454,
        IDC_COMBO_VOLUME = 1542,
        IDC_EDIT_DELAY = 1159,
        IDC_COMBO_SHUTDOWN = 1157,
        IDC_EDIT_NOENOUGH = 1463,
        IDC_COMBO_LOGINSTYLE = 1149,
        IDC_STATIC_LOGINSTYLE = 1344,
    };
    explicit CClientConfigCommonPage(const ClientConfigContext& context, QWidget* parent = nullptr);
    void OnOK() override;
    QComboBox* VolumeList() const { return m_volume; }

protected:
    bool OnInitDialog() override;
    bool DoDataExchange(bool saveAndValidate) override;

private:
    void OnVolumeChosen(int index);

    // Kept as a copy because OnVolumeChosen needs the callback long after the sheet's constructor,
    // and with it the sheet's own context parameter, has ended.
    ClientConfigContext m_context;
    CNetBarConfig& m_netBar;
    CClientConfig m_client;
    bool m_loaded = false;
    // Positions in the two lists; -1 means nothing is selected and is not saved.
    int m_loginStyle = 0, m_shutDown = 0;
    unsigned m_delay = 0, m_noEnough = 0;
    QCheckBox *m_changeTemp, *m_changeMember, *m_suspend, *m_showUseTime, *m_autoCheckIn;
    QComboBox *m_volume, *m_shutDownList, *m_loginStyleList;
    QLineEdit *m_delayEdit, *m_noEnoughEdit;
    // Kept so that the caption can be hidden together with its list.
    QLabel* m_loginStyleLabel;
};

class CClientConfigBundleTimePage : public CLocalizedPropertyPage {
    Q_OBJECT
public:
    enum {
        IDD = 312,
        IDC_CHECK_ALLOWBUNDLE = 1408,
        IDC_COMBO_TEMPEND = 1461,
        IDC_COMBO_MEMBEREND = 1462,
        IDC_EDIT_LIMIT = 1493,
    };
    explicit CClientConfigBundleTimePage(const ClientConfigContext& context, QWidget* parent = nullptr);
    void OnOK() override;

protected:
    bool OnInitDialog() override;
    bool DoDataExchange(bool saveAndValidate) override;

private:
    CNetBarConfig& m_netBar;
    CClientConfig m_client;
    // In minutes; OnOK stores 50 in place of 0.
    unsigned m_limit = 0;
    QCheckBox* m_allow;
    QComboBox *m_tempEnd, *m_memberEnd;
    QLineEdit* m_limitEdit;
};

class CClientCOnfigUnlockPage : public CLocalizedPropertyPage {
    Q_OBJECT
public:
    enum {
        IDD = 314,
        IDC_EDIT_PASSWORD = 1048,
        IDC_EDIT_UNLOCKMINUTES = 1341,
        IDC_EDIT_HARDWAREMINUTES = 1342,
        IDC_STATIC_UNLOCK = 1345,
        IDC_STATIC_HARDWARE = 1254,
    };
    explicit CClientCOnfigUnlockPage(const ClientConfigContext& context, QWidget* parent = nullptr);
    void OnOK() override;

protected:
    bool OnInitDialog() override;
    bool DoDataExchange(bool saveAndValidate) override;

private:
    CNetBarConfig& m_netBar;
    CClientConfig m_client;
    // The content of the masked edit: the stored digest after loading, the user's text once it has
    // been changed and read back.
    QString m_password;
    unsigned m_unlock = 0, m_hardware = 0;
    QLineEdit *m_passwordEdit, *m_unlockEdit, *m_hardwareEdit;
};

class CClientConfigPropertySheet : public CLocalizedPropertySheet {
    Q_OBJECT
public:
    enum { IDS_CAPTION = 308 };
    // The default context is empty, so the pages then use the singleton configuration and the
    // local server's broadcast.
    explicit CClientConfigPropertySheet(QWidget* parent = nullptr, ClientConfigContext context = {});
    ~CClientConfigPropertySheet() override;

    CClientConfigCommonPage* CommonPage() const { return m_common; }
    CClientConfigBundleTimePage* BundleTimePage() const { return m_bundle; }
    CClientCOnfigUnlockPage* UnlockPage() const { return m_unlock; }

private:
    CClientConfigCommonPage* m_common;
    CClientConfigBundleTimePage* m_bundle;
    CClientCOnfigUnlockPage* m_unlock;
};
