#pragma once
// The center commands. Each class is its table (commandtables.cpp) plus the
// few operations that do more than set or read a value by name; every
// other parameter is set with SetText / SetUInt / SetInt (or a shared
// setter of CServletMethod) and every field read with GetText / GetInt, by
// the names of the tables in any letter case.

#include "core/util/money.h"
#include "center/link/servletmethod.h"
#include "core/db/lookuprecords.h"

#include <QString>

#include <memory>
#include <vector>

// Declares a command class whose constructor builds it from its table.
#define NOMI_CENTER_COMMAND_CTOR(Class, WireName)                                   \
public:                                                                              \
    Class() : CServletMethod(commandTable()) {}                                              \
    static const CenterCommandTable& commandTable()                                           \
    {                                                                                \
        static const CenterCommandTable& s = centerCommandTable(WireName);             \
        return s;                                                                    \
    }

#define NOMI_CENTER_COMMAND(Class, WireName)                                         \
    class Class : public CServletMethod {                                            \
        NOMI_CENTER_COMMAND_CTOR(Class, WireName)                                    \
    };

// A member class of the login answer: the record of the café's member-class
// table (core/db/lookuprecords.h).
using CMemberClassInfoArray = std::vector<CMemberClassInfo>;

// One sale line of a goods sale.
struct CSellRecord {
    QString commodityCode;
    QString barCode;
    QString commodityName;
    qint32 quantity = 0;
    qint32 point = 0;
    qint32 price = 0;  // cents
    qint32 amount = 0; // cents
};

// One stock-in line.
struct CStoreInRecord {
    QString commodityCode;
    qint32 quantity = 0;
    qint32 price = 0;  // cents
    qint32 amount = 0; // cents
    qint32 reserved = 0; // kept with the line, not sent
};

namespace nomi::center {
// A member or card password as a password field: cut or filled on the
// right with "0" to 8 characters, DES-MAC with the café key in the given
// direction (0 decrypting, 1 encrypting): 16 upper-case hex digits.
QString encodePasswordField(const QString& password, const QString& keyHex, int mode = 0);
// A six-character hundredths field as "%.2f" ("000150" -> "1.50").
QString hundredthsText(const QString& field);
// hhmmss as hh:mm:ss; blank stays empty.
QString timeOfDayText(const QString& field);
} // namespace nomi::center

// ---- Cashier login and duty ------------------------------------------------------

class CCashRegisterLoginMethod : public CServletMethod {
    NOMI_CENTER_COMMAND_CTOR(CCashRegisterLoginMethod, "CashRegisterLogin")
    void SetCashRegisterType(quint32 type) { SetUInt(QStringLiteral("cashRegisterType"), type); }
    void SetUserId(const QString& userId) { SetText(QStringLiteral("userId"), userId); }
    // The clear password; sent as the first 16 digits of its MD5.
    void SetPassword(const QString& password);
    void SetCashRegisterVersion(const QString& version) { SetText(QStringLiteral("cashRegisterVersion"), version); }
    int GetDutyId() const { return GetInt(QStringLiteral("dutyId")); }
    QString GetServerTime() const { return GetText(QStringLiteral("serverTime")); }
    void GetClassInfo(CMemberClassInfoArray& classes) const;
};

class COnDutyMethod : public CServletMethod {
    NOMI_CENTER_COMMAND_CTOR(COnDutyMethod, "OnDuty")
    void SetShiftName(quint32 shift);
    quint32 GetShiftName() const { return shift_; }
    void SetReserveAmount(quint32 cents) { SetUInt(QStringLiteral("reserveAmount"), cents); }
    int GetDutyId() const { return GetInt(QStringLiteral("dutyId")); }
    QString GetOnDutyTime() const { return GetText(QStringLiteral("onDutyTime")); }

private:
    quint32 shift_ = 0;
};

NOMI_CENTER_COMMAND(COffDutyMethod, "OffDuty")

class CGetSystemConfigMethod : public CServletMethod {
    NOMI_CENTER_COMMAND_CTOR(CGetSystemConfigMethod, "GetSystemConfig")
    void SetKeyName(const QString& key) { SetText(QStringLiteral("keyName"), key); }
    QString GetKeyValue3() const { return GetText(QStringLiteral("keyValue3")); }
};

class CGetTimeMethod : public CServletMethod {
    NOMI_CENTER_COMMAND_CTOR(CGetTimeMethod, "GetTime")
    QString GetServerTime() const { return GetText(QStringLiteral("serverTime")); }
    // Sets the local clock to the center's time after a Status-0 answer.
    bool SyncLocalTime();
};

class CStatusMessageMethod : public CServletMethod {
    NOMI_CENTER_COMMAND_CTOR(CStatusMessageMethod, "StatusMessage")
    void SetStatusCode(int code);
    // Runs the request only for a code above 0.
    bool ExecuteIfNeeded();
    QString GetMessage() const;

private:
    int code_ = 0;
};

// ---- Member identification and balance ------------------------------------------------

class CCheckCardMethod : public CServletMethod {
    NOMI_CENTER_COMMAND_CTOR(CCheckCardMethod, "IDCheckCard")
    void SetSerialNum(const QString& serial) { SetText(QStringLiteral("serialNum"), serial); }
    void SetSerialNumType(quint32 type) { SetUInt(QStringLiteral("serialNumType"), type); }
    int GetMemberId() const { return GetInt(QStringLiteral("memberId")); }
    int GetCardId() const { return GetInt(QStringLiteral("cardId")); }
    QString GetCardIdText() const { return GetText(QStringLiteral("cardId")); }
};

class CBalanceNewMethod : public CServletMethod {
    NOMI_CENTER_COMMAND_CTOR(CBalanceNewMethod, "BalanceNew")
    void SetMemberId(quint32 id);
    quint32 GetMemberIdSet() const { return memberId_; }
    void SetCardid(quint32 id) { SetUInt(QStringLiteral("Cardid"), id); }
    void SetRound(quint32 round) { SetUInt(QStringLiteral("Round"), round); }
    void SetOnlineInFact(quint32 online) { SetUInt(QStringLiteral("onlineInFact"), online); }
    int GetCardid() const;
    int GetBalance() const { return GetInt(QStringLiteral("Balance")); }
    QString GetMemberName() const { return GetText(QStringLiteral("memberName")); }
    // The member's own key (epsk decrypted with the café key), 16 hex digits.
    QString GetMemberPsk() const;
    // The member's password (epwd decrypted with the member key, trailing
    // "0" fill removed); empty without epwd.
    QString GetMemberPwd() const;
    // The member's total balance: cash, usable present, credit present and
    // the online amount (nomi::core::TotalBalance); GetTotalBalance is the
    // same as the int the records hold.
    nomi::core::Money TotalBalance() const;
    int GetTotalBalance() const;
    bool IsMember() const;

private:
    quint32 memberId_ = 0;
};

NOMI_CENTER_COMMAND(CActivationMethod, "Activation")

class CAssetStatusMethod : public CServletMethod {
    NOMI_CENTER_COMMAND_CTOR(CAssetStatusMethod, "AssetStatus")
    // Keeps the last 8 characters of a longer computer name.
    void SetTermId(const QString& termId);
    void SetAssetId(quint32 id) { SetUInt(QStringLiteral("assetId"), id); }
    void SetAssetStatus(const QString& status) { SetText(QStringLiteral("assetStatus"), status); }
};

NOMI_CENTER_COMMAND(CDetailDataMethod, "DetailData")

// ---- Money ----------------------------------------------------------------------------

class CCreditMethod : public CServletMethod {
    NOMI_CENTER_COMMAND_CTOR(CCreditMethod, "Credit")
    void SetAmount(quint32 cents) { SetUInt(QStringLiteral("amount"), cents); }
    int GetMemberId() const { return GetParam(QStringLiteral("memberId")).toInt(); }
    int GetAmount() const { return GetParam(QStringLiteral("amount")).toInt(); }
    void SaveLastTran();
};

NOMI_CENTER_COMMAND(CCreditDirectMethod, "CreditDirect")
NOMI_CENTER_COMMAND(CCreditReverseMethod, "CreditReverse")

class CCardCreditNewMethod : public CServletMethod {
    NOMI_CENTER_COMMAND_CTOR(CCardCreditNewMethod, "CardCreditNew")
    void SetCategory(const QString& category) { SetText(QStringLiteral("category"), category.toUpper()); }
    void SetCardSerial(const QString& serial) { SetText(QStringLiteral("cardSerial"), serial); }
    // The clear card password; sent as one or two DES-MAC blocks.
    void SetCardPwd(const QString& password);
};

class CDeregisterMethod : public CServletMethod {
    NOMI_CENTER_COMMAND_CTOR(CDeregisterMethod, "Deregister")
    // The clear password, or the account placeholder (sent unchanged).
    void SetPassword(const QString& password);
    int GetReturnMode() const { return GetParam(QStringLiteral("returnMode")).toInt(); }
    QString GetTaxRate() const { return nomi::center::hundredthsText(GetText(QStringLiteral("taxRate"))); }
    QString GetCurAmount() const { return nomi::center::hundredthsText(GetText(QStringLiteral("curAmount"))); }
    void SaveLastTran();
};

class CCheckout2Method : public CServletMethod {
    NOMI_CENTER_COMMAND_CTOR(CCheckout2Method, "Checkout2")
    void SetMemberId(quint32 id);
    quint32 GetMemberIdSet() const { return memberId_; }
    QString GetTaxRate() const { return nomi::center::hundredthsText(GetText(QStringLiteral("taxRate"))); }
    QString GetCurAmount() const { return nomi::center::hundredthsText(GetText(QStringLiteral("curAmount"))); }

private:
    quint32 memberId_ = 0;
};

// ---- Bundle time -------------------------------------------------------------------------

class CBundleTimeListMethod : public CServletMethod {
    NOMI_CENTER_COMMAND_CTOR(CBundleTimeListMethod, "BundleTimeList")
    QString GetStartTime(int i) const { return nomi::center::timeOfDayText(RecordText(i, QStringLiteral("startTime"))); }
    QString GetEndTime(int i) const { return nomi::center::timeOfDayText(RecordText(i, QStringLiteral("endTime"))); }
};

class CBundleTimeList2Method : public CServletMethod {
    NOMI_CENTER_COMMAND_CTOR(CBundleTimeList2Method, "BundleTimeList2")
    QString GetStartTime(int i) const { return nomi::center::timeOfDayText(RecordText(i, QStringLiteral("startTime"))); }
    QString GetEndTime(int i) const { return nomi::center::timeOfDayText(RecordText(i, QStringLiteral("endTime"))); }
};

class CNewBundleTimeMethod : public CServletMethod {
    NOMI_CENTER_COMMAND_CTOR(CNewBundleTimeMethod, "NewBundleTime")
    QString GetTaxAmount() const { return nomi::center::hundredthsText(GetText(QStringLiteral("taxAmount"))); }
};

NOMI_CENTER_COMMAND(CBundleTime2Method, "BundleTime2")

class CBundleTimeActionMethod : public CServletMethod {
    NOMI_CENTER_COMMAND_CTOR(CBundleTimeActionMethod, "BundleTimeAction")
    QString GetTaxAmount() const { return nomi::center::hundredthsText(GetText(QStringLiteral("taxAmount"))); }
};

NOMI_CENTER_COMMAND(CCancelBundleTimeMethod, "CancelBundleTime")

// ---- Card replacement and consumption lists --------------------------------------------------

class CCardReplaceMethod : public CServletMethod {
    NOMI_CENTER_COMMAND_CTOR(CCardReplaceMethod, "CardReplace")
    void SetPassword(const QString& password);
};

class CConsumeListMethod : public CServletMethod {
    NOMI_CENTER_COMMAND_CTOR(CConsumeListMethod, "ConsumeList")
    QString GetBusinessName(int i) const;
    QString GetDescription(int i) const;
};

NOMI_CENTER_COMMAND(CThirdPartPayListMethod, "ThirdPartPayList")

// ---- Member registration and account ----------------------------------------------------------

class CRegisterNewMethod : public CServletMethod {
    NOMI_CENTER_COMMAND_CTOR(CRegisterNewMethod, "RegisterNew")
    // Empty: 16 spaces; otherwise encoded (also the placeholder).
    void SetPassword(const QString& password);
    void SaveLastTran();
};

NOMI_CENTER_COMMAND(CMemberInfoNewMethod, "MemberInfoNew")

class CModifyMemberNewMethod : public CServletMethod {
    NOMI_CENTER_COMMAND_CTOR(CModifyMemberNewMethod, "ModifyMemberNew")
    void SetPassword(const QString& password);
};

class CMergeMemberMethod : public CServletMethod {
    NOMI_CENTER_COMMAND_CTOR(CMergeMemberMethod, "IDMergeMember")
    void SetPassword(const QString& password);
};

class CResetPwdMethod : public CServletMethod {
    NOMI_CENTER_COMMAND_CTOR(CResetPwdMethod, "ResetPwd")
    // Always encoded, the placeholder too.
    void SetPassword(const QString& password);
};

NOMI_CENTER_COMMAND(CUpgradeMethod, "Upgrade")
NOMI_CENTER_COMMAND(CUsePointMethod, "UsePoint")

// ---- Shifts --------------------------------------------------------------------------------------

NOMI_CENTER_COMMAND(CShiftCreditMethod, "ShiftCredit")
NOMI_CENTER_COMMAND(CShiftListMethod, "ShiftList")
NOMI_CENTER_COMMAND(CShiftTotalMethod, "ShiftTotal")

// ---- Goods ----------------------------------------------------------------------------------------

// Retail and RetailOnline share their request table and its setters.
class CRetailBase : public CServletMethod {
public:
    using CServletMethod::CServletMethod;
    // Empty: the goods placeholder, sent unchanged; otherwise encoded.
    void SetPassword(const QString& password);
    // Count and the 40-character sale lines in one step.
    void SetSellRecords(const std::vector<CSellRecord>& records);
};

class CRetailMethod : public CRetailBase {
public:
    CRetailMethod() : CRetailBase(commandTable()) {}
    static const CenterCommandTable& commandTable()
    {
        static const CenterCommandTable& s = centerCommandTable("Retail");
        return s;
    }
};

class CRetailOnlineMethod : public CRetailBase {
public:
    CRetailOnlineMethod() : CRetailBase(commandTable()) {}
    static const CenterCommandTable& commandTable()
    {
        static const CenterCommandTable& s = centerCommandTable("RetailOnline");
        return s;
    }
};

class CStoreInMethod : public CServletMethod {
    NOMI_CENTER_COMMAND_CTOR(CStoreInMethod, "StoreIn")
    // count and the 34-character stock-in lines in one step.
    void SetStoreInRecords(const std::vector<CStoreInRecord>& records);
};

class CStoreQuantityMethod : public CServletMethod {
    NOMI_CENTER_COMMAND_CTOR(CStoreQuantityMethod, "StoreQuantity")
    QString GetCommodityInfo() const { return GetText(QStringLiteral("commodityInfo")); }
    // Block i of commodityInfo; beyond the answer an empty text and 0.
    QString GetCommodityCode(int i) const;
    int GetQuantity(int i) const;
};

// ---- Rooms, consumption and local mode ---------------------------------------------------------------

class CLocalConsumeMethod : public CServletMethod {
    NOMI_CENTER_COMMAND_CTOR(CLocalConsumeMethod, "LocalConsume")
    // A local member's negative id goes as its unsigned 32-bit value.
    void SetMemberId(qint32 id) { SetUInt(QStringLiteral("memberId"), quint32(id)); }
};

NOMI_CENTER_COMMAND(CLocalModeMethod, "LocalMode")
NOMI_CENTER_COMMAND(CNetBarRoomMethod, "NetBarRoom")
NOMI_CENTER_COMMAND(CRoomCheckinMethod, "RoomCheckin")
NOMI_CENTER_COMMAND(CRoomCheckoutMethod, "RoomCheckout")
NOMI_CENTER_COMMAND(CTermConsumeMethod, "TermConsume")

// A command object by its table name ("Credit", "IDCheckCard", ...); null
// for an unknown name.
std::unique_ptr<CServletMethod> CreateCenterCommand(const QString& name);

// ---- Start-up self-check ---------------------------------------------------------------------------------

// Builds every command once. Returns the table faults found (empty when
// all tables are sound); does not end the process.
QStringList CheckCenterCommandTables();
// The start-up form: on a fault, logs it and ends the process with a
// non-zero exit code (through the table-fault handler).
void RunCenterSelfCheck();
