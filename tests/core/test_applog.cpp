// The program log: folder, banner, option bits, file count and the masking
// of secrets.

#include "core/config/cashierconfig.h"
#include "core/log/applog.h"
#include "core/log/logmask.h"
#include "core/util/workfolder.h"
#include "platform/toolkit/clock.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace nomi::core;

namespace {

QString workFolderForTest() { return QStringLiteral(NOMI_TEST_BINARY_DIR "/work-applog"); }

class LogWorkFolder : public ::testing::Environment {
public:
    void SetUp() override {
        QDir(workFolderForTest()).removeRecursively();
        QDir().mkpath(workFolderForTest());
        setWorkFolder(workFolderForTest());
    }
};

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new LogWorkFolder);

QString logText() {
    QFile file(CAppLog::GetInstance()->CurrentLogFilePath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

TEST(AppLog, FolderBannerAndVersion) {
    CAppLog* log = CAppLog::GetInstance();
    EXPECT_EQ(log, CAppLog::GetInstance());
    EXPECT_EQ(log->GetLogPath(), workFolderForTest() + QStringLiteral("/NomiLog"));
    EXPECT_EQ(log->GetLogOption(), 255u); // the settings' start value
    // "3, 0, 0, 1" is kept as "3.0.0.1".
    EXPECT_FALSE(log->GetProductVersion().contains(QLatin1Char(',')));
    EXPECT_EQ(log->GetProductVersion().split(QLatin1Char('.')).size(), 4);
    EXPECT_FALSE(log->GetComments().isEmpty());
    const QString text = logText();
    EXPECT_TRUE(text.contains(QStringLiteral("**                  Nomi(%1)                     **")
                                  .arg(log->GetProductVersion())));
    EXPECT_EQ(text.count(QLatin1String("*******************************************************")), 2);
}

TEST(AppLog, OptionBitsGateTheKindsOfLines) {
    CAppLog* log = CAppLog::GetInstance();
    struct Kind {
        quint32 bit;
        const char* line;
    } kinds[] = {{kLogCenterRequests, "URL line"}, {kLogSql, "GetRoundType:select 1"},
                 {kLogRequestParams, "P-memberId:42"}, {kLogResponseFields, "R-Status:00"}};
    for (quint32 option : {255u, 16u, kLogAllOptions}) {
        log->SetLogOption(option);
        const QString tag = QStringLiteral(" option %1").arg(option);
        for (const Kind& k : kinds)
            log->Write(QString::fromLatin1(k.line) + tag, k.bit);
        log->Write(QStringLiteral("always") + tag);
        const QString text = logText();
        for (const Kind& k : kinds)
            EXPECT_EQ(text.contains(QString::fromLatin1(k.line) + tag), (option & k.bit) != 0) << k.line << option;
        EXPECT_TRUE(text.contains(QStringLiteral("always") + tag));
    }
    log->SetLogOption(255);
}

TEST(AppLog, SecretsNeverReachTheFile) {
    CAppLog* log = CAppLog::GetInstance();
    log->SetLogOption(kLogAllOptions);
    log->Write(QStringLiteral("P-password:8f14e45fceea167a"), kLogRequestParams);
    log->Write(QStringLiteral("R-epwd:0011223344556677"), kLogResponseFields);
    log->WriteFormat(kLogCenterRequests, "Synchronize URL = http://h:8080/x.jsp?mode=1&psk=%s&netBarId=%d",
                     "SECRETPSK1234567", 12);
    log->Write(QStringLiteral("P-memberId:000000000042"), kLogRequestParams);
    const QString text = logText();
    EXPECT_FALSE(text.contains(QLatin1String("8f14e45fceea167a")));
    EXPECT_FALSE(text.contains(QLatin1String("0011223344556677")));
    EXPECT_FALSE(text.contains(QLatin1String("SECRETPSK1234567")));
    EXPECT_TRUE(text.contains(QLatin1String("P-password:******")));
    EXPECT_TRUE(text.contains(QLatin1String("psk=******&netBarId=12")));
    EXPECT_TRUE(text.contains(QLatin1String("P-memberId:000000000042")));
    log->SetLogOption(255);
}

TEST(AppLog, KeepsAtMostSevenFiles) {
    CAppLog* log = CAppLog::GetInstance();
    nomi::platform::ManualClock clock(QDateTime(QDate(2024, 1, 1), QTime(12, 0)));
    log->SetClock(&clock);
    for (int day = 0; day < 10; ++day) {
        log->Write(QStringLiteral("day %1").arg(day));
        clock.advance(std::chrono::hours(24));
    }
    log->SetClock(nullptr);
    const QStringList files = QDir(log->GetLogPath()).entryList(QDir::Files);
    EXPECT_EQ(files.size(), 7) << files.join(QLatin1Char(' ')).toStdString();
}

TEST(LogMask, SecretNames) {
    for (const char* name : {"password", "Password", "cardPwd", "epwd", "epsk", "psk", "NetBarPSK", "BossPwd",
                             "clientPassword", "CasherPwd", "credential", "key", "MemberPasswordKey", "newPassword"})
        EXPECT_TRUE(isSecretParameterName(QString::fromLatin1(name))) << name;
    for (const char* name : {"memberId", "timePass", "MAC", "PasswordType", "TempPasswordType", "AllowChangePwd",
                             "KeyString", "serialNo", "netBarId", ""})
        EXPECT_FALSE(isSecretParameterName(QString::fromLatin1(name))) << name;
    EXPECT_EQ(maskSecretValue(QStringLiteral("Password"), QStringLiteral("ABCDEF0123456789")), QStringLiteral("******"));
    EXPECT_EQ(maskSecretValue(QStringLiteral("Password"), QString()), QString());
    EXPECT_EQ(maskSecretValue(QStringLiteral("memberId"), QStringLiteral("42")), QStringLiteral("42"));
}

TEST(LogMask, Lines) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"P-Password:ABCDEF0123456789", "P-Password:******"},
        {"R-epsk:ABCDEF0123456789", "R-epsk:******"},
        {"P-Password:", "P-Password:"},
        {"P-memberId:42", "P-memberId:42"},
        {"P-timePass:000120", "P-timePass:000120"},
        {"http://h/a.jsp?psk=abc&netBarId=1", "http://h/a.jsp?psk=******&netBarId=1"},
        {"login user=boss pwd=1234 ok", "login user=boss pwd=****** ok"},
        {"a?Password=x&cardPwd=y&n=2", "a?Password=******&cardPwd=******&n=2"},
        {"plain line without pairs", "plain line without pairs"},
        {"GetRoundType:select KeyValue1 from systemconfig where KeyString=?", 
         "GetRoundType:select KeyValue1 from systemconfig where KeyString=?"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(maskSecretsInText(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;
}

// Customers' personal data in the center's request and answer lines: one
// row per kind of field, through the line guard and the value function the
// center link uses.
TEST(LogMask, PersonalData) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"P-personalId:440301198507231455", "P-personalId:****1455"},
        {"R-PersonalId:850723145532      ", "R-PersonalId:****5532"},
        {"P-oldPersonalId:A1234567", "P-oldPersonalId:****4567"},
        {"R-idNumber:110101199001011234", "R-idNumber:****1234"},
        {"P-certificateNo:G12345678", "P-certificateNo:****5678"},
        {"P-personalId:123", "P-personalId:****"},
        {"P-userName:NUR AINA BINTI KAMAL", "P-userName:N*"},
        {"R-username:李小明", "R-username:李*"},
        {"R-memberName:ZHANG", "R-memberName:Z*"},
        {"R-cardRealName:王芳", "R-cardRealName:王*"},
        {"P-name:Boss", "P-name:B*"},
        {"P-address:1 Main Street, Springfield", "P-address:(dropped)"},
        {"R-Address:北京市海淀区", "R-Address:(dropped)"},
        {"P-Tel:13800138000", "P-Tel:(dropped)"},
        {"R-agentMobilePhone:13800138000", "R-agentMobilePhone:(dropped)"},
        {"P-email:a@b.c", "P-email:(dropped)"},
        {"P-address:", "P-address:"},
        {"R-memberId:42", "R-memberId:42"},
        {"R-className:VIP", "R-className:VIP"},
        {"R-idType:12", "R-idType:12"},
        {"GET photo.jsp?idNumber=440301198507231455&netBarId=7", "GET photo.jsp?idNumber=****1455&netBarId=7"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(maskSecretsInText(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    EXPECT_EQ(maskLoggedValue(QStringLiteral("Password"), QStringLiteral("x")), QStringLiteral("******"));
    EXPECT_EQ(maskLoggedValue(QStringLiteral("personalId"), QStringLiteral("440301198507231455")),
              QStringLiteral("****1455"));
    // A name outside the basic plane keeps its whole first character.
    EXPECT_EQ(maskLoggedValue(QStringLiteral("name"), QStringLiteral("\U00020000x")), QStringLiteral("\U00020000*"));
}

// Every line of the desk's log that can carry an ID number, as the code
// writes it: an account that is one (lookups, uploads, the real-name
// interfaces, photos), the real-name check's serial, a registration's audit
// id. The number is cut to its last four characters wherever it stands;
// numbers that are no ID number stay whole.
TEST(LogMask, EveryLineThatCanCarryAnIdNumber) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"P-serialNum:110101199001011234", "P-serialNum:****1234"},
        {"P-serialNum:11010519491231002X  ", "P-serialNum:****002X"},
        {"R-serialNum:110101900101123", "R-serialNum:****1123"},
        {"P-netId:440306198503151234", "P-netId:****1234"},
        {"P-auditId:110101199001", "P-auditId:****"},
        {"download picture 110108198506120011.jpg success!", "download picture ****0011.jpg success!"},
        {"error: download picture failure! 110108198506120011.jpg", "error: download picture failure! ****0011.jpg"},
        {"download: http://127.0.0.1:8080/interface/downloadPhoto.jsp?netBarId=7&domainId=1&memberNo=110105199003150017",
         "download: http://127.0.0.1:8080/interface/downloadPhoto.jsp?netBarId=7&domainId=1&memberNo=****0017"},
        {"error: open file error! /opt/nomi/CaptureImages/110105199003150017.jpg",
         "error: open file error! /opt/nomi/CaptureImages/****0017.jpg"},
        {"error: no photo for the account \"110105199003150017\" (not a file name)",
         "error: no photo for the account \"****0017\" (not a file name)"},
        {"补传断网结账的用户 110101199501011111 ", "补传断网结账的用户 ****1111 "},
        {"补传断网结账失败,保留记录,netID=110101199501012222, status=-1", "补传断网结账失败,保留记录,netID=****2222, status=-1"},
        {"充值修正->充值成功: netID=110101199501013333, oldMoney=1.00, newMoney=2.00",
         "充值修正->充值成功: netID=****3333, oldMoney=1.00, newMoney=2.00"},
        {"CRealNameBase::OnForceCheckOut 110101199501014444,T01,10.0.0.5,1",
         "CRealNameBase::OnForceCheckOut ****4444,T01,10.0.0.5,1"},
        // The same numbers in other shapes: grouped by blanks or dashes, in
        // full-width digits, glued to letters.
        {"P-serialNum:110101 19900101 1234", "P-serialNum:****1234"},
        {"netID=1101-0119-9001-0112-34, status=-1", "netID=****1234, status=-1"},
        {"用户 １１０１０１１９９００１０１１２３４ 结账", "用户 ****1234 结账"},
        {"用户１１０１０５１９４９１２３１００２Ｘ", "用户****002X"},
        {"download picture ID110108198506120011.jpg success!", "download picture ID****0011.jpg success!"},
        {"account=u110101199001011234x", "account=u****1234x"},
        {"error: status 0 110101199001011234", "error: status 0 ****1234"},
        // ID document fields whatever the number's shape: 13 digits, a
        // passport, a permit, with blanks, dashes or full-width digits.
        {"P-PersonalId:0050000066051     ", "P-PersonalId:****6051"},
        {"R-personalId:E12345678", "R-personalId:****5678"},
        {"P-passportNo:E 1234-5678", "P-passportNo:****5678"},
        {"P-permitNo:Ｈ１２３４５６７８９", "P-permitNo:****6789"},
        {"P-idCardNo:0050-0000-66051", "P-idCardNo:****6051"},
        // Not ID numbers: a time with milliseconds, a reference, an amount,
        // a member id, card accounts (a photo's too), a date beside a number.
        {"tranTime=20261217223300123 refNo=100001", "tranTime=20261217223300123 refNo=100001"},
        {"P-memberId:123456789012345678", "P-memberId:123456789012345678"},
        {"P-creditAmount:000000010000 P-cashPay:1000-2000", "P-creditAmount:000000010000 P-cashPay:1000-2000"},
        {"2026-12-18 06:32:39 refNo=4711 amount=1,000,000", "2026-12-18 06:32:39 refNo=4711 amount=1,000,000"},
        {"download picture 0000001001.jpg success!", "download picture 0000001001.jpg success!"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(maskSecretsInText(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

// The fields that may hold an ID number of any shape (a passport, the
// demo's 13 digits), by their names: an account, a photo's member number,
// the real-name systems' ids. Cut from the first line on, with nothing
// learnt before: the guard of every line does it by the field's name.
TEST(LogMask, FieldsThatMayHoldAnIdNumberAreCutWhateverItsShape) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"P-serialNum:       0050000066051", "P-serialNum:****6051"},
        {"P-SerialNum:0E12345678", "P-SerialNum:****5678"},
        {"R-serialNum:E12345678           ", "R-serialNum:****5678"},
        {"R-serailNum:0050000066051", "R-serailNum:****6051"},
        {"R-auditId:0E12345678  ", "R-auditId:****"},
        {"R-auditId:            ", "R-auditId:            "},
        {"R-rzxId:E12345678", "R-rzxId:****5678"},
        {"R-glwId:0050000066051", "R-glwId:****6051"},
        {"R-MgId:G1234567", "R-MgId:****4567"},
        {"R-otherId:H12345", "R-otherId:****2345"},
        {"补传断网结账失败,保留记录,netID=0050000066051, status=-1", "补传断网结账失败,保留记录,netID=****6051, status=-1"},
        {"充值修正->充值成功: netID=0E12345678, oldMoney=1.00", "充值修正->充值成功: netID=****5678, oldMoney=1.00"},
        {"download: http://h/interface/downloadPhoto.jsp?netBarId=7&domainId=1&memberNo=0E12345678",
         "download: http://h/interface/downloadPhoto.jsp?netBarId=7&domainId=1&memberNo=****5678"},
        {"P-serialNum:A1001", "P-serialNum:****1001"},
        // Not such fields: kept.
        {"P-serialNumType:1", "P-serialNumType:1"},
        {"R-serialNo:000042", "R-serialNo:000042"},
        {"P-cardSerial:00001234", "P-cardSerial:00001234"},
        {"R-cardId:000000002001", "R-cardId:000000002001"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(maskSecretsInText(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

// A field of a packed record is cut where it stands: the same width, its
// padding kept, so that the fields after it stay in their places; a line
// that knows which value is the number cuts it wherever it stands.
TEST(LogMask, CutInPlaceAndWithinALine) {
    struct Case {
        const char* in;
        const char* out;
    } inPlace[] = {
        {"      0E12345678", "      ******5678"},
        {"0050000066051     ", "*********6051     "},
        {"E 1234-5678", "* ****-5678"},
        {"Ｅ１２３４５６７８", "*****５６７８"},
        {"1234", "****"},
        {"    ", "    "},
        {"", ""},
    };
    for (const Case& c : inPlace)
        EXPECT_EQ(cutIdNumberInPlace(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    EXPECT_EQ(cutIdNumberIn(QStringLiteral("error: open file error! /w/CaptureImages/temp_0E12345678.data"),
                            QStringLiteral("0E12345678")),
              QStringLiteral("error: open file error! /w/CaptureImages/temp_****5678.data"));
    EXPECT_EQ(cutIdNumberIn(QStringLiteral("camera: no picture for /w/e12345678.jpg"), QStringLiteral("E12345678")),
              QStringLiteral("camera: no picture for /w/****5678.jpg"));
    EXPECT_EQ(cutIdNumberIn(QStringLiteral("nothing to cut"), QStringLiteral("  ")), QStringLiteral("nothing to cut"));
}
