#pragma once
// The rows of a result as the database kit keeps them: every value read
// whole when the query runs. Integers are kept as numbers; every other
// value as its UTF-8 bytes, one after another in one buffer, turned into a
// QString only when a caller reads it (most callers read a few columns).

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace nomi::platform::mariadb {

struct ResultColumn {
    QString name;          // as the result names it (an alias included)
    QString baseTable;     // the table and column it comes from, if any
    QString baseColumn;
    QString catalog;       // the table's database
    // The name in lower case when it is all ASCII (as good as every
    // column's), for a look-up by name without case folding; empty
    // otherwise.
    QByteArray asciiLowerName;
    bool isNumber = false; // integer values kept as numbers
    bool isBinary = false;
    bool isDate = false;
    bool isText = false;
};

// The columns of a result; shared by the results of one prepared statement
// while the server describes them alike.
struct ResultColumnSet {
    std::vector<ResultColumn> columns;
    // When every name is ASCII (allAscii): the first column of each name,
    // found by the hash of its name in lower case (nameHash) in a table of
    // a power of two slots, each a column's index or -1.
    std::vector<int> nameSlots;
    bool allAscii = true;

    static unsigned nameHash(const char* lowerName, qsizetype length)
    {
        unsigned hash = 2166136261u;
        for (qsizetype i = 0; i < length; ++i)
            hash = (hash ^ static_cast<unsigned char>(lowerName[i])) * 16777619u;
        return hash;
    }
    // The first column whose ASCII name in lower case is `lowerName`
    // (hashed to `hash`), or -1. Only while allAscii.
    int findAscii(const char* lowerName, qsizetype length, unsigned hash) const
    {
        if (nameSlots.empty())
            return -1;
        const size_t mask = nameSlots.size() - 1;
        for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
            const int index = nameSlots[slot];
            if (index < 0)
                return -1;
            const QByteArray& name = columns[size_t(index)].asciiLowerName;
            if (name.size() == length && std::memcmp(name.constData(), lowerName, size_t(length)) == 0)
                return index;
        }
    }
};
using ResultColumns = std::shared_ptr<const ResultColumnSet>;

struct ResultCell {
    long long number = 0;  // integer columns
    // Any other value: its UTF-8 bytes in ResultRows::text.
    qsizetype offset = 0;
    qsizetype length = 0;
    bool isNumber = false;
    bool null = true;
};

struct ResultRows {
    ResultColumns columns;
    std::vector<ResultCell> cells;  // row-major
    QByteArray text;                // the bytes of the values that are not numbers
    size_t rows = 0;

    size_t columnCount() const { return columns ? columns->columns.size() : 0; }
    // A value that is not a number, as text.
    QString textOf(const ResultCell& cell) const
    {
        return QString::fromUtf8(text.constData() + cell.offset, cell.length);
    }
    // Adds a value that is not a number: its bytes go to the text buffer.
    ResultCell textCell(const char* bytes, qsizetype length)
    {
        ResultCell cell;
        cell.null = false;
        cell.offset = text.size();
        cell.length = length;
        text.append(bytes, length);
        return cell;
    }
    // The same while the rows are read: the text buffer holds `used`
    // bytes (and room beyond them, cut off once the rows are read).
    ResultCell textCell(const char* bytes, qsizetype length, qsizetype& used)
    {
        if (used + length > text.size())
            text.resize(std::max(used + length, 2 * text.size()));
        ResultCell cell;
        cell.null = false;
        cell.offset = used;
        cell.length = length;
        if (length > 0)
            std::memcpy(text.data() + used, bytes, size_t(length));
        used += length;
        return cell;
    }
};

}  // namespace nomi::platform::mariadb
