// The installation of a verified update: where each file lands, the whole
// set written beside its places and renamed in (every file put back if one
// fails), the steps run after it, and the terminal server's service stopped
// and started around them.
#include "zupro/upgraderun.h"

#include "platform/service/servicecontrol.h"
#include "platform/text/codepage.h"
#include "zupro/zuprotext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <sys/stat.h>
#include <unistd.h>

namespace nomi::zupro {

using nomi::platform::fromAnsi;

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
        if (root.isEmpty())
            return false;
        const QString real = QFileInfo(root).canonicalFilePath();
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
    const QString work = QFileInfo(m_roots.workFolder).canonicalFilePath();
    if (const QString protectedWhy = ProtectedTarget(path, work); !protectedWhy.isEmpty()) {
        *why = QStringLiteral("its real place %1 is %2, never an update's target").arg(path, protectedWhy);
        return std::nullopt;
    }
    return path;
}

void CUpgradeRun::InstallWhole()
{
    if (m_finished || !m_awaiting)
        return;
    m_awaiting = false;
    QSet<QString> dropped;
    QSet<QString> all;
    for (const Item& item : std::as_const(m_items))
        all.insert(item.fetchName);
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
        item.usable = false;
        const QString fetched = m_fetchFolder + item.fetchName;
        QFile file(fetched);
        QByteArray bytes;
        const bool read = file.open(QIODevice::ReadOnly) && (bytes = file.readAll(), file.error() == QFile::NoError);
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
        bytesOf.insert(item.fetchName, bytes);
    }
    if (!whole) {
        NoteNotWhole(QStringLiteral("a file sent is not the signed one"));
        finish(false);
        return;
    }

    // 2. Each file written beside its place (its folder resolved now).
    struct Staged {
        qsizetype index;
        QString path;
        QString temp;
    };
    QList<Staged> staged;
    auto discard = [&staged] {
        for (const Staged& s : std::as_const(staged))
            QFile::remove(s.temp);
        staged.clear();
    };
    bool failed = false;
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
                discard();
                m_log.Write(QStringLiteral("The upgrade was declined: nothing of it is installed."));
                TellRefused();
                EndRun();
                return;
            }
            if (endStep || !local) {
                dropped.insert(item.fetchName);
                continue;
            }
            if (const auto why = SignatureRefusal(item, bytes, *local)) {
                NoteRefused(*local, *why, m_env.updateKey.size() == 32 ? Refusal::Bytes : Refusal::Program);
                dropped.insert(item.fetchName);
                continue;
            }
            QString why;
            const auto landing = LandingPath(*local, &why);
            if (!landing) {
                NoteRefused(*local, why, Refusal::Place, SignedName(item.line));
                dropped.insert(item.fetchName);
                continue;
            }
            if (m_location == 1 && item.line.target.isEmpty())
                StopService();
            QString error;
            if (const auto temp = StageFile(bytes, *landing, item.line.action, &error)) {
                staged.append({i, *landing, *temp});
            } else {
                m_log.Write(QStringLiteral("copy to ") + *landing + QStringLiteral(" failed. ") + error);
                failed = true;
            }
        }
    }
    if (failed) {
        discard();
        m_log.Write(QStringLiteral("Nothing of the update is installed; the installed version stays %1.")
                        .arg(QString::fromLatin1(m_installedVersion)));
        m_notices.append(Text(ZuproText::PutBack, m_env.language));
        finish(false);
        return;
    }

    // 3. All renamed into place, each old file kept as ".bak"; one failure
    // puts every one back.
    struct Done {
        QString path;
        bool hadOld;
    };
    QList<Done> done;
    QString failure;
    for (const Staged& s : std::as_const(staged)) {
        if (m_location == 2 && m_env.endPrograms && QFileInfo::exists(s.path) &&
            QFileInfo(s.path).canonicalFilePath() != QFileInfo(m_env.ownProgram).canonicalFilePath())
            m_env.endPrograms(s.path);
        const QByteArray path = QFile::encodeName(s.path);
        const QByteArray backup = path + ".bak";
        struct stat st {};
        const bool hadOld = ::lstat(path.constData(), &st) == 0;
        if (hadOld) {
            ::unlink(backup.constData());
            if (::link(path.constData(), backup.constData()) != 0 && !QFile::copy(s.path, QFile::decodeName(backup))) {
                failure = s.path + QStringLiteral(": cannot keep the old file as .bak");
                break;
            }
        }
        if (std::rename(QFile::encodeName(s.temp).constData(), path.constData()) != 0) {
            failure = s.path + QStringLiteral(": cannot rename the new file into place");
            break;
        }
        done.append({s.path, hadOld});
    }
    if (!failure.isEmpty()) {
        m_log.Write(QStringLiteral("copy to ") + failure + QStringLiteral(" Every file is put back."));
        for (qsizetype k = done.size() - 1; k >= 0; --k) {
            const QByteArray path = QFile::encodeName(done[k].path);
            const bool ok = done[k].hadOld ? std::rename((path + ".bak").constData(), path.constData()) == 0
                                           : ::unlink(path.constData()) == 0;
            m_log.Write(QStringLiteral("Put back ") + done[k].path + (ok ? QStringLiteral(" succeed.") : QStringLiteral(" failed.")));
        }
        discard();
        m_notices.append(Text(ZuproText::PutBack, m_env.language));
        finish(false);
        return;
    }
    for (const Staged& s : std::as_const(staged)) {
        Item& item = m_items[s.index];
        item.usable = true;
        item.installedPath = s.path;
        m_log.Write(QStringLiteral("copy to ") + s.path + QStringLiteral(" succeed."));
    }
    // The version is recorded only once the last file is in place.
    if (!staged.isEmpty())
        RecordInstalledVersion();
    finish(true);
}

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

std::optional<QString> CUpgradeRun::StageFile(const QByteArray& bytes, const QString& localPath, int action,
                                              QString* error)
{
    const QFileInfo info(localPath);
    QFile::Permissions permissions;
    if (info.exists())
        permissions = QFile::permissions(localPath);
    else if (action == 1)
        permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                      QFile::ReadOther | QFile::ExeOther;
    else
        permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    QTemporaryFile temp(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX"));
    if (!temp.open()) {
        *error = temp.errorString();
        return std::nullopt;
    }
    if (temp.write(bytes) != bytes.size() || !temp.flush() || !temp.setPermissions(permissions)) {
        *error = temp.errorString();
        return std::nullopt;
    }
    temp.close();
    temp.setAutoRemove(false);
    return temp.fileName();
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

} // namespace nomi::zupro
