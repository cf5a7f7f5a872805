// A desk run for the ID-number log test: the program's own log set-up (the
// program log in <work folder>/NomiLog, every option on) and the center
// link against the simulated center, then the requests a desk sends for
//   "register": two new accounts, one of a foreign guest with a passport
//               and one of a 13-digit ID number, each named by its number
//               as the registration does (the account check, the
//               registration, the new member's balance);
//   "lookup":   the member whose account is his ID document, and the
//               guest registered with his passport, each found by his
//               account and by his number (the real-name check), then his
//               balance and his record.
// Usage: idlog_desk <work folder> <center port> register|lookup
// Ends with 0 when every request was answered with status 0.

#include "center/commands/commands.h"
#include "center/link/centerenv.h"
#include "core/log/applog.h"
#include "core/util/workfolder.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

using namespace nomi::center;

namespace {

int g_failures = 0;

bool answered(CServletMethod& method, const char* what)
{
    const bool ok = method.Execute() && method.GetStatus() == 0;
    if (!ok) {
        std::fprintf(stderr, "%s: status %d\n", what, method.GetStatus());
        ++g_failures;
    }
    return ok;
}

int dutyOf(const QString& cashier)
{
    CCashRegisterLoginMethod login;
    login.SetCashRegisterId(3);
    login.SetUserId(cashier);
    login.SetPassword(QStringLiteral("secret"));
    login.SetCashRegisterVersion(QStringLiteral("3.0.0.1"));
    answered(login, "login");
    COnDutyMethod duty;
    duty.SetShiftName(1);
    duty.SetReserveAmount(0);
    duty.SetOperator(cashier);
    duty.SetCashRegisterId(3);
    answered(duty, "on duty");
    return duty.GetDutyId();
}

// The member's balance, as the desk asks it after a registration or a
// lookup.
void balanceOf(int memberId, int cardId)
{
    CBalanceNewMethod balance;
    balance.SetMemberId(quint32(memberId));
    balance.SetCardid(quint32(cardId));
    answered(balance, "balance");
}

void registerAccount(int dutyId, const QString& idNumber, int idType)
{
    // The account of a document's holder is his number, at least ten
    // characters ("0E12345678").
    const QString account = idNumber.rightJustified(10, QLatin1Char('0'));
    CCheckCardMethod check;
    check.SetSerialNum(account);
    check.SetText(QStringLiteral("Operator"), QStringLiteral("alice"));
    answered(check, "account check");

    CRegisterNewMethod reg;
    reg.SetInt(QStringLiteral("userClass"), 1);
    reg.SetInt(QStringLiteral("idType"), idType);
    reg.SetText(QStringLiteral("PersonalId"), idNumber);
    reg.SetText(QStringLiteral("userName"), QStringLiteral("NUR AINA"));
    reg.SetText(QStringLiteral("memberName"), QStringLiteral("aina"));
    reg.SetText(QStringLiteral("cardId"), check.GetCardIdText().trimmed());
    reg.SetPassword(QStringLiteral("1234"));
    reg.SetInt(QStringLiteral("costExpense"), 1000);
    reg.SetInt(QStringLiteral("guarantyMoney"), 2000);
    reg.SetInt(QStringLiteral("creditAmount"), 5000);
    reg.SetText(QStringLiteral("auditId"), account);
    reg.SetText(QStringLiteral("Operator"), QStringLiteral("alice"));
    reg.SetInt(QStringLiteral("cashRegisterId"), 3);
    reg.SetText(QStringLiteral("dutyId"), QString::number(dutyId));
    if (answered(reg, "registration"))
        balanceOf(reg.GetInt(QStringLiteral("memberId")), check.GetCardIdText().toInt());
}

void lookUp(const QString& account, const QString& idNumber)
{
    // By the account, as a card or a typed account is looked up.
    CCheckCardMethod byAccount;
    byAccount.SetSerialNum(account);
    byAccount.SetText(QStringLiteral("Operator"), QStringLiteral("alice"));
    if (answered(byAccount, "lookup by account"))
        balanceOf(byAccount.GetMemberId(), byAccount.GetCardId());
    // By the document's number, as the real-name system asks.
    CCheckCardMethod byNumber;
    byNumber.SetSerialNum(idNumber);
    byNumber.SetSerialNumType(1);
    byNumber.SetText(QStringLiteral("Operator"), QStringLiteral("alice"));
    answered(byNumber, "lookup by number");
    // His record, found by his number.
    CMemberInfoNewMethod info;
    info.SetText(QStringLiteral("PersonalId"), idNumber);
    info.SetText(QStringLiteral("SerialNum"), account);
    answered(info, "member record");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: idlog_desk <work folder> <center port> register|lookup\n");
        return 2;
    }
    nomi::core::setWorkFolder(args[1]);
    CAppLog::GetInstance()->SetLogOption(kLogAllOptions);

    auto config = std::make_shared<CenterConfigValues>();
    config->netBarId = 12345;
    config->psk = QStringLiteral("3A7F1C9E5B2D8046");
    config->adapterAddress = QStringLiteral("00-1A-2B-3C-4D-5E");
    config->loginKeyFiller = QStringLiteral("9F8E");
    config->accountPlaceholder = QStringLiteral("LUMENQUARTZFJORD");
    config->retailPlaceholder = QStringLiteral("LumenQuartzFjord");
    config->mainHost = config->backupHost = QStringLiteral("127.0.0.1");
    config->mainPort = config->backupPort = args[2].toInt();
    config->mainPath = config->backupPath = QStringLiteral("netbar");
    CenterLink::instance().setConfig(config);
    int serial = 0;
    CenterLink::instance().setSerialSource([&serial] { return ++serial; });

    if (args[3] == QLatin1String("register")) {
        const int dutyId = dutyOf(QStringLiteral("alice"));
        registerAccount(dutyId, QStringLiteral("E12345678"), 94);     // a passport
        registerAccount(dutyId, QStringLiteral("4403011985072"), 12); // 13 digits
    } else {
        lookUp(QStringLiteral("0050000066051"), QStringLiteral("0050000066051"));
        lookUp(QStringLiteral("0E12345678"), QStringLiteral("E12345678"));
    }
    CenterLink::instance().setConfig(nullptr);
    return g_failures == 0 ? 0 : 1;
}
