#include "zupro/upgraderun.h"

#include "platform/service/servicecontrol.h"
#include "platform/text/codepage.h"
#include "platform/text/ini.h"
#include "zupro/installjournal.h"
#include "zupro/packet.h"
#include "zupro/zuprotext.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QTemporaryFile>

#include <algorithm>
#include <limits>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace nomi::zupro {

using nomi::platform::fromAnsi;

namespace {

const QString kSettingsName = QStringLiteral("Zupro.ini");
const QString kInfo = QStringLiteral("INFO");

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
    // Before anything else: an install a crash interrupted is finished or
    // put back, so that nothing runs on a mix of two versions.
    ReadInstalledVersion();
    FinishInterruptedInstall();
    EmptyFetchFolder();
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

namespace {

// Text as the log keeps it: control and format characters and
// backslashes escaped, so that a field of the service can neither forge a
// line of the log nor move the cursor of whoever reads it.
QString Escaped(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const auto category = c.category();
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f || category == QChar::Other_Control ||
                 category == QChar::Other_Format || category == QChar::Separator_Line ||
                 category == QChar::Separator_Paragraph)
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

// A field of the list (GBK bytes) cut to at most a packet's path length
// of its bytes.
QString CutField(const QByteArray& field)
{
    QString out = fromAnsi(field.left(qsizetype(kPathFieldSize - 1)));
    if (field.size() > qsizetype(kPathFieldSize - 1))
        out += QStringLiteral("...(%1 bytes)").arg(field.size());
    return out;
}

// The same, escaped, as the box shows a name of the signed manifest.
QString LogField(const QByteArray& field)
{
    return Escaped(CutField(field));
}

} // namespace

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
    m_current.clear();
    m_placeRefused.clear();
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
            m_placeRefused.append({item, why});
            continue;
        }
        item.localPath = *local;
        const QString protectedWhy = ProtectedTarget(item.localPath, m_roots.workFolder);
        if (!protectedWhy.isEmpty()) {
            m_placeRefused.append({item, protectedWhy + QStringLiteral(", never an update's target")});
            continue;
        }
        if (QFileInfo::exists(item.localPath)) {
            const auto digest = FileMd5Hex(item.localPath);
            if (digest && *digest == line.md5) {
                m_log.Write(item.localPath + QStringLiteral(" is lastest."));
                m_current.append(item);
                continue;
            }
        }
        kept.append(item);
    }

    // With a key, nothing is asked for before the manifest has said what
    // the update is. With every file current the manifest is still read
    // when it is not the one recorded: an update whose files are all in
    // place with its signed bytes (a crash before its version was
    // recorded) is recorded now.
    const bool unrecorded = !m_manifestRemote.isEmpty() && m_manifestMd5 != m_recordMd5;
    if (m_env.updateKey.size() == 32 && (!kept.isEmpty() || unrecorded)) {
        if (m_manifestRemote.isEmpty()) {
            for (const auto& [item, why] : std::as_const(m_placeRefused))
                NoteRefused(CutField(item.line.remotePath) + QStringLiteral(" -> ") + CutField(item.line.target), why,
                            Refusal::Place);
            m_placeRefused.clear();
            for (const Item& item : std::as_const(kept))
                NoteRefused(item.localPath, QStringLiteral("the update carries no signed manifest"), Refusal::NoManifest);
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


void CUpgradeRun::NoteRefused(const QByteArray& what, const QString& why, Refusal reason, const QString& shown)
{
    NoteRefused(CutField(what), why, reason, shown);
}

void CUpgradeRun::NoteRefused(const QString& what, const QString& why, Refusal reason, const QString& shown)
{
    if (m_refusedCount++ < kShownRefusals) {
        m_log.Write(Escaped(what.left(int(kPathFieldSize) * 2)) + QStringLiteral(" refused: ") + why +
                    QStringLiteral(". Not written, not run."));
        if (!shown.isEmpty())
            m_refusedNames.append(shown);
    }
    ++m_reasonCounts[int(reason)];
}

void CUpgradeRun::NoteNotWhole(const QString& why)
{
    m_log.Write(QStringLiteral("The update is not whole (%1): nothing of it is installed; the installed version "
                               "stays %2.")
                    .arg(why, QString::fromLatin1(m_installedVersion)));
    const QString notice = Text(ZuproText::NotWhole, m_env.language);
    if (!m_notices.contains(notice))
        m_notices.append(notice);
}

QString CUpgradeRun::SignedName(const ListLine& line) const
{
    if (!m_manifest.verified)
        return {};
    const ManifestEntry* entry = m_manifest.manifest.Find(line.remotePath, line.target, line.action, line.level);
    if (!entry)
        return {};
    return LogField(entry->target.isEmpty() ? entry->remotePath : entry->target);
}

void CUpgradeRun::TellRefused()
{
    if (m_refusedCount == 0 && m_notices.isEmpty())
        return;
    QStringList lines;
    if (m_refusedCount > 0) {
        if (m_refusedCount > kShownRefusals)
            m_log.Write(QStringLiteral("%1 files refused in all.").arg(m_refusedCount));
        lines.append(Text(ZuproText::RefusedCount, m_env.language).arg(m_refusedCount));
        const std::pair<Refusal, ZuproText> reasons[] = {
            {Refusal::Missing, ZuproText::ReasonMissing}, {Refusal::Bytes, ZuproText::ReasonBytes},
            {Refusal::NoManifest, ZuproText::ReasonNoManifest}, {Refusal::NotListed, ZuproText::ReasonNotListed},
            {Refusal::Damaged, ZuproText::ReasonDamaged}, {Refusal::Place, ZuproText::ReasonPlace},
            {Refusal::Older, ZuproText::ReasonOlder}, {Refusal::Program, ZuproText::ReasonProgram}};
        for (const auto& [reason, text] : reasons)
            if (m_reasonCounts[int(reason)] > 0)
                lines.append(Text(text, m_env.language).arg(m_reasonCounts[int(reason)]));
        if (!m_refusedNames.isEmpty()) {
            lines.append(Text(ZuproText::SignedNames, m_env.language));
            lines += m_refusedNames;
        }
    }
    lines += m_notices;
    m_refusedNames.clear();
    m_refusedCount = 0;
    std::fill(std::begin(m_reasonCounts), std::end(m_reasonCounts), 0);
    m_notices.clear();
    if (m_env.prompt)
        m_env.prompt->ShowMessage(lines.join(QLatin1Char('\n')));
}

void CUpgradeRun::RequestItems(QList<Item> candidates)
{
    QList<Item> kept;
    const bool keyed = m_env.updateKey.size() == 32;
    const UpdateManifest& manifest = m_manifest.manifest;
    // Lines refused for their place: named only when the manifest signs them.
    QSet<QByteArray> placeKeys;
    // A signed entry that cannot be installed where it says stops the
    // whole update.
    bool signedPlaceRefused = false;
    for (const auto& [item, why] : std::as_const(m_placeRefused))
        placeKeys.insert(UpdateManifest::Key(item.line.remotePath, item.line.target, item.line.action, item.line.level));
    for (const auto& [item, why] : std::as_const(m_placeRefused)) {
        const QString shown = SignedName(item.line);
        signedPlaceRefused = signedPlaceRefused || !shown.isEmpty();
        NoteRefused(item.localPath.isEmpty() ? CutField(item.line.remotePath) + QStringLiteral(" -> ") +
                                                   CutField(item.line.target)
                                             : item.localPath,
                    why, Refusal::Place, shown);
    }
    m_placeRefused.clear();
    bool whole = true;
    if (keyed && (!candidates.isEmpty() || m_manifest.verified)) {
        const bool older = m_manifest.verified && CompareVersions(manifest.version, m_installedVersion) < 0;
        // A manifest signed for another location's list (or for none) is
        // not this list's update.
        if (m_manifest.verified && manifest.location != m_location) {
            m_manifest.verified = false;
            m_manifest.why = manifest.location < 0
                                 ? QStringLiteral("the signed manifest names no location; the update must be signed again")
                                 : QStringLiteral("the signed manifest is for location %1, not %2")
                                       .arg(manifest.location)
                                       .arg(m_location);
            m_log.Write(QStringLiteral("Manifest refused: ") + m_manifest.why + QLatin1Char('.'));
        }
        for (Item& item : candidates) {
            if (!m_manifest.verified) {
                NoteRefused(item.localPath, m_manifest.why, Refusal::NoManifest);
                continue;
            }
            if (older) {
                NoteRefused(item.localPath,
                            QStringLiteral("the update's version %1 is older than the installed %2")
                                .arg(QString::fromLatin1(manifest.version), QString::fromLatin1(m_installedVersion)),
                            Refusal::Older, SignedName(item.line));
                continue;
            }
            const ManifestEntry* entry =
                manifest.Find(item.line.remotePath, item.line.target, item.line.action, item.line.level);
            if (!entry) {
                NoteRefused(item.localPath,
                            QStringLiteral("the signed manifest names no file of this remote path, target, action "
                                           "and level"),
                            Refusal::NotListed);
                continue;
            }
            item.signedSha256 = entry->sha256;
            item.signedSize = entry->size;
            kept.append(item);
        }
        // Whole or nothing: every file the manifest names must be on the
        // list, either to be fetched, already in place with the signed
        // bytes, or refused for its place by this upgrader's own rules.
        if (m_manifest.verified && !older) {
            QSet<QByteArray> listed;
            for (const Item& item : std::as_const(kept))
                listed.insert(UpdateManifest::Key(item.line.remotePath, item.line.target, item.line.action,
                                                  item.line.level));
            for (const Item& item : std::as_const(m_current)) {
                const ManifestEntry* entry =
                    manifest.Find(item.line.remotePath, item.line.target, item.line.action, item.line.level);
                if (!entry)
                    continue;
                QFile file(item.localPath);
                const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
                // Refused here or taken, it is accounted for once.
                listed.insert(UpdateManifest::Key(entry->remotePath, entry->target, entry->action, entry->level));
                if (bytes.size() != entry->size || Sha256Hex(bytes) != entry->sha256) {
                    NoteRefused(item.localPath,
                                QStringLiteral("the list calls the file in place current, but its bytes are not "
                                               "the signed ones"),
                                Refusal::Bytes, SignedName(item.line));
                    whole = false;
                }
            }
            listed.unite(placeKeys);
            for (const ManifestEntry& entry : manifest.entries) {
                if (listed.contains(UpdateManifest::Key(entry.remotePath, entry.target, entry.action, entry.level)))
                    continue;
                NoteRefused(entry.remotePath, QStringLiteral("a file of the signed manifest is not on the list"),
                                Refusal::Missing, LogField(entry.target.isEmpty() ? entry.remotePath : entry.target));
                whole = false;
            }
            if (!whole || signedPlaceRefused) {
                NoteNotWhole(signedPlaceRefused ? QStringLiteral("a signed file cannot be installed where it says")
                                                : QStringLiteral("a signed file is missing from the list or wrong"));
                kept.clear();
            } else if (kept.isEmpty() && CompareVersions(manifest.version, m_installedVersion) > 0) {
                // Every file of the newer update is in place with its
                // signed bytes: it is installed, whatever stopped its
                // record before.
                m_log.Write(QStringLiteral("Every file of version %1 is in place with its signed bytes.")
                                .arg(QString::fromLatin1(manifest.version)));
                RecordInstalledVersion();
            }
        }
    } else {
        kept = candidates;
    }
    m_candidates.clear();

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

    if (first == 0) {
        // Nothing of the first group to fetch: the run ends here and what
        // was refused is told now.
        TellRefused();
        m_items.clear();
        m_itemsByRemote.clear();
        if (m_location == 0)
            StartLogged(m_env.moduleFolder + QStringLiteral("PEMO"), {}, " failure.");
        m_runTimer.start(0);
        // The second group alone is still asked for, as always (it is
        // never applied without a first).
    }
    const quint16 request = FileRequestCommand(m_location);
    for (int group = 0; group < 2; ++group) {
        QSet<QByteArray> asked;
        for (const Item& item : std::as_const(kept)) {
            if ((item.line.level == 0) != (group == 0) || asked.contains(item.line.remotePath))
                continue;
            asked.insert(item.line.remotePath);
            Send(MakePacket(request, MakePathField(item.line.remotePath)));
        }
    }
    m_awaiting = first > 0;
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

void CUpgradeRun::GroupComplete(int)
{
    // Nothing is installed before every file of both groups is here.
    if (m_firstLeft == 0 && m_secondLeft == 0)
        QMetaObject::invokeMethod(this, [this] { InstallWhole(); }, Qt::QueuedConnection);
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
    if (IsProgramFile(item.line.action, bytes, localPath) ||
        QFileInfo(localPath).fileName().compare(QStringLiteral("Zupro"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("a program, and no update signing key is built into this upgrader");
    return std::nullopt;
}

namespace {

QString FloorPath(const QString& folder)
{
    return folder + QLatin1Char('/') + QLatin1String(kInstalledManifestName);
}

} // namespace

void CUpgradeRun::ReadInstalledVersion()
{
    m_installedVersion = IsVersion(m_env.installedVersion) ? m_env.installedVersion : QByteArray("0");
    if (m_env.updateKey.size() != 32)
        return;
    // The manifest of the newest update installed, kept in two places and
    // checked again: a file that is not the maker's signed manifest sets
    // nothing, and the newer of the two verified ones is the floor.
    QStringList places{QDir::cleanPath(FloorPath(m_env.moduleFolder))};
    if (!m_env.floorFolder.isEmpty())
        places.append(QDir::cleanPath(FloorPath(m_env.floorFolder)));
    QByteArray newest;
    QByteArray newestVersion;
    QStringList lost;
    // What the owner is told of: the record beside the upgrader gone, or
    // either one spoiled. (The private copy missing beside a good one is
    // how an installation made before it was kept looks: written, logged.)
    QStringList told;
    int found = 0;
    for (const QString& place : places) {
        QFile file(place);
        if (!file.open(QIODevice::ReadOnly)) {
            m_log.Write(QStringLiteral("No record of an installed update at %1.").arg(place));
            lost.append(place);
            if (place == places.first())
                told.append(place);
            continue;
        }
        const QByteArray bytes = file.read(qint64(kMaxPacketSize));
        const ManifestCheck kept = VerifyKept(bytes);
        if (!kept.verified) {
            m_log.Write(QStringLiteral("The kept manifest %1 is not the maker's: %2.").arg(place, kept.why));
            lost.append(place);
            told.append(place);
            continue;
        }
        ++found;
        if (newest.isEmpty() || CompareVersions(kept.manifest.version, newestVersion) > 0) {
            newest = bytes;
            newestVersion = kept.manifest.version;
        }
    }
    if (newest.isEmpty()) {
        m_log.Write(QStringLiteral("No installed update is recorded: the floor is the build's version %1.")
                        .arg(QString::fromLatin1(m_installedVersion)));
        return;
    }
    if (CompareVersions(newestVersion, m_installedVersion) > 0)
        m_installedVersion = newestVersion;
    m_recordMd5 = Md5Hex(newest);
    // One record lost or spoiled while the other holds: it is written again
    // from the other and the owner is told once.
    bool differs = found < places.size();
    for (const QString& place : places) {
        QFile file(place);
        if (!lost.contains(place) && file.open(QIODevice::ReadOnly) && file.read(qint64(kMaxPacketSize)) != newest)
            differs = true;
    }
    if (!differs)
        return;
    for (const QString& place : places) {
        QDir().mkpath(QFileInfo(place).absolutePath());
        QString error;
        const bool ok = WriteDurably(place, newest, &error);
        m_log.Write(QStringLiteral("The record of the installed update %1 written again from version %2: %3.")
                        .arg(place, QString::fromLatin1(newestVersion), ok ? QStringLiteral("done") : error));
    }
    if (!told.isEmpty())
        m_notices.append(Text(ZuproText::FloorLost, m_env.language).arg(told.join(QStringLiteral(", "))));
}

void CUpgradeRun::RecordInstalledVersion()
{
    if (m_manifest.verified)
        RecordManifest(m_manifestBytes, m_manifest.manifest.version);
}

bool CUpgradeRun::RecordManifest(const QByteArray& bytes, const QByteArray& version)
{
    if (CompareVersions(version, m_installedVersion) <= 0)
        return false;
    QStringList places{FloorPath(m_env.moduleFolder)};
    if (!m_env.floorFolder.isEmpty())
        places.append(FloorPath(m_env.floorFolder));
    bool recorded = false;
    for (const QString& place : places) {
        QDir().mkpath(QFileInfo(place).absolutePath());
        QString error;
        if (WriteDurably(place, bytes, &error))
            recorded = true;
        else
            m_log.Write(QStringLiteral("The installed version cannot be recorded at %1: %2").arg(place, error));
    }
    if (recorded) {
        m_installedVersion = version;
        m_recordMd5 = Md5Hex(bytes);
        m_log.Write(QStringLiteral("Installed version ") + QString::fromLatin1(version) + QLatin1Char('.'));
    }
    return recorded;
}

ManifestCheck CUpgradeRun::VerifyKept(const QByteArray& bytes) const
{
    ManifestCheck check = VerifyManifest(bytes, m_env.updateKey);
    for (const QByteArray& key : m_env.earlierKeys) {
        if (check.verified)
            break;
        ManifestCheck earlier = VerifyManifest(bytes, key);
        if (earlier.verified)
            check = std::move(earlier);
    }
    return check;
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
    if (m_awaiting) {
        // Files were asked for and not all came: nothing was installed.
        m_awaiting = false;
        NoteNotWhole(QStringLiteral("not every file was sent before the run ended"));
    }
    TellRefused();
    m_finished = true;
    m_pingTimer.stop();
    m_connectTimer.stop();
    m_runTimer.stop();
    if (m_socket)
        m_socket->Close();
    emit finished();
}

void RunToItsEnd(CUpgradeRun& run)
{
    QEventLoop loop;
    QObject::connect(&run, &CUpgradeRun::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    run.Start();
    if (!run.IsFinished())
        loop.exec();
}

} // namespace nomi::zupro
