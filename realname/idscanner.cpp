/*
 * Calls a scanner library through function pointers bound by name and turns the fixed-width record
 * it fills into QString fields. Open binds the pointers and opens the device; until a binding has
 * succeeded, scanning and reading answer 0. Recognise and ReadCard take the same path: support
 * check, ClearResult, a library call into a zeroed record, then fillFrom.
 */
#include "realname/idscanner.h"

#include "platform/text/codepage.h"
#include "platform/toolkit/partloader.h"

#include <QByteArray>

#include <array>
#include <cstring>

namespace nomi::realname {

namespace {

// Offsets and widths are in bytes. The two bytes between the name's end at 20 and the number's
// start at 22 are skipped; the issuer ends at 332 + 40 = 372, exactly kScanRecordSize, so no field
// may reach further.
constexpr ScanRecordField kName{0, 20};
constexpr ScanRecordField kIdNumber{22, 40};
constexpr ScanRecordField kNation{62, 20};
constexpr ScanRecordField kBirthDate{82, 10};
constexpr ScanRecordField kAddress{92, 200};
constexpr ScanRecordField kValidFrom{292, 10};
constexpr ScanRecordField kValidTo{302, 30};
constexpr ScanRecordField kIssuer{332, 40};

// A field up to its first zero byte or its end.
QString fieldText(const char* record, ScanRecordField f)
{
    const char* start = record + f.offset;
    // The search stops at the field's width, so a text that fills its field without a zero, such
    // as a 10-byte date at 82, does not run on into the address at 92.
    const void* zero = std::memchr(start, 0, size_t(f.width));
    const int length = zero ? int(static_cast<const char*>(zero) - start) : f.width;
    return nomi::platform::fromAnsi(QByteArray(start, length));
}

} // namespace

struct CIdScanner::Api {
    uint32_t (*openDevice)();
    uint32_t (*scanImage)(int32_t, const char*);
    uint32_t (*recogniseImage)(int32_t, void*, const char*);
    uint32_t (*isSupportRecognise)(int32_t);
    uint32_t (*closeDevice)();
    uint32_t (*isSupportReader)();
    uint32_t (*readCard)(void*, const char*);
};

CIdScanner::CIdScanner(QString libraryPath, std::function<void(const QString&)> log)
    : m_path(std::move(libraryPath)), m_log(std::move(log))
{
}

CIdScanner::~CIdScanner()
{
    // Close calls through m_api, so it has to run before the table is deleted.
    if (opened)
        Close();
    delete m_api;
}

bool CIdScanner::bind()
{
    if (m_api)
        return true;
    nomi::platform::PartLibrary& library = nomi::platform::SharedPart(
        QStringLiteral("the scanner library"), m_path, {},
        {"OpenDevice", "ScanImage", "RecogniseImage", "IsSupportRecognise", "CloseDevice", "IsSupportReader",
         "ReadCard"});
    if (!library.Load()) {
        m_log(QStringLiteral("Can't load the scanner library %1.").arg(m_path));
        return false;
    }
    // Each missing name gets its own log line, as the null check comes after all seven lookups.
    auto entry = [&](const char* name) {
        void* p = library.Address(name);
        if (!p)
            m_log(QStringLiteral("The scanner library has no %1.").arg(QLatin1String(name)));
        return p;
    };
    Api api{};
    api.openDevice = reinterpret_cast<decltype(api.openDevice)>(entry("OpenDevice"));
    api.scanImage = reinterpret_cast<decltype(api.scanImage)>(entry("ScanImage"));
    api.recogniseImage = reinterpret_cast<decltype(api.recogniseImage)>(entry("RecogniseImage"));
    api.isSupportRecognise = reinterpret_cast<decltype(api.isSupportRecognise)>(entry("IsSupportRecognise"));
    api.closeDevice = reinterpret_cast<decltype(api.closeDevice)>(entry("CloseDevice"));
    api.isSupportReader = reinterpret_cast<decltype(api.isSupportReader)>(entry("IsSupportReader"));
    api.readCard = reinterpret_cast<decltype(api.readCard)>(entry("ReadCard"));
    if (!api.openDevice || !api.scanImage || !api.recogniseImage || !api.isSupportRecognise || !api.closeDevice ||
        !api.isSupportReader || !api.readCard)
        return false;
    // m_api is set only when all seven entries were found, so a non-null m_api is enough for the
    // other methods to call any of them.
    m_api = new Api(api);
    return true;
}

int CIdScanner::Open()
{
    opened = bind() ? int(m_api->openDevice()) : 0;
    return opened;
}

int CIdScanner::Close()
{
    if (!opened || !m_api)
        return 0;
    // Cleared before the call, so a second Close, or the destructor after it, does not close the
    // device again.
    opened = 0;
    return int(m_api->closeDevice());
}

int CIdScanner::ScanImage(int type, const QString& imagePath)
{
    if (!m_api)
        return 0;
    const int result = int(m_api->scanImage(type, nomi::platform::toAnsi(imagePath).constData()));
    if (result == 0)
        m_log(QStringLiteral("Can't ScanImage."));
    return result;
}

int CIdScanner::Recognise(int type, const QString& imagePath)
{
    if (!m_api)
        return 0;
    if (m_api->isSupportRecognise(type) == 0) {
        m_log(QStringLiteral("Is not support recognise IdType = %1.").arg(type));
        return 0;
    }
    // Clearing comes after the support check: an unsupported type leaves the earlier fields as
    // they were, while a failed recognition leaves them empty.
    ClearResult();
    // Starts as zeros, so a field the library does not write reads as empty text.
    std::array<char, kScanRecordSize> record{};
    const int result = int(m_api->recogniseImage(type, record.data(), nomi::platform::toAnsi(imagePath).constData()));
    if (result == 0) {
        m_log(QStringLiteral("Can't RecogniseImage."));
        return 0;
    }
    fillFrom(record.data());
    return result;
}

int CIdScanner::ReadCard(const QString& imagePath)
{
    if (!m_api)
        return 0;
    if (m_api->isSupportReader() == 0) {
        m_log(QStringLiteral("Is not support Reader IdType."));
        return 0;
    }
    ClearResult();
    std::array<char, kScanRecordSize> record{};
    const int result = int(m_api->readCard(record.data(), nomi::platform::toAnsi(imagePath).constData()));
    if (result == 0) {
        m_log(QStringLiteral("Can't RecogniseImage."));
        return 0;
    }
    fillFrom(record.data());
    return result;
}

void CIdScanner::ClearResult()
{
    sexFlag = 0;
    name.clear();
    idNumber.clear();
    nation.clear();
    birthDate.clear();
    address.clear();
    validFrom.clear();
    validTo.clear();
    issuer.clear();
}

void CIdScanner::fillFrom(const char* record)
{
    name = fieldText(record, kName);
    idNumber = fieldText(record, kIdNumber);
    nation = fieldText(record, kNation);
    birthDate = fieldText(record, kBirthDate);
    address = fieldText(record, kAddress);
    validFrom = fieldText(record, kValidFrom);
    validTo = fieldText(record, kValidTo);
    issuer = fieldText(record, kIssuer);
    // Worked out from the number just read, so this must follow the idNumber assignment.
    sexFlag = SexFlagOf(idNumber);
}

int CIdScanner::SexFlagOf(const QString& idNumber)
{
    QString number = idNumber.trimmed();
    // "123456789012345" becomes "12345619789012345": the last digit moves from index 14 to index
    // 16, where the odd 5 gives 0; a final 4 would give 1.
    if (number.size() == 15)
        number.insert(6, QStringLiteral("19"));
    // A number that is too short, or has no digit there, also gives 0, so 0 does not prove an odd
    // digit.
    if (number.size() < 17 || !number.at(16).isDigit())
        return 0;
    return number.at(16).digitValue() % 2 == 0 ? 1 : 0;
}

} // namespace nomi::realname
