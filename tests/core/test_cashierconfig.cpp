// The cashier settings in NomiConfig/Nomi.ini and the request serial number.

#include "core/config/cashierconfig.h"
#include "core/crypto/crypto.h"
#include "core/log/applog.h"
#include "core/util/workfolder.h"
#include "platform/registry/keystore.h"
#include "platform/text/codepage.h"
#include "platform/text/ini.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using nomi::platform::getPrivateProfileString;
using nomi::platform::writePrivateProfileString;

namespace {

// The program's log and configuration live in a work folder of their own
// for the whole run; each test's configurations use a temporary folder.
class ProgramWorkFolder : public ::testing::Environment {
public:
    void SetUp() override {
        // Files of an earlier run are removed first, so the log that the last test searches holds
        // lines of this run only.
        QDir(folder()).removeRecursively();
        QDir().mkpath(folder() + QStringLiteral("/NomiConfig"));
        nomi::core::setWorkFolder(folder());
        // The singletons have to come up while the work folder is still this one. The last test
        // expects the program configuration's path below folder(), although the fixture has moved
        // the work folder to a temporary one by then.
        CAppLog::GetInstance();
    }
    static QString folder() { return QStringLiteral(NOMI_TEST_BINARY_DIR "/work-cashierconfig"); }
};

// Registered during static initialisation, before the tests run. googletest takes ownership of the
// object and deletes it.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new ProgramWorkFolder);

// googletest builds a new fixture object for each test, so every test starts with an empty m_dir
// and no settings file.
class CashierConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes googletest skip the test body, so no test runs on an invalid
        // folder.
        ASSERT_TRUE(m_dir.isValid());
        nomi::core::setWorkFolder(m_dir.path());
        QDir(m_dir.path()).mkpath(QStringLiteral("NomiConfig"));
        QDir(m_dir.path()).mkpath(QStringLiteral("NomiBin"));
        // Values a test puts in the key store land below m_dir and disappear with it.
        nomi::platform::KeyStore::setDefaultFolder(m_dir.filePath(QStringLiteral("registry")));
    }
    // Runs before the fixture's destructor deletes m_dir, so the key store is not left pointing
    // into a removed folder.
    void TearDown() override { nomi::platform::KeyStore::setDefaultFolder(QString()); }

    QString ini() const { return m_dir.filePath(QStringLiteral("NomiConfig/Nomi.ini")); }
    // Writes the file directly, past CCashierConfig, so that loading is tested against known text.
    // A failed assertion in here only leaves the helper; the test itself goes on.
    void put(const char* section, const char* key, const QString& value) {
        ASSERT_TRUE(writePrivateProfileString(QString::fromLatin1(section), QString::fromLatin1(key), value, ini()));
    }
    // The marker text stands for an absent key, which keeps it apart from a key that is present
    // with an empty or zero value.
    QString get(const char* section, const char* key) const {
        return getPrivateProfileString(QString::fromLatin1(section), QString::fromLatin1(key),
                                       QStringLiteral("<missing>"), ini());
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(CashierConfigTest, StartValuesAndDefaultsOfAFreshInstallation) {
    // Path and log level are checked before Load because the constructor alone must already supply
    // them.
    CCashierConfig config;
    EXPECT_EQ(config.GetFilePath(), ini());
    EXPECT_EQ(config.GetLogLevel(), 255);
    config.Load(); // no file: every default
    EXPECT_EQ(config.GetLogLevel(), 255);
    EXPECT_EQ(config.GetOperationAfterDClick(), 2);
    EXPECT_EQ(config.GetDefIDTypeId(), 11);
    EXPECT_EQ(config.GetTTSVol(), 100);
    EXPECT_EQ(config.GetRefundmentTime(), 30);
    EXPECT_EQ(config.GetLittleMoney(), 50);
    EXPECT_EQ(config.GetLittleMoneyColor(), 0);
    EXPECT_EQ(config.GetOnLineColor(), 0xFF0000);
    EXPECT_EQ(config.GetLockScreenColor(), 0xFF00);
    EXPECT_EQ(config.GetBundTimeColor(), 0xFF0080);
    EXPECT_EQ(config.GetThiefColor(), 0xFF);
    EXPECT_EQ(config.GetFontSize(), 9);
    EXPECT_EQ(config.GetPersonImageDrvId(), 1);
    EXPECT_EQ(config.GetLanguageList(), QStringLiteral("Chinese(Simple)|English"));
    EXPECT_EQ(config.GetShift2(), QStringLiteral("8-16"));
    EXPECT_EQ(config.GetShiftName3(), QString::fromUtf8("晚班"));
    EXPECT_EQ(config.GetShiftCount(), 3);
    EXPECT_TRUE(config.GetDefPassword().isEmpty());
    EXPECT_EQ(config.GetScannerModel(), 0);

    // The first save writes every saved key, but not LogLevel nor LanguageTypeList.
    ASSERT_TRUE(config.Save());
    EXPECT_EQ(get("Nomi", "PopMsgBox"), QStringLiteral("1"));
    // Numbers are stored in decimal: the default 0xFF0080 is 255 * 65536 + 128 = 16711808.
    EXPECT_EQ(get("Color", "BundTime"), QStringLiteral("16711808"));
    EXPECT_EQ(get("ShiftSet", "ShiftName1"), QString::fromUtf8("早班"));
    EXPECT_EQ(get("UI", "ReturnFolderState"), QStringLiteral("0"));
    EXPECT_EQ(get("Log", "LogLevel"), QStringLiteral("<missing>"));
    EXPECT_EQ(get("Nomi", "LanguageTypeList"), QStringLiteral("<missing>"));
    EXPECT_EQ(get("Duty", "DynamicReserveMoney"), QStringLiteral("<missing>"));
    // The file is GBK.
    QFile raw(ini());
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    // The raw bytes are compared because get() returns decoded text and would not show which
    // encoding the file has.
    EXPECT_TRUE(raw.readAll().contains(nomi::platform::toAnsi(QString::fromUtf8("ShiftName1=早班"))));
}

TEST_F(CashierConfigTest, LoadReadsTheFileAndSaveWritesItBack) {
    put("Log", "LogLevel", QStringLiteral("16"));
    put("CashRegister", "CashRegisterID", QStringLiteral("7"));
    // Blanks at both ends are dropped on loading, leaving "abc".
    put("Register", "DefPassword", QStringLiteral("  abc  "));
    put("Nomi", "PopMsgBox", QStringLiteral("x1")); // not a number: 0
    // Loading cuts the path to 259 characters: of these 300, the last 41 are lost.
    put("SeatPlan", "SeatBitmapPath", QString(300, QLatin1Char('p')));
    // A key that is present but blank loads as empty text.
    put("ShiftSet", "ShiftName2", QStringLiteral("   "));
    put("Monitor", "LittleMoney", QStringLiteral("20"));
    // The key LittleMoney exists in two sections, the amount in Monitor and its colour in Color.
    // The different values 20 and 255 would reveal a mix-up.
    put("Color", "LittleMoney", QStringLiteral("255"));
    CCashierConfig config;
    config.Load();
    EXPECT_EQ(config.GetLogLevel(), 16);
    EXPECT_EQ(config.GetCashRegisterID(), 7);
    EXPECT_EQ(config.GetDefPassword(), QStringLiteral("abc"));
    EXPECT_EQ(config.GetPopMsgBox(), 0);
    EXPECT_EQ(config.GetSeatBitmapPath().size(), 259);
    EXPECT_TRUE(config.GetShiftName2().isEmpty());
    EXPECT_EQ(config.GetLittleMoney(), 20);
    EXPECT_EQ(config.GetLittleMoneyColor(), 255);

    config.SetLanguageType(1);
    config.SetSeatBitmapPath(QString::fromUtf8("D:/座位.bmp"));
    config.SetLogLevel(4); // never saved
    ASSERT_TRUE(config.Save());
    EXPECT_EQ(get("Nomi", "LanguageType"), QStringLiteral("1"));
    EXPECT_EQ(get("SeatPlan", "SeatBitmapPath"), QString::fromUtf8("D:/座位.bmp"));
    // Still the 16 put there at the start, although the object held 4 when it was saved.
    EXPECT_EQ(get("Log", "LogLevel"), QStringLiteral("16"));

    CCashierConfig again;
    again.Load();
    EXPECT_EQ(again.GetLanguageType(), 1);
    // The 7 was only loaded, never set, so Save has to write loaded values back unchanged.
    EXPECT_EQ(again.GetCashRegisterID(), 7);
}

TEST_F(CashierConfigTest, ConfigurationThatWasNeverLoadedIsNeverSaved) {
    put("CashRegister", "CashRegisterID", QStringLiteral("9"));
    // The whole file is compared byte for byte. A save of unloaded start values would replace the
    // stored 9 and add the other keys.
    const QByteArray before = [&] {
        QFile f(ini());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    {
        // The inner block ends before the file is read again, so the check covers the destructor
        // as well as the explicit Save.
        CCashierConfig config; // start-up fails before Load
        EXPECT_FALSE(config.Save());
    }
    QFile after(ini());
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before);

    {
        CCashierConfig config;
        config.Load();
        config.SetCashRegisterID(12);
    } // the destructor saves a loaded configuration
    EXPECT_EQ(get("CashRegister", "CashRegisterID"), QStringLiteral("12"));
}

TEST_F(CashierConfigTest, PerCallKeysAndReceiptVariants) {
    CCashierConfig config;
    // These getters work without Load. The type number becomes part of the key: 3 reads
    // PCClassType3 and UserType3.
    EXPECT_EQ(config.GetPCClassVisible(3), 1);
    EXPECT_EQ(config.GetUserTypeColor(3), 0);
    EXPECT_EQ(config.GetDynamicReserveMoney(), 0);
    ASSERT_TRUE(config.SetPCClassVisible(3, 0));
    ASSERT_TRUE(config.SetUserTypeColor(3, 0x00FF00));
    ASSERT_TRUE(config.SetDynamicReserveMoney(5000));
    EXPECT_EQ(get("Monitor", "PCClassType3"), QStringLiteral("0"));
    EXPECT_EQ(get("Color", "UserType3"), QStringLiteral("65280"));
    CCashierConfig other; // written at once, seen by every reader
    EXPECT_EQ(other.GetPCClassVisible(3), 0);
    EXPECT_EQ(other.GetUserTypeColor(3), 0x00FF00);
    EXPECT_EQ(other.GetDynamicReserveMoney(), 5000);

    // The argument picks the switch: 0 the one for temporary users, 1 the one for members. Only
    // one of each pair is set here, so the other must still answer 0. For bundle time 5 also
    // selects the member switch, so the argument need not be exactly 1.
    config.SetPrintTicketCreditMember(1);
    config.SetPrintTicketReturnTemp(1);
    config.SetPrintTicketBTMember(1);
    EXPECT_EQ(config.GetPrintTicketCredit(1), 1);
    EXPECT_EQ(config.GetPrintTicketCredit(0), 0);
    EXPECT_EQ(config.GetPrintTicketReturn(0), 1);
    EXPECT_EQ(config.GetPrintTicketReturn(1), 0);
    EXPECT_EQ(config.GetPrintTicketBundleTime(5), 1);
    EXPECT_EQ(config.GetPrintTicketBundleTime(0), 0);

    const QString capture = config.GetCaptureImagePath();
    EXPECT_EQ(capture, m_dir.path() + QStringLiteral("/CaptureImages/"));
    // The fixture creates only NomiConfig and NomiBin, so this folder has to come from the
    // configuration itself.
    EXPECT_TRUE(QDir(capture).exists());
}

TEST_F(CashierConfigTest, ScannerModelComesFromTheScannerIni) {
    const QString scandock = m_dir.filePath(QStringLiteral("NomiBin/Scandock.ini"));
    ASSERT_TRUE(writePrivateProfileString(QStringLiteral("SCAN_LOAD"), QStringLiteral("LOAD_ID"), QStringLiteral("4"),
                                          scandock));
    CCashierConfig config;
    EXPECT_EQ(config.GetScannerModel(), 4);
    ASSERT_TRUE(config.SetScannerModel(2));
    // A new object that was never loaded sees the 2, so the setter must have written it at once.
    EXPECT_EQ(CCashierConfig().GetScannerModel(), 2);
}

TEST_F(CashierConfigTest, SerialNumbersWrapAfter999999) {
    nomi::platform::Profile profile;
    struct Case {
        int stored;
        int next;
    } cases[] = {{0, 1}, {41, 42}, {999998, 999999}, {999999, 1}, {1000000, 1}, {-5, 1}};
    CCashierConfig config;
    for (const Case& c : cases) {
        // The number is changed behind the back of the one config object, which therefore has to
        // read the stored value on each call instead of counting in memory.
        ASSERT_TRUE(profile.writeProfileInt(QStringLiteral("NetBarInfo"), QStringLiteral("LocalSerialNo"), c.stored));
        EXPECT_EQ(config.GetNextLocalSerialNo(), c.next) << c.stored;
        // Reading the current number does not use one up: the stored value checked next is still
        // c.next.
        EXPECT_EQ(config.GetLocalSerialNo(), c.next);
        EXPECT_EQ(profile.getProfileInt(QStringLiteral("NetBarInfo"), QStringLiteral("LocalSerialNo"), -1), c.next);
    }
}

TEST_F(CashierConfigTest, ProgramConfigurationAppliesLogLevelAndMemberKeyOnLoad) {
    CCashierConfig* config = CCashierConfig::GetInstance();
    const QString programIni = config->GetFilePath();
    EXPECT_TRUE(programIni.startsWith(ProgramWorkFolder::folder()));
    // Hides the fixture's put, which would write to the temporary folder's file, one the program
    // configuration does not read.
    auto put = [&](const char* section, const char* key, const QString& value) {
        ASSERT_TRUE(writePrivateProfileString(QString::fromLatin1(section), QString::fromLatin1(key), value,
                                              programIni));
    };
    put("Log", "LogLevel", QStringLiteral("16"));
    put("Install", "MemberPasswordKey", QStringLiteral("0123456789ABCDEF"));
    CAppLog* log = CAppLog::GetInstance();
    // Holds only as long as nothing in this process has loaded the program configuration before.
    EXPECT_EQ(log->GetLogOption(), 255u); // the start value until the file is read
    config->Load();
    EXPECT_EQ(log->GetLogOption(), 16u);
    EXPECT_EQ(nomi::core::memberPasswordKey(), QStringLiteral("0123456789ABCDEF"));
    // The form without a key must use the one just loaded, so both calls give the same result.
    EXPECT_EQ(nomi::core::EncodeMemberPassword(QStringLiteral("pw")),
              nomi::core::EncodeMemberPassword(QStringLiteral("pw"), QStringLiteral("0123456789ABCDEF")));
    // The key is neither saved nor logged.
    ASSERT_TRUE(config->Save());
    // Read after both Load and Save, so that lines written by either are searched for the key.
    QFile logFile(log->CurrentLogFilePath());
    ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
    EXPECT_FALSE(logFile.readAll().contains("0123456789ABCDEF"));

    // The main window's log command: all bits, then back to LogLevel.
    EXPECT_TRUE(log->ToggleAllOptions());
    EXPECT_EQ(log->GetLogOption(), kLogAllOptions);
    EXPECT_FALSE(log->ToggleAllOptions());
    EXPECT_EQ(log->GetLogOption(), 16u);

    // A malformed key is not used.
    put("Install", "MemberPasswordKey", QStringLiteral("12345"));
    config->Load();
    EXPECT_TRUE(nomi::core::memberPasswordKey().isEmpty());
    EXPECT_TRUE(nomi::core::EncodeMemberPassword(QStringLiteral("pw")).isEmpty());
}
