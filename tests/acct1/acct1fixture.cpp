/*
 * Prepares the world the account maintenance tests run in and gives them their hands and eyes.
 * Before a test the simulated center gets two detailed members and a run of members sharing one
 * name, and the local database gets a known list of ID types, which the net bar object then
 * reloads. During a test the helpers find a dialog's control by id, fill it or send it Enter, and
 * wait on the event loop. What was stored is then read through a new balance request, not from the
 * dialog under test.
 */
#include "acct1fixture.h"

#include "center/cashier/currentcashier.h"
#include "ui/base/controlid.h"

#include <QApplication>
#include <QJsonArray>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

namespace acct1test {

void Acct1Test::AdjustCenterFixture(QJsonObject& fixture)
{
    MemberDialogTest::AdjustCenterFixture(fixture);
    // value() gives a copy, so the extended array has to be inserted again at the end; the base
    // fixture's members stay in it.
    QJsonArray members = fixture.value(QStringLiteral("members")).toArray();
    auto member = [](int id, const QString& serial, const QString& name, const QString& username) {
        return QJsonObject{{QStringLiteral("memberId"), id},
                           {QStringLiteral("cardId"), id + 1000},
                           {QStringLiteral("serialNum"), serial},
                           {QStringLiteral("name"), name},
                           {QStringLiteral("username"), username},
                           {QStringLiteral("classId"), 1}};
    };
    QJsonObject zhang = member(kZhang, QStringLiteral("M1100001"), QStringLiteral("张三"), QStringLiteral("zhangsan"));
    zhang.insert(QStringLiteral("personalId"), QStringLiteral("11010519491231002X"));
    zhang.insert(QStringLiteral("idType"), 12);
    zhang.insert(QStringLiteral("password"), QStringLiteral("5678"));
    // Money is in hundredths: 3000 is 30.00.
    zhang.insert(QStringLiteral("cash"), 3000);
    zhang.insert(QStringLiteral("present"), 200);
    zhang.insert(QStringLiteral("usePresent"), 100);
    zhang.insert(QStringLiteral("points"), 50);
    members.append(zhang);
    QJsonObject li = member(kLi, QStringLiteral("M1100002"), QStringLiteral("李娜"), QStringLiteral("lina"));
    li.insert(QStringLiteral("personalId"), QStringLiteral("E12345678"));
    li.insert(QStringLiteral("idType"), 90);
    li.insert(QStringLiteral("sex"), 1);
    li.insert(QStringLiteral("password"), QStringLiteral("abcd"));
    li.insert(QStringLiteral("cash"), 2000);
    members.append(li);
    for (int i = 0; i < kSameNameCount; ++i) {
        const int id = kSameNameFirst + i;
        // Zero-padded to seven digits: id 1200 becomes S0001200, the last one, 1221, S0001221.
        members.append(member(id, QStringLiteral("S%1").arg(id, 7, 10, QLatin1Char('0')), QStringLiteral("同名"),
                              QStringLiteral("tongming")));
    }
    fixture.insert(QStringLiteral("members"), members);
}

void Acct1Test::SetUp()
{
    MemberDialogTest::SetUp();
    // A skip or a fatal failure in the base SetUp only returns from that function, so it is
    // checked here before the database is used.
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_EQ(db().exec(QStringLiteral("DELETE FROM idtype")), QString());
    ASSERT_EQ(db().exec(QStringLiteral("INSERT INTO idtype (id, name) VALUES (11, '一代证'), (12, '二代证'), "
                                       "(90, '护照'), (99, '其他证件')")),
              QString());
    // The ID types were changed behind the loaded object, so it must read them again.
    m_netBar->LoadFromDB();
    ASSERT_EQ(m_netBar->GetIdTypes().size(), 4);
}

bool Acct1Test::waitFor(const std::function<bool()>& done)
{
    return QTest::qWaitFor(done, 5000);
}

void Acct1Test::typeInto(QWidget* dialog, int controlId, const QString& text)
{
    auto* edit = qobject_cast<QLineEdit*>(nomi::ui::GetDlgItem(dialog, controlId));
    ASSERT_NE(edit, nullptr) << controlId;
    edit->setFocus();
    // setText replaces the old content and, unlike key presses, passes by any validator.
    edit->setText(text);
}

void Acct1Test::pressEnter(QWidget* dialog, int controlId)
{
    QWidget* control = nomi::ui::GetDlgItem(dialog, controlId);
    ASSERT_NE(control, nullptr) << controlId;
    control->setFocus();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // sendEvent delivers before it returns; processEvents then runs what the key press posted.
    QApplication::sendEvent(control, &press);
    QCoreApplication::processEvents();
}

QString Acct1Test::centerField(int memberId, const QString& field)
{
    CBalanceNewMethod balance;
    balance.SetMemberId(quint32(memberId));
    balance.SetRound(0);
    m_cashier->BalanceNew(balance);
    // A failed request gives a text such as "<status 15>", which matches no expected value and
    // shows the status in the test output.
    return balance.GetStatus() == 0 ? balance.GetText(field) : QStringLiteral("<status %1>").arg(balance.GetStatus());
}

} // namespace acct1test
