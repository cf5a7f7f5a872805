#pragma once
// Records of the café's member and account tables as CNomiDAL reads and
// writes them: credits, card openings and returns, class upgrades, the last
// user of a terminal, shift figures, client messages, the member row that a
// balance answer or a local registration gives, and a person's identity.
// Texts are wide; money is in integer cents; a new record holds empty texts
// and zeros unless a field says otherwise.

#include <QString>

// One credit (tables credited and cardcredited).
struct CCreditedInfo {
    QString creditDate;
    int netBarId = 0;
    int refNo = 0;
    int serialNo = 0;
    int memberId = 0;
    int creditAmount = 0;
    QString operatorName;   // column operator: the cashier
    QString category = QStringLiteral("zs");
    QString cardSerial;     // prepaid card credits
    int creditPresent = 0;
    int point = 0;
    int CashRegisterID = 0;
    int week = 0;
    int classId = 0;
    int status = 0;
    QString extra;          // kept for the callers, not stored

    void SetCategory(const QString& value) { category = value; }
    bool operator==(const CCreditedInfo&) const = default;
};

// One card return (table returned).
struct CReturnedInfo {
    QString returnDate;
    int netBarId = 0;
    int refNo = 0;
    int serialNo = 0;
    int memberId = 0;
    int CardId = 0;
    int returnAmount = 0;
    int deposit = 0;
    QString operatorName;
    QString extra1;         // kept for the callers, not stored
    QString extra2;
    int CashRegisterID = 0;
    int costExpense = 0;
    int classId = 0;
    int roundAmount = 0;
};

// One card opening (tables cardopen and member).
struct CCardOpenInfo {
    QString operationDateTime;
    int netBarId = 0;
    int refNo = 0;
    int serialNo = 0;
    int memberId = 0;
    int cardId = 0;
    int deposit = 0;
    int costExpense = 0;
    QString operatorName;
    int CashRegisterID = 0;
    int week = 0;
    int classId = 0;
    int status = 0;
    QString extra;          // kept for the callers, not stored
    QString serialNum;
    QString idNumber;
    int idType = 0;
    int accountNetBarId = 0;
    QString name;
    int sex = 0;
};

// The last user seen on a terminal (table lastuser).
struct CLastUserInfo {
    QString termId;
    QString netId;
    QString password;
    int memberId = 0;
    QString UpdateTime;
    int suspend = 0;
    int loginStyle = 0;
};

// A member's class change (table memberupgrade).
struct CMemberUpgradeInfo {
    QString operationTime;
    int netBarId = 0;
    int refNo = 0;
    int serialNo = 0;
    int memberId = 0;
    int classId = 0;      // the new class
    int oldClassId = 0;
    QString reason;
    QString operatorName;

    void SetOperationTime(const QString& value) { operationTime = value; }
    void SetReason(const QString& value) { reason = value; }
    void SetOperator(const QString& value) { operatorName = value; }
};

// The figures of one duty shift (table shiftcash and the shift tickets).
struct CShiftCashInfo {
    int unused = 0;
    QString onDutyTime;          // StartDate
    int standbyAmount = 0;
    int deposit = 0;
    int creditAmount = 0;
    int presentAmount = 0;
    int returnAmount = 0;        // refund, positive; stored negated
    int cardSoldAmount = 0;
    int cashSoldAmount = 0;      // cash pay
    int cardCreditedAmount = 0;
    int totalAmount = 0;
    int costExpense = 0;
    // The cash of the shift's local registrations, which the center never
    // learns (its own columns): the deposits held, the card fees.
    int localDeposit = 0;
    int localCostExpense = 0;
    QString operatorName;
    QString shiftName;           // NextOperator
    QString description;
    QString offDutyTime;         // EndDate
    int cashRegisterId = 0;
    int fetchMoney = 0;
    int remainAmount = 0;
    int nextRemain = 0;
    int payout = 0;
    int countAmount = 0;
    int pointCardSales = 0;
    int storeIn = 0;
    int accountPay = 0;
    int platformPay = 0;
    int platformBalance = 0;
    int netCash = 0;

    QString GetOnDutyTime() const { return onDutyTime; }
    QString GetOffDutyTime() const { return offDutyTime; }
    QString GetOperator() const { return operatorName; }
    QString GetShiftName() const { return shiftName; }
    QString GetDescription() const { return description; }
};

// The local registrations' cash stored with a shift's row (shiftcash's
// LocalDeposit and LocalCostExpense): the shift by its times,
// "yyyy-MM-dd HH:mm:ss".
struct CShiftLocalCashRow {
    QString onDutyTime;
    QString offDutyTime;
    int localDeposit = 0;
    int localCostExpense = 0;
};

// A message between a terminal and the desk (table shortmessage).
struct CClientShortMsgInfo {
    int id = 0;
    int msgType = 0;
    int memberId = 0;
    QString ip;
    QString termId;
    QString msgBody;
    QString sendTime;
    // Made once when the message is queued; a message stored again with the
    // same key is the one stored before. Empty: none.
    QString msgKey;
};

// The member row that a completed balance answer gives (SaveMember). The
// center link fills it from the answer's fields of the same names.
struct CMemberBalanceInfo {
    int memberId = 0;
    int openNetbarId = 0;
    int idType = 0;
    QString personalId;
    int accountNetBarId = 0;
    QString serailNum;           // the answer's spelling
    int userClass = 0;
    int sex = 0;
    QString username;
    QString memberName;
    int isMember = 0;
    int allowReturn = 0;
    int disallowLogout = 0;
    // When the center answered ("yyyy-MM-dd HH:mm:ss", the desk's clock):
    // the row replaces a stored one only when that is not newer. Empty: a
    // row of unknown age, which only adds a missing row.
    QString answeredAt;
};

// A user registered while the center cannot be reached (AddMember). Local
// users have negative member ids.
struct CLocalMemberInfo {
    int memberId = 0;
    int netBarId = 0;
    int classId = 0;
    QString serialNum;
    int idType = 0;
    QString idNumber;
    int sex = 0;
    QString name;
    int deposit = 0;     // cents taken in cash, paid back at the local check-out
    int costExpense = 0; // the card fee in cents, taken in cash and kept
};

// The cash a local registration took, as its opening row keeps it
// (GetLocalOpenings).
struct CLocalOpeningInfo {
    int memberId = 0;    // the local (negative) id; the center's once uploaded
    int deposit = 0;     // cents
    int costExpense = 0; // cents
};

// A member row found by the local member search (FindInfoFromLocal).
struct CMemberSearchRow {
    QString serialNum;
    QString name;
    int sex = 0;
    int classId = 0;
    int idType = 0;
    QString idNumber;
    int memberId = 0;
};

// The identity of one person: handed over by a real-name system, read from
// a card or a document, or taken from the local member table. A plain value,
// copied field by field.
//
// The real-name code knows some fields by other names:
//   docFlag        = m_bEditable   (the cashier may edit name, ID number,
//                                   ID type and sex in the registration)
//   address        = m_strExtra    (only the Netshield document scan fills it)
//   issuer         = m_strIdDepart (the authority that issued the document)
//   sexFlag        = m_nSex
//   cardTypeFlag   = m_bCardTypeOne
//   deleteHandOff  = m_bPending    (cleared by the local-user step; the
//                                   real-name hand-off reads it)
class CIdentityInfo {
public:
    int m_nKind = 0;          // 0 none, 1 real-name system or card, 2 document
    int m_bEditable = 0;
    int m_nIdType = 0;        // 11 first-, 12 second-generation ID card, 99 other
    int m_nSex = 0;           // 0 male, 1 female
    int m_nSpare = 0;
    int m_bCardTypeOne = 0;
    int m_nMemberId = 0;      // the account found for the identity, 0 none
    int m_bPending = 1;

    void SetSerialNum(const QString& v) { m_strSerialNum = v; }
    QString GetSerialNum() const { return m_strSerialNum; }
    void SetPassword(const QString& v) { m_strPassword = v; }
    QString GetPassword() const { return m_strPassword; }
    void SetName(const QString& v) { m_strName = v; }
    QString GetName() const { return m_strName; }
    void SetExtra(const QString& v) { m_strExtra = v; }
    QString GetExtra() const { return m_strExtra; }
    void SetIdNumber(const QString& v) { m_strIdNumber = v; }
    QString GetIdNumber() const { return m_strIdNumber; }
    void SetNation(const QString& v) { m_strNation = v; }
    QString GetNation() const { return m_strNation; }
    void SetIdDepart(const QString& v) { m_strIdDepart = v; }
    QString GetIdDepart() const { return m_strIdDepart; }

private:
    QString m_strSerialNum;
    QString m_strPassword;
    QString m_strName;
    QString m_strExtra;
    QString m_strIdNumber;
    QString m_strNation;
    QString m_strIdDepart;
};
