#pragma once
// CActiveMember: the record of one member (a center account or a local-mode
// user) who is checked in at the café. A plain value: the online-member list
// copies it in and out and never hands out a pointer to its own copy.
//
// Money is in cents. Times are local date-times; an invalid QDateTime is a
// time that is not set (the zero time), which every rule below treats as
// "long ago".

#include <QDateTime>
#include <QString>

class CActiveMember {
public:
    int memberId = 0;          // key of the online-member list; 0 = none
    QString netId;             // the member's net account (card serial)
    QString idNumber;
    int idType = 0;
    int netBarId = 0;          // café in which the account was opened
    int lastNetBarId = 0;      // cash register that took the member in
    int refNo = 0;             // stay reference as the terminal server reports it
    int sex = 0;               // 0 male, other female
    QString creditProcess;     // "30.00+10送2-5" ...
    int advancePayment = 0;    // paid in for this stay
    QString remark;
    int registerBT = 0;        // taken in with a payment or bundle purchase
    int payType = 0;           // 0 normal, 1 accumulated cap, 2 full prepaid
    int isOnline = 0;          // checked in on a terminal (not stored)
    int pcClass = 0;
    int amount = 0;            // spent in this stay
    QDateTime checkinTime;
    QDateTime updateTime;      // reference time of the next check
    QDateTime activationTime;
    quint32 nextCheckinTime = 0; // seconds since 1970 UTC; 0 = none
    int dynamicMaxAmount = 0;
    int isLocal = 0;           // registered in local mode
    QString password;          // local users: the encoded member password
    int lastRemainAmount = 0;  // the balance
    // Not stored: money another desk paid in (or out) for a center member
    // since the center last told this desk his balance. The center's next
    // balance holds it already, so it is no money spent (see the cost
    // worked out from that answer).
    int paidElsewhere = 0;
    QString netIdAlias;
    QString policyInfo;        // 24 x 4 digits: cents per hour for each hour
    QString termId;
    QString name;
    int userClassId = 0;       // 9999 = local user
    QString userClassName;     // not stored
    int roomMemberId = 0;      // owner of the private room; 0 = none
    int status = 0;            // check state 0..4 (IsCheckDue)
    int isActive = 0;          // terminal connected and billing runs
    // The identity of the stay, made once when it begins (the list's
    // first insert of his online row) and kept in memberstay; empty while
    // the desk knows none.
    QString stayId;

    // Stores the terminal; an empty one also clears the online flag.
    void SetTermId(const QString& terminal);
    // Stores the class and its name from the net-bar configuration.
    void SetUserClassId(int classId);
    // Fills the member from a 279-byte terminal status record; then
    // updateTime = now, status = 1, isOnline = 1.
    void LoadFromTerminalRecord(const char* record);

    // ---- derived values ----
    bool IsMember() const;
    QString GetPCClassName() const;
    QString GetSexText() const;
    QString GetDisplayName(bool withSex) const;
    QString GetRemainAmountText() const;
    QString GetAdvancePaymentText() const;
    QString GetAmountText() const;
    QString GetCheckinTimeText() const;
    QString GetActivationTimeText() const;
    QString GetUseTimeText() const;
    QString GetStateText() const;
    QString GetTermIdText() const;

    // Online and more than 390 s since updateTime.
    bool IsUpdateStale() const;
    // Whether the check thread must ask the center about the member now.
    bool IsCheckDue() const;
    // Minutes a temporary user without money waits for the automatic refund.
    unsigned GetRefundWaitMinutes() const;
    // The cost of the stay so far at the member's own hourly rates.
    int CalcLocalCost(bool roundTo50) const;

    // The last 8 characters of a net id without leading '0's.
    static QString MakeNetIdAlias(const QString& netId);
    // cents / 100 as "%d" when it is whole yuan, else as "%.1f".
    static QString YuanText(unsigned cents);
    // cents / 100 as "%.2f".
    static QString MoneyText(int cents);
    // The billing kind's text (0 normal, 1 accumulated cap, 2 full
    // prepaid); empty for another kind.
    static QString PayTypeText(int payType);
};
