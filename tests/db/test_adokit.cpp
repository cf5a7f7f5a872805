// The database kit against the private server: reads into int, unsigned,
// text and date-time (NULLs, missing columns, type mismatches), bound
// parameters, changing rows through a record set, and the pool's limits.

#include <gtest/gtest.h>

#include <QDateTime>

#include <atomic>
#include <chrono>
#include <climits>
#include <future>
#include <thread>

#include "core/db/dalsupport.h"
#include "dbfixture.h"
#include "platform/db/adoconnpool.h"
#include "platform/db/adorecordset.h"
#include "platform/db/sqlvalues.h"

using namespace std::chrono_literals;

namespace {

// Runs the kit against a live server over two sessions. Statements under test go through m_conn,
// while the scratch database, reached as db(), prepares tables and reads results back on its own
// connection, so it sees what the server has stored and committed rather than what m_conn
// remembers. The scratch database lives for the whole suite and its tables outlast a test, hence
// CREATE OR REPLACE TABLE at the start of tests. The PoolTest fixture further down needs no
// tables, just the data source.
class AdoKitTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Without a data source s_db stays null, and deleting it in TearDownTestSuite is then a
        // no-op.
        if (dbtest::dataSource().isEmpty())
            return;
        s_db = new dbtest::ScratchDatabase(QStringLiteral("nomi_test_adokit"), false);
    }
    static void TearDownTestSuite()
    {
        delete s_db;
        s_db = nullptr;
    }
    void SetUp() override
    {
        // Must stay first: s_db is null when no data source is set, and the next line dereferences
        // it.
        REQUIRE_DATABASE();
        // A fatal failure in SetUp keeps googletest from running the test body, so the bodies may
        // take m_conn as open.
        ASSERT_TRUE(s_db->ok()) << s_db->error().toStdString();
        ASSERT_TRUE(m_conn.Open(s_db->connectionString())) << m_conn.GetErrorDescription().toStdString();
    }
    dbtest::ScratchDatabase& db() { return *s_db; }

public:
    // Public so that killConnection, a free function, can reach the protected s_db. The kill has
    // to come from a session other than the one being ended.
    static dbtest::ScratchDatabase& admin() { return *s_db; }

protected:
    static dbtest::ScratchDatabase* s_db;
    // A member, not a static: googletest builds a new fixture object for each test, so a test may
    // lose or close this connection without touching the next one.
    CADODatabase m_conn;
};

dbtest::ScratchDatabase* AdoKitTest::s_db = nullptr;

// Ends a connection from the server's side and waits until the server has
// closed it (KILL only asks the connection's thread to end).
void killConnection(const QString& id)
{
    // KILL takes no bound parameter; the id is the server's own number.
    ASSERT_EQ(AdoKitTest::admin().exec(QStringLiteral("KILL CONNECTION %1").arg(id.toInt())), QString());
    // Up to 2000 polls with 5 ms between them, so at least 10 seconds pass before giving up.
    // Returning right after KILL would let a caller's next statement race with the server still
    // closing the session.
    for (int i = 0; i < 2000; ++i) {
        if (AdoKitTest::admin().scalar(QStringLiteral("select count(*) from information_schema.processlist where id = ?"),
                                       {id.toInt()}) == QStringLiteral("0"))
            return;
        std::this_thread::sleep_for(5ms);
    }
    // FAIL() returns from this function alone: the failure is recorded, but the calling test goes
    // on.
    FAIL() << "connection " << id.toStdString() << " was not closed";
}

// Each table below pairs a column with the expected outcome, and each variable starts with a
// marker value (-999, 12345, "keep", the year 2000). A refused read must return false and leave
// the marker, so a caller's default survives a NULL, a missing column or a value that does not
// fit.
TEST_F(AdoKitTest, ReadsConvertOrLeaveTheValueUntouched)
{
    ASSERT_EQ(db().exec(QStringLiteral(
                  "CREATE OR REPLACE TABLE kinds (i INT, u INT UNSIGNED, big BIGINT, neg INT, d DECIMAL(10,2), "
                  "f DOUBLE, s VARCHAR(20), num_text VARCHAR(20), nul INT, dt DATETIME, zero_dt DATETIME, "
                  "dt_text VARCHAR(30), dd DATE)")),
              QString());
    // A zero date, as a database an older lax server wrote may hold: this
    // session takes it (the server itself refuses it, MySQL's default mode).
    ASSERT_EQ(db().exec(QStringLiteral("SET SESSION sql_mode = 'STRICT_TRANS_TABLES'")), QString());
    // The result is kept and asserted after the session's sql_mode is restored. An ASSERT here
    // would leave the test early, with the relaxed mode still set on the connection the whole
    // suite shares.
    const QString inserted = db().exec(QStringLiteral(
        "INSERT INTO kinds VALUES (7, 4000000000, 5000000000, -3, 12.50, 2.4, 'abc', ' 42 ', NULL, "
        "'2024-03-05 06:07:08', '0000-00-00 00:00:00', '2024-01-02 03:04:05', '2024-02-29')"));
    ASSERT_EQ(db().exec(QStringLiteral("SET SESSION sql_mode = @@global.sql_mode")), QString());
    ASSERT_EQ(inserted, QString());
    CADORecordset rs(&m_conn);
    ASSERT_TRUE(rs.Open(QStringLiteral("select * from kinds")));
    ASSERT_EQ(rs.GetRecordCount(), 1u);
    EXPECT_EQ(rs.GetFieldCount(), 13);

    struct IntCase {
        const char* column;
        bool ok;
        int value;
    };
    // u holds 4000000000, above the int maximum of 2147483647, so the read fails instead of
    // wrapping. Fractions are rounded, not cut: 12.50 gives 13 and 2.4 gives 2. Text counts when
    // it is a number, even with blanks around it (' 42 '), and "I" finds column i, so names match
    // regardless of case.
    const IntCase ints[] = {
        {"i", true, 7},      {"I", true, 7},         {"u", false, 0},    {"big", false, 0}, {"neg", true, -3},
        {"d", true, 13},     {"f", true, 2},         {"s", false, 0},    {"num_text", true, 42},
        {"nul", false, 0},   {"dt", false, 0},       {"missing", false, 0},
    };
    for (const IntCase& c : ints) {
        int v = -999;
        EXPECT_EQ(rs.GetFieldValue(c.column, v), c.ok) << c.column;
        EXPECT_EQ(v, c.ok ? c.value : -999) << c.column;
    }

    struct UnsignedCase {
        const char* column;
        bool ok;
        unsigned value;
    };
    // 4000000000 fits below the unsigned maximum of 4294967295, while 5000000000 does not. The
    // value -3 is refused rather than turned into a huge positive number.
    const UnsignedCase unsigneds[] = {
        {"u", true, 4000000000u}, {"i", true, 7u}, {"neg", false, 0}, {"big", false, 0}, {"nul", false, 0},
    };
    for (const UnsignedCase& c : unsigneds) {
        unsigned v = 12345;
        EXPECT_EQ(rs.GetFieldValue(c.column, v), c.ok) << c.column;
        EXPECT_EQ(v, c.ok ? c.value : 12345u) << c.column;
    }

    struct TextCase {
        const char* column;
        bool ok;
        const char* value;
    };
    // The decimal keeps its column's two places as text, "12.50" and not "12.5".
    const TextCase texts[] = {
        {"s", true, "abc"},     {"i", true, "7"},     {"d", true, "12.50"},
        {"dt", true, "2024-03-05 06:07:08"}, {"nul", false, ""}, {"nothere", false, ""},
    };
    for (const TextCase& c : texts) {
        QString v = QStringLiteral("keep");
        EXPECT_EQ(rs.GetFieldValue(c.column, v), c.ok) << c.column;
        EXPECT_EQ(v, c.ok ? QString::fromUtf8(c.value) : QStringLiteral("keep")) << c.column;
    }

    const QDateTime keep(QDate(2000, 1, 1), QTime(0, 0));
    struct DateCase {
        const char* column;
        QDateTime value;   // invalid: the read fails
    };
    // An invalid QDateTime in the table stands for a read that must fail. A DATE gives midnight of
    // its day and well-formed text is parsed, while the zero date is refused like a NULL and the
    // integer 7 is not taken for a date.
    const DateCase dates[] = {
        {"dt", QDateTime(QDate(2024, 3, 5), QTime(6, 7, 8))},
        {"dt_text", QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5))},
        {"dd", QDateTime(QDate(2024, 2, 29), QTime(0, 0))},
        {"zero_dt", {}},
        {"nul", {}},
        {"i", {}},
        {"s", {}},
        {"absent", {}},
    };
    for (const DateCase& c : dates) {
        QDateTime v = keep;
        EXPECT_EQ(rs.GetFieldValue(c.column, v), c.value.isValid()) << c.column;
        EXPECT_EQ(v, c.value.isValid() ? c.value : keep) << c.column;
    }

    // By index, and past the columns.
    int byIndex = 0;
    EXPECT_TRUE(rs.GetFieldValue(0, byIndex));
    EXPECT_EQ(byIndex, 7);
    // The table has 13 columns, so 12 is the last valid index and 13 the first one past it.
    EXPECT_FALSE(rs.GetFieldValue(13, byIndex));
    EXPECT_FALSE(rs.GetFieldValue(-1, byIndex));
    EXPECT_TRUE(rs.IsFieldNull("nul"));
    EXPECT_FALSE(rs.IsFieldNull("i"));

    // No current row once past the end.
    rs.MoveNext();
    EXPECT_TRUE(rs.IsEOF());
    byIndex = 55;
    EXPECT_FALSE(rs.GetFieldValue("i", byIndex));
    EXPECT_EQ(byIndex, 55);
    // Going past the end does not discard the result: MoveFirst makes the row current again
    // without another Open.
    rs.MoveFirst();
    EXPECT_FALSE(rs.IsEOF());
}

TEST_F(AdoKitTest, EmptyResultAndFailedQuery)
{
    ASSERT_EQ(db().exec(QStringLiteral("CREATE OR REPLACE TABLE empty_t (a INT)")), QString());
    CADORecordset rs(&m_conn);
    ASSERT_TRUE(rs.Open(QStringLiteral("select * from empty_t")));
    EXPECT_EQ(rs.GetRecordCount(), 0u);
    EXPECT_TRUE(rs.IsEOF());
    EXPECT_TRUE(rs.IsEof());

    // A failed Open leaves the record set looking like an empty result, so a loop on IsEOF does
    // nothing. The reason is on the connection, which stays open: a statement the server refuses
    // is not a lost link.
    CADORecordset bad(&m_conn);
    EXPECT_FALSE(bad.Open(QStringLiteral("select * from no_such_table")));
    EXPECT_TRUE(bad.IsEOF());
    EXPECT_EQ(bad.GetRecordCount(), 0u);
    EXPECT_TRUE(m_conn.GetErrorDescription().contains(QLatin1String("no_such_table")));
    EXPECT_TRUE(m_conn.IsOpen());
}

TEST_F(AdoKitTest, ValuesAreBoundNeverPasted)
{
    ASSERT_EQ(db().exec(QStringLiteral("CREATE OR REPLACE TABLE bound (id INT, name VARCHAR(100), at DATETIME, "
                                       "amount INT, blob_v VARBINARY(10))")),
              QString());
    // Pasted into the statement, the leading quote would end the text literal and the rest would
    // be read as SQL. Bound, it is plain data, and the select by this same value below has to find
    // exactly one row.
    const QString hostile = QStringLiteral("x'); drop table bound; -- \\' \"");
    const QString chinese = QStringLiteral("张三 鍾 €");
    // Whole seconds on purpose: a DATETIME column without a precision keeps no fraction, so the
    // value can compare equal when read back.
    const QDateTime at(QDate(2023, 12, 31), QTime(23, 59, 58));
    // The empty QVariant is bound as NULL, which IsFieldNull("amount") confirms below. The byte
    // array is given its length because its first byte is zero and would otherwise end it.
    ASSERT_TRUE(m_conn.Execute(QStringLiteral("insert into bound values (?, ?, ?, ?, ?)"),
                               {1, hostile, at, QVariant(), QByteArray("\x00\x01", 2)}))
        << m_conn.GetErrorDescription().toStdString();
    ASSERT_TRUE(m_conn.Execute(QStringLiteral("insert into bound (id, name, amount) values (?, ?, ?)"),
                               {2, chinese, -1500}));
    EXPECT_EQ(m_conn.GetRecordsAffected(), 1);

    CADORecordset rs(&m_conn);
    ASSERT_TRUE(rs.Open(QStringLiteral("select * from bound where name = ?"), {hostile}));
    ASSERT_EQ(rs.GetRecordCount(), 1u);
    QDateTime readAt;
    EXPECT_TRUE(rs.GetFieldValue("at", readAt));
    EXPECT_EQ(readAt, at);
    EXPECT_TRUE(rs.IsFieldNull("amount"));

    ASSERT_TRUE(rs.Open(QStringLiteral("select name, amount from bound where id = ?"), {2}));
    QString name;
    int amount = 0;
    EXPECT_TRUE(rs.GetFieldValue("name", name));
    EXPECT_EQ(name, chinese);
    EXPECT_TRUE(rs.GetFieldValue("amount", amount));
    EXPECT_EQ(amount, -1500);

    // A wrong number of values fails cleanly.
    EXPECT_FALSE(m_conn.Execute(QStringLiteral("insert into bound (id) values (?)"), {}));
    // Still the two rows inserted above: the call with one placeholder and no value did not store
    // a row with a NULL id.
    EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from bound")), QStringLiteral("2"));
}

TEST_F(AdoKitTest, TextRoundTripsUnchangedThroughInsertUpdateAndSelect)
{
    // Characters whose low byte is 0xD8-0xDB (四 U+56DB, Û U+00DB) were once
    // stored with a NUL byte appended and read back cut short; a character
    // outside the BMP, and a text longer than one read chunk with multi-byte
    // characters across the chunk borders, must survive too.
    const QString texts[] = {
        QStringLiteral("李四"),
        QStringLiteral("Û-四-\u6bdb"),
        QString::fromUtf8("\xF0\x9F\x98\x80 emoji"),
        QStringLiteral("四").repeated(700) + QStringLiteral("end"),
        QString(),
    };
    ASSERT_EQ(db().exec(QStringLiteral("CREATE OR REPLACE TABLE texts (id INT PRIMARY KEY, t TEXT)")), QString());
    int id = 0;
    for (const QString& text : texts) {
        SCOPED_TRACE(text.left(20).toStdString());
        ++id;
        // Stored first as "x" and then updated, so that the update really changes the column and
        // both kinds of statement are exercised.
        ASSERT_TRUE(m_conn.Execute(QStringLiteral("insert into texts values (?, ?)"), {id, QStringLiteral("x")}));
        ASSERT_TRUE(m_conn.Execute(QStringLiteral("update texts set t = ? where id = ?"), {text, id}));
        CADORecordset rs(&m_conn);
        ASSERT_TRUE(rs.Open(QStringLiteral("select t, char_length(t), t = ? from texts where id = ?"), {text, id}));
        QString read;
        ASSERT_TRUE(rs.GetFieldValue(0, read));
        EXPECT_EQ(read, text);
        int length = -1;
        int same = -1;
        // For the last text, a null QString, this also shows that it is stored as empty text and
        // not as NULL: char_length(NULL) would be NULL, and the read would fail instead of giving
        // 0.
        ASSERT_TRUE(rs.GetFieldValue(1, length));
        ASSERT_TRUE(rs.GetFieldValue(2, same));
        // The server counts characters, while QString counts UTF-16 units, where the emoji takes
        // two. That text has 8 units but 7 characters, so text.size() would be the wrong figure to
        // compare with.
        EXPECT_EQ(length, text.toUcs4().size());
        EXPECT_EQ(same, 1);
    }
}

// The names hold 四 and Û, whose low byte is 0xDB, the case the text round trip covers for values.
// Here it has to hold for column names, error messages and the table and key names an edit relies
// on.
TEST_F(AdoKitTest, ColumnNamesAndMessagesBeyondAsciiReadWhole)
{
    // A column named beyond ASCII is found by its name; a server message
    // naming such a table keeps the name.
    CADORecordset rs(&m_conn);
    ASSERT_TRUE(rs.Open(QStringLiteral("select ? as `名字四`, 5 as `Û数`"), {QStringLiteral("李四")}))
        << m_conn.GetErrorDescription().toStdString();
    EXPECT_EQ(rs.GetFieldName(0), QStringLiteral("名字四"));
    QString name;
    int number = 0;
    EXPECT_TRUE(rs.GetFieldValue(QStringLiteral("名字四"), name));
    EXPECT_EQ(name, QStringLiteral("李四"));
    EXPECT_TRUE(rs.GetFieldValue(QStringLiteral("Û数"), number));
    EXPECT_EQ(number, 5);

    CADORecordset bad(&m_conn);
    EXPECT_FALSE(bad.Open(QStringLiteral("select * from `没有四`")));
    EXPECT_TRUE(m_conn.GetErrorDescription().contains(QStringLiteral("没有四")))
        << m_conn.GetErrorDescription().toStdString();

    // A row of a table and columns so named, edited through the record set:
    // its base names and key are read back whole and the change lands.
    ASSERT_TRUE(m_conn.Execute(QStringLiteral("CREATE OR REPLACE TABLE `货品四` (`编号` INT PRIMARY KEY, `名称` VARCHAR(20))")))
        << m_conn.GetErrorDescription().toStdString();
    ASSERT_TRUE(m_conn.Execute(QStringLiteral("insert into `货品四` (`编号`, `名称`) values (?, ?)"),
                               {4, QStringLiteral("四号")}));
    CADORecordset goods(&m_conn);
    ASSERT_TRUE(goods.Open(QStringLiteral("select * from `货品四` where `编号` = ?"), {4}));
    ASSERT_TRUE(goods.Edit());
    EXPECT_TRUE(goods.SetFieldValue("名称", QStringLiteral("改四")));
    ASSERT_TRUE(goods.Update()) << m_conn.GetErrorDescription().toStdString();
    EXPECT_EQ(db().scalar(QStringLiteral("select `名称` from `货品四` where `编号` = 4")), QStringLiteral("改四"));
}

TEST_F(AdoKitTest, LikePatternsMatchTypedTextLiterally)
{
    ASSERT_EQ(db().exec(QStringLiteral("CREATE OR REPLACE TABLE codes (code VARCHAR(20))")), QString());
    // Four backslashes here are two in the SQL text, which the server reads as one, so the stored
    // value is a\b.
    ASSERT_EQ(db().exec(QStringLiteral("INSERT INTO codes VALUES ('a%b'), ('axb'), ('a_b'), ('a\\\\b'), ('123'), "
                                       "('99123'), ('12345')")),
              QString());
    struct Case {
        QString pattern;
        QStringList expected;
    };
    // The helpers escape what was typed and add their own wildcard. Without escaping, ending with
    // "%b" would become the pattern "%%b" and also match axb, a_b and a\b, and "_b" would match
    // the same four rows.
    const Case cases[] = {
        {nomi::platform::likeEndsWith(QStringLiteral("%b")), {QStringLiteral("a%b")}},
        {nomi::platform::likeEndsWith(QStringLiteral("_b")), {QStringLiteral("a_b")}},
        {nomi::platform::likeEndsWith(QStringLiteral("\\b")), {QStringLiteral("a\\b")}},
        {nomi::platform::likeEndsWith(QStringLiteral("123")), {QStringLiteral("123"), QStringLiteral("99123")}},
        {nomi::platform::likeBeginsWith(QStringLiteral("12")), {QStringLiteral("123"), QStringLiteral("12345")}},
        {nomi::platform::likeContains(QStringLiteral("%")), {QStringLiteral("a%b")}},
    };
    for (const Case& c : cases) {
        CADORecordset rs(&m_conn);
        // Sorted, because the lists are compared position by position.
        ASSERT_TRUE(rs.Open(QStringLiteral("select code from codes where code like ? order by code"), {c.pattern}));
        QStringList got;
        for (; !rs.IsEOF(); rs.MoveNext()) {
            QString v;
            rs.GetFieldValue("code", v);
            got << v;
        }
        EXPECT_EQ(got, c.expected) << c.pattern.toStdString();
    }
}

TEST_F(AdoKitTest, AddNewEditUpdateDeleteWithAndWithoutPrimaryKey)
{
    // The same steps run twice. With a primary key the row to change can be found by its id;
    // without one the other column values have to identify it, and the outcome must be the same.
    for (const bool withKey : {true, false}) {
        SCOPED_TRACE(withKey ? "primary key" : "no key");
        ASSERT_EQ(db().exec(QStringLiteral("CREATE OR REPLACE TABLE rows_t (id INT NOT NULL, name VARCHAR(20), "
                                           "amount INT DEFAULT 5, note VARCHAR(20) %1)")
                                .arg(withKey ? QStringLiteral(", PRIMARY KEY (id)") : QString())),
                  QString());
        ASSERT_EQ(db().exec(QStringLiteral("INSERT INTO rows_t VALUES (1, 'one', 10, NULL), (2, 'two', 20, 'x')")),
                  QString());

        CADORecordset rs(&m_conn);
        // Appending through an always-empty query.
        ASSERT_TRUE(rs.Open(QStringLiteral("select * from rows_t where 1=0")));
        EXPECT_FALSE(rs.SetFieldValue("id", 3));   // not adding yet
        ASSERT_TRUE(rs.AddNew());
        EXPECT_TRUE(rs.SetFieldValue("id", 3));
        EXPECT_TRUE(rs.SetFieldValue("NAME", QStringLiteral("三")));
        // An unknown column is refused without spoiling the pending row: the Update that follows
        // still succeeds.
        EXPECT_FALSE(rs.SetFieldValue("nosuch", 1));
        ASSERT_TRUE(rs.Update()) << m_conn.GetErrorDescription().toStdString();
        // The query itself matches nothing (1=0), so this one row is the added one, taken into the
        // open record set.
        EXPECT_EQ(rs.GetRecordCount(), 1u);
        // amount was never set and comes out as 5, the column's default. Columns left unset must
        // therefore not be sent as NULL.
        EXPECT_EQ(db().scalar(QStringLiteral("select concat(name, amount) from rows_t where id = 3")),
                  QStringLiteral("三5"));

        // Editing the row whose note is NULL: found again, the other row stays.
        ASSERT_TRUE(rs.Open(QStringLiteral("select * from rows_t where id = ?"), {1}));
        ASSERT_TRUE(rs.Edit());
        rs.SetFieldValue("amount", 11u);
        rs.SetFieldValue("note", QStringLiteral("edited"));
        // In the pass without a key, the old NULL in note is what makes this delicate: in SQL note
        // = NULL matches no row, so a search by old values has to treat NULL separately or the
        // update finds nothing.
        ASSERT_TRUE(rs.Update()) << m_conn.GetErrorDescription().toStdString();
        // Read without opening again: after Update the record set itself holds the new value.
        int amount = 0;
        EXPECT_TRUE(rs.GetFieldValue("amount", amount));
        EXPECT_EQ(amount, 11);
        EXPECT_EQ(db().scalar(QStringLiteral("select group_concat(concat(id, ':', amount, ':', ifnull(note, '-')) "
                                             "order by id) from rows_t")),
                  QStringLiteral("1:11:edited,2:20:x,3:5:-"));

        // Deleting the first row of a result; Update afterwards is harmless.
        ASSERT_TRUE(rs.Open(QStringLiteral("select * from rows_t order by id")));
        ASSERT_EQ(rs.GetRecordCount(), 3u);
        ASSERT_TRUE(rs.Delete()) << m_conn.GetErrorDescription().toStdString();
        EXPECT_TRUE(rs.Update());
        EXPECT_EQ(rs.GetRecordCount(), 2u);
        int id = 0;
        // Deleting the current row makes the following one current, so the id is now 2 without a
        // MoveNext.
        EXPECT_TRUE(rs.GetFieldValue("id", id));
        EXPECT_EQ(id, 2);
        EXPECT_EQ(db().scalar(QStringLiteral("select group_concat(id order by id) from rows_t")),
                  QStringLiteral("2,3"));
    }
}

TEST_F(AdoKitTest, ResultOfTwoTablesIsNotUpdatable)
{
    ASSERT_EQ(db().exec(QStringLiteral("CREATE OR REPLACE TABLE ja (id INT PRIMARY KEY, v INT)")), QString());
    ASSERT_EQ(db().exec(QStringLiteral("CREATE OR REPLACE TABLE jb (id INT PRIMARY KEY, w INT)")), QString());
    ASSERT_EQ(db().exec(QStringLiteral("INSERT INTO ja VALUES (1, 1)")), QString());
    ASSERT_EQ(db().exec(QStringLiteral("INSERT INTO jb VALUES (1, 2)")), QString());
    CADORecordset rs(&m_conn);
    ASSERT_TRUE(rs.Open(QStringLiteral("select ja.v, jb.w from ja join jb on ja.id = jb.id")));
    // Edit does not refuse a joined result. The refusal comes from Update and Delete, so callers
    // have to check what those return.
    ASSERT_TRUE(rs.Edit());
    rs.SetFieldValue("v", 9);
    EXPECT_FALSE(rs.Update());
    EXPECT_FALSE(rs.Delete());
    EXPECT_EQ(db().scalar(QStringLiteral("select v from ja")), QStringLiteral("1"));
}

TEST_F(AdoKitTest, TransactionStoresAllOrNothing)
{
    // InnoDB is named because the test depends on rollback: an engine without transactions would
    // keep the rows.
    ASSERT_EQ(db().exec(QStringLiteral("CREATE OR REPLACE TABLE tx (id INT PRIMARY KEY, v INT) ENGINE=InnoDB")), QString());
    const QString insert = QStringLiteral("insert into tx (id, v) values (?, ?)");
    {
        // Left without commit: both rows go, even after a failed statement.
        nomi::core::dal::Transaction tx(&m_conn, "test");
        ASSERT_TRUE(tx);
        ASSERT_TRUE(m_conn.Execute(insert, {1, 10}));
        // The duplicate key fails this statement but does not end the transaction. The first row
        // is still pending, and leaving the block without commit() has to take it back.
        EXPECT_FALSE(m_conn.Execute(insert, {1, 11}));
    }
    EXPECT_FALSE(m_conn.InTransaction());
    EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from tx")), QStringLiteral("0"));
    {
        nomi::core::dal::Transaction tx(&m_conn, "test");
        ASSERT_TRUE(m_conn.Execute(insert, {1, 10}));
        ASSERT_TRUE(m_conn.Execute(insert, {2, 20}));
        // Not visible to another connection before the commit.
        EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from tx")), QStringLiteral("0"));
        EXPECT_TRUE(tx.commit());
    }
    EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from tx")), QStringLiteral("2"));
    // Back to auto-commit: a lone statement lands at once.
    ASSERT_TRUE(m_conn.Execute(insert, {3, 30}));
    // Counted from the other session, so the third row is committed and not merely visible to
    // m_conn.
    EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from tx")), QStringLiteral("3"));
}

TEST_F(AdoKitTest, TransactionOnALostConnectionFailsAndStoresNothing)
{
    ASSERT_EQ(db().exec(QStringLiteral("CREATE OR REPLACE TABLE tx (id INT PRIMARY KEY, v INT) ENGINE=InnoDB")), QString());
    CADORecordset rs(&m_conn);
    ASSERT_TRUE(rs.Open(QStringLiteral("select connection_id()")));
    QString id;
    // The id has to be read before the kill, as the connection cannot be asked for it afterwards.
    ASSERT_TRUE(rs.GetFieldValue(0, id));
    rs.Close();
    nomi::core::dal::Transaction tx(&m_conn, "test");
    ASSERT_TRUE(tx);
    ASSERT_TRUE(m_conn.Execute(QStringLiteral("insert into tx (id, v) values (?, ?)"), {1, 10}));
    killConnection(id);
    EXPECT_FALSE(tx.commit());
    EXPECT_FALSE(m_conn.InTransaction());
    // The server rolls back uncommitted work when a session ends. The count is reliable because
    // killConnection has waited for the session to be gone.
    EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from tx")), QStringLiteral("0"));
}

TEST_F(AdoKitTest, LostConnectionClosesIt)
{
    CADORecordset rs(&m_conn);
    ASSERT_TRUE(rs.Open(QStringLiteral("select connection_id()")));
    QString id;
    ASSERT_TRUE(rs.GetFieldValue(0, id));
    killConnection(id);
    // Nothing tells the client about the kill: the next statement runs into it, fails and closes
    // the connection. A failed query such as the one on a missing table leaves IsOpen() true, so
    // the two cases can be told apart.
    EXPECT_FALSE(m_conn.Execute(QStringLiteral("select 1")));
    EXPECT_FALSE(m_conn.IsOpen()) << m_conn.GetErrorDescription().toStdString();
    EXPECT_FALSE(m_conn.GetErrorDescription().isEmpty());
}

// A statement with values is prepared once on its connection and run again
// with other values, also after it failed; a statement whose prepare fails
// is not kept; beyond the number kept the least recently used is prepared
// anew; a connection opened again prepares on its new session.
TEST_F(AdoKitTest, PreparedStatementsAreKeptPerConnection)
{
    ASSERT_EQ(db().exec(QStringLiteral("CREATE OR REPLACE TABLE kept (id INT PRIMARY KEY, name VARCHAR(20))")), QString());
    // The prepares of this session so far (asked in a plain query, which
    // prepares nothing).
    auto prepares = [this] {
        // The counter belongs to the session, so it has to be asked on m_conn. Column 1 of the
        // reply is the value, column 0 its name.
        CADORecordset rs(&m_conn);
        QString count;
        if (!rs.Open(QStringLiteral("show session status like 'Com_stmt_prepare'")) || !rs.GetFieldValue(1, count))
            return -1;
        return count.toInt();
    };
    const QString insert = QStringLiteral("insert into kept (id, name) values (?, ?)");
    // Runs a statement with a value, so it counts as a prepare itself the first time. "none" means
    // no such row and "failed" that the query did not run.
    auto nameOf = [this](int id) {
        CADORecordset rs(&m_conn);
        QString name = QStringLiteral("none");
        if (!rs.Open(QStringLiteral("select name from kept where id = ?"), {id}))
            return QStringLiteral("failed");
        if (!rs.IsEOF())
            rs.GetFieldValue("name", name);
        return name;
    };

    const int before = prepares();
    ASSERT_TRUE(m_conn.Execute(insert, {1, QStringLiteral("one")})) << m_conn.GetErrorDescription().toStdString();
    ASSERT_TRUE(m_conn.Execute(insert, {2, QStringLiteral("two")})) << m_conn.GetErrorDescription().toStdString();
    EXPECT_EQ(nameOf(1), QStringLiteral("one"));
    EXPECT_EQ(nameOf(2), QStringLiteral("two"));
    EXPECT_EQ(nameOf(3), QStringLiteral("none"));
    // Two texts were used, the insert twice and the select in nameOf three times. Each is prepared
    // at its first run, which makes 2 and not 5.
    EXPECT_EQ(prepares(), before + 2);

    // A run that fails (a duplicate key), then the same statement again.
    EXPECT_FALSE(m_conn.Execute(insert, {1, QStringLiteral("again")}));
    // 1062 is the server's duplicate key error, and 1146 below its error for a table that does not
    // exist.
    EXPECT_EQ(m_conn.GetErrorNumber(), 1062);
    EXPECT_TRUE(m_conn.Execute(insert, {3, QStringLiteral("three")})) << m_conn.GetErrorDescription().toStdString();
    EXPECT_EQ(nameOf(3), QStringLiteral("three"));
    EXPECT_EQ(nameOf(1), QStringLiteral("one"));

    // A prepare that fails, twice: the server's reason each time.
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(m_conn.Execute(QStringLiteral("insert into no_such_kept values (?)"), {i}));
        EXPECT_EQ(m_conn.GetErrorNumber(), 1146);
    }
    EXPECT_TRUE(m_conn.IsOpen());

    // One statement more than are kept: the last is still kept, the first
    // of them prepared again.
    const int many = int(CADODatabase::kPreparedStatementsKept) + 1;
    for (int i = 0; i < many; ++i) {
        CADORecordset rs(&m_conn);
        ASSERT_TRUE(rs.Open(QStringLiteral("select ? + %1").arg(i), {i}));
    }
    const int afterMany = prepares();
    for (int i : {many - 1, 0}) {
        CADORecordset rs(&m_conn);
        int sum = 0;
        ASSERT_TRUE(rs.Open(QStringLiteral("select ? + %1").arg(i), {10}));
        EXPECT_TRUE(rs.GetFieldValue(0, sum));
        // The first round bound i and this one binds 10, so a sum of 10 + i shows that the kept
        // statement ran with the new value.
        EXPECT_EQ(sum, 10 + i);
    }
    // One more prepare: statement many - 1 was still kept, statement 0 was not.
    EXPECT_EQ(prepares(), afterMany + 1);

    // The table's columns changed by another session: the kept statement
    // reads the new ones.
    EXPECT_EQ(nameOf(2), QStringLiteral("two"));
    ASSERT_EQ(db().exec(QStringLiteral("ALTER TABLE kept ADD COLUMN note VARCHAR(10) DEFAULT 'n' FIRST")), QString());
    {
        CADORecordset wide(&m_conn);
        // The text is opened twice so that it is kept, then run again after another column is
        // added. The third run has to return four columns (note, id, name, extra) where the
        // statement was prepared with three.
        ASSERT_TRUE(wide.Open(QStringLiteral("select * from kept where id = ?"), {2}))
            << m_conn.GetErrorDescription().toStdString();
        ASSERT_TRUE(wide.Open(QStringLiteral("select * from kept where id = ?"), {2}));
        ASSERT_EQ(db().exec(QStringLiteral("ALTER TABLE kept ADD COLUMN extra INT DEFAULT 7")), QString());
        ASSERT_TRUE(wide.Open(QStringLiteral("select * from kept where id = ?"), {2}))
            << m_conn.GetErrorDescription().toStdString();
        QString note;
        QString name;
        int extra = 0;
        EXPECT_TRUE(wide.GetFieldValue("note", note));
        EXPECT_TRUE(wide.GetFieldValue("name", name));
        EXPECT_TRUE(wide.GetFieldValue("extra", extra));
        EXPECT_EQ(note, QStringLiteral("n"));
        EXPECT_EQ(name, QStringLiteral("two"));
        EXPECT_EQ(extra, 7);
    }
    EXPECT_EQ(nameOf(2), QStringLiteral("two"));

    // The link lost and the connection opened again: a new session, where
    // the statement is prepared again and runs.
    CADORecordset rs(&m_conn);
    ASSERT_TRUE(rs.Open(QStringLiteral("select connection_id()")));
    QString id;
    ASSERT_TRUE(rs.GetFieldValue(0, id));
    killConnection(id);
    EXPECT_FALSE(m_conn.Execute(insert, {4, QStringLiteral("four")}));
    EXPECT_FALSE(m_conn.IsOpen());
    ASSERT_TRUE(m_conn.Open(db().connectionString())) << m_conn.GetErrorDescription().toStdString();
    // A fresh baseline, because the new session has its own counter. The two prepares expected
    // after it are the insert and the select in nameOf, whose handles from the old session are of
    // no use here.
    const int reopened = prepares();
    EXPECT_TRUE(m_conn.Execute(insert, {4, QStringLiteral("four")})) << m_conn.GetErrorDescription().toStdString();
    EXPECT_EQ(nameOf(4), QStringLiteral("four"));
    EXPECT_EQ(prepares(), reopened + 2);
}

// A statement started late in its action: a SELECT comes back with its rows
// and leaves the connection in step (also one that locks what it reads),
// and one that waits on another session's lock ends where the action's
// deadline puts it; a change takes the server's shortened limits.
TEST_F(AdoKitTest, LateStatementsKeepTheirRowsAndEndAtTheDeadline)
{
    ASSERT_EQ(db().exec(QStringLiteral("CREATE OR REPLACE TABLE late (id INT PRIMARY KEY, v INT) ENGINE=InnoDB")),
              QString());
    ASSERT_EQ(db().exec(QStringLiteral("insert into late values (1, 10), (2, 20)")), QString());
    CADODatabase conn;
    ASSERT_TRUE(conn.Open(db().connectionString(), 5, 10)) << conn.GetErrorDescription().toStdString();
    conn.SetStatementDeadline(std::chrono::steady_clock::now() + 3s);
    for (const QString& sql : {QStringLiteral("select v from late where id = 2"),
                               QStringLiteral("(select v from late where id = 2)"),
                               QStringLiteral("select v from late where id = 2 for update")}) {
        SCOPED_TRACE(sql.toStdString());
        CADORecordset rs(&conn);
        ASSERT_TRUE(rs.Open(sql)) << conn.GetErrorDescription().toStdString();
        int v = 0;
        ASSERT_FALSE(rs.IsEOF());
        EXPECT_TRUE(rs.GetFieldValue(0, v));
        EXPECT_EQ(v, 20);
        rs.Close();
        // Sets v to itself, so the data stays as it is. It is here because rows or results left
        // over from the read before would make the next statement on the connection fail.
        EXPECT_TRUE(conn.Execute(QStringLiteral("update late set v = v where id = 1")))
            << conn.GetErrorDescription().toStdString();
    }

    // Another session holds row 2.
    CADODatabase locker;
    ASSERT_TRUE(locker.Open(db().connectionString()));
    // Declared after locker, so it is destroyed first and rolls back while its connection still
    // exists. The value 21 is never committed.
    nomi::core::dal::Transaction held(&locker, "test");
    ASSERT_TRUE(locker.Execute(QStringLiteral("update late set v = 21 where id = 2")));
    for (const bool read : {true, false}) {
        SCOPED_TRACE(read ? "a locking read" : "a change");
        // Set anew for each pass, since the first one waits until its deadline and would leave
        // nothing for the second.
        conn.SetStatementDeadline(std::chrono::steady_clock::now() + 3s);
        const auto started = std::chrono::steady_clock::now();
        bool ok = true;
        if (read) {
            CADORecordset rs(&conn);
            ok = rs.Open(QStringLiteral("select v from late where id = 2 for update"));
        } else {
            ok = conn.Execute(QStringLiteral("update late set v = 22 where id = 2"));
        }
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_FALSE(ok);
        // The 3 second deadline plus a second of slack. Left to itself, InnoDB waits 50 seconds
        // for a row lock by default, so a missing limit shows up clearly.
        EXPECT_LT(took, 4s);
        // A statement cut short at its deadline is not a lost link: the connection has to stay
        // usable.
        EXPECT_TRUE(conn.IsOpen()) << conn.GetErrorDescription().toStdString();
    }
    conn.SetStatementDeadline({});
    CADORecordset rs(&conn);
    // Row 1 is not locked, so it can be read while the other session still holds row 2. Getting 10
    // shows that nothing of the two interrupted statements is left in the way.
    ASSERT_TRUE(rs.Open(QStringLiteral("select v from late where id = 1"))) << conn.GetErrorDescription().toStdString();
    int v = 0;
    EXPECT_TRUE(rs.GetFieldValue(0, v));
    EXPECT_EQ(v, 10);
}

class PoolTest : public ::testing::Test {
protected:
    void SetUp() override { REQUIRE_DATABASE(); }
    QString dsn() const { return QStringLiteral("DSN=%1;").arg(dbtest::dataSource()); }
};

TEST_F(PoolTest, TwoConnectionsAtOnceAndAllocateWaitsThenTimesOut)
{
    CADODBConnPool pool(2, dsn());
    pool.SetAllocateTimeout(50ms);
    CADODBConnInfo* a = pool.Allocate();
    CADODBConnInfo* b = pool.Allocate();
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_TRUE(a->GetConn()->IsOpen());
    EXPECT_EQ(pool.GetInUseCount(), 2u);
    // Both connections are taken, so this call waits its 50 ms and returns null. Null means that
    // none came free in time; a connection that could not be opened is reported differently, as
    // the last test shows.
    EXPECT_EQ(pool.Allocate(), nullptr);

    // A waiting Allocate gets the connection as soon as it is released.
    pool.SetAllocateTimeout(10s);
    std::promise<void> started;
    auto waiter = std::async(std::launch::async, [&] {
        started.set_value();
        return pool.Allocate();
    });
    // Makes sure the other thread is running before the release. Whether it already waits inside
    // Allocate or gets there later, a is the one connection it can receive, because b is still
    // held.
    started.get_future().wait();
    a->Release();
    CADODBConnInfo* c = waiter.get();
    EXPECT_EQ(c, a);
    c->Release();
    c->Release();   // releasing twice does no harm
    // Still 1, for b: the second Release must not be counted again, or the pool would believe a
    // connection free that is in use.
    EXPECT_EQ(pool.GetInUseCount(), 1u);
    b->Release();
    EXPECT_EQ(pool.GetInUseCount(), 0u);
}

TEST_F(PoolTest, ConnectionOpenedOnOneThreadServesAnother)
{
    CADODBConnPool pool(2, dsn());
    CADODBConnInfo* info = nullptr;
    // The thread that opened the connection has ended before it is used again, and join() makes
    // its write to info visible here.
    std::thread([&] { info = pool.Allocate(); }).join();
    ASSERT_NE(info, nullptr);
    ASSERT_TRUE(info->GetConn()->IsOpen());
    std::thread([&] {
        CADORecordset rs(info->GetConn());
        EXPECT_TRUE(rs.Open(QStringLiteral("select 41 + ?"), {1}));
        int v = 0;
        EXPECT_TRUE(rs.GetFieldValue(0, v));
        EXPECT_EQ(v, 42);
        info->Release();
    }).join();
}

TEST_F(PoolTest, DisconnectedConnectionIsOpenedAgainAndBadSourceStaysClosed)
{
    // With room for one connection, the second Allocate has to hand out the disconnected one,
    // opened again.
    CADODBConnPool pool(1, dsn());
    CADODBConnInfo* info = pool.Allocate();
    ASSERT_TRUE(info->GetConn()->IsOpen());
    info->Disconnect();
    EXPECT_FALSE(info->GetConn()->IsOpen());
    // Disconnect closes the connection but does not give it back. Without this Release the next
    // Allocate would find the pool used up.
    info->Release();
    info = pool.Allocate();
    EXPECT_TRUE(info->GetConn()->IsOpen());
    info->Release();

    CADODBConnPool bad(1, QStringLiteral("DSN=NO_SUCH_SOURCE_H6;"));
    CADODBConnInfo* none = bad.Allocate();
    // A source that cannot be opened still yields an entry, with a closed connection and the
    // reason in its error text. Callers therefore have to check IsOpen() as well as null, and
    // release the entry either way.
    ASSERT_NE(none, nullptr);
    EXPECT_FALSE(none->GetConn()->IsOpen());
    EXPECT_FALSE(none->GetConn()->GetErrorDescription().isEmpty());
    none->Release();
}

}  // namespace
