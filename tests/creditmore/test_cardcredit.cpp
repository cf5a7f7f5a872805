// The card credit dialog: reading cards from cards.txt (the next card, an
// expired one dropped, "zs" as a real card, class 99), the credit at the
// simulated center with its cardcredited row, which line leaves the list
// when the dialog closes, and the input refused before the request.

#include "creditmorefixture.h"

#include "core/text/stringcontainer.h"
#include "core/util/helpers.h"
#include "members/cardcredit/ndcardcreditdlg.h"

using namespace creditmoretest;
using Dlg = CNDCardCreditDlg;

namespace {

// Expiries around the fixture's clock (2024-01-01 12:30).
const QString kValid = QStringLiteral("2024-06-30 00:00:00");
// Half an hour before the clock but on the same day, so a check comparing dates alone would not
// drop the card.
const QString kExpired = QStringLiteral("2024-01-01 12:00:00");

// The helpers turn a card line, the dialog's card fields and the database rows into plain values,
// so a test can check a whole state with one comparison.
class CardCredit : public CreditMoreTest {
protected:
    // Leaves the dialog with a member queried. The credit button being enabled is the sign that
    // the query succeeded, and the tests rely on it before they read or credit a card.
    void open(Dlg& dialog)
    {
        dialog.show();
        type(dialog, Dlg::IDC_NETID, QStringLiteral("A1000001"));
        click(dialog, Dlg::IDC_QUERY);
        ASSERT_TRUE(enabled(dialog, Dlg::IDC_CREDIT));
    }
    static QString line(const char* type, int classId, const char* serial, const char* value, const char* password,
                        const QString& expiry)
    {
        // Builds one line in the column order of the cards.txt header: type, class, serial, value,
        // password, expiry. For example "XN,1,10000001,50.00,11111111,2024-06-30 00:00:00".
        return QStringLiteral("%1,%2,%3,%4,%5,%6")
            .arg(QLatin1String(type))
            .arg(classId)
            .arg(QLatin1String(serial), QLatin1String(value), QLatin1String(password), expiry);
    }
    // The card fields as the dialog shows them: serial, password, type, amount.
    static QStringList card(const Dlg& dialog)
    {
        return {textOf(dialog, Dlg::IDC_CARD_SERIAL), textOf(dialog, Dlg::IDC_CARD_PASSWORD),
                textOf(dialog, Dlg::IDC_CARD_TYPE), textOf(dialog, Dlg::IDC_AMOUNT)};
    }
    // The member's cash as the center holds it, in cents, independent of what the dialog shows.
    qint64 cash() const { return m_sim->stateValue(QStringLiteral("member:%1:cash").arg(memberstest::kMember)); }
    QString cardRows()
    {
        // The reference and serial numbers are reduced to 1 when positive, so their exact values
        // don't matter to the test. Rows are joined with ';', so an unwanted second row would
        // break the comparison as well. concat_ws skips NULL, so a column left NULL shortens the
        // row and is noticed too.
        return db().scalar(QStringLiteral(
            "select group_concat(concat_ws('|', creditDate, netBarId, refNo > 0, serialNo > 0, memberId, creditAmount, "
            "category, cardSerial, creditPresent, operator, CashRegisterID, classId) separator ';') from cardcredited"));
    }
};

} // namespace

// Clicks through a list of four lines with one expired, following which card appears at each step
// and what the file holds before and after the dialog is gone.
TEST_F(CardCredit, ReadsTheNextCardAndDropsExpiredOnes)
{
    const QString first = line("XN", 1, "10000001", "50.00", "11111111", kValid);
    const QString realCard = line("zs", 1, "20000001", "20.00", "33333333", kValid);
    const QString expired = line("ZS", 1, "20000009", "30.00", "44444444", kExpired);
    const QString class99 = line("XN", 99, "10000002", "10.00", "22222222", kValid);
    // The order matters: the expired line sits between two valid ones, so the test sees both that
    // it fills nothing and that reading goes on behind it.
    writeCards({first, realCard, expired, class99});
    {
        Dlg dialog;
        dialog.show();
        EXPECT_FALSE(enabled(dialog, Dlg::IDC_READ_CARD)) << "no member yet";
        EXPECT_FALSE(enabled(dialog, Dlg::IDC_CREDIT));
        open(dialog);
        ASSERT_TRUE(enabled(dialog, Dlg::IDC_READ_CARD));
        EXPECT_EQ(textOf(dialog, Dlg::IDC_MEMBER_ID), QStringLiteral("1001"));
        EXPECT_EQ(textOf(dialog, Dlg::IDC_POINTS), QStringLiteral("300"));
        EXPECT_EQ(textOf(dialog, Dlg::IDC_TOTAL), QStringLiteral("121.50"));
        EXPECT_EQ(textOf(dialog, Dlg::IDC_NAME), QStringLiteral("wangxm"));

        const QString virtualCard = QStringLiteral("虚拟卡"), real = QStringLiteral("真实卡");
        click(dialog, Dlg::IDC_READ_CARD);
        EXPECT_EQ(card(dialog), (QStringList{QStringLiteral("10000001"), QStringLiteral("11111111"), virtualCard,
                                             QStringLiteral("50.00")}));
        EXPECT_FALSE(enabled(dialog, Dlg::IDC_AMOUNT)) << "only a class 99 card lets the amount be changed";
        click(dialog, Dlg::IDC_READ_CARD);
        // The lower-case "zs" of the line is shown as a real card, just as "ZS" is.
        EXPECT_EQ(card(dialog), (QStringList{QStringLiteral("20000001"), QStringLiteral("33333333"), real,
                                             QStringLiteral("20.00")}));
        // This click uses up the expired line without moving on to the next valid one, so the
        // fields still show the second card and one more click is needed.
        click(dialog, Dlg::IDC_READ_CARD); // the expired card: nothing filled
        EXPECT_EQ(card(dialog), (QStringList{QStringLiteral("20000001"), QStringLiteral("33333333"), real,
                                             QStringLiteral("20.00")}));
        click(dialog, Dlg::IDC_READ_CARD);
        EXPECT_EQ(card(dialog), (QStringList{QStringLiteral("10000002"), QStringLiteral("22222222"), virtualCard,
                                             QStringLiteral("10.00")}));
        EXPECT_TRUE(enabled(dialog, Dlg::IDC_AMOUNT));
        // With the expired line gone three cards are left, so the read after the last one starts
        // again at the top.
        click(dialog, Dlg::IDC_READ_CARD); // round again: the first card
        EXPECT_EQ(textOf(dialog, Dlg::IDC_CARD_SERIAL), QStringLiteral("10000001"));
        EXPECT_EQ(readCards().size(), 4) << "written back when the dialog closes";
    }
    // The dialog was destroyed at the end of the block above, and that wrote the list. The expired
    // line is missing, the others keep their order, and "zs" keeps its lower case.
    EXPECT_EQ(readCards(), (QStringList{first, realCard, class99}));
    EXPECT_EQ(requests("CardCreditNew"), 0);
}

// A credit the center accepts: the member's money, the cardcredited row,
// the fields emptied and the member queried again; the card's line leaves
// cards.txt when the dialog closes.
TEST_F(CardCredit, SuccessRemovesTheCardReadWhenTheDialogCloses)
{
    const QString first = line("XN", 1, "10000001", "50.00", "11111111", kValid);
    const QString second = line("ZS", 1, "20000001", "20.00", "33333333", kValid);
    writeCards({first, second});
    // Taken before the credit so that the check is on the difference: 50.00 on the card must add
    // 5000 cents.
    const qint64 before = cash();
    {
        Dlg dialog;
        open(dialog);
        click(dialog, Dlg::IDC_READ_CARD);
        click(dialog, Dlg::IDC_CREDIT);
        EXPECT_EQ(tipMessage(dialog), QStringLiteral("操作成功"));
        EXPECT_TRUE(tipAt(dialog, Dlg::IDC_CREDIT));
        EXPECT_EQ(cash(), before + 5000);
        // The type is a list, so it shows an entry even after the reset, while the three edits are
        // empty.
        EXPECT_EQ(card(dialog), (QStringList{QString(), QString(), QStringLiteral("虚拟卡"), QString()}));
        EXPECT_EQ(textOf(dialog, Dlg::IDC_CASH), QStringLiteral("170.00")) << "queried again";
        EXPECT_TRUE(enabled(dialog, Dlg::IDC_CREDIT)) << "the new query enables it again";
        // The credited line is still in the file at this point; it goes when the dialog is
        // destroyed at the end of this block.
        EXPECT_EQ(readCards(), (QStringList{first, second}));

        // The next card read is the one after the removed line.
        click(dialog, Dlg::IDC_READ_CARD);
        EXPECT_EQ(textOf(dialog, Dlg::IDC_CARD_SERIAL), QStringLiteral("20000001"));
        saveShot(dialog, QStringLiteral("cardcredit"), shots::Chinese);
    }
    EXPECT_EQ(readCards(), QStringList{second});
    // One row is expected, with 5000 cents for the 50.00 card, no present, the operator alice, and
    // the card's class 1 at the end.
    EXPECT_EQ(cardRows(), QStringLiteral("%1|%2|1|1|1001|5000|XN|10000001|0|alice|%3|1")
                              .arg(nomi::core::CompactTimeToText(m_sim->serverTime()))
                              .arg(cashiertest::kNetBarId)
                              .arg(cashiertest::kCashRegister));
}

// The line read stays when another card was credited (typed over it) or
// when the center refused the card.
TEST_F(CardCredit, LineStaysUnlessItsCardWasCredited)
{
    const QString first = line("XN", 1, "10000001", "50.00", "11111111", kValid);
    writeCards({first});
    {
        Dlg dialog;
        open(dialog);
        click(dialog, Dlg::IDC_READ_CARD);
        // The serial still matches the line read, but the password is wrong for it. The input is
        // well formed, so the request goes out and it is the center that refuses.
        type(dialog, Dlg::IDC_CARD_PASSWORD, QStringLiteral("99999999"));
        click(dialog, Dlg::IDC_CREDIT);
        EXPECT_EQ(tipMessage(dialog), QStringLiteral("卡号或密码错误"));
        EXPECT_EQ(textOf(dialog, Dlg::IDC_CARD_SERIAL), QStringLiteral("10000001")) << "the typed card stays";

        // Another card typed over the one read, a real card of 12.30 typed as
        // 12.3: exactly 1230 cents.
        type(dialog, Dlg::IDC_CARD_SERIAL, QStringLiteral("10000003"));
        type(dialog, Dlg::IDC_CARD_PASSWORD, QStringLiteral("55555555"));
        choose(dialog, Dlg::IDC_CARD_TYPE, 0);
        // The card read has class 1, which leaves the amount disabled, so the test enables the
        // field itself before typing another amount.
        dialog.GetDlgItem(Dlg::IDC_AMOUNT)->setEnabled(true);
        type(dialog, Dlg::IDC_AMOUNT, QStringLiteral("12.3"));
        click(dialog, Dlg::IDC_CREDIT);
        EXPECT_EQ(tipMessage(dialog), QStringLiteral("操作成功"));
    }
    // The card credited, 10000003, is not the one read from the file, 10000001, so closing the
    // dialog leaves the line in place.
    EXPECT_EQ(readCards(), QStringList{first});
    EXPECT_EQ(db().scalar(QStringLiteral("select concat(cardSerial, '/', creditAmount) from cardcredited")),
              QStringLiteral("10000003/1230"));
    // The refused attempt and the accepted one both reached the center, yet the query above finds
    // just the accepted one in cardcredited.
    EXPECT_EQ(requests("CardCreditNew"), 2);
}

// Missing or unusable input: a balloon at the field, no request.
TEST_F(CardCredit, InputRefusedBeforeTheRequest)
{
    // Each row spoils one field and keeps the other two usable, so the balloon can be tied to that
    // field. The serial has nine characters where the center's cards have eight, 1.234 has three
    // decimals, and 10000 is the bound itself, which is already refused.
    const struct {
        const char* name;
        const char* serial;
        const char* password;
        const char* amount;
        int at;
        const char* tip;
    } cases[] = {
        {"no serial", "", "11111111", "50", Dlg::IDC_CARD_SERIAL, "输入错误，请检查！"},
        {"no password", "10000001", "", "50", Dlg::IDC_CARD_PASSWORD, "输入错误，请检查！"},
        {"9-character serial", "100000019", "11111111", "50", Dlg::IDC_CARD_SERIAL, "输入错误，请检查！"},
        {"not an amount", "10000001", "11111111", "1.234", Dlg::IDC_AMOUNT, "输入错误，请检查！"},
        {"over the bound", "10000001", "11111111", "10000", Dlg::IDC_AMOUNT, "金额必须小于1万！"},
    };
    // One dialog serves the whole table. Each pass sets the three fields anew, so nothing typed
    // for an earlier case carries over.
    Dlg dialog;
    open(dialog);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        type(dialog, Dlg::IDC_CARD_SERIAL, QLatin1String(c.serial));
        type(dialog, Dlg::IDC_CARD_PASSWORD, QLatin1String(c.password));
        type(dialog, Dlg::IDC_AMOUNT, QLatin1String(c.amount));
        click(dialog, Dlg::IDC_CREDIT);
        EXPECT_EQ(tipMessage(dialog), QString::fromUtf8(c.tip));
        // The same text is used for several fields, so the balloon's position is what shows which
        // one was refused.
        EXPECT_TRUE(tipAt(dialog, c.at));
    }
    // Checked once after the loop: a single request or row from any of the cases would fail here.
    EXPECT_EQ(requests("CardCreditNew"), 0);
    EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from cardcredited")), QStringLiteral("0"));
}

TEST_F(CardCredit, LooksRightInEnglish)
{
    // The English texts are loaded before the dialog is created, and the test stops here if that
    // fails, since the later checks would compare against the wrong language.
    ASSERT_TRUE(CStringContainer::GetInstance().Load(QStringLiteral(TEXTBANK_LIBRARY),
                                                     QStringLiteral(NOMI_STAGE_DIR "/NomiConfig/Nomi1.grc")));
    writeCards({line("ZS", 1, "20000001", "20.00", "33333333", kValid)});
    Dlg dialog;
    open(dialog);
    click(dialog, Dlg::IDC_READ_CARD);
    // The same "ZS" code that shows as 真实卡 in the first test has to follow the loaded language.
    EXPECT_EQ(textOf(dialog, Dlg::IDC_CARD_TYPE), QStringLiteral("Real card"));
    saveShot(dialog, QStringLiteral("cardcredit"), shots::English);
}
