// The simulated center's own tables against the golden records: it reads
// every golden request (values, MAC, serial) and reads and rewrites every
// golden answer byte for byte.

#include "core/crypto/crypto.h"
#include "golden.h"
#include "sim/center/simcenter.h"
#include "sim/center/simrecords.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace nomi::sim;

namespace {

// The golden records name these nine commands without the prefix they carry on the wire: "Credit"
// is looked up as "IDCredit". A name outside the list passes unchanged, so a prefixed command left
// out of it finds no center table.
QString wireName(const QString& command)
{
    static const QStringList prefixed = {QStringLiteral("BalanceNew"),    QStringLiteral("CardReplace"),
                                         QStringLiteral("Credit"),        QStringLiteral("CreditReverse"),
                                         QStringLiteral("Deregister"),    QStringLiteral("MemberInfoNew"),
                                         QStringLiteral("ModifyMemberNew"), QStringLiteral("RegisterNew"),
                                         QStringLiteral("Retail")};
    return prefixed.contains(command) ? QStringLiteral("ID") + command : command;
}

// A number as the center reads a filled field: "00000000-500" is -500.
qint64 centerNumber(QString text)
{
    // The last character is kept, so "0000" ends as "0" and not as an empty text. The zeros have
    // to go because toLongLong cannot read a minus sign behind them and would give 0 for
    // "00000000-500".
    while (text.startsWith(QLatin1Char('0')) && text.size() > 1)
        text.remove(0, 1);
    return text.toLongLong();
}

std::unique_ptr<SimCenter> fixtureCenter()
{
    return SimCenter::fromFile(QStringLiteral(NOMI_TEST_SOURCE_DIR "/center-fixture.json"));
}

} // namespace

TEST(SimCenterGolden, ReadsEveryGoldenRequest)
{
    auto center = fixtureCenter();
    ASSERT_TRUE(center);
    // Anchored at both ends, so only a text that is a number as a whole is compared by value; a
    // name with digits in it is compared as text.
    static const QRegularExpression number(QStringLiteral("^-?[0-9]+$"));
    for (const golden::Request& c : golden::requests()) {
        SCOPED_TRACE(c.name.toStdString());
        const CenterCommand* command = findCenterCommand(wireName(c.command));
        // A failed ASSERT leaves the whole test, so the requests after this one are then not
        // looked at.
        ASSERT_TRUE(command);
        Values values;
        QString error;
        ASSERT_TRUE(readRequest(*command, c.record, values, error)) << error.toStdString();
        for (const golden::Set& set : c.sets) {
            if (set.type == QLatin1Char('x'))
                continue; // derived values (passwords, lines): checked by the answers the center gives
            SCOPED_TRACE(set.name.toStdString());
            ASSERT_TRUE(values.contains(set.name));
            const QString got = values.value(set.name);
            // The field comes back filled with zeros, so numbers are compared by value. Any other
            // text may come back shorter than it was set, so what was read has to be the beginning
            // of it.
            if (number.match(set.value).hasMatch())
                EXPECT_EQ(centerNumber(got), set.value.toLongLong()) << got.toStdString();
            else
                EXPECT_TRUE(set.value.trimmed().startsWith(got)) << got.toStdString();
        }
        // The center's own checks of record, serial and MAC pass.
        const QString answer = center->handle(wireName(c.command), c.record);
        // The two status digits follow the 16 characters of MAC and 6 of serial, hence 22; a
        // command with errCodeHeader has them two characters later.
        const int status = answer.mid(command->errCodeHeader ? 24 : 22, 2).toInt();
        // 1, 2 and 13 are the refusals of a cut record, a wrong MAC and a bad serial, as the last
        // test provokes them. Any other status passes: what the center decides about the request
        // is not tested here.
        EXPECT_NE(status, 1);
        EXPECT_NE(status, 2);
        EXPECT_NE(status, 13);
    }
}

TEST(SimCenterGolden, ReadsAndRewritesEveryGoldenAnswer)
{
    for (const golden::Answer& c : golden::answers()) {
        SCOPED_TRACE(c.name.toStdString());
        const CenterCommand* command = findCenterCommand(wireName(c.command));
        ASSERT_TRUE(command);
        // The first 16 characters are the MAC, which is compared on its own at the end of the
        // loop.
        const QString body = c.record.mid(16);
        Values fields;
        std::vector<Values> records;
        QString tail;
        readAnswer(*command, body, fields, records, tail);
        for (const golden::Expect& e : c.expects) {
            if (e.name.startsWith(QLatin1Char('@')))
                continue; // values the cash register derives
            SCOPED_TRACE(e.name.toStdString());
            if (e.name.startsWith(QLatin1Char('#'))) {
                // A name such as "#3" stands for the number of records, here three.
                EXPECT_EQ(int(records.size()), e.name.mid(1).toInt());
            } else if (e.name.size() > 2 && e.name[0].isDigit() && e.name[1] == QLatin1Char('.')) {
                // A name such as "1.memberId" means that field of the second record: the index
                // counts from 0 and is a single digit.
                const size_t index = size_t(e.name.left(1).toInt());
                ASSERT_LT(index, records.size());
                const QString got = records[index].value(e.name.mid(2));
                // Either the same text or the same number will do, so "00500" matches "500". The
                // test for empty keeps a field that was not read, which converts to 0, from
                // matching an expected "0".
                EXPECT_TRUE(got == e.value || (got.toLongLong() == e.value.toLongLong() && !got.isEmpty()))
                    << got.toStdString();
            } else {
                const QString got = fields.value(e.name);
                EXPECT_TRUE(got == e.value || (got.toLongLong() == e.value.toLongLong() && !got.isEmpty()))
                    << got.toStdString();
            }
        }
        // Written back from the parsed parts alone, so anything readAnswer loses or changes shows
        // as a difference in the body.
        EXPECT_EQ(writeAnswer(*command, fields, records, tail).toStdString(), body.toStdString());
        EXPECT_EQ(nomi::core::CalcMacHex(body, golden::keyFor(c.key), 1), c.record.left(16));
    }
}

TEST(SimCenterGolden, EveryClientCommandHasACenterTable)
{
    for (const golden::Request& c : golden::requests())
        EXPECT_TRUE(findCenterCommand(wireName(c.command))) << c.command.toStdString();
    // The number of commands is fixed here, so adding or removing a center table means changing it
    // too.
    EXPECT_EQ(centerCommands().size(), 46u);
}

TEST(SimCenterGolden, RefusesABadMacAndABadSerial)
{
    auto center = fixtureCenter();
    for (const golden::Request& c : golden::requests()) {
        if (c.name != QLatin1String("credit"))
            continue;
        QString tampered = c.record;
        // The MAC is left as it was, so it no longer fits the changed digit.
        tampered[40] = QLatin1Char('9'); // inside memberId
        EXPECT_EQ(center->handle(QStringLiteral("IDCredit"), tampered).mid(22, 2), QStringLiteral("02"));
        QString badSerial = c.record;
        // The serial stands right behind the MAC and here holds a letter. The MAC is not
        // recalculated, yet the answer expected is 13 and not 02.
        badSerial.replace(16, 6, QStringLiteral("00x042"));
        EXPECT_EQ(center->handle(QStringLiteral("IDCredit"), badSerial).mid(22, 2), QStringLiteral("13"));
        // Cut to 40 characters the record is refused as a record, with 01, whatever its serial and
        // MAC.
        EXPECT_EQ(center->handle(QStringLiteral("IDCredit"), c.record.left(40)).mid(22, 2), QStringLiteral("01"));
    }
}
