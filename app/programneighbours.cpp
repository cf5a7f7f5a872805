#include "app/programneighbours.h"

#include "app/cashierapp.h"
#include "realname/realnameseams.h"

#include "center/dialogs/dlgbosspwd.h"
#include "core/netbar/netbarconfig.h"
#include "members/bundletime/netbarbundletime.h"
#include "core/voice/tts.h"
#include "mainwnd/commandids.h"
#include "mainwnd/mainframe.h"
#include "platform/toolkit/handover.h"
#include "platform/voice/loadedsoundplayer.h"
#include "platform/voice/loadedspeechengine.h"
#include "platform/winmsg/winmsg.h"
#include "ui/base/appservices.h"
#include "ui/msgbox/msgboxdlg.h"
#include "core/text/stringcontainer.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QMetaObject>
#include <QThread>
#include <QUrl>

#include <chrono>
#include <cstdlib>

namespace nomi::app {

namespace {

using nomi::platform::HandOverLimits;

// How long a worker waits for the cashier to answer a window of the GUI
// thread; after that (or when the worker is asked to stop, at the exit) it
// goes on without the answer.
constexpr std::chrono::minutes kAnswerWait{5};
// How long a worker waits for the main window to take a notice.
constexpr std::chrono::seconds kNoticeWait{5};

HandOverLimits limitsOf(std::chrono::milliseconds wait)
{
    HandOverLimits limits;
    limits.wait = wait;
    return limits;
}

// Runs fn on the GUI thread and waits for it, within the limits of the
// program's hand-over (at once when already there). fn owns what it uses:
// the caller may have given up by the time it runs.
template <typename Fn>
void onGuiThread(Fn fn, std::chrono::milliseconds wait = kAnswerWait)
{
    nomi::platform::RunOnGuiThread(std::move(fn), limitsOf(wait));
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
    onGuiThread([text] { nomi::ui::appServices().MsgBox(text, nomi::ui::MB_ICONINFORMATION, true); });
}

void ProgramDesktop::TerminateProcess(int exitCode)
{
    std::_Exit(exitCode);
}

void ProgramDesktop::OpenFile(const QString& path)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void ProgramDesktop::PlayUnlockSound()
{
    CTTS::GetInstance()->PlayUnlockSound();
}

void TtsVoicePrompts::SpeakCreditResult(int amount, int present, int balance)
{
    CTTS::GetInstance()->SpeakCreditResult(amount, present, balance);
}

void TtsVoicePrompts::SpeakReturnResult(int amount)
{
    CTTS::GetInstance()->SpeakReturnResult(amount);
}

void TtsVoicePrompts::SpeakBundleTimeResult(int amount)
{
    CTTS::GetInstance()->SpeakBundleTimeResult(amount);
}

void TtsVoicePrompts::SpeakBundlePatch(int amount)
{
    CTTS::GetInstance()->SpeakBundlePatch(amount);
}

void TtsVoicePrompts::SpeakRegisterResult(int amount, int present)
{
    CTTS::GetInstance()->SpeakRegisterResult(amount, present);
}

void TtsVoicePrompts::SpeakBundleTimeRegisterResult(int price, int balance)
{
    CTTS::GetInstance()->SpeakBundleTimeRegisterResult(price, balance);
}

void InstallVoiceParts(const QString& speechLibrary, const QString& soundLibrary)
{
    CTTS::Parts parts;
    // The espeak-ng engine and the player on Qt Multimedia are loaded when
    // first used.
    parts.makeEngine = [speechLibrary] { return std::make_unique<nomi::platform::LoadedSpeechEngine>(speechLibrary); };
    parts.player = std::make_shared<nomi::platform::LoadedSoundPlayer>(soundLibrary);
    // CTTS calls this on the GUI thread.
    parts.showFailure = [](const QString& text) { nomi::ui::appServices().MsgBox(text, nomi::ui::MB_OK, true); };
    CTTS::SetProgramParts(std::move(parts));
}

void ProgramDesktop::ShowNotice(const QString& title, const QString& text, const QString& link, bool mustConfirm)
{
    onGuiThread([frame = frame, title, text, link, mustConfirm] {
        if (nomi::mainwnd::CMainFrame* f = frame ? frame() : nullptr)
            f->ShowNotice(title, text, link, mustConfirm);
    });
}

void ProgramLocalModeUi::NotifyLocalModeState(bool centerDown)
{
    // The state is read now, when the change happens, not when the main
    // window gets to it.
    const auto state = centerDown ? 3 : nomi::platform::WPARAM(GetLocalModeState());
    onGuiThread(
        [state] {
            // GUI thread: inside the hand-over, a send to the main window is a direct call.
            if (QWidget* w = nomi::ui::appServices().GetMainWnd())
                nomi::platform::SendMessage(nomi::platform::WindowFromObject(w), nomi::mainwnd::WM_APP_LOCALMODE,
                                            state, 0);
        },
        kNoticeWait);
}

// A prompt cut short (time up, or the worker asked to stop) is a "no".
bool ProgramLocalModeUi::AskBossPassword()
{
    return nomi::platform::CallOnGuiThread([] { return nomi::center::AskLocalModeBossPassword(); },
                                           limitsOf(kAnswerWait))
        .value_or(false);
}

void ProgramLocalModeUi::ShowLocalModeNotice(const QString& text)
{
    onGuiThread([text] { nomi::ui::appServices().MsgBox(text, nomi::ui::MB_ICONQUESTION, true); });
}

void ProgramLocalModeUi::PostMessageBox(const QString& text, unsigned style)
{
    // Queued even on the GUI thread: the caller does not wait for the box.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(app, [text, style] { nomi::ui::appServices().MsgBox(text, style, true); },
                              Qt::QueuedConnection);
}

void ProgramLocalModeUi::InvokeRealName(int kind, const QString& serialNum, int argument)
{
    // The resume worker calls this: the facade is used on the GUI thread.
    auto invoke = [kind, serialNum, argument] {
        if (CCashierApp* app = CCashierApp::GetInstance())
            nomi::realname::InvokeRealNameWithText(app->GetRealName(), kind, serialNum, argument);
    };
    QCoreApplication* application = QCoreApplication::instance();
    if (application && QThread::currentThread() != application->thread())
        QMetaObject::invokeMethod(application, invoke, Qt::QueuedConnection);
    else
        invoke();
}

void ProgramLocalModeUi::SendOperationRecord(const COperationRecord& record)
{
    nomi::center::cashierNeighbours().outputBar->AddOperation(record);
}

QString ProgramLocalModeUi::LoadText(int id)
{
    return LoadTextOr(nomi::ui::UINT(id), QString());
}

void ProgramLocalModeLinkWithOffers::StartBundleTimeLoader()
{
    CNetbarBundleTime::GetInstance()->Start();
}

} // namespace nomi::app
