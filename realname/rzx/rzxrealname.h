#pragma once
// CRZXRealName: real-name types 1 and 6. The RZX client hands a person over
// through the bridge library (the hand-off RealName\RZX\IDUser and message
// 0x464 to the main window); the card commands and the de-registration of a
// temporary card go to the RZX console window by window messages.

#include "realname/realnamebase.h"

#include <sys/types.h>

#include <chrono>

namespace nomi::realname {

inline const QString kRzxConsoleTitle = QStringLiteral("任子行实名登记管理系统");
inline const QString kRzxHandOffSection = QStringLiteral("RealName\\RZX\\IDUser");
inline const QString kRzxAddToMemberSection = QStringLiteral("RealName\\RZX\\AddToMemberRZX");
inline const QString kRzxSureNameProgram = QStringLiteral("rzxsurename");
inline constexpr unsigned kRzxCommandMessage = 3024;
inline constexpr unsigned kRzxDeregisterData = 2034;

class CRZXRealName : public CRealNameBase {
public:
    CRZXRealName();

    bool Open() override;
    bool Close() override;
    int OnRealNameMsg(int type, const void* data, int extra) override;
    int InvokeRealName(int code, const void* data, int extra) override;
    bool IsCardMenuEnabled() override { return true; }
    bool IsDeregisterEnabled() override { return true; }
    bool NeedsFocusClick() override { return true; }

    // How long Close waits for the ended process before it kills it.
    void SetTerminateGrace(std::chrono::milliseconds grace) { m_grace = grace; }

private:
    bool OnDuty() const;
    void EndSureNameProcesses();

    std::chrono::milliseconds m_grace{2000};
};

// The processes of this user whose executable file (as the system knows
// it, not the name the process gives itself) is named `fileName` or
// `fileName`.exe.
QList<pid_t> FindOwnProcessesByExecutable(const QString& fileName);

// The number a text begins with (after blanks); 0 when it begins with none.
int LeadingNumber(const QString& text);

} // namespace nomi::realname
