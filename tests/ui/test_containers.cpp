// The lines of the two text containers as written, before the loader sees
// them: the loader takes any line with "[", "]", "=" and a quote and reads
// the text up to the last quote of the line, so a line pasted into another
// line's text, a text left open or a line end of the wrong kind loads
// without a word and shows on screen. Checked over Nomi0.grc and Nomi1.grc,
// and shown to fail on broken samples.

#include "uitest.h"

#include "platform/text/codepage.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QStringList>

namespace {

// The problems of a container's content, one line each:
// - every line is an entry "[number] name = "text"", its text opened and
//   closed by a quote and the quotes within it in pairs;
// - lines end in CR LF (a lone CR or LF is taken into the line);
// - no number twice (the later line would replace the earlier one);
// - no text holds an entry's key ("[number] name =", or another entry's
//   name followed by "= "").
QStringList containerProblems(const QByteArray& content)
{
    static const QRegularExpression entry(QStringLiteral(R"(^\[\s*(-?\d+)\s*\]\s*([^=\s]*)\s*=\s*(.*)$)"));
    static const QRegularExpression anyKey(QStringLiteral(R"(\[\s*-?\d+\s*\]\s*[\w.]+\s*=)"));
    struct Line {
        int number;
        QString id;
        QString name;
        QString text;
    };
    QStringList problems;
    QList<Line> lines;
    QHash<QString, int> firstLine;
    QList<QByteArray> pieces;
    // Cut at CR LF only, as the loader does.
    for (qsizetype start = 0; start < content.size();) {
        qsizetype end = content.indexOf("\r\n", start);
        if (end < 0)
            end = content.size();
        pieces << content.mid(start, end - start);
        start = end + 2;
    }
    for (int i = 0; i < pieces.size(); ++i) {
        const int number = i + 1;
        const QByteArray& bytes = pieces[i];
        if (bytes.contains('\r') || bytes.contains('\n')) {
            problems << QStringLiteral("line %1: a line break that is not CR LF").arg(number);
            continue;
        }
        const QString line = nomi::platform::fromAnsi(bytes);
        if (line.trimmed().isEmpty())
            continue;
        const QRegularExpressionMatch m = entry.match(line);
        if (!m.hasMatch()) {
            problems << QStringLiteral("line %1: not an entry [number] name = \"text\": %2").arg(number).arg(line.left(60));
            continue;
        }
        const QString rest = m.captured(3).trimmed();
        const qsizetype quotes = rest.count(QLatin1Char('"'));
        if (!rest.startsWith(QLatin1Char('"')) || !rest.endsWith(QLatin1Char('"')) || quotes < 2) {
            problems << QStringLiteral("line %1 [%2]: the text is not closed by a quote").arg(number).arg(m.captured(1));
            continue;
        }
        if (quotes % 2 != 0) {
            problems << QStringLiteral("line %1 [%2]: %3 quotes, not in pairs").arg(number).arg(m.captured(1)).arg(quotes);
            continue;
        }
        const QString id = QString::number(m.captured(1).toLongLong());
        if (firstLine.contains(id))
            problems << QStringLiteral("line %1: number %2 again (first on line %3)").arg(number).arg(id).arg(firstLine[id]);
        else
            firstLine.insert(id, number);
        lines << Line{number, id, m.captured(2), rest.mid(1, rest.size() - 2)};
    }
    for (const Line& line : std::as_const(lines)) {
        if (const QRegularExpressionMatch key = anyKey.match(line.text); key.hasMatch()) {
            problems << QStringLiteral("line %1 [%2]: the text holds an entry's key \"%3\"")
                            .arg(line.number).arg(line.id, key.captured(0));
            continue;
        }
        for (const Line& other : std::as_const(lines)) {
            if (other.name.isEmpty() || !line.text.contains(other.name))
                continue;
            const QRegularExpression named(QRegularExpression::escape(other.name) + QStringLiteral(R"(\s*=\s*")"));
            if (named.match(line.text).hasMatch()) {
                problems << QStringLiteral("line %1 [%2]: the text holds the key of %3 (line %4)")
                                .arg(line.number).arg(line.id, other.name).arg(other.number);
                break;
            }
        }
    }
    return problems;
}

QByteArray lines(const QStringList& texts)
{
    QByteArray out;
    for (const QString& text : texts)
        out += nomi::platform::toAnsi(text) + QByteArrayLiteral("\r\n");
    return out;
}

TEST(Containers, BothContainersAreSound)
{
    for (const char* name : {"Nomi0.grc", "Nomi1.grc"}) {
        QFile file(QStringLiteral(NOMI_DATA_SOURCE_DIR "/NomiConfig/") + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        const QByteArray content = file.readAll();
        ASSERT_GT(content.count('\n'), 1000) << name;
        EXPECT_EQ(containerProblems(content), QStringList()) << name;
    }
}

TEST(Containers, BrokenSamplesFail)
{
    const QString sound = QStringLiteral("[157] ReplyPrompt = \"Reply to this message\"");
    const struct {
        const char* what;
        QByteArray content;
        const char* problem;
    } samples[] = {
        {"a line pasted into a text",
         lines({sound, QStringLiteral("[15795455] JXCReturnDlg.1279 = \"Choose [15795455] JXCReturnDlg.1279 = "
                                      "\"Choose sale...\"voucher...\"")}),
         "line 2 [15795455]: the text holds an entry's key \"[15795455] JXCReturnDlg.1279 =\""},
        {"another entry's name pasted into a text",
         lines({sound, QStringLiteral("[158] Other = \"Reply ReplyPrompt = \"to\"\"")}),
         "line 2 [158]: the text holds the key of ReplyPrompt (line 1)"},
        {"a text left open", lines({sound, QStringLiteral("[158] Other = \"Open")}),
         "line 2 [158]: the text is not closed by a quote"},
        {"an odd quote", lines({QStringLiteral("[158] Other = \"say \"hi\" or \"bye\""), sound}),
         "line 1 [158]: 5 quotes, not in pairs"},
        {"a line end without CR", sound.toLatin1() + "\n[158] Other = \"x\"\r\n",
         "line 1: a line break that is not CR LF"},
        {"not an entry", lines({sound, QStringLiteral("158] Other = \"x\"")}),
         "line 2: not an entry [number] name = \"text\": 158] Other = \"x\""},
        {"a number twice", lines({sound, QStringLiteral("[157] Again = \"Reply\"")}),
         "line 2: number 157 again (first on line 1)"},
    };
    for (const auto& sample : samples)
        EXPECT_EQ(containerProblems(sample.content), QStringList{QString::fromUtf8(sample.problem)}) << sample.what;

    // Chinese texts keep their inner quotes in pairs ("允许编辑"留给下一班金额"项").
    EXPECT_EQ(containerProblems(lines({QStringLiteral("[18286033] SetPageOfDuty.NextDutyMoney = "
                                                      "\"允许编辑\"留给下一班金额\"项\"")})),
              QStringList());
}

} // namespace
