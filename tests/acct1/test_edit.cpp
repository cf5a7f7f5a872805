// The password entry (CDlgPwd), the member edit (CModifyMemberDlg: the ID
// number check of the ID card types, the center's record after a change,
// an account not registered) and the identity comparison
// (CCheckMemberDlg: the correction as it opens, an ID type not listed, a
// failed correction shown as nothing).

#include "acct1fixture.h"

#include "center/link/centerenv.h"
#include "members/edit/checkmemberdlg.h"
#include "members/edit/dlgpwd.h"
#include "members/edit/modifymemberdlg.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace acct1test;

namespace {

// Shared steps of the edit dialog tests. The helpers work through the dialog's own controls, so a
// test goes the way the cashier would, up to the press of the modify button.
class EditDialogs : public Acct1Test {
protected:
    // Opens the edit dialog and queries the account.
    void openEdit(CModifyMemberDlg& dialog, const QString& account)
    {
        // The query button's click() runs its handler directly, so callers look at the filled
        // fields right after this without waiting.
        dialog.show();
        typeInto(&dialog, CNDDialogBase::IDC_NETID, account);
        static_cast<QPushButton*>(dialog.GetDlgItem(CNDDialogBase::IDC_QUERY))->click();
    }
    // An ID type that is not listed makes findData give -1, which clears the selection;
    // currentData then converts to 0 and the assertion reports it. The assertion leaves only this
    // helper, not the calling test.
    static void chooseIdType(CModifyMemberDlg& dialog, int idType)
    {
        auto* types = static_cast<QComboBox*>(dialog.GetDlgItem(CModifyMemberDlg::IDC_IDTYPE));
        types->setCurrentIndex(types->findData(idType));
        ASSERT_EQ(types->currentData().toInt(), idType);
    }
    // Stands for "a member is loaded and may be changed": on after a successful query, off for an
    // unregistered account and after a successful change.
    static bool modifyEnabled(const CModifyMemberDlg& dialog)
    {
        return dialog.GetDlgItem(CModifyMemberDlg::IDC_MODIFY)->isEnabled();
    }
};

} // namespace

// ---- password entry -------------------------------------------------------------

TEST_F(EditDialogs, PasswordEntry)
{
    // The entry is driven by real key events here, since the length limit and the handling of
    // Enter are what is tested.
    CDlgPwd dialog;
    dialog.show();
    auto* edit = static_cast<QLineEdit*>(dialog.GetDlgItem(CDlgPwd::IDC_EDIT_PWD));
    auto* ok = static_cast<QPushButton*>(dialog.GetDlgItem(nomi::ui::IDOK));
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(ok->isEnabled());
    // Enter with nothing typed does nothing.
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());

    // Nine characters are typed and eight stay: the ninth is dropped and the first eight are kept
    // as they were.
    QTest::keyClicks(edit, QStringLiteral("123456789"));
    EXPECT_EQ(edit->text(), QStringLiteral("12345678"));
    EXPECT_TRUE(ok->isEnabled());
    // Emptying the edit must disable OK again, and it also keeps the next input from being
    // appended to the eight characters.
    edit->clear();
    EXPECT_FALSE(ok->isEnabled());

    QTest::keyClicks(edit, QStringLiteral("pw12"));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_FALSE(dialog.isVisible());
    // Enter ends the dialog just as OK does, and the password can still be read after it has
    // closed.
    EXPECT_EQ(dialog.result(), nomi::ui::IDOK);
    EXPECT_EQ(dialog.GetPassword(), QStringLiteral("pw12"));
}

// ---- member edit ------------------------------------------------------------------

TEST_F(EditDialogs, QueryFillsTheEditableData)
{
    CModifyMemberDlg dialog;
    // Member kLi differs from the usual values in sex and ID type, so a field left at a first
    // entry or a default would be noticed.
    openEdit(dialog, QStringLiteral("M1100002"));
    EXPECT_TRUE(modifyEnabled(dialog));
    // The name edit holds the center's username, not its name field, which for this member is a
    // different text.
    EXPECT_EQ(static_cast<QLineEdit*>(dialog.GetDlgItem(CModifyMemberDlg::IDC_NAME_EDIT))->text(), QStringLiteral("lina"));
    EXPECT_EQ(static_cast<QLineEdit*>(dialog.GetDlgItem(CModifyMemberDlg::IDC_IDNUMBER))->text(),
              QStringLiteral("E12345678"));
    // The index in the sex list is the stored value itself, here 1.
    EXPECT_EQ(static_cast<QComboBox*>(dialog.GetDlgItem(CModifyMemberDlg::IDC_SEX))->currentIndex(), 1);
    // The ID type is compared by the item's data, as its position in the list says nothing about
    // the type number.
    EXPECT_EQ(static_cast<QComboBox*>(dialog.GetDlgItem(CModifyMemberDlg::IDC_IDTYPE))->currentData().toInt(), 90);
    EXPECT_EQ(static_cast<QLabel*>(dialog.GetDlgItem(CModifyMemberDlg::IDC_MEMBERID))->text(), QStringLiteral("1102"));
    EXPECT_EQ(static_cast<QLabel*>(dialog.GetDlgItem(CModifyMemberDlg::IDC_CLASS))->text(), QStringLiteral("会员"));
    // The fixture's cash of 2000 is shown as 20.00.
    EXPECT_EQ(static_cast<QLabel*>(dialog.GetDlgItem(CModifyMemberDlg::IDC_TOTAL))->text(), QStringLiteral("20.00"));
    // The fixture sets no value for this label, so only its being filled is checked.
    EXPECT_FALSE(static_cast<QLabel*>(dialog.GetDlgItem(CModifyMemberDlg::IDC_OPENNETBAR))->text().isEmpty());
}

// Types 11 and 12 have their number checked before anything is sent; other types take any text,
// even none. The request count tells a local refusal from one by the center.
TEST_F(EditDialogs, IdNumberCheckOfTheIdCardTypes)
{
    struct Case {
        int idType;
        const char* number;
        bool sent;
    };
    // The check character follows from the weighted sum of the first 17 digits (weights 7 9 10 5 8
    // 4 2 1 6 3 7 9 10 5 8 4 2) modulo 11. For 11010519491231002 the sum is 167, remainder 2,
    // which stands for X. With 003 at the end it is 169, remainder 4, which stands for 8: so
    // ...0038 passes and ...003X does not. A 15-digit number has no check character; its digits 7
    // to 12 are the date, 491231 being valid and 491331 not.
    const Case cases[] = {
        {12, "11010519491231002X", true},  // check character right
        {12, "110105194912310038", true},  // another valid number
        {12, "11010519491231003X", false}, // one digit changed
        {11, "11010519491231002Y", false}, // check character wrong
        {12, "110105491231002", true},     // 15 digits, a real birth date
        {12, "110105491331002", false},    // 15 digits, month 13
        {11, "1101051949123", false},      // neither 15 nor 18
        {90, "anything goes", true},       // other types: any text
        {99, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.number) + " type " + std::to_string(c.idType));
        // A new dialog for each case, because a successful change leaves the modify button
        // disabled.
        CModifyMemberDlg dialog;
        // The query loads what the cases before have stored, so type and number are both set anew
        // below.
        openEdit(dialog, QStringLiteral("M1100001"));
        ASSERT_TRUE(modifyEnabled(dialog));
        chooseIdType(dialog, c.idType);
        typeInto(&dialog, CModifyMemberDlg::IDC_IDNUMBER, QString::fromUtf8(c.number));
        typeInto(&dialog, CModifyMemberDlg::IDC_PASSWORD, QStringLiteral("5678"));
        // The simulator counts on through the whole test, so a case is judged by the difference.
        const int before = requests("IDModifyMemberNew");
        // Called directly, not through the button, so the outcome can be checked on the next line.
        dialog.OnModify();
        // A refused number must cause no request at all, not one that the center turns down.
        EXPECT_EQ(requests("IDModifyMemberNew") - before, c.sent ? 1 : 0);
        if (c.sent) {
            EXPECT_TRUE(tipText(dialog).endsWith(QStringLiteral("用户资料修改成功！"))) << tipText(dialog).toStdString();
            // Success is shown at the modify button, a bad number at the number field, where the
            // cashier has to correct it.
            EXPECT_TRUE(tipAt(dialog, CModifyMemberDlg::IDC_MODIFY));
            // The same change cannot be sent twice: the button goes off once the center has
            // accepted it.
            EXPECT_FALSE(modifyEnabled(dialog));
            EXPECT_EQ(centerField(kZhang, QStringLiteral("personalId")), QString::fromUtf8(c.number));
            EXPECT_EQ(centerField(kZhang, QStringLiteral("idType")).toInt(), c.idType);
        } else {
            EXPECT_TRUE(tipText(dialog).endsWith(QStringLiteral("身份证号码有误，请检查！"))) << tipText(dialog).toStdString();
            EXPECT_TRUE(tipAt(dialog, CModifyMemberDlg::IDC_IDNUMBER));
            // After a refusal the button stays on, so the cashier can correct the number and try
            // again.
            EXPECT_TRUE(modifyEnabled(dialog));
        }
    }
}

// Two attempts in one dialog, first with a wrong and then with the right password. The data typed
// before the first must survive its refusal, since only the password is typed again for the
// second.
TEST_F(EditDialogs, TheCentersRecordAfterANameChange)
{
    CModifyMemberDlg dialog;
    openEdit(dialog, QStringLiteral("M1100001"));
    typeInto(&dialog, CModifyMemberDlg::IDC_NAME_EDIT, QStringLiteral("zhangsan2"));
    static_cast<QComboBox*>(dialog.GetDlgItem(CModifyMemberDlg::IDC_SEX))->setCurrentIndex(1);
    // The member has ID type 12, so this number must pass the check as well: its weighted sum is
    // 261, remainder 8, which stands for the final 4.
    typeInto(&dialog, CModifyMemberDlg::IDC_IDNUMBER, QStringLiteral("440306198503151234"));

    // A wrong password: refused by the center, nothing changes.
    typeInto(&dialog, CModifyMemberDlg::IDC_PASSWORD, QStringLiteral("0000"));
    // The password is judged by the center, not by the dialog, so this attempt counts as the first
    // request.
    dialog.OnModify();
    EXPECT_FALSE(tipText(dialog).isEmpty());
    // The wording of the refusal is left open; it must only be there and not be the success text.
    EXPECT_FALSE(tipText(dialog).endsWith(QStringLiteral("用户资料修改成功！")));
    EXPECT_TRUE(modifyEnabled(dialog));
    EXPECT_EQ(centerField(kZhang, QStringLiteral("username")), QStringLiteral("zhangsan"));

    // Enter in the password edit presses the modify button.
    typeInto(&dialog, CModifyMemberDlg::IDC_PASSWORD, QStringLiteral("5678"));
    pressEnter(&dialog, CModifyMemberDlg::IDC_PASSWORD);
    // Two requests: the refused attempt above and this one. The wait is needed because Enter may
    // reach the button through a posted command.
    ASSERT_TRUE(waitFor([&] { return requests("IDModifyMemberNew") == 2; }));
    EXPECT_TRUE(tipText(dialog).endsWith(QStringLiteral("用户资料修改成功！"))) << tipText(dialog).toStdString();
    EXPECT_EQ(centerField(kZhang, QStringLiteral("username")), QStringLiteral("zhangsan2"));
    // The center answers the sex as the text of its number.
    EXPECT_EQ(centerField(kZhang, QStringLiteral("sex")), QStringLiteral("1"));
    EXPECT_EQ(centerField(kZhang, QStringLiteral("personalId")), QStringLiteral("440306198503151234"));
    // The center's member name went back unchanged.
    EXPECT_EQ(centerField(kZhang, QStringLiteral("memberName")), QStringLiteral("张三"));

    // Queried again, the dialog shows the new data.
    static_cast<QPushButton*>(dialog.GetDlgItem(CNDDialogBase::IDC_QUERY))->click();
    EXPECT_EQ(static_cast<QLineEdit*>(dialog.GetDlgItem(CModifyMemberDlg::IDC_NAME_EDIT))->text(),
              QStringLiteral("zhangsan2"));
    // Querying the account again is what makes the dialog ready for another change.
    EXPECT_TRUE(modifyEnabled(dialog));
}

// A character GBK has no code for would reach the center as "?": refused
// at its field, nothing sent.
TEST_F(EditDialogs, ACharacterOutsideGbkIsRefusedAtItsField)
{
    struct Case {
        int control;
        const char* text;
        const char* outside;
    };
    // The first character fits one UTF-16 unit, the other two need a surrogate pair, so the
    // message must name the whole character and not half of it. The second case also has the
    // character twice and with valid text between.
    const Case cases[] = {
        {CModifyMemberDlg::IDC_NAME_EDIT, "刘䶮", "䶮"},
        {CModifyMemberDlg::IDC_NAME_EDIT, "张😀三😀", "😀"},
        {CModifyMemberDlg::IDC_IDNUMBER, "P𠀀1234", "𠀀"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CModifyMemberDlg dialog;
        openEdit(dialog, QStringLiteral("M1100001"));
        ASSERT_TRUE(modifyEnabled(dialog));
        // With an ID card type the third case's text would be refused as a bad number before its
        // characters mattered; type 90 takes any text.
        chooseIdType(dialog, 90);
        typeInto(&dialog, c.control, QString::fromUtf8(c.text));
        typeInto(&dialog, CModifyMemberDlg::IDC_PASSWORD, QStringLiteral("5678"));
        const int before = requests("IDModifyMemberNew");
        dialog.OnModify();
        EXPECT_EQ(requests("IDModifyMemberNew"), before);
        // The tip must sit at the field with the character, which differs between the cases.
        EXPECT_TRUE(tipAt(dialog, c.control));
        EXPECT_TRUE(tipText(dialog).contains(QStringLiteral("存不下的字符：") + QString::fromUtf8(c.outside)))
            << tipText(dialog).toStdString();
        EXPECT_EQ(centerField(kZhang, QStringLiteral("username")), QStringLiteral("zhangsan"));
    }
}

TEST_F(EditDialogs, AnUnregisteredAccountDisablesEditingUntilTheNextMember)
{
    CModifyMemberDlg dialog;
    // Neither the two detailed members nor the same-name ones have this account.
    openEdit(dialog, QStringLiteral("NOBODY99"));
    EXPECT_TRUE(tipText(dialog).endsWith(QStringLiteral("此账号未注册！"))) << tipText(dialog).toStdString();
    // The modify button and the fields that feed it go off together, so nothing can be typed for a
    // member who is not there.
    for (int id : {int(CModifyMemberDlg::IDC_PASSWORD), int(CModifyMemberDlg::IDC_NAME_EDIT),
                   int(CModifyMemberDlg::IDC_IDNUMBER), int(CModifyMemberDlg::IDC_IDTYPE),
                   int(CModifyMemberDlg::IDC_MODIFY)})
        EXPECT_FALSE(dialog.GetDlgItem(id)->isEnabled()) << id;
    EXPECT_TRUE(static_cast<QLabel*>(dialog.GetDlgItem(CModifyMemberDlg::IDC_MEMBERID))->text().isEmpty());

    // The same dialog is used on: a later successful query must undo the disabling by itself.
    typeInto(&dialog, CNDDialogBase::IDC_NETID, QStringLiteral("M1100002"));
    static_cast<QPushButton*>(dialog.GetDlgItem(CNDDialogBase::IDC_QUERY))->click();
    for (int id : {int(CModifyMemberDlg::IDC_PASSWORD), int(CModifyMemberDlg::IDC_NAME_EDIT),
                   int(CModifyMemberDlg::IDC_IDNUMBER), int(CModifyMemberDlg::IDC_IDTYPE),
                   int(CModifyMemberDlg::IDC_MODIFY)})
        EXPECT_TRUE(dialog.GetDlgItem(id)->isEnabled()) << id;
}

// ---- identity comparison -----------------------------------------------------------

TEST_F(EditDialogs, ComparisonCorrectsTheCenterAsItOpens)
{
    struct Case {
        const char* name;
        int idType;
        const char* typeName; // shown on the identity side
        int centerStatus;     // a refusal switched on at the center, 0: none
    };
    // Type 77 is not among the four ID types of the fixture: its name stays empty on the identity
    // side, but the number 77 is still stored at the center. In the last case the simulator
    // answers the change with status 15.
    const Case cases[] = {
        {"listed ID type", 12, "二代证", 0},
        {"ID type not listed", 77, "", 0},
        {"correction refused", 12, "二代证", 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The current member's answer, as the real-name code leaves it.
        CBalanceNewMethod balance;
        // This answer is taken before the correction, so it is the old record the member side has
        // to show.
        balance.SetMemberId(quint32(kLi));
        balance.SetRound(0);
        m_cashier->BalanceNew(balance);
        ASSERT_EQ(balance.GetStatus(), 0);
        CIdentityInfo identity;
        identity.SetName(QStringLiteral("李娜娜"));
        identity.m_nIdType = c.idType;
        identity.SetIdNumber(QStringLiteral("11010119900307803X"));

        // The refusal must be switched on before the dialog is shown, as the request goes out
        // during show().
        if (c.centerStatus)
            m_sim->setStatus(QStringLiteral("IDModifyMemberNew"), c.centerStatus);
        const int before = requests("IDModifyMemberNew");
        CCheckMemberDlg dialog;
        // Account, identity and member record are set before show(), because the correction is
        // made from them as the dialog opens.
        dialog.SetNetId(QStringLiteral("M1100002"));
        dialog.SetIdentityInfo(identity);
        dialog.SetMemberInfo(balance);
        dialog.show();
        // The correction is done by now; the switch is taken back so that it does not touch later
        // requests.
        m_sim->resetSwitches();

        // One request in the refused case too: the dialog does not try again.
        EXPECT_EQ(requests("IDModifyMemberNew") - before, 1);
        EXPECT_EQ(dialog.CorrectionStatus(), c.centerStatus);
        // Even a refusal brings no tip; it can be told only from CorrectionStatus().
        EXPECT_TRUE(tipText(dialog).isEmpty());
        EXPECT_TRUE(dialog.isVisible());
        auto text = [&dialog](int id) { return static_cast<QLabel*>(dialog.GetDlgItem(id))->text(); };
        // Both sides as they were given: the identity and the record before.
        EXPECT_EQ(text(CCheckMemberDlg::IDC_IDENTITY_NETID), QStringLiteral("M1100002"));
        EXPECT_EQ(text(CCheckMemberDlg::IDC_MEMBER_NETID), QStringLiteral("M1100002"));
        EXPECT_EQ(text(CCheckMemberDlg::IDC_IDENTITY_NAME), QStringLiteral("李娜娜"));
        EXPECT_EQ(text(CCheckMemberDlg::IDC_IDENTITY_IDTYPE), QString::fromUtf8(c.typeName));
        EXPECT_EQ(text(CCheckMemberDlg::IDC_IDENTITY_IDNUMBER), QStringLiteral("11010119900307803X"));
        // The old username still shows, although in the accepted cases the center already holds
        // the new one.
        EXPECT_EQ(text(CCheckMemberDlg::IDC_MEMBER_NAME), QStringLiteral("lina"));
        EXPECT_EQ(text(CCheckMemberDlg::IDC_MEMBER_IDTYPE), QStringLiteral("护照"));
        EXPECT_EQ(text(CCheckMemberDlg::IDC_MEMBER_IDNUMBER), QStringLiteral("E12345678"));

        if (c.centerStatus == 0) {
            EXPECT_EQ(centerField(kLi, QStringLiteral("username")), QStringLiteral("李娜娜"));
            EXPECT_EQ(centerField(kLi, QStringLiteral("personalId")), QStringLiteral("11010119900307803X"));
            EXPECT_EQ(centerField(kLi, QStringLiteral("idType")).toInt(), c.idType);
            // The correction changes the username; the center's separate member name must stay as
            // it was.
            EXPECT_EQ(centerField(kLi, QStringLiteral("memberName")), QStringLiteral("李娜"));
            // Put the record back for the next case.
            CModifyMemberNewMethod back;
            // The next case again expects the old username, type and number. The oldPersonalId
            // sent is the number the correction has just stored, and the password is this member's
            // own from the fixture. This request is not counted in the next case, which takes its
            // count afterwards.
            back.SetText(QStringLiteral("username"), QStringLiteral("lina"));
            back.SetInt(QStringLiteral("sex"), 1);
            back.SetInt(QStringLiteral("idType"), 90);
            back.SetText(QStringLiteral("personalId"), QStringLiteral("E12345678"));
            back.SetText(QStringLiteral("oldPersonalId"), QStringLiteral("11010119900307803X"));
            back.SetPassword(QStringLiteral("abcd"));
            m_cashier->ModifyMemberNew(back);
            // Without the old record the following cases would fail for the wrong reason, so the
            // test stops here.
            ASSERT_EQ(back.GetStatus(), 0);
        } else {
            EXPECT_EQ(centerField(kLi, QStringLiteral("username")), QStringLiteral("lina"));
        }
        // OK closes the dialog in the refused case as well.
        static_cast<QPushButton*>(dialog.GetDlgItem(nomi::ui::IDOK))->click();
        EXPECT_EQ(dialog.result(), nomi::ui::IDOK);
    }
}
