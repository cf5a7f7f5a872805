// The reader through the real chain: pcscd with the virtual reader (vpcd)
// that scripts/test starts on a socket of the run's own, and our card
// program, which connects to the reader on 127.0.0.1 and logs each command
// it gets.

#include "realname/idcard/idcardapdu.h"
#include "realname/idcard/smartcardidreader.h"

#include <PCSC/winscard.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using namespace nomi::realname::idcard;

namespace {

QString simFolder()
{
    return QString::fromLocal8Bit(qgetenv("NOMI_IDCARD_SIM"));
}

// Waits (at most `limitMs`, a safety bound) until pcscd reports the first
// reader with or without a card.
bool waitForCard(bool present, int limitMs = 15000)
{
    SCARDCONTEXT context = 0;
    if (SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context) != SCARD_S_SUCCESS)
        return false;
    char names[512] = {};
    DWORD length = sizeof names;
    bool reached = false;
    if (SCardListReaders(context, nullptr, names, &length) == SCARD_S_SUCCESS) {
        SCARD_READERSTATE state{};
        state.szReader = names;
        state.dwCurrentState = SCARD_STATE_UNAWARE;
        // The first call tells the state at once; each further one waits
        // for the next change.
        for (int changes = 0; changes < 10; ++changes) {
            if (SCardGetStatusChange(context, changes == 0 ? 0 : DWORD(limitMs), &state, 1) != SCARD_S_SUCCESS)
                break;
            const bool isPresent = (state.dwEventState & SCARD_STATE_PRESENT) != 0;
            if (isPresent == present && (!present || (state.dwEventState & SCARD_STATE_MUTE) == 0)) {
                reached = true;
                break;
            }
            state.dwCurrentState = state.dwEventState & ~DWORD(SCARD_STATE_CHANGED);
        }
    }
    SCardReleaseContext(context);
    return reached;
}

// Our card program in the virtual reader, with its command log.
class Card {
public:
    explicit Card(const QString& fixture)
    {
        m_log = m_dir.filePath(QStringLiteral("commands.log"));
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        {simFolder() + QStringLiteral("/jpncard.py"), simFolder() + QLatin1Char('/') + fixture,
                         QString::fromLocal8Bit(qgetenv("NOMI_VPCD_PORT")), QStringLiteral("--log"), m_log});
    }
    ~Card() { Stop(); }

    bool Inserted() { return m_process.waitForStarted() && waitForCard(true); }
    bool Stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return true;
        m_process.terminate();
        m_process.waitForFinished();
        return waitForCard(false);
    }
    // The commands the card got, one line of hexadecimal bytes each.
    QList<QByteArray> Commands() const
    {
        QFile file(m_log);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QList<QByteArray> lines = file.readAll().trimmed().split('\n');
        for (QByteArray& line : lines)
            line = QByteArray::fromHex(line.replace(' ', ""));
        return lines;
    }

private:
    QTemporaryDir m_dir;
    QString m_log;
    QProcess m_process;
};

class IdCardChain : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(qgetenv("NOMI_VPCD_PORT").isEmpty())
            << "pcscd with the virtual reader is not running: run the tests with scripts/test";
        // The run's own daemon, on a socket of its own: never the machine's
        // (/run/pcscd), which another program's pcscd (the demo's) may hold.
        const QByteArray socket = qgetenv("PCSCLITE_CSOCK_NAME");
        ASSERT_FALSE(socket.isEmpty() || socket.startsWith("/run/pcscd/"))
            << "the tests' pcscd must serve a socket of the run's own (scripts/test)";
    }
};

} // namespace

TEST_F(IdCardChain, ReadsTheWholePersonAndThePhoto)
{
    Card card(QStringLiteral("person.json"));
    ASSERT_TRUE(card.Inserted());
    QTemporaryDir dir;
    const QString photo = dir.filePath(QStringLiteral("card.jpg"));

    CSmartCardIdReader reader;
    ASSERT_TRUE(reader.ListReaders());
    ASSERT_FALSE(reader.GetReaderNames().isEmpty());
    ASSERT_TRUE(reader.Connect(0));
    ASSERT_TRUE(reader.ReadCard(true, photo));

    EXPECT_EQ(reader.GetName(), QStringLiteral("NUR AINA BINTI KAMAL"));
    EXPECT_EQ(reader.GetIdNumber(), QStringLiteral("850723145532"));
    EXPECT_EQ(reader.GetOldIdNumber(), QStringLiteral("A1234567"));
    EXPECT_EQ(reader.GetSex(), QStringLiteral("Female"));
    EXPECT_EQ(reader.GetBirthDate(), QStringLiteral("1985-07-23"));
    EXPECT_EQ(reader.GetBirthPlace(), QStringLiteral("SELANGOR"));
    EXPECT_EQ(reader.GetIssueDate(), QStringLiteral("2012-01-05"));
    EXPECT_EQ(reader.GetCitizenship(), QStringLiteral("WARGANEGARA"));
    EXPECT_EQ(reader.GetRace(), QStringLiteral("MELAYU"));
    EXPECT_EQ(reader.GetReligion(), QStringLiteral("ISLAM"));
    EXPECT_EQ(reader.GetAddress(),
              QStringLiteral("NO 12 JALAN MERANTI\nTAMAN SERI\n\n50480\nKUALA LUMPUR\nW. PERSEKUTUAN\n"));

    QFile expected(simFolder() + QStringLiteral("/person-photo.jpg"));
    QFile written(photo);
    ASSERT_TRUE(expected.open(QIODevice::ReadOnly));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray fixturePhoto = expected.readAll();
    EXPECT_EQ(fixturePhoto.size(), kPhotoSize);
    EXPECT_EQ(written.readAll(), fixturePhoto);

    // The order of the commands and the chunk sizes, as the card got them.
    QList<QByteArray> want{SelectJpnCommand(), GetResponseCommand(),
                           SetLengthCommand(424), SelectInfoCommand(1, 1, 0, 424), ReadInfoCommand(252),
                           ReadInfoCommand(172), SetLengthCommand(151), SelectInfoCommand(4, 1, 0, 151),
                           ReadInfoCommand(151), SetLengthCommand(4000), SelectInfoCommand(2, 1, 3, 4000)};
    for (int chunk : ReadChunks(4000))
        want.append(ReadInfoCommand(quint8(chunk)));
    EXPECT_EQ(card.Commands(), want);
}

TEST_F(IdCardChain, ACardWithoutTheApplicationGivesNothing)
{
    Card card(QStringLiteral("nojpn.json"));
    ASSERT_TRUE(card.Inserted());
    CSmartCardIdReader reader;
    ASSERT_TRUE(reader.ListReaders());
    ASSERT_TRUE(reader.Connect(0));
    EXPECT_FALSE(reader.ReadCard(false));
    EXPECT_EQ(reader.GetName(), QString());
    EXPECT_EQ(reader.GetIdNumber(), QString());
    EXPECT_EQ(reader.GetSex(), QString());
    EXPECT_EQ(reader.GetBirthDate(), QString());
}

TEST_F(IdCardChain, ConnectingAgainReadsAgain)
{
    Card card(QStringLiteral("person.json"));
    ASSERT_TRUE(card.Inserted());
    CSmartCardIdReader reader;
    ASSERT_TRUE(reader.ListReaders());
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(reader.Connect(0)) << round;
        ASSERT_TRUE(reader.ReadCard(false)) << round;
        EXPECT_EQ(reader.GetIdNumber(), QStringLiteral("850723145532")) << round;
    }
    // Each connection selects the application anew.
    EXPECT_EQ(card.Commands().count(SelectJpnCommand()), 2);
}

TEST_F(IdCardChain, NoCardNoConnection)
{
    CSmartCardIdReader reader;
    {
        Card card(QStringLiteral("person.json"));
        ASSERT_TRUE(card.Inserted());
        ASSERT_TRUE(reader.ListReaders());
        ASSERT_TRUE(reader.Connect(0));
        ASSERT_TRUE(card.Stop());
    }
    EXPECT_FALSE(reader.Connect(0));
    EXPECT_FALSE(reader.ReadCard(false));
}
