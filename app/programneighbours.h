#pragma once
// The program's implementations of what the terminal link and the local
// mode need from the windows: the net-bar configuration as the terminals
// read it, the texts, the desktop with the main window's notice, and the
// local-mode windows (delivered on the GUI thread).

#include "center/cashier/cashierneighbours.h"
#include "center/cashier/centeradapters.h"
#include "center/localmode/localmode.h"
#include "terminals/neighbours.h"

#include <functional>

namespace nomi::mainwnd {
class CMainFrame;
}

namespace nomi::app {

class NetBarTerminalConfig final : public nomi::terminals::INetBarConfig {
public:
    QString LocalServerAddress() const override;
    quint16 LocalServerPort() const override;
    QString GetPCClassName(int pcClass) const override;
    int GetUserClassId(const QString& className) const override;
    QString GetUserClassName(int classId) const override;
    bool IsMemberClass(int classId) const override;
    bool FindUserClass(const QString& className, bool* isMember) const override;
    // The café's "refund at once" option shortens the online list's refund wait.
    bool MustAutoReturn() const override;
};

class ContainerTexts final : public nomi::terminals::ITexts {
public:
    QString Text(int id) const override;
};

// Message boxes and the notice of the main window (null until it exists).
class ProgramDesktop final : public nomi::terminals::IDesktop {
public:
    std::function<nomi::mainwnd::CMainFrame*()> frame;
    void ShowInformation(const QString& text) override;
    void TerminateProcess(int exitCode) override;
    void OpenFile(const QString& path) override;
    // Through the spoken prompts' sound player.
    void PlayUnlockSound() override;
    void ShowNotice(const QString& title, const QString& text, const QString& link, bool mustConfirm) override;
};

// The cashier operations' prompts (credit, automatic refund) spoken by the
// program's CTTS.
class TtsVoicePrompts final : public nomi::center::IVoicePrompts {
public:
    void SpeakCreditResult(int amount, int present, int balance) override;
    void SpeakReturnResult(int amount) override;
    void SpeakBundleTimeResult(int amount) override;
    void SpeakBundlePatch(int amount) override;
    void SpeakRegisterResult(int amount, int present) override;
    void SpeakBundleTimeRegisterResult(int price, int balance) override;
};

// The program's speech engine (espeak-ng) and sound player (Qt Multimedia)
// for CTTS, from those libraries, loaded when first used; a failure shows
// its text in the program's message box.
void InstallVoiceParts(const QString& speechLibrary, const QString& soundLibrary);

class ProgramLocalModeUi final : public ::ILocalModeUi {
public:
    void NotifyLocalModeState(bool centerDown) override;
    bool AskBossPassword() override;
    void ShowLocalModeNotice(const QString& text) override;
    void PostMessageBox(const QString& text, unsigned style) override;
    void SendOperationRecord(const COperationRecord& record) override;
    // Through the application's real-name facade, on the GUI thread.
    void InvokeRealName(int kind, const QString& serialNum, int argument) override;
    QString LoadText(int id) override;
};

// Local mode of the program, with the bundle-time offer loader that every
// cashier login starts.
class ProgramLocalModeLinkWithOffers final : public nomi::center::ILocalModeLink {
public:
    int GetLocalModeState() const override { return m_link.GetLocalModeState(); }
    void EnterLocalMode() override { m_link.EnterLocalMode(); }
    bool HasCheckOutInfo() override { return m_link.HasCheckOutInfo(); }
    void SetCheckOutPending(int pending) override { m_link.SetCheckOutPending(pending); }
    void StartResume(int arg) override { m_link.StartResume(arg); }
    void StartLocalConsumeThread() override { m_link.StartLocalConsumeThread(); }
    void SaveLocalModeAccess(const QString& rights, const QString& controlOption) override
    {
        m_link.SaveLocalModeAccess(rights, controlOption);
    }
    bool LoadLocalModeAccess(QString& rights, QString& controlOption) override
    {
        return m_link.LoadLocalModeAccess(rights, controlOption);
    }
    void StartBundleTimeLoader() override;

private:
    nomi::center::ProgramLocalModeLink m_link;
};

} // namespace nomi::app
