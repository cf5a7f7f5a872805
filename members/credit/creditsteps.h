#pragma once
// The steps the credit dialogs (the top-up dialog and the credit-and-refund
// dialog) share with each other and with the check-out, bundle-time,
// card-credit and upgrade dialogs: the Credit request and what is kept of
// an accepted credit, taking an activation back, the details of an account
// opened with a resident ID card and the texts of an account. No window here:
// each dialog shows the answers in its own controls.
//
// UI thread only (they use the current cashier and its neighbours).

#include <QString>

struct CActiveMemberRecord;
class CBalanceNewMethod;
class CCreditMethod;
class COperationRecord;
struct CCreditedInfo;

namespace nomi::members {

// ---- the credit ----

// Sends the Credit request of `amount` cents for the member (the terminal
// time is the cashier's clock now, no activity). The answer is in `credit`.
void CreditAtCenter(CCreditMethod& credit, unsigned memberId, int amount, bool noPresent);

// The output bar's record of a credit (kind 1): the account, the amount,
// the deposit and the present (cents) and the member's password.
COperationRecord CreditRecordOf(const QString& userName, const QString& netId, int amount, int deposit,
                                const QString& password, int present);

// The `credited` row of a credit the center accepted.
CCreditedInfo CreditedRowOf(const CCreditMethod& credit, int memberId, int amount, int present, int classId);

// The member's terminal hears of the credit ("在线充值:%.2f元 赠送:%.2f元").
void TellTerminalOfCredit(int memberId, int amount, int present);

// ---- taking an activation back ----

// The center's answer: status 0 when it took the activation back.
struct ActivationAnswer {
    int status = 0;
    QString statusText;
};

// Asks the center to take the member's activation back (Activation, mode 2).
ActivationAnswer CancelActivationAtCenter(unsigned memberId);

// What becomes of a temporary user's row of the online-member list once
// the activation is taken back.
enum class NotActivatedRow {
    // Off the list when the account was opened at another café, else kept
    // and marked inactive.
    Inactive,
    // Kept, with the activation time that means "not activated".
    ResetActivationTime,
};

// The activation taken back at the center and, when it was, the online-
// member list brought up to date: a member (as the current member's last
// answer has it) leaves the list, a temporary user's row follows `row`; the
// grid is redrawn and the real-name service hears of the log-off when the
// member sits at a terminal.
ActivationAnswer CancelActivation(unsigned memberId, NotActivatedRow row);

// ---- the account ----

// The birth date of the first six characters of an ID number (YYMMDD, YY
// up to 20 is 20YY), "%04d-%02d-%02d"; empty when that is no date or falls
// in the current year.
QString BirthDateText(const QString& idNumber, int currentYear);

// What the dialogs show of an account opened with a resident ID card
// (idType 99): the birth date of its ID number and the job the center
// keeps for it (MemberInfoNew; empty when it has none).
struct IdCardDetails {
    QString birthDate;
    QString job;
};
IdCardDetails IdCardDetailsOf(const QString& personalId, const CBalanceNewMethod& balance);

// The texts the account dialogs (card credit, upgrade, point exchange)
// show of a balance answer, as the center sent them.
struct AccountTexts {
    QString userName;
    QString personalId;
    int userClassId = 0;
    QString userClassName;  // the café's name of the class
    QString openNetBarName; // the café's name of the opening café
    QString cashBalance;    // money texts of the three parts
    QString usePresent;
    QString creditPresent;
    QString total; // the account's total
    QString points;
};
AccountTexts AccountTextsOf(const CBalanceNewMethod& balance);

// The balloon text of the account's parts and their total (cents).
QString AccountPartsText(int cashBalance, int usePresent, int creditPresent, int onlineAmount);

} // namespace nomi::members
