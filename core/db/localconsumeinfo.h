#pragma once
// Records of the two tables in which the desk keeps what happens while the
// billing center cannot be reached: LocalConsume (one stay of a local user,
// with a keyed check value that shows whether the row was altered) and
// CheckOutInfo (members checked out meanwhile).

#include <QString>

class CLocalConsumeInfo {
public:
    // NetbarId from the café configuration and SerialNo drawn from the
    // desk's local serial numbers (the counter advances); the rest empty/0.
    CLocalConsumeInfo();

    // CheckData = MD5 hex of SerialNum, Name, IdNumber, CreditAmount,
    // ConsumeAmount, ReturnAmount, CheckinTime, CheckoutTime, TermId,
    // Operator and the café's pre-shared key, joined without separators.
    void MakeCheckData();

    // A record that draws no serial number: one read back or kept, whose
    // values are all set from what was stored.
    static CLocalConsumeInfo Undrawn() { return CLocalConsumeInfo(NoDraw{}); }

    QString GetCheckinTime() const { return CheckinTime; }
    QString GetCheckoutTime() const { return CheckoutTime; }

    QString SubmitTime;
    int NetbarId = 0;
    int RefNo = 0;
    int SerialNo = 0;
    QString SerialNum;       // the user's card or net id
    QString Name;
    QString IdNumber;
    int MemberId = 0;
    int CreditAmount = 0;    // cents
    int ConsumeAmount = 0;
    int ReturnAmount = 0;
    QString CheckinTime;
    QString CheckoutTime;
    QString TermId;
    int TimeConsume = 0;     // read only
    QString Operator;
    int DataStatus = 0;      // after reading: 1 when the stored CheckData did not match
    int ClassId = 0;
    int PayType = 0;
    int PCClass = 0;
    QString CheckData;       // 32 hex digits
    // The stay this check-out and refund closes, and the cashier's action
    // that made the row (made once when the cashier acts, naming the desk):
    // a retry or the journal finds its own row by the action.
    QString StayId;
    QString ActionKey;

    // The upload's marks (see LocalUploadState): read back, never saved by
    // SaveLocalConsume.
    int UploadState = 0;
    int UploadStatus = 0;    // the center's status of a refusal
    QString UploadTime;
    int CenterMemberId = 0;  // the id the center gave, once accepted

private:
    struct NoDraw {};
    explicit CLocalConsumeInfo(NoDraw) {}
    friend class CNomiDAL;
};

class CCheckOutInfo {
public:
    QString GetCheckOutTime() const { return checkOutTime; }
    QString GetSerialNum() const { return SerialNum; }
    QString GetClassName() const { return ClassName; }
    QString GetTerminalId() const { return TerminalId; }
    QString GetUserName() const { return UserName; }
    QString GetPersonalId() const { return PersonalId; }

    QString checkOutTime;
    QString SerialNum;
    QString ClassName;
    QString TerminalId;
    QString UserName;
    QString PersonalId;
    int classState = 0;      // 1 member, 0 temporary user
    int MemberId = 0;
    int ClassId = 0;
    int BalanceMoney = 0;    // cents
    int GuarantyMoney = 0;   // cents
    int returnState = 0;     // 1 nothing to refund or refunded, 0 refund open
    // The stay the check-out closes and the cashier's action that made
    // the row (see CLocalConsumeInfo).
    QString StayId;
    QString ActionKey;

    // The upload's marks (see CheckOutUploadState), read back.
    int uploadState = 0;
    int uploadStatus = 0;    // the center's status of a refusal
    QString uploadTime;
};

// Upload marks of a LocalConsume row (column uploadState).
enum LocalUploadState {
    kLocalUploadNew = 0,      // not sent yet
    kLocalUploadSent = 1,     // sent, no answer seen: the center may have it
    kLocalUploadAccepted = 2, // the center took it; re-key and delete pending
    kLocalUploadRejected = 3, // the center refused it: kept for the cashier
};

// Whether a row still waits for the center's answer, and so keeps the
// cashier's shift open: one the center refused is never uploaded (the
// hand-over names it and takes it out of its table).
inline bool IsWaitingForCenter(const CLocalConsumeInfo& row)
{
    return row.UploadState != kLocalUploadRejected;
}

// Upload marks of a CheckOutInfo row (column uploadState). A card return
// goes in two steps: the check-out, then the deregistration.
enum CheckOutUploadState {
    kCheckOutNew = 0,
    kCheckOutSent = 1,         // Checkout2 sent, no answer seen
    kCheckOutReturnDue = 2,    // Checkout2 decided; the card return is next
    kCheckOutReturnSent = 3,   // Deregister sent, no answer seen
    kCheckOutAccepted = 4,     // all taken; delete pending
    kCheckOutRejected = 5,     // refused: kept for the cashier
};
