/*
 * Loads, holds and saves the settings of the cash register, expanding the header's settings table
 * once into reads for Load and once into writes for Save. Load has to come first: until then Save
 * refuses and the destructor leaves the file alone. The table's settings live in memory under
 * m_mutex, while the colours and visibility per class and the reserve money go through the ini
 * functions at each call. The scanner model and the local serial number are stored outside
 * Nomi.ini.
 */
#include "core/config/cashierconfig.h"

#include "core/config/owneronlyfiles.h"

#include "core/crypto/crypto.h"
#include "core/log/applog.h"
#include "core/util/helpers.h"
#include "core/util/workfolder.h"
#include "platform/registry/keystore.h"

#include <atomic>

namespace {

// Kept out of the settings table on purpose of its use: Save walks only that table, so it does not
// write this key back.
const QString kMemberKeySection = QStringLiteral("Install");
const QString kMemberKeyName = QStringLiteral("MemberPasswordKey");

// Tells the program's configuration from others made beside it. It is null until GetInstance has
// run for the first time.
std::atomic<CCashierConfig*> g_instance{nullptr};

} // namespace

CCashierConfig* CCashierConfig::GetInstance() {
    // Destroyed by the exit handlers, which saves a loaded configuration.
    static CCashierConfig instance;
    // Stored after construction and again at each call, always with the same address, so the
    // repetition changes nothing.
    g_instance.store(&instance);
    return &instance;
}

// The path has to be set before GetFilePath can name the file to mark. No lock is needed, as no
// other thread can know the object yet.
CCashierConfig::CCashierConfig() {
    SetFilePath(nomi::core::workPath(QStringLiteral("NomiConfig/Nomi.ini")));
    // Nomi.ini holds default passwords and installation secrets.
    nomi::core::markOwnerOnlyFile(GetFilePath());
    m_scannerModel = nomi::platform::getPrivateProfileInt(QStringLiteral("SCAN_LOAD"), QStringLiteral("LOAD_ID"), 0,
                                                          scannerIniPath());
}

// IsLoaded releases the mutex before Save takes it. The mutex is not recursive, so holding it
// across both would deadlock.
CCashierConfig::~CCashierConfig() {
    // Only a configuration that was read goes back to the file: one that
    // never was holds start values, not the cashier's settings.
    if (IsLoaded())
        Save();
}

bool CCashierConfig::isProgramInstance() const { return g_instance.load() == this; }

QString CCashierConfig::scannerIniPath() const { return nomi::core::workPath(QStringLiteral("NomiBin/Scandock.ini")); }

// Reads everything under the lock, then applies the log level and the key after releasing it, from
// local copies. This way the log and the crypto functions are not called with m_mutex held.
void CCashierConfig::Load() {
    int logLevel = 0;
    QString memberKey;
    {
        std::lock_guard lock(m_mutex);
        BeginBatch();
// The saved flag is ignored here: settings that Save leaves out are read like the others.
#define NOMI_READ_INT(name, section, key, def, saved)                                              \
    ReadInt(QStringLiteral(section), QStringLiteral(key), m_##name, def);
#define NOMI_READ_TEXT(name, section, key, def, saved)                                             \
    ReadString(QStringLiteral(section), QStringLiteral(key), m_##name, QString::fromUtf16(def));
        NOMI_CASHIER_SETTINGS(NOMI_READ_INT, NOMI_READ_TEXT)
#undef NOMI_READ_INT
#undef NOMI_READ_TEXT
        ReadString(kMemberKeySection, kMemberKeyName, m_memberPasswordKey);
        CommitBatch();
        // Set under the same lock as the reads, so a thread that sees true also sees the values
        // from the file.
        m_loaded = true;
        logLevel = m_LogLevel;
        memberKey = m_memberPasswordKey;
    }
    // The log level and the member-password key apply to the whole process, so a separate
    // configuration must not change them.
    if (!isProgramInstance())
        return;
    // The log was created with the start value before the file was read;
    // the cashier's LogLevel applies from here on.
    CAppLog* log = CAppLog::GetInstance();
    log->ApplyLogLevel(logLevel);
    if (nomi::core::isDesKeyText(memberKey)) {
        nomi::core::setMemberPasswordKey(memberKey);
    } else {
        // An empty key takes the place of one that an earlier Load may have handed over. The
        // message names the section and key but not the value found.
        nomi::core::setMemberPasswordKey(QString());
        log->Write(QStringLiteral("Nomi.ini: [%1] %2 is missing or is not 16 hex digits; member passwords cannot be "
                                  "encoded")
                       .arg(kMemberKeySection, kMemberKeyName));
    }
}

bool CCashierConfig::IsLoaded() const {
    std::lock_guard lock(m_mutex);
    return m_loaded;
}

// Returns true only if each write and the final commit succeeded. The failure is logged after the
// lock is released.
bool CCashierConfig::Save() {
    QString error;
    bool ok = false;
    {
        std::lock_guard lock(m_mutex);
        if (!m_loaded) {
            error = QStringLiteral("the settings were never loaded");
        } else {
            BeginBatch();
            ok = true;
// The write stands before "&& ok" so that it runs even after an earlier failure; the other way
// round, one failed key would skip all that follow. CommitBatch below is placed first for the same
// reason, so the batch is always ended. LogLevel and LanguageTypeList are marked false and are not
// written.
#define NOMI_WRITE_INT(name, section, key, def, saved)                                             \
    if (saved)                                                                                     \
        ok = WriteInt(QStringLiteral(section), QStringLiteral(key), m_##name) && ok;
#define NOMI_WRITE_TEXT(name, section, key, def, saved)                                            \
    if (saved)                                                                                     \
        ok = WriteString(QStringLiteral(section), QStringLiteral(key), m_##name) && ok;
            NOMI_CASHIER_SETTINGS(NOMI_WRITE_INT, NOMI_WRITE_TEXT)
#undef NOMI_WRITE_INT
#undef NOMI_WRITE_TEXT
            ok = CommitBatch(&error) && ok;
        }
    }
    if (!ok)
        CAppLog::GetInstance()->Write(
            QStringLiteral("CCashierConfig::Save: %1 not written: %2").arg(GetFilePath(), error));
    return ok;
}

int CCashierConfig::GetUserTypeColor(int classId) {
    std::lock_guard lock(m_mutex);
    int value = 0;
    // Each class has a key of its own, for example UserType3 for class 3, with 0 as the default.
    // These keys are not in the settings table, so Load and Save pass them by.
    return ReadInt(QStringLiteral("Color"), QStringLiteral("UserType%1").arg(classId), value, 0);
}

bool CCashierConfig::SetUserTypeColor(int classId, int color) {
    std::lock_guard lock(m_mutex);
    return WriteInt(QStringLiteral("Color"), QStringLiteral("UserType%1").arg(classId), color);
}

int CCashierConfig::GetPCClassVisible(int pcClassId) {
    std::lock_guard lock(m_mutex);
    int value = 0;
    // The default is 1 here, unlike the colours: a class without an entry counts as visible.
    return ReadInt(QStringLiteral("Monitor"), QStringLiteral("PCClassType%1").arg(pcClassId), value, 1);
}

bool CCashierConfig::SetPCClassVisible(int pcClassId, int visible) {
    std::lock_guard lock(m_mutex);
    return WriteInt(QStringLiteral("Monitor"), QStringLiteral("PCClassType%1").arg(pcClassId), visible);
}

int CCashierConfig::GetDynamicReserveMoney() {
    std::lock_guard lock(m_mutex);
    int value = 0;
    // A different key from the table's DynamicReserve, and not held in a member.
    return ReadInt(QStringLiteral("Duty"), QStringLiteral("DynamicReserveMoney"), value, 0);
}

bool CCashierConfig::SetDynamicReserveMoney(int amount) {
    std::lock_guard lock(m_mutex);
    return WriteInt(QStringLiteral("Duty"), QStringLiteral("DynamicReserveMoney"), amount);
}

int CCashierConfig::GetPrintTicketCredit(int memberFlag) const {
    // Any flag other than 0 selects the member setting. No lock is taken here, because the
    // generated getters take the mutex themselves and a second lock on the same thread would
    // deadlock.
    return memberFlag != 0 ? GetPrintTicketCreditMember() : GetPrintTicketCreditTemp();
}

int CCashierConfig::GetPrintTicketReturn(int memberFlag) const {
    return memberFlag != 0 ? GetPrintTicketReturnMember() : GetPrintTicketReturnTemp();
}

int CCashierConfig::GetPrintTicketBundleTime(int memberFlag) const {
    return memberFlag != 0 ? GetPrintTicketBTMember() : GetPrintTicketBTTemp();
}

QString CCashierConfig::GetCaptureImagePath() const {
    const QString folder = nomi::core::workPath(QStringLiteral("CaptureImages/"));
    // Done at each call, so a folder removed while the program runs is made again.
    nomi::core::CreateDirectoryIfMissing(folder);
    return folder;
}

QString CCashierConfig::GetPhotoCenterAddress() const {
    std::lock_guard lock(m_mutex);
    return m_photoCenterAddress;
}

void CCashierConfig::SetPhotoCenterAddress(const QString& address) {
    std::lock_guard lock(m_mutex);
    m_photoCenterAddress = address;
}

int CCashierConfig::GetScannerModel() const {
    std::lock_guard lock(m_mutex);
    return m_scannerModel;
}

// The new model applies in memory even when the file cannot be written; the result speaks only of
// the file.
bool CCashierConfig::SetScannerModel(int model) {
    {
        std::lock_guard lock(m_mutex);
        m_scannerModel = model;
    }
    return nomi::platform::writePrivateProfileString(QStringLiteral("SCAN_LOAD"), QStringLiteral("LOAD_ID"),
                                                     QString::number(model), scannerIniPath());
}

int CCashierConfig::GetNextLocalSerialNo() {
    // 999999 or above (as an unsigned number, so negative values too)
    // starts again: the numbers always fit six characters.
    auto next = [](int current) {
        // For example 0 gives 1, 999998 gives 999999, and 999999 gives 1 again. A stored -1
        // becomes 4294967295 as an unsigned number and so also gives 1.
        const unsigned int value = static_cast<unsigned int>(current);
        return static_cast<int>((value >= 999999u ? 0u : value) + 1u);
    };
    nomi::platform::Profile profile;
    // Reading, counting up and storing happen in one step of the profile, so that two processes do
    // not draw the same number.
    std::optional<int> serial =
        profile.updateProfileInt(QStringLiteral("NetBarInfo"), QStringLiteral("LocalSerialNo"), 0, next);
    if (!serial) {
        // Storing failed, so the number is worked out from the profile's present value, and the
        // caller still gets one within the range.
        serial = next(profile.getProfileInt(QStringLiteral("NetBarInfo"), QStringLiteral("LocalSerialNo"), 0));
        CAppLog::GetInstance()->Write(
            QStringLiteral("GetNextLocalSerialNo: the serial number %1 could not be stored").arg(*serial));
    }
    // The lock covers only the remembered number; it is not held while the profile is accessed.
    std::lock_guard lock(m_mutex);
    m_localSerialNo = *serial;
    return *serial;
}

int CCashierConfig::GetLocalSerialNo() const {
    // Gives the number this object drew last, without looking at the profile, where another
    // process may have gone further.
    std::lock_guard lock(m_mutex);
    return m_localSerialNo;
}
