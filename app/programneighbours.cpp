#include "app/programneighbours.h"

#include "center/dialogs/dlgbosspwd.h"
#include "core/netbar/netbarconfig.h"
#include "mainwnd/commandids.h"
#include "mainwnd/mainframe.h"
#include "platform/winmsg/winmsg.h"
#include "ui/base/appservices.h"
#include "ui/msgbox/msgboxdlg.h"
#include "core/text/stringcontainer.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QMetaObject>
#include <QThread>
#include <QUrl>

#include <cstdlib>

namespace nomi::app {

namespace {

// Runs fn on the GUI thread and waits for it (at once when already there).
template <typename Fn>
void onGuiThread(Fn fn)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        fn();
    else
        QMetaObject::invokeMethod(app, fn, Qt::BlockingQueuedConnection);
}

} // namespace

QString NetBarTerminalConfig::LocalServerAddress() const
{
    return CNetBarConfig::GetInstance()->GetLocalServerIP();
}

quint16 NetBarTerminalConfig::LocalServerPort() const
{
    // The demo may move the terminal server (NOMI_LANTOR_PORT); 7879 otherwise.
    const int port = qEnvironmentVariableIntValue("NOMI_LANTOR_PORT");
    return port > 0 && port < 65536 ? quint16(port) : 7879;
}

QString NetBarTerminalConfig::GetPCClassName(int pcClass) const
{
    return CNetBarConfig::GetInstance()->GetPCClassName(pcClass);
}

int NetBarTerminalConfig::GetUserClassId(const QString& className) const
{
    return CNetBarConfig::GetInstance()->GetUserClassId(className);
}

QString NetBarTerminalConfig::GetUserClassName(int classId) const
{
    return CNetBarConfig::GetInstance()->GetUserClassName(classId);
}

bool NetBarTerminalConfig::IsMemberClass(int classId) const
{
    return CNetBarConfig::GetInstance()->IsMemberClass(classId) != 0;
}

bool NetBarTerminalConfig::MustAutoReturn() const
{
    return CNetBarConfig::GetInstance()->GetGintMustAutoReturn() == 1;
}

bool NetBarTerminalConfig::FindUserClass(const QString& className, bool* isMember) const
{
    for (const CMemberClassInfo& c : CNetBarConfig::GetInstance()->GetUserClasses()) {
        if (c.className == className) {
            if (isMember)
                *isMember = c.isMember != 0;
            return true;
        }
    }
    return false;
}

QString ContainerTexts::Text(int id) const
{
    const QString t = LoadTextOr(nomi::ui::UINT(id), QString());
    return t.isEmpty() ? nomi::terminals::BuiltInTexts().Text(id) : t;
}

void ProgramDesktop::ShowInformation(const QString& text)
{
    onGuiThread([&] { nomi::ui::appServices().MsgBox(text, nomi::ui::MB_ICONINFORMATION, true); });
}

void ProgramDesktop::TerminateProcess(int exitCode)
{
    std::_Exit(exitCode);
}

void ProgramDesktop::OpenFile(const QString& path)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void ProgramDesktop::ShowNotice(const QString& title, const QString& text, const QString& link, bool mustConfirm)
{
    onGuiThread([&] {
        if (nomi::mainwnd::CMainFrame* f = frame ? frame() : nullptr)
            f->ShowNotice(title, text, link, mustConfirm);
    });
}

void ProgramLocalModeUi::NotifyLocalModeState(bool centerDown)
{
    if (QWidget* w = nomi::ui::appServices().GetMainWnd()) {
        const auto hwnd = nomi::platform::WindowFromObject(w);
        nomi::platform::SendMessageTimeout(hwnd, nomi::mainwnd::WM_APP_LOCALMODE,
                                           centerDown ? 3 : nomi::platform::WPARAM(GetLocalModeState()), 0, 5000);
    }
}

bool ProgramLocalModeUi::AskBossPassword()
{
    bool ok = false;
    onGuiThread([&] { ok = nomi::center::AskLocalModeBossPassword(); });
    return ok;
}

void ProgramLocalModeUi::ShowLocalModeNotice(const QString& text)
{
    onGuiThread([&] { nomi::ui::appServices().MsgBox(text, nomi::ui::MB_ICONQUESTION, true); });
}

void ProgramLocalModeUi::PostMessageBox(const QString& text, unsigned style)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(app, [text, style] { nomi::ui::appServices().MsgBox(text, style, true); },
                              Qt::QueuedConnection);
}

void ProgramLocalModeUi::SendOperationRecord(const ::LocalModeOperationRecord&)
{
    // The output bar is not part of the program yet.
}

QString ProgramLocalModeUi::LoadText(int id)
{
    return LoadTextOr(nomi::ui::UINT(id), QString());
}

} // namespace nomi::app
