// Where the registration form's identity comes from besides typing: the
// scan menu (a fake real-name interface), the national ID card (a fake
// reader), the member lookup, the photo; the timers, starting over, the
// hand-over to the open dialog; and the simulated center's side of an
// opening (the reserved card, the package, an unconfirmed package).

#include "memberdialogfixture.h"

#include "center/commands/commands.h"
#include "core/config/cashierconfig.h"
#include "core/netbar/netbarconfig.h"
#include "core/text/stringcontainer.h"
#include "members/register/registercardreader.h"
#include "members/register/registerdlg.h"
#include "realname/photo/capturevideo.h"
#include "realname/photo/dlgcapture.h"
#include "ui/base/controlid.h"
#include "ui/msgbox/msgboxdlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>

using namespace memberstest;
using nomi::members::reg::IIdCardReader;

namespace {

// Drives the registration form through its own commands, timers and events while fake devices and
// a simulated center answer it. SetUp installs factories that hand the dialog a reader built from
// m_card and an idle camera, so a test chooses the card's data or failure before it presses the
// button. Controls are reached by id through small helpers, and this subclass opens the flags and
// handlers that the tests read or call directly. Options and class lists are set before the dialog
// they shape is constructed. The later center test skips the form and sends the opening's requests
// itself.
class TestRegisterDlg : public CRegisterDlg {
public:
    using CRegisterDlg::m_bFromRealNameCard;
    using CRegisterDlg::m_bFromScan;
    using CRegisterDlg::m_bIdentityEditable;
    using CRegisterDlg::m_bOtherDocument;
    using CRegisterDlg::m_bRegistered;
    using CRegisterDlg::m_strIdDepart;
    using CRegisterDlg::m_strNation;
    using CRegisterDlg::OnCommand;
    using CRegisterDlg::OnTimer;
};

// The cast is static and unchecked, so T must be the control's real class or one of its bases.
// Tests that ask about visibility or enabling use QWidget, which fits any control.
template <typename T> T* item(QWidget& dialog, int id)
{
    return static_cast<T*>(nomi::ui::GetDlgItem(&dialog, id));
}

// Reads line edits alone; labels and combo boxes go through item with their own type.
QString text(QWidget& dialog, int id)
{
    return item<QLineEdit>(dialog, id)->text();
}

// setText replaces the whole content and emits textChanged but not textEdited. It also works on a
// read-only or disabled edit, so a successful call does not show that a cashier could type there.
void type(QWidget& dialog, int id, const QString& value)
{
    item<QLineEdit>(dialog, id)->setText(value);
}

// Answers every message box at once and keeps its text; closes a photo
// capture dialog as it shows and keeps its account.
class DialogAnswerer : public QObject {
public:
    // Filtering on the application sees the Show of a dialog that the test has no pointer to. The
    // object must exist before the action that opens the box, because a modal box would otherwise
    // wait for an answer that does not come.
    DialogAnswerer() { qApp->installEventFilter(this); }
    // Taken off in the destructor body, while the two lists below still exist.
    ~DialogAnswerer() override { qApp->removeEventFilter(this); }
    QStringList boxes;
    QStringList captures;

protected:
    // Returns false on each path, so the dialog still receives its own Show event; the filter only
    // watches and queues the close.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show)
            return false;
        if (auto* box = qobject_cast<CMsgBoxDlg*>(watched)) {
            boxes << box->GetText();
            // The close is queued because Show arrives while the box is still opening, before its
            // modal loop can be ended. The box is also the context object, so the call is dropped
            // if the box is destroyed first.
            QMetaObject::invokeMethod(box, [box] { box->done(1); }, Qt::QueuedConnection);
        } else if (auto* capture = qobject_cast<CDlgCapture*>(watched)) {
            captures << capture->GetAccount();
            QMetaObject::invokeMethod(capture, [capture] { capture->done(2); }, Qt::QueuedConnection);
        }
        return false;
    }
};

// The card in the reader; each stage can fail.
struct FakeCard {
    // The defaults describe a card that reads without error; a test case changes the one stage or
    // value it is about.
    bool list = true;
    int readers = 1;
    bool connect = true;
    bool read = true;
    // Digits 7 to 14 are 19800101, the same date as birth below, so with the default card either
    // source gives the same birthday.
    QString idNumber = QStringLiteral("110101198001011235");
    QString name = QStringLiteral("陈红");
    QString sex = QStringLiteral("Female");
    QString birth = QStringLiteral("1980-01-01");
    QString race = QStringLiteral("汉");
};

class FakeReader final : public IIdCardReader {
public:
    // The card is copied, so a later change to the fixture's m_card does not reach a reader that
    // already exists.
    explicit FakeReader(const FakeCard& card) : m_card(card) {}
    bool ListReaders() override { return m_card.list; }
    int ReaderCount() const override { return m_card.readers; }
    // Accepts index 0 alone and does not look at the reader count. A card with readers = 0 would
    // still connect, so the dialog has to check the count itself.
    bool Connect(int index) override { return index == 0 && m_card.connect; }
    bool ReadCard() override { return m_card.read; }
    QString GetIdNumber() const override { return m_card.idNumber; }
    QString GetName() const override { return m_card.name; }
    QString GetSex() const override { return m_card.sex; }
    QString GetBirthDate() const override { return m_card.birth; }
    QString GetRace() const override { return m_card.race; }

private:
    FakeCard m_card;
};

// A camera that opens and takes nothing (the test closes the dialog).
class IdleCamera final : public nomi::realname::ICaptureVideo {
public:
    void SetStringOverwrite(const QByteArray&) override {}
    void SetStringDeleteFailed(const QByteArray&) override {}
    void SetStringTimeOut(const QByteArray&) override {}
    // Passes one device name to the callback and returns the matching count, so that a dialog
    // looking for a camera finds one.
    int EnumDevices(const std::function<void(const QString&)>& onDevice) override
    {
        onDevice(QStringLiteral("camera"));
        return 1;
    }
    int Init(int, QWidget*) override { return 0; }
    bool IsOpened() const override { return true; }
    void SetBitmapSavePath(const QByteArray&) override {}
    int CapOneImage(const QByteArray&) override { return -1; }
    void Stop() override {}
};

// The two zeros are the card cost and the deposit, so no class made here adds a charge to an
// opening. The last field is the member flag, 0 for a temporary class. The name is a UTF-8 literal
// and has to be decoded as such.
CMemberClassInfo cls(int id, const char* name, bool member)
{
    return CMemberClassInfo{id, QString::fromUtf8(name), 0, 0, member ? 1 : 0};
}

class RegisterDevicesTest : public MemberDialogTest {
protected:
    void SetUp() override
    {
        MemberDialogTest::SetUp();
        m_netBar->SetUserClasses({cls(2, "临时用户", false), cls(1, "普通会员", true), cls(4, "金卡", true)});
        m_netBar->SetIdTypes({{11, QStringLiteral("身份证")}, {12, QStringLiteral("二代证")},
                              {99, QStringLiteral("其他证件")}});
        m_settings->SetDefUserClassID(2);
        m_settings->SetDefIDTypeId(11);
        // The lambda captures the fixture and reads m_card each time a reader is made, so a test
        // can change the card between dialogs without installing the factory again.
        nomi::members::reg::SetIdCardReaderFactory([this] { return std::make_unique<FakeReader>(m_card); });
        nomi::realname::SetCaptureVideoFactory([] { return std::make_unique<IdleCamera>(); });
    }
    void TearDown() override
    {
        // The reader factory holds a pointer to this fixture, which is destroyed after TearDown.
        // Clearing it keeps a later test from calling into a dead object.
        nomi::members::reg::SetIdCardReaderFactory({});
        nomi::realname::SetCaptureVideoFactory({});
        MemberDialogTest::TearDown();
    }

    // Builds what a scan or a card delivers. The nation and the issuing office are fixed because
    // the scan test compares the dialog's fields with these same texts.
    static CIdentityInfo identity(int idType, const QString& number, const QString& name, int sex, bool editable)
    {
        CIdentityInfo info;
        // Kind 2 is the scanned kind, which sets the dialog's m_bFromScan; the hand-over test
        // changes it to 1 and gets m_bFromRealNameCard instead.
        info.m_nKind = 2;
        info.m_nIdType = idType;
        info.SetIdNumber(number);
        info.SetName(name);
        info.m_nSex = sex;
        info.m_bEditable = editable ? 1 : 0;
        info.SetNation(QStringLiteral("汉"));
        info.SetIdDepart(QStringLiteral("北京市公安局"));
        return info;
    }

    // Read by the factory from SetUp when the dialog asks for a reader, so it must be assigned
    // before the read button is clicked.
    FakeCard m_card;
};

} // namespace

// Takes the command id from each menu action's data and sends it to the dialog, then compares the
// kinds that the fake interface recorded.
TEST_F(RegisterDevicesTest, ScanMenuHasFourKindsAndEachScansItsKind)
{
    m_realName->scanEnabled = true;
    TestRegisterDlg dialog;
    dialog.show();
    EXPECT_TRUE(item<QWidget>(dialog, CRegisterDlg::IDC_SCAN_MENU)->isVisible());
    // The test owns the menu although the dialog is passed in. Declared after the dialog, it is
    // destroyed first and leaves any parent's child list, so it is not deleted twice.
    std::unique_ptr<QMenu> menu(dialog.CreateRegisterScanMenu(&dialog));
    QList<int> kinds;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator())
            continue;
        dialog.OnCommand(action->data().toInt());
        // If a later command scanned nothing, last() would repeat the kind before it and the
        // sequence 1, 2, 3, 4 would not come out.
        kinds << m_realName->scans.last();
    }
    EXPECT_EQ(kinds, (QList<int>{1, 2, 3, 4}));
    // Nothing was scanned: text 220 at the scan button, the form unchanged.
    EXPECT_TRUE(tipAt(dialog, CRegisterDlg::IDC_SCAN_MENU));
    EXPECT_TRUE(tipText(dialog).contains(QStringLiteral("扫描识别失败"))) << tipText(dialog).toStdString();
    EXPECT_FALSE(dialog.m_bFromScan);

    // In English the kinds are named from the English container.
    ASSERT_TRUE(CStringContainer::GetInstance().Load(QStringLiteral(TEXTBANK_LIBRARY),
                                                     QStringLiteral(NOMI_STAGE_DIR "/NomiConfig/Nomi1.grc")));
    // A second menu is needed because the first one was built with its texts before the English
    // container was loaded.
    std::unique_ptr<QMenu> english(dialog.CreateRegisterScanMenu(&dialog));
    QStringList texts;
    // Separators are not skipped here as they are above. One would add its empty text to the list,
    // so the comparison also requires a menu without them.
    for (QAction* action : english->actions())
        texts << action->text();
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Scan 1st-Gen ID(&1)"), QStringLiteral("Scan 2nd-Gen ID(&2)"),
                                  QStringLiteral("Read 2nd-Gen ID(&3)"), QStringLiteral("Scan other document(&4)")}));
}

// Covers three rules: the scanned type picks the entry in the type list, typed values survive a
// scan, and an audit type makes the account follow the number regardless.
TEST_F(RegisterDevicesTest, ScanChoosesTheTypeByItsNameAndFillsWhatIsEmpty)
{
    struct Case {
        const char* what;
        QList<CIdNameInfo> types;
        int scannedType;
        QString chosen;
        bool otherDocument;
        QString birth; // as the number carries it
    };
    const QList<CIdNameInfo> all = {{11, QStringLiteral("身份证")}, {12, QStringLiteral("二代证")},
                                    {99, QStringLiteral("其他证件")}};
    // Without a second-generation entry, scanned type 12 has to fall back to the entry 身份证 rather
    // than leave the list where it was or choose the other document.
    const QList<CIdNameInfo> noSecond = {{11, QStringLiteral("身份证")}, {99, QStringLiteral("其他证件")}};
    const Case cases[] = {
        {"second generation", all, 12, QStringLiteral("二代证"), false, QStringLiteral("1995-05-05")},
        {"second generation, no such entry", noSecond, 12, QStringLiteral("身份证"), false,
         QStringLiteral("1995-05-05")},
        {"first generation", all, 11, QStringLiteral("身份证"), false, QStringLiteral("1995-05-05")},
        // An other document's number is read as starting with YYMMDD.
        {"other document", all, 99, QStringLiteral("其他证件"), true, QStringLiteral("2011-01-01")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_netBar->SetIdTypes(c.types);
        m_realName->scanned = identity(c.scannedType, QStringLiteral("110101199505052345"), QStringLiteral("周五"), 1,
                                       false);
        TestRegisterDlg dialog;
        dialog.show();
        type(dialog, CRegisterDlg::IDC_AMOUNT, QStringLiteral("50"));
        // The same scan command serves each case, so the differing results come from the type in
        // the scanned identity and not from the menu entry used.
        dialog.OnCommand(CRegisterDlg::ID_SCAN2);
        EXPECT_EQ(item<QComboBox>(dialog, CRegisterDlg::IDC_ID_TYPE)->currentText(), c.chosen);
        EXPECT_EQ(dialog.m_bOtherDocument, c.otherDocument);
        EXPECT_EQ(text(dialog, CRegisterDlg::IDC_ID_NUMBER), QStringLiteral("110101199505052345"));
        EXPECT_EQ(text(dialog, CRegisterDlg::IDC_NAME_EDIT), QStringLiteral("周五"));
        // The number 110101199505052345 is read in two ways. As an ID number its digits 7 to 14,
        // 19950505, give 1995-05-05; as another document's number its first six, 110101, are
        // YYMMDD and give 2011-01-01.
        EXPECT_EQ(item<QLabel>(dialog, CRegisterDlg::IDC_BIRTHDAY)->text(), c.birth);
        // The account was empty: it becomes the ID number.
        EXPECT_EQ(text(dialog, CRegisterDlg::IDC_NETID), QStringLiteral("110101199505052345"));
        // The amount was typed before the scan and is not part of an identity, so it must come
        // through unchanged.
        EXPECT_EQ(text(dialog, CRegisterDlg::IDC_AMOUNT), QStringLiteral("50"));
        EXPECT_EQ(item<QComboBox>(dialog, CRegisterDlg::IDC_SEX)->currentIndex(), 1);
        EXPECT_EQ(dialog.m_strNation, QStringLiteral("汉"));
        EXPECT_EQ(dialog.m_strIdDepart, QStringLiteral("北京市公安局"));
        EXPECT_TRUE(dialog.m_bFromScan);
        EXPECT_FALSE(dialog.m_bFromRealNameCard);
        // Not editable: the identity fields are locked.
        EXPECT_TRUE(item<QLineEdit>(dialog, CRegisterDlg::IDC_NAME_EDIT)->isReadOnly());
        EXPECT_FALSE(item<QWidget>(dialog, CRegisterDlg::IDC_ID_TYPE)->isEnabled());
    }

    // What the cashier typed stays; the document fills the rest.
    m_netBar->SetAuditType(0);
    // Editable this time, so the fields stay open after the scan, and sex 0 instead of 1.
    m_realName->scanned = identity(12, QStringLiteral("110101199505052345"), QStringLiteral("周五"), 0, true);
    TestRegisterDlg typed;
    typed.show();
    // Differs from the scanned name 周五 by one character, so the check below can tell a kept value
    // from a filled one.
    type(typed, CRegisterDlg::IDC_NAME_EDIT, QStringLiteral("周五五"));
    type(typed, CRegisterDlg::IDC_NETID, QStringLiteral("mine001"));
    typed.OnCommand(CRegisterDlg::ID_SCAN1);
    EXPECT_EQ(text(typed, CRegisterDlg::IDC_NAME_EDIT), QStringLiteral("周五五"));
    EXPECT_EQ(text(typed, CRegisterDlg::IDC_ID_NUMBER), QStringLiteral("110101199505052345"));
    EXPECT_EQ(text(typed, CRegisterDlg::IDC_NETID), QStringLiteral("mine001"));
    EXPECT_FALSE(item<QLineEdit>(typed, CRegisterDlg::IDC_NAME_EDIT)->isReadOnly());

    // With an audit type the account follows the ID number even when typed.
    m_netBar->SetAuditType(1);
    TestRegisterDlg audited;
    audited.show();
    type(audited, CRegisterDlg::IDC_NETID, QStringLiteral("mine001"));
    audited.OnCommand(CRegisterDlg::ID_SCAN1);
    EXPECT_EQ(text(audited, CRegisterDlg::IDC_NETID), QStringLiteral("110101199505052345"));
}

// Typing a number reaches the account only once the form is in other-document mode, which the scan
// switches on.
TEST_F(RegisterDevicesTest, AnOtherDocumentsAccountFollowsItsNumber)
{
    m_realName->scanned = identity(99, QStringLiteral("P1234567"), QStringLiteral("Anna Smith"), 1, true);
    TestRegisterDlg dialog;
    dialog.show();
    type(dialog, CRegisterDlg::IDC_ID_NUMBER, QStringLiteral("X1"));
    EXPECT_EQ(text(dialog, CRegisterDlg::IDC_NETID), QString()); // not an other document yet
    // The number must be emptied before the scan, since a scan leaves a typed value alone and X1
    // would stay in the field.
    type(dialog, CRegisterDlg::IDC_ID_NUMBER, QString());
    dialog.OnCommand(CRegisterDlg::ID_SCAN_OTHER);
    ASSERT_TRUE(dialog.m_bOtherDocument);
    // A number that carries no date shows none.
    EXPECT_EQ(item<QLabel>(dialog, CRegisterDlg::IDC_BIRTHDAY)->text(), QString());
    // The account was filled by the scan and is not empty now; in this mode a new number replaces
    // it all the same.
    type(dialog, CRegisterDlg::IDC_ID_NUMBER, QStringLiteral("P7654321"));
    EXPECT_EQ(text(dialog, CRegisterDlg::IDC_NETID), QStringLiteral("P7654321"));
}

// A card that reads replaces the typed name, number and sex, unlike a scan, which keeps typed
// values. A failure at any stage shows one box and leaves the form as it was.
TEST_F(RegisterDevicesTest, ReadCardFillsTheHolderOrKeepsWhatWasTyped)
{
    struct Case {
        const char* what;
        FakeCard card;
        QString box; // empty: read
        // Defaults to the birth date of the default card, so a case names a date only when its
        // card has to yield another one.
        QString birth = QStringLiteral("1980-01-01");
    };
    FakeCard female;
    FakeCard male;
    male.sex = QStringLiteral("MALE");
    // A card that gives no birth date, or no real one: the ID number's.
    FakeCard noBirth;
    noBirth.birth.clear();
    // With no birth date on the card the number supplies it: digits 7 to 14 are 19900307, shown as
    // 1990-03-07. The final X is a check character and plays no part in the date.
    noBirth.idNumber = QStringLiteral("11010119900307122X");
    FakeCard zeroBirth;
    zeroBirth.birth = QStringLiteral("0000-00-00");
    FakeCard oldNumber;
    oldNumber.birth.clear();
    // A 15-digit number has a two-digit year: digits 7 to 12 are 850723, and with the century 19
    // they give 1985-07-23.
    oldNumber.idNumber = QStringLiteral("110101850723123");
    FakeCard nothing;
    nothing.birth.clear();
    // Neither the card nor the number holds a date here, so the birthday label must stay empty.
    nothing.idNumber = QStringLiteral("A1234567");
    FakeCard noList;
    noList.list = false;
    FakeCard noReader;
    noReader.readers = 0;
    FakeCard noConnect;
    noConnect.connect = false;
    FakeCard noRead;
    noRead.read = false;
    const Case cases[] = {
        {"female", female, QString()},
        {"male, any case", male, QString()},
        {"no birth date on the card", noBirth, QString(), QStringLiteral("1990-03-07")},
        {"a birth date of zeros", zeroBirth, QString(), QStringLiteral("1980-01-01")},
        {"an old 15-digit number", oldNumber, QString(), QStringLiteral("1985-07-23")},
        {"no date anywhere", nothing, QString(), QString()},
        {"listing fails", noList, QStringLiteral("Initializes the card reader failed!")},
        {"no reader", noReader, QStringLiteral("Initializes the card reader failed!")},
        {"reader 0 fails", noConnect, QStringLiteral("Selects the card reader 0 failed!")},
        {"card not read", noRead, QStringLiteral("Reads card failed!")},
    };
    // Set before the loop because the option decides whether the read button is visible in the
    // dialogs built there.
    m_netBar->ParseRealNameOptions(QStringLiteral("gintenablereadcard=1"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_card = c.card;
        // Made anew for each case, so the list holds this case's boxes alone, and made before the
        // click that may open one.
        DialogAnswerer answers;
        TestRegisterDlg dialog;
        dialog.show();
        EXPECT_TRUE(item<QWidget>(dialog, CRegisterDlg::IDC_READ_CARD)->isVisible());
        type(dialog, CRegisterDlg::IDC_NETID, QStringLiteral("typed001"));
        type(dialog, CRegisterDlg::IDC_NAME_EDIT, QStringLiteral("手写"));
        type(dialog, CRegisterDlg::IDC_ID_NUMBER, QStringLiteral("123"));
        type(dialog, CRegisterDlg::IDC_AMOUNT, QStringLiteral("20"));
        // Starts from the opposite of what the card will set. Female begins at index 0 and must
        // end at 1, male begins at 1 and must end at 0, so a read that skipped the field would be
        // noticed.
        item<QComboBox>(dialog, CRegisterDlg::IDC_SEX)->setCurrentIndex(c.card.sex == u"Female" ? 0 : 1);
        item<QAbstractButton>(dialog, CRegisterDlg::IDC_READ_CARD)->click();
        // Runs what the click left in the event queue before the checks look at the form.
        QApplication::processEvents();
        // The account and the amount are never the card's.
        EXPECT_EQ(text(dialog, CRegisterDlg::IDC_NETID), QStringLiteral("typed001"));
        EXPECT_EQ(text(dialog, CRegisterDlg::IDC_AMOUNT), QStringLiteral("20"));
        if (c.box.isEmpty()) {
            EXPECT_TRUE(answers.boxes.isEmpty()) << answers.boxes.join(u'|').toStdString();
            EXPECT_EQ(text(dialog, CRegisterDlg::IDC_ID_NUMBER), c.card.idNumber);
            EXPECT_EQ(text(dialog, CRegisterDlg::IDC_NAME_EDIT), c.card.name);
            EXPECT_EQ(item<QComboBox>(dialog, CRegisterDlg::IDC_SEX)->currentIndex(), c.card.sex == u"Female" ? 1 : 0);
            EXPECT_EQ(item<QLabel>(dialog, CRegisterDlg::IDC_BIRTHDAY)->text(), c.birth);
            EXPECT_EQ(item<QLabel>(dialog, CRegisterDlg::IDC_RACE)->text(), c.card.race);
            EXPECT_EQ(dialog.m_strNation, c.card.race);
        } else {
            // Compares the whole list, so a failed stage must stop the read there and not go on to
            // a second message.
            EXPECT_EQ(answers.boxes, QStringList{c.box});
            EXPECT_EQ(text(dialog, CRegisterDlg::IDC_ID_NUMBER), QStringLiteral("123"));
            EXPECT_EQ(text(dialog, CRegisterDlg::IDC_NAME_EDIT), QStringLiteral("手写"));
            EXPECT_EQ(item<QLabel>(dialog, CRegisterDlg::IDC_BIRTHDAY)->text(), QString());
        }
        // A read never makes the identity a scanned one.
        EXPECT_FALSE(dialog.m_bFromScan);
    }
}

// The photo is filed under the account, so the button first asks for one and opens no capture
// dialog without it.
TEST_F(RegisterDevicesTest, PhotoNeedsAnAccount)
{
    m_netBar->ParseRealNameOptions(QStringLiteral("gintenablephoto=1"));
    DialogAnswerer answers;
    TestRegisterDlg dialog;
    dialog.show();
    EXPECT_TRUE(item<QWidget>(dialog, CRegisterDlg::IDC_PHOTO)->isVisible());
    item<QAbstractButton>(dialog, CRegisterDlg::IDC_PHOTO)->click();
    QApplication::processEvents();
    EXPECT_EQ(answers.boxes, QStringList{QStringLiteral("请输入上网帐号后再拍照!")});
    EXPECT_TRUE(answers.captures.isEmpty());

    type(dialog, CRegisterDlg::IDC_NETID, QStringLiteral("12345"));
    item<QAbstractButton>(dialog, CRegisterDlg::IDC_PHOTO)->click();
    QApplication::processEvents();
    // The account 12345 reaches the capture dialog padded with zeros on the left to ten
    // characters, 0000012345.
    EXPECT_EQ(answers.captures, QStringList{QStringLiteral("0000012345")});
}

TEST_F(RegisterDevicesTest, QueryTakesTheChosenMember)
{
    // The member's class 会员 is last in this list and the default class is 2, so ending on it
    // cannot come from the first entry or the default.
    m_netBar->SetUserClasses({cls(2, "临时卡", false), cls(3, "普通", true), cls(1, "会员", true)});
    // The lookup is answered by the center, so the cashier has to be on duty first.
    ASSERT_TRUE(onDuty());
    TestRegisterDlg dialog;
    dialog.show();
    type(dialog, CRegisterDlg::IDC_ID_NUMBER, QStringLiteral("110101199001011234"));
    type(dialog, CRegisterDlg::IDC_AMOUNT, QStringLiteral("30"));
    // One member found: the lookup ends at once with that row (the center
    // answers the holder's name in username).
    dialog.OnCommand(CRegisterDlg::IDC_QUERY);
    EXPECT_EQ(text(dialog, CRegisterDlg::IDC_ID_NUMBER), QStringLiteral("110101199001011234"));
    EXPECT_EQ(text(dialog, CRegisterDlg::IDC_NAME_EDIT), QStringLiteral("wangxm"));
    EXPECT_EQ(item<QComboBox>(dialog, CRegisterDlg::IDC_SEX)->currentIndex(), 1);
    EXPECT_EQ(item<QComboBox>(dialog, CRegisterDlg::IDC_ID_TYPE)->currentText(), QStringLiteral("二代证"));
    EXPECT_EQ(item<QComboBox>(dialog, CRegisterDlg::IDC_MEMBER_CLASS)->currentText(), QStringLiteral("会员"));
    // The amount belongs to the opening and not to the member found, so the lookup leaves it
    // alone.
    EXPECT_EQ(text(dialog, CRegisterDlg::IDC_AMOUNT), QStringLiteral("30"));
}

// Calls OnTimer directly, which avoids waiting for real ticks and fixes the moment at which each
// lock is checked.
TEST_F(RegisterDevicesTest, TheTimerKeepsARequiredScanLocked)
{
    m_netBar->ParseRealNameOptions(QStringLiteral("gintmustscan=1"));
    m_realName->focusClick = true;
    TestRegisterDlg dialog;
    dialog.show();
    EXPECT_FALSE(item<QWidget>(dialog, CRegisterDlg::IDC_QUERY)->isVisible());

    // The identity is locked: the timer keeps it so whatever enabled it.
    item<QWidget>(dialog, CRegisterDlg::IDC_NAME_EDIT)->setEnabled(true);
    // Enabled by hand so that the disabled state seen after the tick is the timer's work and not
    // left over from the start.
    item<QWidget>(dialog, CRegisterDlg::IDC_NETID)->setEnabled(true);
    dialog.OnTimer(CRegisterDlg::kMustScanTimer);
    EXPECT_FALSE(item<QWidget>(dialog, CRegisterDlg::IDC_NAME_EDIT)->isEnabled());
    EXPECT_FALSE(item<QWidget>(dialog, CRegisterDlg::IDC_NETID)->isEnabled());

    // Editable with an other document: the type and the member class are fixed.
    dialog.m_bIdentityEditable = true;
    auto* types = item<QComboBox>(dialog, CRegisterDlg::IDC_ID_TYPE);
    types->setEnabled(true);
    // Finds the entry by the type id stored as its data, so the test does not depend on the
    // position of 其他证件 in the list.
    types->setCurrentIndex(types->findData(99));
    // Moved off index 0 on purpose; the tick has to bring the class back to 0 as well as disable
    // the box.
    item<QComboBox>(dialog, CRegisterDlg::IDC_MEMBER_CLASS)->setCurrentIndex(1);
    dialog.OnTimer(CRegisterDlg::kMustScanTimer);
    EXPECT_FALSE(types->isEnabled());
    EXPECT_EQ(item<QComboBox>(dialog, CRegisterDlg::IDC_MEMBER_CLASS)->currentIndex(), 0);
    EXPECT_FALSE(item<QWidget>(dialog, CRegisterDlg::IDC_MEMBER_CLASS)->isEnabled());

    // The focus timer runs once.
    dialog.OnTimer(CRegisterDlg::kFocusTimer);
}

// OpenDialog returns the dialog now open, through which other code hands over an identity. It must
// be null again both after the dialog is destroyed and after a modal loop ends.
TEST_F(RegisterDevicesTest, TheOpenDialogTakesAnIdentityHandedOver)
{
    EXPECT_EQ(CRegisterDlg::OpenDialog(), nullptr);
    {
        TestRegisterDlg dialog;
        dialog.show();
        ASSERT_EQ(CRegisterDlg::OpenDialog(), &dialog);
        type(dialog, CRegisterDlg::IDC_AMOUNT, QStringLiteral("15"));
        CIdentityInfo info = identity(12, QStringLiteral("110101199909092345"), QStringLiteral("孙七"), 1, false);
        info.m_nKind = 1;
        // With a real-name card the account becomes the card's serial number, card0001, and not
        // the ID number as after a scan.
        info.SetSerialNum(QStringLiteral("card0001"));
        EXPECT_EQ(CRegisterDlg::OpenDialog()->HandOverIdentity(&info), 0);
        EXPECT_EQ(text(dialog, CRegisterDlg::IDC_NAME_EDIT), QStringLiteral("孙七"));
        EXPECT_EQ(text(dialog, CRegisterDlg::IDC_ID_NUMBER), QStringLiteral("110101199909092345"));
        EXPECT_EQ(text(dialog, CRegisterDlg::IDC_NETID), QStringLiteral("card0001"));
        EXPECT_EQ(text(dialog, CRegisterDlg::IDC_AMOUNT), QStringLiteral("15"));
        EXPECT_EQ(item<QComboBox>(dialog, CRegisterDlg::IDC_ID_TYPE)->currentData().toInt(), 12);
        EXPECT_EQ(item<QComboBox>(dialog, CRegisterDlg::IDC_SEX)->currentIndex(), 1);
        EXPECT_EQ(item<QLabel>(dialog, CRegisterDlg::IDC_BIRTHDAY)->text(), QStringLiteral("1999-09-09"));
        EXPECT_TRUE(dialog.m_bFromRealNameCard);
        EXPECT_FALSE(item<QWidget>(dialog, CRegisterDlg::IDC_SEX)->isEnabled());
    }
    EXPECT_EQ(CRegisterDlg::OpenDialog(), nullptr);

    // The modal loop's end clears it as well.
    TestRegisterDlg modal;
    // Queued before DoModal because that call does not return until the dialog ends; the queued
    // call runs inside its loop.
    QMetaObject::invokeMethod(&modal, [&modal] { modal.done(2); }, Qt::QueuedConnection);
    modal.DoModal();
    // The dialog object still exists at this point, so the pointer was cleared by the end of the
    // loop and not by the destructor.
    EXPECT_EQ(CRegisterDlg::OpenDialog(), nullptr);
}

// After an opening, focus on the account edit clears the form for the next customer. The flag
// m_bRegistered decides this, so the same event is sent once without it and once with it.
TEST_F(RegisterDevicesTest, TheAccountEditStartsOverAfterAnOpening)
{
    // Differs from the fixture's default 11, so the reset is shown to take the type from the
    // setting.
    m_settings->SetDefIDTypeId(12);
    TestRegisterDlg dialog;
    dialog.show();
    type(dialog, CRegisterDlg::IDC_NETID, QStringLiteral("done0001"));
    type(dialog, CRegisterDlg::IDC_NAME_EDIT, QStringLiteral("张三"));
    type(dialog, CRegisterDlg::IDC_ID_NUMBER, QStringLiteral("110101199001011234"));
    auto* types = item<QComboBox>(dialog, CRegisterDlg::IDC_ID_TYPE);
    types->setCurrentIndex(types->findData(99));
    item<QComboBox>(dialog, CRegisterDlg::IDC_MEMBER_CLASS)->setCurrentIndex(1);

    // Not after an opening: the focus changes nothing.
    QFocusEvent focus(QEvent::FocusIn);
    // sendEvent delivers at once and does not take ownership, so one event on the stack can be
    // used twice and no real window focus is needed.
    QApplication::sendEvent(item<QWidget>(dialog, CRegisterDlg::IDC_NETID), &focus);
    EXPECT_EQ(text(dialog, CRegisterDlg::IDC_NAME_EDIT), QStringLiteral("张三"));

    // Set by hand in place of a real opening, as the reset depends on this flag.
    dialog.m_bRegistered = true;
    dialog.m_strNation = QStringLiteral("汉");
    item<QLabel>(dialog, CRegisterDlg::IDC_BIRTHDAY)->setText(QStringLiteral("1990-01-01"));
    item<QLabel>(dialog, CRegisterDlg::IDC_RACE)->setText(QStringLiteral("汉"));
    QApplication::sendEvent(item<QWidget>(dialog, CRegisterDlg::IDC_NETID), &focus);
    // The flag has to drop with the reset, or the next focus on the account would wipe what was
    // typed for the new customer.
    EXPECT_FALSE(dialog.m_bRegistered);
    EXPECT_EQ(text(dialog, CRegisterDlg::IDC_NETID), QString());
    EXPECT_EQ(text(dialog, CRegisterDlg::IDC_NAME_EDIT), QString());
    EXPECT_EQ(text(dialog, CRegisterDlg::IDC_ID_NUMBER), QString());
    EXPECT_EQ(dialog.m_strNation, QString());
    EXPECT_EQ(item<QLabel>(dialog, CRegisterDlg::IDC_BIRTHDAY)->text(), QString());
    EXPECT_EQ(item<QLabel>(dialog, CRegisterDlg::IDC_RACE)->text(), QString());
    EXPECT_EQ(types->currentData().toInt(), 12);
    EXPECT_EQ(item<QComboBox>(dialog, CRegisterDlg::IDC_MEMBER_CLASS)->currentIndex(), 0);
    EXPECT_FALSE(item<QWidget>(dialog, CRegisterDlg::IDC_REPRINT)->isVisible());
}

// ---- the simulated center's side of an opening -------------------------------------------------

TEST_F(RegisterDevicesTest, CenterOpensTheReservedCardWithItsPackage)
{
    const int duty = onDuty();
    ASSERT_TRUE(duty);
    // Taken after going on duty, and used for the card checks and openings below.
    auto cashier = nomi::center::currentCashier();
    struct Case {
        const char* what;
        QString account;
        int timeId;
        bool unconfirmed;
        // What the center must take from the credit; for the custom package it has to equal the
        // bundleAmount sent below.
        int price; // of the package, cents; 0 none
    };
    const Case cases[] = {
        {"offer", QStringLiteral("pk000001"), 13, false, 1000},
        {"custom package", QStringLiteral("pk000002"), 9999, false, 600},
        {"no package", QStringLiteral("pk000003"), 0, false, 0},
        {"package not confirmed", QStringLiteral("pk000004"), 13, true, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Tells the simulated center whether to leave the bar out of its package answer; set on
        // each pass so that one case does not carry over to the next.
        m_sim->setBundleActionNoBar(c.unconfirmed);
        CCheckCardMethod check;
        // The serial is the account behind 00, such as 00pk000001; the opening below sends the
        // bare account, and the balance answers with the prefixed form.
        check.SetSerialNum(QStringLiteral("00") + c.account);
        cashier->IDCheckCard(check);
        ASSERT_EQ(check.GetStatus(), 0);
        // Member id 0 means that the card belongs to nobody yet. The check also yields the card id
        // that the opening must pass on.
        ASSERT_EQ(check.GetMemberId(), 0u);

        CRegisterNewMethod reg;
        reg.SetInt(QStringLiteral("userClass"), 2);
        reg.SetText(QStringLiteral("userName"), QStringLiteral("钱八"));
        reg.SetText(QStringLiteral("cardId"), check.GetCardIdText().trimmed());
        reg.SetText(QStringLiteral("auditId"), c.account);
        reg.SetInt(QStringLiteral("creditAmount"), 2000);
        reg.SetInt(QStringLiteral("timeId"), c.timeId);
        // Id 9999 marks a package that is not in the center's offers, so its price, length and
        // classes travel with the request. An offer such as 13 needs its id alone.
        if (c.timeId == 9999) {
            reg.SetInt(QStringLiteral("bundleAmount"), 600);
            reg.SetInt(QStringLiteral("timePass"), 120);
            reg.SetInt(QStringLiteral("pcClass"), 3);
            reg.SetInt(QStringLiteral("accountType"), 1);
        }
        cashier->RegisterNew(reg);
        ASSERT_EQ(reg.GetStatus(), 0) << reg.GetStatusText().toStdString();
        const int memberId = reg.GetInt(QStringLiteral("memberId"));

        CBalanceNewMethod balance;
        balance.SetMemberId(quint32(memberId));
        ASSERT_TRUE(balance.Execute());
        EXPECT_EQ(balance.GetText(QStringLiteral("serailNum")).trimmed(), QStringLiteral("00") + c.account);
        EXPECT_EQ(balance.GetText(QStringLiteral("username")).trimmed(), QStringLiteral("钱八"));
        EXPECT_EQ(balance.GetText(QStringLiteral("memberName")).trimmed(), QStringLiteral("钱八"));
        // The package is paid out of the 2000 credited: 1000 is left after the offer, 1400 after
        // the custom package and 2000 with none. The unconfirmed package is charged too and leaves
        // 1000.
        EXPECT_EQ(balance.GetInt(QStringLiteral("cashBalance")), 2000 - c.price);

        CBundleTimeActionMethod action;
        action.SetInt(QStringLiteral("memberId"), memberId);
        ASSERT_TRUE(action.Execute());
        ASSERT_EQ(action.GetStatus(), 0);
        // False for two different reasons: no package was bought, or one was bought and not
        // confirmed. In both cases the bar id comes back as 0 although the status is 0.
        const bool confirmed = c.price != 0 && !c.unconfirmed;
        EXPECT_EQ(action.GetInt(QStringLiteral("netBarId")), confirmed ? cashiertest::kNetBarId : 0);
        if (c.price != 0) {
            // The price is reported for the unconfirmed package as well, so the amount alone does
            // not tell that a package was confirmed.
            EXPECT_EQ(action.GetInt(QStringLiteral("amount1")), c.price);
        }
    }
    m_sim->setBundleActionNoBar(false);

    // The same account again, and an offer the center does not have.
    CRegisterNewMethod again;
    again.SetInt(QStringLiteral("userClass"), 2);
    again.SetText(QStringLiteral("userName"), QStringLiteral("钱八"));
    // Sent in the prefixed form under which the center answered the first account, so it meets an
    // account that is already taken.
    again.SetText(QStringLiteral("auditId"), QStringLiteral("00pk000001"));
    cashier->RegisterNew(again);
    EXPECT_NE(again.GetStatus(), 0);
    CRegisterNewMethod noOffer;
    noOffer.SetInt(QStringLiteral("userClass"), 2);
    noOffer.SetText(QStringLiteral("userName"), QStringLiteral("钱九"));
    noOffer.SetText(QStringLiteral("auditId"), QStringLiteral("pk000009"));
    noOffer.SetInt(QStringLiteral("creditAmount"), 2000);
    // The center knows no offer 77 and must refuse the whole opening rather than open the account
    // without a package.
    noOffer.SetInt(QStringLiteral("timeId"), 77);
    cashier->RegisterNew(noOffer);
    EXPECT_NE(noOffer.GetStatus(), 0);
}

TEST_F(RegisterDevicesTest, AutomaticAccountsComeFromTheCounterAndTheChoiceIsRemembered)
{
    m_netBar->ParseRealNameOptions(QStringLiteral("ginttempmember=1"));
    m_netBar->SetUserClasses({cls(2, "临时用户", false), cls(5, "临时二", false), cls(1, "普通会员", true)});
    // Starts on a member class, so the change to a temporary user below is caused by the automatic
    // account box.
    m_settings->SetDefUserClassID(1);
    QString first;
    {
        TestRegisterDlg dialog;
        dialog.show();
        ASSERT_FALSE(dialog.IsTempUser());
        auto* autoNetId = item<QAbstractButton>(dialog, CRegisterDlg::IDC_AUTO_NETID);
        ASSERT_TRUE(autoNetId->isVisible());
        autoNetId->click();
        EXPECT_TRUE(dialog.IsTempUser());
        first = text(dialog, CRegisterDlg::IDC_NETID);
        // Ten digits are expected, 12345 followed by a five-digit counter, for example 1234500007.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^12345\\d{5}$")).match(first).hasMatch()) << first.toStdString();
        EXPECT_EQ(text(dialog, CRegisterDlg::IDC_ID_NUMBER), first);
        EXPECT_EQ(text(dialog, CRegisterDlg::IDC_NAME_EDIT), QStringLiteral("普通用户"));
        auto* types = item<QComboBox>(dialog, CRegisterDlg::IDC_ID_TYPE);
        // The automatic account takes the last entry of the type list, whatever that entry is.
        EXPECT_EQ(types->currentIndex(), types->count() - 1);
        for (int id : {int(CRegisterDlg::IDC_ID_TYPE), int(CRegisterDlg::IDC_NAME_EDIT),
                       int(CRegisterDlg::IDC_ID_NUMBER), int(CRegisterDlg::IDC_NETID)})
            EXPECT_FALSE(item<QWidget>(dialog, id)->isEnabled()) << id;
    }
    // The next opening starts checked, with the next account.
    TestRegisterDlg next;
    next.show();
    auto* autoNetId = item<QAbstractButton>(next, CRegisterDlg::IDC_AUTO_NETID);
    EXPECT_TRUE(autoNetId->isChecked());
    const QString second = text(next, CRegisterDlg::IDC_NETID);
    EXPECT_EQ(second.left(5), QStringLiteral("12345"));
    // Compares the counters as numbers, so leading zeros do not matter: 00009 is followed by
    // 00010.
    EXPECT_EQ(second.mid(5).toInt(), first.mid(5).toInt() + 1);
    autoNetId->click();
    for (int id : {int(CRegisterDlg::IDC_ID_TYPE), int(CRegisterDlg::IDC_NAME_EDIT), int(CRegisterDlg::IDC_ID_NUMBER),
                   int(CRegisterDlg::IDC_NETID)})
        EXPECT_TRUE(item<QWidget>(next, id)->isEnabled()) << id;
    // Built while the dialog before it is still open, so the cleared choice must have been stored
    // at the click and not when that dialog closed.
    TestRegisterDlg unchecked;
    unchecked.show();
    EXPECT_FALSE(item<QAbstractButton>(unchecked, CRegisterDlg::IDC_AUTO_NETID)->isChecked());
}
