#pragma once
// The pay-card dialog: the cashier's window on the center's point-card
// pages, and the pay-verify dialog it opens for a "vek" link.
//
// The dialog shows at once; the center probe runs on a worker thread that
// the dialog owns and the page is opened when it answers; a dialog that
// goes first stops the probe and waits for its worker. Pages reach the dialogs' automation objects as
// window.external only on the origins of the two centers and the verify
// host, and every call checks the origin of the page shown at that moment.
// Trust is judged by the document the view holds (the last committed one):
// while a load the window started itself is under way, the engine already
// shows the new address over the old document. A "vek" link is signed only
// when the main frame of a trusted page asks for it by a person's link click
// or form (not by a script of the page that clicks a link or submits a form
// itself), not by a redirect (a server's, a refresh's or a script's while the
// page loads), and only while no load of another origin than the page's,
// nor one the window started, is under way in the main frame: such a load
// could answer with the link, or replace the page that asked. A load is
// under way from the navigation request that starts it to the end the
// engine reports, and a link from a person's click or key is judged by the
// loads under way when that input reached the page or begun since (the
// engine ends a load the click interrupts before it asks about the link).
// A refused link is logged and the cashier told in the window.

#include "vekpcp/paycard.h"
#include "vekpcp/platform.h"
#include "vekpcp/webbrowser.h"

#include "platform/toolkit/thread.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <memory>

class QLabel;
class QWebEngineProfile;

namespace nomi::vekpcp {

class CHoverButton;
class CPayCardDlg;
class CPayVerifyDlg;

// window.external of the pay-card page.
class CPayCardExternal : public QObject {
    Q_OBJECT
public:
    explicit CPayCardExternal(CPayCardDlg* dialog);

public slots:
    bool PrintText(int pointSize, const QString& text);
    void EnableRemoteInput(int flag);

private:
    CPayCardDlg* m_dialog;
};

// window.external of the verify page.
class CPayVerifyExternal : public QObject {
    Q_OBJECT
public:
    explicit CPayVerifyExternal(CPayVerifyDlg* dialog);

public slots:
    void AutoClose();
    bool PrintText(int pointSize, const QString& text);
    bool PcpNotify(int type, const QString& text);

private:
    CPayVerifyDlg* m_dialog;
};

class CPayCardDlg : public QDialog, public IPayCardDialog, public IBrowserEventHandler {
    Q_OBJECT
public:
    explicit CPayCardDlg(QWidget* parent = nullptr);
    ~CPayCardDlg() override;

    // Settings first (VekPcp.ini), then the element.
    bool ReadParams(const QByteArray& xml) override;
    // 1 when the element was read, else 0 (a message box said why).
    int InitFromXml(const QString& xml);
    void OpenHomePage(int cashWay, int isOpen) override;
    QWidget* GetWidget() override { return this; }

    // The signed main address (logged masked).
    QString GetHomePageURL();

    void BeforeNavigate2(CWebBrowser*, const QString& url, int flags, const QString& targetFrame,
                         const QByteArray& postData, const QString& headers, bool* cancel) override;
    long GetExternal(CWebBrowser*, QObject** external) override;

    const PayCardParams& Params() const { return m_params; }
    const PcpSettings& Settings() const { return m_settings; }
    CWebBrowser* GetBrowser() const { return m_browser; }
    CPayVerifyDlg* GetVerifyDlg() const { return m_verify; }
    // The address last given to the browser (tests).
    QString GetOpenedAddress() const { return m_opened; }
    // The "vek" links dropped, and why (tests).
    const QStringList& GetRefusedLinks() const { return m_refused; }
    const QStringList& GetRefusalReasons() const { return m_refusalReasons; }
    // Whether a page of this address may use the external objects.
    bool IsTrustedPage(const QUrl& address) const;
    // Whether the document the view holds now (the last committed, not the
    // address shown while a load is under way) is trusted.
    bool IsShownPageTrusted() const;

    // Where message boxes go (tests); null: a message box.
    static void SetMessageSink(std::function<void(const QString&)> sink);
    static void ShowMessage(const QString& text);

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class HomePageProbe;
    void FinishOpen(const QString& address, int cashWay, int isOpen);
    // The page, the refusal notice at the foot when shown, the close.
    void placeChildren();
    // A main-frame navigation the page or the dialog started (a redirect's
    // step too), and the end of a main-frame load (succeeded, failed or
    // stopped).
    void NoteNavigation(const QUrl& address, int navigationType);
    void NoteLoadEnded(const QUrl& address);
    // Tells the cashier in the window that a "vek" link was not followed.
    void ShowRefusalNotice();
    // A "vek" link dropped for that reason (logged, listed, the cashier
    // told), or taken: the verify dialog opens with its signed request.
    void RefuseVerifyLink(const QString& url, const QString& reason);
    void OpenVerify(const QString& url);
    // Why a "vek" link is refused; empty when it is taken.
    QString VerifyLinkRefusal(int navigationType, const QString& targetFrame) const;

    std::unique_ptr<HomePageProbe> m_probe;
    int m_openings = 0; // the last opening's number
    CWebBrowser* m_browser = nullptr;
    CHoverButton* m_close = nullptr;
    QLabel* m_notice = nullptr;
    CPayCardExternal* m_external = nullptr;
    QPointer<CPayVerifyDlg> m_verify;
    PayCardParams m_params;
    PcpSettings m_settings;
    QStringList m_origins;
    QString m_opened;
    QStringList m_refused, m_refusalReasons;
    // Main-frame navigations by number: the last few addresses asked for,
    // and the number of the last one to another origin than the document
    // shown then, or started by the window itself, if no load of it or a
    // later one ended since (0: none).
    qint64 m_navigations = 0;
    QList<QPair<QString, qint64>> m_asked;
    qint64 m_loadSince = 0;
    // Whether such a load was under way when a person's input last reached
    // the page, or began since.
    bool m_loadAtInput = false;
};

class CPayVerifyDlg : public QDialog, public IBrowserEventHandler {
    Q_OBJECT
public:
    CPayVerifyDlg(CPayCardDlg* owner, const QString& address, const QByteArray& body);
    ~CPayVerifyDlg() override;

    long GetExternal(CWebBrowser*, QObject** external) override;

    CWebBrowser* GetBrowser() const { return m_browser; }
    CPayCardDlg* GetOwner() const { return m_owner; }
    const QString& GetAddress() const { return m_address; }
    const QByteArray& GetBody() const { return m_body; }
    bool IsTrustedPage() const;

    static QString RequestHeaders();
    // The verify pages' profile, with the center's User-Agent.
    static QWebEngineProfile* VerifyProfile();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<CPayCardDlg> m_owner;
    QWebEngineProfile* m_profile = nullptr;
    CWebBrowser* m_browser = nullptr;
    CPayVerifyExternal* m_external = nullptr;
    QString m_address;
    QByteArray m_body;
};

// Installs the dialog above as the platform's pay-card dialog.
void InstallPayCardDialog();

// Hands a notice to the cashier program's channel; true always.
bool SendPcpNotice(int type, const QString& text);

} // namespace nomi::vekpcp
