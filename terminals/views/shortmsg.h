#pragma once
// Short messages: the send-message dialog (to chosen terminals, an area,
// all areas or the other cashier desks, with the quick messages of
// NomiConfig/QuickMsg.txt), the view of the messages the terminals sent,
// and the screen-unlock dialog that asks for the maintenance password.
//
// The dialog's targets are (term id, IP) keys, looked up in the terminal
// list only when the message is sent.

#include <QDateTime>
#include <QList>
#include <QStringList>

#include <functional>

#include "core/db/backgroundread.h"
#include "ui/dialogs/cashierdialog.h"
#include "ui/dialogs/cashierformview.h"

class CLocalServer;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableWidget;

class CShortMsgDlg : public CCashierDialog {
    Q_OBJECT
public:
    enum {
        IDD = 157, IDC_MESSAGE = 1049, IDC_SCOPE = 1050, IDC_SEND = 1052, IDC_CLOSE = 1053,
        ID_QUICK_FIRST = 32100, ID_QUICK_LAST = 32200, ID_EDIT_QUICK = 32878, kMaxLength = 120,
    };
    // Scope item data.
    enum { ScopeSelected = 200, ScopeOtherDesks = 100, ScopeAllAreas = 0 };

    CShortMsgDlg(CLocalServer* server, QWidget* parent = nullptr);

    // 0 free, 1 the listed terminals, 2 the other cashier desks.
    void SetTargetMode(int mode) { m_targetMode = mode; }
    void AddTarget(const QString& termId, const QString& ip) { m_targets.append({termId, ip}); }
    int TargetCount() const { return int(m_targets.size()); }

    // The quick messages of QuickMsg.txt (at most 101 can be chosen).
    static QStringList ReadQuickMessages();
    // The quick-message menu (built afresh); the caller owns it.
    QMenu* BuildQuickMenu();
    void ChooseQuickMessage(int index);

    // Sends the typed message by the chosen scope and closes with OK;
    // a blank message opens the quick-message menu instead. False when
    // nothing was sent.
    bool Send();

    QLineEdit* MessageEdit() const { return m_message; }
    QComboBox* ScopeCombo() const { return m_scope; }
    // Set in tests: the quick-message menu is built but not shown.
    void SetShowMenus(bool show) { m_showMenus = show; }
    int QuickMenusShown() const { return m_quickMenus; }

protected:
    bool OnInitDialog() override;
    bool DoDataExchange(bool saveAndValidate) override;
    bool OnCommand(int id) override;
    bool PreTranslateMessage(QObject* target, QEvent* event) override;

private:
    struct Key {
        QString termId, ip;
    };
    CLocalServer* m_server;
    QLineEdit* m_message;
    QComboBox* m_scope;
    QString m_text;
    QList<Key> m_targets;
    int m_targetMode = 0;
    QStringList m_quick;
    bool m_showMenus = true;
    int m_quickMenus = 0;
};

class CShortMsgView : public CCashierFormView {
    Q_OBJECT
public:
    enum { IDD = 275, IDC_START = 1196, IDC_END = 1197, IDC_QUERY = 1067, IDC_RESULT = 1073, IDC_LIST = 1388 };

    CShortMsgView(CLocalServer* server, QWidget* parent = nullptr);

    void ResetPeriod();
    // Reads the messages of the period on a worker (the view says that it
    // searches and the query button stops the read); while a read runs,
    // stops it. A read that fails says so, never "0 messages".
    void Query();
    void StopQuery();
    bool IsReading() const { return m_read.IsRunning(); }
    QPushButton* QueryButton() const { return m_query; }
    // Answer the sender of the row (double click).
    void Reply(int row);

    QDateTimeEdit* StartEdit() const { return m_start; }
    QDateTimeEdit* EndEdit() const { return m_end; }
    QTableWidget* List() const { return m_list; }
    QLabel* Result() const { return m_result; }
    // The dialog the reply opens (tests look at it before it runs).
    std::function<void(CShortMsgDlg&)> beforeReply;

protected:
    void OnInitialUpdate() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showMessages(const QList<CClientShortMsgInfo>& messages);
    void setResult(const QString& text, bool failed);

    CLocalServer* m_server;
    QDateTimeEdit* m_start;
    QDateTimeEdit* m_end;
    QPushButton* m_query;
    QTableWidget* m_list;
    QLabel* m_result;
    QString m_queryText;
    nomi::core::BackgroundRead m_read;
};

class CUnlockScreenDlg : public CCashierDialog {
    Q_OBJECT
public:
    enum { IDD = 324, IDC_PASSWORD = 1048 };
    explicit CUnlockScreenDlg(QWidget* parent = nullptr);
    QString GetPassword() const { return m_password; }
    QLineEdit* PasswordEdit() const { return m_edit; }

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    QLineEdit* m_edit;
    QString m_password;
};
