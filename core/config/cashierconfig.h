#pragma once
// CCashierConfig: the settings of this cash register, kept in
// "<work folder>/NomiConfig/Nomi.ini".
//
// A singleton created on first use, loaded once at start-up (Load), edited
// in memory by the settings pages and written back as a whole by Save.
// Save and the destructor write only a configuration that was loaded, so a
// start-up that fails before the settings were read never replaces the
// cashier's file with defaults.
//
// The getters and setters of the plain settings are generated from the
// table below: Get<Name>() / Set<Name>(value), without file access. The
// Color section's keys carry the suffix "Color" (GetOnLineColor ...), as
// "LittleMoney" is also a key of the Monitor section.
//
// Thread-safe: workers read settings while the UI thread may change them.

#include "core/config/inisettings.h"

#include <QString>

#include <mutex>

// X(name, section, key, default, saved) for int settings and
// T(name, section, key, default, saved) for text settings, in file order.
#define NOMI_CASHIER_SETTINGS(X, T)                                                                \
    X(LogLevel, "Log", "LogLevel", 255, false)                                                     \
    X(PopMsgBox, "Nomi", "PopMsgBox", 1, true)                                                     \
    X(UseOurReader, "Nomi", "UseOurReader", 0, true)                                               \
    X(OperationAfterSwipingCard, "Nomi", "OperationAfterSwipingCard", 1, true)                     \
    X(EnmergencyVisible, "Nomi", "EnmergencyVisible", 0, true)                                     \
    X(ShowLastUserNetId, "Nomi", "ShowLastUserNetId", 1, true)                                     \
    X(MsgLeftBottom, "Nomi", "MsgLeftBottom", 0, true)                                             \
    X(MsgAutoHide, "Nomi", "MsgAutoHide", 1, true)                                                 \
    X(ShowLocalModeButton, "Nomi", "ShowLocalModeButton", 0, true)                                 \
    X(OperationAfterEnter, "Nomi", "OperationAfterEnter", 0, true)                                 \
    X(OperationAfterDClick, "Nomi", "OperationAfterDClick", 2, true)                               \
    T(LanguageTypeList, "Nomi", "LanguageTypeList", u"Chinese(Simple)|English", false)             \
    X(LanguageType, "Nomi", "LanguageType", 0, true)                                               \
    X(PasswordType, "Register", "PasswordType", 0, true)                                           \
    T(DefPassword, "Register", "DefPassword", u"", true)                                           \
    X(TempPasswordType, "Register", "TempPasswordType", 0, true)                                   \
    T(TempDefPassword, "Register", "TempDefPassword", u"", true)                                   \
    X(DefUserClassID, "Register", "DefUserClassID", 0, true)                                       \
    X(DefIDTypeId, "Register", "DefIDTypeId", 11, true)                                            \
    X(RegisterAge, "Register", "RegisterAge", 0, true)                                             \
    X(RegisterMoney, "Register", "RegisterMoney", 0, true)                                         \
    X(MemberHasCard, "Register", "MemberHasCard", 0, true)                                         \
    X(CheckIDCardNumber, "Register", "CheckIDCardNumber", 1, true)                                 \
    X(CashRegisterID, "CashRegister", "CashRegisterID", 1, true)                                   \
    X(StoreID, "CashRegister", "StoreID", 1, true)                                                 \
    X(DynamicReserve, "Duty", "DynamicReserve", 0, true)                                           \
    X(ShiftReportType, "Duty", "ShiftReportType", 0, true)                                         \
    T(Shift1, "ShiftSet", "Shift1", u"0-8", true)                                                  \
    T(Shift2, "ShiftSet", "Shift2", u"8-16", true)                                                 \
    T(Shift3, "ShiftSet", "Shift3", u"16-24", true)                                                \
    T(ShiftName1, "ShiftSet", "ShiftName1", u"早班", true)                                         \
    T(ShiftName2, "ShiftSet", "ShiftName2", u"中班", true)                                         \
    T(ShiftName3, "ShiftSet", "ShiftName3", u"晚班", true)                                         \
    X(ShiftCount, "ShiftSet", "ShiftCount", 3, true)                                               \
    X(PrintShiftReport, "ShiftSet", "PrintShiftReport", 0, true)                                   \
    X(ShowShiftTotalInfo, "ShiftSet", "ShowShiftTotalInfo", 1, true)                               \
    X(EditPayOut, "ShiftSet", "EditPayOut", 1, true)                                               \
    X(AllowNextDutyMoney, "ShiftSet", "AllowNextDutyMoney", 1, true)                               \
    X(EnableTTS, "TTS", "EnableTTS", 0, true)                                                      \
    X(TTSVol, "TTS", "TTSVol", 100, true)                                                          \
    X(TTSVoice, "TTS", "TTSVoice", 0, true)                                                        \
    X(RefundmentTime, "Refundment", "RefundmentTime", 30, true)                                    \
    X(OpenAfterSave, "Monitor", "OpenAfterSave", 1, true)                                          \
    X(LittleMoney, "Monitor", "LittleMoney", 50, true)                                             \
    X(PauseRevMsg, "Monitor", "PauseRevMsg", 0, true)                                              \
    X(ShowAllComputer, "Monitor", "ShowAllComputer", 1, true)                                      \
    X(OpenAfterEnter, "Monitor", "OpenAfterEnter", 1, true)                                        \
    X(FontType, "Monitor", "FontType", 0, true)                                                    \
    X(OnLineColor, "Color", "OnLine", 16711680, true)                                              \
    X(OffLineColor, "Color", "OffLine", 255, true)                                                 \
    X(LockScreenColor, "Color", "LockScreen", 65280, true)                                         \
    X(BirthDayColor, "Color", "BirthDay", 0, true)                                                 \
    X(BlackColor, "Color", "Black", 0, true)                                                       \
    X(VIPColor, "Color", "VIP", 0, true)                                                           \
    X(ConflictColor, "Color", "Conflict", 0, true)                                                 \
    X(NoRecordColor, "Color", "NoRecord", 0, true)                                                 \
    X(LittleMoneyColor, "Color", "LittleMoney", 0, true)                                           \
    X(ThiefColor, "Color", "Thief", 255, true)                                                     \
    X(SuspendColor, "Color", "Suspend", 0, true)                                                   \
    X(UnLockColor, "Color", "UnLock", 0, true)                                                     \
    X(BundTimeColor, "Color", "BundTime", 16711808, true)                                          \
    X(FontSize, "Print", "FontSize", 9, true)                                                      \
    X(PrintTicketOpenMember, "Print", "PrintTicketOpenMember", 0, true)                            \
    X(PrintTicketCreditMember, "Print", "PrintTicketCreditMember", 0, true)                        \
    X(PrintTicketBTMember, "Print", "PrintTicketBTMember", 0, true)                                \
    X(PrintTicketReturnMember, "Print", "PrintTicketReturnMember", 0, true)                        \
    X(PrintTicketOpenTemp, "Print", "PrintTicketOpenTemp", 0, true)                                \
    X(PrintTicketCreditTemp, "Print", "PrintTicketCreditTemp", 0, true)                            \
    X(PrintTicketBTTemp, "Print", "PrintTicketBTTemp", 0, true)                                    \
    X(PrintTicketReturnTemp, "Print", "PrintTicketReturnTemp", 0, true)                            \
    X(UpLoadIDImage, "UploadImage", "UpLoadIDImage", 1, true)                                      \
    X(UploadPersonImage, "UploadImage", "UploadPersonImage", 1, true)                              \
    X(IDImageDrvId, "UploadImage", "IDImageDrvId", 0, true)                                        \
    X(PersonImageDrvId, "UploadImage", "PersonImageDrvId", 1, true)                                \
    T(SeatBitmapPath, "SeatPlan", "SeatBitmapPath", u"", true)                                     \
    X(DisplayType, "SeatPlan", "DisplayType", 0, true)                                             \
    X(ReturnAction, "Credit", "ReturnAction", 0, true)                                             \
    X(JXCPayCash, "JXC", "JXCPayCash", 1, true)                                                    \
    X(CreditAndReturnFolderState, "UI", "CreditAndReturnFolderState", 0, true)                     \
    X(CreditFolderState, "UI", "CreditFolderState", 0, true)                                       \
    X(ReturnFolderState, "UI", "ReturnFolderState", 0, true)

class CCashierConfig : public CIniSettings {
public:
    // The configuration, created on first use (not loaded) and saved (when
    // it was loaded) at program end.
    static CCashierConfig* GetInstance();

    // A configuration on "<work folder>/NomiConfig/Nomi.ini" with every
    // setting at its start value; reads only the scanner model. The
    // program uses GetInstance; tests may make their own.
    CCashierConfig();
    ~CCashierConfig() override;

    // Reads every key of the table (and the installation's member-password
    // key). For the program's configuration, the log level takes effect at
    // once and the member-password key is handed to the crypto functions.
    void Load();
    bool IsLoaded() const;

    // Writes every key marked saved. Refused (false, file untouched) when
    // the configuration was never loaded; false when the file could not be
    // written.
    bool Save();

#define NOMI_CASHIER_INT_ACCESSORS(name, section, key, def, saved)                                 \
    int Get##name() const {                                                                        \
        std::lock_guard lock(m_mutex);                                                             \
        return m_##name;                                                                           \
    }                                                                                              \
    void Set##name(int value) {                                                                    \
        std::lock_guard lock(m_mutex);                                                             \
        m_##name = value;                                                                          \
    }
#define NOMI_CASHIER_TEXT_ACCESSORS(name, section, key, def, saved)                                \
    QString Get##name() const {                                                                    \
        std::lock_guard lock(m_mutex);                                                             \
        return m_##name;                                                                           \
    }                                                                                              \
    void Set##name(const QString& value) {                                                         \
        std::lock_guard lock(m_mutex);                                                             \
        m_##name = value;                                                                          \
    }
    NOMI_CASHIER_SETTINGS(NOMI_CASHIER_INT_ACCESSORS, NOMI_CASHIER_TEXT_ACCESSORS)
#undef NOMI_CASHIER_INT_ACCESSORS
#undef NOMI_CASHIER_TEXT_ACCESSORS

    // The interface languages offered (LanguageTypeList).
    QString GetLanguageList() const { return GetLanguageTypeList(); }

    // Read and written in the file at each call.
    int GetUserTypeColor(int classId);
    bool SetUserTypeColor(int classId, int color);
    int GetPCClassVisible(int pcClassId);
    bool SetPCClassVisible(int pcClassId, int visible);
    int GetDynamicReserveMoney();
    bool SetDynamicReserveMoney(int amount);

    // The member or temporary-user variant of the receipt settings.
    int GetPrintTicketCredit(int memberFlag) const;
    int GetPrintTicketReturn(int memberFlag) const;
    int GetPrintTicketBundleTime(int memberFlag) const;

    // "<work folder>/CaptureImages/" (with the trailing separator); the
    // folder is created when missing.
    QString GetCaptureImagePath() const;

    // The member-photo server address given by the center at login (memory only).
    QString GetPhotoCenterAddress() const;
    void SetPhotoCenterAddress(const QString& address);

    // The scanner model of the scanner library's ini file
    // ("<work folder>/NomiBin/Scandock.ini", SCAN_LOAD, LOAD_ID).
    int GetScannerModel() const;
    bool SetScannerModel(int model);

    // The serial number of the next center request or local record:
    // 1 ... 999999, then 1 again; kept in the profile (NetBarInfo,
    // LocalSerialNo) and drawn atomically, also between processes.
    int GetNextLocalSerialNo();
    // The last number returned by GetNextLocalSerialNo (0 before).
    int GetLocalSerialNo() const;

private:
    bool isProgramInstance() const;
    QString scannerIniPath() const;

    mutable std::mutex m_mutex;
    bool m_loaded = false;
    int m_localSerialNo = 0;
    int m_scannerModel = 0;
    QString m_photoCenterAddress;
    // The member-password DES key of the installation: section Install, key
    // MemberPasswordKey, 16 hex digits; read by Load and handed to the
    // password encoding, never saved or logged.
    QString m_memberPasswordKey;

#define NOMI_CASHIER_INT_MEMBER(name, section, key, def, saved) int m_##name = def;
#define NOMI_CASHIER_TEXT_MEMBER(name, section, key, def, saved) QString m_##name = QString::fromUtf16(def);
    NOMI_CASHIER_SETTINGS(NOMI_CASHIER_INT_MEMBER, NOMI_CASHIER_TEXT_MEMBER)
#undef NOMI_CASHIER_INT_MEMBER
#undef NOMI_CASHIER_TEXT_MEMBER
};
