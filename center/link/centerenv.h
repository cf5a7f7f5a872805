#pragma once
// What the center link needs from the rest of the program, behind small
// interfaces: the café's center settings, the local-mode hooks, the request
// serial counter, the HTTP transport, the program log and the text lookup.
// The program plugs its real objects in at start-up; tests and the
// simulated center plug in plain values.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace nomi::center {

// ---- Settings -------------------------------------------------------------

// The settings of the café that the center link reads. The net-bar
// configuration implements it; CenterConfigValues is a plain stand-in.
class ICenterConfig {
public:
    virtual ~ICenterConfig() = default;
    virtual quint32 NetBarId() const = 0;
    // The café's pre-shared key: 16 hex digits, the key of request MACs.
    virtual QString NetBarPsk() const = 0;
    // Main (kind 1) and backup (kind 2) center: host, port, path.
    virtual QString MainHost() const = 0;
    virtual int MainPort() const = 0;
    virtual QString MainPath() const = 0;
    virtual QString BackupHost() const = 0;
    virtual int BackupPort() const = 0;
    virtual QString BackupPath() const = 0;
    // host[:port] texts of the last login answer (kinds 3, 4, 5).
    virtual QString StandbyHost() const = 0;
    virtual QString QueryHost() const = 0;
    virtual QString QueryHost2() const = 0;
    // This PC's adapter address as 12 hex digits (the login key's head) and
    // the 4-character filler the center appends to it (installation value).
    virtual QString AdapterAddress() const = 0;
    virtual QString LoginKeyFiller() const = 0;
    // The placeholder that stands for "password not known" in account
    // closure, card replacement, merges and edits, and the one of goods
    // sales without a password. Installation values; never logged.
    virtual QString AccountPlaceholder() const = 0;
    virtual QString RetailPlaceholder() const = 0;
};

struct CenterConfigValues final : ICenterConfig {
    quint32 netBarId = 0;
    QString psk;
    QString mainHost, mainPath;
    int mainPort = 80;
    QString backupHost, backupPath;
    int backupPort = 80;
    QString standbyHost, queryHost, queryHost2;
    QString adapterAddress;
    QString loginKeyFiller;
    QString accountPlaceholder;
    QString retailPlaceholder;

    quint32 NetBarId() const override { return netBarId; }
    QString NetBarPsk() const override { return psk; }
    QString MainHost() const override { return mainHost; }
    int MainPort() const override { return mainPort; }
    QString MainPath() const override { return mainPath; }
    QString BackupHost() const override { return backupHost; }
    int BackupPort() const override { return backupPort; }
    QString BackupPath() const override { return backupPath; }
    QString StandbyHost() const override { return standbyHost; }
    QString QueryHost() const override { return queryHost; }
    QString QueryHost2() const override { return queryHost2; }
    QString AdapterAddress() const override { return adapterAddress; }
    QString LoginKeyFiller() const override { return loginKeyFiller; }
    QString AccountPlaceholder() const override { return accountPlaceholder; }
    QString RetailPlaceholder() const override { return retailPlaceholder; }
};

// ---- Hooks into the rest of the program ----------------------------------

// Local mode, the last transaction, the clock and the texts: provided by
// subsystems above the center link.
class ICenterHooks {
public:
    virtual ~ICenterHooks() = default;
    // The main window learns of the center's state: down = wParam 3,
    // otherwise the current local-mode state.
    virtual void NotifyLocalModeState(bool centerDown) = 0;
    // The center could not be reached and the GetTime probe failed.
    virtual void EnterLocalMode() = 0;
    // The last money transaction of this cash register (type 1 register,
    // 2 credit, 3 account closing).
    virtual void SaveLastTran(int type, int refNo, const QString& tranTime) = 0;
    // Sets the local clock; true on success.
    virtual bool SetLocalTime(const QDateTime& time) = 0;
    // A text of the text container by number; empty when there is none.
    virtual QString LoadText(int id) = 0;
};

// Records every call: the hooks the link starts with (until the program
// installs local mode's hooks), and the hooks of the tests.
class RecordingCenterHooks : public ICenterHooks {
public:
    struct LastTran {
        int type;
        int refNo;
        QString time;
    };
    void NotifyLocalModeState(bool centerDown) override;
    void EnterLocalMode() override;
    void SaveLastTran(int type, int refNo, const QString& tranTime) override;
    bool SetLocalTime(const QDateTime& time) override;
    QString LoadText(int id) override;

    int enterLocalModeCalls() const { return enterLocalMode_.load(); }
    std::vector<bool> notifications() const;
    std::vector<LastTran> lastTrans() const;
    QDateTime lastLocalTime() const;
    void reset();

private:
    mutable std::mutex mutex_;
    std::atomic<int> enterLocalMode_{0};
    std::vector<bool> notifications_;
    std::vector<LastTran> lastTrans_;
    QDateTime localTime_;
};

// The texts of the center link by number, as the Chinese text container
// holds them; used when the hooks give no text.
QString builtInCenterText(int id);

// ---- HTTP ----------------------------------------------------------------

struct HttpTimeouts {
    int resolveMs = 5000;
    int connectMs = 5000;
    int sendMs = 10000;
    int receiveMs = 20000;
};

struct HttpResult {
    bool answered = false; // an HTTP answer came back (state 4)
    int httpStatus = 0;
    QByteArray body;
    QString error;
    // The HTTP library is missing: nothing was sent, no center is to blame.
    bool noLibrary = false;
};

// One synchronous HTTP GET of a URL that is already bytes.
class IHttpTransport {
public:
    virtual ~IHttpTransport() = default;
    virtual HttpResult Get(const QByteArray& url, const HttpTimeouts& timeouts) = 0;
};

// The HTTP transport on the program's HTTP client: one client per calling
// thread, kept for the thread's life, so that its connections to the
// center's hosts are reused from one request to the next.
class CurlHttpTransport final : public IHttpTransport {
public:
    HttpResult Get(const QByteArray& url, const HttpTimeouts& timeouts) override;
};

// ---- Log -------------------------------------------------------------------

// Log option bits of the center link.
inline constexpr quint32 kLogUrl = 0x4;
inline constexpr quint32 kLogParams = 0x40;
inline constexpr quint32 kLogFields = 0x10000;
// The whole packed request and answer records ("Params:", "Resp:"): they
// hold customers' personal data uncut, so a debug bit of their own, off in
// every LogLevel a café sets by default (255).
inline constexpr quint32 kLogPackedRecords = 0x100000;

// Where the center link's log lines go: (option, line); option 0 = always.
// Without a sink they go to the program log (CAppLog) under its option.
using CenterLogSink = std::function<void(quint32 option, const QString& line)>;
// Which options the sink writes; lines of other options are not even built.
using CenterLogFilter = std::function<bool(quint32 option)>;

void setCenterLogSink(CenterLogSink sink, CenterLogFilter filter = {});
bool centerLogEnabled(quint32 option);
void centerLog(quint32 option, const QString& line);
inline void centerLog(const QString& line) { centerLog(0, line); }

// ---- Table faults -----------------------------------------------------------

// A command table is wrong (a programming error). The handler must not
// return normally: the default one logs the message, writes it to stderr
// and ends the process with exit code 3; the application may put up a
// message box first, and the self-check collects faults by throwing.
using TableFaultHandler = std::function<void(const QString& message)>;
void setTableFaultHandler(TableFaultHandler handler); // empty = default
TableFaultHandler tableFaultHandler();
[[noreturn]] void tableFault(const QString& message);

struct TableFaultError {
    QString message;
};

// ---- The process-wide link state -------------------------------------------

class CenterLink {
public:
    static CenterLink& instance();

    // Settings and hooks: set once at start-up (or by a test); shared.
    void setConfig(std::shared_ptr<const ICenterConfig> config);
    std::shared_ptr<const ICenterConfig> config() const;
    void setHooks(std::shared_ptr<ICenterHooks> hooks);
    std::shared_ptr<ICenterHooks> hooks() const;
    void setTransport(std::shared_ptr<IHttpTransport> transport);
    std::shared_ptr<IHttpTransport> transport() const;

    // The request serial counter (1..999999, then 1 again): the cashier
    // settings' GetNextLocalSerialNo in the program.
    void setSerialSource(std::function<int()> next);
    int nextSerial();

    // Resolve, connect and send time-outs in ms, and how many ms one second
    // of a command's receive time-out lasts (1000; tests shorten it).
    void setTimeouts(int resolveMs, int connectMs, int sendMs, int msPerReceiveSecond);
    HttpTimeouts timeoutsFor(int receiveSeconds) const;

    // Host rotation: the last good center kind (1..3) and query index (1..2).
    std::atomic<int> lastGoodCenterKind{1};
    std::atomic<int> lastGoodQueryIndex{1};
    // Set at the first transfer that gets no answer; cleared by the next
    // request that succeeds.
    std::atomic<int> centerDown{0};

    // Back to the start-up state (hosts, flag); tests use it.
    void resetState();

private:
    CenterLink();
    mutable std::mutex mutex_;
    std::shared_ptr<const ICenterConfig> config_;
    std::shared_ptr<ICenterHooks> hooks_;
    std::shared_ptr<IHttpTransport> transport_;
    std::function<int()> serial_;
    std::atomic<int> resolveMs_{5000}, connectMs_{5000}, sendMs_{10000}, msPerSecond_{1000};
};

} // namespace nomi::center
