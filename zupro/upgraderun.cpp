#include "zupro/upgraderun.h"

#include "platform/service/servicecontrol.h"
#include "platform/text/codepage.h"
#include "platform/text/ini.h"
#include "zupro/packet.h"
#include "zupro/zuprotext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

namespace nomi::zupro {

using nomi::platform::fromAnsi;

namespace {

const QString kSettingsName = QStringLiteral("Zupro.ini");
const QString kInfo = QStringLiteral("INFO");

QString ServiceName()
{
    return QString::fromUtf16(kServiceName);
}

QString StripExe(const QString& name)
{
    return name.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive) ? name.left(name.size() - 4) : name;
}

} // namespace

bool SameProgramName(const QString& a, const QString& b)
{
    return StripExe(a).compare(StripExe(b), Qt::CaseInsensitive) == 0;
}

CUpgradeRun::CUpgradeRun(UpgradeEnvironment environment, CZuproLog& log, QObject* parent)
    : QObject(parent), m_env(std::move(environment)), m_log(log), m_processor(log), m_parser(m_processor)
{
    if (!m_env.moduleFolder.endsWith(QLatin1Char('/')))
        m_env.moduleFolder += QLatin1Char('/');
    m_fetchFolder = m_env.moduleFolder + QStringLiteral("Temp/");
    m_roots.workFolder = QDir::cleanPath(m_env.moduleFolder + QStringLiteral(".."));

    m_processor.SetHandler(kListReply, [this](const char* p, std::size_t n) { OnGetList(p, n); });
    m_processor.SetHandler(kFileReply, [this](const char* p, std::size_t n) { OnGetFileData(p, n); });
    m_parser.SetConnectionNotice([this] { OnConnected(); });

    m_pingTimer.setInterval(m_env.periods.pingMs);
    m_connectTimer.setSingleShot(true);
    m_runTimer.setSingleShot(true);
    connect(&m_pingTimer, &QTimer::timeout, this, [this] {
        if (m_socket && m_socket->IsConnected())
            Send(MakePacket(kPing));
    });
    connect(&m_connectTimer, &QTimer::timeout, this, [this] { EndRun(); });
    connect(&m_runTimer, &QTimer::timeout, this, [this] {
        if (m_location == 1)
            StartService();
        EndRun();
    });
}

CUpgradeRun::~CUpgradeRun() = default;

void CUpgradeRun::Start()
{
    QDir().mkpath(m_fetchFolder);
    EmptyFetchFolder();

    ReadInstalledVersion();
    if (m_env.updateKey.size() != 32)
        m_log.Write(QStringLiteral("No update signing key is built in: every program of an update is refused."));
    else
        m_log.Write(QStringLiteral("Installed version ") + QString::fromLatin1(m_installedVersion) + QLatin1Char('.'));

    m_socket = std::make_unique<CClientSocket>(m_parser, m_log);
    if (!ReadSettings()) {
        if (m_env.prompt)
            m_env.prompt->ShowMessage(Text(ZuproText::SettingsMissing, m_env.language));
        EndRun();
        return;
    }
    m_log.Write(QStringLiteral("ip:") + m_host);
    m_socket->Connect(m_host, m_env.port);
    m_log.Write(QStringLiteral("Connect to server..."));
    m_connectTimer.start(m_env.periods.connectMs);
    m_runTimer.start(m_env.periods.runMs);
    m_pingTimer.start();
}

void CUpgradeRun::EmptyFetchFolder()
{
    QDir dir(m_fetchFolder);
    const QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries) {
        const QString path = entry.absoluteFilePath();
        const bool ok = entry.isDir() && !entry.isSymLink() ? QDir(path).removeRecursively() : QFile::remove(path);
        m_log.Write(QStringLiteral("Delete ") + path + (ok ? QStringLiteral(" succeed.") : QStringLiteral(" failed.")));
        if (!ok)
            break;
    }
}

void CUpgradeRun::DropFetched(int level, const QSet<QString>& fetchNames)
{
    // A file the list names again for a later group stays for it.
    QSet<QString> later;
    for (const Item& other : std::as_const(m_items))
        if (other.line.level > level)
            later.insert(other.fetchName);
    for (const QString& name : fetchNames) {
        const bool wanted = later.contains(name);
        const QString path = m_fetchFolder + name;
        if (wanted || !QFile::exists(path))
            continue;
        const bool ok = QFile::remove(path);
        m_log.Write(QStringLiteral("Delete ") + path + (ok ? QStringLiteral(" succeed.") : QStringLiteral(" failed.")));
    }
}

bool CUpgradeRun::ReadSettings()
{
    const QString file = m_env.moduleFolder + kSettingsName;
    if (!QFileInfo(file).isFile())
        return false;
    m_host = nomi::platform::getPrivateProfileString(kInfo, QStringLiteral("IP"), QStringLiteral("127.0.0.1"), file)
                 .left(199);
    m_location = nomi::platform::getPrivateProfileInt(kInfo, QStringLiteral("LOCATION"), 0, file);
    const QString drives = QStringLiteral("DRIVES");
    for (const QString& key : nomi::platform::getPrivateProfileKeys(drives, file)) {
        const QString folder = nomi::platform::getPrivateProfileString(drives, key, QString(), file);
        if (key.size() != 1 || !key[0].isLetter())
            continue;
        // A drive reaches into the work folder only: never "/", the home
        // folder or a folder outside it.
        QString why;
        if (const auto mapped = DriveFolder(folder, m_roots.workFolder, &why))
            m_roots.drives.insert(key[0].toUpper(), *mapped);
        else
            m_log.Write(QStringLiteral("Drive %1: = %2 refused: %3.").arg(key[0].toUpper(), folder, why));
    }
    return true;
}

void CUpgradeRun::Send(const QByteArray& packet)
{
    if (m_socket)
        m_socket->Send(packet);
}

void CUpgradeRun::OnConnected()
{
    m_connectTimer.stop();
    m_log.Write(QStringLiteral("On ConnectionEstablished"));
    Send(MakePacket(ListRequestCommand(m_location)));
    m_log.Write(QStringLiteral("iLocation = %1").arg(m_location));
}

void CUpgradeRun::OnGetList(const char* packet, std::size_t size)
{
    m_log.Write(QStringLiteral("CCommandProcessor - OnGetList"));
    // One list per connection: a second one would restart what the first
    // one's files are doing.
    if (m_listTaken) {
        m_log.Write(QStringLiteral("A second list on the same connection: ignored."));
        return;
    }
    m_listTaken = true;
    const QByteArray text(packet + kHeaderSize, qsizetype(size - kHeaderSize));
    const ParsedList parsed = ParseFileList(text);
    if (parsed.tooManyLines > 0) {
        m_log.Write(QStringLiteral("The list has %1 lines, over the %2 an update may have: refused whole.")
                        .arg(parsed.tooManyLines)
                        .arg(kMaxListLines));
        if (m_env.prompt)
            m_env.prompt->ShowMessage(
                Text(ZuproText::ListTooLong, m_env.language).arg(parsed.tooManyLines).arg(kMaxListLines));
    }
    for (const QString& why : parsed.rejected)
        m_log.Write(QStringLiteral("List ") + why + QStringLiteral(": skipped."));
    if (parsed.rejectedCount > parsed.rejected.size())
        m_log.Write(QStringLiteral("List: %1 lines skipped in all.").arg(parsed.rejectedCount));

    // Location 1 may also write into the service's folder.
    if (m_location == 1 && m_env.services) {
        if (const auto program = m_env.services->programPath(ServiceName()))
            m_roots.serviceFolder = QDir::cleanPath(ProgramFolder(*program));
    }

    QList<Item> kept;
    m_manifestRemote.clear();
    m_manifestPending = false;
    m_manifestBytes.clear();
    m_manifest = {};
    for (const ListLine& line : parsed.lines) {
        // The signed manifest is fetched for its contents, never written
        // in place.
        if (line.fileName == kManifestName) {
            if (m_manifestRemote.isEmpty()) {
                m_manifestRemote = line.remotePath;
                m_manifestMd5 = line.md5;
            }
            continue;
        }
        Item item;
        item.line = line;
        QString why;
        const auto local =
            ResolveTarget(fromAnsi(line.target), fromAnsi(line.fileName), m_env.moduleFolder, m_roots, &why);
        if (!local) {
            NoteRefused(fromAnsi(line.remotePath), why);
            continue;
        }
        item.localPath = *local;
        const QString protectedWhy = ProtectedTarget(item.localPath, m_roots.workFolder);
        if (!protectedWhy.isEmpty()) {
            NoteRefused(item.localPath, protectedWhy + QStringLiteral(", never an update's target"));
            continue;
        }
        if (QFileInfo::exists(item.localPath)) {
            const auto digest = FileMd5Hex(item.localPath);
            if (digest && *digest == line.md5) {
                m_log.Write(item.localPath + QStringLiteral(" is lastest."));
                continue;
            }
        }
        kept.append(item);
    }

    // With a key, nothing is asked for before the manifest has said what
    // the update is.
    if (m_env.updateKey.size() == 32 && !kept.isEmpty()) {
        if (m_manifestRemote.isEmpty()) {
            for (const Item& item : std::as_const(kept))
                NoteRefused(item.localPath, QStringLiteral("the update carries no signed manifest"));
            kept.clear();
        } else {
            m_candidates = kept;
            m_manifestPending = true;
            Send(MakePacket(FileRequestCommand(m_location), MakePathField(m_manifestRemote)));
            emit listHandled();
            return;
        }
    }
    RequestItems(kept);
    emit listHandled();
}

void CUpgradeRun::NoteRefused(const QString& what, const QString& why)
{
    if (m_refusedCount++ < kShownRefusals) {
        m_log.Write(what + QStringLiteral(" refused: ") + why + QStringLiteral(". Not written, not run."));
        m_refusedNames.append(what);
    }
}

void CUpgradeRun::TellRefused()
{
    if (m_refusedCount == 0)
        return;
    QString text = Text(ZuproText::NotSigned, m_env.language) + QLatin1Char('\n') + m_refusedNames.join(QLatin1Char('\n'));
    if (m_refusedCount > m_refusedNames.size()) {
        m_log.Write(QStringLiteral("%1 files refused in all.").arg(m_refusedCount));
        text += QLatin1Char('\n') + Text(ZuproText::More, m_env.language).arg(m_refusedCount - m_refusedNames.size());
    }
    m_refusedNames.clear();
    m_refusedCount = 0;
    if (m_env.prompt)
        m_env.prompt->ShowMessage(text);
}

void CUpgradeRun::RequestItems(QList<Item> candidates)
{
    QList<Item> kept;
    const bool keyed = m_env.updateKey.size() == 32;
    if (keyed && !candidates.isEmpty()) {
        const UpdateManifest& manifest = m_manifest.manifest;
        const bool older = m_manifest.verified && CompareVersions(manifest.version, m_installedVersion) < 0;
        for (Item& item : candidates) {
            if (!m_manifest.verified) {
                NoteRefused(item.localPath, m_manifest.why);
                continue;
            }
            if (older) {
                NoteRefused(item.localPath, QStringLiteral("the update's version %1 is older than the installed %2")
                                                .arg(QString::fromLatin1(manifest.version),
                                                     QString::fromLatin1(m_installedVersion)));
                continue;
            }
            const ManifestEntry* entry =
                manifest.Find(item.line.remotePath, item.line.target, item.line.action, item.line.level);
            if (!entry) {
                NoteRefused(item.localPath, QStringLiteral("the signed manifest names no file of this remote path, "
                                                           "target, action and level"));
                continue;
            }
            item.signedSha256 = entry->sha256;
            item.signedSize = entry->size;
            kept.append(item);
        }
    } else {
        kept = candidates;
    }
    m_candidates.clear();
    TellRefused();

    int first = 0, second = 0;
    // Files of different remote paths but the same name get distinct names
    // in the Temp folder (their list position in front); names are looked
    // up by hash.
    QHash<QByteArray, QSet<QByteArray>> remotesOfName;
    for (const Item& item : std::as_const(kept))
        remotesOfName[item.line.fileName].insert(item.line.remotePath);
    for (Item& item : kept) {
        (item.line.level == 0 ? first : second)++;
        item.fetchName = fromAnsi(item.line.fileName);
        if (remotesOfName.value(item.line.fileName).size() > 1)
            item.fetchName = QStringLiteral("%1_%2").arg(item.line.position).arg(item.fetchName);
    }
    m_items = kept;
    m_itemsByRemote.clear();
    for (qsizetype i = 0; i < m_items.size(); ++i)
        m_itemsByRemote[m_items[i].line.remotePath].append(i);
    m_firstLeft = first;
    m_secondLeft = second;

    const quint16 request = FileRequestCommand(m_location);
    for (int group = 0; group < 2; ++group) {
        QSet<QByteArray> asked;
        for (const Item& item : std::as_const(m_items)) {
            if ((item.line.level == 0) != (group == 0) || asked.contains(item.line.remotePath))
                continue;
            asked.insert(item.line.remotePath);
            Send(MakePacket(request, MakePathField(item.line.remotePath)));
        }
    }
    if (first == 0) {
        if (m_location == 0)
            StartLogged(m_env.moduleFolder + QStringLiteral("PEMO"), {}, " failure.");
        m_runTimer.start(0);
    }
}

void CUpgradeRun::OnGetFileData(const char* packet, std::size_t size)
{
    m_log.Write(QStringLiteral("CCommandProcessor - OnGetFileData"));
    const std::size_t payload = size - kHeaderSize;
    if (payload < kPathFieldSize) {
        m_log.Write(QStringLiteral("File reply of %1 bytes carries no file: dropped.").arg(payload));
        return;
    }
    const char* name = packet + kHeaderSize;
    const QByteArray remote(name, qsizetype(qstrnlen(name, kPathFieldSize)));
    const QByteArray data(name + kPathFieldSize, qsizetype(payload - kPathFieldSize));
    if (m_manifestPending && remote == m_manifestRemote) {
        OnManifest(data);
        return;
    }
    for (const qsizetype i : m_itemsByRemote.value(remote)) {
        Item& item = m_items[i];
        if (item.received)
            continue;
        QFile file(m_fetchFolder + item.fetchName);
        const bool saved = file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size() &&
                           file.flush();
        file.close();
        if (!saved) {
            m_log.Write(QStringLiteral("Temp Save ") + item.fetchName + QStringLiteral(" failed."));
            continue;
        }
        m_log.Write(QStringLiteral("Temp Save ") + item.fetchName + QStringLiteral(" succeed."));
        // A file that arrives twice counts once.
        item.received = true;
        const int group = item.line.level == 0 ? 0 : 1;
        int& left = group == 0 ? m_firstLeft : m_secondLeft;
        if (--left == 0)
            GroupComplete(group);
    }
}

void CUpgradeRun::OnManifest(const QByteArray& bytes)
{
    m_manifestPending = false;
    if (Md5Hex(bytes) != m_manifestMd5) {
        m_manifest = {};
        m_manifest.why = QStringLiteral("the manifest does not match its md5");
    } else {
        m_manifest = VerifyManifest(bytes, m_env.updateKey);
    }
    if (m_manifest.verified) {
        m_manifestBytes = bytes;
        m_log.Write(QStringLiteral("Manifest of version ") + QString::fromLatin1(m_manifest.manifest.version) +
                    QStringLiteral(" verified."));
    } else {
        m_log.Write(QStringLiteral("Manifest refused: ") + m_manifest.why + QLatin1Char('.'));
    }
    RequestItems(m_candidates);
}

void CUpgradeRun::GroupComplete(int group)
{
    QMetaObject::invokeMethod(this, [this, group] { OnUpgradeReady(group); }, Qt::QueuedConnection);
}

std::optional<QString> CUpgradeRun::SignatureRefusal(const Item& item, const QByteArray& bytes,
                                                     const QString& localPath) const
{
    if (m_env.updateKey.size() == 32) {
        // Every file was fetched for its signed entry: the bytes must be
        // the ones it names.
        if (bytes.size() != item.signedSize || Sha256Hex(bytes) != item.signedSha256)
            return QStringLiteral("its bytes differ from the signed manifest's (SHA-256 and size)");
        return std::nullopt;
    }
    if (IsProgramFile(item.line.action, bytes, localPath))
        return QStringLiteral("a program, and no update signing key is built into this upgrader");
    return std::nullopt;
}

void CUpgradeRun::ReadInstalledVersion()
{
    m_installedVersion = IsVersion(m_env.installedVersion) ? m_env.installedVersion : QByteArray("0");
    // The manifest of the newest update installed, checked again: a file
    // that is not the maker's signed manifest sets nothing.
    QFile file(m_env.moduleFolder + QLatin1String(kInstalledManifestName));
    if (m_env.updateKey.size() != 32 || !file.open(QIODevice::ReadOnly))
        return;
    const ManifestCheck kept = VerifyManifest(file.read(qint64(kMaxPacketSize)), m_env.updateKey);
    if (!kept.verified) {
        m_log.Write(QStringLiteral("The kept manifest %1 is not the maker's: %2.").arg(file.fileName(), kept.why));
        return;
    }
    if (CompareVersions(kept.manifest.version, m_installedVersion) > 0)
        m_installedVersion = kept.manifest.version;
}

void CUpgradeRun::RecordInstalledVersion()
{
    const QByteArray& version = m_manifest.manifest.version;
    if (!m_manifest.verified || CompareVersions(version, m_installedVersion) <= 0)
        return;
    QSaveFile file(m_env.moduleFolder + QLatin1String(kInstalledManifestName));
    if (file.open(QIODevice::WriteOnly) && file.write(m_manifestBytes) == m_manifestBytes.size() && file.commit()) {
        m_installedVersion = version;
        m_log.Write(QStringLiteral("Installed version ") + QString::fromLatin1(version) + QLatin1Char('.'));
    } else {
        m_log.Write(QStringLiteral("The installed version cannot be recorded: ") + file.errorString());
    }
}

void CUpgradeRun::OnUpgradeReady(int group)
{
    if (m_finished)
        return;
    const int level = group;
    const bool replaced = ReplaceStep(level);
    if (m_finished)
        return;
    if (replaced)
        ExecuteStep(level);
    emit levelDone(level, replaced);
}

std::optional<QString> CUpgradeRun::StepLocalPath(const Item& item, bool ask, bool* endStep, bool* quit)
{
    *endStep = false;
    *quit = false;
    if (!item.line.target.isEmpty() || m_location == 0 || m_location == 2)
        return item.localPath;
    if (m_location != 1) {
        *endStep = true;
        return std::nullopt;
    }
    const auto program = m_env.services ? m_env.services->programPath(ServiceName()) : std::nullopt;
    if (!program) {
        *endStep = true;
        return std::nullopt;
    }
    if (ask) {
        const bool yes = m_env.prompt && m_env.prompt->AskYesNo(Text(ZuproText::ServiceQuestion, m_env.language),
                                                               Text(ZuproText::ServiceCaption, m_env.language));
        if (!yes) {
            *quit = true;
            return std::nullopt;
        }
    }
    TargetRoots roots = m_roots;
    roots.serviceFolder = QDir::cleanPath(ProgramFolder(*program));
    QString why;
    const auto local = ResolveTarget(QString(), fromAnsi(item.line.fileName), ProgramFolder(*program), roots, &why);
    if (!local)
        m_log.Write(item.fetchName + QStringLiteral(" skipped: ") + why + QLatin1Char('.'));
    else if (const QString protectedWhy = ProtectedTarget(*local, m_roots.workFolder); !protectedWhy.isEmpty()) {
        m_log.Write(*local + QStringLiteral(" skipped: ") + protectedWhy + QLatin1Char('.'));
        return std::nullopt;
    }
    return local;
}

bool CUpgradeRun::ReplaceStep(int level)
{
    bool replaced = false;
    // The fetched files of this step that are not put in place.
    QSet<QString> dropped;
    // What the step put in place or refused is recorded and told however
    // it ends, and what it refused leaves the Temp folder.
    auto settle = [&] {
        DropFetched(level, dropped);
        if (replaced)
            RecordInstalledVersion();
        TellRefused();
    };
    for (Item& item : m_items) {
        if (item.line.level != level)
            continue;
        item.usable = false;
        const QString fetched = m_fetchFolder + item.fetchName;
        QFile file(fetched);
        QByteArray bytes;
        const bool read = file.open(QIODevice::ReadOnly) && (bytes = file.readAll(), file.error() == QFile::NoError);
        if (!read || Md5Hex(bytes) != item.line.md5) {
            m_log.Write(fetched + QStringLiteral(" does not match its md5: not replaced."));
            dropped.insert(item.fetchName);
            continue;
        }
        bool endStep = false, quit = false;
        const auto local = StepLocalPath(item, true, &endStep, &quit);
        if (quit) {
            // No: the program quits; the service is not started again.
            settle();
            EndRun();
            return false;
        }
        if (endStep) {
            settle();
            return replaced;
        }
        if (!local)
            continue;
        if (const auto why = SignatureRefusal(item, bytes, *local)) {
            NoteRefused(*local, *why);
            dropped.insert(item.fetchName);
            continue;
        }
        if (m_location == 1 && item.line.target.isEmpty())
            StopService();
        if (m_location == 2 && m_env.endPrograms && QFileInfo::exists(*local) &&
            QFileInfo(*local).canonicalFilePath() != QFileInfo(m_env.ownProgram).canonicalFilePath())
            m_env.endPrograms(*local);
        QString why;
        if (InstallFile(bytes, *local, item.line.action, &why)) {
            m_log.Write(QStringLiteral("copy to ") + *local + QStringLiteral(" succeed."));
            item.usable = true;
            replaced = true;
        } else {
            m_log.Write(QStringLiteral("copy to ") + *local + QStringLiteral(" failed. ") + why);
        }
    }
    settle();
    if (m_location == 1)
        StartService();
    StartNomi();
    return replaced;
}

void CUpgradeRun::ExecuteStep(int level)
{
    m_log.Write(QStringLiteral("ExecuteFile: level %1").arg(level));
    for (const Item& item : std::as_const(m_items)) {
        // Only what was replaced with bytes matching the list is run.
        if (item.line.level != level || !item.usable || SameProgramName(fromAnsi(item.line.fileName), QStringLiteral("PEMO")))
            continue;
        bool endStep = false, quit = false;
        const auto local = StepLocalPath(item, false, &endStep, &quit);
        if (endStep)
            return;
        if (!local)
            continue;
        if (item.line.action == 1)
            StartLogged(*local, {}, " failed.");
        else if (item.line.action == 2)
            StartLogged(m_env.moduleFolder + QStringLiteral("nomi-regsvr"), {QStringLiteral("/s"), *local}, " failed.");
    }
}

bool CUpgradeRun::InstallFile(const QByteArray& bytes, const QString& localPath, int action, QString* error)
{
    const QFileInfo info(localPath);
    const bool exists = info.exists();
    QFile::Permissions permissions;
    if (exists)
        permissions = QFile::permissions(localPath);
    else if (action == 1)
        permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                      QFile::ReadOther | QFile::ExeOther;
    else
        permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;

    // The new file is written beside the old one under a temporary name and
    // renamed over it only when it is complete: a failure leaves the old one.
    QTemporaryFile temp(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX"));
    if (!temp.open()) {
        *error = temp.errorString();
        return false;
    }
    if (temp.write(bytes) != bytes.size() || !temp.flush() || !temp.setPermissions(permissions)) {
        *error = temp.errorString();
        return false;
    }
    temp.close();
    if (exists) {
        const QString backup = localPath + QStringLiteral(".bak");
        if (QFileInfo::exists(backup) && !QFile::remove(backup)) {
            *error = QStringLiteral("cannot remove the old .bak");
            return false;
        }
        if (::link(QFile::encodeName(localPath).constData(), QFile::encodeName(backup).constData()) != 0 &&
            !QFile::copy(localPath, backup)) {
            *error = QStringLiteral("cannot keep the old file as .bak");
            return false;
        }
    }
    if (std::rename(QFile::encodeName(temp.fileName()).constData(), QFile::encodeName(localPath).constData()) != 0) {
        *error = QStringLiteral("cannot rename the new file into place");
        return false;
    }
    temp.setAutoRemove(false);
    return true;
}

void CUpgradeRun::StopService()
{
    if (!m_env.services) {
        m_log.Write(QStringLiteral("OpenSCManager Error"));
        return;
    }
    const QString name = ServiceName();
    if (m_env.services->state(name) == nomi::platform::ServiceState::Unknown) {
        m_log.Write(QStringLiteral("QueryServiceStatus error!"));
        return;
    }
    const auto result = m_env.services->stop(name, std::chrono::milliseconds(m_env.periods.servicePollMs),
                                             std::chrono::milliseconds(m_env.periods.serviceLimitMs), m_env.serviceWait);
    if (result.requested)
        m_log.Write(QStringLiteral("服务停止成功!"));
    else if (!result.stopped)
        m_log.Write(QStringLiteral("服务停止失败!"));
}

void CUpgradeRun::StartService()
{
    if (!m_env.services) {
        m_log.Write(QStringLiteral("OpenSCManager Error"));
        return;
    }
    const QString name = ServiceName();
    const auto state = m_env.services->state(name);
    if (state == nomi::platform::ServiceState::Unknown) {
        m_log.Write(QStringLiteral("QueryServiceStatus error!"));
        return;
    }
    if (state != nomi::platform::ServiceState::Stopped)
        return;
    m_log.Write(m_env.services->start(name) ? QStringLiteral("服务启动成功!") : QStringLiteral("服务启动失败!"));
}

bool CUpgradeRun::StartLogged(const QString& program, const QStringList& arguments, const char* failWord)
{
    const pid_t pid = m_env.startProgram ? m_env.startProgram(program, arguments) : -1;
    const QString line = (QStringList{program} + arguments).join(QLatin1Char(' '));
    m_log.Write(QStringLiteral("Execute ") + line +
                (pid > 0 ? QStringLiteral(" succeed.") : QString::fromLatin1(failWord)));
    return pid > 0;
}

void CUpgradeRun::StartNomi()
{
    if (m_env.startProgram)
        m_env.startProgram(m_env.moduleFolder + QStringLiteral("Nomi"), {});
}

void CUpgradeRun::EndRun()
{
    if (m_finished)
        return;
    m_finished = true;
    m_pingTimer.stop();
    m_connectTimer.stop();
    m_runTimer.stop();
    if (m_socket)
        m_socket->Close();
    emit finished();
}

} // namespace nomi::zupro
