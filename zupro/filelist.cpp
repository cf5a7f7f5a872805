#include "zupro/filelist.h"

#include "core/crypto/crypto.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace nomi::zupro {

namespace {

bool IsHexDigest(const QByteArray& text)
{
    if (text.size() != 32)
        return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

bool InsideFolder(const QString& path, const QString& folder)
{
    if (folder.isEmpty())
        return false;
    QString root = QDir::cleanPath(folder);
    if (!root.endsWith(QLatin1Char('/')))
        root += QLatin1Char('/');
    return path.startsWith(root) && path.size() > root.size();
}

} // namespace

bool IsPlainFileName(const QByteArray& name)
{
    if (name.isEmpty() || name == "." || name == "..")
        return false;
    for (char c : name) {
        if (c == '/' || c == '\\' || c == ':' || c == '\0')
            return false;
    }
    return true;
}

int LeadingInt(const QByteArray& field)
{
    qsizetype i = 0;
    while (i < field.size() && (field[i] == ' ' || field[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == '-' || field[i] == '+'))
        negative = field[i++] == '-';
    long long value = 0;
    while (i < field.size() && field[i] >= '0' && field[i] <= '9' && value < 100000000000LL)
        value = value * 10 + (field[i++] - '0');
    return int(negative ? -value : value);
}

ParsedList ParseFileList(const QByteArray& text)
{
    static const QByteArray delimiter("||");
    ParsedList result;
    // Counted before anything is split or compared: a list too long for an
    // update costs one pass over its bytes.
    const qsizetype lineCount = text.count('\n') + (text.endsWith('\n') || text.isEmpty() ? 0 : 1);
    if (lineCount > kMaxListLines) {
        result.tooManyLines = lineCount;
        return result;
    }
    auto reject = [&result](const QString& why) {
        if (result.rejectedCount++ < kShownRefusals)
            result.rejected.append(why);
    };
    const QList<QByteArray> lines = text.split('\n');
    int position = 0;
    for (QByteArray line : lines) {
        const int here = position++;
        if (line.endsWith('\r'))
            line.chop(1);
        // Split at "||" by hand: a single '|' belongs to a field.
        QList<QByteArray> fields;
        qsizetype at = line.indexOf(delimiter);
        if (at < 0)
            continue;
        while (fields.size() < 5) {
            const qsizetype start = at + delimiter.size();
            const qsizetype next = line.indexOf(delimiter, start);
            if (next < 0) {
                if (fields.size() == 4)
                    fields.append(line.mid(start));
                break;
            }
            fields.append(line.mid(start, next - start));
            at = next;
        }
        if (fields.size() < 5)
            continue;
        ListLine item;
        item.md5 = fields[0].trimmed().toLower();
        item.action = LeadingInt(fields[1]);
        item.level = LeadingInt(fields[2]);
        item.remotePath = fields[3];
        item.target = fields[4];
        item.position = here;
        const qsizetype slash = item.remotePath.lastIndexOf('/');
        item.fileName = slash < 0 ? item.remotePath : item.remotePath.mid(slash + 1);
        if (!IsHexDigest(item.md5)) {
            reject(QStringLiteral("line %1: the md5 is not 32 hex digits").arg(here + 1));
            continue;
        }
        // A field no file request can carry is refused by its length
        // alone: it is neither resolved, nor logged, nor shown.
        if (item.remotePath.size() > qsizetype(259)) {
            reject(QStringLiteral("line %1: the remote path is over 259 bytes").arg(here + 1));
            continue;
        }
        if (item.target.size() > qsizetype(259)) {
            reject(QStringLiteral("line %1: the target is over 259 bytes").arg(here + 1));
            continue;
        }
        if (!IsPlainFileName(item.fileName)) {
            reject(QStringLiteral("line %1: the file name is not a plain name").arg(here + 1));
            continue;
        }
        result.lines.append(item);
    }
    return result;
}

std::optional<QString> DriveFolder(const QString& folder, const QString& workFolder, QString* error)
{
    auto fail = [error](const QString& why) -> std::optional<QString> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (!folder.startsWith(QLatin1Char('/')))
        return fail(QStringLiteral("not an absolute path"));
    for (const QString& part : folder.split(QLatin1Char('/'))) {
        if (part == QStringLiteral(".."))
            return fail(QStringLiteral("the path holds \"..\""));
    }
    // Links are followed where the folders exist: a link inside the work
    // folder that leads out of it leads out.
    auto real = [](const QString& path) {
        const QString canonical = QFileInfo(path).canonicalFilePath();
        return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
    };
    const QString path = real(folder);
    const QString work = real(workFolder);
    const QString home = real(QDir::homePath());
    if (path == QStringLiteral("/") || path == home)
        return fail(QStringLiteral("the root or the home folder"));
    if (workFolder.isEmpty() || !InsideFolder(path, work))
        return fail(QStringLiteral("outside the work folder %1").arg(work));
    return path;
}

QString ProtectedTarget(const QString& localPath, const QString& workFolder)
{
    const QString path = QDir::cleanPath(localPath);
    const QString name = QFileInfo(path).fileName().toLower();
    // The program Zupro itself is an update's target when the maker signs
    // it (the running copy keeps its old file and the new one takes over at
    // the next start); its settings, records and logs never are.
    if (name.startsWith(QStringLiteral("zupro.")))
        return QStringLiteral("the upgrader's own file");
    if (name == QStringLiteral("qt.conf"))
        return QStringLiteral("the programs' Qt settings");
    const bool settings = name.endsWith(QStringLiteral(".ini")) || name.endsWith(QStringLiteral(".conf"));
    if (settings) {
        const QString work = QDir::cleanPath(workFolder);
        for (const char* folder : {"NomiBin", "NomiConfig"}) {
            if (InsideFolder(path, work + QLatin1Char('/') + QLatin1String(folder)))
                return QStringLiteral("a settings file of the programs");
        }
    }
    return {};
}

std::optional<QString> ResolveTarget(const QString& target, const QString& fileName, const QString& defaultFolder,
                                     const TargetRoots& roots, QString* error)
{
    auto fail = [error](const QString& why) -> std::optional<QString> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    QString path;
    if (target.isEmpty()) {
        QString folder = defaultFolder;
        if (folder.isEmpty())
            return fail(QStringLiteral("no default folder"));
        if (!folder.endsWith(QLatin1Char('/')))
            folder += QLatin1Char('/');
        path = folder + fileName;
    } else {
        QString t = target;
        t.replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (t.size() >= 2 && t[1] == QLatin1Char(':') && t[0].isLetter()) {
            const QChar letter = t[0].toUpper();
            if (!roots.drives.contains(letter))
                return fail(QStringLiteral("drive %1: is not mapped").arg(letter));
            QString rest = t.mid(2);
            if (!rest.startsWith(QLatin1Char('/')))
                rest.prepend(QLatin1Char('/'));
            t = roots.drives.value(letter) + rest;
        }
        path = t.endsWith(QLatin1Char('/')) ? t + fileName : t;
    }
    if (!path.startsWith(QLatin1Char('/')))
        return fail(QStringLiteral("not an absolute path"));
    for (const QString& part : path.split(QLatin1Char('/'))) {
        if (part == QStringLiteral(".."))
            return fail(QStringLiteral("the path holds \"..\""));
    }
    path = QDir::cleanPath(path);
    bool inside = InsideFolder(path, roots.workFolder) || InsideFolder(path, roots.serviceFolder);
    for (auto it = roots.drives.cbegin(); !inside && it != roots.drives.cend(); ++it)
        inside = InsideFolder(path, it.value());
    if (!inside)
        return fail(QStringLiteral("outside the work folder and the mapped drives"));
    return path;
}

QString ProgramFolder(const QString& programPath)
{
    QString path = programPath;
    path.remove(QLatin1Char('"'));
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return {};
    return path.left(slash + 1);
}

QByteArray Md5Hex(const QByteArray& bytes)
{
    unsigned char digest[16];
    nomi::core::Md5Digest(bytes.constData(), std::size_t(bytes.size()), digest);
    return QByteArray(reinterpret_cast<const char*>(digest), 16).toHex();
}

std::optional<QByteArray> FileMd5Hex(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    nomi::core::Md5 md5;
    char block[65536];
    for (;;) {
        const qint64 n = file.read(block, sizeof block);
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        md5.update(block, std::size_t(n));
    }
    unsigned char digest[16];
    md5.final(digest);
    return QByteArray(reinterpret_cast<const char*>(digest), 16).toHex();
}

} // namespace nomi::zupro
