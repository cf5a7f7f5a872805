/*
 * Keeps a registry-like tree of keys and named values in text files, one per root, and lays an
 * application's settings on top of it. No tree is cached: each lookup parses the file again, and
 * each change goes through changeTree, which parses, edits and rewrites the whole file in one
 * locked update. Paths are split at backslashes and matched through a case-folded form, while the
 * spelling first used is kept for output. Profile only builds paths below the current user's root
 * and hands the work to its KeyStore. The one piece of state shared across the process is the
 * folder override, guarded by its own mutex.
 */
#include "platform/registry/keystore.h"

#include "platform/text/lockedfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <mutex>
#include <utility>
#include <sys/stat.h>

namespace nomi::platform {
namespace {

// ---------------------------------------------------------------------------
// Process-wide folder override.

std::mutex& folderMutex() {
    // A function-local static is built on first use, so the mutex also works when static
    // initialisers elsewhere use a store.
    static std::mutex m;
    return m;
}

// Hands out a bare reference without locking, so a caller must hold folderMutex() for as long as
// it uses the result.
QString& folderOverride() {
    static QString folder;
    return folder;
}

// ---------------------------------------------------------------------------
// Paths and names.

QStringList splitPath(const QString& path) { return path.split(u'\\', Qt::SkipEmptyParts); }

QString fold(const QString& name) { return name.toCaseFolded(); }

// Builds the map key for a path: {"Software", "Desk"} becomes "software\desk". An empty list gives
// the empty text, which stands for the root key itself.
QString foldedPath(const QStringList& parts) {
    QStringList folded;
    folded.reserve(parts.size());
    for (const QString& p : parts)
        folded.push_back(fold(p));
    return folded.join(u'\\');
}

// ---------------------------------------------------------------------------
// Text escapes of the store file.

// True for a half of a surrogate pair without its other half (a text cut
// inside a pair): it has no UTF-8 form, so it is written escaped.
bool loneSurrogateAt(const QString& text, qsizetype i) {
    const QChar c = text.at(i);
    // The bounds test comes first because a high half may be the last character, where at(i + 1)
    // would be out of range.
    if (c.isHighSurrogate())
        return i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate();
    if (c.isLowSurrogate())
        return i == 0 || !text.at(i - 1).isHighSurrogate();
    return false;
}

// The result holds no raw line feed, which matters because parse() splits the file at line feeds
// before it looks at quotes. The closing quote also shields trailing spaces of the text from the
// trimming done there.
QString escapeQuoted(const QString& text) {
    QString out;
    out.reserve(text.size() + 2);
    out += u'"';
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        switch (c.unicode()) {
        case u'\\': out += QStringLiteral("\\\\"); break;
        case u'"': out += QStringLiteral("\\\""); break;
        case u'\n': out += QStringLiteral("\\n"); break;
        case u'\r': out += QStringLiteral("\\r"); break;
        case u'\t': out += QStringLiteral("\\t"); break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7F || loneSurrogateAt(text, i))
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += u'"';
    return out;
}

// Reads a quoted text starting at `pos` (at the opening quote); moves `pos`
// past the closing quote.
std::optional<QString> unescapeQuoted(const QString& line, qsizetype& pos) {
    // On any failure `pos` stays where it was; it moves only once the closing quote is found.
    if (pos >= line.size() || line.at(pos) != u'"')
        return std::nullopt;
    QString out;
    for (qsizetype i = pos + 1; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == u'"') {
            pos = i + 1;
            return out;
        }
        if (c != u'\\') {
            out += c;
            continue;
        }
        if (++i >= line.size())
            return std::nullopt;
        switch (line.at(i).unicode()) {
        case u'\\': out += u'\\'; break;
        case u'"': out += u'"'; break;
        case u'n': out += u'\n'; break;
        case u'r': out += u'\r'; break;
        case u't': out += u'\t'; break;
        case u'u': {
            bool ok = false;
            // `i` is at the 'u', so the digits are at i + 1 to i + 4. mid() returns a shorter text
            // near the end of the line, hence the separate length test that refuses a cut escape.
            const uint code = line.mid(i + 1, 4).toUInt(&ok, 16);
            if (!ok || i + 4 >= line.size())
                return std::nullopt;
            out += QChar(char16_t(code));
            i += 4;
            break;
        }
        // An unknown escape rejects the whole text rather than passing through, so parseValue
        // drops that line.
        default: return std::nullopt;
        }
    }
    return std::nullopt;
}

// Key names: "%XX" for '%' and control characters, "%uXXXX" for a lone
// half of a surrogate pair.
QString escapePathPart(const QString& part) {
    // The percent sign must itself be escaped, or a key really named "a%41" would come back as
    // "aA"; it is stored as "a%2541". Backslashes need no escape since splitPath has already
    // consumed them as separators.
    QString out;
    for (qsizetype i = 0; i < part.size(); ++i) {
        const QChar c = part.at(i);
        if (loneSurrogateAt(part, i))
            out += QStringLiteral("%u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else if (c == u'%' || c.unicode() < 0x20 || c.unicode() == 0x7F)
            out += QStringLiteral("%%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

QString unescapePathPart(const QString& part) {
    QString out;
    for (qsizetype i = 0; i < part.size(); ++i) {
        // The long form is tried first. 'u' is no hex digit, so "%u" can't be mistaken for a
        // two-digit escape. The length test makes sure all four digits lie inside the text.
        if (part.at(i) == u'%' && i + 5 < part.size() && part.at(i + 1) == u'u') {
            bool ok = false;
            const uint code = part.mid(i + 2, 4).toUInt(&ok, 16);
            if (ok) {
                out += QChar(char16_t(code));
                // Skips the 'u' and the four digits; the loop's own step then passes the last of
                // them.
                i += 5;
                continue;
            }
        }
        if (part.at(i) == u'%' && i + 2 < part.size()) {
            bool ok = false;
            const uint code = part.mid(i + 1, 2).toUInt(&ok, 16);
            if (ok) {
                out += QChar(char16_t(code));
                i += 2;
                continue;
            }
        }
        // A percent sign that starts no valid escape is kept literally, so "50%" in a hand-edited
        // file reads as "50%".
        out += part.at(i);
    }
    return out;
}

// ---------------------------------------------------------------------------
// The content of one store file.

struct Key {
    // The original spelling, used when writing the file and listing children; lookups use the
    // folded map key instead.
    QStringList parts;  // as first created
    // In the order they were added. Names are unique without regard to case, because both
    // parseValue and setValue look for an existing one before appending.
    QList<RegistryValue> values;
};

// The keys of one root, held flat in a map instead of as nested nodes. Parent and child are
// related only through their paths: ensureKey creates the missing parents, and removeTree takes
// the descendants along, so no key is left without its parent.
class Tree {
public:
    // Reads leniently: a line that fits no known form is skipped without an error. Since
    // serialize() writes only its fixed header and the parsed keys, comments and skipped lines
    // vanish at the next change.
    static Tree parse(const QByteArray& bytes) {
        Tree tree;
        Key* current = nullptr;
        const QString text = QString::fromUtf8(bytes);
        for (const QStringView lineView : QStringTokenizer(text, u'\n')) {
            // Trimming also removes a carriage return, so files with CRLF line ends load the same
            // way.
            const QString line = lineView.trimmed().toString();
            if (line.isEmpty() || line.startsWith(u';'))
                continue;
            if (line.startsWith(u'[') && line.endsWith(u']')) {
                QStringList parts;
                // The split comes before the unescaping, so decoded characters can't act as
                // separators. "[]" yields no parts and selects the root key, which is also how
                // serialize() writes it.
                for (const QString& p : splitPath(line.mid(1, line.size() - 2)))
                    parts.push_back(unescapePathPart(p));
                current = &tree.ensureKey(parts);
                continue;
            }
            // Value lines ahead of the first key header belong to no key and are ignored.
            if (current && line.startsWith(u'"'))
                parseValue(line, *current);
        }
        return tree;
    }

    // Keys come out in the order of their folded paths, so the same content gives the same key
    // order whatever the order of creation.
    QByteArray serialize() const {
        QString out = QStringLiteral("; Nomi key store (UTF-8)\n");
        for (const Key& key : keys_) {
            QStringList parts;
            for (const QString& p : key.parts)
                parts.push_back(escapePathPart(p));
            out += u'[' + parts.join(u'\\') + QStringLiteral("]\n");
            for (const RegistryValue& v : key.values) {
                out += escapeQuoted(v.name) + u'=';
                // The number 10 is written as dword:0000000a. A text is always quoted, so a string
                // that reads "dword:1" is not taken for a number when loaded again.
                if (v.type == RegistryValueType::Dword)
                    out += QStringLiteral("dword:%1").arg(v.dword, 8, 16, QLatin1Char('0'));
                else
                    out += escapeQuoted(v.text);
                out += u'\n';
            }
        }
        return out.toUtf8();
    }

    const Key* find(const QStringList& parts) const {
        const auto it = keys_.constFind(foldedPath(parts));
        return it == keys_.cend() ? nullptr : &*it;
    }

    Key* find(const QStringList& parts) {
        const auto it = keys_.find(foldedPath(parts));
        return it == keys_.end() ? nullptr : &*it;
    }

    // For A\B\C this creates A, then A\B, then A\B\C, leaving those that exist untouched. An empty
    // list skips the loop and creates the root key's own entry, which can then hold values.
    Key& ensureKey(const QStringList& parts) {
        // Parents first, so that every key's parent exists.
        for (qsizetype n = 1; n < parts.size(); ++n)
            ensureOne(parts.mid(0, n));
        return ensureOne(parts);
    }

    bool removeTree(const QStringList& parts) {
        const QString folded = foldedPath(parts);
        // The added backslash limits the match to real descendants: removing "a\b" takes "a\b\c"
        // with it but leaves "a\bc" alone.
        const QString prefix = folded + u'\\';
        bool removed = false;
        for (auto it = keys_.begin(); it != keys_.end();) {
            if (it.key() == folded || it.key().startsWith(prefix)) {
                // erase() returns the next position; advancing the erased iterator would be
                // invalid.
                it = keys_.erase(it);
                removed = true;
            } else {
                ++it;
            }
        }
        return removed;
    }

    // Gives direct children only, by requiring exactly one part more than the parent: below
    // "Software", "Software\Desk" counts and "Software\Desk\View" does not. An unknown path gives
    // an empty list.
    QStringList children(const QStringList& parts) const {
        QStringList names;
        const qsizetype depth = parts.size();
        // The root needs an empty prefix, because no folded path begins with a backslash.
        const QString prefix = depth == 0 ? QString() : foldedPath(parts) + u'\\';
        for (auto it = keys_.cbegin(); it != keys_.cend(); ++it)
            if (it->parts.size() == depth + 1 && it.key().startsWith(prefix))
                names.push_back(it->parts.back());
        return names;
    }

    // Index of the value of that name in the key, or -1.
    static qsizetype indexOf(const Key& key, const QString& name) {
        for (qsizetype i = 0; i < key.values.size(); ++i)
            if (QString::compare(key.values[i].name, name, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    }

    // The pointer leads into the key's list, so appending or removing a value makes it invalid.
    static RegistryValue* findValue(Key& key, const QString& name) {
        const qsizetype i = indexOf(key, name);
        return i < 0 ? nullptr : &key.values[i];
    }

    static const RegistryValue* findValue(const Key& key, const QString& name) {
        const qsizetype i = indexOf(key, name);
        return i < 0 ? nullptr : &key.values[i];
    }

    // Stores the value in the key; a value that exists keeps the spelling
    // of its name and takes the new type and content.
    static void setValue(Key& key, const RegistryValue& value) {
        if (RegistryValue* existing = findValue(key, value.name)) {
            // Saved first because the assignment below overwrites the whole value, name included.
            const QString name = existing->name;
            *existing = value;
            existing->name = name;
        } else {
            key.values.push_back(value);
        }
    }

private:
    // The first spelling wins: after "Software" was created, a request for "SOFTWARE" returns that
    // same key with its parts unchanged.
    Key& ensureOne(const QStringList& parts) {
        const QString folded = foldedPath(parts);
        auto it = keys_.find(folded);
        if (it == keys_.end())
            it = keys_.insert(folded, Key{parts, {}});
        return *it;
    }

    // Accepts "name"=dword:hex or "name"="text". The key is touched only at the end, so a
    // malformed line leaves no half-read value behind.
    static void parseValue(const QString& line, Key& key) {
        qsizetype pos = 0;
        const std::optional<QString> name = unescapeQuoted(line, pos);
        if (!name || pos >= line.size() || line.at(pos) != u'=')
            return;
        ++pos;
        RegistryValue value;
        value.name = *name;
        if (line.mid(pos).startsWith(QLatin1String("dword:"))) {
            bool ok = false;
            value.type = RegistryValueType::Dword;
            // toUInt also fails on an empty number or one beyond 32 bits; such a line is then
            // dropped instead of being stored as 0.
            value.dword = line.mid(pos + 6).toUInt(&ok, 16);
            if (!ok)
                return;
        } else {
            const std::optional<QString> text = unescapeQuoted(line, pos);
            if (!text)
                return;
            value.text = *text;
        }
        // When a name is repeated within a key, the last line wins, including its spelling of the
        // name; setValue, by contrast, keeps the older spelling.
        if (RegistryValue* existing = findValue(key, value.name))
            *existing = value;
        else
            key.values.push_back(value);
    }

    QMap<QString, Key> keys_;  // by case-folded path, so parents sort first
};

QString rootFileName(RegistryRoot root) {
    return root == RegistryRoot::LocalMachine ? QStringLiteral("HKEY_LOCAL_MACHINE.reg")
                                              : QStringLiteral("HKEY_CURRENT_USER.reg");
}

// Creates the store's folder when it is missing. The result of mkpath is not tested, since a
// parent that could not be made shows up as the failure of the mkdir that follows.
bool ensureFolder(const QString& folder, QString* error) {
    if (QFileInfo(folder).isDir())
        return true;
    const QString parent = QFileInfo(folder).absolutePath();
    QDir().mkpath(parent);
    // The last folder is made by mkdir directly so that it starts with access for the owner only.
    // EEXIST counts as success because another process may create it between the test above and
    // this call.
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST) {
        if (error)
            *error = QStringLiteral("cannot create %1: %2").arg(folder, qt_error_string(errno));
        return false;
    }
    return true;
}

// When no content can be read, the result is an empty tree, so lookups report "not there" and
// can't tell a missing file from an unreadable one.
Tree loadTree(const KeyStore& store, RegistryRoot root) {
    const std::optional<QByteArray> bytes = readWholeFile(store.storeFile(root));
    return bytes ? Tree::parse(*bytes) : Tree{};
}

// Runs `change` on the current tree under the file lock and stores the
// result when `change` returns true.
bool changeTree(const KeyStore& store, RegistryRoot root, const std::function<bool(Tree&)>& change,
                QString* error) {
    // This comes first because the store file is created inside this folder.
    if (!ensureFolder(store.folder(), error))
        return false;
    LockedUpdateOptions options;
    options.createMode = 0600;
    return updateLockedFile(
        store.storeFile(root),
        [&](const QByteArray& current) -> std::optional<QByteArray> {
            // Parses the bytes handed over by the locked update, not an earlier read; otherwise a
            // change made by another process in between would be overwritten.
            Tree tree = Tree::parse(current);
            if (!change(tree))
                return std::nullopt;
            return tree.serialize();
        },
        options, error);
}

// Creates the key and its parents when needed. It reports a change even when the same value was
// already stored, so each call rewrites the file.
bool writeValue(const KeyStore& store, RegistryRoot root, const QString& path, const RegistryValue& value,
                QString* error) {
    const QStringList parts = splitPath(path);
    return changeTree(
        store, root,
        [&](Tree& tree) {
            Tree::setValue(tree.ensureKey(parts), value);
            return true;
        },
        error);
}

} // namespace

// ---------------------------------------------------------------------------

QString KeyStore::defaultFolder() {
    {
        // The inner block releases the mutex before the environment is consulted; the override is
        // copied into the return value while the lock is still held.
        std::lock_guard lock(folderMutex());
        if (!folderOverride().isEmpty())
            return folderOverride();
    }
    // The order of precedence is the override, NOMI_REGISTRY_DIR taken as it stands, then
    // "nomi-registry" below XDG_CONFIG_HOME or, without that, below ~/.config.
    const QString fromEnv = qEnvironmentVariable("NOMI_REGISTRY_DIR");
    if (!fromEnv.isEmpty())
        return fromEnv;
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty())
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/nomi-registry");
}

// An empty folder removes the override, as defaultFolder() treats empty as not set.
void KeyStore::setDefaultFolder(const QString& folder) {
    std::lock_guard lock(folderMutex());
    folderOverride() = folder;
}

// Worked out on each call, so a store without its own folder follows a later setDefaultFolder,
// while one that has its own is unaffected.
QString KeyStore::folder() const { return folder_.isEmpty() ? defaultFolder() : folder_; }

QString KeyStore::storeFile(RegistryRoot root) const { return folder() + u'/' + rootFileName(root); }

bool KeyStore::createKey(RegistryRoot root, const QString& path, QString* error) {
    const QStringList parts = splitPath(path);
    return changeTree(
        *this, root,
        [&](Tree& tree) {
            // Returning false for an existing key avoids rewriting the file when there is nothing
            // to add.
            if (tree.find(parts))
                return false;
            tree.ensureKey(parts);
            return true;
        },
        error);
}

// The root counts as existing even without a store file, and is answered without reading one.
bool KeyStore::keyExists(RegistryRoot root, const QString& path) const {
    const QStringList parts = splitPath(path);
    return parts.isEmpty() || loadTree(*this, root).find(parts) != nullptr;
}

// Returns a copy, since the tree it was found in ends with this call. A missing key and a missing
// value both give nothing.
std::optional<RegistryValue> KeyStore::readValue(RegistryRoot root, const QString& path, const QString& name) const {
    const Tree tree = loadTree(*this, root);
    const Key* key = tree.find(splitPath(path));
    if (!key)
        return std::nullopt;
    const RegistryValue* value = Tree::findValue(*key, name);
    return value ? std::optional(*value) : std::nullopt;
}

// There is no conversion between types: a number stored under this name gives nothing here, just
// as a text does in readDword.
std::optional<QString> KeyStore::readString(RegistryRoot root, const QString& path, const QString& name) const {
    const auto value = readValue(root, path, name);
    if (!value || value->type != RegistryValueType::String)
        return std::nullopt;
    return value->text;
}

std::optional<std::uint32_t> KeyStore::readDword(RegistryRoot root, const QString& path,
                                                 const QString& name) const {
    const auto value = readValue(root, path, name);
    if (!value || value->type != RegistryValueType::Dword)
        return std::nullopt;
    return value->dword;
}

// The type is stored along with the content, so writing a text over an existing number turns that
// value into a String.
bool KeyStore::writeString(RegistryRoot root, const QString& path, const QString& name, const QString& value,
                           QString* error) {
    RegistryValue v;
    v.name = name;
    v.type = RegistryValueType::String;
    v.text = value;
    return writeValue(*this, root, path, v, error);
}

bool KeyStore::writeDword(RegistryRoot root, const QString& path, const QString& name, std::uint32_t value,
                          QString* error) {
    RegistryValue v;
    v.name = name;
    v.type = RegistryValueType::Dword;
    v.dword = value;
    return writeValue(*this, root, path, v, error);
}

bool KeyStore::deleteValue(RegistryRoot root, const QString& path, const QString& name, QString* error) {
    // Without a store file there is nothing to delete, and returning here avoids creating the
    // folder and the file just for that.
    if (!QFileInfo::exists(storeFile(root)))
        return true;
    const QStringList parts = splitPath(path);
    return changeTree(
        *this, root,
        [&](Tree& tree) {
            Key* key = tree.find(parts);
            const qsizetype i = key ? Tree::indexOf(*key, name) : -1;
            // Covers both a missing key and a missing value; the file is then not rewritten. A key
            // that loses its last value stays in place.
            if (i < 0)
                return false;
            key->values.removeAt(i);
            return true;
        },
        error);
}

// Removes the key with everything below it. An empty path, also one made only of backslashes, is
// refused before any file is touched.
bool KeyStore::deleteKey(RegistryRoot root, const QString& path, QString* error) {
    const QStringList parts = splitPath(path);
    if (parts.isEmpty()) {
        if (error)
            *error = QStringLiteral("the root key cannot be deleted");
        return false;
    }
    if (!QFileInfo::exists(storeFile(root)))
        return true;
    return changeTree(*this, root, [&](Tree& tree) { return tree.removeTree(parts); }, error);
}

QStringList KeyStore::subKeys(RegistryRoot root, const QString& path) const {
    return loadTree(*this, root).children(splitPath(path));
}

// An unknown path gives an empty list, the same as a key without values; keyExists tells the two
// apart.
QList<RegistryValue> KeyStore::values(RegistryRoot root, const QString& path) const {
    const Tree tree = loadTree(*this, root);
    const Key* key = tree.find(splitPath(path));
    return key ? key->values : QList<RegistryValue>{};
}

// Reads, computes and stores within one locked update, so two processes counting at once don't
// lose a step. `next` runs while the lock is held and should therefore be quick. It receives
// nothing when the value is missing or is a String, and that String is then replaced by the
// number.
std::optional<std::uint32_t> KeyStore::updateDword(
    RegistryRoot root, const QString& path, const QString& name,
    const std::function<std::uint32_t(std::optional<std::uint32_t>)>& next, QString* error) {
    const QStringList parts = splitPath(path);
    std::uint32_t result = 0;
    const bool ok = changeTree(
        *this, root,
        [&](Tree& tree) {
            Key& key = tree.ensureKey(parts);
            const RegistryValue* existing = Tree::findValue(std::as_const(key), name);
            std::optional<std::uint32_t> current;
            if (existing && existing->type == RegistryValueType::Dword)
                current = existing->dword;
            result = next(current);
            Tree::setValue(key, RegistryValue{name, RegistryValueType::Dword, {}, result});
            return true;
        },
        error);
    // `result` is already set when storing fails, so only `ok` tells whether the new number
    // reached the file.
    return ok ? std::optional(result) : std::nullopt;
}

// A missing value counts as 0, so the first call stores and returns 1. At 4294967295 the unsigned
// sum wraps round to 0.
std::optional<std::uint32_t> KeyStore::incrementDword(RegistryRoot root, const QString& path, const QString& name,
                                                      QString* error) {
    return updateDword(
        root, path, name, [](std::optional<std::uint32_t> v) { return v.value_or(0) + 1; }, error);
}

// ---------------------------------------------------------------------------

Profile::Profile(const QString& company, const QString& application, const KeyStore& store)
    : company_(company), application_(application), store_(store) {}

QString Profile::applicationKey() const {
    return QStringLiteral("Software\\") + company_ + u'\\' + application_;
}

// A section may contain backslashes and then nests deeper. An empty one resolves to the
// application's own key, because splitPath skips empty parts.
QString Profile::sectionKey(const QString& section) const { return applicationKey() + u'\\' + section; }

// The default is also returned when the entry holds a number instead of a text.
QString Profile::getProfileString(const QString& section, const QString& entry, const QString& defaultValue) const {
    return store_.readString(RegistryRoot::CurrentUser, sectionKey(section), entry).value_or(defaultValue);
}

int Profile::getProfileInt(const QString& section, const QString& entry, int defaultValue) const {
    const auto value = store_.readDword(RegistryRoot::CurrentUser, sectionKey(section), entry);
    // Reverses the cast made when writing: -1 is stored as ffffffff and comes back as -1.
    return value ? static_cast<int>(*value) : defaultValue;
}

// Chooses between three actions: no entry deletes the whole section, an entry without a value
// deletes that entry, and both together store the text. An empty but present text is stored, not
// treated as a deletion.
bool Profile::writeProfileString(const QString& section, const std::optional<QString>& entry,
                                 const std::optional<QString>& value) {
    // An empty section would address the application's key, and deleting that would take all its
    // sections along.
    if (splitPath(section).isEmpty())
        return false;
    if (!entry)
        return store_.deleteKey(RegistryRoot::CurrentUser, sectionKey(section));
    if (!value)
        return store_.deleteValue(RegistryRoot::CurrentUser, sectionKey(section), *entry);
    return store_.writeString(RegistryRoot::CurrentUser, sectionKey(section), *entry, *value);
}

bool Profile::writeProfileInt(const QString& section, const QString& entry, int value) {
    if (splitPath(section).isEmpty())
        return false;
    return store_.writeDword(RegistryRoot::CurrentUser, sectionKey(section), entry, static_cast<std::uint32_t>(value));
}

// Runs updateDword with signed numbers. With a default of 5 and a `next` that adds 1, a missing
// entry is stored and returned as 6. Nothing is returned when the section is empty or the update
// fails.
std::optional<int> Profile::updateProfileInt(const QString& section, const QString& entry, int defaultValue,
                                             const std::function<int(int)>& next) {
    if (splitPath(section).isEmpty())
        return std::nullopt;
    const auto result = store_.updateDword(RegistryRoot::CurrentUser, sectionKey(section), entry,
                                           [&](std::optional<std::uint32_t> current) {
                                               const int now = current ? static_cast<int>(*current) : defaultValue;
                                               return static_cast<std::uint32_t>(next(now));
                                           });
    return result ? std::optional(static_cast<int>(*result)) : std::nullopt;
}

} // namespace nomi::platform
