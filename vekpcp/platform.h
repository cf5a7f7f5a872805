#pragma once
// The pay-card platform inside the library: the pending parameters, the
// platform's hidden main window "VekPcp" and the requests that reach it.
//
// The platform's windows live on the program's GUI thread (widgets and web
// views can be made only there; the pages render in WebEngine's own
// processes, so no page blocks the desk). The exported functions may be
// called on any thread: they touch the pending parameters under one lock
// and reach the main window by window messages or by calls queued to the
// GUI thread, in the order they were made.

#include "platform/datax/datax.h"
#include "platform/winmsg/winmsg.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace nomi::vekpcp {

constexpr nomi::platform::UINT WM_PCP_SHOWHIDE = 0x401; // WM_USER + 1
inline const QString kToastChannel = QStringLiteral("VekPcp-CA591950-AA6A-495a-9ABE-C02374F479FE");
constexpr quint32 kChannelSize = 4096;
constexpr int kChannelTimeoutMs = 10000;

class CTipsWnd;

// The pay-card dialog, as the main window drives it.
class IPayCardDialog {
public:
    virtual ~IPayCardDialog() = default;
    // Reads the platform's parameters; false when they cannot be read (the
    // dialog has said why).
    virtual bool ReadParams(const QByteArray& xml) = 0;
    // Opens the home page with this cash way; isOpen 0 on creation.
    virtual void OpenHomePage(int cashWay, int isOpen) = 0;
    virtual QWidget* GetWidget() = 0;
};
using PayCardDialogFactory = std::function<std::unique_ptr<IPayCardDialog>()>;
// Without a factory no dialog can be made (ShowPayCardDlg gives 0).
void SetPayCardDialogFactory(PayCardDialogFactory factory);

// The platform's object that pages reach through a toast's GetHostApp.
class CPcpHost : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

public slots:
    // Code 1 opens the pay-card dialog with cash way 1; others do nothing.
    void TipsNotify(int code);
};

// The hidden main window of a running platform.
class CMainWnd : public QObject, public nomi::platform::MessageTarget {
    Q_OBJECT
public:
    CMainWnd();
    ~CMainWnd() override;

    // 1 when the dialog is shown, 0 when it could not be made or read its
    // parameters.
    int ShowPayCardDlg(int cashWay);
    void HidePayCardDlg();
    IPayCardDialog* GetPayCardDlg() const { return m_dialog.get(); }

    // The toast channel's handler: message 1 shows the payload's address.
    int OnDataX(int nAppId, int nMsg, int nParam1, int nParam2, const char* data, quint32 length);
    bool OwnsToastChannel() const { return m_receiver && m_receiver->IsCreated(); }
    CPcpHost* GetHost() const { return m_host; }
    // The toasts made and not closed yet, and the address of the last
    // request (tests).
    QList<CTipsWnd*> GetToasts() const;
    QString GetLastToastAddress() const { return m_lastAddress; }

    // Whether a toast may load the address with the host object: http or
    // https on one of the parameters' center hosts or the VekServer host.
    static bool ResolveToastAddress(const QByteArray& params, const QString& address, QString* resolved);

protected:
    nomi::platform::LRESULT windowProc(nomi::platform::UINT msg, nomi::platform::WPARAM wParam,
                                       nomi::platform::LPARAM lParam) override;

private:
    std::unique_ptr<IPayCardDialog> m_dialog;
    std::unique_ptr<CDataXCallbackReceiver> m_receiver;
    CPcpHost* m_host = nullptr;
    QList<QPointer<CTipsWnd>> m_toasts;
    QString m_lastAddress;
};

// The library's operations behind the exports.
int CreatePcp(const QByteArray& xml);
// 0 when no platform runs, else 1 (the show was posted or queued).
int ShowPcp();
int HidePcp();
int TerminatePcp();
// Posts WM_PCP_SHOWHIDE to the main window; false without one.
bool PostShowHide(int wParam);

// The running platform's main window (GUI thread; null when none).
CMainWnd* MainWindow();
bool IsPlatformRunning();
QByteArray PendingParams();
QByteArray WindowParams();

} // namespace nomi::vekpcp
