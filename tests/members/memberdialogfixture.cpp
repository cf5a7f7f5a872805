/*
 * Supplies the dialog and the surroundings that the member dialog tests run in. The dialog's
 * overrides add an entry to steps and, apart from one optional case, also run the base version, so
 * a test can compare the order of events as plain strings. The fixture's SetUp installs
 * process-wide objects that point into the fixture itself: texts, neighbours, the online-member
 * list and the account hook. TearDown must remove them before those members die. The remaining
 * helpers read printed PDFs back as text and look at the dialog's balloon.
 */
#include "memberdialogfixture.h"

#include "core/text/stringcontainer.h"
#include "core/util/workfolder.h"
#include "members/current/currentmember.h"
#include "members/dialogs/memberlookup.h"
#include "ui/base/controlid.h"
#include "ui/controls/bcgpstatictips.h"
#include "ui/dialogs/balloontip.h"

#include <QAbstractButton>
#include "../support/programapplication.h"
#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>

using namespace nomi::ui;

// ---- the test dialog --------------------------------------------------------------

TestMemberDlg::TestMemberDlg(Options options) : CNDDialogBase(IDD), m_options(options)
{
    setWindowTitle(QStringLiteral("会员操作"));
    withId(new CBCGPStaticTips(this), IDC_NAME);
    auto* accountLabel = new QLabel(QStringLiteral("上网账号："), this);
    auto* account = withId(new QLineEdit(this), IDC_NETID);
    auto* query = withId(new QPushButton(QStringLiteral("查询(&Q)"), this), IDC_QUERY);
    auto* scan = withId(new QPushButton(QStringLiteral("扫描"), this), IDC_SCAN);
    auto* amountLabel = new QLabel(QStringLiteral("金额："), this);
    auto* amount = withId(new QLineEdit(this), IDC_AMOUNT);
    auto* photoPlace = withId(new QLabel(this), IDC_PHOTO_PLACE);
    auto* ok = withId(new QPushButton(QStringLiteral("确定"), this), IDOK);
    setControlId(accountLabel, kNoControlId);
    setControlId(amountLabel, kNoControlId);
    placeControl(GetDlgItem(IDC_NAME), 52, 14, 120, 12);
    placeControl(accountLabel, 10, 34, 40, 12);
    placeControl(account, 52, 32, 80, 14);
    placeControl(query, 136, 32, 40, 14);
    placeControl(scan, 180, 32, 32, 14);
    placeControl(amountLabel, 10, 54, 40, 12);
    placeControl(amount, 52, 52, 80, 14);
    placeControl(photoPlace, 10, 72, 100, 4);
    placeControl(ok, 170, 74, 42, 14);
    // The scan and OK buttons end at 212 units across (180 + 32 and 170 + 42) and OK at 88 down
    // (74 + 14), so 220 by 96 leaves 8 units on both sides.
    setFixedSize(dialogUnitsToPixels(0, 0, 220, 96).size());
    m_bDrawMemberIcon = true;
}

// Goes through the real button, so the query starts as it does for a user. Qt ignores click() on a
// disabled button, in which case only the text changes.
void TestMemberDlg::Query(const QString& account)
{
    static_cast<QLineEdit*>(GetDlgItem(IDC_NETID))->setText(account);
    static_cast<QAbstractButton*>(GetDlgItem(IDC_QUERY))->click();
}

bool TestMemberDlg::OnInitDialog()
{
    CNDDialogBase::OnInitDialog();
    AddEnterKeyMap(IDC_NETID, IDC_QUERY);
    AddEnterKeyMap(IDC_AMOUNT, IDOK);
    // The dialogs query 100 ms after they open; the test does not wait for
    // a period, only for the query.
    if (m_bAutoQuery)
        SetTimer(kAutoQueryTimer, 0);
    return true;
}

// The base is not called, so a press is counted here and the dialog is not closed by it.
void TestMemberDlg::OnOK()
{
    ++okPresses;
}

// The branches exclude each other because the auto-query path already reaches the base handler;
// calling it again afterwards would handle one tick twice.
void TestMemberDlg::OnTimer(int id)
{
    if (id == kAutoQueryTimer)
        OnAutoQueryTimer(id); // ends in the base OnTimer
    else
        CNDDialogBase::OnTimer(id);
}

// The base runs first because the entry carries its result, such as QueryLocalMember:1 for a hit.
// The other overrides record before they call the base.
bool TestMemberDlg::QueryLocalMember()
{
    const bool found = CNDDialogBase::QueryLocalMember();
    steps << QStringLiteral("QueryLocalMember:%1").arg(found);
    return found;
}

// Recorded first, so steps that the base sets off are listed after it. Card 2003 of member 1003
// gives OnCardChecked:2003:1003.
void TestMemberDlg::OnCardChecked(unsigned cardId, unsigned memberId)
{
    steps << QStringLiteral("OnCardChecked:%1:%2").arg(cardId).arg(memberId);
    CNDDialogBase::OnCardChecked(cardId, memberId);
}

void TestMemberDlg::OnCardNotRegistered(unsigned cardId)
{
    steps << QStringLiteral("OnCardNotRegistered:%1").arg(cardId);
    CNDDialogBase::OnCardNotRegistered(cardId);
}

// With replaceFill the step is still recorded but the base fill is skipped, as in a dialog that
// fills its fields by itself.
void TestMemberDlg::OnBalanceReceived(CBalanceNewMethod& balance)
{
    steps << QStringLiteral("OnBalanceReceived");
    if (!m_options.replaceFill)
        CNDDialogBase::OnBalanceReceived(balance);
}

void TestMemberDlg::OnBalanceFailed(CBalanceNewMethod& balance)
{
    steps << QStringLiteral("OnBalanceFailed:%1").arg(balance.GetStatus());
    CNDDialogBase::OnBalanceFailed(balance);
}

// The flag is copied before the base runs, so the test sees its value at this moment even if it
// changes later in the query.
void TestMemberDlg::OnBeforeQuery()
{
    steps << QStringLiteral("OnBeforeQuery");
    fromIdDocumentAtQuery = m_bFromIdDocument;
    CNDDialogBase::OnBeforeQuery();
}

// ---- the fixture ----------------------------------------------------------------

namespace memberstest {

// The final "-" sends the text to standard output, and -1 waits without a time limit. If the
// program cannot start, the expectation fails but the test goes on with an empty string.
QString PdfLayoutText(const QString& path)
{
    QProcess pdftotext;
    pdftotext.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    EXPECT_TRUE(pdftotext.waitForFinished(-1));
    return QString::fromUtf8(pdftotext.readAllStandardOutput());
}

// Files are remembered by name without the folder, so one seen list should serve one folder, and a
// file rewritten under a known name is not read again. With a.pdf seen and b.pdf new, only the
// text of b.pdf is returned.
QStringList NewPdfTexts(const QString& folder, QStringList& seen)
{
    QStringList texts;
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name);
    for (const QString& file : files) {
        if (seen.contains(file))
            continue;
        seen << file;
        texts << PdfLayoutText(QDir(folder).filePath(file));
    }
    return texts;
}

// The JSON values read here are copies, so each changed array or object has to be inserted again.
// An override in a derived fixture must call this one to keep the two extra members and the -1
// text.
void MemberDialogTest::AdjustCenterFixture(QJsonObject& fixture)
{
    QJsonArray members = fixture.value(QStringLiteral("members")).toArray();
    members.append(QJsonObject{{QStringLiteral("memberId"), kNeedsActivation},
                               {QStringLiteral("cardId"), 2003},
                               {QStringLiteral("serialNum"), QStringLiteral("N0000001")},
                               {QStringLiteral("name"), QStringLiteral("李四")},
                               {QStringLiteral("username"), QStringLiteral("lisi")},
                               {QStringLiteral("classId"), 1},
                               {QStringLiteral("cash"), 300},
                               {QStringLiteral("needActivation"), 1}});
    // The account and the personal ID are the same string on purpose: this is the member whose
    // account is an ID number.
    members.append(QJsonObject{{QStringLiteral("memberId"), kIdNumberAccount},
                               {QStringLiteral("cardId"), 2004},
                               {QStringLiteral("serialNum"), QStringLiteral("110101199202022345")},
                               {QStringLiteral("name"), QStringLiteral("赵六")},
                               {QStringLiteral("username"), QStringLiteral("zhaoliu")},
                               {QStringLiteral("personalId"), QStringLiteral("110101199202022345")},
                               {QStringLiteral("idType"), 12},
                               {QStringLiteral("classId"), 2},
                               {QStringLiteral("cash"), 1000}});
    fixture.insert(QStringLiteral("members"), members);
    // A center may answer -1 itself, with a message of its own.
    QJsonObject statusTexts = fixture.value(QStringLiteral("statusTexts")).toObject();
    statusTexts.insert(QStringLiteral("-1"), QStringLiteral("中心维护中"));
    fixture.insert(QStringLiteral("statusTexts"), statusTexts);
}

void MemberDialogTest::SetUp()
{
    // Created once and left alive for later tests, since Qt allows one application object per
    // process. argc and argv are static because Qt goes on referring to them.
    if (!QApplication::instance()) {
        static int argc = 1;
        static char name[] = "members_test";
        static char* argv[] = {name, nullptr};
        new testsupport::ProgramApplication(argc, argv);
    }
    ASSERT_TRUE(CStringContainer::GetInstance().Load(QStringLiteral(TEXTBANK_LIBRARY),
                                                     QStringLiteral(NOMI_STAGE_DIR "/NomiConfig/Nomi0.grc")));
    CashierTest::SetUp();
    // A fatal assertion or skip inside the base SetUp only leaves that function, so it has to be
    // checked here before logging in.
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_TRUE(login(QStringLiteral("alice"), QStringLiteral("secret")));

    // The terminal parts' view of the café (member classes) and no member
    // table behind the list.
    m_termNetBar.userClasses = {{1, QStringLiteral("会员"), true}, {2, QStringLiteral("临时卡"), false}};
    // These are raw pointers to members of the fixture, valid only until TearDown resets the
    // neighbours.
    nomi::terminals::Neighbours n;
    n.netBar = &m_termNetBar;
    n.data = &m_termData;
    n.texts = &m_termTexts;
    nomi::terminals::SetNeighbours(n);
    m_list = std::make_unique<CActiveMemberList>(m_dal.get());
    nomi::members::SetOnlineMemberList(m_list.get());

    // Drops an instance left by an earlier test, so that its account and answers do not show up in
    // this one.
    CCurrentMember::DestroyInstance();
    nomi::members::SetCurrentNetIdHook([this](const QString& netId, bool) { m_appNetIds << netId; });
}

// Kept by hand: the names of the two added members and the class names given in SetUp are repeated
// here, so change them together.
QStringList CafeDataTexts()
{
    return {QStringLiteral("钻石会员"), QStringLiteral("普通会员"), QStringLiteral("临时用户"), QStringLiteral("临时卡"),
            QStringLiteral("临时二"), QStringLiteral("会员"), QStringLiteral("临时"), QStringLiteral("一代证"),
            QStringLiteral("二代证"), QStringLiteral("身份证"), QStringLiteral("护照"), QStringLiteral("其他证件"),
            QStringLiteral("教师"), QStringLiteral("包月"), QStringLiteral("一周"), QStringLiteral("三小时"),
            QStringLiteral("早间包"), QStringLiteral("包间一"), QStringLiteral("包间二"), QStringLiteral("包间三"),
            QStringLiteral("包间四"), QStringLiteral("王小明"), QStringLiteral("李娜娜"), QStringLiteral("李四"),
            QStringLiteral("赵六"), QStringLiteral("张三"), QStringLiteral("今天是他生日")};
}

// An empty string stands for "not found", so a text that is in the container but empty also falls
// back to the built-in one.
QString MemberDialogTest::ContainerTexts::Text(int id) const
{
    const QString text = LoadTextOr(nomi::platform::UINT(id), QString());
    return text.isEmpty() ? nomi::terminals::BuiltInTexts().Text(id) : text;
}

// GoogleTest calls this even when SetUp stopped early, so m_list may be null. The hook goes first
// because it captures this, and the shared list pointer is cleared before the list is destroyed.
// The list was built on m_dal, so it goes before the base TearDown.
void MemberDialogTest::TearDown()
{
    nomi::members::SetCurrentNetIdHook({});
    nomi::members::SetOnlineMemberList(nullptr);
    m_list.reset();
    nomi::terminals::ResetNeighbours();
    CCurrentMember::DestroyInstance();
    CashierTest::TearDown();
    CStringContainer::GetInstance().Unload();
}

// Needs the list that SetUp makes. A non-local member gets class 1, which is in the table from
// SetUp; a local one gets 9999, which is not.
void MemberDialogTest::addOnline(int memberId, const QString& netId, bool isLocal, int balance)
{
    CActiveMember m;
    m.memberId = memberId;
    m.netId = netId;
    m.name = isLocal ? QStringLiteral("本地甲") : QStringLiteral("在线乙");
    m.sex = 0;
    m.idNumber = QStringLiteral("ID-%1").arg(memberId);
    m.isLocal = isLocal ? 1 : 0;
    m.isOnline = 1;
    m.userClassId = isLocal ? 9999 : 1;
    m.userClassName = isLocal ? QStringLiteral("本地用户") : QStringLiteral("会员");
    m.termId = QStringLiteral("B-07");
    m.lastRemainAmount = balance;
    m_list->AddOrUpdate(m, false);
}

// Empty also when a balloon exists but is hidden.
QString MemberDialogTest::tipText(const CCashierDialog& dialog)
{
    return dialog.GetToolTip() && dialog.GetToolTip()->IsVisible() ? dialog.GetToolTip()->Text() : QString();
}

// Compares screen rectangles exactly, so moving the dialog after the balloon was placed makes this
// false. It does not check that the balloon is visible; tipText tells that.
bool MemberDialogTest::tipAt(const CCashierDialog& dialog, int controlId)
{
    const QWidget* control = dialog.GetDlgItem(controlId);
    return control != nullptr &&
           dialog.GetTipAnchor() == QRect(control->mapToGlobal(QPoint(0, 0)), control->size());
}

} // namespace memberstest
