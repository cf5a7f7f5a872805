// Operator rights: the right list, the all-rights flag, the on-duty rule,
// the boss-password authorisation of one action, the menu states and the
// café's own account.

#include "core/netbar/bosspassword.h"
#include "core/netbar/netbarenv.h"
#include "core/rights/cashierstate.h"
#include "core/rights/operatorrights.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace nomi::core;

namespace {

// The tests keep a pointer to this object and change its fields between calls, so the rights code
// sees the new duty or mode on its next question. The defaults are an on-duty cashier in online
// mode.
struct FakeCashier final : ICashierState {
    QString userId = QStringLiteral("alice");
    bool onDuty = true;
    int localMode = 0;
    QString GetUserId() const override { return userId; }
    bool IsLoggedInAndOnDuty() const override { return onDuty; }
    int GetLocalModeState() const override { return localMode; }
};

// Types the scripted passwords one after the other (nullopt: Cancel); the
// prompt ends with OK at the first correct one, as the dialog does.
struct ScriptedPrompt final : IBossPasswordPrompt {
    std::vector<std::optional<QString>> answers;
    // Counts calls of Ask, not passwords: a wrong password followed by the right one is still one
    // prompt.
    int shown = 0;
    // Grows over several calls; Ask does not empty it, so a test that reuses the prompt clears it
    // itself.
    QStringList refused;
    bool Ask(const std::function<bool(const QString&)>& isCorrect) override
    {
        ++shown;
        for (const auto& answer : answers) {
            // Cancel ends the prompt at once, and answers after it are not tried.
            if (!answer)
                return false;
            if (isCorrect(*answer))
                return true;
            refused << *answer;
        }
        // Running out of answers counts as a refusal, so an empty script behaves like Cancel.
        return false;
    }
};

// The state stays empty until Enable is called, which tells an item never touched from one that
// was disabled.
struct RecordingItem final : ICmdUI {
    std::optional<bool> state;
    void Enable(bool enabled) override { state = enabled; }
};

// Gives each test a fresh cashier, prompt and rights object, with "boss-secret" as the boss
// password. The cashier state and the log sink are global, so TearDown has to take both back.
class OperatorRightsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The sink captures this and would write into a dead fixture if TearDown did not remove
        // it.
        setNetBarLogSink([this](const QString& line) { m_log << line; });
        m_cashier = std::make_shared<FakeCashier>();
        setCashierState(m_cashier);
        m_prompt = std::make_shared<ScriptedPrompt>();
        m_rights.SetBossPasswordPrompt(m_prompt);
        const QString digest = BossPasswordDigest(QStringLiteral("boss-secret"));
        // The digest is captured by value because the check runs long after SetUp has returned.
        m_rights.SetBossPasswordCheck([digest](const QString& typed) { return IsBossPassword(typed, digest); });
    }
    void TearDown() override
    {
        setCashierState(nullptr);
        setNetBarLogSink({});
    }

    QStringList m_log;
    std::shared_ptr<FakeCashier> m_cashier;
    std::shared_ptr<ScriptedPrompt> m_prompt;
    COperatorRights m_rights;
};

TEST_F(OperatorRightsTest, HasRightMatchesWholeNamesOnly)
{
    // As the login stores it: upper case, each name followed by a comma.
    m_rights.SetRights(QStringLiteral("NOMIP_CREDIT,NOMIP_REGISTER,XNOMIP_UPGRADE,"), 0);
    EXPECT_TRUE(m_rights.HasRight(kRightCredit));
    EXPECT_TRUE(m_rights.HasRight(kRightRegister));
    EXPECT_FALSE(m_rights.HasRight(kRightCreditReverse)); // longer name beginning with a held one
    EXPECT_FALSE(m_rights.HasRight(u"NOMIP_CRED"));       // shorter prefix of a held one
    EXPECT_FALSE(m_rights.HasRight(kRightUpgrade));       // held name ending with it
    // An empty name is never a right, although the stored list ends with a comma and so has an
    // empty last entry.
    EXPECT_FALSE(m_rights.HasRight(u""));
    EXPECT_FALSE(m_rights.HasRight(u"nomip_credit"));

    m_rights.SetRights(QStringLiteral("NOMIP_CONSUMELIST"), 0);
    // A list given without its closing comma gets one, so its last name can be matched like the
    // others.
    EXPECT_EQ(m_rights.GetRights(), QStringLiteral("NOMIP_CONSUMELIST,"));
    EXPECT_TRUE(m_rights.HasConsumeList());
    EXPECT_FALSE(m_rights.HasRight(kRightCredit)); // each login replaces the list
}

TEST_F(OperatorRightsTest, AllRightsFlagGrantsEveryName)
{
    m_rights.SetRights(QString(), 1);
    // The second name stands in no list; the flag must grant it without looking any name up.
    for (QStringView name : {QStringView(kRightUpgrade), QStringView(u"NOMIP_NOT_IN_ANY_TABLE")})
        EXPECT_TRUE(m_rights.HasRight(name));
    EXPECT_TRUE(m_rights.CheckUpgrade(true));
    EXPECT_EQ(m_prompt->shown, 0);
}

// One row for CheckRight. promptsShown tells a refusal without a prompt from one at the prompt,
// which the result alone cannot do.
struct CheckCase {
    const char* what;
    const char* rights;
    int allRights;
    bool onDuty;
    bool requireOnDuty;
    std::vector<std::optional<QString>> typed; // what the boss types
    bool expected;
    int promptsShown;
};

TEST_F(OperatorRightsTest, CheckRightTable)
{
    const std::optional<QString> cancel;
    const std::optional<QString> good = QStringLiteral("boss-secret");
    const std::optional<QString> wrong = QStringLiteral("guess");
    // The rows fix the order of the checks: duty first if required, then the right, then the boss.
    // Off-duty rows that expect no prompt still script the good password, so a prompt opened by
    // mistake would turn the result to true and fail the row.
    const std::vector<CheckCase> cases = {
        {"right held, on duty", "NOMIP_UPGRADE,", 0, true, true, {}, true, 0},
        {"right held, off duty", "NOMIP_UPGRADE,", 0, false, true, {good}, false, 0},
        {"all rights, off duty", "", 1, false, true, {good}, false, 0},
        {"all rights, duty not required", "", 1, false, false, {}, true, 0},
        {"missing, boss accepts", "NOMIP_CREDIT,", 0, true, true, {good}, true, 1},
        {"missing, wrong then right", "NOMIP_CREDIT,", 0, true, true, {wrong, good}, true, 1},
        {"missing, wrong then cancel", "NOMIP_CREDIT,", 0, true, true, {wrong, cancel}, false, 1},
        {"missing, cancel", "", 0, true, true, {cancel}, false, 1},
        {"missing, off duty, duty not required", "", 0, false, false, {good}, true, 1},
        {"missing, off duty, duty required: no prompt", "", 0, false, true, {good}, false, 0},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.what);
        m_rights.SetRights(QString::fromLatin1(c.rights), c.allRights);
        m_cashier->onDuty = c.onDuty;
        m_prompt->answers = c.typed;
        // One prompt serves all rows, so its count and its refused list must start afresh for
        // each.
        m_prompt->shown = 0;
        m_prompt->refused.clear();
        EXPECT_EQ(m_rights.CheckRight(kRightUpgrade, c.requireOnDuty), c.expected);
        EXPECT_EQ(m_prompt->shown, c.promptsShown);
        // Both rows with two answers begin with the wrong one, so exactly "guess" must have been
        // refused. Rows without a prompt refuse nothing.
        if (c.typed.size() > 1 && c.promptsShown) {
            EXPECT_EQ(m_prompt->refused, QStringList{QStringLiteral("guess")});
        }
    }
}

TEST_F(OperatorRightsTest, BossGrantIsForOneActionOnly)
{
    m_rights.SetRights(QStringLiteral("NOMIP_CREDIT,"), 0);
    m_prompt->answers = {QStringLiteral("boss-secret")};
    EXPECT_TRUE(m_rights.CheckUpgrade(true));
    // The grant leaves no new name in the list; the second comma only closes an empty entry.
    EXPECT_EQ(m_rights.GetRights(), QStringLiteral("NOMIP_CREDIT,,"));
    // The same call now meets Cancel. Had the first grant been kept, it would pass without a
    // prompt and the count would stay at 1.
    m_prompt->answers = {std::nullopt};
    EXPECT_FALSE(m_rights.CheckUpgrade(true));
    EXPECT_EQ(m_prompt->shown, 2);
}

TEST_F(OperatorRightsTest, WithoutPromptAMissingRightIsRefused)
{
    // A separate object, because the fixture's own already has a prompt. Duty is not required
    // here, so the right alone decides.
    COperatorRights rights;
    rights.SetRights(QString(), 0);
    EXPECT_FALSE(rights.CheckConfig(false));
    // The refusal leaves one line in the log, which reaches m_log through the global sink.
    EXPECT_EQ(m_log.size(), 1);
    rights.SetRights(QStringLiteral("NOMIP_CONFIG"), 0);
    EXPECT_TRUE(rights.CheckConfig(false));
}

struct MenuCase {
    int localMode;
    bool onDuty;
    bool hasRight;
    bool requireOnDuty;
    bool enabled;
};

TEST_F(OperatorRightsTest, UpdateCmdUITable)
{
    // In local mode a missing right disables the item even on duty, as in the second row. Online
    // the same cashier gets it enabled, as in the fourth row, because the right is checked only
    // when the action is used.
    const std::vector<MenuCase> cases = {
        // Local mode: duty and the right, whatever requireOnDuty says.
        {1, true, true, false, true},
        {1, true, false, true, false},
        {1, false, true, false, false},
        // Online: duty when required; the right is asked on use.
        {0, true, false, true, true},
        {0, false, true, true, false},
        {0, false, false, false, true},
        // Recovery counts as online.
        {2, true, false, true, true},
    };
    for (const MenuCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "local " << c.localMode << " duty " << c.onDuty << " right "
                                        << c.hasRight << " require " << c.requireOnDuty);
        m_cashier->localMode = c.localMode;
        m_cashier->onDuty = c.onDuty;
        m_rights.SetRights(c.hasRight ? QStringLiteral("NOMIP_REGISTER") : QString(), 0);
        // A new item for each row, so a state left by the row before cannot pass for this one.
        RecordingItem item;
        EXPECT_EQ(m_rights.UpdateRegisterUI(&item, c.requireOnDuty), c.enabled);
        // Enable must be called for disabled items too, and reading an empty optional below would
        // be undefined.
        ASSERT_TRUE(item.state.has_value());
        EXPECT_EQ(*item.state, c.enabled);
    }
    // Refreshing the menu must not ask for the boss password, not even in the rows without the
    // right.
    EXPECT_EQ(m_prompt->shown, 0);
}

TEST(OwnerAccount, WholeTextMustBeTheCafeIdAsDecimal)
{
    // The text is compared as a number, so "012345" equals 12345, but only digits may stand in it:
    // signs, blanks and letters are refused. The 15-digit text begins with 12345 and exceeds 32
    // bits; it must neither be cut short nor wrap round to a match.
    const struct {
        const char* userId;
        bool owner;
    } cases[] = {
        {"12345", true},   {"012345", true}, {"12345x", false}, {"12345 ", false}, {" 12345", false},
        {"+12345", false}, {"1234", false},  {"", false},       {"123456789012345", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.userId);
        EXPECT_EQ(COperatorRights::IsOwnerAccount(QString::fromLatin1(c.userId), 12345), c.owner);
    }
}

} // namespace
