// The current cashier against the simulated center and the real database:
// login answers by status, the owner account, duty start and end with the
// last-duty row, the offline login against cashregister, and the values
// every operation fills into its command.

#include "cashierfixture.h"

#include "center/link/centerenv.h"
#include "core/crypto/crypto.h"

using namespace cashiertest;
using namespace nomi::center;

namespace {

// The center's answer carries the real-name switches with values other
// than the configuration's defaults (0), so that their copy shows.
class CashierLogin : public CashierTest {
protected:
    // The three keys go into the JSON the simulated center answers from, and the first test reads
    // them back through m_netBar as 1, 1 and 2. The 2 also shows if realNameFrom were taken from
    // one of the other two keys.
    void AdjustCenterFixture(QJsonObject& fixture) override
    {
        fixture.insert(QStringLiteral("noIDCardIn"), 1);
        fixture.insert(QStringLiteral("allowNoCardLogin"), 1);
        fixture.insert(QStringLiteral("realNameFrom"), 2);
    }
};

} // namespace

TEST_F(CashierLogin, OnlineLoginFillsTheConfigurationRightsAndTables)
{
    // These rows feed the operator list. They are inserted alice first, yet the profile must end
    // up as "bob|alice|": each name closed by a bar, and the one who logged in last in the list.
    ASSERT_EQ(db().exec(QStringLiteral("insert into netbarcashier (netBarId, userId) values (?, 'alice'), (?, 'bob')"),
                        {kNetBarId, kNetBarId}), QString());
    auto& profile = m_cashier->Context().Profile();
    // A reference number left from before, planted so that its removal shows: after the login the
    // read with the default -1 must give -1 and not 77.
    profile.writeProfileInt(QStringLiteral("NetBarInfo\\LastTran"), QStringLiteral("LastRefNo"), 77);

    int status = 0;
    ASSERT_TRUE(login(QStringLiteral("alice"), QStringLiteral("secret"), &status)) << status;

    EXPECT_TRUE(m_cashier->IsLogin());
    EXPECT_FALSE(m_cashier->IsOnDuty()); // the fixture's alice has no open duty
    // Duty id 1 means logged in but off duty: the duty end below returns to it, a started duty has
    // a greater id, and a refused login leaves 0.
    EXPECT_EQ(m_cashier->GetDutyId(), 1);
    EXPECT_FALSE(m_cashier->IsOwner());
    EXPECT_FALSE(m_cashier->IsLocalLogin());
    EXPECT_EQ(m_cashier->GetRights(), QStringLiteral("CREDIT,REFUND,REGISTER,"));
    // CREDIT stands in the list above and CONFIG does not, so the pair shows that m_rights got
    // this login's list and does not simply grant whatever it is asked.
    EXPECT_TRUE(m_rights->HasRight(u"CREDIT"));
    EXPECT_FALSE(m_rights->HasRight(u"CONFIG"));

    EXPECT_EQ(m_netBar->GetDomainId(), 1);
    EXPECT_EQ(m_netBar->GetNoIDCardIn(), 1);
    EXPECT_EQ(m_netBar->GetAllowNoCardLogin(), 1);
    EXPECT_EQ(m_netBar->GetRealNameFrom(), 2);
    ASSERT_EQ(m_netBar->GetUserClasses().size(), 2);
    // The class name 会员 and the isMember flag 1 joined without a separator, which shows that the
    // login also wrote the user classes to the local table.
    EXPECT_EQ(db().scalar(QStringLiteral("select concat(className, isMember) from memberclass where classId = 1")),
              QStringLiteral("会员1"));
    EXPECT_EQ(m_netBar->GetMainCenterIP(), QStringLiteral("127.0.0.1"));

    // The register row keeps the digest the local login compares.
    EXPECT_EQ(db().scalar(QStringLiteral("select concat(Name, '/', password) from cashregister where ID = 3")),
              QStringLiteral("alice/") + nomi::core::MD5Hex(QStringLiteral("secret")).toLower());
    EXPECT_EQ(profile.getProfileString(QStringLiteral("NetBarInfo"), QStringLiteral("LastOperator")), QStringLiteral("alice"));
    EXPECT_EQ(profile.getProfileString(QStringLiteral("NetBarInfo"), QStringLiteral("Operators")),
              QStringLiteral("bob|alice|"));
    EXPECT_EQ(profile.getProfileInt(QStringLiteral("NetBarInfo\\LastTran"), QStringLiteral("LastRefNo"), -1), -1);
    EXPECT_EQ(m_settings->GetPhotoCenterAddress(), QStringLiteral("http://127.0.0.1:9000"));
    EXPECT_EQ(m_outputBar->loads, 1);
    EXPECT_TRUE(m_payCard->elements.isEmpty()); // off duty: no pay-card platform

    // What the local mode loads back must be the same string the center gave, down to its closing
    // comma.
    QString rights, control;
    ASSERT_TRUE(m_localMode->LoadLocalModeAccess(rights, control));
    EXPECT_EQ(rights, m_cashier->GetRights());
}

// SaveOperatorList is called directly, without a login, on a profile that already holds a list.
TEST_F(CashierLogin, TheOperatorListIsRebuiltOnlyWhileEmpty)
{
    // With a row to read, a rebuild would give a list with alice in it. Without one, "zed|" could
    // survive merely because nothing was found.
    ASSERT_EQ(db().exec(QStringLiteral("insert into netbarcashier (netBarId, userId) values (?, 'alice')"), {kNetBarId}), QString());
    auto& profile = m_cashier->Context().Profile();
    profile.writeProfileString(QStringLiteral("NetBarInfo"), QStringLiteral("Operators"), QStringLiteral("zed|"));
    m_cashier->SaveOperatorList(QStringLiteral("alice"));
    EXPECT_EQ(profile.getProfileString(QStringLiteral("NetBarInfo"), QStringLiteral("Operators")), QStringLiteral("zed|"));
}

// The account name is the net bar's own number, the same 12345 that the commands carry as their
// netbarId. NOMIP_CONFIG is not among the three rights alice gets, so it must come from being the
// owner.
TEST_F(CashierLogin, TheCafesOwnAccountGetsEveryRight)
{
    ASSERT_TRUE(login(QStringLiteral("12345"), QStringLiteral("boss")));
    EXPECT_TRUE(m_cashier->IsOwner());
    EXPECT_TRUE(m_rights->HasRight(u"NOMIP_CONFIG"));
}

// The refusals run one after another on the same cashier and database, so anything one of them
// left behind would also fail the passes after it.
TEST_F(CashierLogin, ARefusedLoginChangesNothingButStillAsksForThePhotoCenter)
{
    for (int refused : {15, 30, 50, 5}) {
        SCOPED_TRACE(refused);
        m_sim->setStatus(QStringLiteral("CashRegisterLogin"), refused);
        // The simulator's count runs on over the passes, so each pass compares with the count
        // taken just before its own login.
        const int photoRequests = m_sim->requestCount(QStringLiteral("GetSystemConfig"));
        int status = 0;
        EXPECT_FALSE(login(QStringLiteral("alice"), QStringLiteral("secret"), &status));
        EXPECT_EQ(status, refused);
        EXPECT_FALSE(m_cashier->IsLogin());
        EXPECT_EQ(m_cashier->GetDutyId(), 0);
        EXPECT_EQ(m_cashier->GetRights(), QString());
        EXPECT_EQ(m_sim->requestCount(QStringLiteral("GetSystemConfig")), photoRequests + 1);
        EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from cashregister")), QStringLiteral("0"));
    }
}

TEST_F(CashierLogin, DutyStartAndEndKeepTheLastDutyRow)
{
    ASSERT_TRUE(login(QStringLiteral("alice"), QStringLiteral("secret")));
    ASSERT_TRUE(onDuty());
    EXPECT_TRUE(m_cashier->IsOnDuty());
    // The center gives the id, so the test keeps it and compares the tables with it instead of
    // expecting a fixed number.
    const int dutyId = m_cashier->GetDutyId();
    EXPECT_GT(dutyId, 1);
    EXPECT_EQ(m_cashier->GetShiftType(), 1);
    EXPECT_FALSE(m_cashier->GetOnDutyTimeText().isEmpty());
    // The key ends in 3, the register's ID as in cashregister. For a duty id of 2 the row would
    // read "2|1|alice|xxxx".
    EXPECT_EQ(db().scalar(QStringLiteral("select concat_ws('|', keyValue1, keyValue2, keyValue3, keyType) from "
                                         "systemconfig where keyString = 'LastDutyInfo-3'")),
              QStringLiteral("%1|1|alice|xxxx").arg(dutyId));
    QString lastUser;
    ASSERT_TRUE(m_cashier->LoadLastDutyInfo(lastUser));
    EXPECT_EQ(lastUser, QStringLiteral("alice"));
    // The login before the duty added no element, so the single one here comes from the duty
    // start.
    ASSERT_EQ(m_payCard->elements.size(), 1);
    EXPECT_EQ(db().scalar(QStringLiteral("select dutyID from cashregister where ID = 3")), QString::number(dutyId));

    COffDutyMethod off;
    // The return value tells only that an answer came; whether the center agreed is in GetStatus.
    // Both are needed, as the second duty end below returns true with a status other than 0.
    ASSERT_TRUE(m_cashier->OffDuty(off));
    ASSERT_EQ(off.GetStatus(), 0);
    // The end of the duty also logs the cashier out; it does not go back to logged in and off
    // duty.
    EXPECT_FALSE(m_cashier->IsLogin());
    EXPECT_FALSE(m_cashier->IsOnDuty());
    EXPECT_EQ(m_cashier->GetDutyId(), 1);
    EXPECT_EQ(m_cashier->GetOnDutyTimeText(), QString());
    // The row stays and is reset: duty id 1 and an empty user. concat_ws leaves NULL values out,
    // so the closing bar shows that keyValue3 is an empty string and not NULL.
    EXPECT_EQ(db().scalar(QStringLiteral("select concat_ws('|', keyValue1, keyValue3) from systemconfig where "
                                         "keyString = 'LastDutyInfo-3'")),
              QStringLiteral("1|"));
    EXPECT_EQ(m_outputBar->deletes, 1);
    EXPECT_EQ(m_payCard->terminates, 1);

    // A second duty end is refused by the center and changes nothing.
    COffDutyMethod again;
    // True because the center did answer. The deletes counter still at 1 shows that the clean-up
    // of the duty end hangs on the status and not on this value.
    EXPECT_TRUE(m_cashier->OffDuty(again));
    EXPECT_NE(again.GetStatus(), 0);
    EXPECT_EQ(m_outputBar->deletes, 1);
}

TEST_F(CashierLogin, AnOpenDutyInTheAnswerPutsTheCashierOnDuty)
{
    ASSERT_TRUE(login(QStringLiteral("alice"), QStringLiteral("secret")));
    ASSERT_TRUE(onDuty());
    const int dutyId = m_cashier->GetDutyId();
    // A new cashier on the same context knows nothing of the duty, so being on duty with the same
    // id after its login can only come from the center's answer.
    auto fresh = std::make_shared<CCurrentCashier>(m_cashier->Context());
    m_cashier = fresh;
    setCurrentCashier(fresh);
    ASSERT_TRUE(login(QStringLiteral("alice"), QStringLiteral("secret")));
    EXPECT_TRUE(m_cashier->IsOnDuty());
    EXPECT_EQ(m_cashier->GetDutyId(), dutyId);
    EXPECT_EQ(m_payCard->elements.size(), 2); // duty start, then this login
}

TEST_F(CashierLogin, OfflineLoginChecksNameAndPasswordAgainstTheRegisterRow)
{
    // The online login writes the name and the password digest to the register row, and the duty
    // start adds the duty id. Both must happen before the center goes down, or the offline login
    // has nothing to compare with.
    ASSERT_TRUE(login(QStringLiteral("alice"), QStringLiteral("secret")));
    ASSERT_TRUE(onDuty());
    const int dutyId = m_cashier->GetDutyId();

    m_sim->setDown(true);
    struct Case {
        const char* name;
        const char* password;
        bool ok;
    };
    // A wrong password with the right name, a wrong name with the right password, then both right:
    // the two refusals show that each half is checked by itself.
    for (const Case& c : {Case{"alice", "wrong", false}, Case{"bob", "secret", false}, Case{"alice", "secret", true}}) {
        SCOPED_TRACE(c.name);
        // A new object for each case, so that the duty or rights of one attempt cannot pass for
        // the result of the next.
        auto cashier = std::make_shared<CCurrentCashier>(m_cashier->Context());
        cashier->SetName(QLatin1String(c.name));
        cashier->SetPassword(QLatin1String(c.password));
        // Filled beforehand to show that LoginOffline empties the text itself, also when it
        // refuses. A caller can then tell a wrong password (empty) from a failed read (filled).
        QString readFailure = QStringLiteral("stale");
        EXPECT_EQ(cashier->LoginOffline(&readFailure), c.ok);
        EXPECT_EQ(readFailure, QString());
        EXPECT_EQ(cashier->IsOnDuty(), c.ok);
        if (c.ok) {
            EXPECT_TRUE(cashier->IsLocalLogin());
            // With the center down, the duty id can come only from what was stored locally, so the
            // open duty goes on under its old number.
            EXPECT_EQ(cashier->GetDutyId(), dutyId);
            EXPECT_EQ(cashier->GetRights(), QStringLiteral("CREDIT,REFUND,REGISTER,"));
        }
    }

    // A register row that cannot be read is told as such, not as a wrong
    // name or password.
    auto cashier = std::make_shared<CCurrentCashier>(m_cashier->Context());
    cashier->SetName(QStringLiteral("alice"));
    cashier->SetPassword(QStringLiteral("secret"));
    // Renaming makes the read fail and keeps the row. The check before the table is named back is
    // an EXPECT, since a failing ASSERT would leave the test with the table still away.
    ASSERT_EQ(db().exec(QStringLiteral("rename table cashregister to cashregister_away")), QString());
    QString readFailure;
    EXPECT_FALSE(cashier->LoginOffline(&readFailure));
    ASSERT_EQ(db().exec(QStringLiteral("rename table cashregister_away to cashregister")), QString());
    EXPECT_TRUE(readFailure.startsWith(QStringLiteral("本地数据库设置有误")) && readFailure.contains(QStringLiteral("cashregister")))
        << readFailure.toStdString();
    EXPECT_FALSE(cashier->IsOnDuty());

    // Without a row for this register nobody gets in.
    ASSERT_EQ(db().exec(QStringLiteral("delete from cashregister")), QString());
    // readFailure still holds the message of the failed read here, so the empty text below shows
    // again that each call resets it. A missing row is a refusal, not a read failure.
    EXPECT_FALSE(cashier->LoginOffline(&readFailure));
    EXPECT_EQ(readFailure, QString());
}

// With no answer there is no status of the center to pass on, so the caller gets -1, and the login
// itself switches the local mode on.
TEST_F(CashierLogin, NoAnswerGivesFalseAndEntersLocalMode)
{
    m_sim->setDown(true);
    int status = 0;
    EXPECT_FALSE(login(QStringLiteral("alice"), QStringLiteral("secret"), &status));
    EXPECT_EQ(status, -1);
    EXPECT_FALSE(m_cashier->IsLogin());
    EXPECT_EQ(m_localMode->GetLocalModeState(), 1);
}

// Every operation fills only parameters its command has, with the
// cashier's values. The transport gives no answer, so nothing is sent.
TEST_F(CashierLogin, EveryOperationFillsItsCommand)
{
    // Login and duty start need real answers, so they come before the transport is replaced. They
    // also give the commands a duty id to carry.
    ASSERT_TRUE(login(QStringLiteral("alice"), QStringLiteral("secret")));
    ASSERT_TRUE(onDuty());
    const QString duty = QString::number(m_cashier->GetDutyId());

    // Get returns a default HttpResult for any request, which the link takes as no answer.
    struct NoAnswer : IHttpTransport {
        HttpResult Get(const QByteArray&, const HttpTimeouts&) override { return {}; }
    };
    CenterLink::instance().setTransport(std::make_shared<NoAnswer>());
    // A parameter missing from a command's table is reported through this handler. Throwing turns
    // it into a test failure below; the first fault ends the try block, so the operations after it
    // are not run.
    setTableFaultHandler([](const QString& message) { throw TableFaultError{message}; });

    // Reads the value back from the command object, which keeps what the operation filled in
    // although no answer came.
    auto raw = [](const CServletMethod& cmd, const char* name) { return cmd.Params().GetRawValue(QLatin1String(name)); };
    try {
        CCreditMethod credit;
        m_cashier->Credit(credit);
        EXPECT_EQ(raw(credit, "Operator"), QStringLiteral("alice"));
        EXPECT_EQ(raw(credit, "cashRegisterId"), QStringLiteral("3"));
        EXPECT_EQ(raw(credit, "dutyId"), duty);

        CRegisterNewMethod reg;
        m_cashier->RegisterNew(reg);
        EXPECT_EQ(raw(reg, "accountNetbarId"), QStringLiteral("12345"));
        EXPECT_EQ(raw(reg, "auditType"), QStringLiteral("1"));

        CRetailMethod retail;
        m_cashier->Retail(retail);
        // The test clock's 2024-01-01 12:30:00 written as fourteen digits, year first and without
        // separators.
        EXPECT_EQ(raw(retail, "termTime"), QStringLiteral("20240101123000"));
        EXPECT_EQ(raw(retail, "storeId"), QStringLiteral("1"));

        CNewBundleTimeMethod bundle;
        m_cashier->NewBundleTime(bundle);
        EXPECT_EQ(raw(bundle, "netbarId"), QStringLiteral("12345"));

        CCheckCardMethod check;
        m_cashier->IDCheckCard(check);
        EXPECT_EQ(raw(check, "Operator"), QStringLiteral("alice"));

        // For most of the operations from here on it is enough that no table fault is thrown; only
        // consume and card have a value read back at the end.
        CMemberInfoNewMethod info; m_cashier->MemberInfoNew(info);
        CDeregisterMethod dereg; m_cashier->Deregister(dereg);
        CBalanceNewMethod balance; m_cashier->BalanceNew(balance);
        CResetPwdMethod reset; m_cashier->ResetPwd(reset);
        CActivationMethod activation; m_cashier->Activation(activation);
        CShiftTotalMethod total; m_cashier->ShiftTotal(total);
        CCreditReverseMethod reverse; m_cashier->CreditReverse(reverse);
        CCheckout2Method checkout; m_cashier->Checkout2(checkout);
        CModifyMemberNewMethod modify; m_cashier->ModifyMemberNew(modify);
        CBundleTimeListMethod list; m_cashier->BundleTimeList(list);
        CBundleTimeActionMethod action; m_cashier->BundleTimeAction(action);
        CCancelBundleTimeMethod cancel; m_cashier->CancelBundleTime(cancel);
        CCardReplaceMethod replace; m_cashier->CardReplace(replace);
        CShiftCreditMethod shiftCredit; m_cashier->ShiftCredit(shiftCredit);
        CConsumeListMethod consume; m_cashier->ConsumeList(consume);
        CTermConsumeMethod term; m_cashier->TermConsume(term);
        CUpgradeMethod upgrade; m_cashier->Upgrade(upgrade);
        CCardCreditNewMethod card; m_cashier->CardCreditNew(card);
        CStoreQuantityMethod quantity; m_cashier->StoreQuantity(quantity);
        CRetailOnlineMethod online; m_cashier->RetailOnline(online);
        CUsePointMethod point; m_cashier->UsePoint(point);
        // LocalMode and, further down, AssetStatus take no command from the caller, so there is
        // nothing to read back and only a fault could show.
        m_cashier->LocalMode();
        CMergeMemberMethod merge; m_cashier->IDMergeMember(merge);
        m_cashier->AssetStatus();
        CStoreInMethod storeIn; m_cashier->StoreIn(storeIn);
        CBundleTime2Method bundle2; m_cashier->BundleTime2(bundle2);
        CBundleTimeList2Method list2; m_cashier->BundleTimeList2(list2);
        CShiftListMethod shiftList; m_cashier->ShiftList(shiftList);
        CDetailDataMethod detail; m_cashier->DetailData(detail);
        CCreditDirectMethod direct; m_cashier->CreditDirect(direct);
        CThirdPartPayListMethod third; m_cashier->ThirdPartPayList(third);
        CLocalConsumeMethod localConsume; m_cashier->LocalConsume(localConsume);
        CNetBarRoomMethod room; m_cashier->NetBarRoom(room);
        CRoomCheckinMethod checkin; m_cashier->RoomCheckin(checkin);
        CRoomCheckoutMethod roomOut; m_cashier->RoomCheckout(roomOut);
        CGetSystemConfigMethod sys; m_cashier->GetSystemConfig(sys);
        EXPECT_EQ(raw(consume, "needBusinessName"), QStringLiteral("2"));
        EXPECT_EQ(raw(card, "businessType"), QStringLiteral("0"));
    } catch (const TableFaultError& fault) {
        ADD_FAILURE() << fault.message.toStdString();
    }
    // Stands after the catch so that it runs with or without a fault. The handler that throws
    // would otherwise stay set for the tests that follow.
    setTableFaultHandler({});
}
