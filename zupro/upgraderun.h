#pragma once
// One run of the upgrader: it connects to the update service, asks for the
// file list of its location, fetches every file whose MD5 digest differs
// from the local one into the Temp folder, replaces the local files
// (keeping the old ones as ".bak"), runs or registers what the list says,
// and starts the cashier program again. The run lives on the event loop of
// its thread and ends itself by its timers (finished()).
//
// What it touches is bounded: a file is replaced or run only when its
// received bytes match the list's digest, only inside the work folder, a
// drive mapped in the settings or (location 1) the service's folder, and
// programs are started by argument list from known folders only. The
// service's address comes from the settings, never from the list.
//
// A program (a file it would run or register, an ELF file, a script, a
// shared library, or a file replacing an executable one) is written and
// run only when the update's signed manifest (zupro/updatesignature.h)
// verifies against the built-in key, names it with the SHA-256 of the
// bytes received, and is not older than the installed version. Every
// refusal is logged and told in one message per step; data files need no
// signature. A fetched file that is refused is removed from the Temp
// folder at once.

#include "zupro/clientsocket.h"
#include "zupro/filelist.h"
#include "zupro/packetparser.h"
#include "zupro/updatesignature.h"
#include "zupro/zuprolog.h"

#include <QObject>
#include <QSet>
#include <QTimer>

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace nomi::platform {
class IServiceControl;
}

namespace nomi::zupro {

// The upgrader's message boxes.
class IZuproPrompt {
public:
    virtual ~IZuproPrompt() = default;
    // An error message with an OK button.
    virtual void ShowMessage(const QString& text) = 0;
    // A question with Yes and No (No preselected); true for Yes.
    virtual bool AskYesNo(const QString& text, const QString& caption) = 0;
};

struct UpgradePeriods {
    int pingMs = 5000;          // timer 100
    int connectMs = 500;        // timer 101
    int runMs = 18000;          // timer 102
    int servicePollMs = 500;    // the wait for a stopped service
    int serviceLimitMs = 30000;
};

struct UpgradeEnvironment {
    QString moduleFolder;  // the program's folder, ending in '/'
    QString ownProgram;    // the upgrader's own program file
    quint16 port = 7836;
    UpgradePeriods periods;
    // The raw Ed25519 key the maker signs updates with (empty: none, every
    // program is refused) and the version of this installation.
    QByteArray updateKey;
    QByteArray installedVersion;
    IZuproPrompt* prompt = nullptr;
    nomi::platform::IServiceControl* services = nullptr;
    // Starts a program (an absolute path) with arguments; -1 when it could not.
    std::function<pid_t(const QString& program, const QStringList& arguments)> startProgram;
    // Ends the running programs of a file; returns how many.
    std::function<int(const QString& programPath)> endPrograms;
    // The pause between two queries of a stopping service (tests return at once).
    std::function<void(std::chrono::milliseconds)> serviceWait;
};

// The name of the service of the local terminal server (location 1).
inline constexpr char16_t kServiceName[] = u"CORVANNE Quorrin";
// The file beside the upgrader that keeps the newest version installed from
// a signed update: no older update is taken after it.
inline constexpr char kVersionFileName[] = "Zupro.version";
// WM_UPGRADE_READY inside the upgrader: all files of a group have arrived.
inline constexpr int WM_UPGRADE_READY = 1124;

class CUpgradeRun : public QObject {
    Q_OBJECT
public:
    CUpgradeRun(UpgradeEnvironment environment, CZuproLog& log, QObject* parent = nullptr);
    ~CUpgradeRun() override;

    // The window's start: empties the Temp folder, reads the settings and
    // connects. The run ends with finished().
    void Start();

    int Location() const { return m_location; }
    // The version below which no program of an update is taken.
    const QByteArray& InstalledVersion() const { return m_installedVersion; }
    bool IsFinished() const { return m_finished; }

    struct Item {
        ListLine line;
        QString localPath;   // by the target rule at list time
        QString fetchName;   // its name in the Temp folder
        bool received = false;
        bool usable = false;  // digest matched and the file was replaced
    };
    const QList<Item>& Items() const { return m_items; }

signals:
    void listHandled();
    // The replace (and execute) steps of a group ran.
    void levelDone(int level, bool replaced);
    void finished();

private:
    void EmptyFetchFolder();
    // Removes the fetched files (names in the Temp folder) that the replace
    // step of `level` did not put in place (refused, or not the bytes the
    // list names), unless a later group still needs one: nothing refused
    // waits in the Temp folder for the next run.
    void DropFetched(int level, const QSet<QString>& fetchNames);
    bool ReadSettings();
    void OnConnected();
    void OnGetList(const char* packet, std::size_t size);
    void OnGetFileData(const char* packet, std::size_t size);
    void OnManifest(const QByteArray& bytes);
    void GroupComplete(int group);
    void OnUpgradeReady(int group);
    // Why a fetched file may not be written; nullopt when it may.
    std::optional<QString> SignatureRefusal(const Item& item, const QByteArray& bytes, const QString& localPath) const;
    void ReadInstalledVersion();
    void RecordInstalledVersion(const QByteArray& version);
    bool ReplaceStep(int level);
    void ExecuteStep(int level);
    // The local path of an item in the replace and execute steps; nullopt
    // ends the step (*endStep) or skips the item.
    std::optional<QString> StepLocalPath(const Item& item, bool ask, bool* endStep, bool* quit);
    bool InstallFile(const QByteArray& bytes, const QString& localPath, int action, QString* error);
    void StopService();
    void StartService();
    bool StartLogged(const QString& program, const QStringList& arguments, const char* failWord);
    void StartNomi();
    void EndRun();
    void Send(const QByteArray& packet);

    UpgradeEnvironment m_env;
    CZuproLog& m_log;
    CCommandProcessor m_processor;
    CPacketParser m_parser;
    std::unique_ptr<CClientSocket> m_socket;
    QTimer m_pingTimer;     // 100
    QTimer m_connectTimer;  // 101
    QTimer m_runTimer;      // 102
    QString m_fetchFolder;
    QString m_host;
    int m_location = 0;
    TargetRoots m_roots;
    QList<Item> m_items;
    int m_firstLeft = 0;
    int m_secondLeft = 0;
    // The signed manifest of the list: its remote path and md5 (empty when
    // the list names none), whether it arrived, and what its check found.
    QByteArray m_manifestRemote;
    QByteArray m_manifestMd5;
    bool m_manifestPending = false;
    bool m_manifestArrived = false;
    ManifestCheck m_manifest;
    bool m_groupWaiting[2] = {false, false};
    QByteArray m_installedVersion;
    bool m_finished = false;
};

// "Nomi", "nomi.exe", "NOMI.EXE" name the same program: the name without a
// trailing ".exe", compared without regard to case.
bool SameProgramName(const QString& a, const QString& b);

} // namespace nomi::zupro
