// The installation of a verified update: where each file lands, the whole
// set written beside its places and renamed in (every file put back if one
// fails), the steps run after it, and the terminal server's service stopped
// and started around them.
#include "zupro/upgraderun.h"

#include "platform/service/servicecontrol.h"
#include "platform/text/codepage.h"
#include "zupro/installjournal.h"
#include "zupro/packet.h"
#include "zupro/zuprotext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nomi::zupro {

using nomi::platform::fromAnsi;

// Finds where one item goes. A line that carries a target, or a run at location 0 or 2, keeps the
// path already worked out in item.localPath; at location 1 a line without a target goes into the
// folder of the service's program. A null result means this item has no place; *endStep marks that
// the service folder cannot be had at all, and *quit that the user said no. Both flags are reset
// first, so a caller can read them after each call.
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
        // Without a prompt there is nobody to say yes, so that counts as no and the run quits.
        const bool yes = m_env.prompt && m_env.prompt->AskYesNo(Text(ZuproText::ServiceQuestion, m_env.language),
                                                               Text(ZuproText::ServiceCaption, m_env.language));
        if (!yes) {
            *quit = true;
            return std::nullopt;
        }
    }
    // The service folder is allowed as a root on a copy, for this one lookup; m_roots stays as it
    // was, which is why LandingPath asks the service for its folder again.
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

// Turns a wanted path into the one really written to, or refuses it with *why set. Only the
// folder's links are followed, not the file's own name: the later rename replaces a link of that
// name rather than writing through it. Example: with work folder /w and /w/sub linked to /etc,
// /w/sub/x becomes /etc/x, lies under no allowed root and is refused.
std::optional<QString> CUpgradeRun::LandingPath(const QString& localPath, QString* why) const
{
    // The folder the bytes land in, as it is now: links followed, so a
    // folder of the work folder that leads elsewhere (or a [DRIVES] folder
    // swapped for a link since the start) is seen for what it is.
    const QFileInfo info(localPath);
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (folder.isEmpty())
        return QDir::cleanPath(localPath);  // no folder: writing it fails and stops the install
    const QString path = folder + QLatin1Char('/') + info.fileName();
    auto inside = [&path](const QString& root) {
        // An unset root must allow nothing. Without this test an empty name would go on to be
        // resolved as a path.
        if (root.isEmpty())
            return false;
        const QString real = QFileInfo(root).canonicalFilePath();
        // The slash is part of the comparison so that a sibling with a longer name does not pass:
        // for the root /opt/work, /opt/work/a matches and /opt/work2/a does not.
        return !real.isEmpty() && path.startsWith(real + QLatin1Char('/'));
    };
    bool allowed = inside(m_roots.workFolder) || inside(m_roots.serviceFolder);
    if (!allowed && m_location == 1 && m_env.services) {
        if (const auto program = m_env.services->programPath(ServiceName()))
            allowed = inside(QDir::cleanPath(ProgramFolder(*program)));
    }
    if (!allowed) {
        *why = QStringLiteral("its folder is really %1, outside the work folder").arg(folder);
        return std::nullopt;
    }
    // The protected places are tested once more on the resolved path, against the resolved work
    // folder: a path that looked harmless by name can lead to a protected file once its links are
    // followed.
    const QString work = QFileInfo(m_roots.workFolder).canonicalFilePath();
    if (const QString protectedWhy = ProtectedTarget(path, work); !protectedWhy.isEmpty()) {
        *why = QStringLiteral("its real place %1 is %2, never an update's target").arg(path, protectedWhy);
        return std::nullopt;
    }
    return path;
}

// Installs the awaited update as one unit: check all bytes, find all places, write the journal and
// the staged files, then rename. Up to the first rename the installed files are untouched, so a
// failure needs no more than removing what was staged. Past the guard below, each way out goes
// through finish(), except the user's no, which ends the run instead.
void CUpgradeRun::InstallWhole()
{
    if (m_finished || !m_awaiting)
        return;
    // Cleared before any work, so a second call for the same update returns at the guard above.
    m_awaiting = false;
    QSet<QString> dropped;
    QSet<QString> all;
    for (const Item& item : std::as_const(m_items))
        all.insert(item.fetchName);
    // The common end of an install, good or bad. The service is started before the levels are
    // reported, and levelDone goes out for a refused update too, with installed false, so that
    // receivers hear of the end either way. m_finished is read before each level: a run ended
    // during level 0 does not go on to level 1.
    auto finish = [&](bool installed) {
        // Refused whole: nothing of it waits in the Temp folder, the files
        // of a later level included.
        if (installed)
            DropFetched(1, dropped);
        else
            DropFetched(std::numeric_limits<int>::max(), all);
        TellRefused();
        if (m_location == 1)
            StartService();
        // The second pass is made when some line has a level other than 0; an update with level 0
        // alone reports one level.
        const bool second = std::any_of(m_items.cbegin(), m_items.cend(), [](const Item& i) { return i.line.level != 0; });
        for (int level = 0; level < (second ? 2 : 1) && !m_finished; ++level) {
            StartNomi();
            if (installed)
                ExecuteStep(level);
            emit levelDone(level, installed);
        }
    };

    // 1. Every file as the list and the manifest name it, or nothing.
    QHash<QString, QByteArray> bytesOf;
    bool whole = true;
    for (Item& item : m_items) {
        // Reset for each item and set again after the renames, so ExecuteStep cannot run a file
        // left from a failed install.
        item.usable = false;
        const QString fetched = m_fetchFolder + item.fetchName;
        QFile file(fetched);
        QByteArray bytes;
        // readAll() returns what it got even when reading broke off, so the file's error state is
        // looked at after it; the comma keeps both in one condition.
        const bool read = file.open(QIODevice::ReadOnly) && (bytes = file.readAll(), file.error() == QFile::NoError);
        // A mismatch does not end the loop: the remaining files are still checked, so that each
        // bad one is noted before the update is refused.
        if (!read || Md5Hex(bytes) != item.line.md5) {
            m_log.Write(fetched + QStringLiteral(" does not match its md5: not replaced."));
            // With a key the file is one the manifest names; without one the
            // list's digest is all that says what it should be.
            NoteRefused(item.line.remotePath, QStringLiteral("the bytes sent do not match the list's md5"),
                        m_env.updateKey.size() == 32 ? Refusal::Bytes : Refusal::Damaged, SignedName(item.line));
            whole = false;
            continue;
        }
        if (m_env.updateKey.size() == 32) {
            if (const auto why = SignatureRefusal(item, bytes, item.localPath)) {
                NoteRefused(item.localPath, *why, Refusal::Bytes, SignedName(item.line));
                whole = false;
                continue;
            }
        }
        // These bytes, held in memory, are what gets staged and hashed later. The fetched file is
        // not read again, so a change to it after this check has no effect on the install.
        bytesOf.insert(item.fetchName, bytes);
    }
    if (!whole) {
        NoteNotWhole(QStringLiteral("a file sent is not the signed one"));
        finish(false);
        return;
    }

    // 2. Where each file lands (its folder resolved now). With a key, a
    // signed file that cannot go where it says stops the whole update.
    const bool keyed = m_env.updateKey.size() == 32;
    struct Staged {
        qsizetype index;
        QString path;
        QString temp;
    };
    QList<Staged> staged;
    // Level 0 is gathered before level 1, and staged keeps that order through the journal and the
    // renames. Within a level the order is that of the list.
    for (int level = 0; level < 2; ++level) {
        for (qsizetype i = 0; i < m_items.size(); ++i) {
            Item& item = m_items[i];
            if (item.line.level != level)
                continue;
            const QByteArray& bytes = bytesOf[item.fetchName];
            bool endStep = false, quit = false;
            const auto local = StepLocalPath(item, true, &endStep, &quit);
            if (quit) {
                // No: the program quits; the service is not started again
                // and nothing of the update is installed.
                m_log.Write(QStringLiteral("The upgrade was declined: nothing of it is installed."));
                TellRefused();
                EndRun();
                return;
            }
            // With a key the loop still goes on after a failure, to note the other refusals, and
            // the update is stopped after it. Without one the item is merely dropped and the rest
            // is installed.
            if (endStep || !local) {
                if (keyed) {
                    NoteRefused(item.localPath, QStringLiteral("it cannot be installed where the list says"),
                            Refusal::Place, SignedName(item.line));
                    whole = false;
                }
                dropped.insert(item.fetchName);
                continue;
            }
            // Asked here with the place just found, which for a line without a target can differ
            // from item.localPath. Without a key this is the first time it is asked, and a refusal
            // drops this one file.
            if (const auto why = SignatureRefusal(item, bytes, *local)) {
                NoteRefused(*local, *why, keyed ? Refusal::Bytes : Refusal::Program);
                whole = whole && !keyed;
                dropped.insert(item.fetchName);
                continue;
            }
            QString why;
            const auto landing = LandingPath(*local, &why);
            if (!landing) {
                NoteRefused(*local, why, Refusal::Place, SignedName(item.line));
                whole = whole && !keyed;
                dropped.insert(item.fetchName);
                continue;
            }
            // The service is stopped before files of its own folder are replaced. finish() starts
            // it again, whether the install succeeds or not.
            if (m_location == 1 && item.line.target.isEmpty())
                StopService();
            // Holds a position in m_items, not a copy, so m_items must keep its size and order
            // until the install ends. The temporary name is derived from the landing path: a
            // rename works only within one file system.
            staged.append({i, *landing, StagedPathFor(*landing)});
        }
    }
    if (!whole) {
        NoteNotWhole(QStringLiteral("a signed file cannot be installed where it says"));
        finish(false);
        return;
    }
    // No file has a place, so there is nothing to journal and no version to record. No item is
    // usable either, so the levels are reported without running anything.
    if (staged.isEmpty()) {
        finish(true);
        return;
    }

    // 3. The journal first, then each file written beside its place and
    // flushed to disk with its folder.
    InstallJournal journal;
    // The manifest travels in the journal so that FinishInterruptedInstall can verify the files by
    // signature after a restart, when this run's memory is gone.
    journal.manifest = keyed ? m_manifestBytes : QByteArray();
    // journal.files is filled in the order of staged, one entry each. The rename loop relies on
    // this when it reads journal.files[k] for staged[k].
    for (const Staged& s : std::as_const(staged)) {
        const Item& item = m_items[s.index];
        const QByteArray& bytes = bytesOf[item.fetchName];
        JournalFile f;
        f.path = s.path;
        f.staged = s.temp;
        f.action = item.line.action;
        f.level = item.line.level;
        f.sha256 = Sha256Hex(bytes);
        f.size = bytes.size();
        f.remotePath = item.line.remotePath;
        f.target = item.line.target;
        journal.files.append(f);
    }
    const QString journalPath = JournalPath();
    // Staged files go first and the journal last: if this is cut short, the journal is still there
    // to name the leftovers for the next start.
    auto discard = [&] {
        for (const Staged& s : std::as_const(staged))
            QFile::remove(s.temp);
        RemoveDurably(journalPath);
    };
    QString error;
    // This first journal is written with renaming not yet set. Found at a later start it means
    // that no installed file was touched and the staged ones can simply be removed.
    bool failed = !WriteDurably(journalPath, EncodeJournal(journal), &error);
    if (failed)
        m_log.Write(QStringLiteral("The install's journal cannot be written: ") + error);
    QSet<QString> folders;
    for (qsizetype k = 0; k < staged.size() && !failed; ++k) {
        const Staged& s = staged[k];
        const Item& item = m_items[s.index];
        if (!StageFile(bytesOf[item.fetchName], s.path, s.temp, item.line.action, &error)) {
            m_log.Write(QStringLiteral("copy to ") + s.path + QStringLiteral(" failed. ") + error);
            failed = true;
        }
        folders.insert(QFileInfo(s.path).absolutePath());
        if (k == 0)
            Step(QStringLiteral("staging"));
    }
    // The folders are synced so that the staged names themselves are on disk before the journal
    // announces the renames; syncing a file alone does not secure its name in the folder.
    for (const QString& folder : std::as_const(folders))
        SyncFolder(folder);
    if (failed) {
        discard();
        m_log.Write(QStringLiteral("Nothing of the update is installed; the installed version stays %1.")
                        .arg(QString::fromLatin1(m_installedVersion)));
        m_notices.append(Text(ZuproText::PutBack, m_env.language));
        finish(false);
        return;
    }
    Step(QStringLiteral("staged"));
    // Whether a place was occupied has to be noted before the renames, since afterwards it is
    // occupied in any case. It decides how a file is put back: from ".bak", or by deleting the new
    // one. lstat counts a link as an old file even when it leads nowhere.
    for (JournalFile& f : journal.files) {
        struct stat st {};
        f.hadOld = ::lstat(QFile::encodeName(f.path).constData(), &st) == 0;
    }
    // The turning point of the install. Once this second journal is on disk, an interruption is
    // answered by trying to finish the renames, no longer by discarding the staged files.
    journal.renaming = true;
    if (!WriteDurably(journalPath, EncodeJournal(journal), &error)) {
        m_log.Write(QStringLiteral("The install's journal cannot be written: ") + error);
        discard();
        m_notices.append(Text(ZuproText::PutBack, m_env.language));
        finish(false);
        return;
    }
    Step(QStringLiteral("journaled"));

    // 4. Every program the update replaces ended before the first rename,
    // then all renamed into place, each old file kept as ".bak"; one
    // failure puts every one back.
    if (m_location == 2 && m_env.endPrograms) {
        // The run's own program is left out, as ending it would cut the install off just before
        // its renames. Its file can still be replaced: a running process keeps the old file open
        // under the new one.
        const QString own = QFileInfo(m_env.ownProgram).canonicalFilePath();
        for (const Staged& s : std::as_const(staged)) {
            if (QFileInfo::exists(s.path) && QFileInfo(s.path).canonicalFilePath() != own)
                m_env.endPrograms(s.path);
        }
    }
    // Lists the renames that succeeded, and so exactly what has to be undone. The file that failed
    // is not in it: its place still holds what it held before.
    struct Done {
        QString path;
        bool hadOld;
    };
    QList<Done> done;
    QString failure;
    for (qsizetype k = 0; k < staged.size(); ++k) {
        const Staged& s = staged[k];
        const bool hadOld = journal.files[k].hadOld;
        const QByteArray path = QFile::encodeName(s.path);
        const QByteArray backup = path + ".bak";
        // The old backup is removed first because neither link() nor QFile::copy() overwrites. The
        // hard link gives the old file a second name while the first stays in use, so the path is
        // at no time without a file; the copy serves file systems that have no hard links.
        if (hadOld) {
            ::unlink(backup.constData());
            if (::link(path.constData(), backup.constData()) != 0 && !QFile::copy(s.path, QFile::decodeName(backup))) {
                failure = s.path + QStringLiteral(": cannot keep the old file as .bak");
                break;
            }
        }
        // rename() swaps the new file in as one step: whoever opens the path gets the whole old
        // file or the whole new one.
        if (std::rename(QFile::encodeName(s.temp).constData(), path.constData()) != 0) {
            failure = s.path + QStringLiteral(": cannot rename the new file into place");
            break;
        }
        done.append({s.path, hadOld});
        Step(QStringLiteral("renamed-%1").arg(k + 1));
    }
    if (!failure.isEmpty()) {
        m_log.Write(QStringLiteral("copy to ") + failure + QStringLiteral(" Every file is put back."));
        // Undone from last to first. If the third of three files fails, done holds two and they go
        // back as the second, then the first: a replaced file by renaming its ".bak" over it, a
        // new one by deletion.
        for (qsizetype k = done.size() - 1; k >= 0; --k) {
            const QByteArray path = QFile::encodeName(done[k].path);
            const bool ok = done[k].hadOld ? std::rename((path + ".bak").constData(), path.constData()) == 0
                                           : ::unlink(path.constData()) == 0;
            m_log.Write(QStringLiteral("Put back ") + done[k].path + (ok ? QStringLiteral(" succeed.") : QStringLiteral(" failed.")));
        }
        // The restored names are made durable before discard() removes the journal, which until
        // then is the record of the unfinished install.
        for (const QString& folder : std::as_const(folders))
            SyncFolder(folder);
        discard();
        m_notices.append(Text(ZuproText::PutBack, m_env.language));
        finish(false);
        return;
    }
    // The renames must be on disk before the version is recorded, or a power cut could leave a
    // record of an update whose files are not there.
    for (const QString& folder : std::as_const(folders))
        SyncFolder(folder);
    for (const Staged& s : std::as_const(staged)) {
        Item& item = m_items[s.index];
        item.usable = true;
        item.installedPath = s.path;
        m_log.Write(QStringLiteral("copy to ") + s.path + QStringLiteral(" succeed."));
    }
    Step(QStringLiteral("installed"));
    // The version is recorded once the last file is in place, and the
    // journal goes with it: the install is over.
    RecordInstalledVersion();
    Step(QStringLiteral("recorded"));
    // Removed after the record, not before. If the run stops between the two, the next start finds
    // every file in place and completes the bookkeeping from the journal.
    RemoveDurably(journalPath);
    finish(true);
}

QString CUpgradeRun::JournalPath() const
{
    // No separator is added, so moduleFolder has to end with a slash, as it must for the
    // nomi-regsvr path below.
    return m_env.moduleFolder + QLatin1String(kJournalName);
}

// Tells an optional hook how far the install has come. The names follow the order of the work:
// staging, staged, journaled, renamed-1 and on, installed, recorded.
void CUpgradeRun::Step(const QString& name)
{
    if (m_env.installStep)
        m_env.installStep(name);
}

// Settles an install that stopped before its journal was removed. With renaming unset the staged
// files are deleted; with it set the install is completed if every file's bytes can still be found
// and, with a key, are signed, and otherwise put back. It works from the journal alone and not
// from m_items.
void CUpgradeRun::FinishInterruptedInstall()
{
    const QString journalPath = JournalPath();
    QFile file(journalPath);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // The read is capped at four times kMaxPacketSize, so an oversized file is not loaded whole.
    const std::optional<InstallJournal> journal = DecodeJournal(file.read(qint64(kMaxPacketSize) * 4));
    file.close();
    if (!journal) {
        m_log.Write(QStringLiteral("An interrupted install's journal %1 cannot be read: removed.").arg(journalPath));
        RemoveDurably(journalPath);
        return;
    }
    auto removeStaged = [&] {
        for (const JournalFile& f : journal->files)
            ::unlink(QFile::encodeName(f.staged).constData());
    };
    QSet<QString> folders;
    for (const JournalFile& f : journal->files)
        folders.insert(QFileInfo(f.path).absolutePath());
    auto syncFolders = [&] {
        for (const QString& folder : std::as_const(folders))
            SyncFolder(folder);
    };
    if (!journal->renaming) {
        // Stopped while its files were written: nothing was in place yet.
        removeStaged();
        syncFolders();
        RemoveDurably(journalPath);
        m_log.Write(QStringLiteral("An install was interrupted while its files were written: nothing of it was "
                                   "installed, its written files are removed."));
        return;
    }

    // True when the path holds exactly the journal's bytes. The size is compared first, which
    // spares hashing a file that cannot match; one that does not open counts as not holding them.
    auto holds = [](const QString& path, const JournalFile& f) {
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly) || in.size() != f.size)
            return false;
        return Sha256Hex(in.readAll()) == f.sha256;
    };
    // The update's manifest, checked as a record is, must sign every file.
    const bool keyed = m_env.updateKey.size() == 32;
    ManifestCheck manifest;
    // Without a key there is no signature to ask for, and the hashes in the journal decide alone.
    // With one, the manifest must verify and name each file by remote path, target, action and
    // level, with the same hash and size.
    bool signedWhole = !keyed;
    QString why;
    if (keyed) {
        manifest = journal->manifest.isEmpty() ? ManifestCheck{} : VerifyKept(journal->manifest);
        signedWhole = manifest.verified;
        why = manifest.verified ? QString() : QStringLiteral("its manifest does not verify");
        for (const JournalFile& f : journal->files) {
            const ManifestEntry* entry =
                manifest.verified ? manifest.manifest.Find(f.remotePath, f.target, f.action, f.level) : nullptr;
            if (manifest.verified && (!entry || entry->sha256 != f.sha256 || entry->size != f.size)) {
                signedWhole = false;
                why = QStringLiteral("its manifest does not sign %1").arg(f.path);
            }
        }
    }
    // Each file's bytes may be in one of two spots: at the place if it was renamed, or still
    // staged if not. Example: stopped after the first of three renames, inPlace is true, false,
    // false; with the other two staged intact, allThere holds and the install can be finished.
    QList<bool> inPlace;
    bool allThere = signedWhole;
    for (const JournalFile& f : journal->files) {
        inPlace.append(holds(f.path, f));
        if (!inPlace.last() && !holds(f.staged, f)) {
            allThere = false;
            if (why.isEmpty())
                why = QStringLiteral("%1 is not staged with its bytes").arg(f.path);
        }
    }
    // Taken before the loop below changes inPlace, because it describes the state found at the
    // start. It decides whether the user gets a notice; the log is written in any case.
    const bool mixed = inPlace.contains(true) && inPlace.contains(false);

    bool finished = allThere;
    if (allThere) {
        for (qsizetype k = 0; k < journal->files.size() && finished; ++k) {
            const JournalFile& f = journal->files[k];
            // A file already in place must be passed over, not just to save work: its path now
            // holds the new bytes, and renewing the backup would replace the kept old file with
            // the new one.
            if (inPlace[k])
                continue;
            const QByteArray path = QFile::encodeName(f.path);
            const QByteArray backup = path + ".bak";
            if (f.hadOld) {
                ::unlink(backup.constData());
                if (::link(path.constData(), backup.constData()) != 0 && !QFile::copy(f.path, QFile::decodeName(backup)))
                    finished = false;
            }
            if (finished && std::rename(QFile::encodeName(f.staged).constData(), path.constData()) != 0)
                finished = false;
            // Marked at once, so that if a later file fails the loop below also puts back the ones
            // renamed here.
            if (finished)
                inPlace[k] = true;
            else
                why = QStringLiteral("%1 cannot be put in place").arg(f.path);
        }
    }
    if (!finished) {
        // Every file the install had put in place goes back to its old one.
        for (qsizetype k = journal->files.size() - 1; k >= 0; --k) {
            const JournalFile& f = journal->files[k];
            if (!inPlace[k])
                continue;
            const QByteArray path = QFile::encodeName(f.path);
            const bool ok = f.hadOld ? std::rename((path + ".bak").constData(), path.constData()) == 0
                                     : ::unlink(path.constData()) == 0;
            m_log.Write(QStringLiteral("Put back ") + f.path + (ok ? QStringLiteral(" succeed.") : QStringLiteral(" failed.")));
        }
    }
    // Done for both outcomes. After a finished install the renamed files no longer have their
    // staged names, and unlinking a name that is gone does no harm.
    removeStaged();
    syncFolders();
    if (finished) {
        if (manifest.verified)
            RecordManifest(journal->manifest, manifest.manifest.version);
        m_log.Write(QStringLiteral("An install interrupted before its end was finished: every file of version %1 is "
                                   "in place.")
                        .arg(QString::fromLatin1(manifest.verified ? manifest.manifest.version : m_installedVersion)));
    } else {
        m_log.Write(QStringLiteral("An install interrupted before its end could not be finished (%1): every file "
                                   "is put back; the installed version stays %2.")
                        .arg(why, QString::fromLatin1(m_installedVersion)));
    }
    // The journal goes last, after the files are settled and the version is recorded. Stopped any
    // earlier, the next start reads it and does the work again.
    RemoveDurably(journalPath);
    if (mixed)
        m_notices.append(Text(finished ? ZuproText::InterruptedFinished : ZuproText::InterruptedPutBack,
                              m_env.language));
    if (!finished)
        return;
    // What the install runs, as after any install.
    for (int level = 0; level < 2; ++level) {
        for (const JournalFile& f : journal->files) {
            if (f.level != level ||
                SameProgramName(QFileInfo(f.path).fileName(), QStringLiteral("PEMO")))
                continue;
            if (f.action == 1)
                StartLogged(f.path, {}, " failed.");
            else if (f.action == 2)
                StartLogged(m_env.moduleFolder + QStringLiteral("nomi-regsvr"), {QStringLiteral("/s"), f.path},
                            " failed.");
        }
    }
}

// Runs what one level installed, in list order: action 1 starts the file itself, action 2 hands it
// to nomi-regsvr with /s, and other actions start nothing. A failed start is logged and the next
// item follows.
void CUpgradeRun::ExecuteStep(int level)
{
    m_log.Write(QStringLiteral("ExecuteFile: level %1").arg(level));
    for (const Item& item : std::as_const(m_items)) {
        // Only what was replaced with the bytes the list names is run.
        if (item.line.level != level || !item.usable || SameProgramName(fromAnsi(item.line.fileName), QStringLiteral("PEMO")))
            continue;
        if (item.line.action == 1)
            StartLogged(item.installedPath, {}, " failed.");
        else if (item.line.action == 2)
            StartLogged(m_env.moduleFolder + QStringLiteral("nomi-regsvr"), {QStringLiteral("/s"), item.installedPath},
                        " failed.");
    }
}

// Writes the bytes under the staged name with the final permissions and flushes them; the rename
// is left to the caller. On failure *error is set and no staged file stays behind.
bool CUpgradeRun::StageFile(const QByteArray& bytes, const QString& localPath, const QString& stagedPath, int action,
                            QString* error)
{
    const QFileInfo info(localPath);
    mode_t mode;
    if (info.exists()) {
        struct stat st {};
        // A replaced file passes its permission bits on, so a program with 0750 stays 0750
        // whatever its action. A new file gets 0755 for action 1 and 0644 otherwise.
        mode = ::stat(QFile::encodeName(localPath).constData(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    } else {
        mode = action == 1 ? 0755 : 0644;
    }
    const QByteArray name = QFile::encodeName(stagedPath);
    ::unlink(name.constData());
    // O_EXCL with the unlink above guarantees a newly made file, so a leftover or a link under
    // this name is not written through. It stays private at 0600 until its content is complete;
    // fchmod then sets the exact mode, which the umask does not trim.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // On disk before its rename: after a power cut the renamed name never
    // holds an empty or partial file.
    const bool ok = WriteAll(fd, bytes) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    // Kept because close() and unlink() may change errno before the message is made.
    const int saved = errno;
    ::close(fd);
    if (!ok) {
        *error = QString::fromLocal8Bit(std::strerror(saved));
        ::unlink(name.constData());
        return false;
    }
    return true;
}

// Stops the service and waits within the configured limit. Nothing is returned: the install goes
// on whatever comes of it, and the log tells the outcome. A service that is stopped without a
// request having been made leaves no line.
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

// Starts the service only from the stopped state; in another known state it is left alone without
// a log line. finish() can therefore call this at location 1 even when this run did not stop the
// service.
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

// Starts a program and logs the outcome; a pid above 0 counts as started, and having no launcher
// counts as a failure. The joined line is for the log alone: the arguments are passed as a list,
// so a path with spaces stays one argument. failWord brings its own leading space.
bool CUpgradeRun::StartLogged(const QString& program, const QStringList& arguments, const char* failWord)
{
    const pid_t pid = m_env.startProgram ? m_env.startProgram(program, arguments) : -1;
    const QString line = (QStringList{program} + arguments).join(QLatin1Char(' '));
    m_log.Write(QStringLiteral("Execute ") + line +
                (pid > 0 ? QStringLiteral(" succeed.") : QString::fromLatin1(failWord)));
    return pid > 0;
}

} // namespace nomi::zupro
