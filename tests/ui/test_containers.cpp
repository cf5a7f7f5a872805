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

// The texts that break a line in the middle of a sentence, one line each
// ("[number]: ...end of the line / start of the next"). A text of the
// cashier's boxes and notices breaks its lines only where a sentence ends
// (。！？：…, . ! ? :), after a value standing at a line's end (a name, a
// reason, a path: "%s"), after a line of figures ("label: value",
// "x = a + b") or before an item of a numbered list. A dialog's control
// texts ("Dialog.Control" names) are laid out by their dialog and not
// checked here.
QStringList midSentenceBreaks(const QByteArray& content)
{
    static const QRegularExpression entry(QStringLiteral(R"re(^\[\s*(-?\d+)\s*\]\s*([^=\s]*)\s*=\s*"(.*)"\s*$)re"));
    static const QRegularExpression breaks(QStringLiteral(R"re((?:\\r|\\n)+)re"));
    static const QRegularExpression valueAtEnd(QStringLiteral(R"re(%[-+ #0-9.]*[sdfu]$)re"));
    static const QRegularExpression figures(QStringLiteral(R"re(^[^，,。；;]*[：:=][^，,。；;]*$)re"));
    static const QRegularExpression listItem(QStringLiteral(R"re(^\d+[.、)])re"));
    const QString sentenceEnds = QStringLiteral("。！？：!?.:…");
    QStringList problems;
    for (const QByteArray& bytes : content.split('\n')) {
        const QRegularExpressionMatch m = entry.match(nomi::platform::fromAnsi(bytes).trimmed());
        if (!m.hasMatch() || m.captured(2).contains(QLatin1Char('.')))
            continue;
        const QStringList lines = m.captured(3).split(breaks);
        for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
            const QString before = lines[i].trimmed();
            const QString after = lines[i + 1].trimmed();
            if (before.isEmpty() || after.isEmpty() || sentenceEnds.contains(before.back()) ||
                valueAtEnd.match(before).hasMatch() || figures.match(before).hasMatch() ||
                listItem.match(after).hasMatch())
                continue;
            problems << QStringLiteral("[%1]: ...%2 / %3...").arg(m.captured(1), before.right(20), after.left(20));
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

TEST(Containers, NoTextBreaksALineInTheMiddleOfASentence)
{
    for (const char* name : {"Nomi0.grc", "Nomi1.grc"}) {
        QFile file(QStringLiteral(NOMI_DATA_SOURCE_DIR "/NomiConfig/") + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        EXPECT_EQ(midSentenceBreaks(file.readAll()), QStringList()) << name;
    }
    const struct {
        const char* text;
        bool broken;
    } samples[] = {
        {R"re([9780] A = "本次交易已在中心完成，但单号 %s 已被另一张单据使用，\n本次交易没有记入本机账目。")re", true},
        {R"re([9780] A = "its voucher number %s is already used\nby another voucher.")re", true},
        {R"re([9987] A = "every record is set aside;\nit can be written later.")re", true},
        {R"re([9780] A = "本次交易没有记入本机账目。\n\n请不要重复收款。\n本次交易已另存于：\n%s\n请通知管理员核对。")re", false},
        {R"re([9600] A = "The database refused the %s: %s\r\nThe record will not be written automatically.")re", false},
        {R"re([321] A = "无送账户：%.2f元\n有送账户：%.2f元")re", false},
        {R"re([329] A = "Shift income = credits + sales - payouts\nCash total = shift income + left")re", false},
        {R"re([350] A = "1.收银台只能使用开户，充值退款\n2.客户端只能查看余额")re", false},
        {R"re([9837] A = "正在更新本地数据库，请稍候……\n新版本第一次启动时，这可能需要几分钟。")re", false},
        {R"re([10] Dlg.1506 = "离包时结束\n分钟之内不允许包时")re", false},
    };
    for (const auto& sample : samples)
        EXPECT_EQ(midSentenceBreaks(lines({QString::fromUtf8(sample.text)})).size(), sample.broken ? 1 : 0)
            << sample.text;
}

} // namespace
