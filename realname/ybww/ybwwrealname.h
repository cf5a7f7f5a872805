#pragma once
// CYBWWRealName: real-name type 3. The YBWW system talks to Nomi through
// the bridge NomiRealName/YB2Nomi, which a watchdog thread keeps running; a
// person arrives as the hand-off RealName\YBWW with a notification of type 0.

#include "platform/toolkit/thread.h"
#include "realname/realnamebase.h"

#include <chrono>

namespace nomi::realname {

inline const QString kYbwwHandOffSection = QStringLiteral("RealName\\YBWW");
inline const QString kYbwwBridgeName = QStringLiteral("NOMIREALNAME_YB2NOMI");

class CYBWWRealName : public CRealNameBase {
public:
    explicit CYBWWRealName(std::chrono::milliseconds period = std::chrono::milliseconds(1000));
    ~CYBWWRealName() override;

    bool Open() override;
    bool Close() override;
    int OnRealNameMsg(int type, const void* data, int extra) override;
    bool ReadNewUser(CIdentityInfo* target) override;

    // 1 when the bridge runs or was started; 0 when it cannot be.
    int StartBridge();
    QString BridgePath() const { return m_bridgePath; }
    bool IsWatchdogRunning() const { return m_watchdog.IsRunning(); }

private:
    static void WatchdogBody(void* context);

    std::chrono::milliseconds m_period;
    QString m_bridgePath;
    CThread m_watchdog;
};

} // namespace nomi::realname
