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
// drive mapped in the settings to a folder inside it or (location 1) the
// service's folder, never the upgrader's own files or the programs'
// settings (ProtectedTarget), and programs are started by argument list
// from known folders only. The service's address comes from the settings,
// never from the list. One list is taken per connection, of at most
// kMaxListLines lines.
//
// With a key built in, the update's signed manifest (zupro/updatesignature.h)
// is the whole update: it is fetched first, and a list line is fetched and
// installed only when a manifest entry names it in every field and the
// bytes received have the entry's SHA-256 and size; nothing is taken from a
// list without a verified manifest, or with one older than the installed
// version. The installed version is the build's, or that of the newest
// verified manifest the upgrader installed from (kept beside it and
// verified again at each start), never a file the list can write. Without a
// key only data files are taken (every program is refused). Every refusal
// is logged (the first few by name, the rest counted) and told once per
// step; a fetched file that is refused is removed from the Temp folder at
// once.

#include "zupro/clientsocket.h"
#include "zupro/filelist.h"
#include "zupro/packetparser.h"
#include "zupro/updatesignature.h"
#include "zupro/zuprolog.h"

#include <QObject>
#include <QHash>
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
    // The keys the maker signed with before this one (raw, 32 bytes each):
    // trusted for the record of an installed update and for an interrupted
    // install's journal only, never to install an update, so that a new
    // key keeps the floor the old one set.
    QList<QByteArray> earlierKeys;
    // A second place for the record of the installed update (the desk's
    // private settings folder): the newer of the two verified records is
    // the floor, so losing or spoiling the one beside the upgrader does
    // not let an older update back in. Empty: the one beside it only.
    QString floorFolder;
    IZuproPrompt* prompt = nullptr;
    nomi::platform::IServiceControl* services = nullptr;
    // The language of the message boxes (zupro/zuprotext.h).
    int language = 0;
    // Starts a program (an absolute path) with arguments; -1 when it could not.
    std::function<pid_t(const QString& program, const QStringList& arguments)> startProgram;
    // Ends the running programs of a file; returns how many.
    std::function<int(const QString& programPath)> endPrograms;
    // The pause between two queries of a stopping service (tests return at once).
    std::function<void(std::chrono::milliseconds)> serviceWait;
    // Called at each step of an install with the step's name
    // ("staging", "staged", "journaled", "renamed-<n>", "installed",
    // "recorded"); the tests end the program there.
    std::function<void(const QString& step)> installStep;
};

// The name of the service of the local terminal server (location 1).
inline constexpr char16_t kServiceName[] = u"CORVANNE Quorrin";
inline QString ServiceName()
{
    return QString::fromUtf16(kServiceName);
}
// The file beside the upgrader that keeps the newest verified manifest an
// update was installed from: no older update is taken after it.
inline constexpr char kInstalledManifestName[] = "Zupro.manifest";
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
        QString installedPath;  // where it was written (folder resolved)
        // With a key: the signed entry's hash and size of the bytes.
        QByteArray signedSha256;
        qint64 signedSize = -1;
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
    // Keeps the items the verified manifest names exactly (all of them
    // without a key), refuses the others, and asks for what is kept.
    void RequestItems(QList<Item> candidates);
    // A file that is not taken, logged (the first few) and named in the
    // step's message; TellRefused() ends the step's account.
public:
    // Why files were refused, as the box tells it.
    enum class Refusal { NoManifest, NotListed, Bytes, Damaged, Place, Older, Program, Missing, Count };

private:
    // `what` is logged (cut and escaped); `shown` is the name the box
    // gives (the signed manifest's words only; empty: the file is counted).
    void NoteRefused(const QByteArray& what, const QString& why, Refusal reason, const QString& shown = {});
    void NoteRefused(const QString& what, const QString& why, Refusal reason, const QString& shown = {});
    void TellRefused();
    // The update stops whole: nothing of it is installed.
    void NoteNotWhole(const QString& why);
    // The name the box gives a list line: its signed entry's target (or
    // remote path); empty when the manifest does not name it.
    QString SignedName(const ListLine& line) const;
    void GroupComplete(int group);
    // All files have arrived: check them all, install them all or none.
    void InstallWhole();
    // The path the bytes of a target land at, its folder resolved; nullopt
    // (and *why) when the real place is outside the roots or protected.
    std::optional<QString> LandingPath(const QString& localPath, QString* why) const;
    // Why a fetched file may not be written; nullopt when it may.
    std::optional<QString> SignatureRefusal(const Item& item, const QByteArray& bytes, const QString& localPath) const;
    void ReadInstalledVersion();
    void RecordInstalledVersion();
    // Writes a verified manifest as the record of the installed update
    // (both places, each on disk) when it is newer than the floor.
    bool RecordManifest(const QByteArray& bytes, const QByteArray& version);
    // A kept manifest (a record, a journal's) checked against the built-in
    // key and the earlier ones.
    ManifestCheck VerifyKept(const QByteArray& bytes) const;
    // An install a crash interrupted (its journal beside the upgrader):
    // finished when every file is in place or staged with its bytes, else
    // every old file put back.
    void FinishInterruptedInstall();
    QString JournalPath() const;
    void Step(const QString& name);
    void ExecuteStep(int level);
    // The local path of an item in the replace and execute steps; nullopt
    // ends the step (*endStep) or skips the item.
    std::optional<QString> StepLocalPath(const Item& item, bool ask, bool* endStep, bool* quit);
    // Writes the bytes beside localPath under stagedPath, on disk; the
    // rename into place is done for all files at once.
    bool StageFile(const QByteArray& bytes, const QString& localPath, const QString& stagedPath, int action,
                   QString* error);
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
    QHash<QByteArray, QList<qsizetype>> m_itemsByRemote;  // positions in m_items
    int m_firstLeft = 0;
    int m_secondLeft = 0;
    bool m_listTaken = false;
    // The signed manifest of the list: its remote path and md5 (empty when
    // the list names none), its bytes and what its check found, and the
    // list's items that wait for it.
    QByteArray m_manifestRemote;
    QByteArray m_manifestMd5;
    bool m_manifestPending = false;
    QByteArray m_manifestBytes;
    ManifestCheck m_manifest;
    QList<Item> m_candidates;
    // List lines the local copy already matches by MD5 (checked against
    // the signed entry when an update is taken), and lines refused for
    // their place before the manifest was read.
    QList<Item> m_current;
    QList<std::pair<Item, QString>> m_placeRefused;
    QByteArray m_installedVersion;
    // The md5 of the kept record of the installed update (empty: none).
    QByteArray m_recordMd5;
    // Files were asked for and the update is not settled yet.
    bool m_awaiting = false;
    // The refusals of the run, told once.
    QStringList m_refusedNames;
    int m_refusedCount = 0;
    int m_reasonCounts[int(Refusal::Count)] = {};
    QStringList m_notices;  // whole-update notices of the box
    bool m_finished = false;
};

// Starts the run and handles events until it has finished. The wait is a
// loop of its own, not the application's: ending the application's loop
// (quit) closes every window, and with them the box that tells the run's
// refusals, which must stay until it is read.
void RunToItsEnd(CUpgradeRun& run);

// "Nomi", "nomi.exe", "NOMI.EXE" name the same program: the name without a
// trailing ".exe", compared without regard to case.
bool SameProgramName(const QString& a, const QString& b);

} // namespace nomi::zupro
