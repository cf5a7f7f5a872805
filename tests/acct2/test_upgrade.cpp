// The class upgrade: the same class is refused before anything is sent, a
// refused upgrade writes nothing, a taken one writes its memberupgrade row
// and shows the account with its new class; the reason keeps to its column
// and is refused with words, never cut, for a character GBK cannot write.

#include "acct2fixture.h"

#include "center/cashier/pendingrows.h"
#include "core/text/stringcontainer.h"
#include "members/upgrade/ndupgradedlg.h"
#include "shots.h"
#include "ui/dialogs/balloontip.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>

using namespace acct2test;
using memberstest::kMember;

namespace {

class Upgrade : public AccountDialogTest {
protected:
    void SetUp() override
    {
        AccountDialogTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ(db().exec(QStringLiteral("DELETE FROM memberupgrade")), QString());
    }
    QString rows()
    {
        return db().scalar(QStringLiteral("select count(*) from memberupgrade"));
    }
    QString memberClass()
    {
        return db().scalar(QStringLiteral("select classId from member where memberId = 1001"));
    }
    static void choose(CNDUpgradeDlg& dialog, int classId)
    {
        auto* combo = static_cast<QComboBox*>(dialog.GetDlgItem(CNDUpgradeDlg::IDC_NEWCLASS));
        combo->setCurrentIndex(combo->findData(classId));
    }
};

} // namespace

TEST_F(Upgrade, ListsTheCafesClasses)
{
    CNDUpgradeDlg dialog;
    dialog.show();
    auto* combo = static_cast<QComboBox*>(dialog.GetDlgItem(CNDUpgradeDlg::IDC_NEWCLASS));
    ASSERT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->itemText(2), QStringLiteral("钻石会员"));
    EXPECT_EQ(combo->itemData(2).toInt(), kUpgradeClass);
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_FALSE(enabled(dialog, CNDUpgradeDlg::IDC_UPGRADE));
}

TEST_F(Upgrade, Outcomes)
{
    struct Case {
        const char* name;
        int classId;
        int upgradeStatus; // forced; 0: the center's own answer
        int requests;
        bool error;
        bool upgraded;
    };
    const QList<Case> cases = {
        {"same class", 1, 0, 0, false, false},
        {"refused", kUpgradeClass, 15, 1, true, false},
        {"upgraded", kUpgradeClass, 0, 1, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = requests("Upgrade");
        if (c.upgradeStatus)
            m_sim->setStatus(QStringLiteral("Upgrade"), c.upgradeStatus);
        CNDUpgradeDlg dialog;
        dialog.show();
        query(dialog, QStringLiteral("A1000001"));
        EXPECT_EQ(shown(dialog, CNDUpgradeDlg::IDC_USERCLASS), QStringLiteral("会员"));
        EXPECT_EQ(shown(dialog, CNDUpgradeDlg::IDC_POINTS), QStringLiteral("300"));
        EXPECT_EQ(shown(dialog, CNDUpgradeDlg::IDC_CASHBALANCE), QStringLiteral("120.00"));
        choose(dialog, c.classId);
        type(dialog, CNDUpgradeDlg::IDC_REASON, QStringLiteral("老顾客"));
        press(dialog, CNDUpgradeDlg::IDC_UPGRADE);
        m_sim->resetSwitches();

        EXPECT_EQ(requests("Upgrade") - before, c.requests);
        EXPECT_EQ(rows(), c.upgraded ? QStringLiteral("1") : QStringLiteral("0"));
        EXPECT_EQ(centerValue(QStringLiteral("member:1001:class")), c.upgraded ? kUpgradeClass : 1);
        EXPECT_FALSE(tipText(dialog).isEmpty());
        if (c.requests == 0) {
            EXPECT_TRUE(tipAt(dialog, CNDUpgradeDlg::IDC_NEWCLASS));
            EXPECT_TRUE(tipText(dialog).contains(QStringLiteral("输入错误，请检查！")));
        } else {
            EXPECT_TRUE(tipAt(dialog, CNDUpgradeDlg::IDC_UPGRADE));
        }
        if (c.upgraded) {
            // The re-query shows the new class; the choice and reason start over.
            EXPECT_EQ(shown(dialog, CNDUpgradeDlg::IDC_USERCLASS), QStringLiteral("钻石会员"));
            EXPECT_EQ(shown(dialog, CNDUpgradeDlg::IDC_REASON), QString());
            EXPECT_EQ(static_cast<QComboBox*>(dialog.GetDlgItem(CNDUpgradeDlg::IDC_NEWCLASS))->currentIndex(), 0);
        } else {
            // A refusal keeps the choice and the reason for another try.
            EXPECT_EQ(shown(dialog, CNDUpgradeDlg::IDC_REASON), QStringLiteral("老顾客"));
            EXPECT_TRUE(enabled(dialog, CNDUpgradeDlg::IDC_UPGRADE));
        }
    }
    EXPECT_EQ(db().scalar(QStringLiteral("select concat_ws('|', netBarId, memberId, classId, oldClassId, reason, "
                                         "operator, refNo > 0, operationTime is not null) from memberupgrade")),
              QStringLiteral("12345|1001|3|1|老顾客|alice|1|1"));
}

// The reason is kept in GBK (on the center's wire and in memberupgrade):
// a character outside GBK stays in the field as typed and the upgrade is
// refused at it, naming the character; nothing is sent. The field holds
// the wire's 60 characters, 120 bytes of two-byte characters for the
// column: what does not fit is not taken, what the field holds is never
// cut, and a pair is never halved.
TEST_F(Upgrade, TheReasonKeepsWhatWasTypedAndRefusesWhatGbkCannotWrite)
{
    const QString li = QStringLiteral("理");
    const QString a = QStringLiteral("a");
    const QString emoji = QStringLiteral("😀");
    struct Case {
        const char* name;
        QString typed;
        QString held;    // what the field holds afterwards
        QString outside; // the characters named; empty: the upgrade goes through
    };
    const Case cases[] = {
        {"plain Chinese", QStringLiteral("老顾客 VIP"), QStringLiteral("老顾客 VIP"), QString()},
        {"emoji", QStringLiteral("老顾客😀😀"), QStringLiteral("老顾客😀😀"), emoji},
        {"outside GBK", QStringLiteral("刘䶮升级"), QStringLiteral("刘䶮升级"), QStringLiteral("䶮")},
        {"euro sign", QStringLiteral("补偿€5"), QStringLiteral("补偿€5"), QStringLiteral("€")},
        {"60 two-byte characters, 120 bytes", li.repeated(60), li.repeated(60), QString()},
        {"61 characters", li.repeated(61), li.repeated(60), QString()},
        {"one byte more", a + li.repeated(60), a + li.repeated(59), QString()},
        {"an emoji across the limit", li.repeated(59) + emoji, li.repeated(59), QString()},
        {"an emoji at the limit", li.repeated(58) + emoji, li.repeated(58) + emoji, emoji},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(db().exec(QStringLiteral("DELETE FROM memberupgrade")), QString());
        CNDUpgradeDlg dialog;
        dialog.show();
        query(dialog, QStringLiteral("A1000001"));
        choose(dialog, centerValue(QStringLiteral("member:1001:class")) == 1 ? kUpgradeClass : 1);
        type(dialog, CNDUpgradeDlg::IDC_REASON, c.typed);
        EXPECT_EQ(shown(dialog, CNDUpgradeDlg::IDC_REASON), c.held);
        const int before = requests("Upgrade");
        press(dialog, CNDUpgradeDlg::IDC_UPGRADE);
        if (c.outside.isEmpty()) {
            EXPECT_EQ(requests("Upgrade") - before, 1);
            EXPECT_EQ(db().scalar(QStringLiteral("select reason from memberupgrade")), c.held);
            continue;
        }
        EXPECT_EQ(requests("Upgrade") - before, 0);
        EXPECT_EQ(rows(), QStringLiteral("0"));
        EXPECT_TRUE(tipAt(dialog, CNDUpgradeDlg::IDC_REASON));
        EXPECT_TRUE(tipText(dialog).contains(QStringLiteral("“升级理由”含有网吧数据库存不下的字符：") + c.outside))
            << tipText(dialog).toStdString();
        EXPECT_EQ(shown(dialog, CNDUpgradeDlg::IDC_REASON), c.held);
        EXPECT_TRUE(enabled(dialog, CNDUpgradeDlg::IDC_UPGRADE));
    }

    // Typing into a full field takes nothing and cuts nothing; a selection
    // typed over takes what fits.
    CNDUpgradeDlg dialog;
    dialog.show();
    auto* reason = static_cast<QLineEdit*>(dialog.GetDlgItem(CNDUpgradeDlg::IDC_REASON));
    reason->setText(a + li.repeated(59));
    reason->setCursorPosition(0);
    reason->insert(QStringLiteral("x"));
    EXPECT_EQ(reason->text(), a + li.repeated(59));
    EXPECT_EQ(reason->cursorPosition(), 0);
    reason->setSelection(59, 1);
    reason->insert(QStringLiteral("xy"));
    EXPECT_EQ(reason->text(), a + li.repeated(58) + QStringLiteral("x"));
}

// The refusal in either language, as the cashier reads it.
TEST_F(Upgrade, TheReasonsRefusalInBothLanguages)
{
    shots::UseProgramLook();
    const int before = requests("Upgrade");
    for (int language : {0, 1}) {
        SCOPED_TRACE(language);
        ASSERT_TRUE(CStringContainer::GetInstance().Load(
            QStringLiteral(TEXTBANK_LIBRARY), QStringLiteral(NOMI_STAGE_DIR "/NomiConfig/Nomi%1.grc").arg(language)));
        CNDUpgradeDlg dialog;
        dialog.show();
        query(dialog, QStringLiteral("A1000001"));
        choose(dialog, kUpgradeClass);
        type(dialog, CNDUpgradeDlg::IDC_REASON, QStringLiteral("老顾客😀"));
        press(dialog, CNDUpgradeDlg::IDC_UPGRADE);
        ASSERT_TRUE(tipAt(dialog, CNDUpgradeDlg::IDC_REASON));
        EXPECT_TRUE(tipText(dialog).contains(language ? QStringLiteral("cannot store: 😀")
                                                       : QStringLiteral("存不下的字符：😀")))
            << tipText(dialog).toStdString();
        shots::CheckBalloon(&dialog, dialog.GetToolTip(), QStringLiteral("members"),
                     QStringLiteral("upgrade-reason-outside-gbk"), language ? shots::English : shots::Chinese);
    }
    ASSERT_TRUE(CStringContainer::GetInstance().Load(QStringLiteral(TEXTBANK_LIBRARY),
                                                     QStringLiteral(NOMI_STAGE_DIR "/NomiConfig/Nomi0.grc")));
    EXPECT_EQ(requests("Upgrade"), before);
}

TEST_F(Upgrade, ARowTheDatabaseRefusesWaitsAndLandsOnce)
{
    ASSERT_EQ(db().exec(QStringLiteral("create trigger upgrade_refused before insert on memberupgrade for each row "
                                       "signal sqlstate '45000' set message_text = 'disk quota exceeded'")),
              QString());
    CNDUpgradeDlg dialog;
    dialog.show();
    query(dialog, QStringLiteral("A1000001"));
    choose(dialog, kUpgradeClass);
    type(dialog, CNDUpgradeDlg::IDC_REASON, QStringLiteral("老顾客"));
    press(dialog, CNDUpgradeDlg::IDC_UPGRADE);
    EXPECT_EQ(centerValue(QStringLiteral("member:1001:class")), kUpgradeClass);
    EXPECT_EQ(rows(), QStringLiteral("0"));
    // One box for the fault, which says how the upgrade ended too: done,
    // its row waits.
    const QString waits = QStringLiteral("用户升级成功。本地升级记录暂未写入数据库");
    ASSERT_EQ(m_desktop->boxes.size(), 1);
    EXPECT_TRUE(m_desktop->boxes[0].startsWith(waits)) << m_desktop->boxes[0].toStdString();
    EXPECT_TRUE(m_desktop->boxes[0].contains(QStringLiteral("disk quota exceeded")));
    EXPECT_TRUE(m_desktop->boxes[0].contains(QStringLiteral("本次记录已暂存")));
    EXPECT_FALSE(tipText(dialog).contains(waits)) << tipText(dialog).toStdString();

    // A second upgrade while the fault lasts: no second box for it, and the
    // window still says the row waits.
    choose(dialog, 1);
    type(dialog, CNDUpgradeDlg::IDC_REASON, QStringLiteral("退回"));
    press(dialog, CNDUpgradeDlg::IDC_UPGRADE);
    ASSERT_EQ(db().exec(QStringLiteral("drop trigger upgrade_refused")), QString());
    EXPECT_EQ(centerValue(QStringLiteral("member:1001:class")), 1);
    EXPECT_EQ(m_desktop->boxes.size(), 1) << m_desktop->boxes.join(u'|').toStdString();
    EXPECT_TRUE(tipAt(dialog, CNDUpgradeDlg::IDC_UPGRADE));
    EXPECT_TRUE(tipText(dialog).contains(waits)) << tipText(dialog).toStdString();

    // The re-query's member row waits behind the kept upgrades of that
    // member.
    EXPECT_EQ(nomi::center::CPendingRows::Count(), 3);
    EXPECT_EQ(memberClass(), QStringLiteral("1"));

    // The kept rows land; the file as it was before that pass, written once
    // more, adds nothing.
    const QString pendingFile = nomi::center::CPendingRows::FilePath();
    const QString saved = pendingFile + QStringLiteral(".copy");
    QFile::remove(saved);
    ASSERT_TRUE(QFile::copy(pendingFile, saved));
    EXPECT_EQ(nomi::center::CPendingRows::Complete(), 0);
    ASSERT_TRUE(QFile::rename(saved, pendingFile));
    EXPECT_EQ(nomi::center::CPendingRows::Complete(), 0);
    EXPECT_EQ(m_desktop->boxes.size(), 1);
    EXPECT_EQ(db().scalar(QStringLiteral("select group_concat(concat(oldClassId, '>', classId) order by "
                                         "oldClassId) from memberupgrade")),
              QStringLiteral("1>3,3>1"));
    EXPECT_EQ(memberClass(), QStringLiteral("1"));
}

TEST_F(Upgrade, AnUpgradeWhoseRowWaitsSaysSoInBothLanguages)
{
    shots::UseProgramLook();
    ASSERT_EQ(db().exec(QStringLiteral("create trigger upgrade_refused before insert on memberupgrade for each row "
                                       "signal sqlstate '45000' set message_text = 'disk quota exceeded'")),
              QString());
    {
        // The fault is told first, in one box with the upgrade's end; the
        // upgrades below say in their balloon that the row waits.
        CNDUpgradeDlg first;
        first.show();
        query(first, QStringLiteral("A1000001"));
        choose(first, kUpgradeClass);
        press(first, CNDUpgradeDlg::IDC_UPGRADE);
        ASSERT_EQ(m_desktop->boxes.size(), 1);
    }
    for (int language : {0, 1}) {
        SCOPED_TRACE(language);
        ASSERT_TRUE(CStringContainer::GetInstance().Load(
            QStringLiteral(TEXTBANK_LIBRARY), QStringLiteral(NOMI_STAGE_DIR "/NomiConfig/Nomi%1.grc").arg(language)));
        CNDUpgradeDlg dialog;
        dialog.show();
        query(dialog, QStringLiteral("A1000001"));
        choose(dialog, language == 0 ? 1 : kUpgradeClass);
        press(dialog, CNDUpgradeDlg::IDC_UPGRADE);
        ASSERT_TRUE(tipAt(dialog, CNDUpgradeDlg::IDC_UPGRADE));
        EXPECT_TRUE(tipText(dialog).contains(language ? QStringLiteral("will be stored when the database is back")
                                                       : QStringLiteral("数据库恢复后将自动补写")))
            << tipText(dialog).toStdString();
        shots::CheckBalloon(&dialog, dialog.GetToolTip(), QStringLiteral("members"), QStringLiteral("upgrade-row-waits"),
                     language ? shots::English : shots::Chinese);
    }
    ASSERT_EQ(db().exec(QStringLiteral("drop trigger upgrade_refused")), QString());
    EXPECT_EQ(nomi::center::CPendingRows::Complete(), 0);
    EXPECT_EQ(rows(), QStringLiteral("3"));
}
