#pragma once
// The small windows of the program: the interface-language choice, the
// notice window of the terminal server's notices, the portal web view, the
// about box and the help-centre box.

#include "ui/dialogs/cashierdialog.h"
#include "ui/dialogs/localizeddialog.h"

#include <QDialog>
#include <QWidget>

#include <functional>

class QLabel;
class QListWidget;
class QPushButton;

namespace nomi::ui {
class WebView;
}

// The language choice (template 351): the LanguageTypeList setting; a new
// choice is saved and the program restarts itself.
class CDlgLanguageSelect : public QDialog {
    Q_OBJECT
public:
    enum { IDD = 351, IDC_LIST_LANGUAGE = 1532 };
    // restart: what a new choice runs after saving (the program's restart).
    explicit CDlgLanguageSelect(QWidget* parent = nullptr, std::function<void()> restart = {});
    QListWidget* List() const { return m_list; }
    // Runs the choice (OK button and double click).
    void Choose();
    bool Restarted() const { return m_restarted; }

private:
    QListWidget* m_list = nullptr;
    std::function<void()> m_restart;
    bool m_restarted = false;
};

// The notice window (template 349), modeless at the bottom right.
class CDlgNotice : public CCashierDialog {
    Q_OBJECT
public:
    enum { IDD = 349, IDC_STATIC_NOTICE = 1259 };
    explicit CDlgNotice(QWidget* parent = nullptr);

    void SetNotice(const QString& title, const QString& text, const QString& link, bool mustSign, bool show);
    QString LinkAddress() const { return m_link; }
    bool MustSign() const { return m_mustSign; }
    QPushButton* OkButton() const { return m_ok; }
    QLabel* TextLabel() const { return m_text; }

    // Opens a link (http and https only); replaceable for tests.
    static void SetLinkOpener(std::function<void(const QString&)> opener);
    // Tells the terminal server that the notice was signed; replaceable.
    static void SetSignedReporter(std::function<void()> reporter);

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void openLink();
    QString m_title, m_textValue, m_link;
    bool m_mustSign = false;
    QLabel* m_text = nullptr;
    QPushButton* m_ok = nullptr;
};

// The portal view: one tab of the main view.
class CQuesselView : public QWidget {
    Q_OBJECT
public:
    explicit CQuesselView(QWidget* parent = nullptr);
    // Builds the address and navigates (first update); returns the address
    // as logged (password replaced by asterisks).
    QString OnInitialUpdate();
    static QString BuildAddress(const QString& queryHost, int netBarId, const QString& cashier,
                                const QString& passwordMd5, const QString& landingPage);
    nomi::ui::WebView* Web() const { return m_web; }

private:
    nomi::ui::WebView* m_web = nullptr;
};

// The about box (template 165).
class CNomiAboutDlg : public CLocalizedDialog {
    Q_OBJECT
public:
    enum { IDD = 165, IDC_STATIC_VERSION = 1105, IDC_STATIC_BUILD = 1537 };
    explicit CNomiAboutDlg(QWidget* parent = nullptr, const QString& productVersion = {},
                           const QString& comments = {});
    static QString VersionText(const QString& productVersion);
    static QString BuildText(const QString& productVersion, const QString& comments);
    QString ShownVersion() const;
    QString ShownBuild() const;

private:
    QLabel* m_version = nullptr;
    QLabel* m_build = nullptr;
};

// The help-centre box (template 253): the agent's name and phones.
class CDlgNomiAgent : public CLocalizedDialog {
    Q_OBJECT
public:
    enum { IDD = 253, IDC_AGENT_NAME = 1339, IDC_AGENT_TEL = 1340, IDC_AGENT_MOBILE = 1341, IDC_HOTLINE = 1481 };
    explicit CDlgNomiAgent(QWidget* parent = nullptr);
};
