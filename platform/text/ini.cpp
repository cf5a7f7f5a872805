/*
 * Reads and edits INI files in GBK while keeping the bytes of untouched lines. A file is parsed
 * into a Document of classified lines; reads look names up in it, and writes are Edit records
 * applied to it and serialized again. The free functions load the file on every call, while
 * IniFile keeps a Document in memory and a list of pending edits. Both write through applyEdits,
 * which replays edits on the file's current bytes under updateLockedFile, so changes made by
 * others to other keys survive.
 */
#include "platform/text/ini.h"

#include "platform/text/codepage.h"
#include "platform/text/lockedfile.h"

#include <QFileInfo>

#include <algorithm>
#include <cstdint>

namespace nomi::platform {
namespace {

QString trimmed(const QString& text) { return text.trimmed(); }

bool sameName(const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseInsensitive) == 0; }

// A line break inside a name or value would split one entry into two lines on the next parse,
// letting a value add keys or sections.
bool hasLineBreakOrNul(const QString& text) {
    for (const QChar c : text)
        if (c == u'\r' || c == u'\n' || c == u'\0')
            return true;
    return false;
}

// The parser ends a section name at the first ']', so a name containing one could not be found
// again after writing.
bool validSection(const QString& section) {
    const QString name = trimmed(section);
    return !name.isEmpty() && !hasLineBreakOrNul(name) && !name.contains(u']');
}

// Each refused form would be read back as something else: '=' cuts the name short, a leading '['
// makes a section header and a leading ';' a comment.
bool validKey(const QString& key) {
    const QString name = trimmed(key);
    return !name.isEmpty() && !hasLineBreakOrNul(name) && !name.contains(u'=') && !name.startsWith(u'[') &&
           !name.startsWith(u';');
}

bool validValue(const QString& value) { return !hasLineBreakOrNul(value); }

// An edit has three shapes: no key deletes the section, a key without a value deletes that key,
// and both together set it. Parts that are absent need no check.
bool validEdit(const IniFile::Edit& edit) {
    if (!validSection(edit.section))
        return false;
    if (!edit.key)
        return true;
    if (!validKey(*edit.key))
        return false;
    return !edit.value || validValue(*edit.value);
}

// Removes one matching pair of surrounding quotes, as the reader of the
// original platform does.
QString withoutQuotes(const QString& value) {
    // The size check keeps a lone quote from matching itself. Only the outer pair goes: "a" in
    // double quotes gives a, and a pair with nothing between gives an empty string.
    if (value.size() >= 2) {
        const QChar first = value.front();
        if ((first == u'"' || first == u'\'') && value.back() == first)
            return value.mid(1, value.size() - 2);
    }
    return value;
}

QString withoutTrailingBlanks(const QString& text) {
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    return text.left(end);
}

} // namespace

// ---------------------------------------------------------------------------
// The parsed file: every line with its original bytes, and what it means.

class IniFile::Document {
public:
    // Other covers blank lines, comments and anything malformed. Such lines are never matched by a
    // lookup but are written back from raw.
    enum class Kind { Other, Section, Key };
    struct Line {
        QByteArray raw;  // without the line end
        QByteArray eol;  // "\r\n", "\n", or empty for a last line without one
        Kind kind = Kind::Other;
        QString name;   // section or key name, trimmed
        QString value;  // key value, trimmed, quotes kept
    };

    // For the bytes a=1 CR LF b=2, the first '\n' is at 4 and rawEnd steps back to 3, so raw is
    // a=1, eol is CR LF and the next line starts at 5. The second line has no '\n' and keeps an
    // empty eol, so serialize() gives back the same bytes.
    static Document parse(const QByteArray& bytes) {
        Document doc;
        qsizetype start = 0;
        bool eolKnown = false;
        while (start < bytes.size()) {
            // Splitting the raw bytes is sound because the second byte of a GBK character is never
            // '\n' or '\r'.
            qsizetype end = bytes.indexOf('\n', start);
            Line line;
            if (end < 0) {
                line.raw = bytes.mid(start);
                end = bytes.size();
            } else {
                qsizetype rawEnd = end;
                if (rawEnd > start && bytes.at(rawEnd - 1) == '\r')
                    --rawEnd;
                line.raw = bytes.mid(start, rawEnd - start);
                line.eol = bytes.mid(rawEnd, end + 1 - rawEnd);
                // The first line end found becomes the one used for inserted lines; existing lines
                // keep their own even in a mixed file.
                if (!eolKnown) {
                    doc.eol_ = line.eol;
                    eolKnown = true;
                }
                ++end;
            }
            classify(line);
            doc.lines_.push_back(std::move(line));
            start = end;
        }
        return doc;
    }

    QByteArray serialize() const {
        QByteArray out;
        for (const Line& line : lines_) {
            out += line.raw;
            out += line.eol;
        }
        return out;
    }

    // Index of the header of the first section named `section`, or -1.
    qsizetype findSection(const QString& section) const {
        // When a section name occurs twice, only the first block is read or edited.
        const QString name = trimmed(section);
        for (qsizetype i = 0; i < qsizetype(lines_.size()); ++i)
            if (lines_[i].kind == Kind::Section && sameName(lines_[i].name, name))
                return i;
        return -1;
    }

    // One past the last line of the section whose header is at `header`.
    qsizetype sectionEnd(qsizetype header) const {
        qsizetype i = header + 1;
        while (i < qsizetype(lines_.size()) && lines_[i].kind != Kind::Section)
            ++i;
        return i;
    }

    qsizetype findKey(qsizetype header, const QString& key) const {
        // With duplicate keys the first one wins; deleting it uncovers the next.
        const QString name = trimmed(key);
        const qsizetype end = sectionEnd(header);
        for (qsizetype i = header + 1; i < end; ++i)
            if (lines_[i].kind == Kind::Key && sameName(lines_[i].name, name))
                return i;
        return -1;
    }

    // The pointer refers into lines_, so it is good only until the document is changed or
    // destroyed.
    const Line* keyLine(const QString& section, const QString& key) const {
        const qsizetype header = findSection(section);
        if (header < 0)
            return nullptr;
        const qsizetype at = findKey(header, key);
        return at < 0 ? nullptr : &lines_[at];
    }

    // Names that differ only in case are listed once, in the spelling of their first header.
    QStringList sectionNames() const {
        QStringList names;
        for (const Line& line : lines_)
            if (line.kind == Kind::Section &&
                std::none_of(names.cbegin(), names.cend(), [&](const QString& n) { return sameName(n, line.name); }))
                names.push_back(line.name);
        return names;
    }

    // Duplicate keys are all returned, in file order, though a lookup by name reaches only the
    // first. The pointers last no longer than those of keyLine().
    std::vector<const Line*> keyLines(const QString& section) const {
        std::vector<const Line*> keys;
        const qsizetype header = findSection(section);
        if (header < 0)
            return keys;
        const qsizetype end = sectionEnd(header);
        for (qsizetype i = header + 1; i < end; ++i)
            if (lines_[i].kind == Kind::Key)
                keys.push_back(&lines_[i]);
        return keys;
    }

    // Applies one validated change.
    void apply(const IniFile::Edit& edit) {
        const qsizetype header = findSection(edit.section);
        if (!edit.key) {
            if (header < 0)
                return;
            qsizetype first = header;
            const qsizetype end = sectionEnd(header);
            // The last section takes the blank lines that separated it along.
            if (end == qsizetype(lines_.size()))
                while (first > 0 && lines_[first - 1].raw.trimmed().isEmpty())
                    --first;
            lines_.erase(lines_.begin() + first, lines_.begin() + end);
            return;
        }
        if (!edit.value) {
            if (header >= 0) {
                const qsizetype at = findKey(header, *edit.key);
                if (at >= 0)
                    lines_.erase(lines_.begin() + at);
            }
            return;
        }
        // Trimmed as classify() trims, so that the comparison with the stored value below is like
        // with like. Quotes count in that comparison.
        const QString value = trimmed(*edit.value);
        if (header < 0) {
            // A blank line is put before a new section unless the file is empty or already ends
            // with one.
            if (!lines_.empty() && !lines_.back().raw.trimmed().isEmpty())
                insertLine(qsizetype(lines_.size()), Line{});
            insertLine(qsizetype(lines_.size()), makeSection(trimmed(edit.section)));
            insertLine(qsizetype(lines_.size()), makeKey(trimmed(*edit.key), value));
            return;
        }
        const qsizetype at = findKey(header, *edit.key);
        if (at >= 0) {
            if (lines_[at].value == value)
                return;  // leave the line as it is written
            // Keep the spelling of the name already in the file.
            Line replacement = makeKey(lines_[at].name, value);
            // Keeping the old line end, even an empty one on the last line, stops a changed value
            // from altering the file's ending.
            replacement.eol = lines_[at].eol;
            lines_[at] = std::move(replacement);
            return;
        }
        // A new key goes right after the last key of the section, or after the header when there
        // is none. With [A], x=1, blank, [B], insertAt becomes 2, so the blank line still
        // separates the sections.
        qsizetype insertAt = header + 1;
        const qsizetype end = sectionEnd(header);
        for (qsizetype i = header + 1; i < end; ++i)
            if (lines_[i].kind == Kind::Key)
                insertAt = i + 1;
        insertLine(insertAt, makeKey(trimmed(*edit.key), value));
    }

private:
    // Decides what a line means after decoding and trimming, so indented headers and keys count. A
    // '[' line without ']' stays Other, and text after the ']' is ignored for the name.
    static void classify(Line& line) {
        const QString text = trimmed(fromAnsi(line.raw));
        if (text.startsWith(u'[')) {
            const qsizetype close = text.indexOf(u']');
            if (close > 0) {
                line.kind = Kind::Section;
                line.name = trimmed(text.mid(1, close - 1));
            }
            return;
        }
        if (text.startsWith(u';'))
            return;
        // Only the first '=' separates: a=b=c has the name a and the value b=c. A line without
        // '=', or starting with it, is not a key.
        const qsizetype eq = text.indexOf(u'=');
        if (eq <= 0)
            return;
        const QString name = trimmed(text.left(eq));
        if (name.isEmpty())
            return;
        line.kind = Kind::Key;
        line.name = name;
        line.value = trimmed(text.mid(eq + 1));
    }

    static Line makeSection(const QString& name) {
        Line line;
        line.raw = toAnsi(QLatin1Char('[') + name + QLatin1Char(']'));
        classify(line);
        return line;
    }

    // The fields are filled by classifying the encoded bytes, so they match what a later parse
    // would find, including '?' where GBK lacks a character.
    static Line makeKey(const QString& name, const QString& value) {
        Line line;
        line.raw = toAnsi(name + QLatin1Char('=') + value);
        classify(line);
        return line;
    }

    void insertLine(qsizetype at, Line line) {
        // The line before the new one needs a line end of its own.
        if (at > 0 && lines_[at - 1].eol.isEmpty())
            lines_[at - 1].eol = eol_;
        line.eol = eol_;
        lines_.insert(lines_.begin() + at, std::move(line));
    }

    std::vector<Line> lines_;
    // Stays CR LF for an empty document or one whose only line has no line end.
    QByteArray eol_ = QByteArrayLiteral("\r\n");
};

// ---------------------------------------------------------------------------

namespace {

// A file that cannot be read gives an empty document, so the read functions fall back to their
// defaults or to empty lists.
IniFile::Document loadDocument(const QString& file) {
    const std::optional<QByteArray> bytes = readWholeFile(file);
    return bytes ? IniFile::Document::parse(*bytes) : IniFile::Document{};
}

bool applyEdits(const QString& file, const std::vector<IniFile::Edit>& edits, QString* error) {
    // Deleting from a file that does not exist changes nothing; do not
    // create it for that.
    const bool onlyDeletes = std::all_of(edits.cbegin(), edits.cend(), [](const IniFile::Edit& e) {
        return !e.key || !e.value;
    });
    if (onlyDeletes && !QFileInfo::exists(file))
        return true;
    return updateLockedFile(
        file,
        [&](const QByteArray& current) -> std::optional<QByteArray> {
            // Parsed from the bytes handed in here, not from any earlier copy, and the edits run
            // in their recorded order because a later one may depend on an earlier one.
            IniFile::Document doc = IniFile::Document::parse(current);
            for (const IniFile::Edit& edit : edits)
                doc.apply(edit);
            return doc.serialize();
        },
        {}, error);
}

// The two results are treated differently: a stored value loses its outer quotes, while a default
// keeps its quotes and leading blanks and loses only trailing ones.
QString readValue(const IniFile::Document& doc, const QString& section, const QString& key,
                  const QString& defaultValue) {
    if (const auto* line = doc.keyLine(section, key))
        return withoutQuotes(line->value);
    return withoutTrailingBlanks(defaultValue);
}

int readIntValue(const IniFile::Document& doc, const QString& section, const QString& key, int defaultValue) {
    const auto* line = doc.keyLine(section, key);
    if (!line)
        return defaultValue;
    const QString value = withoutQuotes(line->value);
    // A key that is present but empty counts as missing here. One with text that is no number does
    // not: it gives 0, not the default.
    if (value.isEmpty())
        return defaultValue;
    return parseProfileInt(value);
}

QStringList keyNames(const IniFile::Document& doc, const QString& section) {
    QStringList names;
    for (const auto* line : doc.keyLines(section))
        names.push_back(line->name);
    return names;
}

// Each name ends in a NUL and one more closes the list: a and b give a, NUL, b, NUL, NUL. An empty
// list is a single NUL.
std::string nameList(const QStringList& names) {
    std::string out;
    for (const QString& name : names) {
        out += toAnsiString(name);
        out.push_back('\0');
    }
    out.push_back('\0');
    return out;
}

QString ansiArg(const char* text) { return text ? fromAnsi(std::string_view(text)) : QString(); }

} // namespace

// Reads an optional sign, an optional 0x, 0o or 0b prefix and then digits up to the first
// character that does not fit. 12abc gives 12, 0x1F gives 1 * 16 + 15 = 31, and text without
// digits gives 0.
int parseProfileInt(const QString& text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < n && (text.at(i) == u'-' || text.at(i) == u'+')) {
        negative = text.at(i) == u'-';
        ++i;
    }
    unsigned base = 10;
    if (i + 1 < n && text.at(i) == u'0') {
        const char16_t p = text.at(i + 1).toLower().unicode();
        if (p == u'x' || p == u'o' || p == u'b') {
            base = p == u'x' ? 16 : p == u'o' ? 8 : 2;
            i += 2;
        }
    }
    // Unsigned arithmetic makes overflow wrap modulo 2^32 instead of being undefined: 4294967295
    // comes back as -1.
    std::uint32_t value = 0;
    for (; i < n; ++i) {
        const char16_t c = text.at(i).unicode();
        unsigned digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            break;
        // Letters are digits up to f, so the base decides here: in 0o19 the 9 stops the reading
        // and the result is 1.
        if (digit >= base)
            break;
        value = value * base + digit;
    }
    if (negative)
        value = 0u - value;
    return static_cast<int>(value);
}

QString getPrivateProfileString(const QString& section, const QString& key, const QString& defaultValue,
                                const QString& file) {
    return readValue(loadDocument(file), section, key, defaultValue);
}

int getPrivateProfileInt(const QString& section, const QString& key, int defaultValue, const QString& file) {
    return readIntValue(loadDocument(file), section, key, defaultValue);
}

bool writePrivateProfileString(const QString& section, const std::optional<QString>& key,
                               const std::optional<QString>& value, const QString& file) {
    // Without a key any value is dropped, so the call deletes the whole section.
    const IniFile::Edit edit{section, key, key ? value : std::nullopt};
    if (!validEdit(edit))
        return false;
    return applyEdits(file, {edit}, nullptr);
}

QStringList getPrivateProfileSectionNames(const QString& file) { return loadDocument(file).sectionNames(); }

QStringList getPrivateProfileKeys(const QString& section, const QString& file) {
    return keyNames(loadDocument(file), section);
}

QStringList getPrivateProfileSection(const QString& section, const QString& file) {
    QStringList lines;
    const IniFile::Document doc = loadDocument(file);
    // Values come out as stored, with their quotes, unlike those of getPrivateProfileString().
    for (const auto* line : doc.keyLines(section))
        lines.push_back(line->name + QLatin1Char('=') + line->value);
    return lines;
}

std::string getPrivateProfileStringA(const char* section, const char* key, const char* defaultValue,
                                     const char* file) {
    const IniFile::Document doc = loadDocument(ansiArg(file));
    // A null section lists the sections whatever the key is; a null key lists the section's keys.
    // Both lists contain NUL bytes, so callers must go by the string's size.
    if (!section)
        return nameList(doc.sectionNames());
    if (!key)
        return nameList(keyNames(doc, ansiArg(section)));
    return toAnsiString(readValue(doc, ansiArg(section), ansiArg(key), ansiArg(defaultValue)));
}

int getPrivateProfileIntA(const char* section, const char* key, int defaultValue, const char* file) {
    if (!section || !key)
        return defaultValue;
    return getPrivateProfileInt(ansiArg(section), ansiArg(key), defaultValue, ansiArg(file));
}

bool writePrivateProfileStringA(const char* section, const char* key, const char* value, const char* file) {
    // Null has a meaning for the key (delete the section) and the value (delete the key), but a
    // section and a file must be named.
    if (!section || !file)
        return false;
    std::optional<QString> k;
    std::optional<QString> v;
    if (key)
        k = ansiArg(key);
    if (value)
        v = ansiArg(value);
    return writePrivateProfileString(ansiArg(section), k, v, ansiArg(file));
}

// ---------------------------------------------------------------------------

IniFile::IniFile(const QString& path) : path_(path), doc_(std::make_unique<Document>()) {}
IniFile::~IniFile() = default;
// The document is copied deeply, so the two objects then change apart. Pending edits are copied
// too, and each object will write them on its own save().
IniFile::IniFile(const IniFile& other)
    : path_(other.path_), doc_(std::make_unique<Document>(*other.doc_)), pending_(other.pending_) {}
IniFile& IniFile::operator=(const IniFile& other) {
    if (this != &other) {
        path_ = other.path_;
        doc_ = std::make_unique<Document>(*other.doc_);
        pending_ = other.pending_;
    }
    return *this;
}
// Moving leaves the source without a document, so it may afterwards only be destroyed or assigned
// to.
IniFile::IniFile(IniFile&&) noexcept = default;
IniFile& IniFile::operator=(IniFile&&) noexcept = default;

bool IniFile::load() {
    // Loading discards edits that were recorded but not saved. If the file cannot be read, the
    // document becomes empty as well.
    pending_.clear();
    const std::optional<QByteArray> bytes = readWholeFile(path_);
    *doc_ = bytes ? Document::parse(*bytes) : Document{};
    return bytes.has_value();
}

bool IniFile::contains(const QString& section, const QString& key) const {
    return doc_->keyLine(section, key) != nullptr;
}

QString IniFile::readString(const QString& section, const QString& key, const QString& defaultValue) const {
    return readValue(*doc_, section, key, defaultValue);
}

int IniFile::readInt(const QString& section, const QString& key, int defaultValue) const {
    return readIntValue(*doc_, section, key, defaultValue);
}

QStringList IniFile::sectionNames() const { return doc_->sectionNames(); }

QStringList IniFile::keys(const QString& section) const { return keyNames(*doc_, section); }

// Applies the edit to the document in memory at once, so reads see it before save(), and queues it
// for the file. A refused edit changes neither.
bool IniFile::record(Edit edit) {
    if (!validEdit(edit))
        return false;
    doc_->apply(edit);
    pending_.push_back(std::move(edit));
    return true;
}

bool IniFile::writeString(const QString& section, const QString& key, const QString& value) {
    return record({section, key, value});
}

bool IniFile::writeInt(const QString& section, const QString& key, int value) {
    return writeString(section, key, QString::number(value));
}

bool IniFile::removeKey(const QString& section, const QString& key) {
    return record({section, key, std::nullopt});
}

bool IniFile::removeSection(const QString& section) {
    return record({section, std::nullopt, std::nullopt});
}

bool IniFile::save(QString* error) {
    if (pending_.empty())
        return true;
    // The queued edits are written, not the document in memory, so saving without a prior load()
    // does not wipe the rest of the file. On failure the queue is kept and save() can be tried
    // again.
    if (!applyEdits(path_, pending_, error))
        return false;
    pending_.clear();
    // Pick up what others changed meanwhile.
    *doc_ = loadDocument(path_);
    return true;
}

} // namespace nomi::platform
