#pragma once
// The login window: the manager picks or types a center server, gives an
// account name and password and logs in plainly or with the USB key as a
// second factor. For each USB key the window keeps the account name and the
// password, enciphered under a key only that USB key can derive, in the
// server's section of the settings file. The requests to the center run in
// the background: the window shows a busy bar, keeps repainting and its
// cancel button (or Escape) gives the request up.

#include <QPixmap>
#include <QString>
#include <QUrl>
#include <QWidget>

#include "drosk/pagerules.h"

#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace nomi::drosk {

class CBusyGuard;
class IUsbKey;

// Messages of the login window.
class ILoginPrompt {
public:
    enum class Icon { Information, Error, None };
    virtual ~ILoginPrompt() = default;
    virtual void ShowMessage(const QString& text, Icon icon, const QString& title) = 0;
    // An input box with an empty default; none on cancel.
    virtual std::optional<QString> AskText(const QString& prompt, const QString& title)
    {
        (void)prompt;
        (void)title;
        return std::nullopt;
    }
    // Opens the server list editor modally; true when it saved the list.
    virtual bool EditServerList(QWidget* parent)
    {
        (void)parent;
        return false;
    }
};

class CMessageBoxPrompt final : public ILoginPrompt {
public:
    explicit CMessageBoxPrompt(QWidget* parent = nullptr) : m_parent(parent) {}
    void setParent(QWidget* parent) { m_parent = parent; }
    void ShowMessage(const QString& text, Icon icon, const QString& title) override;
    std::optional<QString> AskText(const QString& prompt, const QString& title) override;
    bool EditServerList(QWidget* parent) override;

private:
    QWidget* m_parent;
};

// What follows a login and what the window opens outside itself. The main
// browser window and the server menu are built by the shell.
class ILoginShell {
public:
    virtual ~ILoginShell() = default;
    // After a successful login (the current connection is recorded): the
    // server menu is rebuilt and the main window shows the home page.
    virtual void LoginSucceeded() = 0;
    // Opens an http or https address outside the program.
    virtual void OpenUrl(const QUrl& url) = 0;
};

class frmLogin final : public QWidget {
    Q_OBJECT
public:
    // `programFolder` holds the "image" folder with the window's pictures.
    frmLogin(IUsbKey& key, ILoginPrompt& prompt, ILoginShell& shell, const QString& programFolder,
             QWidget* parent = nullptr);

    // Opens the window for server `number` (1, 2 ..; 0 for the last used);
    // a server chosen by number whose saved password is filled logs in at
    // once.
    void Login(int number);
    // A login when `text` is empty; with an 11-character mobile number the
    // password reset at the same server.
    void DoLogin(const QString& text = QString());
    bool DoResetPassword(const QString& protocol, const QString& address, int port, const QString& objectPath,
                         const QString& userName, const QString& phoneNumber);
    // The "忘记密码" link.
    void ResetPasswordClicked();
    // The "配置文件" link.
    void ConfigClicked();
    // The clock of the wait between two resets (tests).
    void setResetClock(ResetThrottle::Clock clock) { m_resetThrottle = ResetThrottle(std::move(clock)); }
    bool DoPlainLogin(const QString& protocol, const QString& address, int port, const QString& objectPath,
                      const QString& userName, const QString& password, const QString& version);
    bool DoSafeLogin(const QString& protocol, const QString& address, int port, const QString& objectPath,
                     const QString& userName, const QString& password, const QString& version);

    // Runs the window load: pictures, the user name of the current
    // connection and the server list.
    void LoadWindow();

    // The request in the background (busy bar and cancel); tests look at it.
    CBusyGuard* Busy() const { return m_busy; }

    // The program's version as sent with a login.
    static QString ProgramVersion();
    // "opc", "/opc", "opc/", "\opc\" -> "/opc/"; "" -> "/".
    static QString NormalizePath(QString path);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void selectEntry(int index);
    void serverChosen();
    void fillFromSavedEntry();
    void safeLoginToggled();
    void serverBoxLeft();
    void openUrl(const QString& address);
    QString section() const;
    void info(const QString& text);
    void error(const QString& text);

    IUsbKey& m_key;
    ILoginPrompt& m_prompt;
    ILoginShell& m_shell;
    QString m_programFolder;
    QPixmap m_background;
    int m_selected = -1; // the chosen list entry, -1 for a typed server
    ResetThrottle m_resetThrottle;

    QLabel* m_lblServer;
    QLabel* m_lblUser;
    QLabel* m_lblPassword;
    QComboBox* m_cboServer;
    QLineEdit* m_txtUserName;
    QLineEdit* m_txtPassword;
    QCheckBox* m_chkSafeLogin;
    QCheckBox* m_chkSavePassword;
    QLabel* m_lblResetPwd;
    QLabel* m_lblConfig;
    QPushButton* m_imgOk;
    QPushButton* m_imgCancel;
    QPushButton* m_imgVEK;
    QLabel* m_lblVEK;
    CBusyGuard* m_busy;
};

} // namespace nomi::drosk
