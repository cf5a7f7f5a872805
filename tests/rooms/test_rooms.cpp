// The private rooms against the simulated center: the states and buttons of
// the room list, opening a room for a member who is not online yet, and
// checking a room out with its members released and what their closing
// paid out recorded.

#include "creditfixture.h"
#include "layoutcheck.h"
#include "modalanswer.h"
#include "refusedinsert.h"

#include "center/cashier/pendingrows.h"
#include "core/util/workfolder.h"
#include "members/rooms/netbarroomdlg.h"
#include "ui/base/controlid.h"
#include "ui/controls/pyxlistctrl.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QLineEdit>

using namespace nomi::ui;

namespace {

// Opens up the dialog's members to the tests: m_nMemberId is what they poll to learn that the
// dialog's member query has been answered.
class TestRoomDlg : public CNetbarRoomDlg {
public:
    using CNetbarRoomDlg::m_nMemberId;
    using CNetbarRoomDlg::m_strUserName;
};

// Rooms of the center: 3 and 4 in the shared fixture, 5 and 6 added here.
constexpr int kFreeRoom = 3;     // two machines
constexpr int kSingleRoom = 4;   // a member sits there without an owner
constexpr int kOwnedRoom = 5;    // opened before the dialog
constexpr int kNoMachineRoom = 6;

// Members added to the center.
constexpr int kGuestTemp = 1011;    // temporary, closes fine
constexpr int kGuestLocked = 1012;  // temporary, unknown to the center (closed elsewhere): its closing is refused
constexpr int kGuestTemp2 = 1013;   // temporary, closes fine
constexpr int kGuestBundle = 1014;  // member account on a bundle: stays
constexpr int kGuestMember = 1015;  // member account: leaves the list
// Temporary, 8.00 credited at another desk (the list still shows nothing)
// and a 5.00 deposit: closing the account pays out 13.00.
constexpr int kGuestCredited = 1016;  // G0000004
constexpr int kGuestCredited2 = 1017; // G0000005

// Describes the same people and rooms in three places that have to agree: the simulated center's
// fixture, the machine table in the database, and the online-member list with its terminals. A
// test first fills the list with seat() and registers the owner at the center with checkIn(), then
// opens the dialog, and compares rows through shown().
class RoomTest : public credittest::CreditTest {
protected:
    void AdjustCenterFixture(QJsonObject& fixture) override
    {
        CreditTest::AdjustCenterFixture(fixture);
        // value() hands back a copy, so the appended rooms reach the center only through the
        // insert() that follows. The same holds for the members below.
        QJsonArray rooms = fixture.value(QStringLiteral("rooms")).toArray();
        rooms.append(QJsonObject{{QStringLiteral("pcClass"), kOwnedRoom}, {QStringLiteral("name"), QStringLiteral("包间三")}});
        rooms.append(QJsonObject{{QStringLiteral("pcClass"), kNoMachineRoom}, {QStringLiteral("name"), QStringLiteral("包间四")}});
        fixture.insert(QStringLiteral("rooms"), rooms);
        QJsonArray members = fixture.value(QStringLiteral("members")).toArray();
        // kGuestLocked has no entry here on purpose: the center does not know 1012, so its closing
        // is refused in the check-out tests.
        const struct {
            int id;
            const char* serial;
            int classId;
            const char* password;
        } added[] = {{kGuestTemp, "G0000001", 2, ""}, {kGuestTemp2, "G0000003", 2, "5678"},
                     {kGuestBundle, "M0000001", 1, "1111"},
                     {kGuestMember, "M0000002", 1, "2222"}};
        // The card id follows from the member id, 1011 giving 4011, so cards stay distinct as long
        // as member ids do.
        for (const auto& m : added)
            members.append(QJsonObject{{QStringLiteral("memberId"), m.id},
                                       {QStringLiteral("cardId"), 3000 + m.id},
                                       {QStringLiteral("serialNum"), QString::fromUtf8(m.serial)},
                                       {QStringLiteral("username"), QString::fromUtf8(m.serial).toLower()},
                                       {QStringLiteral("classId"), m.classId},
                                       {QStringLiteral("password"), QString::fromUtf8(m.password)}});
        // Amounts are in hundredths: 800 cash and 500 deposit make the 13.00 that closing the
        // account pays out.
        for (const auto& [id, serial] : {std::pair{kGuestCredited, "G0000004"}, std::pair{kGuestCredited2, "G0000005"}})
            members.append(QJsonObject{{QStringLiteral("memberId"), id},
                                       {QStringLiteral("cardId"), 3000 + id},
                                       {QStringLiteral("serialNum"), QLatin1String(serial)},
                                       {QStringLiteral("username"), QString::fromLatin1(serial).toLower()},
                                       {QStringLiteral("classId"), 2},
                                       {QStringLiteral("cash"), 800},
                                       {QStringLiteral("deposit"), 500}});
        fixture.insert(QStringLiteral("members"), members);
    }

    void SetUp() override
    {
        CreditTest::SetUp();
        // Returning from the base SetUp does not end this one, so a skip or fatal failure there
        // has to be checked before the database is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The machine counts the tests expect come from the rows inserted below, so rows already
        // in the table must go first.
        db().exec(QStringLiteral("delete from SM_TermInfo"));
        for (const char* term : {"R3-01", "R3-02"})
            db().exec(QStringLiteral("insert into SM_TermInfo (termId, pcClass) values (?, ?)"),
                      {QString::fromUtf8(term), kFreeRoom});
        // One machine each, R4-01 and R5-01. kNoMachineRoom gets none, which is why its open
        // button stays off even with a member queried.
        for (int pcClass : {kSingleRoom, kOwnedRoom})
            db().exec(QStringLiteral("insert into SM_TermInfo (termId, pcClass) values (?, ?)"),
                      {QStringLiteral("R%1-01").arg(pcClass), pcClass});
    }

    // A member in the online-member list, in a room of `owner` (0: none).
    void seat(int memberId, const QString& netId, int classId, int pcClass, int owner, int balance = 0,
              int payType = 0)
    {
        CActiveMember m;
        m.memberId = memberId;
        m.netId = netId;
        m.name = netId.toLower();
        m.idNumber = QStringLiteral("ID-%1").arg(memberId);
        m.userClassId = classId;
        m.pcClass = pcClass;
        // With 0 the member sits in the room without anyone renting it. When the owner is the
        // member's own id, the member is the one renting.
        m.roomMemberId = owner;
        m.lastRemainAmount = balance;
        m.payType = payType;
        m.termId = QStringLiteral("T-%1").arg(memberId);
        m_list->AddOrUpdate(m, false);
        // The list and the terminals have to carry the same terminal id; the check-out test
        // recognises each logoff by it, as in T-1011/2.
        m_terminals->seats[memberId] = {m.termId, QStringLiteral("127.0.0.2")};
    }

    void checkIn(int memberId, int pcClass)
    {
        // seat() fills only the local list. This call makes the center itself hold the room for
        // the member, and the center is where the dialog's rooms are loaded from.
        CRoomCheckinMethod checkin;
        checkin.SetMemberId(quint32(memberId));
        checkin.SetText(QStringLiteral("pcClass"), QString::number(pcClass));
        m_cashier->RoomCheckin(checkin);
        ASSERT_EQ(checkin.GetStatus(), 0);
    }

    void open(TestRoomDlg& dialog, const QString& account)
    {
        dialog.SetNetId(account, !account.isEmpty());
        // Set before show(), so that the dialog starts its work without waiting.
        dialog.SetDelays(0, 0);
        dialog.show();
        // The rooms arrive after show() returns. Four are expected: 3 and 4 from the shared
        // fixture plus the two added here, so another room in either place means changing this
        // number.
        ASSERT_TRUE(waitFor([&] { return dialog.Rooms().size() == 4; }));
        if (!account.isEmpty()) {
            // The id stays 0 until the member query is answered; without this wait a test could
            // look at the buttons before the dialog knows its member.
            ASSERT_TRUE(waitFor([&] { return dialog.m_nMemberId != 0; }));
        }
    }

    // The body shared by the two check-out tests. The balance is in hundredths, and refund says
    // whether the owner's return window is expected to open afterwards.
    void checkOut(int owner, const QString& ownerNetId, int ownerClass, int ownerBalance, bool refund);

    // Gives -1 when the room is not in the list, which can happen while the list is being rebuilt,
    // so a caller that indexes Rooms() has to test for it.
    static int rowOf(const TestRoomDlg& dialog, int pcClass)
    {
        for (int i = 0; i < dialog.Rooms().size(); ++i)
            if (dialog.Rooms()[i].pcClass == pcClass)
                return i;
        return -1;
    }

    static QAbstractButton* button(const TestRoomDlg& dialog, int pcClass, int column)
    {
        // Null when the cell holds no button. shown() prints that as "-", while tests that click
        // rely on the button being there.
        return qobject_cast<QAbstractButton*>(dialog.RoomList()->GetCellControl(rowOf(dialog, pcClass), column));
    }

    // "state|owner|users|machines|open button|check-out button" of a room.
    static QString shown(const TestRoomDlg& dialog, int pcClass)
    {
        const int row = rowOf(dialog, pcClass);
        // A disabled button keeps its text and gains "(off)", so a missing button, a disabled one
        // and a usable one all read differently.
        auto describe = [](QAbstractButton* b) {
            return b == nullptr ? QStringLiteral("-") : b->text() + (b->isEnabled() ? QString() : QStringLiteral("(off)"));
        };
        return QStringList{dialog.RoomList()->GetItemText(row, 1), dialog.RoomList()->GetItemText(row, 2),
                           dialog.RoomList()->GetItemText(row, 3), dialog.RoomList()->GetItemText(row, 4),
                           describe(button(dialog, pcClass, CNetbarRoomDlg::kOpenColumn)),
                           describe(button(dialog, pcClass, CNetbarRoomDlg::kCheckOutColumn))}
            .join(u'|');
    }
};

// Only the free room with machines changes once a member is queried: its open button comes on. The
// other three rows must read the same before and after.
TEST_F(RoomTest, StatesAndButtonsFollowOwnerUsersAndMachines)
{
    seat(memberstest::kMember, QStringLiteral("A1000001"), 1, kOwnedRoom, memberstest::kMember);
    checkIn(memberstest::kMember, kOwnedRoom);
    // Owner 0 and no checkIn(): the room counts one user but shows no owner, and offers neither
    // button.
    seat(kGuestMember, QStringLiteral("M0000002"), 1, kSingleRoom, 0);

    TestRoomDlg dialog;
    open(dialog, QString());
    const struct {
        int pcClass;
        const char* before; // nobody queried
        const char* after;  // a member queried
    } cases[] = {
        {kFreeRoom, "空闲||0|2|开通(off)|-", "空闲||0|2|开通|-"},
        {kSingleRoom, "单机计费||1|1|-|-", "单机计费||1|1|-|-"},
        {kOwnedRoom, "包房计费|A1000001|1|1|已开通(off)|结账", "包房计费|A1000001|1|1|已开通(off)|结账"},
        {kNoMachineRoom, "空闲||0|0|开通(off)|-", "空闲||0|0|开通(off)|-"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shown(dialog, c.pcClass), QString::fromUtf8(c.before)) << c.pcClass;

    // Types the account and presses the query button as the cashier would, because the dialog was
    // opened without an account.
    static_cast<QLineEdit*>(dialog.GetDlgItem(CNDDialogBase::IDC_NETID))->setText(QStringLiteral("T0000001"));
    static_cast<QAbstractButton*>(dialog.GetDlgItem(CNetbarRoomDlg::IDC_QUERY_ROOM))->click();
    ASSERT_TRUE(waitFor([&] { return dialog.m_nMemberId == unsigned(memberstest::kTemporary); }));
    // No second wait here: the buttons must already be right once the member's id shows.
    for (const auto& c : cases)
        EXPECT_EQ(shown(dialog, c.pcClass), QString::fromUtf8(c.after)) << c.pcClass;
}

TEST_F(RoomTest, OpeningForAMemberNotOnlineAddsTheMemberAsOwner)
{
    TestRoomDlg dialog;
    open(dialog, QStringLiteral("A1000001"));
    CActiveMember member;
    // The member must be absent beforehand, or finding the entry after the click would prove
    // nothing.
    ASSERT_FALSE(m_list->FindByMemberId(memberstest::kMember, member));
    button(dialog, kFreeRoom, CNetbarRoomDlg::kOpenColumn)->click();

    // The user count stays 0 although the owner is now in the list: opening the room seats nobody
    // at a machine.
    EXPECT_EQ(shown(dialog, kFreeRoom), QStringLiteral("包房计费|A1000001|0|2|已开通(off)|结账"));
    ASSERT_TRUE(m_list->FindByMemberId(memberstest::kMember, member));
    EXPECT_EQ(member.pcClass, kFreeRoom);
    EXPECT_EQ(member.roomMemberId, memberstest::kMember);
    // The center holds the room for the member.
    CNetBarRoomMethod rooms;
    // The center is asked separately, since the row and the list could show an owner that the
    // center never recorded.
    m_cashier->NetBarRoom(rooms);
    bool held = false;
    for (int i = 0; i < rooms.GetRecordCount(); ++i)
        held = held || (rooms.RecordInt(i, QStringLiteral("pcClass")) == kFreeRoom &&
                        rooms.RecordInt(i, QStringLiteral("memberId")) == memberstest::kMember);
    EXPECT_TRUE(held);
}

// Check-out: the center closes the room, every terminal is told to log off
// (mode 2), members on a bundle and a temporary owner with money stay, the
// others leave, temporary users closed at the center first; a refused
// closing does not stop the rest and is listed in one message.
void RoomTest::checkOut(int owner, const QString& ownerNetId, int ownerClass, int ownerBalance, bool refund)
{
    // Six people share the room, the owner and five guests, and the figure returns in the record's
    // remark below.
    seat(owner, ownerNetId, ownerClass, kFreeRoom, owner, ownerBalance);
    seat(kGuestTemp, QStringLiteral("G0000001"), 2, kFreeRoom, owner);
    seat(kGuestLocked, QStringLiteral("G0000002"), 2, kFreeRoom, owner);
    seat(kGuestTemp2, QStringLiteral("G0000003"), 2, kFreeRoom, owner);
    // The last argument, pay type 1, puts this guest on a bundle. It is what sets the guest apart
    // from kGuestMember, who has the same class and balance but leaves the list.
    seat(kGuestBundle, QStringLiteral("M0000001"), 1, kFreeRoom, owner, 0, 1);
    seat(kGuestMember, QStringLiteral("M0000002"), 1, kFreeRoom, owner);
    checkIn(owner, kFreeRoom);

    TestRoomDlg dialog;
    open(dialog, QString());
    ModalAnswer modal;
    // The answer is prepared before the click, because a modal box opened during the click would
    // hold up the test until someone answered it.
    modal.answer(IDOK);
    button(dialog, kFreeRoom, CNetbarRoomDlg::kCheckOutColumn)->click();
    ASSERT_TRUE(waitFor([&] { return modal.done(); }));

    // One message lists the refused account with the center's text.
    ASSERT_EQ(modal.boxes.size(), 1);
    EXPECT_TRUE(modal.boxes[0].contains(QStringLiteral("G0000002"))) << modal.boxes[0].toStdString();
    EXPECT_FALSE(modal.boxes[0].contains(QStringLiteral("G0000001")));

    QStringList expectedLogoffs;
    for (int id : {owner, kGuestTemp, kGuestLocked, kGuestTemp2, kGuestBundle, kGuestMember})
        expectedLogoffs << QStringLiteral("T-%1/2").arg(id);
    // Both lists are sorted before comparing, so the order of the logoffs is free, while a
    // missing, extra or repeated one still fails.
    QStringList logoffs = m_terminals->logoffs;
    logoffs.sort();
    expectedLogoffs.sort();
    EXPECT_EQ(logoffs, expectedLogoffs);

    CActiveMember m;
    // The owner stays in both runs, the temporary user with 500 as well as the member with 12000.
    EXPECT_TRUE(m_list->FindByMemberId(owner, m));
    EXPECT_TRUE(m_list->FindByMemberId(kGuestBundle, m));
    EXPECT_TRUE(m_list->FindByMemberId(kGuestLocked, m)); // its closing was refused
    EXPECT_FALSE(m_list->FindByMemberId(kGuestTemp, m));
    EXPECT_FALSE(m_list->FindByMemberId(kGuestTemp2, m));
    EXPECT_FALSE(m_list->FindByMemberId(kGuestMember, m));
    // Exactly one accepted closing for each temporary guest; a repeated request that the center
    // accepted would make the count 2.
    EXPECT_EQ(m_sim->acceptedCount(QStringLiteral("IDDeregister"), QString::number(kGuestTemp)), 1);
    EXPECT_EQ(m_sim->acceptedCount(QStringLiteral("IDDeregister"), QString::number(kGuestTemp2)), 1);
    // Closings that paid nothing out keep their returned row all the same:
    // it closes the account in the café's database too.
    EXPECT_EQ(db().scalar(QStringLiteral("select group_concat(concat_ws(':', memberId, returnAmount, deposit) "
                                         "order by memberId) from returned")),
              QStringLiteral("%1:0:0,%2:0:0").arg(kGuestTemp).arg(kGuestTemp2));

    // Only the temporary owner is sent on to the return window, recorded as return:T0000001. For a
    // member owner nothing may open.
    EXPECT_EQ(m_host.opened, refund ? QStringList{QStringLiteral("return:") + ownerNetId} : QStringList());
    // One record covers the whole check-out under the owner's account. The two closings that paid
    // nothing add none, unlike the payout test below, which expects a second record.
    ASSERT_EQ(m_bar->records.size(), 1);
    const COperationRecord& record = m_bar->records[0];
    EXPECT_EQ(record.operationType, 16);
    EXPECT_EQ(record.GetNetId(), ownerNetId);
    EXPECT_EQ(record.idNumber, QStringLiteral("ID-%1").arg(owner));
    // The count is of everyone who was in the room, including those who stay in the list and the
    // one whose closing was refused.
    EXPECT_EQ(record.GetRemark(), QStringLiteral("包间一: 上机人数:6"));
    // The list is rebuilt from the center: the room has no owner any more.
    EXPECT_TRUE(waitFor([&] {
        // The row is looked up anew on each try, because the rebuild may leave the room out for a
        // moment, and -1 must not be used as an index.
        const int row = rowOf(dialog, kFreeRoom);
        return row >= 0 && dialog.Rooms()[row].memberId == 0;
    }));
}

TEST_F(RoomTest, CheckOutOfATemporaryOwnerWithMoneyOffersTheRefund)
{
    checkOut(memberstest::kTemporary, QStringLiteral("T0000001"), 2, 500, true);
}

TEST_F(RoomTest, CheckOutOfAMemberOwnerOffersNoRefund)
{
    // The larger balance, 120.00, shows that money alone does not bring up the refund: the owner's
    // class decides as well.
    checkOut(memberstest::kMember, QStringLiteral("A1000001"), 1, 12000, false);
}

// A temporary user whose account the check-out closes with money on it
// (the list's balance is old): the center's answer is recorded as a refund,
// its returned row kept (also through a refusing database, written once
// later) and the cashier told what to pay out.
TEST_F(RoomTest, CheckOutPaysOutWhatTheClosingReturned)
{
    // Each pass has its own guest, because the closing in the first pass uses up that account at
    // the center. The second pass also covers the refusing database and the English text.
    const struct {
        int guest;
        const char* account;
        bool refused;
        const char* language;
        const char* prompt;
    } cases[] = {
        {kGuestCredited, "G0000004", false, "Nomi0", "以下临时用户的账户已关闭，请退款：\nG0000004：13.00 元"},
        {kGuestCredited2, "G0000005", true, "Nomi1",
         "Accounts closed; please pay out to these temporary users:\nG0000005: 13.00 yuan"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.account);
        ASSERT_TRUE(CStringContainer::GetInstance().Load(
            QStringLiteral(TEXTBANK_LIBRARY), QStringLiteral(NOMI_STAGE_DIR "/NomiConfig/%1.grc").arg(QLatin1String(c.language))));
        // Records and boxes are counted exactly further down, so what an earlier pass left has to
        // be cleared.
        m_bar->records.clear();
        m_desktop->boxes.clear();
        db().exec(QStringLiteral("delete from returned"));
        seat(memberstest::kMember, QStringLiteral("A1000001"), 1, kFreeRoom, memberstest::kMember);
        // The list says 0 while the center holds 8.00 and the deposit, so 13.00 can only come from
        // the center's answer to the closing.
        seat(c.guest, QLatin1String(c.account), 2, kFreeRoom, memberstest::kMember, 0);
        checkIn(memberstest::kMember, kFreeRoom);
        // Held by pointer so that the refusal can be lifted halfway through the pass, and is
        // lifted as well if an assertion leaves the test early.
        std::unique_ptr<dbtest::RefusedInsert> refused;
        if (c.refused) {
            refused = std::make_unique<dbtest::RefusedInsert>(db(), "returned");
            ASSERT_EQ(refused->error(), QString());
        }

        TestRoomDlg dialog;
        open(dialog, QString());
        ModalAnswer modal;
        // The layout is checked while the box is still open, so this handler has to close it
        // itself.
        modal.then([&](QDialog& box) {
            shots::Check(&box, QStringLiteral("members"), QStringLiteral("rooms-payout"),
                         QLatin1String(c.language) == QLatin1String("Nomi0") ? shots::Chinese : shots::English);
            box.done(IDOK);
        });
        button(dialog, kFreeRoom, CNetbarRoomDlg::kCheckOutColumn)->click();
        ASSERT_TRUE(waitFor([&] { return modal.done(); }));

        ASSERT_EQ(modal.boxes.size(), 1);
        EXPECT_EQ(modal.boxes[0], QString::fromUtf8(c.prompt));
        CActiveMember m;
        EXPECT_FALSE(m_list->FindByMemberId(c.guest, m));
        // The first record is the check-out, the second the guest's refund.
        ASSERT_EQ(m_bar->records.size(), 2);
        const COperationRecord& refund = m_bar->records[1];
        EXPECT_EQ(refund.operationType, 2);
        EXPECT_EQ(refund.GetNetId(), QLatin1String(c.account));
        EXPECT_EQ(QStringLiteral("%1/%2/%3").arg(refund.amount).arg(refund.deposit).arg(refund.refundTotal),
                  QStringLiteral("800/500/1300"));

        // The returned amount already includes the deposit: 1300 in all, of which 500 is deposit.
        const QString row = QStringLiteral("%1:1300:500").arg(c.guest);
        const QString rowSql = QStringLiteral("select group_concat(concat(memberId, ':', returnAmount, ':', deposit)) "
                                              "from returned");
        // While inserts are refused the table stays empty and the cashier sees the database's own
        // message. The refusal has to be lifted before Complete(), which then writes the row that
        // was held back.
        if (c.refused) {
            EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from returned")), QStringLiteral("0"));
            ASSERT_EQ(m_desktop->boxes.size(), 1);
            EXPECT_TRUE(m_desktop->boxes[0].contains(QStringLiteral("disk quota exceeded")));
            refused.reset();
            EXPECT_EQ(nomi::center::CPendingRows::Complete(), 0);
        }
        // group_concat joins all rows into one text, so a row written twice would show the guest
        // twice and fail.
        EXPECT_EQ(db().scalar(rowSql), row);
        // Both passes use the same owner and room, so the seats of this one must not carry over
        // into the next.
        m_list->RemoveAll();
        m_terminals->seats.clear();
    }
    // The texts are one shared instance for the whole program, and other tests here compare
    // against the Chinese ones.
    ASSERT_TRUE(CStringContainer::GetInstance().Load(QStringLiteral(TEXTBANK_LIBRARY),
                                                     QStringLiteral(NOMI_STAGE_DIR "/NomiConfig/Nomi0.grc")));
}

TEST(RoomHeaders, BuiltInHeadersWhenTheTextHasNotFiveParts)
{
    const QStringList builtIn = CNetbarRoomDlg::RoomHeaders(QString());
    EXPECT_EQ(builtIn.size(), 5);
    EXPECT_EQ(builtIn[0], QStringLiteral("包房名称"));
    // Only a text of exactly five parts is taken over. Four or six parts give the whole built-in
    // set, never a mixture of the two.
    const struct {
        const char* text;
        bool own;
    } cases[] = {{"a|b|c|d|e", true}, {"a|b|c|d", false}, {"a|b|c|d|e|f", false}, {"", false}};
    for (const auto& c : cases) {
        const QStringList headers = CNetbarRoomDlg::RoomHeaders(QString::fromUtf8(c.text));
        EXPECT_EQ(headers, c.own ? QString::fromUtf8(c.text).split(u'|') : builtIn) << c.text;
    }
}

} // namespace

namespace {

TEST_F(RoomTest, LayoutInBothLanguages)
{
    // Seating someone in two of the rooms gives the layout check owners, counts and both kinds of
    // button to measure.
    seat(memberstest::kMember, QStringLiteral("A1000001"), 1, kOwnedRoom, memberstest::kMember);
    checkIn(memberstest::kMember, kOwnedRoom);
    seat(kGuestMember, QStringLiteral("M0000002"), 1, kSingleRoom, 0);
    // Kept here and put back at the end, so that the look set up for the pictures does not leave
    // later tests with another work folder.
    const QString workFolder = nomi::core::workFolder();
    shots::UseProgramLook();
    for (const char* language : {"Nomi0", "Nomi1"}) {
        SCOPED_TRACE(language);
        ASSERT_TRUE(CStringContainer::GetInstance().Load(
            QStringLiteral(TEXTBANK_LIBRARY), QStringLiteral(NOMI_STAGE_DIR "/NomiConfig/%1.grc").arg(QLatin1String(language))));
        TestRoomDlg dialog;
        open(dialog, QStringLiteral("T0000001"));
        // The member's fields must hold text before the layout is measured, since an empty field
        // would fit whatever its size.
        for (int id : {int(CNDDialogBase::IDC_NAME), int(CNetbarRoomDlg::IDC_BALANCE), int(CNetbarRoomDlg::IDC_USERCLASS),
                       int(CNetbarRoomDlg::IDC_OPENNETBAR)})
            EXPECT_FALSE(GetWindowText(dialog.GetDlgItem(id)).isEmpty()) << id;
        CheckLayout(dialog, QStringLiteral("rooms"),
                    QLatin1String(language) == QLatin1String("Nomi0") ? shots::Chinese : shots::English);
    }
    nomi::core::setWorkFolder(workFolder);
}

} // namespace
