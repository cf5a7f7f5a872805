// The client's command tables against the golden records: every request
// case is built by its command class and compared byte for byte; every
// answer case is cut, its MAC checked and its fields read.

#include "center/commands/commands.h"
#include "center/link/centerenv.h"
#include "golden.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace nomi::center;

namespace {

// A field as the client reads it: numbers by value, texts as they are.
std::string readAs(const QString& got, const QString& want)
{
    // Both sides have to be digits with an optional minus to be compared by value: "0500" read
    // against "500" gives back "500", so the caller's text comparison passes. On a difference the
    // text as read is returned, which puts the real value in the failure message.
    static const QRegularExpression number(QStringLiteral("^-?[0-9]+$"));
    if (number.match(got).hasMatch() && number.match(want).hasMatch() && got.toLongLong() == want.toLongLong())
        return want.toStdString();
    return got.toStdString();
}

// The link is shared by the whole process, so the settings and hooks set here have to be undone
// after each test. TearDown also runs after a failed ASSERT, and it removes the serial source that
// the request test installs.
class GoldenClient : public ::testing::Test {
protected:
    void SetUp() override
    {
        CenterLink::instance().setConfig(golden::config());
        CenterLink::instance().setHooks(hooks_);
    }
    void TearDown() override
    {
        centertest::restoreCenterLink();
    }
    std::shared_ptr<RecordingCenterHooks> hooks_ = std::make_shared<RecordingCenterHooks>();
};

// Reads "code:quantity:price:amount:point" entries separated by ';', so "COLA:2:300:600:0" is one
// line of two pieces. The five parts are indexed without a check, so the golden text has to carry
// them all; a part that is no number reads as 0.
std::vector<CSellRecord> sellRecords(const QString& text)
{
    std::vector<CSellRecord> records;
    for (const QString& line : text.split(QLatin1Char(';'))) {
        const QStringList f = line.split(QLatin1Char(':'));
        CSellRecord r;
        r.commodityCode = f[0];
        r.quantity = f[1].toInt();
        r.price = f[2].toInt();
        r.amount = f[3].toInt();
        r.point = f[4].toInt();
        records.push_back(r);
    }
    return records;
}

// The named setters that do more than write a value.
void applySpecial(CServletMethod& command, const golden::Set& set)
{
    const QString& v = set.value;
    // SetPassword is called through the concrete class, so the candidates are tried in turn. A
    // command that is none of them drops out of the chain and reaches FAIL() below. A new command
    // class with its own password setter needs a line here.
    if (set.name == QLatin1String("password")) {
        if (auto* c = dynamic_cast<CCashRegisterLoginMethod*>(&command))
            return c->SetPassword(v);
        if (auto* c = dynamic_cast<CDeregisterMethod*>(&command))
            return c->SetPassword(v);
        if (auto* c = dynamic_cast<CCardReplaceMethod*>(&command))
            return c->SetPassword(v);
        if (auto* c = dynamic_cast<CRegisterNewMethod*>(&command))
            return c->SetPassword(v);
        if (auto* c = dynamic_cast<CModifyMemberNewMethod*>(&command))
            return c->SetPassword(v);
        if (auto* c = dynamic_cast<CMergeMemberMethod*>(&command))
            return c->SetPassword(v);
        if (auto* c = dynamic_cast<CResetPwdMethod*>(&command))
            return c->SetPassword(v);
        if (auto* c = dynamic_cast<CRetailBase*>(&command))
            return c->SetPassword(v);
    } else if (set.name == QLatin1String("cardPwd")) {
        // A cast to a reference throws std::bad_cast when the golden file names this setter for
        // another command, and the test then fails instead of skipping the value.
        return dynamic_cast<CCardCreditNewMethod&>(command).SetCardPwd(v);
    } else if (set.name == QLatin1String("category")) {
        return dynamic_cast<CCardCreditNewMethod&>(command).SetCategory(v);
    } else if (set.name == QLatin1String("shiftName")) {
        return dynamic_cast<COnDutyMethod&>(command).SetShiftName(v.toUInt());
    } else if (set.name == QLatin1String("statusCode")) {
        return dynamic_cast<CStatusMessageMethod&>(command).SetStatusCode(v.toInt());
    } else if (set.name == QLatin1String("termId")) {
        return dynamic_cast<CAssetStatusMethod&>(command).SetTermId(v);
    } else if (set.name == QLatin1String("memberId")) {
        if (auto* c = dynamic_cast<CBalanceNewMethod*>(&command))
            return c->SetMemberId(v.toUInt());
        if (auto* c = dynamic_cast<CCheckout2Method*>(&command))
            return c->SetMemberId(v.toUInt());
        // This setter gets a signed number because toUInt() would turn a negative id such as "-1"
        // into 0.
        if (auto* c = dynamic_cast<CLocalConsumeMethod*>(&command))
            return c->SetMemberId(v.toInt());
    } else if (set.name == QLatin1String("sellRecords")) {
        return dynamic_cast<CRetailBase&>(command).SetSellRecords(sellRecords(v));
    } else if (set.name == QLatin1String("storeInRecords")) {
        std::vector<CStoreInRecord> records;
        const QStringList f = v.split(QLatin1Char(':'));
        // One value holds one record of four parts here, unlike the sell records, and the fifth
        // member is given as 0.
        records.push_back({f[0], f[1].toInt(), f[2].toInt(), f[3].toInt(), 0});
        return dynamic_cast<CStoreInMethod&>(command).SetStoreInRecords(records);
    }
    // FAIL() returns from this function only. The test goes on to compare the record, so one wrong
    // name can show up as two failures.
    FAIL() << "no special setter " << set.name.toStdString();
}

} // namespace

TEST_F(GoldenClient, EveryRequestCaseBuildsItsGoldenRecord)
{
    const auto cases = golden::requests();
    // Without a minimum, an unreadable file would give zero cases and the loop would pass without
    // testing a thing.
    ASSERT_GE(cases.size(), 46u);
    for (const golden::Request& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // The serial has to be in place before BuildParams() draws it. It is captured by value
        // because the source stays installed after this pass of the loop.
        CenterLink::instance().setSerialSource([serial = c.serial] { return serial; });
        auto command = CreateCenterCommand(c.command);
        ASSERT_TRUE(command) << c.command.toStdString();
        for (const golden::Set& set : c.sets) {
            if (set.type == QLatin1Char('u'))
                command->SetUInt(set.name, set.value.toUInt());
            else if (set.type == QLatin1Char('i'))
                command->SetInt(set.name, set.value.toInt());
            else if (set.type == QLatin1Char('t'))
                command->SetText(set.name, set.value);
            else
                applySpecial(*command, set);
        }
        // A number too wide for its field is refused and the old value stays, so this names the
        // cause before the record comparison shows a mere difference.
        EXPECT_FALSE(command->Params().HasError()) << command->Params().ErrorText().toStdString();
        EXPECT_EQ(command->BuildParams().toStdString(), c.record.toStdString());
    }
}

TEST_F(GoldenClient, EveryAnswerCaseIsCutCheckedAndRead)
{
    const auto cases = golden::answers();
    ASSERT_GE(cases.size(), 46u);
    for (const golden::Answer& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        auto command = CreateCenterCommand(c.command);
        ASSERT_TRUE(command);
        ASSERT_TRUE(command->DecodeResp(c.record));
        EXPECT_TRUE(command->VerifyResp(c.record));
        // The consumed length is the sum of the field widths even when the record is short, so
        // this catches a golden record that ends before its table does. A record may be longer
        // than its fields.
        EXPECT_EQ(command->Fields().ConsumedLength() <= c.record.size(), true);
        for (const golden::Expect& e : c.expects) {
            SCOPED_TRACE(e.name.toStdString());
            const std::string want = e.value.toStdString();
            // The first characters of the name choose what is read: "#" followed by a number is
            // the record count, "@" a value computed by a getter, "0.name" a field of record 0,
            // and a plain name a field of the answer.
            if (e.name.startsWith(QLatin1Char('#'))) {
                EXPECT_EQ(command->GetRecordCount(), e.name.mid(1).toInt());
            } else if (e.name.startsWith(QLatin1Char('@'))) {
                const QString what = e.name.mid(1);
                // "@1.start" asks for the start of record 1: the dot is at 1, the index is 1 and
                // the key is "start". "@total" has no dot, so the index stays 0 and the whole text
                // is the key.
                const int dot = int(what.indexOf(QLatin1Char('.')));
                const int index = dot > 0 ? what.left(dot).toInt() : 0;
                const QString key = dot > 0 ? what.mid(dot + 1) : what;
                QString got;
                if (key == QLatin1String("memberpsk"))
                    got = dynamic_cast<CBalanceNewMethod&>(*command).GetMemberPsk();
                else if (key == QLatin1String("memberpwd"))
                    got = dynamic_cast<CBalanceNewMethod&>(*command).GetMemberPwd();
                else if (key == QLatin1String("total"))
                    got = QString::number(dynamic_cast<CBalanceNewMethod&>(*command).GetTotalBalance());
                else if (key == QLatin1String("tail"))
                    got = command->GetRecordText();
                else if (key == QLatin1String("taxrate") || key == QLatin1String("curamount")) {
                    // Two command classes offer this pair of getters, so one branch serves both
                    // names and the flag picks the getter.
                    const bool tax = key == QLatin1String("taxrate");
                    if (auto* d = dynamic_cast<CDeregisterMethod*>(command.get()))
                        got = tax ? d->GetTaxRate() : d->GetCurAmount();
                    else if (auto* k = dynamic_cast<CCheckout2Method*>(command.get()))
                        got = tax ? k->GetTaxRate() : k->GetCurAmount();
                } else if (key == QLatin1String("taxamount")) {
                    if (auto* n = dynamic_cast<CNewBundleTimeMethod*>(command.get()))
                        got = n->GetTaxAmount();
                    else
                        got = dynamic_cast<CBundleTimeActionMethod&>(*command).GetTaxAmount();
                } else if (key == QLatin1String("start"))
                    got = dynamic_cast<CBundleTimeListMethod&>(*command).GetStartTime(index);
                else if (key == QLatin1String("end"))
                    got = dynamic_cast<CBundleTimeListMethod&>(*command).GetEndTime(index);
                else if (key == QLatin1String("desc"))
                    got = dynamic_cast<CConsumeListMethod&>(*command).GetDescription(index);
                else if (key == QLatin1String("business"))
                    got = dynamic_cast<CConsumeListMethod&>(*command).GetBusinessName(index);
                else
                    ADD_FAILURE() << "unknown derived value";
                EXPECT_EQ(got.toStdString(), want);
            } else if (e.name.size() > 2 && e.name[0].isDigit() && e.name[1] == QLatin1Char('.')) {
                EXPECT_EQ(readAs(command->RecordText(e.name.left(1).toInt(), e.name.mid(2)), e.value), want);
            } else {
                EXPECT_EQ(readAs(command->GetText(e.name), e.value), want);
            }
        }
    }
}

TEST_F(GoldenClient, AnAnswerWithOneCharacterChangedFailsItsMacCheck)
{
    for (const golden::Answer& c : golden::answers()) {
        auto command = CreateCenterCommand(c.command);
        QString tampered = c.record;
        // Index 22 is the first character after the 16 of the MAC and the six of the serial. A '1'
        // becomes '2' and anything else becomes '1', so the record is sure to differ from the one
        // the MAC was made for.
        tampered[22] = tampered[22] == QLatin1Char('1') ? QLatin1Char('2') : QLatin1Char('1');
        command->DecodeResp(tampered);
        // Tables with another MAC rule are expected to accept the changed record, so the expected
        // result follows the table and not the command's name.
        const bool macChecked = command->CommandTable().mac == CenterMacRule::Normal;
        EXPECT_EQ(command->VerifyResp(tampered), !macChecked) << c.name.toStdString();
    }
}

TEST_F(GoldenClient, SelfCheckFindsEveryTableSound)
{
    EXPECT_TRUE(CheckCenterCommandTables().isEmpty());
    // The count is pinned so that a table added or dropped has to be noticed here, and golden
    // cases considered with it.
    EXPECT_EQ(centerCommandTables().size(), 46u);
}
