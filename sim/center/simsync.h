#pragma once
// The local server's synchronisation page as the simulated center serves it
// (GET /netbar/synchronize/cashregister.jsp?mode=&psk=&netBarId=&path=):
// it decodes the key, the café id and the center path (GBK) and answers
// GBK "同步成功" or "同步失败：<reason>". The switches are shared by every
// simulated center of the process (also "sync..." keys on the control port:
// synchttp=404, syncempty=1, syncprefix=N, syncslow=ms, syncfail=1).

#include <QString>

#include <atomic>

namespace nomi::sim {

struct SyncPageState {
    std::atomic<int> httpStatus{200};
    std::atomic<bool> emptyBody{false};
    std::atomic<int> prefix{0};   // characters before the answer word
    std::atomic<int> slowMs{0};   // delay before answering
    std::atomic<bool> refuse{false}; // answer the failure even for good values
    std::atomic<int> requests{0};
    // The values of the last request, as decoded.
    QString lastPsk() const;
    QString lastPath() const;
    int lastNetBarId() const;
    void reset();
};

SyncPageState& syncPage();

} // namespace nomi::sim
