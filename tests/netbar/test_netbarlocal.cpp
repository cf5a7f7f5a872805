// The net-bar configuration without a database: the boss-password digest,
// the protected pre-shared key, the ini copy and the look-up lists.

#include "core/netbar/bosspassword.h"
#include "core/netbar/localsecret.h"
#include "core/netbar/netbarconfig.h"
#include "core/netbar/netbarenv.h"
#include "core/db/dblog.h"
#include "core/db/nomidal.h"
#include "platform/registry/keystore.h"
#include "platform/text/codepage.h"
#include "platform/text/ini.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

using nomi::platform::getPrivateProfileString;
using nomi::platform::writePrivateProfileString;

namespace {

// Prints the text as UTF-8 between quotes, so an empty text shows as a pair of quotes instead of
// nothing.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

// Works out the expected digest with OpenSSL alone, so the check does not lean on the function it
// tests. The 16 bytes of an MD5 become 32 hex characters.
QString opensslMd5Upper(const QByteArray& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The buffer has room for the largest digest OpenSSL knows; only the number of bytes reported
    // back in length is turned into hex.
    EVP_Digest(bytes.constData(), size_t(bytes.size()), digest, &length, EVP_md5(), nullptr);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex().toUpper());
}

// Gives each test a temporary folder for its ini file and registry, collects the net-bar log in
// m_log, and offers a data layer that has no database behind it.
class NetBarLocalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Must come before a test creates its configuration, so that registry access lands in the
        // temporary folder and not in the user's own.
        nomi::platform::KeyStore::setDefaultFolder(m_dir.filePath(QStringLiteral("registry")));
        // The sink captures the fixture, so TearDown has to take it off again before m_log goes
        // away.
        nomi::core::setNetBarLogSink([this](const QString& line) { m_log << line; });
        // Database errors are expected here, because m_noDb names a source that does not exist;
        // they are swallowed and kept out of m_log.
        nomi::core::setDbLogSink([](const QString&, quint32) {});
    }
    void TearDown() override
    {
        nomi::core::setNetBarLogSink({});
        nomi::core::setDbLogSink({});
        nomi::platform::KeyStore::setDefaultFolder(QString());
    }
    QString ini() const { return m_dir.filePath(QStringLiteral("Nomi.ini")); }
    // The assertion ends only this helper. A failed write marks the test as failed, but the test
    // itself goes on with its next line.
    void put(const char* section, const char* key, const QString& value)
    {
        ASSERT_TRUE(writePrivateProfileString(QString::fromLatin1(section), QString::fromLatin1(key), value, ini()));
    }
    QString get(const char* section, const char* key) const
    {
        // The default is a text no test writes, so a missing key can be told apart from a key with
        // an empty value.
        return getPrivateProfileString(QString::fromLatin1(section), QString::fromLatin1(key),
                                       QStringLiteral("<missing>"), ini());
    }

    // Declared first and therefore destroyed last: the folder is still there while the other
    // members are cleaned up.
    QTemporaryDir m_dir;
    QStringList m_log;
    // No database: row writes fail (and are not reported).
    CNomiDAL m_noDb{QStringLiteral("DSN=nomi_no_such_source;")};
};

// The inner digest enters the outer one as its 32 upper-case hex characters, not as 16 raw bytes.
// For an empty password the inner input is just the three bytes QZT, so even that password has a
// digest.
TEST(BossPassword, DigestIsUpperMd5OfUpperMd5OfPrefixedGbkText)
{
    // An empty, a plain ASCII and a Chinese password; only the last one shows whether the text is
    // converted to the code page before it is hashed.
    for (const QString& password : {QString(), QStringLiteral("admin"), QStringLiteral("老板123")}) {
        const QByteArray gbk = QByteArray("QZT") + nomi::platform::toAnsi(password);
        const QString expected = opensslMd5Upper(opensslMd5Upper(gbk).toLatin1());
        EXPECT_EQ(nomi::core::BossPasswordDigest(password), expected);
        // The stored digest may be in lower case and still match.
        EXPECT_TRUE(nomi::core::IsBossPassword(password, expected.toLower()));
        EXPECT_FALSE(nomi::core::IsBossPassword(password + u'x', expected));
    }
    // An empty stored digest matches no password, not even the empty one, so a missing setting
    // does not let an empty input through.
    EXPECT_FALSE(nomi::core::IsBossPassword(QString(), QString()));
}

TEST_F(NetBarLocalTest, InstallationValuesAreReadFromTheIni)
{
    const QString digest = nomi::core::BossPasswordDigest(QStringLiteral("demo-boss"));
    // Written in lower case on purpose: the getter below has to give it back in upper case.
    put("Install", "DefaultBossPwd", digest.toLower());
    put("Install", "LoginKeyFiller", QStringLiteral("FILL"));
    put("Install", "AccountPlaceholder", QStringLiteral("acct-ph"));
    put("Install", "RetailPlaceholder", QStringLiteral("retail-ph"));
    // No load call follows, so the Install values have to be present as soon as the object is
    // constructed.
    CNetBarConfig config(&m_noDb, ini());
    EXPECT_EQ(config.GetBossPwd(), digest);
    EXPECT_TRUE(config.IsBossPassword(QStringLiteral("demo-boss")));
    EXPECT_EQ(config.GetLoginKeyFiller(), QStringLiteral("FILL"));
    EXPECT_EQ(config.GetAccountPlaceholder(), QStringLiteral("acct-ph"));
    EXPECT_EQ(config.GetRetailPlaceholder(), QStringLiteral("retail-ph"));
    EXPECT_TRUE(m_log.isEmpty());

    put("Install", "DefaultBossPwd", QStringLiteral("not-a-digest"));
    // A second object is needed, because the first one read its values when it was constructed.
    // The malformed digest counts as none at all and leaves one log line that does not repeat the
    // value.
    CNetBarConfig bad(&m_noDb, ini());
    EXPECT_EQ(bad.GetBossPwd(), QString());
    EXPECT_FALSE(bad.IsBossPassword(QString()));
    ASSERT_EQ(m_log.size(), 1);
    EXPECT_FALSE(m_log.first().contains(QStringLiteral("not-a-digest")));
}

TEST_F(NetBarLocalTest, LocalSecretRoundTripAndPlainValues)
{
    nomi::core::LocalSecretBox box;
    const auto stored = box.protect(QStringLiteral("0123456789ABCDEF"), QStringLiteral("psk"));
    ASSERT_TRUE(stored.has_value());
    // The protected form can be recognised from the text alone, which is how it is told apart from
    // the plain values further down.
    EXPECT_TRUE(nomi::core::LocalSecretBox::isProtectedText(*stored));
    EXPECT_FALSE(stored->contains(QStringLiteral("0123456789ABCDEF")));
    EXPECT_EQ(box.unprotect(*stored, QStringLiteral("psk")), QStringLiteral("0123456789ABCDEF"));
    // A fresh nonce each time.
    EXPECT_NE(box.protect(QStringLiteral("0123456789ABCDEF"), QStringLiteral("psk")), stored);

    // The key file: private to its user.
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(box.keyFile()).constData(), &st), 0);
    // The mask keeps the nine permission bits and drops the file type; 0600 is read and write for
    // the owner and nothing for anyone else.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Plain values of older files are the secret itself.
    EXPECT_EQ(box.unprotect(QStringLiteral("FEDCBA9876543210"), QStringLiteral("psk")), QStringLiteral("FEDCBA9876543210"));

    QString error;
    // Another purpose, a changed text, another machine's key: not opened.
    EXPECT_FALSE(box.unprotect(*stored, QStringLiteral("other"), &error).has_value());
    QString tampered = *stored;
    // Changes one character near the end, to B if it is an A and to A otherwise, so the text is
    // certain to differ from the original.
    tampered[tampered.size() - 3] = tampered[tampered.size() - 3] == u'A' ? u'B' : u'A';
    EXPECT_FALSE(box.unprotect(tampered, QStringLiteral("psk")).has_value());
    nomi::core::LocalSecretBox otherMachine(m_dir.filePath(QStringLiteral("other/local-secret.key")));
    // The other box first shows that it can protect a text itself, so the failure after it comes
    // from a different key and not from a box that has none.
    ASSERT_TRUE(otherMachine.protect(QStringLiteral("x"), QStringLiteral("psk")).has_value());
    EXPECT_FALSE(otherMachine.unprotect(*stored, QStringLiteral("psk"), &error).has_value());
    EXPECT_FALSE(error.isEmpty());

    // A key file that others may read is not used.
    ASSERT_EQ(::chmod(QFile::encodeName(box.keyFile()).constData(), 0644), 0);
    EXPECT_FALSE(box.unprotect(*stored, QStringLiteral("psk"), &error).has_value());
    EXPECT_TRUE(error.contains(QStringLiteral("private")));
    EXPECT_FALSE(box.protect(QStringLiteral("x"), QStringLiteral("psk")).has_value());
}

// A key in clear text goes in, is loaded and saved, and must be protected in the file afterwards.
// A second object then reads it back, and a third one tries without the key file.
TEST_F(NetBarLocalTest, IniCopyRoundTripKeepsThePskProtected)
{
    {
        put("NetBar", "NetBarId", QStringLiteral("12345"));
        put("NetBar", "NetBarPSK", QStringLiteral("0123456789ABCDEF")); // written in clear by an older program
        // Entries are id:name, each closed by a bar. "bad" has no colon and ":x" has no id, so two
        // of the four entries remain.
        put("NetBar", "PCClassInfos", QStringLiteral("1:大厅|2:包间|bad|:x|"));
        put("Register", "IDTypeInfos", QStringLiteral("11:身份证|90:护照|"));
        put("Center", "MainIP", QStringLiteral("center.example"));
        put("Center", "MainPort", QStringLiteral("9000"));
        put("Center", "MainPath", QStringLiteral("netbar"));
        put("Lantor", "LantorIP", QStringLiteral("192.168.0.2"));
        CNetBarConfig config(&m_noDb, ini());
        config.LoadFromIni();
        EXPECT_EQ(config.GetNetBarId(), 12345);
        EXPECT_EQ(config.GetNetBarPSK(), QStringLiteral("0123456789ABCDEF"));
        EXPECT_EQ(config.GetPCClasses().size(), 2);
        EXPECT_EQ(config.GetPCClassName(2), QStringLiteral("包间"));
        EXPECT_EQ(config.GetIdTypeName(90), QStringLiteral("护照"));
        EXPECT_EQ(config.GetMainPort(), 9000);
        EXPECT_EQ(config.GetBackupPort(), 0); // read default of the ini copy
        // The test puts no such value in the file: 2 is what loading yields, while an object that
        // has loaded nothing reports 0.
        EXPECT_EQ(config.GetSoftwareType(), 2);
        EXPECT_EQ(config.GetBossPwd(), QString()); // no BossPwd in the file
        // Loading twice does not list anything twice.
        config.LoadFromIni();
        EXPECT_EQ(config.GetIdTypes().size(), 2);
        config.SetBossPwd(QString()); // no database: the row write fails, the member changes
        ASSERT_TRUE(config.SaveToIni());
    }
    // Reads the raw text of the file, past the configuration class, to see what was really stored.
    const QString stored = get("NetBar", "NetBarPSK");
    EXPECT_TRUE(nomi::core::LocalSecretBox::isProtectedText(stored)) << stored.toStdString();
    // Saving writes back only the entries that were understood, so the two malformed ones are gone
    // from the file.
    EXPECT_EQ(get("NetBar", "PCClassInfos"), QStringLiteral("1:大厅|2:包间|"));
    EXPECT_EQ(get("Register", "IDTypeInfos"), QStringLiteral("11:身份证|90:护照|"));
    // An empty password is stored as its digest, not as an empty text. That is why the next object
    // accepts the empty password, while one without a digest refuses it.
    EXPECT_EQ(get("NetBar", "BossPwd"), nomi::core::BossPasswordDigest(QString()));

    CNetBarConfig again(&m_noDb, ini());
    again.LoadFromIni();
    EXPECT_EQ(again.GetNetBarPSK(), QStringLiteral("0123456789ABCDEF"));
    EXPECT_TRUE(again.IsBossPassword(QString()));

    // A copy from another machine cannot be opened: the key is empty, and
    // the log says why without the value.
    QFile::remove(nomi::core::LocalSecretBox::defaultKeyFile());
    CNetBarConfig moved(&m_noDb, ini());
    // Cleared after construction, so the single line counted below comes from the load.
    m_log.clear();
    moved.LoadFromIni();
    EXPECT_EQ(moved.GetNetBarPSK(), QString());
    ASSERT_EQ(m_log.size(), 1);
    // Even the protected form of the key must stay out of the log.
    EXPECT_FALSE(m_log.first().contains(stored));
}

// The object is created and destroyed without a load. Its start values must not reach the file:
// the id stays 12345, and the center address is not even created as an empty key.
TEST_F(NetBarLocalTest, ConfigurationNeverLoadedDoesNotOverwriteTheIni)
{
    put("NetBar", "NetBarId", QStringLiteral("12345"));
    { CNetBarConfig config(&m_noDb, ini()); }
    EXPECT_EQ(get("NetBar", "NetBarId"), QStringLiteral("12345"));
    EXPECT_EQ(get("Center", "MainIP"), QStringLiteral("<missing>"));
}

TEST_F(NetBarLocalTest, LookUpsOfUserClasses)
{
    CNetBarConfig config(&m_noDb, ini());
    // The rows cover an ordinary class, an empty name, the special id 9999 and a name used twice.
    // The last number of a row is what IsMemberClass reports for it.
    config.SetUserClasses({{1, QStringLiteral("普通会员"), 500, 0, 1},
                           {2, QString(), 0, 1000, 0},
                           {9999, QStringLiteral("Class 9999"), 0, 0, 1},
                           {3, QStringLiteral("普通会员"), 0, 0, 0}});
    // Class 9999 is shown under a fixed text, although its row carries a name of its own.
    EXPECT_EQ(config.GetUserClassName(9999), QStringLiteral("本地用户"));
    EXPECT_EQ(config.GetUserClassName(1), QStringLiteral("普通会员"));
    EXPECT_EQ(config.GetUserClassName(2), QStringLiteral("2")); // empty name
    EXPECT_EQ(config.GetUserClassName(7), QStringLiteral("7")); // unknown
    // Two rows have this name, 1 and 3; the first one is returned.
    EXPECT_EQ(config.GetUserClassId(QStringLiteral("普通会员")), 1);
    EXPECT_EQ(config.GetUserClassId(QStringLiteral("class 9999")), 0); // case-sensitive
    EXPECT_EQ(config.IsMemberClass(1), 1);
    EXPECT_EQ(config.IsMemberClass(3), 0);
    // An unknown class gives 0, the same as a known class that is not a member class.
    EXPECT_EQ(config.IsMemberClass(42), 0);
    EXPECT_TRUE(config.HasDepositClass());
    // The new list replaces the old one: the rows with 500 and 1000 are gone, and with them the
    // deposit class.
    config.SetUserClasses({{1, QStringLiteral("a"), 0, 0, 1}});
    EXPECT_FALSE(config.HasDepositClass());
    EXPECT_EQ(config.GetNetBarNameById(5), QStringLiteral("5"));
    // Unlike user classes and net bars, which fall back to the number as text, an unknown PC class
    // has an empty name.
    EXPECT_EQ(config.GetPCClassName(5), QString());

    // The source answers for a single text number and is global, so it has to be removed again
    // before other tests run.
    nomi::core::setNetBarTextSource([](int id) { return id == 336 ? QStringLiteral("Local user") : QString(); });
    EXPECT_EQ(config.GetUserClassName(9999), QStringLiteral("Local user"));
    nomi::core::setNetBarTextSource({});
}

TEST_F(NetBarLocalTest, LoginAnswerValuesHeldInMemory)
{
    CNetBarConfig config(&m_noDb, ini());
    // The two names point in opposite directions: 0 for use of the balance means separate (1), and
    // a value other than 0, here 2, means not separate (0).
    config.SetBundleTimeUseBalance(0);
    EXPECT_EQ(config.IsBundleTimeSeparate(), 1);
    config.SetBundleTimeUseBalance(2);
    EXPECT_EQ(config.IsBundleTimeSeparate(), 0);
    // 2 is not taken as a yes: it reads back as 0, while 1 stays 1.
    config.SetAllowCreditNegative(2);
    EXPECT_EQ(config.GetAllowCreditNegative(), 0);
    config.SetAllowCreditNegative(1);
    EXPECT_EQ(config.GetAllowCreditNegative(), 1);
    // Start values of the table.
    EXPECT_EQ(config.GetMainPort(), 8080);
    EXPECT_EQ(config.GetBTLimitTime(), 50);
    EXPECT_EQ(config.GetClientVolume(), 50);
    EXPECT_EQ(config.GetReminderBalance(), 1);
    EXPECT_EQ(config.GetLocalModeStartKind(), 0);
    EXPECT_EQ(config.GetSoftwareType(), 0);
}

} // namespace
