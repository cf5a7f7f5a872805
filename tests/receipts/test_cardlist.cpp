// The prepaid card list: reading the cards in a cycle, lines that are not
// cards, the fields of a card, removing used cards and saving, also with
// two users of one file.

#include "members/cards/cardlistfile.h"

#include "core/log/applog.h"
#include "core/util/workfolder.h"
#include "platform/text/codepage.h"
#include "platform/toolkit/clock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList& list, std::ostream* os) { PrintTo(list.join(u'|'), os); }

// The work folder of the whole test program (the program log lives in it).
QTemporaryDir& workDir()
{
    static QTemporaryDir dir;
    return dir;
}

class CardListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(workDir().isValid());
        nomi::core::setWorkFolder(workDir().path());
        ASSERT_TRUE(QDir(workDir().path()).mkpath(QStringLiteral("NomiConfig")));
        QFile::remove(path());
    }
    void TearDown() override { QFile::remove(path()); }

    static QString path() { return nomi::core::workPath(QStringLiteral("NomiConfig/cards.txt")); }

    // Writes the lines joined by CRLF, GBK.
    static void write(const QStringList& lines, const char* end = "\r\n")
    {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(nomi::platform::toAnsi(lines.join(QString::fromLatin1(end))));
    }
    static QByteArray bytes()
    {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    static QString logText()
    {
        QFile file(CAppLog::GetInstance()->CurrentLogFilePath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    nomi::platform::ManualClock clock{QDateTime(QDate(2024, 6, 1), QTime(12, 0))};
};

const QString kHeader = QStringLiteral("type,class,serial,value,password,expiry");

QString card(const QString& serial, const QString& value = QStringLiteral("50.00"),
             const QString& expiry = QStringLiteral("2030-01-01 00:00:00"), const QString& type = QStringLiteral("PT"))
{
    return QStringLiteral("%1,99,%2,%3,pw%2,%4").arg(type, serial, value, expiry);
}

// The serials that repeated ReadNext calls give ("-" for a failed read).
QStringList readSerials(CCardListFile& list, int calls)
{
    QStringList serials;
    for (int i = 0; i < calls; ++i)
        serials << (list.ReadNext() ? list.GetCardSerial() : QStringLiteral("-"));
    return serials;
}

TEST_F(CardListTest, ReadNextWalksTheCardsInACycleAndSkipsLinesThatAreNotCards)
{
    const QString a = card(QStringLiteral("10000001"));
    const QString b = card(QStringLiteral("10000002"));
    const QString c = card(QStringLiteral("10000003"));
    struct Case {
        const char* name;
        QStringList lines;
        int calls;
        QStringList expected;
        int loggedLines; // skipped lines written to the log
    } cases[] = {
        {"header only", {kHeader}, 2, {QStringLiteral("-"), QStringLiteral("-")}, 0},
        {"three cards cycle", {kHeader, a, b, c}, 4,
         {QStringLiteral("10000001"), QStringLiteral("10000002"), QStringLiteral("10000003"), QStringLiteral("10000001")}, 0},
        {"one empty line", {kHeader, a, QString(), b}, 3,
         {QStringLiteral("10000001"), QStringLiteral("10000002"), QStringLiteral("10000001")}, 0},
        {"two empty lines in a row", {kHeader, a, QString(), QString(), b}, 3,
         {QStringLiteral("10000001"), QStringLiteral("10000002"), QStringLiteral("10000001")}, 1},
        {"short line", {kHeader, a, QStringLiteral("PT,99,10000009,5.00,secretpw"), b}, 3,
         {QStringLiteral("10000001"), QStringLiteral("10000002"), QStringLiteral("10000001")}, 1},
        {"no readable card", {kHeader, QStringLiteral("x,y"), QString(), QString(), QStringLiteral("z")}, 2,
         {QStringLiteral("-"), QStringLiteral("-")}, 6},
        {"lf line ends and a final line end", {kHeader, a, b, QString()}, 3,
         {QStringLiteral("10000001"), QStringLiteral("10000002"), QStringLiteral("10000001")}, 0},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        write(t.lines, QByteArray(t.name).startsWith("lf") ? "\n" : "\r\n");
        const qsizetype logBefore = logText().count(QStringLiteral("cards.txt: line"));
        {
            CCardListFile list;
            EXPECT_EQ(readSerials(list, t.calls), t.expected);
        }
        const QString log = logText();
        EXPECT_EQ(log.count(QStringLiteral("cards.txt: line")) - logBefore, t.loggedLines);
        EXPECT_FALSE(log.contains(QStringLiteral("secretpw"))); // never the card's text
    }
}

TEST_F(CardListTest, FieldsOfACard)
{
    struct Case {
        QString line;
        int typeFlag;
        int classId;
        int amount;
        bool notExpired;
    } cases[] = {
        {QStringLiteral("ZS,99,12345678,50.00,pw,2030-01-01 00:00:00"), 1, 99, 5000, true},
        {QStringLiteral("zs,5,12345678,12.3,pw,2024/6/1 12:00:01"), 1, 5, 1230, true},
        {QStringLiteral("Zs,5,12345678,0.05,pw,2024/06/02"), 1, 5, 5, true},
        {QStringLiteral("PT,99,12345678,abc,pw,2030-01-01"), 0, 99, 0, true},
        {QStringLiteral("PT,99,12345678,1.234,pw,2030-01-01"), 0, 99, 0, true},
        {QStringLiteral("PT,99,12345678,-5,pw,2030-01-01"), 0, 99, 0, true},
        {QStringLiteral("PT,x,12345678,5,pw,2024-06-01 12:00:00"), 0, 0, 500, false}, // expires now
        {QStringLiteral("PT,99,12345678,5,pw,2024-06-01"), 0, 99, 500, false},          // this midnight
        {QStringLiteral("PT,99,12345678,5,pw,next year"), 0, 99, 500, false},
        {QStringLiteral("PT,99,12345678,5,pw,2030-02-30 00:00:00"), 0, 99, 500, false},
        {QStringLiteral("PT,99,12345678,5,pw,0"), 0, 99, 500, false},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.line.toStdString());
        write({kHeader, t.line});
        CCardListFile list(path(), &clock);
        ASSERT_TRUE(list.ReadNext());
        EXPECT_EQ(list.GetTypeFlag(), t.typeFlag);
        EXPECT_EQ(list.GetClassId(), t.classId);
        EXPECT_EQ(list.GetCardSerial(), QStringLiteral("12345678"));
        EXPECT_EQ(list.GetPassword(), QStringLiteral("pw"));
        EXPECT_EQ(list.GetAmount(), t.amount);
        EXPECT_EQ(list.IsNotExpired(), t.notExpired);
    }
}

TEST_F(CardListTest, RemoveCurrentAndSave)
{
    const QString a = card(QStringLiteral("10000001"));
    const QString b = QStringLiteral("ZS,99,10000002,20.00,密码,2030/1/1 8:00:00");
    const QString c = card(QStringLiteral("10000003"));
    write({kHeader, a, b, c}, "\n");
    {
        CCardListFile list;
        EXPECT_EQ(list.GetCount(), 4);
        EXPECT_FALSE(list.RemoveCurrent()); // index 0: the header stays
        EXPECT_EQ(readSerials(list, 2), (QStringList{QStringLiteral("10000001"), QStringLiteral("10000002")}));
        EXPECT_TRUE(list.RemoveCurrent());
        EXPECT_FALSE(list.RemoveCurrent()); // only once per card read
        EXPECT_EQ(readSerials(list, 2), (QStringList{QStringLiteral("10000003"), QStringLiteral("10000001")}));
        EXPECT_TRUE(list.RemoveCurrent()); // line 1
        EXPECT_EQ(readSerials(list, 1), QStringList{QStringLiteral("10000003")});
    }
    // GBK, CRLF between lines, none after the last.
    EXPECT_EQ(bytes(), nomi::platform::toAnsi(kHeader + QStringLiteral("\r\n") + c));

    // A list deleted while in use is not recreated.
    {
        CCardListFile list;
        ASSERT_TRUE(list.ReadNext());
        ASSERT_TRUE(QFile::remove(path()));
        EXPECT_FALSE(list.Save());
    }
    EXPECT_FALSE(QFile::exists(path()));
}

TEST_F(CardListTest, TwoUsersRemovingDifferentCardsBothStayRemoved)
{
    const QString a = card(QStringLiteral("10000001"));
    const QString b = card(QStringLiteral("10000002"));
    const QString c = card(QStringLiteral("10000003"));
    write({kHeader, a, b, c});
    // Bytes that are not GBK in a line nobody removes are kept as they are.
    QFile raw(path());
    ASSERT_TRUE(raw.open(QIODevice::Append));
    raw.write("\r\nPT,99,1000000\xff,1.00,pw,2030-01-01");
    raw.close();
    {
        CCardListFile first;
        CCardListFile second;
        ASSERT_TRUE(first.ReadNext());
        ASSERT_TRUE(first.RemoveCurrent()); // card 1
        ASSERT_TRUE(second.ReadNext());
        ASSERT_TRUE(second.ReadNext());
        ASSERT_TRUE(second.RemoveCurrent()); // card 2
        EXPECT_TRUE(first.Save());
        EXPECT_TRUE(second.Save());
    }
    EXPECT_EQ(bytes(), nomi::platform::toAnsi(kHeader + QStringLiteral("\r\n") + c) +
                           QByteArray("\r\nPT,99,1000000\xff,1.00,pw,2030-01-01"));
}

TEST_F(CardListTest, AUsedCardLeavesTheFileByItsOwnBytes)
{
    struct Case {
        const char* what;
        QByteArray file;
        int reads;         // ReadNext calls up to the used card
        QByteArray after;  // the file once the used card is removed
        int sameTextLeft;  // lines left that read as the used card
    };
    const QByteArray h = "type,class,serial,value,password,expiry";
    const QByteArray a = "PT,99,10000001,50.00,pw1,2030-01-01";
    const QByteArray b = "PT,99,10000002,50.00,pw2,2030-01-01";
    // Two lines that decode to the same text: their bytes are not GBK.
    const QByteArray odd1 = "PT,99,1\xff,1.00,pw,2030-01-01";
    const QByteArray odd2 = "PT,99,1\xfe,1.00,pw,2030-01-01";
    const Case cases[] = {
        {"a stray CR between a lead byte and its second byte", h + "\r\n\xda\r" "S,,,,,0\r\n" + a, 1, h + "\r\n" + a, 0},
        {"a stray CR inside a serial", h + "\r\nPT,99,100\r00002,50.00,pw,2030-01-01\r\n" + b, 1, h + "\r\n" + b, 0},
        {"a lead byte before the line end", h + "\r\n" + b + "\xda\r\n" + a + "\r\n", 1, h + "\r\n" + a, 0},
        {"the second of two lines of one text", h + "\r\n" + odd1 + "\r\n" + odd2, 2, h + "\r\n" + odd1, 1},
        {"the first of two lines of one text", h + "\r\n" + odd1 + "\r\n" + odd2, 1, h + "\r\n" + odd2, 1},
        {"one of two equal lines", h + "\r\n" + a + "\r\n" + a, 2, h + "\r\n" + a, 1},
        {"line feeds only", h + "\n" + a + "\n" + b + "\n", 2, h + "\r\n" + a, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            QFile file(path());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(c.file);
        }
        QString used;
        {
            CCardListFile list(path(), &clock);
            for (int i = 0; i < c.reads; ++i)
                ASSERT_TRUE(list.ReadNext());
            used = list.GetCardSerial() + QLatin1Char('|') + list.GetPassword();
            EXPECT_TRUE(list.RemoveCurrent());
            EXPECT_TRUE(list.Save());
            // The list in memory is the file as saved.
            EXPECT_EQ(list.GetCount(), c.after.count('\n') + 1);
        }
        EXPECT_EQ(bytes(), c.after);
        // Read again, the used card is not offered (only a line that reads the same).
        CCardListFile again(path(), &clock);
        QStringList offered;
        while (offered.size() < again.GetCount() - 1 && again.ReadNext())
            offered << again.GetCardSerial() + QLatin1Char('|') + again.GetPassword();
        EXPECT_EQ(offered.count(used), c.sameTextLeft) << used.toStdString();
    }
}

} // namespace
