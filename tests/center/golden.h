/*
 * Parses two line-based text files into the cases the tests loop over. A "case " or "answer " line
 * opens an entry, and the "set ", "record " or "expect " lines below it go into the entry opened
 * last, so the order of lines matters. Other lines, and details before the first entry, are
 * skipped. Nothing is cached, so each call reads its file again.
 */
#pragma once
// Reader of the golden center records in data/golden/center (written by
// hand; see make_golden.py there). Shared by the client's and the simulated
// center's tests.

#include <QFile>
#include <QString>
#include <QStringList>

#include <vector>

#include "tests/center/centerlinktest.h"

namespace golden {

struct Set {
    QChar type; // u, i, t, x
    QString name;
    QString value;
};

struct Request {
    QString name, command, key;
    int serial = 0;
    std::vector<Set> sets;
    QStringList segments;
    QString record;
};

struct Expect {
    QString name;
    QString value;
};

struct Answer {
    QString name, command, key;
    QStringList segments;
    QString record;
    std::vector<Expect> expects;
};

inline QStringList readLines(const char* file)
{
    QFile f(QStringLiteral(NOMI_GOLDEN_DIR "/") + QLatin1String(file));
    // A file that cannot be opened gives no lines, hence no cases, so callers need to check the
    // count.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
}

inline std::vector<Request> requests()
{
    std::vector<Request> result;
    for (const QString& line : readLines("requests.txt")) {
        if (line.startsWith(QLatin1String("case "))) {
            const QStringList parts = line.split(QLatin1Char(' '));
            // The file has the serial before the key, while the struct has the key first.
            result.push_back({parts[1], parts[2], parts[4], parts[3].toInt(), {}, {}, {}});
        } else if (line.startsWith(QLatin1String("set ")) && !result.empty()) {
            // For "set u amount=5" the type is the character at 4 and the rest is "amount=5". The
            // first '=' splits it, so a value may itself contain '='.
            const QString rest = line.mid(6);
            const qsizetype eq = rest.indexOf(QLatin1Char('='));
            result.back().sets.push_back({line[4], rest.left(eq), rest.mid(eq + 1)});
        } else if (line.startsWith(QLatin1String("record ")) && !result.empty()) {
            result.back().segments = line.mid(7).split(QLatin1Char('|'));
            // The bars only mark field borders for the reader: "00|ab" gives the record "00ab".
            result.back().record = result.back().segments.join(QString());
        }
    }
    return result;
}

inline std::vector<Answer> answers()
{
    std::vector<Answer> result;
    for (const QString& line : readLines("answers.txt")) {
        if (line.startsWith(QLatin1String("answer "))) {
            const QStringList parts = line.split(QLatin1Char(' '));
            result.push_back({parts[1], parts[2], parts[3], {}, {}, {}});
        } else if (line.startsWith(QLatin1String("record ")) && !result.empty()) {
            result.back().segments = line.mid(7).split(QLatin1Char('|'));
            result.back().record = result.back().segments.join(QString());
        } else if (line.startsWith(QLatin1String("expect ")) && !result.empty()) {
            const QString rest = line.mid(7);
            const qsizetype eq = rest.indexOf(QLatin1Char('='));
            result.back().expects.push_back({eq < 0 ? rest : rest.left(eq), eq < 0 ? QString() : rest.mid(eq + 1)});
        }
    }
    return result;
}

inline QString keyFor(const QString& keyName)
{
    // The login key is the adapter address without dashes plus the filler, 12 + 4 = 16 characters.
    if (keyName == QLatin1String("login"))
        return QStringLiteral("001A2B3C4D5E9F8E");
    return config()->psk;
}

} // namespace golden
