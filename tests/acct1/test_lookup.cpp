// CDlgMemberInfo: the center search (one row ends the dialog with it, none
// cancels it, at most 20 rows), mode 3, and the local search of the member
// table by the end of the account (wildcards typed are plain characters,
// availability, rows before 2011, newest first, the log line).

#include "acct1fixture.h"

#include "core/db/dblog.h"
#include "core/util/workfolder.h"
#include "members/lookup/dlgmemberinfo.h"
#include "shots.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

using namespace acct1test;

namespace {

// Shared steps of the lookup tests: running a search to its end, and reading the accounts found in
// the order shown.
class MemberLookup : public Acct1Test {
protected:
    // Opens the dialog as DoModal would and lets it end itself when it does.
    void open(CDlgMemberInfo& dialog)
    {
        // show() returns at once where a modal call would block, so the test itself runs the event
        // loop until the search is over.
        dialog.show();
        // The local search reads off the GUI thread.
        EXPECT_TRUE(waitFor([&] { return !dialog.IsSearching(); }));
        // Several rows wait for the cashier; otherwise the dialog ends itself.
        if (dialog.List()->rowCount() <= 1)
            EXPECT_TRUE(waitFor([&] { return !dialog.isVisible(); }));
    }
    // The accounts are in column 0. Row order is kept, so a comparison with an expected list also
    // checks the sorting.
    static QStringList accounts(const CDlgMemberInfo& dialog)
    {
        QStringList out;
        for (int row = 0; row < dialog.List()->rowCount(); ++row)
            out << dialog.List()->item(row, 0)->text();
        return out;
    }
};

} // namespace

TEST_F(MemberLookup, CenterSearch)
{
    struct Case {
        const char* name;
        int mode;
        const char* memberName;
        const char* personalId;
        int rows;
        int result; // 0: stays open
        int searches;
    };
    // The 22 members of one name are more than the list takes, so it stops at kMaxCenterRows and
    // waits for a choice. With no name and no ID number the dialog is cancelled without asking the
    // center, and mode 3 does the same even with a name given.
    const Case cases[] = {
        {"one member", 0, "zhangsan", "", 1, nomi::ui::IDOK, 1},
        {"by ID number, available only", 2, "", "E12345678", 1, nomi::ui::IDOK, 1},
        {"nobody", 0, "nobody", "", 0, nomi::ui::IDCANCEL, 1},
        {"nothing to search by", 0, "", "", 0, nomi::ui::IDCANCEL, 0},
        {"mode 3 never searches", 3, "zhangsan", "", 0, nomi::ui::IDCANCEL, 0},
        {"over 20 members", 0, "tongming", "", CDlgMemberInfo::kMaxCenterRows, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Counted as a difference, since the cases share one simulator.
        const int before = requests("IDMemberInfoNew");
        CDlgMemberInfo dialog;
        dialog.m_nSearchMode = c.mode;
        dialog.m_strName = QString::fromUtf8(c.memberName);
        dialog.m_strPersonalId = QString::fromUtf8(c.personalId);
        open(dialog);
        EXPECT_EQ(requests("IDMemberInfoNew") - before, c.searches);
        EXPECT_EQ(dialog.List()->rowCount(), c.rows);
        // A result of 0 in the table means the dialog is still open and has no result yet.
        EXPECT_EQ(dialog.isVisible(), c.result == 0);
        if (c.result != 0)
            EXPECT_EQ(dialog.result(), c.result);
    }
}

TEST_F(MemberLookup, TheOnlyMemberFoundIsTheAnswer)
{
    // The search mode is left at its default, which searches the center by the name.
    CDlgMemberInfo dialog;
    dialog.m_strName = QStringLiteral("zhangsan");
    open(dialog);
    ASSERT_EQ(dialog.result(), nomi::ui::IDOK);
    EXPECT_EQ(dialog.GetSerialNum(), QStringLiteral("M1100001"));
    // As in the edit dialog, the name is the center's username.
    EXPECT_EQ(dialog.GetName(), QStringLiteral("zhangsan"));
    EXPECT_EQ(dialog.GetSex(), QStringLiteral("男"));
    EXPECT_EQ(dialog.GetClassText(), QStringLiteral("会员"));
    // The center gives only type 12; the text comes from the café's ID types, which the fixture
    // has loaded.
    EXPECT_EQ(dialog.GetIdType(), QStringLiteral("二代证"));
    EXPECT_EQ(dialog.GetPersonalId(), QStringLiteral("11010519491231002X"));
    EXPECT_EQ(dialog.GetMemberId(), kZhang);
}

TEST_F(MemberLookup, SeveralMembersWaitForTheCashiersChoice)
{
    CDlgMemberInfo dialog;
    dialog.m_strName = QStringLiteral("tongming");
    // Shown directly and not through open(): the center's rows are there when show() returns.
    dialog.show();
    ASSERT_TRUE(dialog.isVisible());
    // The first row is already chosen, so a different one is picked below to prove that the choice
    // counts.
    EXPECT_EQ(dialog.List()->currentRow(), 0);
    dialog.List()->selectRow(3);
    // The signal is emitted by hand in place of a real double click. Row 3 is id 1200 + 3 = 1203,
    // account S0001203.
    dialog.List()->cellDoubleClicked(3, 0);
    EXPECT_EQ(dialog.result(), nomi::ui::IDOK);
    EXPECT_EQ(dialog.GetMemberId(), kSameNameFirst + 3);
    EXPECT_EQ(dialog.GetSerialNum(), QStringLiteral("S0001203"));
}

TEST_F(MemberLookup, LocalSearchByTheEndOfTheAccount)
{
    // Each row stands for one rule. 1234CD and X1234Y contain the digits but do not end with them;
    // OLD1234 lies one second before 2011; GONE1234 has availability 2. The A...9 rows differ in
    // the middle character only, three of them having one that is special in LIKE. The four
    // backslashes become two in the statement, which the server stores as one.
    ASSERT_EQ(db().exec(QStringLiteral(
                  "INSERT INTO member (memberId, serialNum, name, sex, classId, idType, idNumber, available, "
                  "operationDateTime) VALUES "
                  "(5001, 'AB1234', '甲', 0, 1, 12, '110105194912310038', 1, '2024-01-05 10:00:00'),"
                  "(5002, '1234CD', '乙', 0, 1, 12, '', 1, '2024-01-05 11:00:00'),"
                  "(5003, 'X1234Y', '丙', 0, 1, 12, '', 1, '2024-01-05 12:00:00'),"
                  "(5004, '1234', '丁', 1, 2, 90, 'E1', 0, '2024-01-06 10:00:00'),"
                  "(5005, 'OLD1234', '戊', 0, 1, 12, '', 1, '2010-12-31 23:59:59'),"
                  "(5006, 'GONE1234', '己', 0, 1, 12, '', 2, '2024-01-04 10:00:00'),"
                  "(5007, 'A%9', '庚', 0, 1, 12, '', 1, '2024-02-01 10:00:00'),"
                  "(5008, 'AX9', '辛', 0, 1, 12, '', 1, '2024-02-02 10:00:00'),"
                  "(5009, 'A_9', '壬', 0, 1, 12, '', 1, '2024-02-03 10:00:00'),"
                  "(5010, 'A\\\\9', '癸', 0, 1, 12, '', 1, '2024-02-04 10:00:00')")),
              QString());
    QStringList logged;
    // Only the SQL lines are kept, for the check at the end of the test.
    nomi::core::setDbLogSink([&logged](const QString& text, quint32 option) {
        if (option == nomi::core::kLogOptionSql)
            logged << text;
    });

    struct Case {
        int mode;
        const char* text;
        QStringList found; // newest first
    };
    // Mode 1 leaves out availability 2 but finds 0 and 1; mode 4 finds all three. Taken as a
    // wildcard, "_9" or "%9" would find the four A...9 rows, as plain "9" does, instead of one.
    // Those four come back by date, from February 4 down to February 1. An empty text finds
    // nothing, although each account would end with it.
    const Case cases[] = {
        {1, "1234", {QStringLiteral("1234"), QStringLiteral("AB1234")}},
        {4, "1234", {QStringLiteral("1234"), QStringLiteral("AB1234"), QStringLiteral("GONE1234")}},
        {1, "%9", {QStringLiteral("A%9")}},
        {1, "_9", {QStringLiteral("A_9")}},
        {1, "\\9", {QStringLiteral("A\\9")}},
        {1, "9", {QStringLiteral("A\\9"), QStringLiteral("A_9"), QStringLiteral("AX9"), QStringLiteral("A%9")}},
        {1, "CD", {QStringLiteral("1234CD")}},
        {1, "123", {}},
        {1, "ZZZ", {}},
        {4, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + c.text);
        CDlgMemberInfo dialog;
        dialog.m_nSearchMode = c.mode;
        dialog.m_strSerialNum = QString::fromUtf8(c.text);
        open(dialog);
        EXPECT_EQ(accounts(dialog), c.found);
        // A single row or none ends the dialog; two or more keep it open for the cashier.
        EXPECT_EQ(dialog.isVisible(), c.found.size() > 1);
        if (c.found.size() == 1)
            EXPECT_EQ(dialog.GetSerialNum(), c.found.first());
    }
    // Neither local mode turns to the center, not even when nothing was found locally.
    EXPECT_EQ(requests("IDMemberInfoNew"), 0);

    // The statement is logged, never the typed text.
    ASSERT_FALSE(logged.isEmpty());
    for (const QString& line : std::as_const(logged)) {
        // The fixed start names the search the statement comes from.
        EXPECT_TRUE(line.startsWith(QStringLiteral("FindInfoFromLocal:select "))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("1234"))) << line.toStdString();
    }
}

TEST_F(MemberLookup, LocalRowIsShownWithItsNames)
{
    ASSERT_EQ(db().exec(QStringLiteral(
                  "INSERT INTO member (memberId, serialNum, name, sex, classId, idType, idNumber, available, "
                  "operationDateTime) VALUES (5004, 'L0005004', '丁', 1, 2, 90, 'E1', 0, '2024-01-06 10:00:00')")),
              QString());
    CDlgMemberInfo dialog;
    dialog.m_nSearchMode = CDlgMemberInfo::LocalAvailable;
    // Only the last four digits of L0005004, so the full account has to come from the row found.
    dialog.m_strSerialNum = QStringLiteral("5004");
    open(dialog);
    ASSERT_EQ(dialog.result(), nomi::ui::IDOK);
    EXPECT_EQ(dialog.GetName(), QStringLiteral("丁"));
    EXPECT_EQ(dialog.GetSex(), QStringLiteral("女"));
    // Class 2, sex 1 and ID type 90 are numbers in the table; the dialog gives their names.
    EXPECT_EQ(dialog.GetClassText(), QStringLiteral("临时卡"));
    EXPECT_EQ(dialog.GetIdType(), QStringLiteral("护照"));
    EXPECT_EQ(dialog.GetPersonalId(), QStringLiteral("E1"));
    EXPECT_EQ(dialog.GetMemberId(), 5004);
}

// A local search whose read fails keeps the dialog open with the reason (here
// the table is missing: a set-up fault, with the server's words), so that
// the cashier is not told the account does not exist.
TEST_F(MemberLookup, FailedLocalSearchSaysWhy)
{
    // With the table away the read itself fails, which must look different from a search that
    // finds nothing.
    ASSERT_EQ(db().exec(QStringLiteral("RENAME TABLE member TO member_away")), QString());
    // Drawn in the program's look, as the desk shows it; the test's own work
    // folder stays.
    const QString work = nomi::core::workFolder();
    shots::UseProgramLook();
    nomi::core::setWorkFolder(work);
    for (const shots::Language language : {shots::Chinese, shots::English}) {
        SCOPED_TRACE(shots::tag(language).toStdString());
        ASSERT_TRUE(shots::LoadLanguage(language));
        CDlgMemberInfo dialog;
        dialog.m_nSearchMode = CDlgMemberInfo::LocalAvailable;
        dialog.m_strSerialNum = QStringLiteral("5004");
        // open() does not fit here: with no rows it expects the dialog to end itself, while this
        // one must stay.
        dialog.show();
        ASSERT_TRUE(waitFor([&] { return !dialog.IsSearching(); }));
        // Lets pending layout work finish before positions and sizes are measured.
        QApplication::processEvents();
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_TRUE(dialog.ReadFailed());
        // An empty list alone would look like "no such account"; ReadFailed() and the status text
        // make the difference.
        EXPECT_EQ(dialog.List()->rowCount(), 0);
        if (language == shots::Chinese)
            EXPECT_TRUE(dialog.Status()->text().startsWith(QStringLiteral("本地数据库设置有误，查询未完成，请通知管理员：")))
                << dialog.Status()->text().toStdString();
        // The server's words show whole: the status wraps onto the lines it
        // needs, inside the dialog and clear of the list and the buttons.
        QLabel* status = dialog.Status();
        // 0x2026 is the ellipsis, the sign of a text cut to fit.
        EXPECT_FALSE(status->text().endsWith(QChar(0x2026))) << status->text().toStdString();
        // The server's message names the table it misses, in both languages.
        EXPECT_TRUE(status->text().contains(QStringLiteral("member"))) << status->text().toStdString();
        EXPECT_EQ(status->toolTip(), status->text());
        // Measures the height the text needs when wrapped at the label's inner width; the height
        // of 100000 is just no limit.
        const QRect text = status->fontMetrics().boundingRect(QRect(0, 0, status->contentsRect().width(), 100000),
                                                               Qt::TextWordWrap, status->text());
        EXPECT_LE(text.height(), status->contentsRect().height());
        // At least two lines, so the text really has wrapped and the height check above means
        // something.
        EXPECT_GE(text.height(), 2 * status->fontMetrics().lineSpacing());
        EXPECT_TRUE(dialog.rect().contains(status->geometry()));
        EXPECT_FALSE(status->geometry().intersects(dialog.List()->geometry()));
        for (QPushButton* button : dialog.findChildren<QPushButton*>())
            EXPECT_FALSE(status->geometry().intersects(button->geometry())) << button->text().toStdString();
        shots::Check(&dialog, QStringLiteral("members"), QStringLiteral("memberinfo-failed"), language);
        // Closes this dialog before the next language is loaded.
        dialog.reject();
    }
    // Language and table go back to what the other tests expect.
    ASSERT_TRUE(shots::LoadLanguage(shots::Chinese));
    ASSERT_EQ(db().exec(QStringLiteral("RENAME TABLE member_away TO member")), QString());
}
