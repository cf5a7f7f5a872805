// The document-scanner wrapper over the stand-in scanner library.

#include "fakescandockstate.h"
#include "platform/text/codepage.h"
#include "realname/idscanner.h"

#include <QStringList>

#include <gtest/gtest.h>

using nomi::realname::CIdScanner;

namespace {

// Drives CIdScanner through a loadable fake library whose state SetUp obtains from fakeScandock().
// A test writes record bytes, result codes or support switches into that state, opens the scanner,
// runs the scan, recognise or read steps, and then compares the scanner's public texts, the fake's
// call counters and the logged lines. The log callback captures the test object, so a scanner from
// make() must not outlive it.
class IdScanner : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_state = fakeScandock();
        ASSERT_NE(m_state, nullptr);
    }
    CIdScanner make() { return CIdScanner(QStringLiteral(FAKE_SCANDOCK), [this](const QString& t) { m_log << t; }); }

    FakeScandockState* m_state = nullptr;
    QStringList m_log;
};

} // namespace

// Each step after a failed load must return 0 by itself, because callers may go on without looking
// at the result of Open.
TEST_F(IdScanner, AnAbsentLibraryOpensNothingAndIsLogged)
{
    CIdScanner scanner(QStringLiteral("/nonexistent/libScandock.so"), [this](const QString& t) { m_log << t; });
    EXPECT_EQ(scanner.Open(), 0);
    EXPECT_EQ(scanner.Close(), 0);
    EXPECT_EQ(scanner.ScanImage(10, QStringLiteral("x")), 0);
    EXPECT_EQ(scanner.Recognise(10, QString()), 0);
    EXPECT_EQ(scanner.ReadCard(QString()), 0);
    ASSERT_FALSE(m_log.isEmpty());
    EXPECT_TRUE(m_log.first().startsWith(QStringLiteral("Can't load the scanner library")));
}

TEST_F(IdScanner, RecognisedFieldsBecomeTextsWithinTheirWidths)
{
    setRecordText(m_state, 0, nomi::platform::toAnsi(QStringLiteral("张三")));
    setRecordText(m_state, 22, "110101900101432"); // 15 digits, last even
    setRecordText(m_state, 62, nomi::platform::toAnsi(QStringLiteral("汉")));
    // The address covers bytes 92 to 291 and leaves no room for a terminator, since the next field
    // starts at 292. A read that ran on to a zero byte would append 20200101 to the address.
    std::memset(m_state->record + 92, 'A', 200);    // the address fills its field
    setRecordText(m_state, 292, "20200101");
    setRecordText(m_state, 332, nomi::platform::toAnsi(QStringLiteral("某公安局")));
    CIdScanner scanner = make();
    ASSERT_EQ(scanner.Open(), 1);
    ASSERT_EQ(scanner.ScanImage(11, QStringLiteral("/tmp/ID.jpg")), 1);
    ASSERT_EQ(scanner.Recognise(11, QString()), 1);
    EXPECT_EQ(m_state->lastType, 11);
    EXPECT_EQ(scanner.name, QStringLiteral("张三"));
    EXPECT_EQ(scanner.idNumber, QStringLiteral("110101900101432"));
    EXPECT_EQ(scanner.nation, QStringLiteral("汉"));
    EXPECT_EQ(scanner.address, QString(200, QLatin1Char('A')));
    EXPECT_EQ(scanner.validFrom, QStringLiteral("20200101"));
    EXPECT_EQ(scanner.issuer, QStringLiteral("某公安局"));
    EXPECT_EQ(scanner.sexFlag, 1);
}

// With 18 digits the seventeenth decides, with 15 the last: ...4323 has 2 there, which is even and
// gives 1, while ...1237 has 3 and gives 0. Another length also gives 0, so 0 alone does not prove
// an odd digit.
TEST_F(IdScanner, SexFlagFollowsTheSeventeenthDigit)
{
    EXPECT_EQ(CIdScanner::SexFlagOf(QStringLiteral("110101199001014323")), 1);
    EXPECT_EQ(CIdScanner::SexFlagOf(QStringLiteral("110101199001011237")), 0);
    EXPECT_EQ(CIdScanner::SexFlagOf(QStringLiteral("110101900101432")), 1);
    EXPECT_EQ(CIdScanner::SexFlagOf(QStringLiteral("110101900101431")), 0);
    EXPECT_EQ(CIdScanner::SexFlagOf(QStringLiteral("12345")), 0);
}

TEST_F(IdScanner, UnsupportedStepsCallNothingAndKeepTheTexts)
{
    setRecordText(m_state, 0, "OLD");
    CIdScanner scanner = make();
    ASSERT_EQ(scanner.Open(), 1);
    ASSERT_EQ(scanner.ReadCard(QString()), 1);
    ASSERT_EQ(scanner.name, QStringLiteral("OLD"));

    m_state->supportRecognise = 0;
    EXPECT_EQ(scanner.Recognise(10, QString()), 0);
    EXPECT_EQ(m_state->recogniseCalls, 0);
    EXPECT_EQ(scanner.name, QStringLiteral("OLD"));
    EXPECT_TRUE(m_log.contains(QStringLiteral("Is not support recognise IdType = 10.")));

    m_state->supportReader = 0;
    EXPECT_EQ(scanner.ReadCard(QString()), 0);
    // The one counted read is the successful call made earlier; the refused one never reached the
    // library.
    EXPECT_EQ(m_state->readCalls, 1);
    EXPECT_TRUE(m_log.contains(QStringLiteral("Is not support Reader IdType.")));
}

TEST_F(IdScanner, FailedStepsAreLoggedAndCloseTwiceReachesTheLibraryOnce)
{
    m_state->scanResult = 0;
    m_state->recogniseResult = 0;
    m_state->readResult = 0;
    {
        CIdScanner scanner = make();
        ASSERT_EQ(scanner.Open(), 1);
        EXPECT_EQ(scanner.ScanImage(10, QStringLiteral("x")), 0);
        EXPECT_EQ(scanner.Recognise(10, QString()), 0);
        EXPECT_EQ(scanner.ReadCard(QString()), 0);
        EXPECT_EQ(scanner.Close(), 1);
        EXPECT_EQ(scanner.Close(), 0);
    }
    EXPECT_EQ(m_state->closeCalls, 1);
    // A failed ReadCard logs the same text as a failed Recognise, which is why that line is
    // expected twice.
    EXPECT_EQ(m_log, (QStringList{QStringLiteral("Can't ScanImage."), QStringLiteral("Can't RecogniseImage."),
                                  QStringLiteral("Can't RecogniseImage.")}));
    // The destructor closes an open device.
    m_state->openResult = 1;
    {
        CIdScanner scanner = make();
        scanner.Open();
    }
    // One close came from the explicit call in the first block and one from the destructor in the
    // second. The first scanner's destructor added none, because it was closed already.
    EXPECT_EQ(m_state->closeCalls, 2);
}
