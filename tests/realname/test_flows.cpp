// The member flows against the simulated center: card arrivals, hand-offs,
// typed accounts, local users, activation, comparison, automatic match and
// card replacement, and the QDHX hand-off.

#include "realnamefixture.h"

#include "center/link/centerenv.h"
#include "core/db/dblog.h"
#include "core/log/applog.h"
#include "core/log/logmask.h"
#include "core/netbar/netbarenv.h"
#include "platform/registry/keystore.h"
#include "platform/text/codepage.h"
#include "fakescandockstate.h"

#include <QDir>

#include <algorithm>
#include <QFile>
#include <QFileInfo>

using namespace nomi::realname;
using namespace realnametest;

namespace {

// Helpers for tests that feed a flow through the registry hand-off and count the center's card
// checks.
class RealNameFlows : public RealNameTest {
protected:
    // Writes only the keys given, so other values already in the section stay beside the new ones.
    void writeHandOff(const QString& section, const QList<QPair<QString, QString>>& values)
    {
        nomi::platform::Profile profile;
        for (const auto& v : values)
            profile.writeProfileString(section, v.first, v.second);
    }
    // Judges by IDNo alone; an empty value counts as no hand-off.
    bool handOffPresent(const QString& section)
    {
        nomi::platform::Profile profile;
        return !profile.getProfileString(section, QStringLiteral("IDNo")).isEmpty();
    }
    // A running total, so a test with several steps compares it with an earlier reading.
    int checks() const { return m_sim->requestCount(QStringLiteral("IDCheckCard")); }
};

const QString kCard = QLatin1String(kCardNumber);

} // namespace

TEST_F(RealNameFlows, ACardReachesTheDialogItsSettingNames)
{
    // One swipe: what the reader returns, the setting and desk state it meets, and the dialogs,
    // message boxes and center requests it must cause.
    struct Case {
        const char* name;
        QByteArray card;
        uint32_t readResult;
        int operation;
        bool online;
        bool frameEnabled;
        QStringList opened;
        QStringList boxes;
        int checks;
    };
    const QString unknown = QLatin1String(kUnknownCard);
    // Setting 2 shows how the online state decides: member 3001 offline gives
    // "317:0050000066051:", with an empty notice after the last colon, and online gives
    // "319:0050000066051". A disabled window still costs one check, since the center is asked
    // before the dialog is held back. A failed read or a five-character number costs none, because
    // the flow ends before the lookup.
    const Case cases[] = {
        {"member, no dialog", kCardNumber, 1, 0, false, true, {}, {}, 1},
        {"member, credit dialog", kCardNumber, 1, 1, false, true, {QStringLiteral("162:") + kCard}, {}, 1},
        {"member, member credit", kCardNumber, 1, 2, false, true, {QStringLiteral("317:") + kCard + QStringLiteral(":")}, {}, 1},
        {"member online, check-out", kCardNumber, 1, 2, true, true, {QStringLiteral("319:") + kCard}, {}, 1},
        {"window disabled", kCardNumber, 1, 2, false, false, {}, {}, 1},
        {"unknown card registers", kUnknownCard, 1, 1, false, true, {QStringLiteral("160:") + unknown}, {}, 1},
        {"refused card", kRefusedCard, 1, 1, false, true, {}, {QStringLiteral("refused card")}, 1},
        {"refused silently", kSilentCard, 1, 1, false, true, {}, {}, 1},
        {"read failed", kCardNumber, 5, 1, false, true, {}, {}, 0},
        {"short number", "12345", 1, 1, false, true, {}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_settings->SetOperationAfterSwipingCard(c.operation);
        m_reader->card = c.card;
        m_reader->readResult = c.readResult;
        m_desk->onlineIds = c.online ? QList<int>{kCardMember} : QList<int>{};
        m_desk->enabled = c.frameEnabled;
        // The fakes live for the whole test and only append, so each case starts by emptying their
        // records.
        m_dialogs->opened.clear();
        m_dialogs->registered.clear();
        m_desktop->boxes.clear();
        const int before = checks();
        // A new object for each case, so no identity read earlier can influence the result.
        CRealName realName(0);
        realName.OnCardArrived();
        EXPECT_EQ(m_dialogs->opened, c.opened);
        EXPECT_EQ(m_desktop->boxes, c.boxes);
        EXPECT_EQ(checks() - before, c.checks);
        // Compares the contents, as QByteArray does with a C string. A card nobody holds has no
        // personal data, so the registration gets the card number as id number and a fixed name.
        if (c.card == kUnknownCard) {
            ASSERT_EQ(m_dialogs->registered.size(), 1);
            const CIdentityInfo& id = m_dialogs->registered.first();
            EXPECT_EQ(id.m_nIdType, 99);
            EXPECT_EQ(id.GetIdNumber(), unknown);
            EXPECT_EQ(id.GetName(), QStringLiteral("普通用户"));
            EXPECT_EQ(id.m_nKind, 1);
        }
    }
}

TEST_F(RealNameFlows, AFailedReadAfterAGoodOneDoesNotQueryTheEarlierCard)
{
    // The same object serves both arrivals, since the point is what it still holds from the first
    // one.
    CRealName realName(0);
    m_reader->card = kCardNumber;
    realName.OnCardArrived();
    ASSERT_EQ(m_dialogs->opened.size(), 1);
    // The reader writes nothing this time.
    m_reader->card.clear();
    // The reader still reports result 1 but copies zero bytes, so success can't be judged by the
    // result alone: the length has to be checked as well.
    realName.OnCardArrived();
    EXPECT_EQ(m_dialogs->opened.size(), 1);
    EXPECT_TRUE(m_log.contains(QStringLiteral("wReadIdCard failed: result 1, 0 characters")));
}

TEST_F(RealNameFlows, TypedAccountsAndNewUserHandOffs)
{
    // Message 99 brings the typed account as text and length, while 999 brings no data and makes
    // the flow read the hand-off from the registry. One object handles all the messages, so
    // anything left over from an earlier person would show up as an extra dialog.
    CRealName realName(0);
    const QByteArray unknownAccount = "NOBODY01";
    // A typed account nobody holds: nothing opens.
    EXPECT_EQ(realName.OnRealNameMsg(99, unknownAccount.constData(), int(unknownAccount.size())), 0);
    EXPECT_TRUE(m_dialogs->opened.isEmpty());

    // A new-user message without a hand-off: nothing, not the previous identity.
    EXPECT_EQ(realName.OnRealNameMsg(999, nullptr, 0), 0);
    EXPECT_TRUE(m_dialogs->opened.isEmpty());
    EXPECT_EQ(checks(), 1) << "only the typed account was looked up";

    // A hand-off of a person who has an account: the credit path.
    writeHandOff(kNewUserSection, {{QStringLiteral("IDNo"), QStringLiteral(" ") + kCard + QStringLiteral(" ")},
                                   {QStringLiteral("Name"), QStringLiteral(" 卡 会员 ")},
                                   {QStringLiteral("Password"), QStringLiteral("hand-off-secret")}});
    EXPECT_EQ(realName.OnRealNameMsg(999, nullptr, 0), 0);
    EXPECT_EQ(m_dialogs->opened, QStringList{QStringLiteral("162:") + kCard});
    EXPECT_TRUE(m_log.contains(QStringLiteral("CRealNameBase::OnOldUser")));
    EXPECT_EQ(realName.Implementation()->Identity().GetName(), QStringLiteral("卡会员"));
    EXPECT_FALSE(handOffPresent(kNewUserSection)) << "the normal read deletes the hand-off";
    // The hand-off carries a password, which must not appear in any line the flow logs.
    for (const QString& line : m_log)
        EXPECT_FALSE(line.contains(QStringLiteral("hand-off-secret")));

    // A second message without a new hand-off does not repeat the person.
    m_dialogs->opened.clear();
    EXPECT_EQ(realName.OnRealNameMsg(999, nullptr, 0), 0);
    EXPECT_TRUE(m_dialogs->opened.isEmpty());
}

TEST_F(RealNameFlows, TheHandOffIsKeptByTheFirstReadWithoutDeletionAndDeletedByTheSecond)
{
    CNoneRealName impl;
    writeHandOff(kNewUserSection, {{QStringLiteral("IDNo"), kCard}, {QStringLiteral("CertificateType"), QString()}});
    CIdentityInfo target;
    // The pending flag steers the deletion: a read that finds 0 keeps the key and sets the flag to
    // 1, and a read that finds 1 deletes the key. The third read therefore finds nothing and
    // fails.
    target.m_bPending = 0;
    ASSERT_TRUE(impl.ReadNewUser(&target));
    EXPECT_TRUE(handOffPresent(kNewUserSection));
    EXPECT_EQ(target.m_bPending, 1);
    ASSERT_TRUE(impl.ReadNewUser(&target));
    EXPECT_FALSE(handOffPresent(kNewUserSection));
    EXPECT_EQ(target.GetSerialNum(), kCard);
    EXPECT_FALSE(impl.ReadNewUser(&target));
}

TEST_F(RealNameFlows, LocalUsersGoToTheCheckOutOfTheirOwnAccountOnly)
{
    CRealName realName(0);
    // Online, a local user presents his account: the check-out, not the flows.
    m_desk->localUsers = {QStringLiteral("91234")};
    m_desk->online = {QStringLiteral("91234")};
    const QByteArray account = "91234";
    // The result is -1 when the check-out takes the message over, against 0 from the member flows,
    // and the center isn't asked at all.
    EXPECT_EQ(realName.OnRealNameMsg(99, account.constData(), int(account.size())), -1);
    EXPECT_EQ(m_dialogs->opened, QStringList{QStringLiteral("319:91234")});
    EXPECT_EQ(checks(), 0);

    // In local mode any account goes to the check-out; a part of another
    // account is not that account: the open-account dialog instead.
    m_localMode->SetLocalModeState(1);
    m_dialogs->opened.clear();
    // "123" occurs inside the online account "91234" but isn't equal to it, so it has to count as
    // unknown.
    const QByteArray part = "123";
    EXPECT_EQ(realName.OnRealNameMsg(99, part.constData(), int(part.size())), -1);
    EXPECT_EQ(m_dialogs->opened.size(), 1);
    EXPECT_TRUE(m_dialogs->opened.first().startsWith(QStringLiteral("160:")));
    m_dialogs->opened.clear();
    const QByteArray upper = "91234";
    // The longer account stands first and contains the typed one, so a search by part of the text
    // would stop at "a91234".
    m_desk->online = {QStringLiteral("a91234"), QStringLiteral("91234")};
    EXPECT_EQ(realName.OnRealNameMsg(99, upper.constData(), int(upper.size())), -1);
    EXPECT_EQ(m_dialogs->opened, QStringList{QStringLiteral("319:91234")});
}

TEST_F(RealNameFlows, InLocalModeALookupKnowsNobodyNotThePreviousPerson)
{
    CNoneRealName impl;
    // A successful lookup first, so that the object holds member 3001 when local mode begins.
    ASSERT_TRUE(impl.QueryMemberByIdNumber(kCard));
    ASSERT_EQ(impl.FoundMemberId(), unsigned(kCardMember));
    m_localMode->SetLocalModeState(1);
    // The lookup reports success in local mode although it found nobody; only the zero ids tell a
    // caller so. Without the reset, the ids of the previous person would be taken for the new one.
    EXPECT_TRUE(impl.QueryMemberByIdNumber(QStringLiteral("someone else")));
    EXPECT_EQ(impl.FoundMemberId(), 0u);
    EXPECT_EQ(impl.FoundCardId(), 0u);
}

TEST_F(RealNameFlows, ActivationReAddsTheMemberAndSpeaksTheBirthdayPrompt)
{
    const QString id = QLatin1String(kActivationId);
    // Activation depends on this café option as well as on the member's own needActivation mark.
    m_netBar->ParseRealNameOptions(QStringLiteral("gintneedactivation=1"));
    m_settings->SetOperationAfterSwipingCard(2);
    // The id number 110101199001014323 holds the birth date 19900101 in its seventh to fourteenth
    // digits, so on 1 January the birthday is today.
    m_clock->setNow(QDateTime(QDate(2024, 1, 1), QTime(9, 0)));
    writeHandOff(kNewUserSection, {{QStringLiteral("IDNo"), id}, {QStringLiteral("CertificateID"), id}});
    CRealName realName(0);
    realName.OnRealNameMsg(999, nullptr, 0);
    EXPECT_EQ(m_sim->requestCount(QStringLiteral("Activation")), 1);
    EXPECT_TRUE(m_desk->events.contains(QStringLiteral("readd:%1").arg(kActivationMember))) << m_desk->events.join(u',').toStdString();
    // The total is the member's cash of 5000, and the final 1 is the birthday flag.
    EXPECT_TRUE(m_desk->events.contains(QStringLiteral("activation:5000:1"))) << m_desk->events.join(u',').toStdString();
    // The member isn't online, so setting 2 leads to the member credit dialog (317), here with the
    // birthday notice as its last part.
    EXPECT_EQ(m_dialogs->opened, QStringList{QStringLiteral("317:") + id + QStringLiteral(":今天是他生日")});
    EXPECT_EQ(m_cardRows->cardRows, 1);

    // Activated now: the balance prompt, and no birthday notice on another day.
    m_desk->events.clear();
    m_dialogs->opened.clear();
    m_clock->setNow(QDateTime(QDate(2024, 1, 2), QTime(9, 0)));
    // Written again because reading a new-user hand-off deletes it.
    writeHandOff(kNewUserSection, {{QStringLiteral("IDNo"), id}, {QStringLiteral("CertificateID"), id}});
    realName.OnRealNameMsg(999, nullptr, 0);
    // Still one request in all: the center no longer reports the member as waiting, so the flow
    // speaks the balance instead of activating him twice.
    EXPECT_EQ(m_sim->requestCount(QStringLiteral("Activation")), 1);
    EXPECT_TRUE(m_desk->events.contains(QStringLiteral("balance:5000"))) << m_desk->events.join(u',').toStdString();
    EXPECT_EQ(m_dialogs->opened, QStringList{QStringLiteral("317:") + id + QStringLiteral(":")});
}

TEST_F(RealNameFlows, TheComparisonOpensOnlyWhenTheIdentityDiffers)
{
    CNoneRealName impl;
    // The lookup comes first because the balance is asked for the member it found.
    ASSERT_TRUE(impl.QueryMemberByIdNumber(kCard));
    ASSERT_TRUE(impl.QueryBalance());
    EXPECT_FALSE(impl.CompareMemberInfo()) << "option off";
    m_netBar->ParseRealNameOptions(QStringLiteral("gintnomodifymember=1"));
    // Nothing was read into the identity, so it differs from the member's data in the balance
    // answer and the comparison opens. The count of one also proves that the call with the option
    // off opened nothing.
    EXPECT_TRUE(impl.CompareMemberInfo()) << "the working identity is empty";
    EXPECT_EQ(m_dialogs->opened.size(), 1);
    EXPECT_TRUE(m_dialogs->opened.first().startsWith(QStringLiteral("251:")));
}

// The balance answer is the program's current member's, which the member
// dialogs read; edges without a current member leave the implementation a
// balance of its own, and the program's stays untouched.
TEST_F(RealNameFlows, TheBalanceLandsInTheCurrentMemberOfTheEdgesOrInTheImplementationsOwn)
{
    {
        // In a scope of its own, so this implementation is gone before the current member is
        // destroyed below.
        CNoneRealName impl;
        ASSERT_TRUE(impl.QueryMemberByIdNumber(kCard));
        ASSERT_TRUE(impl.QueryBalance());
        EXPECT_EQ(CCurrentMember::GetInstance()->BalanceMethod().GetText(QStringLiteral("serailNum")), kCard);
    }
    CCurrentMember::DestroyInstance();
    m_desk->events.clear();
    auto e = realNameEdges();
    // The edges are set before the next implementation is created, which then has no current
    // member to write to.
    e.member = nullptr;
    setRealNameEdges(e);
    CNoneRealName impl;
    ASSERT_TRUE(impl.QueryMemberByIdNumber(kCard));
    ASSERT_TRUE(impl.QueryBalance());
    // The list is compared as a whole: the balance query shows the account on the desk and causes
    // no other desk event.
    EXPECT_EQ(m_desk->events, QStringList{QStringLiteral("netid:") + kCard});
    m_netBar->ParseRealNameOptions(QStringLiteral("gintnomodifymember=1"));
    EXPECT_TRUE(impl.CompareMemberInfo()) << "its own balance differs from the empty identity";
    // The instance was destroyed above, so this is a fresh one; any serial number in it would have
    // come from the second query.
    EXPECT_TRUE(CCurrentMember::GetInstance()->BalanceMethod().GetText(QStringLiteral("serailNum")).isEmpty());
}

TEST_F(RealNameFlows, AutomaticMatchNeedsFifteenCharactersAndReplacesTheCardWhenAsked)
{
    const QString id = QLatin1String(kActivationId);
    CNoneRealName impl;
    // Cut from the same id number on either side of the limit: fourteen characters are turned down
    // without a request, fifteen are sent to the center. The shortened number belongs to nobody,
    // so the second still fails, but it costs one request.
    CIdentityInfo fourteen;
    fourteen.SetSerialNum(id.left(14));
    CIdentityInfo person;
    person.SetSerialNum(id.left(15));
    EXPECT_FALSE(impl.AutoMatchMember(&person)) << "option off";
    m_netBar->ParseRealNameOptions(QStringLiteral("gintautomatchidcard=1"));
    EXPECT_FALSE(impl.AutoMatchMember(&fourteen));
    EXPECT_EQ(m_sim->requestCount(QStringLiteral("IDMemberInfoNew")), 0);
    EXPECT_FALSE(impl.AutoMatchMember(&person)) << "nobody has that number";
    EXPECT_EQ(m_sim->requestCount(QStringLiteral("IDMemberInfoNew")), 1);

    person.SetSerialNum(id);
    // A match fills in the caller's object: the id number went in as serial number and the
    // member's account B3002 comes back in its place.
    EXPECT_TRUE(impl.AutoMatchMember(&person));
    EXPECT_EQ(person.m_nMemberId, kActivationMember);
    EXPECT_EQ(person.GetSerialNum(), QStringLiteral("B3002"));
    EXPECT_EQ(m_sim->requestCount(QStringLiteral("IDCardReplace")), 0);

    // Option 2: the card is replaced by the presented id number.
    m_netBar->ParseRealNameOptions(QStringLiteral("gintautomatchidcard=2"));
    // Text that isn't an id number is refused and logged, and the replacement count checked below
    // shows that it caused no request.
    EXPECT_FALSE(impl.ReplaceCard(QStringLiteral("not an id")));
    EXPECT_TRUE(m_log.contains(QStringLiteral("PersonalId is not valid!")));
    // A new object is needed, since the first match left B3002 in the other one.
    CIdentityInfo again;
    again.SetSerialNum(id);
    EXPECT_TRUE(impl.AutoMatchMember(&again));
    EXPECT_EQ(m_sim->requestCount(QStringLiteral("IDCardReplace")), 1);
    // With option 2 the serial number stays the id number, because that is now the member's card;
    // with option 1 it became B3002.
    EXPECT_EQ(again.GetSerialNum(), id);
    EXPECT_EQ(impl.FoundMemberId(), unsigned(kActivationMember));
}

TEST_F(RealNameFlows, QdhxHandsOverTheAccountOfItsRegistryKey)
{
    const QString section = QStringLiteral("RealName\\HX\\OpenUser");
    // Type 9 reads a registry section of its own, and the message brings neither text nor length.
    CRealName realName(9);
    // No hand-off: nothing.
    EXPECT_EQ(realName.OnRealNameMsg(0, nullptr, 0), 0);
    EXPECT_TRUE(m_dialogs->opened.isEmpty());

    writeHandOff(section, {{QStringLiteral("IDNo"), kCard}});
    EXPECT_EQ(realName.OnRealNameMsg(0, nullptr, 0), 0);
    EXPECT_EQ(m_dialogs->opened, QStringList{QStringLiteral("162:") + kCard});
    EXPECT_TRUE(handOffPresent(section)) << "QDHX's key is never deleted";

    m_dialogs->opened.clear();
    // The key is still there from the step before, so writing IDNo again replaces the person
    // handed over.
    writeHandOff(section, {{QStringLiteral("IDNo"), QLatin1String(kUnknownCard)}});
    realName.OnRealNameMsg(0, nullptr, 0);
    ASSERT_EQ(m_dialogs->registered.size(), 1);
    // Unlike a swiped card, which registers as type 99 with its number as id number, this path
    // gives type 11 and leaves the id number empty.
    EXPECT_EQ(m_dialogs->registered.first().m_nIdType, 11);
    EXPECT_TRUE(m_dialogs->registered.first().GetIdNumber().isEmpty());

    m_dialogs->opened.clear();
    // The center refuses this card, so neither a credit dialog nor a registration may open.
    writeHandOff(section, {{QStringLiteral("IDNo"), QLatin1String(kRefusedCard)}});
    realName.OnRealNameMsg(0, nullptr, 0);
    EXPECT_TRUE(m_dialogs->opened.isEmpty());

    // Types 99 and 999 only run the base.
    writeHandOff(section, {{QStringLiteral("IDNo"), kCard}});
    // A valid hand-off is waiting in the key, so an unchanged count shows that message 999 didn't
    // read it for this type.
    const int before = checks();
    realName.OnRealNameMsg(999, nullptr, 0);
    EXPECT_EQ(checks(), before);
}

TEST_F(RealNameFlows, AScanGoesToTheMemberOrTheOpenAccountDialogAndAFailedLookupStops)
{
    FakeScandockState* state = fakeScandock();
    ASSERT_NE(state, nullptr);
    CRealName none(0);
    EXPECT_FALSE(none.IsScanEnabled()) << "no scanner model";
    QDir().mkpath(m_dir.path() + QStringLiteral("/NomiBin"));
    // Two objects compare the conditions: type 0 needs only a scanner model, type 9 needs the
    // model and the café option.
    ASSERT_TRUE(m_settings->SetScannerModel(3));
    EXPECT_TRUE(none.IsScanEnabled()) << "type 0: a model is enough";
    CRealName qdhx(9);
    EXPECT_FALSE(qdhx.IsScanEnabled()) << "the others also need the option";
    m_netBar->ParseRealNameOptions(QStringLiteral("gintscanenabled=1"));
    EXPECT_TRUE(qdhx.IsScanEnabled());

    struct Case {
        const char* idNumber;
        QStringList opened;
    };
    // The three answers of a lookup: a member gets the credit dialog, an unknown number the
    // registration, and a refusal nothing.
    const Case cases[] = {
        {kCardNumber, {QStringLiteral("162:") + kCard}},
        {kUnknownCard, {QStringLiteral("160:") + QLatin1String(kUnknownCard)}},
        {kRefusedCard, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.idNumber);
        // Record field 22 supplies the id number and field 0, used in the next test, the name.
        setRecordText(state, 22, c.idNumber);
        m_dialogs->opened.clear();
        m_dialogs->registered.clear();
        // True only says that the scan itself worked; the refused number returns true as well,
        // although no dialog opens.
        EXPECT_TRUE(none.ScanAndProcess(2));
        EXPECT_EQ(m_dialogs->opened, c.opened);
        if (!m_dialogs->registered.isEmpty()) {
            EXPECT_EQ(m_dialogs->registered.first().m_nKind, 2);
            EXPECT_EQ(m_dialogs->registered.first().m_nIdType, 12);
            EXPECT_EQ(m_dialogs->registered.first().m_bEditable, 1);
        }
    }
    // Now the scan itself fails, which is the case that returns false.
    state->scanResult = 0;
    m_dialogs->opened.clear();
    EXPECT_FALSE(none.ScanAndProcess(2));
    EXPECT_TRUE(m_dialogs->opened.isEmpty());
    // Put back because the state belongs to the fake scanner and not to this test.
    state->scanResult = 1;
}

TEST_F(RealNameFlows, ScanKindsUseTheirDocumentTypesAndEveryFailureClosesTheScanner)
{
    FakeScandockState* state = fakeScandock();
    ASSERT_NE(state, nullptr);
    setRecordText(state, 0, " Li ");
    setRecordText(state, 22, kActivationId);
    CNoneRealName impl;
    struct Case {
        int kind;
        bool ok;
        int scans, recognitions, reads, lastType, idType;
    };
    // Kinds 1 and 2 scan and recognise, with document types 10 and 11 giving id types 11 and 12.
    // Kind 3 reads the card directly, without a scan, and also gives 12. Kind 4 is unknown: it
    // fails with no scan, recognition or read, yet the scanner is closed once.
    const Case cases[] = {{1, true, 1, 1, 0, 10, 11}, {2, true, 1, 1, 0, 11, 12}, {3, true, 0, 0, 1, 0, 12},
                          {4, false, 0, 0, 0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // These counters restart for each kind, whereas closeCalls runs on and is compared with
        // its value before the call.
        state->scanCalls = state->recogniseCalls = state->readCalls = state->lastType = 0;
        const int closes = state->closeCalls;
        CIdentityInfo out;
        EXPECT_EQ(impl.ScanIdentity(c.kind, &out, false), c.ok);
        EXPECT_EQ(state->scanCalls, c.scans);
        EXPECT_EQ(state->recogniseCalls, c.recognitions);
        EXPECT_EQ(state->readCalls, c.reads);
        EXPECT_EQ(state->lastType, c.lastType);
        EXPECT_EQ(state->closeCalls, closes + 1);
        if (c.ok) {
            EXPECT_EQ(out.m_nIdType, c.idType);
            // The record holds " Li ", so the blanks around the name must be removed.
            EXPECT_EQ(out.GetName(), QStringLiteral("Li"));
            EXPECT_EQ(out.GetSerialNum(), QLatin1String(kActivationId));
            EXPECT_EQ(out.m_nSex, 1);
            EXPECT_EQ(out.m_nKind, 2);
        }
    }
    // A reader that cannot read cards: nothing filled, closed.
    state->supportReader = 0;
    const int closes = state->closeCalls;
    CIdentityInfo out;
    // Kind 3 depends on the card reader, so without one it must fail, leave the identity empty and
    // still close the scanner.
    EXPECT_FALSE(impl.ScanIdentity(3, &out, false));
    EXPECT_TRUE(out.GetIdNumber().isEmpty());
    EXPECT_EQ(state->closeCalls, closes + 1);
    state->supportReader = 1;
    // A scanner that does not open: nothing else is called.
    state->openResult = 8;
    const int scans = state->scanCalls;
    EXPECT_FALSE(impl.ScanIdentity(2, &out, false));
    EXPECT_EQ(state->scanCalls, scans);
}

// A real-name check of an ID number of another shape than 15 or 18 digits
// (the demo member's 13 digits, a passport): no line of the desk's log
// carries it whole: not the check's request, not the member's answer, not
// the lines of the flows, the database or the café's settings around it.
TEST_F(RealNameFlows, AnIdNumberOfAnyShapeIsCutInEveryLogLine)
{
    CAppLog* log = CAppLog::GetInstance();
    // The log object serves the whole process, so its option and folder are kept here and put back
    // after the flows.
    const quint32 option = log->GetLogOption();
    const QString folder = log->GetLogPath();
    log->SetLogPath(m_dir.filePath(QStringLiteral("NomiLog")));
    log->SetLogOption(kLogAllOptions);
    // Lines already in the file are left out by reading from this offset; a file that doesn't
    // exist yet has size 0.
    const qint64 start = QFileInfo(log->CurrentLogFilePath()).size();
    // Every line into the program's log, as the program writes them.
    nomi::center::setCenterLogSink([](quint32, const QString& line) { CAppLog::GetInstance()->Write(line); },
                                   [](quint32) { return true; });
    nomi::core::setDbLogSink([](const QString& line, quint32) { CAppLog::GetInstance()->Write(line); });
    nomi::core::setNetBarLogSink([](const QString& line) { CAppLog::GetInstance()->Write(line); });
    RealNameEdges edges = realNameEdges();
    // Replaces the fixture's list as the target, so the lines of the flows land in the same file
    // as those of the center, the database and the settings.
    edges.log = [](const QString& line) { CAppLog::GetInstance()->Write(line); };
    setRealNameEdges(edges);

    m_settings->SetOperationAfterSwipingCard(1);
    m_reader->card = kCardNumber;
    CRealName realName(0);
    realName.OnCardArrived();
    EXPECT_EQ(m_dialogs->opened, QStringList{QStringLiteral("162:") + kCard});
    // A passport typed at the real-name system, then handed over with blanks.
    const QByteArray passport = "E12345678";
    realName.OnRealNameMsg(99, passport.constData(), int(passport.size()));
    // With the blank removed this is the typed passport E12345678 again, so both routes end in the
    // same cut form, "****5678".
    writeHandOff(kNewUserSection, {{QStringLiteral("IDNo"), QStringLiteral("E1234 5678")},
                                   {QStringLiteral("CertificateID"), QStringLiteral("E1234 5678")},
                                   {QStringLiteral("CertificateType"), QStringLiteral("94")}});
    realName.OnRealNameMsg(999, nullptr, 0);

    // From here the center, database and settings lines are dropped, so nothing later is written
    // through these sinks.
    nomi::center::setCenterLogSink([](quint32, const QString&) {}, [](quint32) { return false; });
    nomi::core::setDbLogSink([](const QString&, quint32) {});
    nomi::core::setNetBarLogSink([](const QString&) {});
    log->SetLogOption(option);
    // Taken before the folder is put back, since the current file's path depends on it.
    const QString path = log->CurrentLogFilePath();
    log->SetLogPath(folder);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    ASSERT_TRUE(file.seek(start));
    const QString text = QString::fromUtf8(file.readAll());
    const QStringList lines = text.split(QLatin1Char('\n'));
    // Counts the lines that hold both the field name and the cut number; either one alone proves
    // nothing.
    const auto linesWith = [&](const char* field, const char* cut) {
        return std::count_if(lines.begin(), lines.end(), [&](const QString& line) {
            return line.contains(QLatin1String(field)) && line.contains(QLatin1String(cut));
        });
    };
    // The checks and the member's answer are in the log, cut.
    EXPECT_EQ(linesWith("P-serialNum:", "****6051"), 1) << qPrintable(text);
    // Two checks, one for the typed passport and one for the hand-off. The member's answer is
    // expected only once, for the card, because nobody holds the passport.
    EXPECT_EQ(linesWith("P-serialNum:", "****5678"), 2) << qPrintable(text);
    EXPECT_EQ(linesWith("R-personalId:", "****6051"), 1) << qPrintable(text);
    EXPECT_GE(linesWith("Resp:", "****6051"), 1) << qPrintable(text);
    // Both spellings of the passport are searched for, because a line written before the blanks
    // are removed would carry the second one.
    for (const QString& line : lines) {
        EXPECT_FALSE(line.contains(kCard)) << qPrintable(line);
        EXPECT_FALSE(line.contains(QLatin1String(passport))) << qPrintable(line);
        EXPECT_FALSE(line.contains(QLatin1String("E1234 5678"))) << qPrintable(line);
    }
}
