#pragma once
// The real-name tests' fixture: the cashier fixture (simulated center,
// database, current cashier on duty) with recording edges for the
// real-name implementations: a card reader that answers a set card, member
// dialogs that record what would open, a desk with an online list of its
// own, helper programs whose mutexes the test sets, and the log.

#include "cashierfixture.h"
#include "members/current/currentmember.h"
#include "realname/realname.h"

#include <QFileInfo>

#include <cstring>

#include <QStringList>

#include <set>

namespace realnametest {

struct FakeReader : nomi::realname::ICardReader {
    uint32_t initResult = 1;
    uint32_t readResult = 1;
    QByteArray card;
    QStringList calls;
    uint32_t Init(int port) override
    {
        calls << QStringLiteral("Init %1").arg(port);
        return initResult;
    }
    int SetRecvWnd(uint32_t window) override
    {
        calls << QStringLiteral("SetRecvWnd %1").arg(window);
        return 1;
    }
    void Close() override { calls << QStringLiteral("Close"); }
    uint32_t ReadIdCard(char* out, uint8_t) override
    {
        calls << QStringLiteral("Read");
        std::memcpy(out, card.constData(), size_t(std::min<qsizetype>(card.size(), 14)));
        return readResult;
    }
};

struct RecordingDialogs : nomi::realname::IRealNameDialogs {
    QStringList opened;
    QList<CIdentityInfo> registered;
    bool registerOk = true;
    bool OpenRegister(const CIdentityInfo& identity) override
    {
        registered << identity;
        opened << QStringLiteral("160:%1").arg(identity.GetSerialNum());
        return registerOk;
    }
    void OpenCredit(const QString& account) override { opened << QStringLiteral("162:%1").arg(account); }
    void OpenMemberCredit(const QString& account, const QString& notice) override
    {
        opened << QStringLiteral("317:%1:%2").arg(account, notice);
    }
    void OpenCheckOut(const QString& account) override { opened << QStringLiteral("319:%1").arg(account); }
    void OpenCompare(const QString& account, const CIdentityInfo&, const CBalanceNewMethod&) override
    {
        opened << QStringLiteral("251:%1").arg(account);
    }
};

struct FakeDesk : nomi::realname::IRealNameDesk {
    QStringList online;        // accounts of online members
    QList<int> onlineIds;
    QStringList localUsers;    // accounts of online local users
    QStringList events;
    bool enabled = true;
    uint32_t MainWindowHandle() override { return 77; }
    void BringForward(bool raise) override { events << (raise ? QStringLiteral("raise") : QStringLiteral("restore")); }
    bool MainWindowEnabled() override { return enabled; }
    void ShowNetId(const QString& account) override { events << QStringLiteral("netid:%1").arg(account); }
    bool IsMemberOnline(int memberId) override { return onlineIds.contains(memberId); }
    QString FindOnlineAccount(const QString& account) override
    {
        for (const QString& a : online)
            if (a.compare(account, Qt::CaseInsensitive) == 0)
                return a;
        return QString();
    }
    bool IsOnlineLocalUser(const QString& account) override { return localUsers.contains(account); }
    void ReAddMember(int memberId, const CBalanceNewMethod&) override { events << QStringLiteral("readd:%1").arg(memberId); }
    void SpeakActivation(int total, bool birthday) override
    {
        events << QStringLiteral("activation:%1:%2").arg(total).arg(birthday);
    }
    void SpeakBalance(int total) override { events << QStringLiteral("balance:%1").arg(total); }
};

struct FakePrograms : nomi::realname::IHelperPrograms {
    std::set<QString> mutexes;
    std::set<QString> files;
    QStringList started;
    bool MutexExists(const QString& name) override { return mutexes.count(name) != 0; }
    bool FileExists(const QString& path) override { return files.count(path) != 0; }
    bool Start(const QString& path, const QStringList& arguments) override
    {
        started << (QFileInfo(path).fileName() + (arguments.isEmpty() ? QString() : QLatin1Char(' ') + arguments.join(QLatin1Char(' '))));
        return true;
    }
};

struct CardRowBar : cashiertest::RecordingOutputBar {
    int cardRows = 0;
    void AddCardRow() override { ++cardRows; }
};

class RealNameTest : public cashiertest::CashierTest {
protected:
    void SetUp() override;
    void TearDown() override;
    void AdjustCenterFixture(QJsonObject& fixture) override;

    // Runs the event loop until the condition holds (or a generous limit).
    static bool waitFor(const std::function<bool()>& condition);

    std::shared_ptr<FakeReader> m_reader;
    std::shared_ptr<RecordingDialogs> m_dialogs;
    std::shared_ptr<FakeDesk> m_desk;
    std::shared_ptr<FakePrograms> m_programs;
    std::shared_ptr<CardRowBar> m_cardRows;
    QStringList m_log;
    QString m_inChannel, m_outChannel;
    QStringList m_logouts;
};

// The fixture's people.
inline constexpr char kCardNumber[] = "0050000066051";   // member 3001: card "demo" of the demo issuer, his ID number
inline constexpr int kCardMember = 3001;
inline constexpr char kUnknownCard[] = "5550000000001";
inline constexpr char kRefusedCard[] = "9999999999999";  // status 7
inline constexpr char kSilentCard[] = "8888888888888";   // status 41
inline constexpr int kRefusedStatus = 7;
inline constexpr int kActivationMember = 3002;         // account B3002, waits for an activation
inline constexpr char kActivationId[] = "110101199001014323"; // his id number: born 1 January 1990

} // namespace realnametest
