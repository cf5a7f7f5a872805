// The credit, activation and account steps the member dialogs share.

#include "members/credit/creditsteps.h"

#include "center/cashier/cashierneighbours.h"
#include "center/cashier/currentcashier.h"
#include "core/config/cashierconfig.h"
#include "core/db/accountrecords.h"
#include "core/netbar/netbarconfig.h"
#include "core/text/stringcontainer.h"
#include "core/util/helpers.h"
#include "core/util/money.h"
#include "core/util/textformat.h"
#include "members/current/currentmember.h"
#include "members/dialogs/memberlookup.h"
#include "platform/toolkit/clock.h"

#include <QDate>
#include <QRegularExpression>

namespace nomi::members {

// Fills the request and sends it with the same object, so the caller reads the status and the
// answer's fields from `credit` afterwards. The amount is cast to unsigned and must not be
// negative.
void CreditAtCenter(CCreditMethod& credit, unsigned memberId, int amount, bool noPresent)
{
    credit.SetMemberId(memberId);
    credit.SetText(QStringLiteral("termTime"), nomi::core::GetDateTimeText(CurrentCashierContext().Clock().now(), false));
    credit.SetUInt(QStringLiteral("activityId"), 0);
    credit.SetUInt(QStringLiteral("noPresent"), noPresent ? 1 : 0);
    credit.SetAmount(quint32(amount));
    nomi::center::currentCashier()->Credit(credit);
}

// Leaves the remark unset; a caller that has one, such as the terminal, adds it to the returned
// record.
COperationRecord CreditRecordOf(const QString& userName, const QString& netId, int amount, int deposit,
                                const QString& password, int present)
{
    COperationRecord record;
    record.operationType = 1;
    record.SetUserName(userName);
    record.SetNetId(netId);
    record.amount = amount;
    record.deposit = deposit;
    record.SetPassword(password);
    record.present = present;
    return record;
}

// Call this only after the request was answered: the date and reference number are read from
// `credit`. The date comes from Trantime, not from the termTime that CreditAtCenter filled from
// the desk's clock.
CCreditedInfo CreditedRowOf(const CCreditMethod& credit, int memberId, int amount, int present, int classId)
{
    CCreditedInfo row;
    row.creditDate = nomi::core::CompactTimeToText(credit.GetText(QStringLiteral("Trantime")).trimmed());
    row.netBarId = CurrentCashierContext().NetBar().GetNetBarId();
    row.refNo = credit.GetInt(QStringLiteral("refNo"));
    row.serialNo = credit.GetRequestSerialNo();
    row.memberId = memberId;
    row.creditAmount = amount;
    row.creditPresent = present;
    row.operatorName = nomi::center::currentCashier()->GetName();
    row.CashRegisterID = CurrentCashierContext().Settings().GetCashRegisterID();
    row.classId = classId;
    return row;
}

// Both amounts are cents: 5000 and 1000 read as 50.00 and 10.00 in the message.
void TellTerminalOfCredit(int memberId, int amount, int present)
{
    nomi::center::cashierNeighbours().terminals->SendMessageToMember(
        memberId, nomi::util::formatText(LoadFormat(176, QStringLiteral("在线充值:%.2f元 赠送:%.2f元")),
                                         nomi::core::Money::FromCents(amount), nomi::core::Money::FromCents(present)));
}

ActivationAnswer CancelActivationAtCenter(unsigned memberId)
{
    CActivationMethod activation;
    activation.SetMemberId(memberId);
    activation.SetUInt(QStringLiteral("Mode"), 2);
    nomi::center::currentCashier()->Activation(activation);
    return {activation.GetStatus(), activation.GetStatusText()};
}

ActivationAnswer CancelActivation(unsigned memberId, NotActivatedRow row)
{
    // The center decides first. On a refusal the list, the grid and the real-name service are left
    // untouched, and the caller gets the center's text to show.
    const ActivationAnswer answer = CancelActivationAtCenter(memberId);
    if (answer.status != 0)
        return answer;

    const auto n = nomi::center::cashierNeighbours();
    const int id = int(memberId);
    // The member kind and the opening café are taken from the last balance answer, so memberId
    // must be the member that was queried last.
    const CBalanceNewMethod& last = CCurrentMember::GetInstance()->BalanceMethod();
    CActiveMemberRecord listed;
    if (last.GetInt(QStringLiteral("isMember")) == 1) {
        n.members->RemoveMember(id);
    } else if (row == NotActivatedRow::ResetActivationTime) {
        // The time that means "not activated".
        const QDateTime notActivated(QDate(1970, 1, 1), QTime(8, 0));
        n.members->UpdateIfPresent(id, [&](CActiveMemberRecord& m) { m.activationTime = notActivated; }, true);
    } else if (n.members->FindByMemberId(id, listed)) {
        // Reached only for a temporary user with a row in the list. Opened at another café, the
        // row goes; opened here, it stays with isActive 0.
        if (last.GetInt(QStringLiteral("openNetbarId")) != CurrentCashierContext().NetBar().GetNetBarId())
            n.members->RemoveMember(id);
        else
            n.members->UpdateIfPresent(id, [](CActiveMemberRecord& m) { m.isActive = 0; }, true);
    }
    n.members->RefreshGrid();

    QString termId, ip;
    // A member at no terminal has no log-off to report.
    if (n.terminals->FindByMemberId(id, termId, ip))
        n.realName->ReportLogout(termId, ip, id);
    return answer;
}

QString BirthDateText(const QString& idNumber, int currentYear)
{
    if (idNumber.size() < 6)
        return {};
    bool ok = false;
    const int yy = idNumber.left(2).toInt(&ok);
    // toInt alone would accept a sign or a leading blank, such as "+1", so all six characters are
    // also checked to be digits. Characters after the sixth are ignored.
    if (!ok || !idNumber.left(6).contains(QRegularExpression(QStringLiteral("^[0-9]{6}$"))))
        return {};
    // "200315" becomes 2020-03-15, while "210315" becomes 1921-03-15.
    const int year = yy <= 20 ? 2000 + yy : 1900 + yy;
    const int month = idNumber.mid(2, 2).toInt();
    const int day = idNumber.mid(4, 2).toInt();
    // Rejects impossible dates such as "900230". A date in the current year is refused too, so
    // "200315" gives an empty text when currentYear is 2020.
    if (!QDate::isValid(year, month, day) || year == currentYear)
        return {};
    return QString::asprintf("%04d-%02d-%02d", year, month, day);
}

IdCardDetails IdCardDetailsOf(const QString& personalId, const CBalanceNewMethod& balance)
{
    IdCardDetails details;
    details.birthDate = BirthDateText(personalId, CurrentCashierContext().Clock().now().date().year());
    // A second, blocking request, made with the serial number of the balance answer. The two
    // messages spell that field's name differently, so the keys must stay as they are. If it fails
    // or returns no record, the job stays empty and the birth date is still returned.
    CMemberInfoNewMethod info;
    info.SetText(QStringLiteral("SerialNum"), balance.GetText(QStringLiteral("serailNum")).trimmed());
    nomi::center::currentCashier()->MemberInfoNew(info);
    if (info.GetStatus() == 0 && info.GetRecordCount() > 0)
        details.job = info.RecordText(0, QStringLiteral("Job")).trimmed();
    return details;
}

AccountTexts AccountTextsOf(const CBalanceNewMethod& balance)
{
    auto number = [&balance](const char* name) { return balance.GetInt(QLatin1String(name)); };
    CNetBarConfig& netBar = CurrentNetBar();
    AccountTexts texts;
    texts.userName = balance.GetText(QStringLiteral("username"));
    texts.personalId = balance.GetText(QStringLiteral("personalId"));
    texts.userClassId = number("userClass");
    texts.userClassName = netBar.GetUserClassName(texts.userClassId);
    texts.openNetBarName = netBar.GetNetBarNameById(number("openNetbarId"));
    texts.cashBalance = MoneyText(number("cashBalance"));
    texts.usePresent = MoneyText(number("usePresent"));
    texts.creditPresent = MoneyText(number("creditPresent"));
    // The total comes from the answer's own TotalBalance, not from adding up the three money texts
    // above.
    texts.total = balance.TotalBalance().ToText();
    texts.points = QString::number(number("currentPort"));
    return texts;
}

QString AccountPartsText(int cashBalance, int usePresent, int creditPresent, int onlineAmount)
{
    using nomi::core::Money;
    // The total is worked out from the same four amounts that are listed, so the last line belongs
    // to the lines above it. The arguments follow the order of the placeholders; any text stored
    // under 321 has to keep these five in this order.
    const qint64 total = nomi::core::TotalBalance(cashBalance, usePresent, creditPresent, onlineAmount).Cents();
    return nomi::util::formatText(LoadFormat(321, QStringLiteral("无送账户：%.2f元\r\n有送账户：%.2f元\r\n"
                                                                 "赠送账户：%.2f元\r\n上网预留：%.2f元\r\n"
                                                                 "账户合计：%.2f元")),
                                  Money::FromCents(cashBalance), Money::FromCents(usePresent),
                                  Money::FromCents(creditPresent), Money::FromCents(onlineAmount),
                                  Money::FromCents(total));
}

} // namespace nomi::members
