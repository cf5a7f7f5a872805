#pragma once
// What the main window uses of the real-name interface (the configured
// vendor's identity-document service). The program installs the real-name
// facade (realname/realnameseams.h) at start-up; before that, and in tests
// that set none, NoRealNameFacade stands in: it opens, stays alive and
// handles nothing.

#include <QByteArray>

#include <memory>

namespace nomi::realname {

class IRealNameFacade {
public:
    virtual ~IRealNameFacade() = default;
    virtual bool Open() = 0;
    virtual void Close() = 0;
    // The health check of the frame's timer.
    virtual bool CheckAlive() = 0;
    // A real-name message: code 999 or 0, the data block (checked text) of
    // WM_COPYDATA or empty.
    virtual int OnRealNameMsg(int code, const QByteArray& data) = 0;
    virtual int OnCardArrived() = 0;
    virtual int OnDeferredUser(int value) = 0;
    virtual bool IsScanEnabled() = 0;
    virtual bool ScanAndProcess(int kind) = 0;
    // The real-name pop-up: the vendor's card commands (1 issue a card,
    // 2 report it lost, 3 change the password, 4 join as member) and the
    // de-registration of a temporary card in its dialog.
    virtual bool IsCardMenuEnabled() { return false; }
    virtual bool IsDeregisterEnabled() { return false; }
    virtual int InvokeRealName(int) { return 0; }
    virtual void OpenDeregisterDialog() {}
};

class NoRealNameFacade : public IRealNameFacade {
public:
    bool Open() override { return true; }
    void Close() override {}
    bool CheckAlive() override { return true; }
    int OnRealNameMsg(int, const QByteArray&) override { return 0; }
    int OnCardArrived() override { return 0; }
    int OnDeferredUser(int) override { return 0; }
    bool IsScanEnabled() override { return false; }
    bool ScanAndProcess(int) override { return false; }
};

// The process's facade (NoRealNameFacade until one is set).
std::shared_ptr<IRealNameFacade> realNameFacade();
void setRealNameFacade(std::shared_ptr<IRealNameFacade> facade);

// Whether a WM_COPYDATA block may go to the real-name interface: at most
// 64 KiB, and GBK text without control characters other than tab, CR and
// LF (one terminating NUL allowed).
bool IsAcceptableRealNameBlock(const QByteArray& block);

} // namespace nomi::realname
